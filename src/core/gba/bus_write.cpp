// GBA bus writes off the fast path: I/O routing, cartridge ports, backup media, and the VRAM stall.
#include "core/gba/bus.h"
#include "core/core_options.h"
#include "core/sound/sound.h"

const u32 objTilesAddress[3] = {0x10000, 0x14000, 0x14000};

const u16 kVramFetchSlots[32] = {
    0x211, 0x222, 0x144, 0x588, 0x211, 0x222, 0x144, 0x588, 0x200, 0x200, 0x100,
    0x500, 0x210, 0x220, 0x140, 0x580, 0x200, 0x200, 0x100, 0x500, 0x211, 0x222,
    0x144, 0x588, 0x200, 0x200, 0x100, 0x500, 0x210, 0x220, 0x140, 0x580,
};

namespace {

bool busDebugRange(u32 address) {
    return address >= 0x04FFF600 && address <= 0x04FFF781;
}

// Bytes of 0x60-0x9F that the sound block takes one at a time; the other bytes of the range are
// unused halves of sound registers and merge into their halfword like any other register.
constexpr bool soundByte(u32 o) {
    return o == 0x60 || (o >= 0x62 && o <= 0x65) || o == 0x68 || o == 0x69 || o == 0x6C || o == 0x6D ||
           (o >= 0x70 && o <= 0x75) || o == 0x78 || o == 0x79 || o == 0x7C || o == 0x7D || o == 0x80 ||
           o == 0x81 || o == 0x84 || (o >= 0x90 && o <= 0x9F);
}
static_assert(soundByte(0x80) && !soundByte(0x82) && !soundByte(0x61) && soundByte(0x9F));

bool matrixWindow(u32 address) {
    return (address & 0x01FFFF00) == 0x00800100 && GBAMatrix.length != 0;
}

} // namespace

void busWriteIoWord(u32 address, u32 value) {
    if (address <= 0x040003FF) {
        const u32 o = address & 0x3FC;
        CPUUpdateRegister(o, u16(value));
        CPUUpdateRegister(o + 2, u16(value >> 16));
    } else if (busDebugRange(address)) {
        gbaDebugLog::Write32(address, value);
    }
}

void busWriteIoHalf(u32 address, u16 value) {
    if (address <= 0x040003FF)
        CPUUpdateRegister(address & 0x3FE, value);
    else if (busDebugRange(address))
        gbaDebugLog::Write16(address, value);
}

void busWriteIoByte(u32 address, u8 value) {
    if (address > 0x040003FF) {
        if (busDebugRange(address)) gbaDebugLog::Write8(address, value);
        return;
    }
    const u32 o = address & 0x3FF;
    if (soundByte(o)) {
        soundEvent8(address & 0xFF, value);
        return;
    }
    if (o == 0x301) { // HALTCNT: 0x80 stops, anything else halts
        if (value == 0x80) stopState = 1;
        holdType = -1;
        holdState = 1;
        interpreterRecheck = 1;
        cpuNextEvent = cpuTotalTicks;
        return;
    }
    // Every other byte is merged into its halfword by the register logic, which knows the registers
    // whose image does not hold the written value (IF, the timer reloads).
    CPUUpdateRegisterByte(o, value);
}

void busWriteRom32(u32 address, u32 value) {
    if (matrixWindow(address)) GBAMatrixWrite(&GBAMatrix, address & 0x3C, value);
}

void busWriteRom16(u32 address, u16 value) {
    if (matrixWindow(address)) {
        GBAMatrixWrite16(&GBAMatrix, address & 0x3C, value);
        return;
    }
    if ((address >> 24) > 0x09) return;
    if (gpioPortAddress(address))
        rtcWrite(address, value);
    else
        agbPrintWrite(address, value);
}

void busWriteBackup(u32 address, u8 value) {
    if (coreOptions.saveType == GBA_SAVE_NONE) return;
    if (eepromInUse && !cpuSramEnabled && !cpuFlashEnabled) return;
    if (cpuSaveGameFunc) cpuSaveGameFunc(address, value);
}

// The CPU gets a VRAM cycle only when the background fetcher leaves one free; the fetch pattern
// repeats every 32 cycles, aligned to the next LCD state change.
void chargeVramContentionScan(u32, bool is32) {
    const int32_t r = lcdTicks - cpuTotalTicks;
    if (r < 1) return;
    int need = is32 ? 2 : 1;
    int32_t c = r;
    for (int32_t k = 0; k < 16; ++k) {
        if (bgFetchMask & kVramFetchSlots[(u32(k) - u32(r)) & 31]) continue;
        if (--need == 0) {
            c = k;
            break;
        }
    }
    const int32_t stall = c - (is32 ? 1 : 0);
    if (stall > 0) {
        vramContentionCycles += stall;
        interpreterRecheck = 1; // the interpreter adds the stall to the instruction's cycles
    }
}
