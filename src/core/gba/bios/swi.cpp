// Software-interrupt dispatch: the BIOS exception, the emulated calls, and what each emulated call costs.
#include <cstdint>
#include <cstdio>
#include "core/core_options.h"
#include "core/gba/arm/arm.h"
#include "core/gba/bios/bios.h"
#include "core/gba/bios/bios_ports.h"
#include "core/gba/bus.h"
#include "core/gba/debug_port.h"
#include "core/sound/sound.h"
#include "core/gba/gba.h"
#include "core/system.h"

bool disableMessage = false;

namespace {

void machineSwitchMode(int mode, bool saveState) {
    CPUSwitchMode(mode, saveState, false);
}
void machineMessage(int id, const char *text) {
    systemMessage(id, "%s", text);
}

} // namespace

const BiosPorts kMachineBiosPorts = {
    .read32 = CPUReadMemory,
    .read16 = CPUReadHalfWord,
    .read8 = CPUReadByte,
    .write32 = CPUWriteMemory,
    .write16 = CPUWriteHalfWord,
    .write8 = CPUWriteByte,
    .updateRegister = CPUUpdateRegister,
    .switchMode = machineSwitchMode,
    .fetchCostS32 = fetchCostS32,
    .fetchCostN32 = fetchCostN32,
    .printFlush = agbPrintFlush,
    .soundPause = soundPause,
    .soundResume = soundResume,
    .message = machineMessage,
};
const BiosPorts *biosPorts = &kMachineBiosPorts;

namespace {

// ---------------------------------------------------------------------------------------------
// Cost model
// ---------------------------------------------------------------------------------------------
inline unsigned regionOf(u32 address) {
    return (address >> 24) & 0x0F;
}

unsigned significantBits(u32 v) {
    unsigned n = 0;
    for (; v != 0; v >>= 1)
        ++n;
    return n;
}

// Costs are stored in the signed 32-bit SWITicks; a huge guest length could pass its range.
inline int32_t clampCost(int64_t cost) {
    return cost > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cost);
}

// The maths calls cost a fixed part plus their loop. The fixed part depends on the caller's region,
// whose code the return fetches again; in the cartridge, on the wait states of its first window.
struct MathBase {
    int armIwram, armEwram, armOther, armRom4, armRom;
    int thumbIwram, thumbEwram, thumbOther, thumbRom4, thumbRom;
};
constexpr MathBase kDivBase{67, 69, 71, 71, 70, 67, 75, 79, 79, 77};        // B1
constexpr MathBase kSqrtBase{96, 98, 100, 100, 99, 96, 104, 108, 108, 106}; // B2

int mathBase(const MathBase &b) {
    const unsigned region = regionOf(armNextPC);
    const bool arm = armState != 0;
    if (region == 3) return arm ? b.armIwram : b.thumbIwram;
    if (region == 2) return arm ? b.armEwram : b.thumbEwram;
    if (region < 8) return arm ? b.armOther : b.thumbOther;
    const bool slowFirst = memoryWait[8] == 4;
    if (arm) return slowFirst ? b.armRom4 : b.armRom;
    const int w = slowFirst ? b.thumbRom4 : b.thumbRom;
    return memoryWaitSeq[8] == 2 ? w : w - 2;
}

int divCost() {
    const int e = static_cast<int>(significantBits(reg[3]));
    const int base = mathBase(kDivBase);
    return e == 0 ? base : base + 12 * e + e / 2 - 2;
}

int sqrtCost(u32 x) {
    const int n = static_cast<int>(significantBits(x));
    const int base = mathBase(kSqrtBase);
    if (n == 0) return base;
    return base + n / 2 + n * (n + 6) + (n <= 15 ? -1 : 2);
}

int cpuSetCost() {
    const u32 src = reg[0], dst = reg[1], control = reg[2];
    u32 units = (control >> 1) & 0xFFFFF;
    if (!biosSourceOk(src, units)) return 0;
    const unsigned rs = regionOf(src), rd = regionOf(dst);
    const bool fill = (control & (1u << 24)) != 0;
    int64_t perUnit;
    if (control & (1u << 26)) {
        units >>= 1;
        perUnit = fill ? memoryWait32[rd] + 7 : memoryWait32[rs] + memoryWait32[rd] + 10;
    } else {
        perUnit = fill ? memoryWait[rd] + 8 : memoryWait[rs] + memoryWait[rd] + 11;
    }
    return clampCost(static_cast<int64_t>(units) * perUnit);
}

int cpuFastSetCost() {
    const u32 src = reg[0], dst = reg[1], control = reg[2];
    const unsigned code = regionOf(armNextPC);
    int64_t cost =
        armState ? 95 + memoryWait[code] - 4 : 101 + 2 * (memoryWait[code] + memoryWaitSeq[code]) - 10;
    const u32 blocks = (control >> 3) & 0x3FFFF;
    if (biosSourceOk(src, blocks)) {
        const unsigned rs = regionOf(src), rd = regionOf(dst);
        const int64_t perBlock =
            (control & (1u << 24))
                ? memoryWait32[rd] + 7 * memoryWaitSeq32[rd] + 13
                : memoryWait32[rs] + memoryWait32[rd] + 7 * (memoryWaitSeq32[rs] + memoryWaitSeq32[rd]) + 23;
        cost += static_cast<int64_t>(blocks) * perBlock;
    }
    return clampCost(cost);
}

// The decompressors' cost comes from a look-ahead of the header at R0 itself, a word read that the bus
// rotates when R0 is unaligned. The run-length routines read their own header at R0 & ~3, so for an
// unaligned R0 the charged length and the decoded length may differ; each follows its own read.
enum class Scale { H8, H9 };
void chargeDecompression(Scale scale, int64_t perUnit) {
    const u32 src = reg[0];
    const u32 header = biosRead32(src);
    const u32 units = scale == Scale::H8 ? header >> 8 : header >> 9;
    if (biosSourceOk(src, units & 0x1FFFFF)) SWITicks = clampCost(static_cast<int64_t>(units) * perUnit);
}

inline void pullNextEvent() {
    cpuNextEvent = cpuTotalTicks;
}

// ---------------------------------------------------------------------------------------------
// Exception entry and messages
// ---------------------------------------------------------------------------------------------
void enterBiosVector() {
    const u32 pc = reg[15];
    const bool wasArm = armState != 0;
    biosPorts->switchMode(0x13, true);
    reg[14] = pc - (wasArm ? 4 : 2);
    armState = 1;
    interpreterRecheck = 1;
    armIrqEnable = 0;
    armNextPC = 0x08;
    // Straight through the map, without the bus's BIOS read protection: this is the CPU fetching.
    cpuPrefetch[0] = mapReadWord(0x08);
    cpuPrefetch[1] = mapReadWord(0x0C);
    reg[15] = 0x0C;
}

void reportUnsupported(u32 number) {
    if (disableMessage) return;
    const u32 at = armNextPC - (armState ? 4 : 2);
    char text[256];
    std::snprintf(text, sizeof text,
                  "Unsupported BIOS function %02x called from %08x. A BIOS file is needed in order to get "
                  "correct behaviour.",
                  static_cast<unsigned>(number), static_cast<unsigned>(at));
    biosPorts->message(11, text);
    disableMessage = true;
}

// The BIOS's SWI handler leaves through the same instructions whatever the call, so after any call
// that returns to the game, BIOS reads from outside the BIOS see the opcode it fetched last there.
// Soft reset jumps to the game instead, the interrupt waits run in the image, and the e-Reader
// calls are not BIOS calls at all.
constexpr u32 kOpcodeAfterSwiReturn = 0xE3A02004;

bool returnsThroughBiosHandler(u32 number) {
    return number != 0x00 && number != 0x04 && number != 0x05 && (number & 0xF8) != 0xE0;
}

void emulateCall(u32 number) {
    const u32 src = reg[0], dst = reg[1];
    const unsigned rs = regionOf(src), rd = regionOf(dst);
    const int n16s = memoryWait[rs], n16d = memoryWait[rd];
    switch (number) {
    case 0x00:
        BIOS_SoftReset();
        cpuPrefetch[0] = mapReadWord(armNextPC);
        cpuPrefetch[1] = mapReadWord(armNextPC + 4);
        break;
    case 0x01: BIOS_RegisterRamReset(); break;
    case 0x02:
    case 0x03:
        holdType = -1;
        holdState = 1;
        interpreterRecheck = 1;
        if (number == 0x03) stopState = 1;
        pullNextEvent();
        break;
    case 0x04: // IntrWait and VBlankIntrWait run in the built-in image
    case 0x05: enterBiosVector(); break;
    case 0x06:
        BIOS_Div();
        SWITicks = divCost();
        pullNextEvent();
        break;
    case 0x07:
        BIOS_DivARM();
        SWITicks = divCost();
        pullNextEvent();
        break;
    case 0x08:
        SWITicks = sqrtCost(reg[0]);
        BIOS_Sqrt();
        pullNextEvent();
        break;
    case 0x09:
        BIOS_ArcTan();
        SWITicks = mathBase(kSqrtBase);
        pullNextEvent();
        break;
    case 0x0A:
        BIOS_ArcTan2();
        SWITicks = armState ? 142 : 150;
        pullNextEvent();
        break;
    case 0x0B:
        SWITicks = cpuSetCost();
        BIOS_CpuSet();
        pullNextEvent();
        break;
    case 0x0C:
        SWITicks = cpuFastSetCost();
        BIOS_CpuFastSet();
        pullNextEvent();
        break;
    case 0x0D: BIOS_GetBiosChecksum(); break;
    case 0x0E: BIOS_BgAffineSet(); break;
    case 0x0F: BIOS_ObjAffineSet(); break;
    case 0x10: {
        const u32 length = biosRead16(reg[2]);
        if (biosSourceOk(src, length)) SWITicks = clampCost(static_cast<int64_t>(length) * (n16s + 32));
        BIOS_BitUnPack();
        break;
    }
    case 0x11:
        chargeDecompression(Scale::H8, n16d + 9);
        BIOS_LZ77UnCompWram();
        break;
    case 0x12:
        chargeDecompression(Scale::H8, n16d + 19);
        BIOS_LZ77UnCompVram();
        break;
    case 0x13:
        chargeDecompression(Scale::H8, 2 * n16s + 29);
        BIOS_HuffUnComp();
        break;
    case 0x14:
        chargeDecompression(Scale::H8, n16s + n16d + 11);
        BIOS_RLUnCompWram();
        break;
    case 0x15:
        chargeDecompression(Scale::H9, n16d + 2 * n16s + 34);
        BIOS_RLUnCompVram();
        break;
    case 0x16:
        chargeDecompression(Scale::H8, n16s + n16d + 13);
        BIOS_Diff8bitUnFilterWram();
        break;
    case 0x17:
        chargeDecompression(Scale::H9, n16d + 2 * n16s + 39);
        BIOS_Diff8bitUnFilterVram();
        break;
    case 0x18:
        chargeDecompression(Scale::H9, n16s + n16d + 13);
        BIOS_Diff16bitUnFilter();
        break;
    case 0x19:
        if (reg[0] != 0)
            biosPorts->soundPause();
        else
            biosPorts->soundResume();
        break;
    case 0x1A:
        BIOS_SndDriverInit();
        SWITicks = 252000;
        break;
    case 0x1B:
        BIOS_SndDriverMode();
        SWITicks = 280000;
        break;
    case 0x1C:
        BIOS_SndDriverMain();
        SWITicks = 11050;
        break;
    case 0x1D:
        BIOS_SndDriverVSync();
        SWITicks = 44;
        break;
    case 0x1E: BIOS_SndChannelClear(); break;
    case 0x1F: BIOS_MidiKey2Freq(); break;
    case 0x28: BIOS_SndDriverVSyncOff(); break;
    case 0x29: BIOS_SndDriverVSyncOn(); break;
    case 0x2A:
        // The table it copies points into a BIOS the game cannot run without a file.
        BIOS_SndDriverJmpTableCopy();
        reportUnsupported(number);
        break;
    default:
        if ((number & 0xF8) == 0xE0) {
            if (CheckEReaderRegion()) BIOS_EReader_ScanCard(static_cast<int>(number));
        } else {
            reportUnsupported(number);
        }
        break;
    }
    if (returnsThroughBiosHandler(number)) {
        // An interrupt handler that returned before this call no longer owns the last BIOS fetch.
        if (irqBiosCallActive) irqUpdateBiosWordAfterReturn();
        biosProtected = kOpcodeAfterSwiReturn;
    }
}

} // namespace

void CPUSoftwareInterrupt(int comment) {
    // A call may owe cycles, halt, reset or enter the BIOS: the interpreter looks again afterwards.
    interpreterRecheck = 1;
    const u32 bits = static_cast<u32>(comment);
    const u32 number = armState ? (bits >> 16) & 0xFF : bits & 0xFF;
    if (number == 0xFA) {
        biosPorts->printFlush();
        return;
    }
    const bool eReader = (number & 0xF8) == 0xE0;
    if (coreOptions.biosFileLoaded && !eReader) {
        enterBiosVector();
        return;
    }
    if (armState) {
        // The emulated call stands in for the BIOS's own entry and return fetches.
        const int s = biosPorts->fetchCostS32(armNextPC);
        const int n = biosPorts->fetchCostN32(armNextPC);
        const int32_t fetch = 2 * s + n;
        cpuTotalTicks += fetch;
    }
    emulateCall(number);
}
