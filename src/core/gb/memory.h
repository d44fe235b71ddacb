// Game Boy bank controllers: their records (raw in the state image, so layouts are fixed), the bus hooks
// they install, the page rebuilds after a state load, and the cartridge clocks that the frontend persists.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/types.h"

// ---- Controller records (every field int32; order and width are part of the state image) ----
struct mapperMBC1 {
    int32_t ramEnable;
    int32_t romBank; // low five bits as written
    int32_t ramBank;
    int32_t bankingMode; // 0 or 1
    int32_t romHighBits; // two bits
    int32_t ramOffset;
    int32_t multicart; // 3 for a multicart board, else 0
};
static_assert(sizeof(mapperMBC1) == 28);

struct mapperMBC2 {
    int32_t ramEnable;
    int32_t romBank;
};
static_assert(sizeof(mapperMBC2) == 8);

struct mapperMBC5 {
    int32_t ramEnable;
    int32_t romBank; // low eight bits
    int32_t ramBank;
    int32_t romBankHigh; // bank bit 8
    int32_t ramOffset;
    int32_t rumble; // the board has a motor: bit 3 of the RAM-bank value drives it
};
static_assert(sizeof(mapperMBC5) == 24);

struct mapperMBC7 {
    int32_t ramEnable; // always 0
    int32_t romBank;
    int32_t ramBank;
    int32_t ramOffset;
    int32_t chipSelect;
    int32_t serialClock;
    int32_t eepromState; // 0 idle, 1 opcode, 2 address, 3 data, 4 reading out, 5 write done
    int32_t shiftBuffer;
    int32_t idle;
    int32_t bitCount;
    int32_t opcode;
    int32_t wordAddress;
    int32_t writeEnable;
    int32_t dataOut;
};
static_assert(sizeof(mapperMBC7) == 56);

struct mapperHuC1 {
    int32_t ramEnable;
    int32_t romBank;
    int32_t ramBank;
    int32_t bankingMode;
    int32_t romHighBits;
    int32_t ramOffset;
};
static_assert(sizeof(mapperHuC1) == 24);

struct mapperHuC3 {
    int32_t ramEnable;
    int32_t romBank;
    int32_t ramBank;
    int32_t ramOffset;
    int32_t reserved0;
    int32_t modeRegister; // 10 RAM, 11 clock command, 12 clock read, 13 reads 1
    int32_t clockNibble;
    int32_t reserved1[8];
};
static_assert(sizeof(mapperHuC3) == 60);

struct mapperMMM01 {
    int32_t ramEnable;
    int32_t romBank;
    int32_t ramBank;
    int32_t bankingMode;
    int32_t romHighBits;
    int32_t ramOffset;
    int32_t romBase; // 256 KB game slot of the multi-game board
};
static_assert(sizeof(mapperMMM01) == 28);

struct mapperGS3 {
    int32_t bank; // 8 KB ROM bank at 0x4000
};
static_assert(sizeof(mapperGS3) == 4);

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

extern mapperMBC1 gbDataMBC1; // each record: written by its controller and the reset, saved in states
extern mapperMBC2 gbDataMBC2;
extern mapperMBC5 gbDataMBC5;
extern mapperMBC7 gbDataMBC7; // not saved in states
extern mapperHuC1 gbDataHuC1;
extern mapperHuC3 gbDataHuC3;
extern mapperMMM01 gbDataMMM01;
extern mapperGS3 gbDataGS3;     // not saved in states; the reset leaves it
extern mapperMBC3 gbDataMBC3;   // MBC3 record; written by the mapper, clock seeded by the adapter
extern mapperTAMA5 gbDataTAMA5; // TAMA5 record; written by the mapper, clock seeded by the adapter
extern mapperHuC3RTC gbRTCHuC3; // HuC3 clock; written by the mapper, baseTime seeded by the adapter

// ---- Bus hooks, installed by the load by mapperKind ----
void mapperMBC1ROM(u16 address, u8 value);
void mapperMBC1RAM(u16 address, u8 value);
u8 mapperMBC1ReadRAM(u16 address);
void mapperMBC2ROM(u16 address, u8 value);
void mapperMBC2RAM(u16 address, u8 value);
u8 mapperMBC2ReadRAM(u16 address);
void mapperMBC3ROM(u16 address, u8 value);
void mapperMBC3RAM(u16 address, u8 value);
u8 mapperMBC3ReadRAM(u16 address);
void mapperMBC5ROM(u16 address, u8 value);
void mapperMBC5RAM(u16 address, u8 value);
u8 mapperMBC5ReadRAM(u16 address);
void mapperMBC7ROM(u16 address, u8 value);
void mapperMBC7RAM(u16 address, u8 value);
u8 mapperMBC7ReadRAM(u16 address);
void mapperMMM01ROM(u16 address, u8 value);
void mapperMMM01RAM(u16 address, u8 value);
void mapperHuC1ROM(u16 address, u8 value);
void mapperHuC1RAM(u16 address, u8 value);
void mapperHuC3ROM(u16 address, u8 value);
void mapperHuC3RAM(u16 address, u8 value);
u8 mapperHuC3ReadRAM(u16 address);
void mapperTAMA5RAM(u16 address, u8 value);
u8 mapperTAMA5ReadRAM(u16 address);
void mapperGGROM(u16 address, u8 value);
void mapperGS3ROM(u16 address, u8 value);

// ---- Page rebuilds after a state load (the pages first reset to their defaults) ----
void memoryUpdateMapMBC1();
void memoryUpdateMapMBC2();
void memoryUpdateMapMBC3();
void memoryUpdateMapMBC5();
void memoryUpdateMapMBC7();
void memoryUpdateMapHuC1();
void memoryUpdateMapHuC3();
void memoryUpdateMapTAMA5();
void memoryUpdateMapMMM01();
void memoryUpdateMapGS3();

// A 1 MB MBC1 board carrying four 256 KB games: the header logo repeats at 0x40104.
bool gbIsMBC1Multicart();

// ---- Cartridge clocks (clocks.cpp): advanced from host time on demand ----
void memoryUpdateMBC3Clock();  // advances the MBC3 clock to now (halted: nothing)
void memoryUpdateTAMA5Clock(); // advances the TAMA5 calendar to now
void memoryUpdateHuC3Latch();  // clockValue from now - baseTime; no caller
void memoryUpdateHuC3Clock();  // baseTime from the written shiftBuffer; no caller
void gbSeedCartridgeClock();   // a clock that never ran (stamp 0) starts at the host's local time
extern u8 gbDaysinMonth[12];   // month lengths; February rewritten for the TAMA5's current year
