// GBA sound bridge: register storage rules, FIFO word counting, overflow, DMA refills and the zero feed,
// the block-wise flush, and the sound chunk with its refusals and clamps.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "bus_doubles.h"
#include "core/gba/gba.h"
#include "core/sound/multi_buffer.h"
#include "core/sound/sound.h"
#include "core/util.h"
#include "machine_power_on.h"

namespace {

struct RecordingDriver : SoundDriver {
    std::vector<int> writes;
    std::vector<int> throttles;
    bool init(long) override { return true; }
    void pause() override {}
    void reset() override {}
    void resume() override {}
    void write(u16 *, int count) override { writes.push_back(count); }
    void setThrottle(u16 percent) override { throttles.push_back(percent); }
};

// Chunk offsets of the fields the tests read.
constexpr size_t kReadIndex = 0, kCount = 4, kWriteIndex = 8, kDac = 44, kQueuedWords = 48, kBytesLeft = 52,
                 kFifoB = 64, kRegs = 128, kSoundTicks = 380, kReplayMarker = 324;

struct GbaSound : ::testing::Test {
    u8 io[0x400] = {};
    int32_t savedRate = 0;
    RecordingDriver *driver = nullptr;
    std::vector<std::pair<int, int>> dmaCalls;

    void SetUp() override {
        gbatest::powerOnMachine();
        g_ioMem = io;
        savedRate = soundSampleRate;
        soundSampleRate = 32768;
        SOUND_CLOCK_TICKS = 280896;
        driver = new RecordingDriver;
        soundDriver.reset(driver);
        soundReset();
        soundEvent16(0x82, 0x0800 | 0x8000); // reset both FIFOs
        busDoubles::checkDma = [this](int reason, int mask) { dmaCalls.emplace_back(reason, mask); };
    }
    void TearDown() override {
        soundShutdown();
        soundSetEnable(0x3FF);
        gbatest::powerOnMachine();
        soundSampleRate = savedRate;
        soundTicks = 0;
    }
    std::vector<u8> chunk() {
        std::vector<u8> c(440);
        u8 *p = c.data();
        soundSaveGame(p);
        return c;
    }
    static int32_t at(const std::vector<u8> &c, size_t off) {
        int32_t v;
        std::memcpy(&v, &c[off], 4);
        return v;
    }
    static void put(std::vector<u8> &c, size_t off, int32_t v) { std::memcpy(&c[off], &v, 4); }
    void load(const std::vector<u8> &c, size_t size = 440) {
        StateReader in(c.data(), size);
        soundReadGame(in);
    }
};

TEST_F(GbaSound, MasterDisableEmptiesFifosAndClearsTheLegacyMixOnce) {
    soundEvent16(0x80, 0xFF77);
    soundEvent16(0xA0, 0x1234);
    ASSERT_EQ(at(chunk(), kCount), 2);
    soundEvent8(0x84, 0x00);
    std::vector<u8> c = chunk();
    EXPECT_EQ(at(c, kCount), 0);
    EXPECT_EQ(at(c, kWriteIndex), 0);
    EXPECT_EQ(io[0x80] | io[0x81], 0);
    EXPECT_EQ(c[kRegs + 0x14] | c[kRegs + 0x15], 0); // NR50, NR51
    // Already off: a second write clears nothing.
    soundEvent16(0xA0, 0x1234);
    soundEvent8(0x81, 0x22);
    soundEvent8(0x84, 0x00);
    c = chunk();
    EXPECT_EQ(at(c, kCount), 2);
    EXPECT_EQ(io[0x81], 0x22);

    // A byte without a chip register is not even stored.
    io[0x61] = 0x5A;
    soundEvent8(0x61, 0x01);
    EXPECT_EQ(io[0x61], 0x5A);

    // SOUNDCNT_H keeps only its defined bits, and its reset bits empty both FIFOs.
    soundEvent8(0x84, 0x80);
    soundEvent16(0xA4, 0x5678);
    soundEvent16(0x82, 0xFFFF);
    EXPECT_EQ(io[0x82] | io[0x83] << 8, 0x770F);
    c = chunk();
    EXPECT_EQ(at(c, kCount), 0);
    EXPECT_EQ(at(c, kFifoB + kCount), 0);
}

TEST_F(GbaSound, FifoWordCountingOverflowAndRefillRequests) {
    // count 16 with a word being played: one more halfword leaves four words queued.
    std::vector<u8> c = chunk();
    put(c, kCount, 16);
    put(c, kBytesLeft, 4);
    load(c);
    soundEvent16(0xA0, 0);
    EXPECT_EQ(at(chunk(), kQueuedWords), 4);

    // More than 28 bytes queued behind the current word empties the FIFO.
    soundEvent16(0x82, 0x0800);
    for (int i = 0; i < 14; ++i)
        soundEvent16(0xA0 + 2 * (i & 1), u16(i));
    c = chunk();
    EXPECT_EQ(at(c, kCount), 28);
    EXPECT_EQ(at(c, kQueuedWords), 7);
    soundEvent16(0xA0, 0);
    EXPECT_EQ(at(chunk(), kCount), 0);

    // Four words queued play without a request; at three the DMA is asked first (DMA 1 for FIFO A).
    for (int i = 0; i < 8; ++i)
        soundEvent16(0xA0 + 2 * (i & 1), u16(0x0101 * (i + 1)));
    soundEvent16(0x82, 0x4300); // FIFO A to both sides on timer 0; FIFO B on timer 1
    soundTimerOverflow(0);
    EXPECT_TRUE(dmaCalls.empty());
    c = chunk();
    EXPECT_EQ(at(c, kQueuedWords), 3);
    EXPECT_EQ(at(c, kBytesLeft), 3);
    EXPECT_EQ(c[kDac], 0x01);
    soundTimerOverflow(0);
    ASSERT_EQ(dmaCalls.size(), 1u);
    EXPECT_EQ(dmaCalls[0], std::make_pair(3, 2));
    soundTimerOverflow(1); // FIFO A ignores the other timer; FIFO B, empty, asks DMA 2
    ASSERT_EQ(dmaCalls.size(), 2u);
    EXPECT_EQ(dmaCalls[1], std::make_pair(3, 4));
    EXPECT_EQ(chunk()[kDac], 0x01); // byte 1 of the first halfword 0x0101
}

TEST_F(GbaSound, AnUnansweredRefillPlaysZeros) {
    soundEvent16(0x82, 0x3000); // FIFO B to both sides, timer 0
    std::vector<u8> before = chunk();
    ASSERT_EQ(at(before, kFifoB + kCount), 0);
    soundTimerOverflow(0);
    ASSERT_EQ(dmaCalls.size(), 2u); // A (not routed, still clocked) and B
    EXPECT_EQ(dmaCalls[1], std::make_pair(3, 4));
    // The zero feed ended with one halfword queued (count 2); one byte of it has now played.
    const std::vector<u8> c = chunk();
    EXPECT_EQ(at(c, kFifoB + kCount), 1);
    EXPECT_EQ(at(c, kFifoB + kWriteIndex), 2);
    EXPECT_EQ(at(c, kFifoB + kReadIndex), 1);
    EXPECT_EQ(at(c, kFifoB + kQueuedWords), 0);
    EXPECT_EQ(at(c, kFifoB + kBytesLeft), 3);
    EXPECT_EQ(at(c, kFifoB + kDac), 0);
}

TEST_F(GbaSound, DmaRefillFeedsTheFifoInOrder) {
    busDoubles::checkDma = [this](int reason, int mask) {
        dmaCalls.emplace_back(reason, mask);
        for (u16 w = 0; w < 8; ++w)
            soundEvent16(0xA0 + 2 * (w & 1), u16(0x0100 * (2 * w + 1) + 2 * w)); // bytes 0, 1, 2, ...
    };
    soundEvent16(0x82, 0x4300);
    std::vector<int> played;
    for (int i = 0; i < 6; ++i) {
        soundTimerOverflow(0);
        played.push_back(chunk()[kDac]);
    }
    EXPECT_EQ(played, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Asked when empty, and again once only three words are queued; then seven are, and it waits.
    EXPECT_EQ(dmaCalls.size(), 2u);
}

TEST_F(GbaSound, FlushHandsTheDriverBlocksOfAtMost2048Values) {
    Stereo_Buffer sb;
    ASSERT_EQ(sb.set_sample_rate(32768, 250), nullptr);
    sb.clock_rate(16777216);
    sb.end_frame(2050 * 512);
    flush_samples(&sb);
    EXPECT_EQ(driver->writes, (std::vector<int>{2048, 2048, 4}));
    driver->writes.clear();
    sb.end_frame(548 * 512);
    flush_samples(&sb);
    EXPECT_EQ(driver->writes, (std::vector<int>{1096}));
}

TEST_F(GbaSound, SettingsReachTheDriverAndReadBack) {
    soundSetThrottle(150);
    soundSetThrottle(0);
    EXPECT_EQ(driver->throttles, (std::vector<int>{150, 0}));
    soundDriver.reset();
    soundSetThrottle(100); // no driver: nothing to tell
    EXPECT_EQ(soundGetSampleRate(), 32768);

    const float saved = soundGetVolume();
    soundSetVolume(0.5f);
    EXPECT_EQ(soundGetVolume(), 0.5f);
    soundSetVolume(saved);
}

TEST_F(GbaSound, ChunkRoundTripAndItsRefusals) {
    soundEvent16(0x80, 0xFF77);
    soundEvent16(0x68, 0xF080);
    soundEvent16(0x6C, 0x8600);
    soundEvent16(0x82, 0x0302);
    for (int i = 0; i < 5; ++i)
        soundEvent16(0xA0 + 2 * (i & 1), u16(0x1111 * i));
    soundTimerOverflow(0);
    soundTicks = 1000;
    const std::vector<u8> saved = chunk();
    EXPECT_EQ(at(saved, kReplayMarker), 0x59504C52);

    soundEvent16(0x82, 0x0800);
    soundEvent16(0x6C, 0x8123);
    load(saved);
    EXPECT_EQ(chunk(), saved);

    // A full FIFO of a chunk without the counters: the current word and seven queued.
    std::vector<u8> full = saved;
    put(full, kCount, 32);
    put(full, kReplayMarker, 0);
    load(full);
    EXPECT_EQ(at(chunk(), kQueuedWords), 7);
    EXPECT_EQ(at(chunk(), kBytesLeft), 4);

    // A truncated chunk changes nothing.
    load(saved);
    const std::vector<u8> before = chunk();
    load(full, 439);
    EXPECT_EQ(chunk(), before);

    // Outside values are brought into range.
    std::vector<u8> hostile = saved;
    put(hostile, kSoundTicks, 0x7FFFFFFF);
    put(hostile, kCount, 1000);
    put(hostile, kReadIndex, 77);
    put(hostile, kQueuedWords, -5);
    load(hostile);
    const std::vector<u8> c = chunk();
    EXPECT_EQ(at(c, kSoundTicks), 280896);
    EXPECT_EQ(at(c, kCount), 32);
    EXPECT_EQ(at(c, kReadIndex), 77 & 31);
    EXPECT_EQ(at(c, kQueuedWords), 0);
}

} // namespace
