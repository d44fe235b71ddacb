// GBA line composers: one per video mode and feature level, picking each column's visible layer and
// applying windows and colour effects.
#include "core/gba/render/drawers.h"
#include "core/gba/render/render.h"
#include "core/gba/gba.h"
#include "core/core_options.h"

namespace {
enum class Variant { Plain, Effects, Windowed };

// Layer identifiers, equal to the bits of the BLDMOD target fields and of a window control.
constexpr u32 kIdOBJ = 16, kIdBackdrop = 32;

// Backgrounds each mode draws (bit n = BGn). Buffers of other backgrounds are never read.
constexpr u32 modeLayers(int mode) {
    switch (mode) {
    case 0: return 0xF;
    case 1: return 0x7;
    case 2: return 0xC;
    default: return 0x4;
    }
}

u32 *const kBgLines[4] = {g_line0, g_line1, g_line2, g_line3};

constexpr u32 order(u32 word) {
    return word >> 24;
}

// Colour channels spread apart so one multiply works on all three: red bits 0-4, blue 10-14, green 21-25.
// Each channel has free bits above it for the carry.
constexpr u32 kPackedMask = 0x3E07C1F;
constexpr u32 pack(u32 c) {
    return (c & 0x7C1F) | ((c & 0x3E0) << 16);
}
constexpr u32 unpackResult(u32 packed) {
    return packed | (packed >> 16);
}

struct Effects {
    u32 eva, evb, evy;
    bool clamp; // only a weight sum above 16 can push a channel past 31

    u32 blend(u32 top, u32 second) const {
        u32 r = (pack(top) * eva + pack(second) * evb) >> 4;
        if (clamp) {
            const u32 carry = r & 0x4008020; // bit 5 of each channel's field
            r |= (carry >> 5) * 31;
        }
        return unpackResult(r & kPackedMask);
    }
    u32 brighten(u32 top) const {
        const u32 p = pack(top);
        return unpackResult(p + ((((kPackedMask - p) * evy) >> 4) & kPackedMask));
    }
    u32 darken(u32 top) const {
        const u32 p = pack(top);
        return unpackResult(p - (((p * evy) >> 4) & kPackedMask));
    }
};

// Draws the backgrounds of the mode and the sprites; false when no sprite was drawn on the line. opaque
// gets the backgrounds (bit n = BGn) whose line is known to have no transparent column.
template <int mode> bool drawLayers(u32 &opaque) {
    opaque = 0;
    const u32 mask = u32(coreOptions.activeLayerMask);
    if constexpr (mode == 0 || mode == 1) {
        if (mask & 0x100) gfxDrawTextScreen(BG0CNT, BG0HOFS, BG0VOFS, g_line0);
        if (mask & 0x200) gfxDrawTextScreen(BG1CNT, BG1HOFS, BG1VOFS, g_line1);
    }
    if constexpr (mode == 0) {
        if (mask & 0x400) gfxDrawTextScreen(BG2CNT, BG2HOFS, BG2VOFS, g_line2);
        if (mask & 0x800) gfxDrawTextScreen(BG3CNT, BG3HOFS, BG3VOFS, g_line3);
    }
    if constexpr (mode == 1 || mode == 2) {
        if (mask & 0x400)
            gfxDrawRotScreen(BG2CNT, BG2X_L, BG2X_H, BG2Y_L, BG2Y_H, BG2PA, BG2PB, BG2PC, BG2PD, gfxBG2X,
                             gfxBG2Y, g_line2);
    }
    if constexpr (mode == 2) {
        if (mask & 0x800)
            gfxDrawRotScreen(BG3CNT, BG3X_L, BG3X_H, BG3Y_L, BG3Y_H, BG3PA, BG3PB, BG3PC, BG3PD, gfxBG3X,
                             gfxBG3Y, g_line3);
    }
    if constexpr (mode == 3) {
        if ((mask & 0x400) && gfxDrawBitmapMode3()) opaque = 4;
    }
    if constexpr (mode == 4) {
        if (mask & 0x400)
            gfxDrawRotScreen256(BG2CNT, BG2X_L, BG2X_H, BG2Y_L, BG2Y_H, BG2PA, BG2PB, BG2PC, BG2PD, gfxBG2X,
                                gfxBG2Y, g_line2);
    }
    if constexpr (mode == 5) {
        if (mask & 0x400)
            gfxDrawRotScreen16Bit160(BG2CNT, BG2X_L, BG2X_H, BG2Y_L, BG2Y_H, BG2PA, BG2PB, BG2PC, BG2PD,
                                     gfxBG2X, gfxBG2Y, g_line2);
    }
    return gfxDrawSprites(g_lineOBJ);
}

// Best background of the mode (or the backdrop) at column x among those ctrl lets through, skipping
// skipId; a candidate wins only on a strictly smaller order byte, so lower-numbered backgrounds win ties.
template <int mode> inline void bestBackground(int x, u32 ctrl, u32 skipId, u32 &word, u32 &id) {
    constexpr u32 layers = modeLayers(mode);
    auto consider = [&](u32 n) {
        const u32 bit = 1u << n;
        if ((layers & bit) && (ctrl & bit) && bit != skipId) {
            const u32 w = kBgLines[n][x];
            if (order(w) < order(word)) {
                word = w;
                id = bit;
            }
        }
    };
    consider(0);
    consider(1);
    consider(2);
    consider(3);
}

// Nearest of up to four background lines, given nearest first: the first opaque word, else the backdrop.
// Picked by a mask made from the sign bit rather than by a branch, the loop stays a few vector steps per
// column.
template <int n>
void firstOpaque(const u32 *__restrict l0, const u32 *__restrict l1, const u32 *__restrict l2,
                 const u32 *__restrict l3, u32 backdrop, u32 *__restrict out) {
    auto under = [](u32 top, u32 w) {
        const u32 transparent = u32(int32_t(top) >> 31);
        return (top & ~transparent) | (w & transparent);
    };
    for (int x = 0; x < 240; x++) {
        u32 top = l0[x];
        if constexpr (n > 1) top = under(top, l1[x]);
        if constexpr (n > 2) top = under(top, l2[x]);
        if constexpr (n > 3) top = under(top, l3[x]);
        out[x] = under(top, backdrop);
    }
}

// A line of backgrounds alone: each column shows its nearest background, else the backdrop. Every opaque
// word of a background carries the same order byte, 2 x priority + 1, so the backgrounds can be ranked
// once per line (priority, then number, as the ties go) and each column takes the first opaque word.
// Backgrounds that are switched off hold transparent lines and are left out. When the nearest one is
// known to be fully opaque, the line is that background's line.
template <int mode> void composeBackgrounds(u32 backdrop, u32 opaque) {
    constexpr u32 layers = modeLayers(mode);
    const u16 control[4] = {BG0CNT, BG1CNT, BG2CNT, BG3CNT};
    const u32 active = (u32(coreOptions.activeLayerMask) >> 8) & layers;
    const u32 *ranked[4] = {g_line0, g_line0, g_line0, g_line0};
    int count = 0;
    for (u32 prio = 0; prio < 4; prio++)
        for (int n = 0; n < 4; n++)
            if ((active & (1u << n)) && (control[n] & 3) == prio) {
                if (count == 0 && (opaque & (1u << n))) {
                    std::memcpy(g_lineMix, kBgLines[n], sizeof g_lineMix);
                    return;
                }
                ranked[count++] = kBgLines[n];
            }
    switch (count) {
    case 0:
        for (int x = 0; x < 240; x++)
            g_lineMix[x] = backdrop;
        break;
    case 1: firstOpaque<1>(ranked[0], ranked[1], ranked[2], ranked[3], backdrop, g_lineMix); break;
    case 2: firstOpaque<2>(ranked[0], ranked[1], ranked[2], ranked[3], backdrop, g_lineMix); break;
    case 3: firstOpaque<3>(ranked[0], ranked[1], ranked[2], ranked[3], backdrop, g_lineMix); break;
    default: firstOpaque<4>(ranked[0], ranked[1], ranked[2], ranked[3], backdrop, g_lineMix); break;
    }
}

template <int mode, Variant v> void renderLineT() {
    if (dispcntForcedBlank(DISPCNT)) {
        for (int x = 0; x < 240; x++)
            g_lineMix[x] = 0x7FFF;
        return;
    }

    bool win0 = false, win1 = false;
    if constexpr (v == Variant::Windowed) {
        // A window whose equal top and bottom edges lie at 232 or below the frame covers every line.
        const u32 mask = u32(coreOptions.activeLayerMask);
        win0 = (mask & 0x2000) && (winYActive0 || (WIN0V > 0xE7FF && (WIN0V >> 8) == (WIN0V & 0xFF)));
        win1 = (mask & 0x4000) && (winYActive1 || (WIN1V > 0xE7FF && (WIN1V >> 8) == (WIN1V & 0xFF)));
    }

    u32 opaque;
    const bool objDrawn = drawLayers<mode>(opaque);

    if constexpr (v == Variant::Windowed) {
        for (int x = 0; x < 240; x++)
            g_lineOBJWin[x] = kLineTransparent;
        if ((coreOptions.activeLayerMask & 0x9000) == 0x9000) gfxMarkObjWindow();
    }

    const u32 backdrop =
        (customBackdropColor == -1 ? gfxReadHalf(g_paletteRAM) : u32(customBackdropColor) & 0x7FFF) |
        0x30000000;
    if constexpr (v == Variant::Plain) {
        // Only sprites can blend in the plain composer. The backgrounds are composed alone first; a sprite
        // pixel then only has to be nearer than its column's background word.
        composeBackgrounds<mode>(backdrop, opaque);
        if (!objDrawn) return;
    }
    const u32 bld = BLDMOD;
    const u32 effect = (bld >> 6) & 3;
    const u32 firstTargets = bld & 0x3F, secondTargets = (bld >> 8) & 0x3F;
    const u32 evaRaw = u32(g_coeff[COLEV & 0x1F]), evbRaw = u32(g_coeff[(COLEV >> 8) & 0x1F]);
    const Effects fx{evaRaw, evbRaw, u32(g_coeff[COLY & 0x1F]), evaRaw + evbRaw > 16};
    const u32 ctrlOut = WINOUT & 0x3F, ctrlObjWin = (WINOUT >> 8) & 0x3F;
    const u32 ctrlWin0 = WININ & 0x3F, ctrlWin1 = (WININ >> 8) & 0x3F;

    // Semi-transparent sprites blend with any second target beneath them, whatever the effect mode and
    // the window's effect bit say.
    auto semiTransparent = [&](int x, u32 ctrl, u32 top) {
        u32 second = backdrop, secondId = kIdBackdrop;
        bestBackground<mode>(x, ctrl, 0, second, secondId);
        if (secondTargets & secondId) return fx.blend(top, second);
        if ((bld & 0x10) && effect == 3) return fx.darken(top);
        if ((bld & 0x10) && effect == 2) return fx.brighten(top);
        return top;
    };

    if constexpr (v == Variant::Plain) {
        for (int x = 0; x < 240; x++) {
            const u32 w = g_lineOBJ[x];
            if (order(w) < order(g_lineMix[x]))
                g_lineMix[x] = (w & 0x10000) ? semiTransparent(x, 0x3F, w) : w;
        }
        return;
    }

    for (int x = 0; x < 240; x++) {
        u32 ctrl = 0x3F;
        if constexpr (v == Variant::Windowed) {
            // Window 0 beats window 1, which beats the OBJ window, which beats the outside.
            ctrl = ctrlOut;
            if (g_lineOBJWin[x] == 1) ctrl = ctrlObjWin;
            if (win1 && gfxInWin1[x]) ctrl = ctrlWin1;
            if (win0 && gfxInWin0[x]) ctrl = ctrlWin0;
        }

        u32 top = backdrop, topId = kIdBackdrop;
        bestBackground<mode>(x, ctrl, 0, top, topId);
        if (ctrl & kIdOBJ) {
            const u32 w = g_lineOBJ[x];
            if (order(w) < order(top)) {
                top = w;
                topId = kIdOBJ;
            }
        }

        u32 out = top;
        if (top & 0x10000) {
            out = semiTransparent(x, ctrl, top);
        } else if ((ctrl & 0x20) && (firstTargets & topId)) {
            switch (effect) {
            case 1: {
                u32 second = backdrop, secondId = kIdBackdrop;
                bestBackground<mode>(x, ctrl, topId, second, secondId);
                if (topId != kIdOBJ && (ctrl & kIdOBJ)) {
                    const u32 w = g_lineOBJ[x];
                    if (order(w) < order(second)) {
                        second = w;
                        secondId = kIdOBJ;
                    }
                }
                if (secondTargets & secondId) out = fx.blend(top, second);
                break;
            }
            case 2: out = fx.brighten(top); break;
            case 3: out = fx.darken(top); break;
            default: break;
            }
        }
        g_lineMix[x] = out;
    }
}
} // namespace

void mode0RenderLine() {
    renderLineT<0, Variant::Plain>();
}
void mode1RenderLine() {
    renderLineT<1, Variant::Plain>();
}
void mode2RenderLine() {
    renderLineT<2, Variant::Plain>();
}
void mode3RenderLine() {
    renderLineT<3, Variant::Plain>();
}
void mode4RenderLine() {
    renderLineT<4, Variant::Plain>();
}
void mode5RenderLine() {
    renderLineT<5, Variant::Plain>();
}
void mode0RenderLineNoWindow() {
    renderLineT<0, Variant::Effects>();
}
void mode1RenderLineNoWindow() {
    renderLineT<1, Variant::Effects>();
}
void mode2RenderLineNoWindow() {
    renderLineT<2, Variant::Effects>();
}
void mode3RenderLineNoWindow() {
    renderLineT<3, Variant::Effects>();
}
void mode4RenderLineNoWindow() {
    renderLineT<4, Variant::Effects>();
}
void mode5RenderLineNoWindow() {
    renderLineT<5, Variant::Effects>();
}
void mode0RenderLineAll() {
    renderLineT<0, Variant::Windowed>();
}
void mode1RenderLineAll() {
    renderLineT<1, Variant::Windowed>();
}
void mode2RenderLineAll() {
    renderLineT<2, Variant::Windowed>();
}
void mode3RenderLineAll() {
    renderLineT<3, Variant::Windowed>();
}
void mode4RenderLineAll() {
    renderLineT<4, Variant::Windowed>();
}
void mode5RenderLineAll() {
    renderLineT<5, Variant::Windowed>();
}
