// Test tooling: compares two PNG pictures pixel for pixel at the precision of the core's RGB565 output,
// so frontends that widen 5- and 6-bit channels differently still compare equal. With --dmg-shades both
// pictures are taken as four-shade DMG pictures: every channel snaps to the nearest of 0x00/0x55/0xAA/0xFF,
// since the core's greys (5-bit 21 and 10, widened to 6-bit green) sit a step off the suites' 0xAA and 0x55.
#include <cstdio>
#include <cstring>
#include <string>
#include "testsupport/picture.h"

int main(int argc, char **argv) {
    const bool shades = argc == 4 && std::strcmp(argv[1], "--dmg-shades") == 0;
    if (argc != 3 && !shades) {
        std::fprintf(stderr, "usage: tovrik-pngdiff [--dmg-shades] A.png B.png\n");
        return 2;
    }
    testsupport::Picture a, b;
    std::string error;
    if (!testsupport::readPng(argv[argc - 2], a, error) || !testsupport::readPng(argv[argc - 1], b, error)) {
        std::fprintf(stderr, "pngdiff: %s\n", error.c_str());
        return 2;
    }
    const testsupport::Difference d =
        testsupport::compare(a, b, shades ? testsupport::Compare::kDmgShades : testsupport::Compare::kRgb565);
    if (d.sizesDiffer) {
        std::fprintf(stderr, "pngdiff: sizes differ: %ux%u and %ux%u\n", a.width, a.height, b.width,
                     b.height);
        return 1;
    }
    if (d.channels) {
        std::fprintf(stderr, "pngdiff: first difference at pixel (%u, %u)\n", d.firstX, d.firstY);
        std::fprintf(stderr, "pngdiff: %u channel values differ\n", d.channels);
        return 1;
    }
    std::printf("pngdiff: %ux%u pictures match\n", a.width, a.height);
    return 0;
}
