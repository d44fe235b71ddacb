// Emulated BIOS sound driver: work-area set-up, rates, DMA control, the frame mixer and the small calls.
#include <cmath>
#include "bios_test_env.h"

namespace {
using namespace biostest;

// Work area in EWRAM passed in R0 to the driver calls; its first word reads kReady once the driver
// is set up, and the checking calls do nothing when it differs.
constexpr u32 kArea = 0x02001000;
constexpr u32 kReady = 0x68736D53;
constexpr u32 kHeader = 0x08000100;
// The two output buffers sit 0x630 bytes apart at fixed offsets in the work area; the DMA source
// registers are expected to hold these addresses after init.
constexpr u32 kBufA = kArea + 0x350;
constexpr u32 kBufB = kArea + 0x980;

class GbaBiosSound : public BiosTest {
  protected:
    // Reads a 16-bit I/O register by its offset from 0x04000000.
    u16 io16(u32 offset) { return peek16(0x04000000 + offset); }

    // Puts R13 in IWRAM so the work area is cleared during set-up, then empties the log so later
    // checks see only the call under test.
    void init() {
        reg[0] = kArea;
        reg[13] = 0x03007E00;
        BIOS_SndDriverInit();
        spy.log.clear();
    }

    // A one-shot or looping wave of `size` equal samples, and channel 0 keyed on to play it.
    void keyOnChannel(u8 sample, u32 size, bool loop, u8 attack = 255) {
        // Header offsets used: byte 3 is the loop flag, word 8 the loop start, word 12 the size,
        // and samples start at 0x10, of which size + 1 bytes are filled. Channel 0 sits at
        // work-area offset 0x50, and the channel count at offset 6 is set to 1.
        poke8(kHeader + 3, loop ? 0x40 : 0);
        poke32(kHeader + 8, 0);
        poke32(kHeader + 12, size);
        fill(kHeader + 0x10, size + 1, sample);
        const u32 ch = kArea + 0x50;
        poke8(ch + 0x00, 0x80);
        poke8(ch + 0x02, 255);
        poke8(ch + 0x03, 128);
        poke8(ch + 0x04, attack);
        poke32(ch + 0x20, peek32(kArea + 0x14)); // one source sample per output sample
        poke32(ch + 0x24, kHeader);
        poke8(kArea + 0x06, 1);
        poke8(kArea + 0x04, 1); // mix at the buffer start
    }
};

TEST_F(GbaBiosSound, InitSetsUpAreaAndHardware) {
    fill(kArea, 0xFB0, 0xAA);
    init();
    EXPECT_EQ(peek32(kArea), kReady);
    EXPECT_EQ(peek32(0x03007FF0), kArea);
    // The defaults give 224 samples per frame and a period of 1584 / 224 = 7; the word at 0x18 is
    // (16777216 / 13379 + 1) >> 1 = (1253 + 1) >> 1 = 627, and the timer reload at 0x100 is 0 −
    // 280896 / 224 = −1254, stored as 0xFB1A.
    EXPECT_EQ(peek32(kArea + 0x10), 224u);
    EXPECT_EQ(peek8(kArea + 0x0B), 7);
    EXPECT_EQ(peek32(kArea + 0x14), 13379u);
    EXPECT_EQ(peek32(kArea + 0x18), 627u);
    EXPECT_EQ(peek8(kArea + 0x06), 8);
    EXPECT_EQ(peek8(kArea + 0x07), 15);
    EXPECT_EQ(peek32(kArea + 0x34), 0x3738u);
    EXPECT_EQ(peek32(kArea + 0x400), 0u); // cleared through the stack word
    EXPECT_EQ(peek32(kArea + 0xFAC), 0u);
    EXPECT_EQ(io16(0x100), 0xFB1A);
    EXPECT_EQ(io16(0x102), 0x0080);
    EXPECT_EQ(io16(0x0C6), 0xB600);
    EXPECT_EQ(io16(0x0D2), 0xB600);
    // The two DMA source and destination pairs point the buffers at 0x040000A0 and 0x040000A4.
    EXPECT_EQ(io16(0x0BC) | (u32(io16(0x0BE)) << 16), kBufA);
    EXPECT_EQ(io16(0x0C8) | (u32(io16(0x0CA)) << 16), kBufB);
    EXPECT_EQ(io16(0x0C0) | (u32(io16(0x0C2)) << 16), 0x040000A0u);
    EXPECT_EQ(io16(0x0CC) | (u32(io16(0x0CE)) << 16), 0x040000A4u);
}

// With R13 in the BIOS area the clear is skipped, yet the ident word is still written; offset
// 0x400 keeps its 0xAA fill.
TEST_F(GbaBiosSound, InitWithStackInBiosAreaSkipsTheClear) {
    fill(kArea, 0xFB0, 0xAA);
    reg[0] = kArea;
    reg[13] = 0x00000100;
    BIOS_SndDriverInit();
    EXPECT_EQ(peek32(kArea), kReady);
    EXPECT_EQ(peek32(kArea + 0x400), 0xAAAAAAAAu);
}

TEST_F(GbaBiosSound, EveryRateIndexGivesUsableRate) {
    // Documented driver rates for indices 1-12; the others fall back to the default.
    const u32 rates[16] = {13379, 5734,  7884,  10512, 13379, 15768, 18157, 21024,
                           26758, 31536, 36314, 40137, 42048, 13379, 13379, 13379};
    for (u32 k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        // SetUp and init per index, so each rate starts from the default state rather than from
        // the previous index.
        SetUp();
        init();
        // The rate index is taken from bits 16 to 19 of R0.
        reg[0] = k << 16;
        BIOS_SndDriverMode();
        const u32 s = peek32(kArea + 0x10);
        ASSERT_NE(s, 0u);
        if (k == 0) continue; // index 0 makes no rate change
        EXPECT_EQ(peek8(kArea + 0x08), k);
        // Integer division: 224 samples a frame give a period of 7, and 704 samples at index 12
        // give 2.
        EXPECT_EQ(peek8(kArea + 0x0B), 1584 / s);
        EXPECT_EQ(peek32(kArea + 0x14), rates[k]);
        // For index 12: 16777216 / 42048 = 399, and (399 + 1) >> 1 = 200.
        EXPECT_EQ(peek32(kArea + 0x18), (16777216u / rates[k] + 1) >> 1);
        EXPECT_EQ(io16(0x100), u16(0u - 280896u / s));
        EXPECT_EQ(peek32(kArea), kReady);
    }
}

TEST_F(GbaBiosSound, ModeChangesRateAfterStoppingAndClearingBuffers) {
    init();
    // Both buffers, 0xC60 bytes from buffer A, start as 0x55, so the checks on the first word of A
    // and the last word of B show the mode change zeroed them.
    fill(kBufA, 0xC60, 0x55);
    poke8(kArea + 0x50, 0x80);
    reg[0] = 0x000C0000;
    BIOS_SndDriverMode();
    EXPECT_EQ(peek32(kArea + 0x10), 704u);
    EXPECT_EQ(peek8(kArea + 0x0B), 2);
    EXPECT_EQ(peek32(kArea + 0x14), 42048u);
    EXPECT_EQ(peek32(kBufA), 0u);
    EXPECT_EQ(peek32(kBufB + 0x62C), 0u);
    EXPECT_EQ(peek8(kArea + 0x50), 0x80); // channel count untouched, so channels keep playing
    EXPECT_EQ(peek32(kArea), kReady);
    // DMAs stopped before the new rate restarts them.
    const auto w = spy.writes();
    // The stop write must come first and a start write must follow it; a missing start, found as
    // w.end(), fails the check.
    const auto stop = std::find(w.begin(), w.end(), U(0x0C6, 0));
    const auto start = std::find(w.begin(), w.end(), U(0x0C6, 0xB600));
    EXPECT_TRUE(stop < start && start != w.end());

    reg[0] = 0x0000A302; // keep byte, 3 channels, volume 10
    BIOS_SndDriverMode();
    EXPECT_EQ(peek8(kArea + 0x05), 1);
    EXPECT_EQ(peek8(kArea + 0x06), 3);
    EXPECT_EQ(peek8(kArea + 0x07), 10);
    // Unlike the rate-only call, this one leaves channel 0's status byte at 0.
    EXPECT_EQ(peek8(kArea + 0x50), 0);
}

// Countdown 3 only drops to 2 with no register writes; at 1 it reloads the period 7 and stops,
// then restarts, both DMA controls.
TEST_F(GbaBiosSound, VSyncCountsDownAndRestartsDmas) {
    init();
    poke8(kArea + 0x04, 3);
    BIOS_SndDriverVSync();
    EXPECT_EQ(peek8(kArea + 0x04), 2);
    for (const Access &a : spy.writes())
        EXPECT_NE(a.op, Op::Register);
    spy.log.clear();
    poke8(kArea + 0x04, 1);
    BIOS_SndDriverVSync();
    EXPECT_EQ(peek8(kArea + 0x04), 7);
    std::vector<Access> regs;
    for (const Access &a : spy.writes())
        if (a.op == Op::Register) regs.push_back(a);
    EXPECT_EQ(regs, (std::vector<Access>{U(0x0C6, 0), U(0x0D2, 0), U(0x0C6, 0xB600), U(0x0D2, 0xB600)}));
}

// Sample 100 is scaled by the channel levels: 100 * 254 >> 8 = 99 in buffer A and 100 * 127 >> 8 =
// 49 in buffer B, for all 224 samples of one frame, with byte 224 left at 0.
TEST_F(GbaBiosSound, KeyOnMixesConstantSampleIntoBothBuffers) {
    init();
    keyOnChannel(100, 1000, false);
    BIOS_SndDriverMain();
    const u32 ch = kArea + 0x50;
    EXPECT_EQ(peek8(ch + 0x09), 255); // attack 255 reaches full level at once
    EXPECT_EQ(peek8(ch) & 3, 2);      // and moves on to decay
    EXPECT_EQ(peek8(ch + 0x0A), 254); // (16 * 255 >> 4) * 255 >> 8
    EXPECT_EQ(peek8(ch + 0x0B), 127);
    for (u32 i = 0; i < 224; ++i) {
        ASSERT_EQ(peek8(kBufA + i), 99) << i;
        ASSERT_EQ(peek8(kBufB + i), 49) << i;
    }
    EXPECT_EQ(peek8(kBufA + 224), 0);
    // After one frame the remaining count is 1000 − 223 and the source pointer is 223 past the
    // first sample.
    EXPECT_EQ(peek32(ch + 0x18), 1000u - 223u);
    EXPECT_EQ(peek32(ch + 0x28), kHeader + 0x10 + 223);
    EXPECT_EQ(peek32(kArea), kReady);
}

// Frame 5 covers bytes 5 * 224 to 6 * 224 − 1 of buffer A; the bytes just outside it must stay 0.
TEST_F(GbaBiosSound, MainWritesAtTheFramesPlaceInThePeriod) {
    init();
    keyOnChannel(100, 2000, false);
    poke8(kArea + 0x04, 3); // period 7: two frames left, so this is frame 5
    BIOS_SndDriverMain();
    EXPECT_EQ(peek8(kBufA + 5 * 224 - 1), 0);
    EXPECT_EQ(peek8(kBufA + 5 * 224), 99);
    EXPECT_EQ(peek8(kBufA + 6 * 224 - 1), 99);
    EXPECT_EQ(peek8(kBufA + 6 * 224), 0);
}

// A 10-sample one-shot wave writes 10 samples and then clears the channel status byte; the rest of
// the frame stays silent.
TEST_F(GbaBiosSound, SourceEndStopsOrLoops) {
    init();
    keyOnChannel(100, 10, false);
    BIOS_SndDriverMain();
    EXPECT_EQ(peek8(kArea + 0x50), 0);
    EXPECT_EQ(peek8(kBufA + 9), 99);
    EXPECT_EQ(peek8(kBufA + 10), 0);

    SetUp();
    init();
    keyOnChannel(100, 10, true);
    BIOS_SndDriverMain();
    // A looping wave sets status bit 0x10, fills the whole frame, and keeps the source pointer
    // within the 10 samples after the header.
    EXPECT_EQ(peek8(kArea + 0x50) & 0x10, 0x10);
    EXPECT_EQ(peek8(kBufA + 223), 99);
    EXPECT_LE(peek32(kArea + 0x50 + 0x28), kHeader + 0x10 + 10);
}

// The work area here holds values no init gives; the driver is expected to stop the channel rather
// than spin, keep the ident, and write nothing past buffer B.
TEST_F(GbaBiosSound, HostileWorkAreaStaysBounded) {
    init();
    keyOnChannel(100, 1, true);
    poke32(kArea + 0x10, 0xFFFFFFFF); // samples per frame
    poke32(kArea + 0x14, 0);          // rate 0: the source would never stop advancing
    poke8(kArea + 0x06, 255);         // more channels than the area holds
    poke8(kArea + 0x05, 1);           // no clearing either
    BIOS_SndDriverMain();
    EXPECT_EQ(peek8(kArea + 0x50), 0); // stopped, not spun forever
    EXPECT_EQ(peek32(kArea), kReady);
    // kBufA + 0xC60 is kBufB + 0x630, the first byte after buffer B.
    EXPECT_EQ(peek8(kBufA + 0x62F + 0x630 + 1), 0); // nothing past buffer B

    // A work area at the top of the address space must not wrap the clears round.
    SetUp();
    // Area at 0xFFFFFF00 with the stack in IWRAM; the pointer word at 0x03007FF0 must still be
    // set.
    reg[0] = 0xFFFFFF00;
    reg[13] = 0x03007E00;
    BIOS_SndDriverInit();
    EXPECT_EQ(peek32(0x03007FF0), 0xFFFFFF00u);
}

TEST_F(GbaBiosSound, WrongIdentMakesCheckingCallsNoOps) {
    init();
    // With the ident word off by 7, Mode, Main, VSync and ChannelClear must each return without a
    // single write.
    poke32(kArea, kReady + 7);
    poke8(kArea + 0x04, 1);
    poke8(kArea + 0x50, 0x80);
    spy.log.clear();
    reg[0] = 0x000C0F0F;
    BIOS_SndDriverMode();
    BIOS_SndDriverMain();
    BIOS_SndDriverVSync();
    BIOS_SndChannelClear();
    EXPECT_TRUE(spy.writes().empty());
}

TEST_F(GbaBiosSound, ChannelClearStopsChannelsAndWalksSecondArray) {
    init();
    // Twelve channel status bytes at stride 0x40 are set, and a second array is reached through
    // the pointer at work-area offset 0x1C; the call zeroes its byte at offset 0x100 too and
    // leaves R0, R1, R3 and R4 at the values checked below.
    for (u32 i = 0; i < 12; ++i)
        poke8(kArea + 0x50 + 0x40 * i, 0x83);
    poke32(kArea + 0x1C, 0x02003000);
    poke8(0x02003100, 0x77);
    BIOS_SndChannelClear();
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(peek8(kArea + 0x50 + 0x40 * i), 0);
    EXPECT_EQ(peek8(0x02003100), 0);
    EXPECT_EQ(reg[0], 4u);
    EXPECT_EQ(reg[1], 0x1709u);
    EXPECT_EQ(reg[3], 5u);
    EXPECT_EQ(reg[4], 0x02003100u);
    EXPECT_EQ(peek32(kArea), kReady);
}

TEST_F(GbaBiosSound, MidiKey2Freq) {
    struct Case {
        s32 base;
        u32 key, fine;
    };
    // The reference is base / 2^((180 − key − fine / 256) / 12), clamped to the int32 range: key
    // 168 is twelve steps below 180 and halves the base, while a fine value of 256 * 12 at key 180
    // doubles it.
    const Case cases[] = {
        {0x100000, 180, 0},
        {0x100000, 168, 0},
        {0x100000, 181, 0},
        {0x100000, 0, 0},
        {0x100000, 180, 256 * 12},
        {0x100000, 100, 128},
        {-0x100000, 168, 0},
        {0x7FFFFFFF, 0, 0xFFFFFFFF}, // exponent far below zero: clamps instead of
                                     // overflowing
        {INT32_MIN, 0, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " " << c.key << " " << c.fine);
        poke32(kHeader + 4, static_cast<u32>(c.base));
        reg[0] = kHeader;
        reg[1] = c.key;
        reg[2] = c.fine;
        BIOS_MidiKey2Freq();
        // 180u − c.key is unsigned, so key 181 wraps to a huge exponent and the reference falls to
        // 0, matching the direct check below.
        double v = c.base / std::pow(2.0, (double(180u - c.key) - c.fine / 256.0) / 12.0);
        v = std::fmax(-2147483648.0, std::fmin(2147483647.0, v));
        EXPECT_EQ(static_cast<s32>(reg[0]), static_cast<s32>(v));
    }
    poke32(kHeader + 4, 1000);
    reg[0] = kHeader, reg[1] = 168, reg[2] = 0;
    BIOS_MidiKey2Freq();
    EXPECT_EQ(reg[0], 500u);
    reg[0] = kHeader, reg[1] = 181;
    BIOS_MidiKey2Freq();
    EXPECT_EQ(reg[0], 0u);
}

TEST_F(GbaBiosSound, JmpTableCopyAndVSyncOn) {
    // The copy fills 36 words with 0x9C and returns R0 advanced by 36 * 4 = 0x90; the word after
    // them stays 0. VSyncOn then writes 0x8600 to both DMA control registers.
    reg[0] = 0x02000000;
    BIOS_SndDriverJmpTableCopy();
    EXPECT_EQ(reg[0], 0x02000090u);
    for (u32 i = 0; i < 36; ++i)
        EXPECT_EQ(peek32(0x02000000 + 4 * i), 0x9Cu);
    EXPECT_EQ(peek32(0x02000090), 0u);
    BIOS_SndDriverVSyncOn();
    EXPECT_EQ(io16(0x0C6), 0x8600);
    EXPECT_EQ(io16(0x0D2), 0x8600);
}

} // namespace
