// Stand-ins for the Game Boy machine's state that the frontend adapter reads, until the machine is built.
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/memory.h"
#include "core/gb/cheats.h"
#include "core/standin_calls.h"

gbCartData g_gbCartData;     // stands in for the Game Boy header parser's record
mapperMBC3 gbDataMBC3{};     // stands in for the MBC3 controller's record
mapperTAMA5 gbDataTAMA5{};   // stands in for the TAMA5 controller's record
mapperHuC3RTC gbRTCHuC3{};   // stands in for the HuC3 controller's clock
bool gbCgbMode = false;      // stands in for the Game Boy hardware choice
bool gbSgbMode = false;      // stands in for the Game Boy hardware choice
int gbBorderLineSkip = 160;  // stands in for the Game Boy frame-buffer layout
int gbBorderColumnSkip = 0;  // stands in for the Game Boy frame-buffer layout
int gbBorderRowSkip = 0;     // stands in for the Game Boy frame-buffer layout
u16 gbPalette[128] = {};     // stands in for the Game Boy renderer's palette
u8 *gbRam = nullptr;          // stands in for the cartridge RAM
u8 *gbWram = nullptr;         // stands in for the CGB work RAM
u8 *gbVram = nullptr;         // stands in for the CGB video RAM
u8 *gbMemory = nullptr;       // stands in for the bus image

// Stand in for the Game Boy cheat decoders; each records its call and accepts the code.
bool gbAddGsCheat(const char *code, const char *desc) { recordStandinCall("gbAddGsCheat(%s,%s)", code, desc); return true; }
bool gbAddGgCheat(const char *code, const char *desc) { recordStandinCall("gbAddGgCheat(%s,%s)", code, desc); return true; }
void gbCheatRemoveAll() { recordStandinCall("gbCheatRemoveAll()"); } // stands in for the Game Boy cheat list

// ---- Stand-ins for what the Game Boy CPU uses of the rest of the machine (core/gb/cpu/cpu_deps.h) ----
#include "core/gb/cpu/cpu_deps.h"
u8 gbReadMemory(u16 address) { return gbMemory ? gbMemory[address] : 0xFF; }       // stands in for the bus
void gbWriteMemory(u16 address, u8 value) { if (gbMemory) gbMemory[address] = value; } // stands in for the bus
u8 gbCartBus = 0xFF;                 // stands in for the bus's cartridge-bus latch
int32_t gbOamDmaSrcBusClass = -1;    // stands in for the bus's OAM DMA state
u64 gbOamDmaBlockUntil = 0;          // stands in for the bus's OAM DMA state
u64 gbCycleCounter = 0;              // stands in for the event loop's clock
int32_t clockTicks = 0;              // stands in for the event loop's pass length
int32_t gbDmaTicks = 0;              // stands in for the event loop's stall counter
int32_t gbIntBreak = 0;              // stands in for the event loop's abandoned-instruction mark
int32_t gbInterruptWait = 0;         // stands in for the event loop's interrupt wait
int32_t gbSpeed = 0;                 // stands in for the event loop's speed
bool gbSpeedSwitchPending = false;   // stands in for the event loop's speed switch
int32_t gbLcdMode = 0;               // stands in for the LCD timing
int32_t gbLcdTicks = 0;              // stands in for the LCD timing
u8 register_IF = 0;                  // stands in for the I/O register latches
u8 register_IE = 0;                  // stands in for the I/O register latches
u8 register_LCDC = 0;                // stands in for the I/O register latches
int gbHardware = 0;                  // stands in for the Game Boy hardware choice
bool gbCgbDmgCompat = false;         // stands in for the Game Boy hardware choice
void gbCheatWrite(bool) {}           // stands in for the Game Boy GameShark writer
