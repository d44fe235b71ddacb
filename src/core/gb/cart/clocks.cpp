// Cartridge clocks of the MBC3, HuC3 and TAMA5: host time advances the registers on demand (latch, read
// command, clock read), so the clock keeps running while the emulator is closed.
#include "core/gb/memory.h"
#include "core/gb/cart/mbc_internal.h"
#include "core/host_clock.h"
#include "core/system.h"

mapperHuC3RTC gbRTCHuC3;
u8 gbDaysinMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

// The stored time stamps are 32-bit (the frontend persists them), so time is compared modulo 2^32 and
// the clocks keep counting after 2038.
int32_t hostNow32() {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(hostTime())));
}
int64_t elapsedSince(int32_t stamp) {
    return static_cast<int32_t>(static_cast<uint32_t>(hostNow32()) - static_cast<uint32_t>(stamp));
}

// Adds whole seconds to a seconds/minutes/hours clock with carries; returns the whole days to add. The
// fields may come raw from a state image, so the sums are formed in 64 bits.
int64_t advanceTimeOfDay(int32_t &seconds, int32_t &minutes, int32_t &hours, int64_t delta,
                         bool &hourWrapped) {
    int64_t s = int64_t(seconds) + delta % 60;
    int64_t m = int64_t(minutes) + (delta / 60) % 60;
    int64_t h = int64_t(hours) + (delta / 3600) % 24;
    if (s >= 60) {
        s -= 60;
        ++m;
    }
    if (m >= 60) {
        m -= 60;
        ++h;
    }
    hourWrapped = h > 23;
    if (hourWrapped) h -= 24;
    seconds = static_cast<int32_t>(s);
    minutes = static_cast<int32_t>(m);
    hours = static_cast<int32_t>(h);
    return delta / 86400;
}

u8 toBcd(int32_t v) {
    return static_cast<u8>((v / 10) << 4 | (v % 10));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MBC3
// ---------------------------------------------------------------------------------------------
void memoryUpdateMBC3Clock() {
    MBC3ClockBlock &c = gbDataMBC3.clock;
    if (c.control & 0x40) return; // halted: the stamp stays, so the halted span counts once resumed
    const int32_t now = hostNow32();
    if (now == c.rtcLastTime) return;
    const int64_t delta = elapsedSince(c.rtcLastTime);
    c.rtcLastTime = now;
    if (delta <= 0) return;
    bool wrapped = false;
    int64_t days = advanceTimeOfDay(c.seconds, c.minutes, c.hours, delta, wrapped);
    days += c.days + (wrapped ? 1 : 0);
    if (days < 256) {
        c.control &= ~1;
    } else {
        c.control = (c.control & 0xC0) | 1;
        if (days > 511) { // the nine-bit counter overflows: the carry bit stays set until the game clears it
            days &= 0x1FF;
            c.control = 0x80;
        }
    }
    c.days = static_cast<int32_t>(days);
}

void gbMBC3Latch(u8 value) {
    mapperMBC3 &d = gbDataMBC3;
    if (value == 1 && d.latchState == 0) {
        memoryUpdateMBC3Clock();
        MBC3ClockBlock &c = d.clock;
        c.latchedSeconds = c.seconds;
        c.latchedMinutes = c.minutes;
        c.latchedHours = c.hours;
        c.latchedDays = c.days & 0xFF;
        c.latchedControl = (c.control & 0xC0) | ((c.days >> 8) & 1);
    }
    if (value <= 1) d.latchState = value;
}

u8 gbMBC3ReadClock() {
    const MBC3ClockBlock &c = gbDataMBC3.clock;
    switch (gbDataMBC3.clockSelect) {
    case 0x08: return static_cast<u8>(c.latchedSeconds);
    case 0x09: return static_cast<u8>(c.latchedMinutes);
    case 0x0A: return static_cast<u8>(c.latchedHours);
    case 0x0B: return static_cast<u8>(c.latchedDays);
    case 0x0C: return static_cast<u8>(c.latchedControl);
    default: return 0xFF;
    }
}

// Writes go to the live registers, so a written value reads back only after the next latch.
void gbMBC3WriteClock(u8 value) {
    MBC3ClockBlock &c = gbDataMBC3.clock;
    switch (gbDataMBC3.clockSelect) {
    case 0x08:
        c.seconds = value % 60;
        if (value > 59)
            log("RTC: write to seconds register with undefined bits: 0x%02X (valid range: 0-59)\n", value);
        break;
    case 0x09:
        c.minutes = value % 60;
        if (value > 59)
            log("RTC: write to minutes register with undefined bits: 0x%02X (valid range: 0-59)\n", value);
        break;
    case 0x0A:
        c.hours = value % 24;
        if (value > 23)
            log("RTC: write to hours register with undefined bits: 0x%02X (valid range: 0-23)\n", value);
        break;
    case 0x0B: c.days = value | (c.days & 0x100); break;
    case 0x0C:
        c.control = value & 0xC1;
        c.days = (c.days & ~0x100) | (value & 1) << 8;
        if (value & 0x3E)
            log("RTC: write to control register with undefined bits: 0x%02X (defined bits: 0, 6, 7)\n",
                value);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// HuC3: a nibble-serial command port; the clock is minutes of the day and a day count
// ---------------------------------------------------------------------------------------------
void memoryUpdateHuC3Latch() {
    const int64_t elapsed = static_cast<uint32_t>(hostNow32()) - static_cast<uint32_t>(gbRTCHuC3.baseTime);
    gbRTCHuC3.clockValue = static_cast<int32_t>((elapsed / 60 % 1440) | ((elapsed / 86400) << 12 & 0xFFF000));
}

void memoryUpdateHuC3Clock() {
    const u32 shift = static_cast<u32>(gbRTCHuC3.shiftBuffer);
    const int64_t back = int64_t((shift >> 12) & 0xFFF) * 86400 + int64_t((shift & 0xFFF) % 1440) * 60;
    gbRTCHuC3.baseTime = static_cast<int32_t>(static_cast<uint32_t>(int64_t(hostNow32()) - back));
}

void gbHuC3Command(u8 value) {
    mapperHuC3RTC &r = gbRTCHuC3;
    // bitCount is a shift count and may come raw from a state image.
    if (r.bitCount < 0 || r.bitCount > 24) r.bitCount = 0;
    const int n = value & 0x0F;
    switch (value >> 4) {
    case 1: // read the next nibble
        memoryUpdateHuC3Latch();
        if (r.readMode == 1) {
            gbDataHuC3.clockNibble = (r.clockValue >> r.bitCount) & 0x0F;
            r.bitCount += 4;
            if (r.bitCount > 24) r.bitCount = 0;
        }
        break;
    case 3: // write the next nibble; the sixth sets the clock
        if (r.readMode != 0 || r.bitCount > 23) break;
        if (r.bitCount == 0) r.shiftBuffer = 0;
        r.shiftBuffer =
            static_cast<int32_t>(static_cast<u32>(r.shiftBuffer) | static_cast<u32>(n) << r.bitCount);
        r.bitCount += 4;
        if (r.bitCount == 24) {
            memoryUpdateHuC3Clock();
            r.readMode = 1;
        }
        break;
    case 4:
        if (n == 0) {
            r.bitCount = 0;
        } else if (n == 3) {
            r.readMode = 0;
            r.bitCount = 0;
        } else if (n == 7) {
            r.readMode = 1;
            r.bitCount = 0;
        }
        break;
    case 6: r.readMode = 1; break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// TAMA5: a calendar clock behind a 16-nibble register file and 256 bytes of chip memory
// ---------------------------------------------------------------------------------------------
namespace {

void setFebruary(int32_t year) {
    gbDaysinMonth[1] = (year & 3) == 0 ? 29 : 28;
}

// The month may hold anything a game's digit writes or a state image put there: only 1-12 index the table.
int32_t monthLength(int32_t month) {
    return month >= 1 && month <= 12 ? gbDaysinMonth[month - 1] : 31;
}

// Walks the calendar forward one day at a time, February by the year it is in.
void advanceTama5Date(TAMA5ClockBlock &c, int64_t days) {
    setFebruary(c.year);
    for (int64_t i = 0; i < days; ++i) {
        if (c.day < monthLength(c.month)) {
            ++c.day;
            continue;
        }
        c.day = 1;
        if (c.month >= 12) {
            c.month = 1;
            c.year = static_cast<int32_t>(static_cast<u32>(c.year) + 1);
            setFebruary(c.year);
        } else {
            c.month = c.month < 1 ? 1 : c.month + 1;
        }
    }
}

// Replaces one decimal digit (unit 1, 10, 100, ...) of a field.
int32_t withDigit(int32_t v, int32_t unit, int32_t digit) {
    return v - (v / unit % 10) * unit + digit * unit;
}
int32_t digitOf(int32_t v, int32_t unit) {
    return v / unit % 10;
}

} // namespace

void memoryUpdateTAMA5Clock() {
    TAMA5ClockBlock &c = gbDataTAMA5.clock;
    const int32_t now = hostNow32();
    const int64_t delta = elapsedSince(c.rtcLastTime);
    if (delta > 0) {
        bool wrapped = false;
        // Two statements: `wrapped` is set by the call, and the operands of one `+` have no set order.
        int64_t days = advanceTimeOfDay(c.seconds, c.minutes, c.hours, delta, wrapped);
        days += wrapped ? 1 : 0;
        advanceTama5Date(c, days);
    }
    c.rtcLastTime = now;
}

void gbTAMA5Write(u16 address, u8 value) {
    mapperTAMA5 &d = gbDataTAMA5;
    int32_t *R = d.registers;
    auto nibble = [R](int i) { return R[i] & 0x0F; }; // registers may come raw from a state image
    if (address == 0xA001) {
        d.registerSelect = value & 0x0F;
        gbPageByte(0xA001) = value;
        if (value == 10) { // the chip mirrors the first two bytes of every group of four
            for (int i = 0; i < 256; i += 4) {
                gbTAMA5ram[i + 2] = gbTAMA5ram[i];
                gbTAMA5ram[i + 3] = gbTAMA5ram[i + 1];
            }
            d.ramEnable = 1;
            gbPageByte(0xA000) = 1;
        } else if (value == 12 || value == 13) {
            d.tamaAddress = nibble(6) | nibble(7) << 4;
            const u8 byte = gbTAMA5ram[d.tamaAddress & 0xFF];
            gbPageByte(0xA000) = value == 13 ? byte >> 4 : byte & 0x0F;
            R[15] = 0;
        }
        return;
    }

    const int select = d.registerSelect & 0x0F;
    R[select] = value & 0x0F;
    gbPageByte(0xA000) = value & 0x0F;
    switch (select) {
    case 0:
    case 1:
        d.romBank = nibble(0) | nibble(1) << 4;
        gbMapRomBank(static_cast<u32>(d.romBank) << 14);
        R[15] = 0;
        return;
    case 4: R[5] = 0; [[fallthrough]];
    case 5: R[15] = 1; return;
    case 6:
    case 7: break;
    default: return;
    }
    d.tamaAddress = nibble(6) | nibble(7) << 4;
    if (select != 7 || !R[15]) return;

    TAMA5ClockBlock &c = d.clock;
    const int32_t s = nibble(4), h = nibble(5), data = s | h << 4;
    switch (d.tamaAddress) {
    case 0x08: // set one date digit
        switch (s) {
        case 7: c.day = withDigit(c.day, 1, h); break;
        case 8: c.day = withDigit(c.day, 10, h); break;
        case 9: c.month = withDigit(c.month, 1, h); break;
        case 10: c.month = withDigit(c.month, 10, h); break;
        case 11: c.year = c.year % 1000 + 1000 * h; break;
        case 12: c.year = withDigit(c.year, 100, h); break;
        default: break;
        }
        break;
    case 0x18: { // clock read
        memoryUpdateTAMA5Clock();
        c.latchedSeconds = c.seconds;
        c.latchedMinutes = c.minutes;
        c.latchedHours = c.hours;
        c.latchedDay = c.day;
        c.latchedMonth = c.month;
        c.latchedYear = c.year;
        c.latchedControl = c.control;
        int32_t digit = -1;
        switch (s) {
        case 0: digit = digitOf(c.seconds, 1); break;
        case 1: digit = digitOf(c.seconds, 10); break;
        case 7: digit = digitOf(c.day, 1); break;
        case 8: digit = digitOf(c.day, 10); break;
        case 9: digit = digitOf(c.month, 1); break;
        case 10: digit = digitOf(c.month, 10); break;
        case 11: digit = digitOf(c.year, 1000); break;
        case 12: digit = digitOf(c.year, 100); break;
        default: break;
        }
        if (digit >= 0) gbTAMA5ram[0x18] = static_cast<u8>(digit);
        gbTAMA5ram[0x94] = toBcd(c.month);
        gbTAMA5ram[0x84] = toBcd(c.day);
        gbTAMA5ram[0x74] = toBcd(c.hours);
        gbTAMA5ram[0x64] = toBcd(c.minutes);
        gbTAMA5ram[0x54] = toBcd(c.seconds);
        c.rtcLastTime = hostNow32();
        gbPageByte(0xA000) = 1;
        break;
    }
    case 0x28:
        if (s == 11) c.year = (c.year & ~3) | (R[4] & 3);
        break;
    case 0x44: c.minutes = (data & 0x0F) + 10 * (data >> 4); break;
    case 0x54: c.hours = (data & 0x0F) + 10 * (data >> 4); break;
    default: gbTAMA5ram[d.tamaAddress & 0xFF] = static_cast<u8>(data); break;
    }
}

// ---------------------------------------------------------------------------------------------
// First start: a clock that never ran starts at the host's local time
// ---------------------------------------------------------------------------------------------
void gbSeedCartridgeClock() {
    if (!g_gbCartData.hasRealTimeClock) return;
    int32_t *stamp = nullptr;
    switch (g_gbCartData.mapperKind) {
    case GB_MAPPER_MBC3: stamp = &gbDataMBC3.clock.rtcLastTime; break;
    case GB_MAPPER_HUC3: stamp = &gbRTCHuC3.baseTime; break;
    case GB_MAPPER_TAMA5: stamp = &gbDataTAMA5.clock.rtcLastTime; break;
    default: return;
    }
    if (*stamp != 0) return; // the clock has run before (or the frontend restored it): keep its time
    const time_t now = hostTime();
    struct tm local = {};
    if (now == static_cast<time_t>(-1) || !hostLocalTime(now, &local)) return;
    // The stored layout keeps host seconds in 32 bits; the wrap in 2038 is part of that format.
    const int32_t now32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(now)));
    switch (g_gbCartData.mapperKind) {
    case GB_MAPPER_MBC3: {
        MBC3ClockBlock &c = gbDataMBC3.clock;
        c.seconds = local.tm_sec;
        c.minutes = local.tm_min;
        c.hours = local.tm_hour;
        c.days = local.tm_yday;
        // The MBC3 day counter is nine bits; its top bit lives in bit 0 of the control register.
        c.control = (c.control & ~1) | (local.tm_yday > 255 ? 1 : 0);
        c.rtcLastTime = now32;
        break;
    }
    case GB_MAPPER_HUC3: gbRTCHuC3.baseTime = now32; break;
    case GB_MAPPER_TAMA5: {
        // The TAMA5 keeps a calendar date instead of a day counter: a fresh one starts on 1 January 1970
        // advanced by the day of the year plus three years' worth of days.
        TAMA5ClockBlock &c = gbDataTAMA5.clock;
        c.seconds = local.tm_sec;
        c.minutes = local.tm_min;
        c.hours = local.tm_hour;
        c.day = 1;
        c.month = 1;
        c.year = 1970;
        advanceTama5Date(c, local.tm_yday + 1095);
        c.rtcLastTime = now32;
        break;
    }
    default: break;
    }
}
