// Cartridge clocks on a fixed host clock: MBC3 latch, registers and day carry; HuC3 nibble commands;
// TAMA5 calendar and register protocol; the clock region through the frontend.
#include <cstring>
#include <libretro.h>
#include "core/gb/gb_machine.h"
#include "core/host_clock.h"
#include "frontend/adapter_fixture.h"
#include "frontend/frontend.h"
#include "frontend/option_texts.h"
#include "frontend/recording_env.h"

namespace {

// Every expectation in this file is an offset from this instant; hostClockFix moves the host clock
// to exact values, so the elapsed spans below are whole numbers of seconds.
constexpr time_t kNow = 1700000000; // 14 November 2023, 22:13:20 UTC

// The host clock is pinned after the base SetUp and restored before the base TearDown, so the base
// fixture's own setup and cleanup run outside the pinned span.
class GbClocks : public GbMachineTest {
  protected:
    void SetUp() override {
        GbMachineTest::SetUp();
        hostClockFix(kNow);
    }
    void TearDown() override {
        hostClockRestore();
        GbMachineTest::TearDown();
    }
    // Only the cartridge type byte and the RAM-size byte vary between the tests; every other
    // header field keeps the gbTest::Header default.
    static gbTest::Header cart(u8 type, u8 ramByte = 0) {
        gbTest::Header h;
        h.type = type;
        h.ramByte = ramByte;
        return h;
    }
    // MBC3: latch, then read one latched register.
    static u8 latched(u8 select) {
        // The 0-then-1 write pair is the latch; the latch also brings the clock up to the host
        // time, which is why rtcLastTime equals kNow after the first call in
        // Mbc3LatchCarriesAndHalts.
        gbWriteMemory(0x6000, 0);
        gbWriteMemory(0x6000, 1);
        gbWriteMemory(0x4000, select);
        return gbReadMemory(0xA000);
    }
    // TAMA5: write a nibble to a register.
    static void tama(int reg, int nibble) {
        // The register number goes to 0xA001 before the nibble goes to 0xA000, so the nibble lands
        // in the register just chosen.
        gbWriteMemory(0xA001, static_cast<u8>(reg));
        gbWriteMemory(0xA000, static_cast<u8>(nibble));
    }
};

} // namespace

TEST_F(GbClocks, Mbc3LatchCarriesAndHalts) {
    loadHeader(cart(0x10, 2));
    // This write opens the 0xA000 window that the clock register reads and writes below go
    // through.
    gbWriteMemory(0x0000, 0x0A);
    MBC3ClockBlock &c = gbDataMBC3.clock;
    c.seconds = 30;
    c.minutes = 5;
    // With rtcLastTime set 100 s back, the first latch adds exactly 100 s: 30 + 100 = 130 s, which
    // gives seconds 10, and the 2 minutes carried take 5 to 7.
    c.rtcLastTime = static_cast<int32_t>(kNow - 100);
    EXPECT_EQ(latched(0x08), 10);
    EXPECT_EQ(latched(0x09), 7) << "100 s plus the carry from 30 + 40 s";
    EXPECT_EQ(c.rtcLastTime, static_cast<int32_t>(kNow));

    gbWriteMemory(0x4000, 0x0C);
    gbWriteMemory(0xA000, 0x41); // halt, day bit 8
    // The 500 s pass while the halt bit is set, so the latch below must leave seconds at 10.
    hostClockFix(kNow + 500);
    EXPECT_EQ(latched(0x0C), 0x41);
    EXPECT_EQ(latched(0x08), 10) << "a halted clock does not move";
    gbWriteMemory(0x4000, 0x0C);
    gbWriteMemory(0xA000, 0x00); // running again: the halted span counts
    // rtcLastTime still holds kNow from the first latch, so resuming and latching at kNow + 500
    // adds all 500 s: 10 + 500 % 60 = 30.
    EXPECT_EQ(latched(0x08), 10 + 500 % 60);

    c.days = 510;
    c.control = 1;
    // Two days elapse from day 510 (day bit 8 is in control bit 0): 510 + 2 = 512 overflows the
    // 9-bit counter, so days reads 0 and only the carry bit 0x80 is left in control.
    c.rtcLastTime = static_cast<int32_t>(kNow + 500 - 2 * 86400);
    EXPECT_EQ(latched(0x0C), 0x80) << "day 512 wraps with the carry set";
    EXPECT_EQ(c.days, 0);
    // This second latch adds nothing, because the previous latch already moved rtcLastTime to the
    // current host time.
    EXPECT_EQ(latched(0x0B), 0);
}

TEST_F(GbClocks, Mbc3RegisterWrites) {
    loadHeader(cart(0x10, 2));
    gbWriteMemory(0x0000, 0x0A);
    struct Case {
        u8 select, value;
        // The pointer to member picks which clock field each case checks after its write.
        int32_t MBC3ClockBlock::*field;
        int32_t stored;
        // This is the exact log text the write must produce, or nullptr when the write must log
        // nothing at all.
        const char *log;
    };
    const Case cases[] = {
        {0x08, 75, &MBC3ClockBlock::seconds, 15,
         "RTC: write to seconds register with undefined bits: 0x4B (valid range: 0-59)\n"},
        {0x09, 59, &MBC3ClockBlock::minutes, 59, nullptr},
        {0x09, 0xFF, &MBC3ClockBlock::minutes, 15,
         "RTC: write to minutes register with undefined bits: 0xFF (valid range: 0-59)\n"},
        {0x0A, 24, &MBC3ClockBlock::hours, 0,
         "RTC: write to hours register with undefined bits: 0x18 (valid range: 0-23)\n"},
        {0x0B, 0x34, &MBC3ClockBlock::days, 0x134, nullptr}, // day bit 8 (set below) is kept
        {0x0C, 0xFF, &MBC3ClockBlock::control, 0xC1,
         "RTC: write to control register with undefined bits: 0xFF (defined bits: 0, 6, 7)\n"},
    };
    // Day bit 8 is set before the loop so that the 0x0B case shows a day-low write leaves it in
    // place (0x34 becomes 0x134).
    gbDataMBC3.clock.days = 0x100;
    for (const Case &c : cases) {
        // The log is cleared per case so each check sees only that one write's output.
        busDoubles::logText.clear();
        gbWriteMemory(0x4000, c.select);
        gbWriteMemory(0xA000, c.value);
        // Out-of-range values are stored modulo their range (75 → 15, 0xFF → 255 % 60 = 15, 24 →
        // 0); control keeps only bits 0, 6 and 7, so 0xFF stores 0xC1.
        EXPECT_EQ(gbDataMBC3.clock.*c.field, c.stored) << std::hex << int(c.select) << " " << int(c.value);
        // A null log requires that no "RTC" text appears; otherwise the full message must be
        // found.
        EXPECT_EQ(busDoubles::logText.find(c.log ? c.log : "RTC") != std::string::npos, c.log != nullptr);
    }
    // The final control write of 0xFF has bit 0 set, so day bit 8 stays on and days remains 0x134.
    EXPECT_EQ(gbDataMBC3.clock.days, 0x134) << "control bit 0 is day bit 8";
}

TEST_F(GbClocks, HuC3SetsAndReadsTheClockByNibbles) {
    loadHeader(cart(0xFE, 2));
    gbWriteMemory(0x0000, 0x0B); // clock commands
    gbWriteMemory(0xA000, 0x43); // write mode
    const u32 value = 0x045123;  // day 0x45, minute 0x123 of the day
    // The six nibbles go lowest first, each as 0x30 | nibble: 0x045123 is sent as 3, 2, 1, 5, 4,
    // 0.
    for (int shift = 0; shift < 24; shift += 4)
        gbWriteMemory(0xA000, static_cast<u8>(0x30 | (value >> shift & 0xF)));
    // The written value becomes a base time that lies 0x45 days and 0x123 minutes before now.
    EXPECT_EQ(gbRTCHuC3.baseTime, static_cast<int32_t>(kNow - 0x45 * 86400 - 0x123 * 60));
    EXPECT_EQ(gbRTCHuC3.readMode, 1);

    hostClockFix(kNow + 125); // two minutes later
    gbWriteMemory(0xA000, 0x47);
    u32 read = 0;
    // Each round issues 0x10 under mode 0x0B, then switches 0x0000 to 0x0C and reads one nibble,
    // which is ORed in at its shift, lowest nibble first.
    for (int shift = 0; shift < 24; shift += 4) {
        gbWriteMemory(0x0000, 0x0B);
        gbWriteMemory(0xA000, 0x10);
        gbWriteMemory(0x0000, 0x0C);
        read |= u32(gbReadMemory(0xA000)) << shift;
    }
    // 125 s is two whole minutes plus 5 s, so the minute field reads 0x123 + 2 = 0x125 and the day
    // field is unchanged.
    EXPECT_EQ(read, value + 2);

    gbRTCHuC3.bitCount = 1000; // as a corrupt state would restore it
    gbWriteMemory(0x0000, 0x0B);
    gbWriteMemory(0xA000, 0x10);
    // The out-of-range count is not used as it stands; one 0x10 command leaves it at 4.
    EXPECT_EQ(gbRTCHuC3.bitCount, 4);
}

TEST_F(GbClocks, Tama5Calendar) {
    struct Case {
        int32_t day, month, year;
        int64_t seconds;
        int32_t day2, month2, year2;
    };
    // Each case is a start date at 12:00:00, an elapsed span, and the expected date: 2024 is a
    // leap year, so 28 February plus a day is 29 February, while in 2023 it is 1 March.
    const Case cases[] = {
        {28, 2, 2024, 86400, 29, 2, 2024}, {28, 2, 2023, 86400, 1, 3, 2023},
        {31, 12, 2023, 86400, 1, 1, 2024}, {30, 4, 2023, 86400 * 2, 2, 5, 2023},
        {31, 14, 2023, 86400, 1, 1, 2024}, {5, 0, 2023, 86400 * 40, 14, 1, 2023}, // months out of range
        {10, 6, 2023, 3600, 10, 6, 2023},  {10, 6, 2023, 3600 * 13, 11, 6, 2023}, // past midnight
    };
    // The cartridge is loaded once; each case below resets every clock field it depends on.
    loadHeader(cart(0xFD));
    for (const Case &c : cases) {
        TAMA5ClockBlock &k = gbDataTAMA5.clock;
        // Starting at noon means 1 h stays on the same day, while 13 h crosses midnight into the
        // next day.
        k.seconds = k.minutes = 0;
        k.hours = 12;
        k.day = c.day;
        k.month = c.month;
        k.year = c.year;
        // rtcLastTime is moved back by exactly the case's span, so the update applies that span
        // and then moves rtcLastTime to now.
        k.rtcLastTime = static_cast<int32_t>(kNow - c.seconds);
        memoryUpdateTAMA5Clock();
        EXPECT_EQ(k.day, c.day2) << c.day << "/" << c.month << "/" << c.year;
        EXPECT_EQ(k.month, c.month2) << c.day << "/" << c.month << "/" << c.year;
        EXPECT_EQ(k.year, c.year2) << c.day << "/" << c.month << "/" << c.year;
        EXPECT_EQ(k.rtcLastTime, static_cast<int32_t>(kNow));
    }
}

TEST_F(GbClocks, Tama5RegisterProtocol) {
    gbTest::Header h = cart(0xFD);
    h.romByte = 2;
    // The 0x20000-byte image ensures that bank 3, selected below, lies within the ROM.
    loadHeader(h, 0x20000);
    TAMA5ClockBlock &k = gbDataTAMA5.clock;
    k.rtcLastTime = static_cast<int32_t>(kNow);
    k.day = 9;
    k.month = 11;
    k.hours = 8;
    tama(0, 3); // ROM bank low nibble
    EXPECT_EQ(gbReadMemory(0x4000), 3);

    // Data bytes are built low nibble first: 5 and then 4 give 0x45.
    tama(4, 5); // data low nibble, arms
    tama(5, 4); // data high nibble
    tama(6, 4);
    tama(7, 4); // register 0x44: minutes in BCD
    // The BCD byte 0x45 is stored in decimal as 45.
    EXPECT_EQ(k.minutes, 45);

    tama(4, 9); // clock read with the month-units digit
    tama(5, 0);
    tama(6, 8);
    tama(7, 1);
    EXPECT_EQ(gbTAMA5ram[0x18], 1);
    // The clock read copies each clock field into chip memory as BCD: month 11 becomes 0x11, day 9
    // becomes 0x09, hour 8 becomes 0x08, and the 45 minutes written above become 0x45 (no host
    // time has passed since rtcLastTime was set).
    EXPECT_EQ(gbTAMA5ram[0x94], 0x11);
    EXPECT_EQ(gbTAMA5ram[0x84], 0x09);
    EXPECT_EQ(gbTAMA5ram[0x74], 0x08);
    EXPECT_EQ(gbTAMA5ram[0x64], 0x45);
    EXPECT_EQ(gbReadMemory(0xA000), 1);

    tama(4, 0xA); // plain chip memory at 0x3C
    tama(5, 0xB);
    tama(6, 0xC);
    tama(7, 3);
    // The nibbles 0xA and then 0xB combine low first into 0xBA.
    EXPECT_EQ(gbTAMA5ram[0x3C], 0xBA);
    gbWriteMemory(0xA001, 13); // read back its high nibble
    EXPECT_EQ(gbReadMemory(0xA000), 0xB);

    gbDataTAMA5.registerSelect = 0x7FFFFFF7; // a corrupt state cannot index past the registers
    gbWriteMemory(0xA000, 2);
    EXPECT_EQ(gbDataTAMA5.registers[7], 2);
}

// The frontend seeds a fresh cartridge's clock on its first frame, and the clock region it persists
// carries the time across a reload.
TEST_F(GbClocks, ClockRegionThroughTheFrontend) {
    adapter_test::resetAdapterState();
    hostClockFix(kNow);
    // The recorded environment is filled with every option's default, up to the entry whose key is
    // null, so loading sees a full option set; the hardware option is then forced.
    environ_cb = recording_env::install();
    for (const auto *d = option_defs_us; d->key; ++d)
        recording_env::current().values[d->key] = d->default_value;
    recording_env::current().values["tovrik_gbHardware"] = "gb";
    const std::vector<uint8_t> image = gbTest::image(cart(0x10, 2));
    retro_game_info info = {"clock.gb", image.data(), image.size(), nullptr};
    ASSERT_TRUE(retro_load_game(&info));
    // The RTC region the frontend exposes is exactly one MBC3ClockBlock.
    ASSERT_EQ(retro_get_memory_size(RETRO_MEMORY_RTC), sizeof(MBC3ClockBlock));
    EXPECT_EQ(gbDataMBC3.clock.rtcLastTime, 0);
    retro_run();
    // Loading leaves rtcLastTime at 0; the first retro_run seeds it with the host time.
    EXPECT_EQ(gbDataMBC3.clock.rtcLastTime, static_cast<int32_t>(kNow));
    std::vector<uint8_t> saved(sizeof(MBC3ClockBlock));
    std::memcpy(saved.data(), retro_get_memory_data(RETRO_MEMORY_RTC), saved.size());

    hostClockFix(kNow + 3600 * 5 + 7);
    // Reloading resets the clock block, which is why the saved region has to be copied back in, as
    // a frontend restoring its RTC data would.
    ASSERT_TRUE(retro_load_game(&info));
    EXPECT_EQ(gbDataMBC3.clock.rtcLastTime, 0) << "a reloaded cartridge starts fresh";
    std::memcpy(retro_get_memory_data(RETRO_MEMORY_RTC), saved.data(), saved.size());
    gbWriteMemory(0x0000, 0x0A);
    const MBC3ClockBlock before = *reinterpret_cast<const MBC3ClockBlock *>(saved.data());
    // The restored rtcLastTime is kNow, so the latch adds 5 h 7 s = 18007 s to the saved time; for
    // a saved time of zero that gives 7 s, 0 min and 5 h.
    const int32_t seconds = before.seconds + before.minutes * 60 + before.hours * 3600 + 5 * 3600 + 7;
    EXPECT_EQ(latched(0x08), seconds % 60);
    EXPECT_EQ(latched(0x09), seconds / 60 % 60);
    EXPECT_EQ(latched(0x0A), seconds / 3600 % 24);
    // Deinit and the adapter reset return the shared frontend state to a fresh condition for the
    // tests that follow.
    retro_deinit();
    adapter_test::resetAdapterState();
}
