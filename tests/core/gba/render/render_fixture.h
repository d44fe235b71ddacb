// Test support for the GBA renderer: private VRAM, palette and OAM buffers and cleared video registers.
#pragma once
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include "core/core_options.h"
#include "core/gba/gba.h"
#include "core/gba/render/drawers.h"
#include "core/gba/render/render.h"

class GbaRenderTest : public ::testing::Test {
  public:
    static inline u8 vram[0x20000], palette[0x400], oam[0x400], oamShadow[0x400];

    void SetUp() override {
        saved_ = {g_vram, g_paletteRAM, g_oam, g_oamShadow};
        std::memset(vram, 0, sizeof vram);
        std::memset(palette, 0, sizeof palette);
        std::memset(oam, 0, sizeof oam);
        std::memset(oamShadow, 0, sizeof oamShadow);
        g_vram = vram;
        g_paletteRAM = palette;
        g_oam = oam;
        g_oamShadow = oamShadow;
        for (u16 *r : {&DISPCNT, &VCOUNT,  &BG0CNT,  &BG1CNT,  &BG2CNT,  &BG3CNT,  &BG0HOFS, &BG0VOFS,
                       &BG1HOFS, &BG1VOFS, &BG2HOFS, &BG2VOFS, &BG3HOFS, &BG3VOFS, &BG2PA,   &BG2PB,
                       &BG2PC,   &BG2PD,   &BG2X_L,  &BG2X_H,  &BG2Y_L,  &BG2Y_H,  &BG3PA,   &BG3PB,
                       &BG3PC,   &BG3PD,   &BG3X_L,  &BG3X_H,  &BG3Y_L,  &BG3Y_H,  &WIN0H,   &WIN1H,
                       &WIN0V,   &WIN1V,   &WININ,   &WINOUT,  &MOSAIC,  &BLDMOD,  &COLEV,   &COLY})
            *r = 0;
        gfxBG2X = gfxBG2Y = gfxBG3X = gfxBG3Y = 0;
        winYActive0 = winYActive1 = fxOn = windowOn = false;
        coreOptions.activeLayerMask = 0xFF00;
        coreOptions.userLayerMask = 0xFF00;
        coreOptions.plainRenderer = 0;
        customBackdropColor = -1;
        renderLine = mode0RenderLine;
        CPUUpdateRenderBuffers(true);
        for (u32 *l : {g_lineOBJ, g_lineOBJWin, g_lineMix})
            for (int x = 0; x < 240; x++)
                l[x] = kLineTransparent;
        // OAM entries default to disabled sprites so that only the ones a test sets up are drawn.
        for (int i = 0; i < 128; i++)
            setObj(i, 0x0200, 0, 0);
    }
    void TearDown() override {
        // Tests may scribble on the sprite line; outside them only the sprite drawer writes it, and it
        // counts on a line it left transparent staying so.
        for (int x = 0; x < 240; x++)
            g_lineOBJ[x] = kLineTransparent;
        g_vram = saved_[0];
        g_paletteRAM = saved_[1];
        g_oam = saved_[2];
        g_oamShadow = saved_[3];
        DISPCNT = 0x80;
    }

    static void put16(u8 *mem, u32 offset, u16 v) {
        mem[offset] = u8(v);
        mem[offset + 1] = u8(v >> 8);
    }
    static void setBgColor(int index, u16 c) { put16(palette, index * 2, c); }
    static void setObjColor(int index, u16 c) { put16(palette, 0x200 + index * 2, c); }
    // A text map entry: tile, flips and palette bank, at map column/row of a screen block.
    static void setMapEntry(u32 screenBlock, u32 col, u32 row, u16 entry) {
        put16(vram, screenBlock * 0x800 + (row * 32 + col) * 2, entry);
    }
    // A 256-colour background tile of one colour index.
    static void fillTile256(u32 charBlock, u32 tile, u8 index) {
        std::memset(vram + charBlock * 0x4000 + tile * 64, index, 64);
    }
    static void setObj(int i, u16 a0, u16 a1, u16 a2) {
        put16(oamShadow, i * 8, a0);
        put16(oamShadow, i * 8 + 2, a1);
        put16(oamShadow, i * 8 + 4, a2);
    }
    static void setObjAffine(int group, s16 pa, s16 pb, s16 pc, s16 pd) {
        put16(oamShadow, group * 32 + 6, u16(pa));
        put16(oamShadow, group * 32 + 14, u16(pb));
        put16(oamShadow, group * 32 + 22, u16(pc));
        put16(oamShadow, group * 32 + 30, u16(pd));
    }
    // A 256-colour sprite tile (tile numbers count 32-byte units) of one colour index.
    static void fillObjTile256(u32 tile, u8 index) { std::memset(vram + 0x10000 + tile * 32, index, 64); }
    static void fillObjTile16(u32 tile, u8 nibble) {
        std::memset(vram + 0x10000 + tile * 32, nibble | (nibble << 4), 32);
    }

    static u32 bgWord(u16 color, u32 prio) { return color | (prio << 25) | 0x1000000; }

  private:
    std::array<u8 *, 4> saved_{};
};
