// Test support for the GBA renderer: a powered-on machine with private VRAM, palette and OAM buffers.
#pragma once
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include "core/core_options.h"
#include "core/gba/gba.h"
#include "core/gba/render/drawers.h"
#include "core/gba/render/render.h"
#include "core/gba/machine_power_on.h"

class GbaRenderTest : public ::testing::Test {
  public:
    static inline u8 vram[0x20000], palette[0x400], oam[0x400], oamShadow[0x400];

    void SetUp() override {
        gbatest::powerOnMachine();
        std::memset(vram, 0, sizeof vram);
        std::memset(palette, 0, sizeof palette);
        std::memset(oam, 0, sizeof oam);
        std::memset(oamShadow, 0, sizeof oamShadow);
        g_vram = vram;
        g_paletteRAM = palette;
        g_oam = oam;
        g_oamShadow = oamShadow;
        coreOptions.activeLayerMask = 0xFF00;
        coreOptions.userLayerMask = 0xFF00;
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
        gbatest::powerOnMachine();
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
};
