// Game Boy bank-controller records holding the cartridge clocks that the frontend persists.
#pragma once
#include <cstddef>
#include <cstdint>

// The MBC3 clock as the frontend persists it (48 bytes). Control bit 0 is bit 8 of the day counter.
struct MBC3ClockBlock {
    int32_t seconds;
    int32_t minutes;
    int32_t hours;
    int32_t days;
    int32_t control;
    int32_t latchedSeconds;
    int32_t latchedMinutes;
    int32_t latchedHours;
    int32_t latchedDays;
    int32_t latchedControl;
    int32_t rtcLastTime; // host seconds of the last update, 32-bit in the stored layout; 0 = never ran
    int32_t spare;
};
static_assert(sizeof(MBC3ClockBlock) == 48);

struct mapperMBC3 {
    int32_t ramEnable;
    int32_t romBank;
    int32_t ramBank;
    int32_t ramOffset;
    int32_t latchState;
    int32_t clockSelect;
    MBC3ClockBlock clock;
};
static_assert(sizeof(mapperMBC3) == 72 && offsetof(mapperMBC3, clock) == 24);

// The TAMA5 calendar clock as the frontend persists it (64 bytes).
struct TAMA5ClockBlock {
    int32_t seconds;
    int32_t minutes;
    int32_t hours;
    int32_t day;   // 1-based
    int32_t month; // 1-12
    int32_t year;  // full year, e.g. 1970
    int32_t control;
    int32_t latchedSeconds;
    int32_t latchedMinutes;
    int32_t latchedHours;
    int32_t latchedDay;
    int32_t latchedMonth;
    int32_t latchedYear;
    int32_t latchedControl;
    int32_t rtcLastTime; // 0 = never ran
    int32_t spare;
};
static_assert(sizeof(TAMA5ClockBlock) == 64);

struct mapperTAMA5 {
    int32_t ramEnable;
    int32_t romBank;
    int32_t ramBank;
    int32_t reserved0;
    int32_t tamaAddress;
    int32_t registerSelect;
    int32_t reserved1;
    int32_t registers[16]; // register 15 doubles as the armed flag
    int32_t reserved2[3];
    TAMA5ClockBlock clock;
};
static_assert(sizeof(mapperTAMA5) == 168 && offsetof(mapperTAMA5, clock) == 104);

// The HuC3 clock; only `baseTime` (the first 4 bytes) is persisted by the frontend.
struct mapperHuC3RTC {
    int32_t baseTime; // host time that corresponds to clock value 0; 0 = never ran
    int32_t reserved0;
    int32_t clockValue;
    int32_t shiftBuffer;
    int32_t readMode;
    int32_t bitCount;
    int32_t reserved1[4];
};
static_assert(sizeof(mapperHuC3RTC) == 40);

extern mapperMBC3 gbDataMBC3;     // MBC3 record; written by the mapper, clock seeded by the adapter
extern mapperTAMA5 gbDataTAMA5;   // TAMA5 record; written by the mapper, clock seeded by the adapter
extern mapperHuC3RTC gbRTCHuC3;   // HuC3 clock; written by the mapper, baseTime seeded by the adapter
