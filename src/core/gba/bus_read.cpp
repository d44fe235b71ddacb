// GBA bus reads off the fast path: open bus, I/O registers with live timers, ROM past its end, backup media.
#include <array>
#include <cstdlib>
#include "core/core_options.h"
#include "core/gba/bus.h"
#include "core/sound/sound.h"
#include "core/system.h"

u32 biosProtected = 0xE129F000;
int64_t lastHblankPollCycle = -1;

// ---------------------------------------------------------------------------------------------
// Open bus
// ---------------------------------------------------------------------------------------------
namespace {

// The DMA 3 source word as the bus sees it; each byte's offset is masked on its own, so a source
// in the last bytes of a memory wraps inside it instead of running past the buffer.
u32 dma3SourceWord() {
    const MapEntry &e = map[dma3Source >> 24];
    u32 v = 0;
    for (u32 i = 0; i < 4; ++i)
        v |= u32(e.base[(dma3Source + i) & e.addressMask]) << (8 * i);
    return v;
}

// Thumb state: the two latched halfwords reach the bus in an order that depends on the region's
// bus width and on which half of the word the CPU is fetching.
u32 thumbOpenBus() {
    const u32 p0 = cpuPrefetch[0], p1 = cpuPrefetch[1];
    const bool upper = (reg[15] & 2) != 0;
    switch (reg[15] >> 24) {
    case 0x00:
    case 0x07: return upper ? (p0 | (p1 << 16)) : (p1 | (p1 << 16));
    case 0x03: return upper ? (p0 | (p1 << 16)) : (p1 | (p0 << 16));
    case 0x02:
    case 0x05:
    case 0x06:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D: return p1 | (p1 << 16);
    default: return p1;
    }
}

} // namespace

u32 CPUReadOpenBus() {
    if (cpuDmaRunning) return cpuDmaBusValue;
    // Just before an HBlank DMA 3 starts, the bus already carries its source data.
    if (gbaScheduler::IsScheduled(HblankDma) && (DM3CNT_H & 0x8000) &&
        u32(u32(g_hdmaActAbs) - u32(cpuAbsCycleNow()) - 1) <= 2)
        return dma3SourceWord();
    if (armState) return cpuPrefetch[1];
    return thumbOpenBus();
}

// ---------------------------------------------------------------------------------------------
// I/O registers
// ---------------------------------------------------------------------------------------------
namespace {

int64_t envBias(const char *name, int64_t absent) {
    const char *text = std::getenv(name);
    return text ? int64_t(std::atoi(text)) : absent;
}

// The live counter of a running timer, computed from the time base rather than from the last
// event pass, so a program polling TMxCNT_L sees every increment.
bool liveTimerCounter(int n, u16 &out) {
    static uint8_t *const on[4] = {&timer0On, &timer1On, &timer2On, &timer3On};
    static int32_t *const reload[4] = {&timer0Reload, &timer1Reload, &timer2Reload, &timer3Reload};
    static int32_t *const shift[4] = {&timer0ClockReload, &timer1ClockReload, &timer2ClockReload,
                                      &timer3ClockReload};
    static u16 *const control[4] = {&TM0CNT, &TM1CNT, &TM2CNT, &TM3CNT};
    if (!*on[n]) return false;
    if (n > 0 && (*control[n] & 4)) return false; // count-up timers move only on overflows
    const int64_t rae = timerReloadAtEnable[n];
    const int64_t r = *reload[n];
    const int s = *shift[n] & 15;
    const int64_t g = (rae == 0xFFFF && r != 0xFFFF) ? -3 : -2;
    int64_t e = (int64_t(cpuAbsCycleNow()) + g) - int64_t(timerEnableAbsCycle[n]) + gbaTimerEnablePhase(n);
    if (e <= 0) e = 0;
    const int64_t f = (0x10000 - rae) << s;
    int64_t counter;
    if (e < f) {
        counter = rae + (e >> s);
    } else {
        const int64_t period = (0x10000 - r) << s;
        if (period <= 0) return false; // a reload outside 16 bits: keep the stored value
        counter = r + (((e - f) % period) >> s);
    }
    out = u16(counter);
    return true;
}

// DISPSTAT's HBlank flag as the CPU sees it: the LCD state changes a few cycles before or after the
// event pass that records it, so the flag reads inverted inside that window.
u32 dispstatBiased(u32 stored) {
    static const int64_t biasOff = envBias("TOVRIK_DSTAT_OFF", -6);
    static const int64_t biasOn = envBias("TOVRIK_DSTAT_ON", 3);
    const int64_t bias = (stored & 2) ? biasOff : biasOn;
    lastHblankPollCycle = int64_t(cpuAbsCycleNow());
    if (int64_t(cpuAbsCycleNow()) + bias >= lcdNextEventAbsCycle) stored ^= 2;
    return stored;
}

} // namespace

u32 busReadIoWord(u32 address) {
    const u32 o = address & 0x3FC;
    if (address > 0x040003FF || !ioReadable[o]) return busRotateWord(CPUReadOpenBus(), address);
    u32 v = ioReadable[o + 2] ? busLoad32(g_ioMem + o) : busLoad16(g_ioMem + o);
    switch (o) {
    case 0x150: g_ioMem[0x158] &= u8(~2u); break; // reading the joybus receive word acknowledges it
    case 0x084: v = (v & 0xFFFF0000) | soundReadNR52(); break;
    case 0x100:
    case 0x104:
    case 0x108:
    case 0x10C: {
        u16 counter;
        if (liveTimerCounter(int((o - 0x100) >> 2), counter)) v = (v & 0xFFFF0000) | counter;
        break;
    }
    default: break;
    }
    return busRotateWord(v, address);
}

namespace {
// Halfword registers whose read is not simply the stored image, by offset / 2.
constexpr std::array<bool, 0x200> kIoHalfReadSpecial = [] {
    std::array<bool, 0x200> t{};
    for (u32 o : {0x004u, 0x064u, 0x068u, 0x06Cu, 0x070u, 0x072u, 0x074u, 0x078u, 0x07Cu, 0x084u, 0x100u,
                  0x104u, 0x108u, 0x10Cu})
        t[o >> 1] = true;
    return t;
}();

[[gnu::noinline]] u32 busReadIoHalfSpecial(u32 address) {
    if (address <= 0x040003FF) {
        const u32 o = address & 0x3FE;
        if (ioReadable[o]) {
            u32 v = busLoad16(g_ioMem + o);
            switch (o) {
            // Sound registers hide their write-only fields.
            case 0x064:
            case 0x06C:
            case 0x074: v &= 0x4000; break;
            case 0x068: v &= 0xFFC0; break;
            case 0x070: v &= 0x00E0; break;
            case 0x072: v &= 0xE000; break;
            case 0x078: v &= 0xFF00; break;
            case 0x07C: v &= 0x40FF; break;
            case 0x084: v = soundReadNR52(); break;
            case 0x100:
            case 0x104:
            case 0x108:
            case 0x10C: {
                u16 counter;
                if (liveTimerCounter(int((o - 0x100) >> 2), counter)) v = counter;
                break;
            }
            case 0x004: v = dispstatBiased(v); break;
            default: break;
            }
            return busRotateHalf(v, address);
        }
        if (ioReadable[address & 0x3FC]) return 0; // unused half of a readable register
    }
    u16 debug;
    if (gbaDebugLog::Read16(address, &debug)) return busRotateHalf(debug, address);
    return busRotateHalf(CPUReadOpenBus() & 0xFFFF, address);
}
} // namespace

u32 busReadIoHalf(u32 address) {
    // Most registers read back their stored image; only the others take the long way.
    const u32 o = address & 0x3FE;
    if (address <= 0x040003FF && ioReadable[o] && !kIoHalfReadSpecial[o >> 1])
        return busRotateHalf(busLoad16(g_ioMem + o), address);
    return busReadIoHalfSpecial(address);
}

u32 busReadIoByte(u32 address) {
    const u32 o = address & 0x3FF;
    if (address > 0x040003FF || !ioReadable[o]) return (CPUReadOpenBus() >> ((address & 3) * 8)) & 0xFF;
    if (o == 0x084) return soundReadNR52();
    return g_ioMem[o];
}

// ---------------------------------------------------------------------------------------------
// Cartridge space
// ---------------------------------------------------------------------------------------------
// Past the end of the ROM the cartridge's address lines float back: each halfword reads its index.
u32 busReadRomPattern(u32 address, int width) {
    if (width == 4) {
        const u32 w = (address & 0x1FFFFFC) >> 1;
        return (w & 0xFFFF) | (((w + 1) & 0xFFFF) << 16);
    }
    if (width == 2) return ((address & 0x1FFFFFE) >> 1) & 0xFFFF;
    return (address >> 1) & 0xFF;
}

u32 busReadEeprom(u32 address, int width) {
    if (cpuEEPROMEnabled) return width == 1 ? u32(eepromRead(address)) & 0xFF : u32(eepromRead(address));
    const u32 open = CPUReadOpenBus();
    if (width == 4) return busRotateWord(open, address);
    if (width == 2) return busRotateHalf(open & 0xFFFF, address);
    return (open >> ((address & 3) * 8)) & 0xFF;
}

u32 busReadBackup(u32 address, int width) {
    if (coreOptions.saveType != GBA_SAVE_NONE && (!eepromInUse || cpuSramEnabled || cpuFlashEnabled)) {
        // The backup bus is 8 bits wide: wider reads repeat the byte, then rotate like any other unit.
        const u32 b = flashRead(address);
        if (width == 4) return busRotateWord(b * 0x01010101u, address);
        if (width == 2) return busRotateHalf(b * 0x0101u, address);
        return b;
    }
    if (width == 4) return 0xFFFFFFFF;
    if (width == 2) return 0xFFFF;
    // Tilt-sensor cartridges answer in this space when no backup chip is present.
    switch (address & 0x8F00) {
    case 0x8200: return u32(systemGetSensorX()) & 0xFF;
    case 0x8300: return ((u32(systemGetSensorX()) >> 8) | 0x80) & 0xFF;
    case 0x8400: return u32(systemGetSensorY()) & 0xFF;
    case 0x8500: return (u32(systemGetSensorY()) >> 8) & 0xFF;
    default: return 0xFF;
    }
}
