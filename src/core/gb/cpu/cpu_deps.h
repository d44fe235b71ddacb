// What the Game Boy CPU uses of the rest of the machine: the bus, the LCD and loop counters, the interrupt
// latches, the hardware choice and the cheat writer.
#pragma once
#include <cstdint>
#include "core/types.h"
#include "core/gb/gb.h" // gbHardware, gbCgbMode, gbMemory

// ---- Bus (every access with its side effects) ----
u8 gbReadMemory(u16 address);
void gbWriteMemory(u16 address, u8 value);
extern u8 gbCartBus; // last byte on the cartridge bus; the CPU sets 0xFF when it runs from 0x8000 up

// ---- OAM DMA window (bus): while it blocks, every CPU access reports its true time ----
extern int32_t gbOamDmaSrcBusClass; // -1 before the first DMA
extern u64 gbOamDmaBlockUntil;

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
