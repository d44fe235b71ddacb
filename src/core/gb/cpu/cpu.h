// Game Boy CPU: register file, interrupt state and the four steps through which the event loop runs it.
#pragma once
#include <array>
#include <cstdint>
#include "core/types.h"
#include "core/gb/gb.h" // gbMemoryMap, gbCartBus

#pragma GCC visibility push(hidden)

// A register pair kept as two bytes, low byte first, so that single registers are plain bytes: F, C, E, L are
// `L`, and A, B, D, H are `H`. The byte order is fixed, not the host's, which is also how the state image
// stores a pair.
struct gbRegisterPair {
    u8 L;
    u8 H;
    constexpr u16 get() const { return u16(L | (H << 8)); }
    constexpr void set(u16 value) {
        L = u8(value);
        H = u8(value >> 8);
    }
};
static_assert(sizeof(gbRegisterPair) == 2);

// ---- Register file (written by the CPU, the power-on reset and the state reader) ----
extern u16 PC;
extern u16 SP;
extern gbRegisterPair AF, BC, DE, HL;

// Flag bits of F; bits 0-3 are always 0.
inline constexpr u8 GB_Z_FLAG = 0x80;
inline constexpr u8 GB_N_FLAG = 0x40;
inline constexpr u8 GB_H_FLAG = 0x20;
inline constexpr u8 GB_C_FLAG = 0x10;

// Interrupt and halt state (CPU, event loop, reset, state image). Bit 0 IME; 1 the next opcode fetch does not
// advance PC; 3 DI pending; 4-5 ticks left of the EI delay; 6 the previous instruction was EI; 7 halted.
extern u16 IFF;
inline constexpr u16 GB_IFF_IME = 0x01;
inline constexpr u16 GB_IFF_FETCH_REPEAT = 0x02;
inline constexpr u16 GB_IFF_DI_PENDING = 0x08;
inline constexpr u16 GB_IFF_EI_DELAY = 0x30;
inline constexpr u16 GB_IFF_AFTER_EI = 0x40;
inline constexpr u16 GB_IFF_HALTED = 0x80;

// Stage 0-3 of a running interrupt dispatch, 0 when none runs (CPU; cleared by the reset, not saved).
extern int32_t gbIrqDispatchStage;
// IE as it stood after the dispatch's high-byte push, which chooses the vector (CPU only).
extern u8 gbIrqDispatchIE;
// Ticks between the end of the instruction and the bus access being made, for the few accesses whose time the
// bus needs to know; normally 0 (written by the CPU, read by the bus and the I/O registers).
extern int32_t gbMemAccessCycleAdj;

// ---- Steps driven by the event loop ----
struct gbFetchResult {
    int32_t ticks;        // the instruction's base ticks
    bool readModifyWrite; // the byte at HL is read by gbCpuPreRead one tick before the instruction ends
};
// Reads the next opcode (and the byte after 0xCB), advancing PC.
gbFetchResult gbCpuFetchFull();
extern bool gbPlainBus; // nothing watches or alters ROM and RAM accesses (cpu_deps.h)
extern u16 gbCpuInstructionAddress;
extern u8 gbCpuOpcode;
extern const std::array<gbFetchResult, 256> gbFetchResults; // by opcode, 0xCB aside
inline gbFetchResult gbCpuFetch() {
    // The usual case in one piece: an opcode other than 0xCB read plainly from the cartridge, PC moving on.
    const u32 pc = PC;
    if (pc < 0x8000 && gbPlainBus && !(IFF & GB_IFF_FETCH_REPEAT)) {
        const u8 opcode = gbMemoryMap[pc >> 12][pc & 0xFFF];
        if (opcode != 0xCB) {
            gbCpuInstructionAddress = u16(pc);
            PC = u16(pc + 1);
            gbCpuOpcode = gbCartBus = opcode;
            return gbFetchResults[opcode];
        }
    }
    return gbCpuFetchFull();
}
// Reads the operand of a read-modify-write instruction on (HL).
void gbCpuPreRead();
// Applies the fetched instruction once its base ticks have run. Taken branches leave their extra ticks in
// clockTicks.
typedef void (*gbOpHandler)();
extern const std::array<gbOpHandler, 256> gbOpTable; // opcodes.cpp
inline void gbCpuExecute() {
    gbOpTable[gbCpuOpcode]();
}
// Runs at an instruction boundary with no stall pending; returns the ticks it stalls (0: nothing to do).
int32_t gbCpuInterruptStepWork();
extern u8 register_IF, register_IE;
inline int32_t gbCpuInterruptStep() {
    // Most boundaries have nothing to do: no dispatch under way, no EI or DI taking effect, and no enabled
    // request that could start a dispatch or wake a halted CPU.
    if (gbIrqDispatchStage == 0 && !(IFF & (GB_IFF_DI_PENDING | GB_IFF_EI_DELAY | GB_IFF_AFTER_EI)) &&
        (!(register_IE & register_IF & 0x1F) || !(IFF & (GB_IFF_IME | GB_IFF_HALTED))))
        return 0;
    return gbCpuInterruptStepWork();
}
// Counts the EI delay down by the ticks of an event-loop pass; called early in every pass.
void gbCpuCountEiDelay(int32_t ticks);

// A whole dispatch for one source in one step, without stages or stall ticks. Nothing calls these.
void gbVblank_interrupt();
void gbLcd_interrupt();
void gbTimer_interrupt();
void gbSerial_interrupt();
void gbJoypad_interrupt();

#pragma GCC visibility pop
