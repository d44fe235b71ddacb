// What the Game Boy CPU uses of the rest of the machine: the bus, the LCD and loop counters, the interrupt
// latches, the hardware choice and the cheat writer.
#pragma once
#include <cstdint>
#include "core/types.h"
#include "core/gb/gb.h"  // gbHardware, gbCgbMode, gbMemory
#include "core/system.h" // the bus observer hooks

// ---- Bus (every access with its side effects) ----
u8 gbReadMemory(u16 address);
void gbWriteMemory(u16 address, u8 value);
extern u8 gbCartBus; // last byte on the cartridge bus; the CPU sets 0xFF when it runs from 0x8000 up

// ---- OAM DMA window (bus): while it blocks, every CPU access reports its true time ----
extern int32_t gbOamDmaSrcBusClass; // -1 before the first DMA
extern u64 gbOamDmaBlockUntil;

// Whether an OAM DMA may still hold a bus at any tick an instruction's accesses can fall on (they lie at
// most 4 ticks either side of gbCycleCounter).
inline bool gbOamDmaMayHoldBus() {
    return gbOamDmaSrcBusClass >= 0 && gbCycleCounter < gbOamDmaBlockUntil + 4;
}

// ---- Plain accesses: cartridge ROM, work RAM and high RAM have no lock, timing or register behind them,
// so with no observer hook, no Game Genie code and no OAM DMA on the bus, the page map serves them
// directly with the same result as gbReadMemory and gbWriteMemory. Anything else goes the full way. ----
inline bool gbInHighRam(u16 address) {
    return u16(address - 0xFF80) < 0x7F; // 0xFF80-0xFFFE; 0xFFFF is IE
}

inline bool gbPlainPage(u16 address) {
    constexpr u32 kPlainPages = 0x30FF; // 0x0000-0x7FFF and 0xC000-0xDFFF
    return ((kPlainPages >> (address >> 12)) & 1) || gbInHighRam(address);
}

// True only while nothing watches or alters the bus anywhere: no observer hook, no Game Genie code, no OAM
// DMA window within reach. Whatever can start one of them clears it (gbBusWatchersChanged); the CPU's full
// path sets it again once all are gone. An OAM DMA window only ends as the clock moves on, so a set flag
// stays true until something starts a watcher again.
extern bool gbPlainBus;

inline bool gbPlainBusConfirm() {
    gbPlainBus = !g_tovrik_script_has_read_hooks && !g_tovrik_script_has_write_hooks && !gbGenieCodesOn &&
                 !gbOamDmaMayHoldBus();
    return gbPlainBus;
}

// A plain read: one flag and the page, the usual case.
inline bool gbReadIsPlainFast(u16 address) {
    return gbPlainBus && gbPlainPage(address);
}

// The full test: a hook, code or DMA elsewhere leaves this address plain when none of them reaches it.
inline bool gbReadIsPlain(u16 address) {
    if (!gbPlainPage(address)) return false;
    if (gbPlainBus || gbPlainBusConfirm()) return true;
    return !g_tovrik_script_has_read_hooks && !gbCheatMap[address] && !gbOamDmaMayHoldBus();
}

// The byte at an address for which gbReadIsPlain holds; a ROM read leaves it on the cartridge bus.
inline u8 gbReadPlainValue(u16 address) {
    if (address < 0x8000) return gbCartBus = gbMemoryMap[address >> 12][address & 0xFFF];
    if (address >= 0xFF00) return gbMemory[address];
    return gbMemoryMap[address >> 12][address & 0xFFF];
}

inline bool gbWritePageIsPlain(u16 address) {
    return (address & 0xE000) == 0xC000 || gbInHighRam(address);
}

inline bool gbWriteIsPlainFast(u16 address) {
    return gbPlainBus && gbWritePageIsPlain(address);
}

inline bool gbWriteIsPlain(u16 address) {
    if (!gbWritePageIsPlain(address)) return false;
    if (gbPlainBus || gbPlainBusConfirm()) return true;
    return !g_tovrik_script_has_write_hooks && !gbOamDmaMayHoldBus();
}

inline void gbWritePlainValue(u16 address, u8 value) {
    if (address >= 0xFF00)
        gbMemory[address] = value;
    else
        gbMemoryMap[address >> 12][address & 0xFFF] = value;
}

// ---- Event loop ----
extern u64 gbCycleCounter;        // ticks since reset, at the end of the instruction during its execute step
extern int32_t clockTicks;        // ticks of the running pass; taken branches leave their extras here
extern int32_t gbDmaTicks;        // stall ticks to run before the next boundary
extern int32_t gbIntBreak;        // 2 when an LCD interrupt abandoned the instruction after its first tick
extern int32_t gbInterruptWait;   // an interrupt was raised while halted: the interrupt step waits a pass
extern int32_t gbSpeed;           // 1 at CGB double speed
extern bool gbSpeedSwitchPending; // STOP asked for a speed switch at the end of its stall
void gbRunDeferredTicks();        // brings the timed parts up to the CPU's time before their state is read

// ---- LCD ----
extern int32_t gbLcdMode;  // immediate mode 0-3
extern int32_t gbLcdTicks; // ticks left in it

// ---- I/O register latches ----
extern u8 register_IF;
extern u8 register_IE;
extern u8 register_LCDC;

// ---- Hardware choice ----
extern bool gbCgbDmgCompat; // CGB hardware running a monochrome-only cartridge

// ---- Cheats: applies the next GameShark code ----
void gbCheatWrite(bool reset);
