// Test tooling: compares two PNG pictures pixel for pixel at the precision of the core's RGB565 output,
// so frontends that widen 5- and 6-bit channels differently still compare equal. With --dmg-shades both
// pictures are taken as four-shade DMG pictures: every channel snaps to the nearest of 0x00/0x55/0xAA/0xFF,
// since the core's greys (5-bit 21 and 10, widened to 6-bit green) sit a step off the suites' 0xAA and 0x55.
#include <png.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb; // 3 bytes a pixel
};

bool readPng(const char *path, Picture &out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "pngdiff: cannot read %s: %s\n", path, image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "pngdiff: cannot decode %s: %s\n", path, image.message);
        return false;
    }
    return true;
}

unsigned char nearestShade(unsigned char v) {
    return static_cast<unsigned char>((v + 0x2A) / 0x55 * 0x55);
}

} // namespace

int main(int argc, char **argv) {
    const bool shades = argc == 4 && std::strcmp(argv[1], "--dmg-shades") == 0;
    if (argc != 3 && !shades) {
        std::fprintf(stderr, "usage: tovrik-pngdiff [--dmg-shades] A.png B.png\n");
        return 2;
    }
    Picture a, b;
    if (!readPng(argv[argc - 2], a) || !readPng(argv[argc - 1], b)) return 2;
    if (shades) {
        for (unsigned char &v : a.rgb)
            v = nearestShade(v);
        for (unsigned char &v : b.rgb)
            v = nearestShade(v);
    }
    if (a.width != b.width || a.height != b.height) {
        std::fprintf(stderr, "pngdiff: sizes differ: %ux%u and %ux%u\n", a.width, a.height, b.width,
                     b.height);
        return 1;
    }
    static const unsigned char keep[3] = {0xF8, 0xFC, 0xF8}; // the bits RGB565 carries
    unsigned differing = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        if ((a.rgb[i] & keep[i % 3]) != (b.rgb[i] & keep[i % 3])) {
            if (differing++ == 0)
                std::fprintf(stderr, "pngdiff: first difference at pixel (%zu, %zu)\n", (i / 3) % a.width,
                             (i / 3) / a.width);
        }
    }
    if (differing) {
        std::fprintf(stderr, "pngdiff: %u channel values differ\n", differing);
        return 1;
    }
    std::printf("pngdiff: %ux%u pictures match\n", a.width, a.height);
    return 0;
}
