// Cartridge GPIO port: the clock's serial protocol, time keeping, solar and gyro sensors, rumble.
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <vector>
#include "core/core_options.h"
#include "core/gba/cart/cart.h"
#include "core/host_clock.h"
#include "core/system.h"
#include "core/util.h"
#include "core/gba/machine_power_on.h"

namespace {

// The data, direction and control registers of the port sit one halfword apart in the ROM area.
constexpr u32 DATA = 0x080000C4, DIR = 0x080000C6, CTRL = 0x080000C8;

struct GbaGpio : ::testing::Test {
    void SetUp() override {
        gbatest::powerOnMachine();
        // Fixing the zone to UTC makes the time read from the fixed host clock the same on every
        // machine.
        setenv("TZ", "UTC", 1);
        tzset();
        hostClockFix(1767225599); // 2025-12-31 23:59:59 UTC, a Wednesday
        coreOptions.hasRTC = 0;
        rtcEnable(true);
        rtcEnableRumble(false);
        rtcReset();
    }
    void TearDown() override {
        hostClockRestore();
        gbatest::powerOnMachine();
    }

    // DIR 7 makes bits 0 to 2 outputs and CTRL 1 enables reads. The command then goes out most
    // significant bit first on SIO (bit 1), each latched by SCK (bit 0) rising while CS (bit 2)
    // stays high. For 0x65 the first bit sent is 0.
    static void sendCommand(u8 command) {
        rtcWrite(DIR, 7);
        rtcWrite(CTRL, 1);
        rtcWrite(DATA, 1);
        rtcWrite(DATA, 5);
        for (int i = 7; i >= 0; --i) {
            const u16 sio = u16(((command >> i) & 1) << 1);
            rtcWrite(DATA, u16(4 | sio));     // SCK low, CS high
            rtcWrite(DATA, u16(4 | sio | 1)); // SCK rises
        }
    }
    static std::vector<u8> readBytes(int n) {
        // DIR 5 turns SIO into an input. Each clock pulse reads one bit, least significant first,
        // so pulse i = 9 sets bit 1 of byte 1.
        rtcWrite(DIR, 5);
        std::vector<u8> out(size_t(n), 0);
        for (int i = 0; i < n * 8; ++i) {
            rtcWrite(DATA, 4);
            rtcWrite(DATA, 5);
            out[size_t(i / 8)] |= u8(((rtcRead(DATA) >> 1) & 1) << (i % 8));
        }
        return out;
    }
};

TEST_F(GbaGpio, DateAndTimeCommandsAnswerInBcd) {
    sendCommand(0x65);
    // The seven BCD bytes are year, month, day, weekday, hour, minute and second, so hour 23 reads
    // 0x23.
    EXPECT_EQ(readBytes(7), (std::vector<u8>{0x25, 0x12, 0x31, 0x03, 0x23, 0x59, 0x59}));
    sendCommand(0x67);
    EXPECT_EQ(readBytes(3), (std::vector<u8>{0x23, 0x59, 0x59}));
    sendCommand(0x63);
    EXPECT_EQ(readBytes(1), (std::vector<u8>{0x40}));
}

TEST_F(GbaGpio, EmulatedClockRollsOverTheYear) {
    // This advances the emulated clock past the last second. tm_year counts from 1900, so 126
    // answers as BCD 0x26, and the weekday steps from 3 to 4.
    rtcUpdateTime(16777217);
    EXPECT_EQ(gba_time.tm_year, 126);
    EXPECT_EQ(gba_time.tm_mon, 0);
    EXPECT_EQ(gba_time.tm_mday, 1);
    EXPECT_EQ(gba_time.tm_hour, 0);
    EXPECT_EQ(gba_time.tm_sec, 0);
    sendCommand(0x65);
    EXPECT_EQ(readBytes(7), (std::vector<u8>{0x26, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00}));
}

TEST_F(GbaGpio, ControlGatesDataReads) {
    rtcWrite(DIR, 7);
    rtcWrite(DATA, 7);
    rtcWrite(CTRL, 0);
    // With CTRL 0 the data register reads 0 even though all three pins were driven high.
    EXPECT_EQ(rtcRead(DATA), 0);
    rtcWrite(CTRL, 1);
    EXPECT_NE(rtcRead(DATA), 0);
}

TEST_F(GbaGpio, SolarCounterAgainstDarkness) {
    // The placeholder/real frontend reports darkness; count 0x50 pulses after a reset pulse.
    rtcWrite(DIR, 7);
    rtcWrite(CTRL, 1);
    // Bit 1 resets the counter; each 0 to 1 edge on bit 0 then adds one. Bit 3 of the read reports
    // whether the count reached the darkness level.
    rtcWrite(DATA, 2);
    for (int i = 0; i < 0x50; ++i) {
        rtcWrite(DATA, 0);
        rtcWrite(DATA, 1);
    }
    EXPECT_EQ(rtcClockData.sensorCounter, 0x50);
    const bool lit = (rtcRead(DATA) & 8) != 0;
    EXPECT_EQ(lit, 0x50 >= systemGetSensorDarkness());
}

TEST_F(GbaGpio, RestoredTransferOutOfRangeGoesIdle) {
    RtcClockState bad{};
    bad.state = 2;
    bad.dataLength = 100;
    bad.bitCount = 5000;
    bad.dataPins = 0;
    std::vector<u8> img(reinterpret_cast<u8 *>(&bad), reinterpret_cast<u8 *>(&bad) + sizeof bad);
    StateReader r(img.data(), img.size());
    rtcReadGame(r);
    EXPECT_FALSE(r.failed);
    // The out-of-range transfer is not rejected: the load succeeds and the clock returns to idle
    // (state 0).
    EXPECT_EQ(rtcClockData.state, 0);
    // Clocking now stays inside the data bytes (the sanitizer build checks the indexing).
    rtcWrite(DIR, 5);
    rtcWrite(CTRL, 1);
    for (int i = 0; i < 100; ++i) {
        rtcWrite(DATA, 4);
        rtcWrite(DATA, 5);
    }
}

} // namespace

namespace {

TEST_F(GbaGpio, GyroBitsComeOutFromTheTopDown) {
    // With the sensor at rest the port reports 1728, shifted out from bit 15 downwards on bit 2.
    const unsigned word = unsigned(systemGetSensorZ() + 1728) & 0xFFFF;
    // DIR 0x0B leaves bit 2 as the only input, the pin that carries the gyro bits.
    rtcWrite(DIR, 0x0B);
    rtcWrite(CTRL, 1);
    rtcWrite(DATA, 1); // counter to 15
    for (int bit = 15; bit >= 0; --bit) {
        EXPECT_EQ((rtcRead(DATA) >> 2) & 1, (word >> bit) & 1) << "bit " << bit;
        rtcWrite(DATA, 2); // next bit
    }
}

} // namespace
