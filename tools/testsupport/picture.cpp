// Test tooling: PNG reading through libpng's simplified API and the channel comparisons of the picture tests.
#include "testsupport/picture.h"
#include <png.h>

namespace testsupport {

bool readPng(const std::string &path, Picture &out, std::string &error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = "cannot read " + path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        error = "cannot decode " + path + ": " + image.message;
        return false;
    }
    return true;
}

namespace {

// The core's DMG greys (5-bit 21 and 10, green widened to 6 bits) sit a step off the suites' 0xAA and 0x55.
uint8_t nearestShade(uint8_t v) {
    return static_cast<uint8_t>((v + 0x2A) / 0x55 * 0x55);
}

} // namespace

bool sameChannel(uint8_t a, uint8_t b, unsigned channel, Compare how) {
    switch (how) {
    case Compare::kDmgShades: return nearestShade(a) == nearestShade(b);
    case Compare::kThreshold: return (a >= 128) == (b >= 128);
    case Compare::kRgb565: break;
    }
    const uint8_t keep = channel == 1 ? 0xFC : 0xF8;
    return (a & keep) == (b & keep);
}

Difference compare(const Picture &a, const Picture &b, Compare how) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) {
        d.sizesDiffer = true;
        return d;
    }
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        if (sameChannel(a.rgb[i], b.rgb[i], unsigned(i % 3), how)) continue;
        if (d.channels++ == 0) {
            d.firstX = unsigned((i / 3) % a.width);
            d.firstY = unsigned((i / 3) / a.width);
        }
    }
    return d;
}

} // namespace testsupport
