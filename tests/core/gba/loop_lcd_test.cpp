// LCD timing: the transitions of a frame, V-count matching, windows, VBlank duties, line output, the
// BG-enable splice and the frame end. Transitions are driven one at a time.
#include <gtest/gtest.h>
#include "loop_test_support.h"

namespace {
using namespace gbatest;

// Runs the transition that is due now; returns the cycles to the next one.
int transition() {
    lcdTicks = 0;
    lcdTransition();
    return lcdTicks;
}

void startOfFrame() {
    resetMachine();
    VCOUNT = 0;
    DISPSTAT = 0;
}

TEST(GbaLoopLcd, OneFrameOfTransitions) {
    startOfFrame();
    DISPSTAT = (5 << 8) | 0x38; // LYC 5, all three interrupts enabled
    DISPCNT = 0;
    DM0CNT_H = 0x9000 | 0x0200 | 0x0400; // VBlank, repeat, 32-bit
    DM0CNT_L = 1;
    dma0Count = 1;
    dma0Source = 0x02000000;
    int total = 0, vblankRequests = 0, vcountRequests = 0, hblankIrqs = 0, hblankDmas = 0, vblankDmas = 0;
    for (int i = 0; i < 456; ++i) {
        const u32 sourceBefore = dma0Source;
        const int next = transition();
        total += next;
        EXPECT_EQ(next, (i % 2 == 0) ? 224 : 1008) << i;
        const int line = VCOUNT;
        const bool hblank = DISPSTAT & 2, vblank = DISPSTAT & 1;
        EXPECT_EQ(hblank, i % 2 == 0) << i;
        EXPECT_EQ(vblank, line >= 160) << i;
        EXPECT_EQ(io16(0x004), DISPSTAT);
        EXPECT_EQ(io16(0x006), VCOUNT);
        EXPECT_EQ(bool(DISPSTAT & 4), line == 5) << i;
        if (IF & 1) {
            ++vblankRequests;
            EXPECT_EQ(line, 160);
        }
        if (IF & 4) {
            ++vcountRequests;
            EXPECT_EQ(line, 5);
        }
        if (dma0Source != sourceBefore) {
            ++vblankDmas;
            EXPECT_EQ(line, 160);
        }
        if (gbaScheduler::IsScheduled(HblankIrq)) {
            ++hblankIrqs;
            EXPECT_TRUE(hblank);
        }
        if (gbaScheduler::IsScheduled(HblankDma)) {
            ++hblankDmas;
            EXPECT_LE(line, 159);
        }
        gbaScheduler::Reset();
        IF = 0;
    }
    EXPECT_EQ(total, 280896);
    EXPECT_EQ(VCOUNT, 0);
    EXPECT_EQ(DISPSTAT & 3, 0);
    EXPECT_EQ(vblankRequests, 1);
    EXPECT_EQ(vcountRequests, 1);
    EXPECT_EQ(vblankDmas, 1);
    EXPECT_EQ(hblankIrqs, 228);
    EXPECT_EQ(hblankDmas, 160);
    ASSERT_EQ(renderCalls.size(), 160u);
    for (int v = 0; v < 160; ++v)
        EXPECT_EQ(renderCalls[size_t(v)].vcount, v);
    EXPECT_EQ(g_count, 1u); // one frame end, at line 159
    EXPECT_TRUE(gbaFrameEnded);
    EXPECT_TRUE(cpuBreakLoop);
}

TEST(GbaLoopLcd, HblankDmaStartsTwoCyclesIntoHblankOrAtOnce) {
    for (const int overshoot : {0, 1, 5}) {
        startOfFrame();
        cpuAbsCycleSet(1000);
        g_eventBatchOvershoot = overshoot;
        transition();
        EXPECT_EQ(g_hdmaActAbs, 1000 - overshoot + 2);
        EXPECT_EQ(gbaScheduler::DeltaOf(HblankDma), std::max(0, 2 - overshoot));
    }
    startOfFrame();
    DISPSTAT = 0x10;
    cpuAbsCycleSet(500);
    transition();
    EXPECT_EQ(gbaScheduler::DeltaOf(HblankIrq), 1);
    EXPECT_EQ(hblankIrqRaiseVCount, 0);
    EXPECT_EQ(hblankIrqRaiseAbsCycle, 501);
}

TEST(GbaLoopLcd, VcountMatchAroundTheWrap) {
    struct Case {
        int lyc;
        bool flagAfter; // DISPSTAT bit 2 after the wrap
        bool request;   // IF bit 2 raised by the transition
    };
    // LYC 0 matches at the wrap; LYC 228 matches just before it and the wrap clears the flag.
    const Case cases[] = {{0, true, true}, {228, false, true}, {227, false, false}, {100, false, false}};
    for (const Case &c : cases) {
        resetMachine();
        VCOUNT = 227;
        DISPSTAT = u16((c.lyc << 8) | 0x20 | 3);
        EXPECT_EQ(transition(), 1008);
        EXPECT_EQ(VCOUNT, 0);
        EXPECT_EQ(DISPSTAT & 3, 0);
        EXPECT_EQ(bool(DISPSTAT & 4), c.flagAfter) << c.lyc;
        EXPECT_EQ(bool(IF & 4), c.request) << c.lyc;
    }
    // The line before: LYC 0 does not match at the end of line 226's HBlank.
    resetMachine();
    VCOUNT = 226;
    DISPSTAT = 0x20 | 3;
    transition();
    EXPECT_EQ(VCOUNT, 227);
    EXPECT_EQ(IF & 4, 0);
}

TEST(GbaLoopLcd, DamagedLineNumbersStillWrap) {
    for (const u16 start : {u16(228), u16(300), u16(0xFFF0)}) {
        resetMachine();
        VCOUNT = start;
        DISPSTAT = 3;
        transition();
        EXPECT_EQ(VCOUNT, 0) << start;
    }
    // Out of VBlank with a line past the visible area: VBlank starts, so the frame wraps at 228.
    resetMachine();
    VCOUNT = 200;
    DISPSTAT = 2;
    transition();
    EXPECT_EQ(DISPSTAT & 1, 1);
}

TEST(GbaLoopLcd, WindowVerticalRanges) {
    startOfFrame();
    WIN0V = (10 << 8) | 20;
    WIN1V = (30 << 8) | 30; // top equals bottom: off from that line on
    winYActive1 = true;
    std::vector<bool> active0(228), active1(228);
    for (int i = 0; i < 456; ++i) {
        transition();
        if (VCOUNT < 228) {
            active0[VCOUNT] = winYActive0;
            active1[VCOUNT] = winYActive1;
        }
    }
    for (int v = 1; v < 228; ++v) {
        EXPECT_EQ(active0[size_t(v)], v >= 10 && v < 20) << v;
        EXPECT_EQ(active1[size_t(v)], v < 30) << v;
    }
    // A window whose top or bottom is line 0 is settled at the wrap.
    EXPECT_FALSE(winYActive0);
    resetMachine();
    VCOUNT = 227;
    DISPSTAT = 3;
    WIN0V = (0 << 8) | 40;
    WIN1V = (50 << 8) | 0;
    winYActive1 = true;
    transition();
    EXPECT_TRUE(winYActive0);
    EXPECT_FALSE(winYActive1);
}

TEST(GbaLoopLcd, BackgroundFetchMaskPerMode) {
    struct Case {
        u16 dispcnt;
        u16 bg1cnt;
        int mask;
    };
    const Case cases[] = {
        {0x0F00, 0x0080, 0x11 | 0x20 | 0x44 | 0x88}, // mode 0, BG1 in 256 colours
        {0x0F80, 0x0000, 0},                         // forced blank
        {0x0501, 0x0000, 0x11 | 0x100},              // mode 1: BG0 text, BG2 affine
        {0x0C02, 0x0000, 0x300},                     // mode 2: both affine layers
        {0x0403, 0x0000, 0x400},                     // bitmap mode
        {0x0F06, 0x0000, 0},                         // no such mode
    };
    for (const Case &c : cases) {
        resetMachine();
        VCOUNT = 40;
        DISPSTAT = 2;
        DISPCNT = c.dispcnt;
        BG1CNT = c.bg1cnt;
        transition();
        EXPECT_EQ(bgFetchMask, c.mask) << std::hex << c.dispcnt;
        transition(); // HBlank starts: no fetches
        EXPECT_EQ(bgFetchMask, 0);
    }
}

TEST(GbaLoopLcd, VblankLatchesThePadAndTestsTheKeypadInterrupt) {
    struct Case {
        u16 keycnt;
        u32 joy;
        bool stop;
        bool request;
    };
    const Case cases[] = {
        {0x4001, 0x001, false, true},                                 // OR mode, A held
        {0x4003, 0x002, false, true},                                 // OR mode, any selected key
        {0x4001, 0x002, false, false},                                // OR mode, another key
        {0xC003, 0x001, false, false},                                // AND mode needs both
        {0xC003, 0x003, false, true},  {0xC003, 0x007, false, false}, // AND mode: exactly the selected keys
        {0x0001, 0x001, false, false},                                // interrupt not enabled
        {0x0001, 0x001, true, true},                                  // in STOP the test is made anyway
    };
    for (const Case &c : cases) {
        resetMachine();
        VCOUNT = 159;
        DISPSTAT = 2;
        stopState = c.stop;
        joy = c.joy;
        ioMem[0x132] = u8(c.keycnt);
        ioMem[0x133] = u8(c.keycnt >> 8);
        transition();
        EXPECT_EQ(P1, u16(0x3FF & ~c.joy));
        EXPECT_EQ(io16(0x130), P1);
        EXPECT_EQ(bool(IF & 0x1000), c.request) << std::hex << c.keycnt << " " << c.joy;
    }
}

TEST(GbaLoopLcd, LineOutputPerColourDepth) {
    struct Case {
        int depth;
        int line;
        size_t offset;
    };
    const Case cases[] = {{8, 0, 0},    {8, 159, 240 * 159},  {16, 0, 0}, {16, 159, 480 * 159},
                          {24, 0, 720}, {24, 159, 720 * 160}, {32, 0, 0}, {32, 159, 960 * 159}};
    for (const Case &c : cases) {
        resetMachine();
        systemColorDepth = c.depth;
        VCOUNT = u16(c.line);
        const u16 colour0 = u16(c.line << 4), colour1 = u16((c.line << 4) | 1);
        systemColorMap8[colour0] = 0x5A;
        systemColorMap8[colour1] = 0x5B;
        systemColorMap16[colour0] = 0xBEEF;
        systemColorMap16[colour1] = 0xCAFE;
        systemColorMap32[colour0] = 0x00A1B2C3;
        systemColorMap32[colour1] = 0x00D4E5F6;
        transition();
        const u8 *p = pix + c.offset;
        switch (c.depth) {
        case 8:
            EXPECT_EQ(p[0], 0x5A);
            EXPECT_EQ(p[1], 0x5B);
            break;
        case 16:
            EXPECT_EQ(p[0] | (p[1] << 8), 0xBEEF);
            EXPECT_EQ(p[2] | (p[3] << 8), 0xCAFE);
            break;
        case 24:
            EXPECT_EQ(p[0] | (p[1] << 8) | (p[2] << 16), 0xA1B2C3);
            EXPECT_EQ(p[3] | (p[4] << 8) | (p[5] << 16), 0xD4E5F6);
            break;
        case 32:
            EXPECT_EQ(u32(p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24)), 0x00A1B2C3u);
            EXPECT_EQ(u32(p[4] | (p[5] << 8) | (p[6] << 16) | (p[7] << 24)), 0x00D4E5F6u);
            break;
        }
    }
    EXPECT_EQ(sizeof pix, 156168u);
}

// Every column of a line goes through the map by the low half of its word alone, whatever the upper
// bits (order, effect green copy, transparency) hold; the output is checked byte by byte at each depth.
TEST(GbaLoopLcd, LineOutputConvertsEveryColumnThroughTheMap) {
    static u8 saved8[0x10000];
    static u16 saved16[0x10000];
    static u32 saved32[0x10000];
    std::memcpy(saved8, systemColorMap8, sizeof saved8);
    std::memcpy(saved16, systemColorMap16, sizeof saved16);
    std::memcpy(saved32, systemColorMap32, sizeof saved32);
    const int savedDepth = systemColorDepth;
    for (u32 i = 0; i < 0x10000; ++i) {
        const u32 h = i * 0x9E3779B1u;
        systemColorMap8[i] = u8(h >> 24);
        systemColorMap16[i] = u16(h >> 16);
        systemColorMap32[i] = h ^ 0x5A5A5A5Au;
    }
    const int depths[] = {8, 16, 24, 32};
    for (const int depth : depths) {
        resetMachine();
        systemColorDepth = depth;
        VCOUNT = 77;
        renderLine = [] {
            for (u32 x = 0; x < 240; ++x)
                g_lineMix[x] = (x * 0x2F0B3A49u) ^ (x << 20) ^ (x & 1 ? 0x80000000u : 0);
        };
        transition();
        const size_t bytes = depth == 24 ? 3 : size_t(depth / 8);
        const u8 *p = pix + (depth == 24 ? 720 * 78 : 240 * bytes * 77);
        for (int x = 0; x < 240; ++x) {
            const u32 index = g_lineMix[x] & 0xFFFF;
            const u32 want = depth == 8    ? systemColorMap8[index]
                             : depth == 16 ? systemColorMap16[index]
                                           : systemColorMap32[index];
            u32 got = 0;
            for (size_t b = 0; b < bytes; ++b)
                got |= u32(p[bytes * size_t(x) + b]) << (8 * b);
            const u32 mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
            ASSERT_EQ(got, want & mask) << "depth " << depth << " column " << x;
        }
        // Neighbouring lines stay untouched.
        EXPECT_EQ(p[-1], 0) << depth;
        EXPECT_EQ(p[240 * bytes], 0) << depth;
    }
    std::memcpy(systemColorMap8, saved8, sizeof saved8);
    std::memcpy(systemColorMap16, saved16, sizeof saved16);
    std::memcpy(systemColorMap32, saved32, sizeof saved32);
    systemColorDepth = savedDepth;
}

TEST(GbaLoopLcd, BgEnableSpliceMixesPreviousLineAndNewLayers) {
    for (const int col : {0, 2}) {
        resetMachine();
        VCOUNT = 50;
        coreOptions.activeLayerMask = 0x0100; // BG0 only; BG1 was just switched on
        pendingBgGlitchBits = 0x0200;
        pendingBgGlitchVCount = 50;
        pendingBgGlitchSpliceCol = col;
        transition();
        ASSERT_EQ(renderCalls.size(), 3u);
        EXPECT_EQ(renderCalls[1].vcount, 49);
        EXPECT_EQ(renderCalls[1].layers, 0x0300);
        EXPECT_EQ(renderCalls[2].vcount, 50);
        for (int x = 0; x < 240; ++x) {
            u32 expected;
            if (x < col)
                expected = u32(50 << 4) | u32(x & 15); // without the new layer
            else if (x < 8)
                expected = u32(49 << 4) | u32(x - col) | 0x1000; // the previous line's first pixels
            else
                expected = u32(50 << 4) | u32(x & 15) | 0x1000;
            EXPECT_EQ(g_lineMix[x], expected) << col << " " << x;
        }
        EXPECT_EQ(coreOptions.activeLayerMask, 0x0100);
        EXPECT_EQ(VCOUNT, 50);
        EXPECT_EQ(pendingBgGlitchVCount, -1);
        EXPECT_EQ(pendingBgGlitchBits, 0);
    }
    // On another line the record stays and nothing extra is drawn.
    resetMachine();
    VCOUNT = 51;
    pendingBgGlitchBits = 0x0200;
    pendingBgGlitchVCount = 50;
    transition();
    EXPECT_EQ(renderCalls.size(), 1u);
    EXPECT_EQ(pendingBgGlitchVCount, 50);
}

TEST(GbaLoopLcd, FrameSkipDrawsSomeFramesButCopiesOamEveryLine) {
    struct Case {
        u32 joy;
        int frameSkip;
        int frames;
        size_t rendered; // lines composed over those frames
    };
    const Case cases[] = {
        {0x400, 0, 10, 160}, // speed-up: the tenth frame only
        {0x000, 1, 10, 800}, // every other frame
        {0x000, 0, 3, 480},
    };
    for (const Case &c : cases) {
        startOfFrame();
        joy = c.joy;
        systemFrameSkip = c.frameSkip;
        oam[5] = 0xAB;
        transition();
        EXPECT_EQ(oamShadow[5], 0xAB); // copied whether the line was drawn or not
        for (int i = 1; i < 456 * c.frames; ++i)
            transition();
        EXPECT_EQ(g_count, u32(c.frames));
        EXPECT_EQ(renderCalls.size(), c.rendered) << c.joy << " " << c.frameSkip;
        EXPECT_EQ(coreOptions.speedupActive, c.joy == 0x400);
    }
    systemFrameSkip = 0;
}

TEST(GbaLoopLcd, SpeedReportRestartsEverySixtyFrames) {
    startOfFrame();
    for (int i = 0; i < 456 * 59; ++i)
        transition();
    EXPECT_EQ(g_count, 59u);
    for (int i = 0; i < 456; ++i)
        transition();
    EXPECT_EQ(g_count, 0u);
    EXPECT_EQ(lastTime, systemGetClock());
}
} // namespace
