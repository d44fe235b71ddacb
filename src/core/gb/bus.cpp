// Game Boy memory bus: the page map, echo RAM, the unusable area, video-RAM and OAM locks, and OAM DMA
// resolved from time stamps at the moment of each access.
#include <algorithm>
#include <cstring>
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/cpu/cpu_deps.h"
#include "core/gb/machine_internal.h"
#include "core/system.h"

u8 *gbMemoryMap[16];
bool inBios = false;
u8 gbCartBus = 0xFF;
int32_t gbOamDmaSrcBusClass = -1;
u16 gbOamDmaCopySource = 0;
bool gbOamDmaCopyPending = false;
u64 gbOamDmaTransferStart = 0;
u64 gbOamDmaBlockFrom = 0;
u64 gbOamDmaBlockUntil = 0;
u8 gbOamDmaStaging[160];
u8 gbOamDmaOverride[160];
bool gbOamDmaOverridden[160];

namespace {

// The CPU tells the bus through gbMemAccessCycleAdj in which machine cycle of its instruction the
// access really happens; the counter already stands at the instruction's end.
u64 accessTime() {
    return gbCycleCounter - static_cast<u64>(static_cast<int64_t>(gbMemAccessCycleAdj));
}

u8 &pageByte(u16 address) {
    return gbMemoryMap[address >> 12][address & 0xFFF];
}

// Which bus an address sits on. The OAM DMA holds its source bus, so a CPU access to the same bus gets
// the DMA's byte instead. CGB work RAM has a bus of its own; on the DMG it shares the cartridge bus.
int32_t busClass(u16 address) {
    if (address < 0x8000) return 0;
    if (address < 0xA000) return 1;
    if (address < 0xC000) return 0;
    if (address < 0xFE00) return gbCgbMode ? 3 : 0;
    return 2;
}

bool inOamBlock(u64 t) {
    return t >= gbOamDmaBlockFrom && t < gbOamDmaBlockUntil;
}

// The transfer index when the access collides with a running OAM DMA, else -1.
int dmaCollision(u16 address, u64 t) {
    if (gbOamDmaSrcBusClass < 0 || address >= 0xFE00) return -1;
    if (t < gbOamDmaTransferStart || t >= gbOamDmaBlockUntil) return -1;
    if (busClass(address) != gbOamDmaSrcBusClass) return -1;
    return static_cast<int>(std::min<u64>(t - gbOamDmaTransferStart, 159));
}

// A DMA source byte: cartridge RAM through its controller, echo RAM from work RAM, the rest plainly.
u8 readSourceByte(u16 address) {
    if (address >= 0xA000 && address < 0xC000) return gbReadMemory(address);
    if (address >= 0xE000 && address < 0xFE00) return pageByte(address & 0xDFFF);
    return pageByte(address);
}

u8 dmaBusByte(int index) {
    u16 a = static_cast<u16>(gbOamDmaCopySource + index);
    if (a >= 0xE000 && a < 0xFE00) a &= 0xDFFF;
    return pageByte(a);
}

// The LCD-on exception: the first line after the LCD is switched on has no OAM scan, so the first
// mode-3 stretch does not lock. Only there does a lock depend on the LCD's tick counts rather than its modes.
bool lcdOnException(const int32_t &lyIncrementTicks) {
    if (register_LY != 0 || gbScreenOn || !(register_LCDC & 0x80)) return false;
    gbRunDeferredTicks();
    return lyIncrementTicks == GBLY_INCREMENT_CLOCK_TICKS - GBLCD_MODE_2_CLOCK_TICKS;
}

bool locksLifted() {
    return gbLcdOnGlitchMode0 || (allow_colorizer_hack && gbHardwareIsCgbType());
}

bool vramReadLocked() {
    if (locksLifted()) return false;
    if (gbHardwareIsCgbType()) return gbLcdModeDelayed == 3 && !lcdOnException(gbLcdLYIncrementTicksDelayed);
    if (gbHardwareIsDmgType())
        return gbLcdModeDelayed == 3 || (gbLcdMode == 3 && !lcdOnException(gbLcdLYIncrementTicks));
    return true;
}

bool vramWriteLocked() {
    if (locksLifted()) return false;
    return gbLcdModeDelayed == 3 && !(gbHardwareIsCgbType() && lcdOnException(gbLcdLYIncrementTicksDelayed));
}

bool scanOrDraw(int32_t mode) {
    return mode == 2 || mode == 3;
}

bool oamWriteLocked() {
    if (gbLcdOnGlitchMode0) return false;
    if (gbHardwareIsCgbType()) return scanOrDraw(gbLcdMode) || scanOrDraw(gbLcdModeDelayed);
    if (gbHardwareIsDmgType())
        return gbLcdModeDelayed == 3 || (gbLcdModeDelayed == 2 && gbLcdTicksDelayed >= 2 &&
                                         gbLcdTicksDelayed <= GBLCD_MODE_2_CLOCK_TICKS);
    return false;
}

bool oamReadLocked() {
    if (gbLcdOnGlitchMode0) return false;
    const bool busy = scanOrDraw(gbLcdMode) || scanOrDraw(gbLcdModeDelayed);
    if (!gbSpeed) return busy;
    const bool cgb = (gbHardware & 2) != 0;
    if (cgb && gbLcdModeDelayed == 0 && gbLcdTicksDelayed == GBLCD_MODE_0_CLOCK_TICKS - gbSpriteStallTicks())
        return true;
    return busy && !(cgb && gbLcdMode == 2 && (gbLcdModeDelayed == 0 || gbLcdModeDelayed == 1));
}

// 0xFEA0-0xFEFF has no memory behind it; what a read returns depends on the console model.
u8 unusableAreaValue(u16 address) {
    const u32 x = address + (address >> 4u);
    const bool k = ((x + 2) & 4) != 0;
    if (gbHardware & 1) return k ? 0xFF : 0x00;
    if (gbHardware & 2) return gbMemory[address];
    if (gbHardware & 4) return k ? 0x00 : 0xFF;
    if (gbHardware & 8) return static_cast<u8>((address & 0xF0) | ((address & 0xF0) >> 4));
    return gbMemory[address];
}

bool highRam(u16 address) {
    return address >= 0xFF80 && address != 0xFFFF;
}

void runPendingCopy(u64 t) {
    if (t >= gbOamDmaBlockUntil && gbOamDmaCopyPending) gbOamDmaDeferredCopy(true);
}

// OAM, the unusable area, the I/O registers and high RAM answer according to the time of the access, as
// does every address while an OAM DMA holds the bus (the loop defers no ticks then), and a script hook may
// look at anything: the deferred ticks run first, and what the access changes may bring the next event
// nearer. Video RAM waits for its lock check (lcdOnException), cartridge RAM and clocks keep host time,
// work RAM, high RAM and ROM have no timing.
void catchUp(u16 address, bool hooked) {
    if ((address >= 0xFE00 && !highRam(address)) || hooked) {
        if (gbDeferredTicks) gbRunDeferredTicks();
        gbQuietTicks = -1;
    }
}

} // namespace

namespace {

// Registers that only writes and LCD events change: while ticks are deferred no event falls due before the
// instruction ends, so a read gives the same value without the catch-up, and changes nothing that would
// move the next event. LY is one except where line 153 of VBlank reads 0 from a tick count: until the
// deferred ticks could reach that tick, the count does not matter.
bool eventOnlyRegister(u16 address) {
    switch (address) {
    case 0xFF40:
    case 0xFF42:
    case 0xFF43:
    case 0xFF45:
    case 0xFF4A:
    case 0xFF4B:
    case 0xFFFF: return true;
    case 0xFF44: return gbLcdMode != 1 || !gbHardwareIsGameBoyModel() || gbLcdTicks - gbDeferredTicks > 113;
    default: return false;
    }
}

// Every read with its side effects; kept out of line so that the plain pages stay a short path.
[[gnu::noinline]] u8 readMemory(u16 address) {
    const bool hooked = g_tovrik_script_has_read_hooks && g_tovrik_script_mem_read;
    if (hooked || !eventOnlyRegister(address)) catchUp(address, hooked);
    if (hooked) g_tovrik_script_mem_read(address, 1, 0);
    if (gbCheatMap[address]) return gbCheatRead(address);
    if (gbOamDmaSrcBusClass >= 0) {
        const int index = dmaCollision(address, accessTime());
        if (index >= 0) return dmaBusByte(index);
    }

    if (address < 0x8000) {
        gbCartBus = pageByte(address);
        return gbCartBus;
    }
    if (address < 0xA000) return vramReadLocked() ? 0xFF : pageByte(address);
    if (address >= 0xE000 && address < 0xFE00) address &= 0xDFFF;
    if (address < 0xC000) {
        if (g_mapperReadRAM) return g_mapperReadRAM(address);
        if (address > 0xA000 + g_gbCartData.ramMask) return 0xFF;
        return pageByte(address);
    }
    if (address < 0xE000) return pageByte(address);
    if (address < 0xFF00) {
        const u64 t = accessTime();
        if (inOamBlock(t)) return 0xFF;
        if (address >= 0xFEA0) return unusableAreaValue(address);
        runPendingCopy(t);
        return oamReadLocked() ? 0xFF : pageByte(address);
    }
    return gbReadIoRegister(address);
}

} // namespace

u8 gbReadMemory(u16 address) {
    // The pages the CPU may read plainly take the same short path here.
    if (gbReadIsPlain(address)) return gbReadPlainValue(address);
    return readMemory(address);
}

void gbWriteMemory(u16 address, u8 value) {
    const bool hooked = g_tovrik_script_has_write_hooks && g_tovrik_script_mem_write;
    catchUp(address, hooked);
    if (hooked) g_tovrik_script_mem_write(address, 1, value);
    const u64 t = accessTime();
    const int index = gbOamDmaSrcBusClass < 0 ? -1 : dmaCollision(address, t);
    if (index >= 0) {
        // The DMA owns the bus: the write lands in what the DMA carries to OAM, not at its address.
        gbOamDmaOverride[index] = value;
        gbOamDmaOverridden[index] = true;
        return;
    }
    if (address < 0x8000) {
        if (g_mapper) g_mapper(address, value);
        return;
    }
    if (address < 0xA000) {
        if (!vramWriteLocked()) pageByte(address) = value;
        return;
    }
    if (address >= 0xE000 && address < 0xFE00) address &= 0xDFFF;
    if (address < 0xC000) {
        if (g_mapperRAM) g_mapperRAM(address, value);
        return;
    }
    if (address < 0xE000) {
        pageByte(address) = value;
        return;
    }
    if (address < 0xFEA0) {
        if (inOamBlock(t)) return;
        runPendingCopy(t);
        if (!oamWriteLocked()) gbMemory[address] = value;
        return;
    }
    if (address < 0xFF00) {
        gbMemory[address] = value;
        return;
    }
    gbWriteIoRegister(address, value);
}

u16 gbCopyMemory(u16 destination, u16 source, int count) {
    for (int i = 0; i < count; ++i) {
        const u16 s = source;
        u8 value;
        if (s >= 0xA000 && s < 0xC000)
            value = gbReadMemory(s);
        else if (s >= 0xE000 && s < 0xFE00)
            value = pageByte(s & 0xDFFF);
        else
            value = pageByte(s);
        pageByte(destination) = value;
        ++source;
        ++destination;
    }
    return destination;
}

void gbStartOamDma(u8 value) {
    if (gbOamDmaCopyPending) gbOamDmaDeferredCopy(true);
    // The DMG decodes 0xFE00 and 0xFF00 as work RAM.
    const u16 source =
        !gbCgbMode && value >= 0xFE ? static_cast<u16>((value - 0x20) << 8) : static_cast<u16>(value << 8);
    for (int i = 0; i < 160; ++i)
        gbOamDmaStaging[i] = readSourceByte(static_cast<u16>(source + i));
    const u64 now = gbCycleCounter;
    gbOamDmaCopySource = source;
    gbOamDmaCopyPending = true;
    gbOamDmaTransferStart = now + 2;
    gbOamDmaSrcBusClass = busClass(source);
    std::memset(gbOamDmaOverridden, 0, sizeof gbOamDmaOverridden);
    // A DMA restarted inside a running window keeps OAM blocked without a gap.
    if (now >= gbOamDmaBlockUntil || now + 2 < gbOamDmaBlockFrom) gbOamDmaBlockFrom = now + 2;
    gbOamDmaBlockUntil = now + 162;
    gbBusWatchersChanged();
    register_DMA = value;
    gbMemory[0xFF46] = value;
}

void gbOamDmaDeferredCopy(bool withOverrides) {
    gbLcdOnGlitchMode0 = false;
    gbOamDmaCopyPending = false;
    if (!withOverrides) {
        std::memcpy(gbMemory + 0xFE00, gbOamDmaStaging, 160);
        return;
    }
    for (int i = 0; i < 160; ++i)
        gbMemory[0xFE00 + i] = readSourceByte(static_cast<u16>(gbOamDmaCopySource + i));
    for (int i = 0; i < 160; ++i)
        if (gbOamDmaOverridden[i]) gbMemory[0xFE00 + i] = gbOamDmaOverride[i];
}
