// GBA cartridge hardware: EEPROM, Flash and SRAM backup memory, and the GPIO port (clock, sensors, rumble).
#pragma once
#include <cstdint>
#include <cstddef>
#include <ctime>
#include "core/types.h"

struct StateReader;

// ---------------------------------------------------------------------------------------------
// EEPROM (serial, reached by DMA in region 0x0D)
// ---------------------------------------------------------------------------------------------
extern u8 eepromData[0x2000]; // 8 KiB, block b at 8*b; 0xFF when erased. Frontend save RAM.
extern int eepromSize;        // 512 or 8192 only; set by the cartridge set-up and each decoded command
extern int eepromMask;        // ROM-space mask that lets EEPROM carts see the EEPROM window (bus reads)
extern bool eepromInUse;      // a command was decoded; with SRAM/Flash off it shuts region 0x0E off

void eepromInit();
void eepromReset();
void eepromSetSize(int size);
int eepromRead(u32 address);
void eepromWrite(u32 address, u8 value);
void eepromSaveGame(u8 *&stream);
void eepromReadGame(StateReader &stream);

// ---------------------------------------------------------------------------------------------
// Flash and SRAM (region 0x0E-0x0F)
// ---------------------------------------------------------------------------------------------
extern u8 flashSaveMemory[0x20000]; // SRAM uses 64 KiB, Flash bank 0 then bank 1; 0xFF when erased
extern int g_flashSize;             // 0x10000 or 0x20000
extern bool cpuSramEnabled, cpuFlashEnabled, cpuEEPROMEnabled; // which media the accessors serve
extern void (*cpuSaveGameFunc)(u32 address, u8 value);         // backup write handler (bus writes)

void SetSaveType(int type);
void flashInit();
void flashReset();
void flashSetSize(int size);
void flashDetectSaveType(int romSize);
u8 flashRead(u32 address);
void flashWrite(u32 address, u8 value);
void flashSaveDecide(u32 address, u8 value);
void flashDelayedWrite(u32 address, u8 value);
u8 sramRead(u32 address);
void sramWrite(u32 address, u8 value);
void sramDelayedWrite(u32 address, u8 value);
void flashSaveGame(u8 *&stream);
void flashReadGame(StateReader &stream);

// ---------------------------------------------------------------------------------------------
// GPIO port at 0x080000C4-0x080000C8: clock, solar and gyro sensors, rumble
// ---------------------------------------------------------------------------------------------
// Stored verbatim in the save-state image: the layout is fixed.
struct RtcClockState {
    u8 dataPins;        // bit 0 SCK, bit 1 SIO, bit 2 CS, bit 3 rumble
    u8 direction;       // bit set = pin driven by the game
    u8 control;         // bit 0 set = port readable
    u8 command;         // command byte being shifted in
    int32_t dataLength; // bytes in the current data phase
    int32_t bitCount;   // bits shifted in the current phase
    int32_t state;      // 0 idle, 1 receiving a command, 2 clock sending, 3 clock receiving
    u8 data[12];
    u8 reserved0[10];
    u8 solarPins;     // low three bits of the last data write in solar mode
    u8 sensorCounter; // solar pulse counter, or the gyro bit index
    u8 reserved1[8];
};
static_assert(sizeof(RtcClockState) == 48);
static_assert(offsetof(RtcClockState, dataLength) == 4);
static_assert(offsetof(RtcClockState, bitCount) == 8);
static_assert(offsetof(RtcClockState, state) == 12);
static_assert(offsetof(RtcClockState, data) == 16);
static_assert(offsetof(RtcClockState, solarPins) == 38);
static_assert(offsetof(RtcClockState, sensorCounter) == 39);

extern RtcClockState rtcClockData;
extern struct tm gba_time; // emulated calendar

void rtcEnable(bool enable);
bool rtcIsEnabled();
void rtcEnableRumble(bool enable);
u16 rtcRead(u32 address);
// The port's three registers (data 0x080000C4, direction 0x080000C6, control 0x080000C8) take
// halfword reads and writes in place of the ROM bytes there.
inline bool gpioPortAddress(u32 address) {
    return address - 0x080000C4u <= 4u && !(address & 1);
}
bool rtcWrite(u32 address, u16 value);
void rtcUpdateTime(int ticks);
void SetGBATime();
void rtcReset();
void rtcSaveGame(u8 *&stream);
void rtcReadGame(StateReader &stream);

// ---------------------------------------------------------------------------------------------
// Matrix memory mapper: pages of the full image (g_rom2) copied over the 8 KiB window at the ROM's start
// ---------------------------------------------------------------------------------------------
extern u8 *g_rom2; // Matrix cartridges only: untouched copy of the whole image (128 MiB buffer)

struct MatrixMapper {
    u32 command;      // last command word (0x01 and 0x11 remap)
    u32 sourceOffset; // first source page in g_rom2
    u32 windowOffset; // first destination page inside the 8 KiB window
    u32 length;       // bytes to map; 0 while the register block is not live
    u32 pageMap[16];  // source offset last mapped into each 512-byte page
};
static_assert(sizeof(MatrixMapper) == 80, "the state image stores the record byte for byte");
extern MatrixMapper GBAMatrix;
void GBAMatrixWrite(MatrixMapper *matrix, u32 offset, u32 value);
void GBAMatrixWrite16(MatrixMapper *matrix, u32 offset, u16 value);
void GBAMatrixReset(MatrixMapper *matrix);
void GBAMatrixRemap(MatrixMapper *matrix);

// ---------------------------------------------------------------------------------------------
// Backup files and snapshots: the file interface to backup memory for callers that name files
// ---------------------------------------------------------------------------------------------
bool CPUWriteBatteryFile(const char *path);
bool CPUReadBatteryFile(const char *path);
bool CPUExportEepromFile(const char *path);
bool CPUImportEepromFile(const char *path);
bool CPUWriteGSASnapshot(const char *path, const char *text1, const char *text2, const char *text3);
bool CPUReadGSASnapshot(const char *path);
bool CPUReadGSASPSnapshot(const char *path);
u32 gsaSnapshotChecksum(const u8 *data, size_t size);
