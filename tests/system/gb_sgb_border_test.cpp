// A Super Game Boy cartridge (fixtures/gb/sgb_border.s) sends its own border through the packet port: the
// frame grows to 256x224 with the game's 160x144 picture at (48, 40) and the border's tiles and palette
// around it.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include "headless/linked_core.h"

namespace {

enum class Shade { Red, Blue, White, Black };

const char *shadeName(Shade s) {
    switch (s) {
    case Shade::Red: return "red";
    case Shade::Blue: return "blue";
    case Shade::White: return "white";
    case Shade::Black: return "black";
    }
    return "?";
}

bool looksLike(Shade s, uint8_t r, uint8_t g, uint8_t b) {
    auto high = [](uint8_t v) { return v >= 0xC0; };
    auto low = [](uint8_t v) { return v < 0x40; };
    switch (s) {
    case Shade::Red: return high(r) && low(g) && low(b);
    case Shade::Blue: return low(r) && low(g) && high(b);
    case Shade::White: return high(r) && high(g) && high(b);
    case Shade::Black: return low(r) && low(g) && low(b);
    }
    return false;
}

TEST(GbSgbBorder, CartridgeBorderSurroundsTheGameIn256x224) {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    headless::Frontend fe(headless::linkedCoreApi(), config);
    fe.start();
    fe.setOption("tovrik_gbHardware", "sgb");
    fe.setOption("tovrik_showborders", "enabled");
    std::string error;
    ASSERT_TRUE(fe.loadContent(std::string(TOVRIK_FIXTURE_DIR) + "/sgb_border.gb", error)) << error;
    for (int i = 0; i < 120; ++i)
        fe.runFrame();
    const headless::Frame &frame = fe.lastFrame();
    ASSERT_EQ(frame.width, 256u);
    ASSERT_EQ(frame.height, 224u);

    // Border tiles 1 (red) and 2 (blue) alternate as a checkerboard of 8x8 tiles, tile 1 where row and
    // column are both even or both odd; the window holds the game's stripes of colour 0 and 3.
    struct Point {
        unsigned x, y;
        Shade shade;
    } const points[] = {
        {0, 0, Shade::Red},     {8, 0, Shade::Blue},    {0, 8, Shade::Blue},      {255, 223, Shade::Red},
        {47, 100, Shade::Blue}, {208, 39, Shade::Red},  {100, 184, Shade::Blue},  {207, 32, Shade::Blue},
        {48, 40, Shade::White}, {56, 40, Shade::Black}, {207, 183, Shade::Black},
    };
    for (const Point &p : points) {
        uint8_t r, g, b;
        frame.rgb(p.x, p.y, r, g, b);
        EXPECT_TRUE(looksLike(p.shade, r, g, b))
            << "(" << p.x << ", " << p.y << ") should be " << shadeName(p.shade) << ", is " << int(r) << " "
            << int(g) << " " << int(b);
    }
}

} // namespace
