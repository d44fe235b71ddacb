// GBA text background drawer: scrolling across screen blocks, 16/256-colour tiles, flips and mosaic.
#include "render_fixture.h"

namespace {
constexpr u32 kScreenBlock = 24; // 0xC000: four blocks up to 0xDFFF, clear of the tiles below

// Palette entry i holds colour i, so an output word names the index that produced it.
void identityPalette() {
    for (int i = 0; i < 256; i++)
        GbaRenderTest::setBgColor(i, u16(i));
}
} // namespace

class GbaRenderText : public GbaRenderTest {
  protected:
    // Map: every row of every block names its map column: entry tile = 1 + global map column (1-64).
    // Character block 0: tile T is solid index T (the output says the map column).
    // Character block 1: tile T's pixels are indices 1-8 by pixel column (the output says the pixel).
    void buildColumnFixture() {
        identityPalette();
        for (u32 block = 0; block < 4; block++)
            for (u32 row = 0; row < 32; row++)
                for (u32 col = 0; col < 32; col++)
                    setMapEntry(kScreenBlock + block, col, row, u16(1 + col + ((block & 1) ? 32 : 0)));
        for (u32 t = 1; t <= 64; t++) {
            fillTile256(0, t, u8(t));
            for (u32 p = 0; p < 64; p++)
                vram[0x4000 + t * 64 + p] = u8(1 + (p & 7));
        }
    }
    // Draw with the map at kScreenBlock and the given size, 256 colours, character block cb.
    void draw(u32 size, u32 cb, u16 hofs, u16 vofs, u32 *line, u16 extra = 0) {
        const u16 control = u16((size << 14) | (kScreenBlock << 8) | 0x80 | (cb << 2) | extra);
        gfxDrawTextScreen(control, hofs, vofs, line);
    }
};

TEST_F(GbaRenderText, HorizontalScrollAcrossBlocks) {
    buildColumnFixture();
    const struct {
        u32 size;
        u16 hofs;
    } cases[] = {{0, 0}, {0, 3}, {0, 255}, {1, 250}, {1, 510}, {1, 256}, {3, 300}, {0, 0x1FF}};
    u32 cols[240], pixels[240];
    for (const auto &c : cases) {
        const u32 width = (c.size & 1) ? 512 : 256;
        draw(c.size, 0, c.hofs, 0, cols);
        draw(c.size, 1, c.hofs, 0, pixels);
        for (u32 x = 0; x < 240; x++) {
            const u32 mapX = (c.hofs + x) % width;
            ASSERT_EQ(cols[x], bgWord(u16(1 + mapX / 8), 0))
                << "size " << c.size << " hofs " << c.hofs << " x " << x;
            ASSERT_EQ(pixels[x], bgWord(u16(1 + mapX % 8), 0))
                << "size " << c.size << " hofs " << c.hofs << " x " << x;
        }
    }
}

TEST_F(GbaRenderText, ScrollExamples) {
    buildColumnFixture();
    u32 cols[240], pixels[240];
    // hofs 3: the first tile gives its pixels 3-7, the last one its pixels 0-2 in columns 237-239.
    draw(0, 0, 3, 0, cols);
    draw(0, 1, 3, 0, pixels);
    EXPECT_EQ(pixels[0] & 0xFFFF, 4u);
    EXPECT_EQ(cols[4] & 0xFFFF, 1u);
    EXPECT_EQ(cols[5] & 0xFFFF, 2u);
    EXPECT_EQ(cols[237] & 0xFFFF, 31u);
    EXPECT_EQ(pixels[237] & 0xFFFF, 1u);
    EXPECT_EQ(pixels[239] & 0xFFFF, 3u);
    // 512 wide, hofs 510: the right block's last tile, then the left block's first.
    draw(1, 0, 510, 0, cols);
    EXPECT_EQ(cols[0] & 0xFFFF, 64u);
    EXPECT_EQ(cols[1] & 0xFFFF, 64u);
    EXPECT_EQ(cols[2] & 0xFFFF, 1u);
    // 512 wide, hofs 250: map x 250-255 from the left block, then the right block.
    draw(1, 0, 250, 0, cols);
    EXPECT_EQ(cols[5] & 0xFFFF, 32u);
    EXPECT_EQ(cols[6] & 0xFFFF, 33u);
}

TEST_F(GbaRenderText, VerticalScrollIntoLowerBlocks) {
    // Map rows name themselves: entry tile = 1 + (row % 8) + 8 for the lower blocks; tile T's row r is
    // solid index (T - 1) * 8 + r + 1, so the output names the block half, the tile row and the pixel row.
    identityPalette();
    for (u32 block = 0; block < 4; block++)
        for (u32 row = 0; row < 32; row++)
            for (u32 col = 0; col < 32; col++)
                setMapEntry(kScreenBlock + block, col, row, u16(1 + (row % 8) + (block >= 2 ? 8 : 0)));
    // A 256x512 map keeps its lower block right after the upper one.
    for (u32 row = 0; row < 32; row++)
        for (u32 col = 0; col < 32; col++)
            setMapEntry(kScreenBlock + 1, col, row, u16(1 + (row % 8) + 8));
    for (u32 t = 1; t <= 16; t++)
        for (u32 r = 0; r < 8; r++)
            std::memset(vram + t * 64 + r * 8, int((t - 1) * 8 + r + 1), 8);

    const struct {
        u32 size;
        u16 vofs, vcount;
        u32 expectedIndex;
    } cases[] = {
        {3, 200, 100, (1 + 5 % 8 + 8 - 1) * 8 + 4 + 1}, // y 300: lower blocks, tile row 5, pixel row 4
        {2, 200, 100, (1 + 5 % 8 + 8 - 1) * 8 + 4 + 1},
        {3, 0, 17, (3 - 1) * 8 + 1 + 1},                          // upper block, tile row 2, pixel row 1
        {3, 500, 20, (1 + 1 + 0 - 1) * 8 + 0 + 1},                // y 520 wraps to 8: tile row 1
        {0, 200, 100, (1 + (300 % 256) / 8 % 8 - 1) * 8 + 4 + 1}, // 256 tall: y 44
    };
    u32 line[240];
    for (const auto &c : cases) {
        VCOUNT = c.vcount;
        const u16 control = u16((c.size << 14) | (kScreenBlock << 8) | 0x80);
        gfxDrawTextScreen(control, 0, c.vofs, line);
        EXPECT_EQ(line[0], bgWord(u16(c.expectedIndex), 0)) << "size " << c.size << " vofs " << c.vofs;
        EXPECT_EQ(line[239], line[0]);
    }
}

TEST_F(GbaRenderText, SixteenColourTiles) {
    // Tile 1: row r, pixel p has nibble (r + p) % 15 + 1, except pixel 0 of row 0 which is 0.
    auto nib = [](u32 r, u32 p) { return (r == 0 && p == 0) ? 0u : (r + p) % 15 + 1; };
    for (u32 r = 0; r < 8; r++)
        for (u32 p = 0; p < 8; p += 2)
            vram[32 + r * 4 + p / 2] = u8(nib(r, p) | (nib(r, p + 1) << 4));
    for (int i = 0; i < 256; i++)
        setBgColor(i, u16(0x100 + i));
    setBgColor(0x30, 0x7FFF); // palette entry 0 of bank 3 is not what a 0 nibble shows
    setBgColor(53, 0x8123);   // bit 15 stays in the pixel word

    const struct {
        u16 flips; // map entry bits 10-11
        u32 vcount;
    } cases[] = {{0, 0}, {0x400, 0}, {0x800, 2}, {0xC00, 5}, {0xC00, 7}, {0, 3}};
    u32 line[240];
    for (const auto &c : cases) {
        setMapEntry(kScreenBlock, 0, 0, u16(0x3000 | c.flips | 1));
        VCOUNT = u16(c.vcount);
        gfxDrawTextScreen(u16((kScreenBlock << 8) | 2), 0, 0, line);
        const u32 row = (c.flips & 0x800) ? 7 - c.vcount : c.vcount;
        for (u32 i = 0; i < 8; i++) {
            const u32 p = (c.flips & 0x400) ? 7 - i : i;
            const u32 n = nib(row, p);
            const u32 color = n == 5 ? 0x8123 : 0x100 + 0x30 + n;
            ASSERT_EQ(line[i], n ? bgWord(u16(color), 2) : kLineTransparent)
                << "flips " << c.flips << " line " << c.vcount << " col " << i;
        }
    }
    // Both flips: output column 0 is the high nibble of byte 3 of row 7 - (y & 7).
    setMapEntry(kScreenBlock, 0, 0, u16(0x3C01));
    VCOUNT = 2;
    gfxDrawTextScreen(u16(kScreenBlock << 8), 0, 0, line);
    EXPECT_EQ(line[0] & 0xFFFF, 0x130u + (vram[32 + 5 * 4 + 3] >> 4));
}

// A map row made of runs of equal entries, where neighbours differ only by bank or flip, and a blank
// tile, at both colour depths and several fine scrolls: every pixel against a per-pixel reading.
TEST_F(GbaRenderText, RunsOfRepeatedEntries) {
    for (int i = 0; i < 256; i++)
        setBgColor(i, u16(0x2000 + i * 3));
    for (u32 b = 0; b < 0x4000; b++)
        vram[b] = u8(b * 7 + (b >> 5)); // tiles with every nibble value; tile 0 of each depth blank
    std::memset(vram, 0, 64);
    const u16 runs[] = {1, 1, 1, 0x1001, 0x1001, 0x1401, 0x1401, 0x1C01, 0, 0, 5, 5, 5, 5, 0x0802, 0x0802};
    for (u32 col = 0; col < 32; col++)
        setMapEntry(kScreenBlock, col, 0, runs[(col / 2) % 16]);
    for (const bool c256 : {false, true}) {
        for (const u16 hofs : {0, 3, 7, 13}) {
            u32 line[240];
            VCOUNT = 2;
            gfxDrawTextScreen(u16((kScreenBlock << 8) | (c256 ? 0x80 : 0) | 1), hofs, 0, line);
            for (u32 x = 0; x < 240; x++) {
                const u32 mx = (x + hofs) & 255;
                const u16 e = runs[(mx / 16) % 16];
                const u32 row = (e & 0x800) ? 5 : 2, px = (e & 0x400) ? 7 - (mx & 7) : (mx & 7);
                u32 index;
                if (c256) {
                    index = vram[(e & 0x3FF) * 64 + row * 8 + px];
                } else {
                    const u8 b = vram[(e & 0x3FF) * 32 + row * 4 + px / 2];
                    index = (px & 1) ? (b >> 4) : (b & 0xF);
                    if (index) index += (e >> 12) * 16;
                }
                const u32 want = index ? bgWord(u16(0x2000 + index * 3), 1) : kLineTransparent;
                ASSERT_EQ(line[x], want) << (c256 ? "256" : "16") << " colours, hofs " << hofs << " x " << x;
            }
        }
    }
}

TEST_F(GbaRenderText, MosaicBlocks) {
    buildColumnFixture();
    u32 plain[240], mosaic[240];
    const struct {
        u16 mosaicReg;
        u32 h;
    } cases[] = {{0x00, 1}, {0x02, 3}, {0x06, 7}, {0x0F, 16}, {0xF0, 1}};
    for (const auto &c : cases) {
        MOSAIC = c.mosaicReg;
        VCOUNT = 0;
        draw(1, 1, 3, 0, plain);
        draw(1, 1, 3, 0, mosaic, 0x40);
        for (u32 x = 0; x < 240; x++)
            ASSERT_EQ(mosaic[x], plain[x - x % c.h]) << "MOSAIC " << c.mosaicReg << " x " << x;
    }
    // Vertical size 4: lines 4-7 all draw the map row of line 4 (checked through the pixel row).
    VCOUNT = 0;
    for (u32 t = 1; t <= 64; t++)
        for (u32 r = 0; r < 8; r++)
            std::memset(vram + 0x8000 + t * 64 + r * 8, int(r + 1), 8);
    MOSAIC = 0x30;
    for (u16 v = 0; v < 12; v++) {
        VCOUNT = v;
        u32 line[240];
        draw(0, 2, 0, 0, line, 0x40);
        EXPECT_EQ(line[100] & 0xFFFF, u32(v - v % 4) % 8 + 1) << "line " << v;
    }
}
