// Debug-log register block (printed to standard error) and the AGB print flush.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>
#include "core/gba/debug_port.h"
#include "core/gba/gba.h"

namespace {

// Captures what is written to standard error while it lives.
struct StderrCapture {
    int saved = -1, fds[2] = {-1, -1};
    StderrCapture() {
        // Flushing first keeps output buffered earlier out of the capture.
        std::fflush(stderr);
        if (pipe(fds) != 0) return;
        // Keeps the real standard error so finish can restore it, then points descriptor 2 at the
        // pipe's write end.
        saved = dup(2);
        dup2(fds[1], 2);
    }
    std::string finish() {
        std::fflush(stderr);
        // Standard error is restored before draining. Everything written must fit in the pipe's
        // buffer, because it is only read here.
        dup2(saved, 2);
        close(saved);
        // Closing the last write end lets read return 0 once the pipe is empty, which ends the
        // loop.
        close(fds[1]);
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, size_t(n));
        close(fds[0]);
        return out;
    }
};

// The message buffer, the flags register and the enable register of the debug-log block.
constexpr u32 BUF = 0x04FFF600, FLAGS = 0x04FFF700, ENABLE = 0x04FFF780;

TEST(GbaDebugLog, PrintsEnabledMessagesWithTheirLevel) {
    struct Case {
        u16 flags;
        const char *expected;
    } cases[] = {{0x0103, "[mGBA INFO] Hi\n"},
                 {0x0006, ""},
                 {0x0107, "[mGBA LOG] Hi\n"},
                 {0x0100, "[mGBA FATAL] Hi\n"}};
    for (const Case &c : cases) {
        gbaDebugLog::Reset();
        ASSERT_TRUE(gbaDebugLog::Write16(ENABLE, 0xC0DE));
        gbaDebugLog::Write8(BUF, 'H');
        gbaDebugLog::Write8(BUF + 1, 'i');
        // The capture starts after the buffer writes, so only the output of the flags write is
        // caught.
        StderrCapture cap;
        gbaDebugLog::Write16(FLAGS, c.flags);
        EXPECT_EQ(cap.finish(), c.expected);
    }
    gbaDebugLog::Reset();
    gbaDebugLog::Write8(BUF, 'H');
    StderrCapture cap;
    gbaDebugLog::Write16(FLAGS, 0x0103);
    EXPECT_EQ(cap.finish(), "") << "nothing while disabled";
}

TEST(GbaDebugLog, LongMessageIsCutAndBufferWritesStayInside) {
    gbaDebugLog::Reset();
    // A word write 2 bytes below the enable register puts 0xC0DE into its upper half, which
    // enables the block.
    gbaDebugLog::Write32(ENABLE - 2, 0xC0DE0000);
    for (u32 i = 0; i < 256; ++i)
        gbaDebugLog::Write8(BUF + i, 'a');
    // The word crosses the end of the 256-byte buffer. Its low bytes D and C land at 0xFE and
    // 0xFF, and the printed message stops before the last byte.
    EXPECT_TRUE(gbaDebugLog::Write32(BUF + 0xFE, 0x41424344)); // only the two bytes inside land
    StderrCapture cap;
    gbaDebugLog::Write32(FLAGS, 0x0103);
    const std::string out = cap.finish();
    EXPECT_EQ(out, "[mGBA INFO] " + std::string(254, 'a') + "D\n");
}

TEST(GbaDebugLog, EnableRegisterAnswers) {
    u16 v = 0;
    gbaDebugLog::Reset();
    gbaDebugLog::Write16(ENABLE, 0xC0DE);
    ASSERT_TRUE(gbaDebugLog::Read16(ENABLE, &v));
    // After 0xC0DE the register reads back 0x1DEA, and any other write reads back 0.
    EXPECT_EQ(v, 0x1DEA);
    gbaDebugLog::Write16(ENABLE, 0x1234);
    gbaDebugLog::Read16(ENABLE, &v);
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(gbaDebugLog::Read16(ENABLE + 2, &v));
    EXPECT_FALSE(gbaDebugLog::Write16(0x04FFF800, 1));
}

TEST(GbaAgbPrint, FlushConsumesOneLine) {
    std::vector<u8> rom(0x2000000, 0);
    u8 *savedRom = g_rom;
    MapEntry saved8 = map[8], saved9 = map[9];
    g_rom = rom.data();
    // Both ROM mirrors read the 32 MiB vector, masked to its size.
    map[8] = {rom.data(), 0x1FFFFFF};
    map[9] = {rom.data(), 0x1FFFFFF};
    auto put16 = [&](u32 off, u16 v) {
        rom[off] = u8(v);
        rom[off + 1] = u8(v >> 8);
    };
    // The print context: the bank at +2, the read index at +4 and the write index at +6. The bank
    // 0xFD puts the text at offset 0xFD0000.
    const u32 ctx = 0x01FE20F8;
    put16(ctx + 2, 0xFD);
    put16(ctx + 4, 0);
    put16(ctx + 6, 10);
    rom[0xFD0000 + 4] = '\n';
    // One flush consumes up to the newline at index 4, which moves the read index to 5. The next
    // flush reaches the write index, 10.
    agbPrintFlush();
    EXPECT_EQ(rom[ctx + 4], 5);
    agbPrintFlush();
    EXPECT_EQ(rom[ctx + 4], 10);

    // Writes are refused until the port is enabled and unprotected.
    agbPrintEnable(false);
    EXPECT_FALSE(agbPrintWrite(0x08FD0000, 0x4142));
    agbPrintEnable(true);
    agbPrintReset();
    EXPECT_FALSE(agbPrintWrite(0x08FD0000, 0x4142));
    // Writing to the protect register unlocks the print buffer. After that, the low byte of a
    // halfword write lands first.
    EXPECT_TRUE(agbPrintWrite(0x09FE2FFE, 0x20));
    EXPECT_TRUE(agbPrintWrite(0x08FD0000, 0x4142));
    EXPECT_EQ(rom[0xFD0000], 0x42);
    EXPECT_FALSE(agbPrintWrite(0x08000000, 0x4142));
    agbPrintEnable(false);
    agbPrintReset();
    map[8] = saved8;
    map[9] = saved9;
    g_rom = savedRom;
}

} // namespace
