// Game Boy CPU: register file, the fetch, pre-read and execute steps, the EI delay and interrupt dispatch.
#include "core/gb/cpu/cpu_internal.h"

u16 PC;
u16 SP;
gbRegisterPair AF, BC, DE, HL;
u16 IFF;
int32_t gbIrqDispatchStage;
u8 gbIrqDispatchIE;
int32_t gbMemAccessCycleAdj;
bool gbPlainBus;

void gbBusWatchersChanged() {
    gbPlainBus = false;
}

u16 gbCpuInstructionAddress;
u8 gbCpuOpcode;
u8 gbCpuOpcodeCB;
u8 gbCpuOperandHL;

// =============================================================================================
// Fetch, pre-read, execute
// =============================================================================================
const std::array<gbFetchResult, 256> gbFetchResults = gbFetchInfo;

gbFetchResult gbCpuFetchFull() {
    const u16 pc = PC;
    gbCpuInstructionAddress = pc;
    PC = u16(pc + 1);
    if (pc < 0x8000 && gbPlainBus) {
        gbCpuOpcode = gbCartBus = gbMemoryMap[pc >> 12][pc & 0xFFF];
    } else {
        // Code outside the cartridge leaves the cartridge bus undriven.
        if (pc >= 0x8000) gbCartBus = 0xFF;
        gbCpuOpcode = gbCpuRead<-1>(pc);
    }
    if (IFF & GB_IFF_FETCH_REPEAT) {
        // The HALT bug: the opcode after HALT is read, but PC does not move past it.
        IFF &= u16(~GB_IFF_FETCH_REPEAT);
        --PC;
    }
    if (gbCpuOpcode != 0xCB) return gbFetchInfo[gbCpuOpcode];
    gbCpuOpcodeCB = gbCpuRead<-2>(PC++);
    return gbFetchInfoCB[gbCpuOpcodeCB];
}

void gbCpuPreRead() {
    gbCpuOperandHL = gbCpuRead<0>(HL.get());
}

// =============================================================================================
// EI delay and interrupt dispatch
// =============================================================================================
void gbCpuCountEiDelay(int32_t ticks) {
    if ((IFF & (GB_IFF_DI_PENDING | GB_IFF_EI_DELAY)) == 0) return;
    const int32_t delay = (IFF & GB_IFF_EI_DELAY) >> 4;
    if (ticks < delay)
        IFF = u16((IFF & ~GB_IFF_EI_DELAY) | ((delay - ticks) << 4));
    else
        IFF = u16((IFF | GB_IFF_IME) & ~GB_IFF_EI_DELAY);
    if (IFF & GB_IFF_DI_PENDING) IFF &= GB_IFF_FETCH_REPEAT | GB_IFF_HALTED;
}

namespace {
constexpr u16 kIffClearedByDi = GB_IFF_IME | GB_IFF_DI_PENDING | GB_IFF_EI_DELAY | GB_IFF_AFTER_EI;

// The vector of the lowest requested bit among `enabled`; its IF bit is cleared. 0x0000 when none is left.
u16 takeVector(u8 enabled) {
    const u8 pending = enabled & register_IF & 0x1F;
    u16 vector = 0;
    for (unsigned bit = 0; bit < 5; ++bit)
        if (pending & (1u << bit)) {
            register_IF &= u8(~(1u << bit));
            vector = u16(0x40 + 8 * bit);
            break;
        }
    gbMemory[0xFF0F] = register_IF;
    return vector;
}
} // namespace

int32_t gbCpuInterruptStepWork() {
    if ((IFF & (GB_IFF_EI_DELAY | GB_IFF_AFTER_EI)) == GB_IFF_AFTER_EI)
        IFF &= u16(~(GB_IFF_EI_DELAY | GB_IFF_AFTER_EI));
    // A DMG acts on DI before it looks for interrupts, a CGB after: there an interrupt pending at the end of
    // DI is still taken.
    const bool dmgType = gbHardwareIsDmgType();
    if (dmgType && (IFF & GB_IFF_DI_PENDING)) IFF &= u16(~kIffClearedByDi);

    int32_t stall = 0;
    switch (gbIrqDispatchStage) {
    case 0:
        if ((register_IE & register_IF & 0x1F) && (IFF & (GB_IFF_IME | GB_IFF_HALTED)) && !gbInterruptWait) {
            if (IFF & GB_IFF_IME) {
                IFF &= u16(~GB_IFF_HALTED);
                gbIrqDispatchStage = 1;
                // An instruction abandoned after its first tick has already spent the dispatch's first tick.
                stall = gbIntBreak == 2 ? 1 : 2;
                if (gbIntBreak == 2) gbIntBreak = 0;
            } else {
                IFF &= u16(~(GB_IFF_IME | GB_IFF_HALTED)); // wakes up without dispatching
            }
        }
        break;
    case 1:
        gbCheatWrite(false);
        gbCpuWrite<0>(--SP, u8(PC >> 8));
        gbIrqDispatchStage = 2;
        stall = 1;
        break;
    case 2:
        // IE is sampled after the high-byte push: a push to 0xFFFF (SP was 0x0000) chooses the vector.
        gbIrqDispatchIE = register_IE;
        gbCpuWrite<0>(--SP, u8(PC));
        gbIrqDispatchStage = 3;
        stall = 1;
        break;
    default:
        PC = takeVector(gbIrqDispatchIE);
        gbIrqDispatchStage = 0;
        IFF &= u16(~(GB_IFF_IME | GB_IFF_HALTED));
        stall = 1;
        break;
    }

    if (IFF & GB_IFF_DI_PENDING) IFF &= u16(~kIffClearedByDi);
    return stall;
}

// =============================================================================================
// Per-source dispatch in one step
// =============================================================================================
namespace {
template <unsigned Bit> void dispatchSource() {
    if constexpr (Bit <= 1) gbCheatWrite(false);
    register_IF &= u8(~(1u << Bit));
    gbMemory[0xFF0F] = register_IF;
    gbCpuWrite<0>(--SP, u8(PC >> 8));
    gbCpuWrite<0>(--SP, u8(PC));
    PC = u16(0x40 + 8 * Bit);
}
} // namespace

void gbVblank_interrupt() {
    dispatchSource<0>();
}
void gbLcd_interrupt() {
    dispatchSource<1>();
}
void gbTimer_interrupt() {
    dispatchSource<2>();
}
void gbSerial_interrupt() {
    dispatchSource<3>();
}
void gbJoypad_interrupt() {
    dispatchSource<4>();
}
