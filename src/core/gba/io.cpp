// GBA I/O register writes: masks, the named register globals and the side effects of every register.
#include <algorithm>
#include <array>
#include "core/core_options.h"
#include "core/gba/bus.h"
#include "core/gba/gba.h"
#include "core/gba/machine_internal.h"
#include "core/gba/scheduler.h"
#include "core/gba/arm/arm.h"
#include "core/gba/render/render.h"
#include "core/sound/sound.h"

// Each global holds the value last stored for its register, and store() writes the I/O image in
// the same step so both agree. DISPCNT starts with bit 7 set, which writeDispcnt treats as forced
// blank.
u16 DISPCNT = 0x80, DISPSTAT, VCOUNT;
u16 BG0CNT, BG1CNT, BG2CNT, BG3CNT;
u16 BG0HOFS, BG0VOFS, BG1HOFS, BG1VOFS, BG2HOFS, BG2VOFS, BG3HOFS, BG3VOFS;
u16 BG2PA, BG2PB, BG2PC, BG2PD, BG2X_L, BG2X_H, BG2Y_L, BG2Y_H;
u16 BG3PA, BG3PB, BG3PC, BG3PD, BG3X_L, BG3X_H, BG3Y_L, BG3Y_H;
u16 WIN0H, WIN1H, WIN0V, WIN1V, WININ, WINOUT;
u16 MOSAIC, BLDMOD, COLEV, COLY;
u16 DM0SAD_L, DM0SAD_H, DM0DAD_L, DM0DAD_H, DM0CNT_L, DM0CNT_H;
u16 DM1SAD_L, DM1SAD_H, DM1DAD_L, DM1DAD_H, DM1CNT_L, DM1CNT_H;
u16 DM2SAD_L, DM2SAD_H, DM2DAD_L, DM2DAD_H, DM2CNT_L, DM2CNT_H;
u16 DM3SAD_L, DM3SAD_H, DM3DAD_L, DM3DAD_H, DM3CNT_L, DM3CNT_H;
u16 TM0D, TM0CNT, TM1D, TM1CNT, TM2D, TM2CNT, TM3D, TM3CNT;
// All ten key bits start set, and the 0x130 write only ORs bits in, so writes can set bits here
// but never clear them.
u16 P1 = 0x3FF;
u16 IE, IF, IME;

// First-access waits of WAITCNT codes 0-3 (also the SRAM waits), and the second-access waits of
// wait states 0, 1 and 2 for codes 0 and 1.
const u8 gamepakWaitState[4] = {4, 3, 2, 8};
// writeWaitcnt indexes each table by one WAITCNT bit: bit 4 for this one, bit 7 for the next, bit
// 10 for the last.
const u8 gamepakWaitState0[2] = {2, 1};
const u8 gamepakWaitState1[2] = {4, 1};
const u8 gamepakWaitState2[2] = {8, 1};

int32_t lastBgDisableVCount = -100;

namespace {

// Registers of 0x000-0x0FE whose only effect is a masked store, looked up by offset in one step.
struct PlainRegister {
    // An even offset below 0x100, so offset / 2 fits the 0x80-slot table; bits clear in mask are
    // stored as zero.
    u32 offset;
    u16 *global;
    u16 mask;
};
// A slot whose global is null marks an offset that CPUUpdateRegister handles in its switch
// instead.
struct PlainSlot {
    u16 *global;
    u16 mask;
};
constexpr u16 kAll = 0xFFFF;
// Order does not matter, since buildPlainTable places each entry by offset. For example, writing
// 0xFFFF to offset 0x010 stores 0x1FF in BG0HOFS.
constexpr PlainRegister kPlainRegisters[] = {
    {0x008, &BG0CNT, 0xDFFF},   {0x00A, &BG1CNT, 0xDFFF},   {0x00C, &BG2CNT, kAll},
    {0x00E, &BG3CNT, kAll},     {0x010, &BG0HOFS, 0x1FF},   {0x012, &BG0VOFS, 0x1FF},
    {0x014, &BG1HOFS, 0x1FF},   {0x016, &BG1VOFS, 0x1FF},   {0x018, &BG2HOFS, 0x1FF},
    {0x01A, &BG2VOFS, 0x1FF},   {0x01C, &BG3HOFS, 0x1FF},   {0x01E, &BG3VOFS, 0x1FF},
    {0x020, &BG2PA, kAll},      {0x022, &BG2PB, kAll},      {0x024, &BG2PC, kAll},
    {0x026, &BG2PD, kAll},      {0x030, &BG3PA, kAll},      {0x032, &BG3PB, kAll},
    {0x034, &BG3PC, kAll},      {0x036, &BG3PD, kAll},      {0x044, &WIN0V, kAll},
    {0x046, &WIN1V, kAll},      {0x048, &WININ, 0x3F3F},    {0x04A, &WINOUT, 0x3F3F},
    {0x04C, &MOSAIC, kAll},     {0x052, &COLEV, 0x1F1F},    {0x054, &COLY, 0x001F},
    {0x0B0, &DM0SAD_L, kAll},   {0x0B2, &DM0SAD_H, 0x07FF}, {0x0B4, &DM0DAD_L, kAll},
    {0x0B6, &DM0DAD_H, 0x07FF}, {0x0BC, &DM1SAD_L, kAll},   {0x0BE, &DM1SAD_H, 0x0FFF},
    {0x0C0, &DM1DAD_L, kAll},   {0x0C2, &DM1DAD_H, 0x07FF}, {0x0C8, &DM2SAD_L, kAll},
    {0x0CA, &DM2SAD_H, 0x0FFF}, {0x0CC, &DM2DAD_L, kAll},   {0x0CE, &DM2DAD_H, 0x07FF},
    {0x0D4, &DM3SAD_L, kAll},   {0x0D6, &DM3SAD_H, 0x0FFF}, {0x0D8, &DM3DAD_L, kAll},
    {0x0DA, &DM3DAD_H, 0x0FFF},
};
// Runs at compile time; value-initialised slots have a null global. If an offset were listed
// twice, the later entry would win.
constexpr std::array<PlainSlot, 0x80> buildPlainTable() {
    std::array<PlainSlot, 0x80> table{};
    for (const PlainRegister &r : kPlainRegisters)
        table[r.offset / 2] = {r.global, r.mask};
    return table;
}
constexpr std::array<PlainSlot, 0x80> kPlainTable = buildPlainTable();
// Checks only the count, not that offsets are distinct.
static_assert(sizeof kPlainRegisters / sizeof kPlainRegisters[0] == 43, "every plain register listed once");

// Lets channel n be handled by index; source, dest and count are the internal copies latched when
// the channel is enabled.
struct DmaRegisters {
    u16 *sadL, *sadH, *dadL, *dadH, *cntL, *cntH;
    u32 *source, *dest;
    int32_t *count;
    u16 countMask, controlMask;
};
// Channel 3 keeps all 16 count bits and bit 11 of its control word (0xFFE0), which the 0xF7E0 mask
// clears for channels 0-2.
const DmaRegisters kDma[4] = {
    {&DM0SAD_L, &DM0SAD_H, &DM0DAD_L, &DM0DAD_H, &DM0CNT_L, &DM0CNT_H, &dma0Source, &dma0Dest, &dma0Count,
     0x3FFF, 0xF7E0},
    {&DM1SAD_L, &DM1SAD_H, &DM1DAD_L, &DM1DAD_H, &DM1CNT_L, &DM1CNT_H, &dma1Source, &dma1Dest, &dma1Count,
     0x3FFF, 0xF7E0},
    {&DM2SAD_L, &DM2SAD_H, &DM2DAD_L, &DM2DAD_H, &DM2CNT_L, &DM2CNT_H, &dma2Source, &dma2Dest, &dma2Count,
     0x3FFF, 0xF7E0},
    {&DM3SAD_L, &DM3SAD_H, &DM3DAD_L, &DM3DAD_H, &DM3CNT_L, &DM3CNT_H, &dma3Source, &dma3Dest, &dma3Count,
     0xFFFF, 0xFFE0},
};

// Indexed by timer number, taken as (offset - 0x100) / 4 or (offset - 0x102) / 4.
int32_t *const kTimerReload[4] = {&timer0Reload, &timer1Reload, &timer2Reload, &timer3Reload};
u16 *const kTimerValue[4] = {&timer0Value, &timer1Value, &timer2Value, &timer3Value};
uint8_t *const kTimerOn[4] = {&timer0On, &timer1On, &timer2On, &timer3On};

// Callers pass the already-masked value, so the global and the image hold the same bits.
void store(u32 offset, u16 *global, u16 value) {
    *global = value;
    ioWrite16(offset, value);
}

void writeDispcnt(u16 value) {
    // Bit 3 is always cleared before storing.
    const u16 v = value & 0xFFF7;
    // Modes 6 and 7 do not exist: the previous value counts as the mode bits alone, so every enable
    // in the new value counts as newly set.
    const u16 old = dispcntMode(value) >= 6 ? u16(dispcntMode(value)) : DISPCNT;
    store(0x000, &DISPCNT, v);
    const int32_t vcount = VCOUNT;
    const int64_t now = int64_t(cpuAbsCycleNow());
    // A write that clears any BG enable (bits 8-11) on a visible line records that line. It counts
    // as the next line when a DISPSTAT-bit-1 HBlank IRQ was raised on this same line at least 190
    // cycles ago: raised at 1000, now 1200, vcount 50 gives 51.
    if ((old & ~v & 0x0F00) && vcount <= 159) {
        const bool late = (DISPSTAT & 2) && hblankIrqRaiseAbsCycle >= 0 &&
                          now - hblankIrqRaiseAbsCycle >= 190 && hblankIrqRaiseVCount == vcount;
        lastBgDisableVCount = vcount + (late ? 1 : 0);
    }
    // Only enable bits that go from clear to set.
    const int32_t on = v & ~old & 0x0F00;
    if (on == 0) {
        // With nothing newly enabled, the active mask follows the written value at once, filtered
        // by the user's mask.
        coreOptions.activeLayerMask = v & coreOptions.userLayerMask;
    } else {
        const bool raised = hblankIrqRaiseAbsCycle >= 0 && lastHblankPollCycle >= hblankIrqRaiseAbsCycle;
        const bool prevLine = hblankIrqRaiseVCount >= 0 && vcount == hblankIrqRaiseVCount + 1;
        const int64_t elapsed = now - hblankIrqRaiseAbsCycle;
        // A glitch is recorded only on a visible line, after an HBlank IRQ raised and polled on
        // the previous line with DISPSTAT bit 1 clear, and when a BG was disabled on the line just
        // before.
        if (vcount <= 159 && raised && !(DISPSTAT & 2) && prevLine && vcount - lastBgDisableVCount == 1) {
            const int threshold = biosTimings.spliceThreshold;
            pendingBgGlitchVCount = vcount;
            pendingBgGlitchBits = on;
            // With the built-in timings (threshold 270, at-or-above false), elapsed 250 selects
            // column 2 and elapsed 300 selects 0.
            pendingBgGlitchSpliceCol =
                (biosTimings.spliceAtOrAbove ? elapsed >= threshold : elapsed <= threshold) ? 2 : 0;
        }
        layerEnableDelay = (prevLine && !raised) ? 3 : 4;
        // Newly enabled layers are held out of the active mask for now; only layers already on
        // stay active.
        coreOptions.activeLayerMask = (v & ~on) & coreOptions.userLayerMask;
    }
    // Bits 13 and 14 of the active mask drive windowOn.
    windowOn = (coreOptions.activeLayerMask & 0x6000) != 0;
    // Applies when this write clears bit 7 that was set before and DISPSTAT bit 0 is clear.
    if (!(v & 0x80) && (old & 0x80) && !(DISPSTAT & 1)) {
        // Leaving forced blank mid-frame makes the LCD compare the line again at once.
        DISPSTAT &= ~3;
        // The DISPSTAT high byte is the compare line. On a match, bit 2 is written to the image
        // before the interrupt is raised, and bit 5 gates interrupt 0x04.
        if (VCOUNT == (DISPSTAT >> 8)) {
            DISPSTAT |= 4;
            ioWrite16(0x004, DISPSTAT);
            if (DISPSTAT & 0x20) raiseInterrupt(0x04, 0);
        } else {
            DISPSTAT &= ~4;
        }
        ioWrite16(0x004, DISPSTAT);
        layerDelayStep();
    }
    // Rendering is updated on every write, but the buffers are rebuilt only when BG enable bits
    // changed.
    CPUUpdateRender();
    if ((old ^ v) & 0x0F00) CPUUpdateRenderBuffers(false);
}

// Slot 14 takes the SRAM code, and each of the three wait states fills slots 8-9, 10-11 and 12-13.
// With v = 0, slots 8-9 get 4 and 2, a 32-bit access costs 4+1+2 = 7, and a sequential one costs
// 5.
void writeWaitcnt(u16 v) {
    const u8 sram = gamepakWaitState[v & 3];
    memoryWait[14] = memoryWaitSeq[14] = sram;
    // A 32-bit SRAM access counts as two accesses plus one, so code 3 (8 waits) gives 17.
    memoryWait32[14] = memoryWaitSeq32[14] = u8(2 * sram + 1);
    const u8 n[3] = {gamepakWaitState[(v >> 2) & 3], gamepakWaitState[(v >> 5) & 3],
                     gamepakWaitState[(v >> 8) & 3]};
    const u8 s[3] = {gamepakWaitState0[(v >> 4) & 1], gamepakWaitState1[(v >> 7) & 1],
                     gamepakWaitState2[(v >> 10) & 1]};
    for (int k = 0; k < 3; ++k) {
        // fixedCartTimings ignores the written codes and uses 3 and 1 for every region.
        const u8 nk = coreOptions.fixedCartTimings ? 3 : n[k];
        const u8 sk = coreOptions.fixedCartTimings ? 1 : s[k];
        for (int r = 8 + 2 * k; r < 10 + 2 * k; ++r) {
            memoryWait[r] = nk;
            memoryWaitSeq[r] = sk;
            memoryWait32[r] = u8(nk + 1 + sk);
            memoryWaitSeq32[r] = u8(2 * sk + 1);
        }
    }
    // Bit 14 enables prefetch, and every write resets the prefetch state.
    busPrefetchEnable = (v >> 14) & 1;
    busPrefetch = 0;
    busPrefetchCount = 0;
    // Bit 15 is cleared in the image.
    ioWrite16(0x204, v & 0x7FFF);
}

// Keeps bits 0-3 and 7-14 and sets bit 5 when bits 12 and 13 are both set: 0x3081 is stored as
// 0x30A1.
u16 siocntStoredValue(u16 v) {
    return u16((v & 0x7F8F) | ((v & 0x3000) == 0x3000 ? 0x20 : 0));
}

void writeSiocnt(u16 v) {
    if (!g_ioMem) return;
    const u16 rcnt = ioRead16(0x134);
    const u16 old = ioRead16(0x128);
    const unsigned mode = (v >> 12) & 3;
    // A transfer starts only on a rising start bit 7, with RCNT bits 14-15 clear, the internal
    // clock bit 0 set and mode 0 or 1.
    if ((v & 0x80) && (rcnt & 0xC000) == 0 && !(old & 0x80) && (v & 1) && mode <= 1) {
        // Internal clock at 256 KHz (64 cycles a bit) or 2 MHz (8 cycles a bit), plus the time the
        // handler takes to see the completion.
        const int bits = mode == 1 ? 32 : 8;
        const int perBit = (v & 2) ? 8 : 64;
        const int base = coreOptions.biosFileLoaded ? 16 : 37;
        // With mode 1, bit 1 set, no BIOS file and the default entry cost 3, the delay is 32*8 +
        // 37 - 3 = 290 cycles.
        gbaScheduler::Schedule(SioComplete, bits * perBit + base - irqEntryCost());
    }
    // The stored form is written whether or not a transfer was scheduled.
    ioWrite16(0x128, siocntStoredValue(v));
}

// The control word sits at 0xBA + 12n. Only a rising bit 15 latches source, dest and count from
// the register halves, so rewriting an enabled channel keeps its latched copies.
void writeDmaControl(int n, u16 value) {
    const DmaRegisters &d = kDma[n];
    const bool wasEnabled = *d.cntH & 0x8000;
    store(0xBA + 12 * n, d.cntH, value & d.controlMask);
    if ((value & 0x8000) && !wasEnabled) {
        *d.source = (u32(*d.sadH) << 16) | *d.sadL;
        *d.dest = (u32(*d.dadH) << 16) | *d.dadL;
        *d.count = *d.cntL;
        CPUCheckDMA(0, 1 << n);
    }
}

void writeTimerControl(int n, u16 value) {
    *kTimerValue[n] = value;
    // timerOn still holds the old state here, because the on/off change is deferred, so these
    // tests see real transitions.
    if (!(value & 0x80) && *kTimerOn[n]) timerDisableAbsCycle[n] = int64_t(cpuAbsCycleNow());
    if ((value & 0x80) && !*kTimerOn[n]) {
        timerEnableAbsCycle[n] = int64_t(cpuAbsCycleNow());
        timerReloadAtEnable[n] = u16(*kTimerReload[n]);
        IRQRecentTicks = 0;
    }
    // Applied after the interpreter returns, by applyTimer.
    timerOnOffDelay |= u8(1 << n);
    // Ends the current interpreter batch at once so the deferred change is applied without waiting
    // for the next event.
    cpuNextEvent = cpuTotalTicks;
}

// Each halfword becomes two byte events. 0x60 keeps bits 0-6 with a zero high byte, 0x80 masks its
// low byte with 0x77, and 0x84 passes only bit 7.
void writeSound(u32 offset, u16 value) {
    switch (offset) {
    case 0x60:
        soundEvent8(0x60, u8(value & 0x7F));
        soundEvent8(0x61, 0);
        break;
    case 0x80:
        soundEvent8(0x80, u8(value & 0x77));
        soundEvent8(0x81, u8(value >> 8));
        break;
    case 0x84:
        soundEvent8(0x84, u8(value & 0x80));
        soundEvent8(0x85, 0);
        break;
    default:
        soundEvent8(offset, u8(value));
        soundEvent8(offset + 1, u8(value >> 8));
        break;
    }
}

} // namespace

// Stores the SIOCNT form without the transfer scheduling that writeSiocnt does.
void SioStandaloneSiocntWrite(u16 value) {
    if (!g_ioMem) return;
    ioWrite16(0x128, siocntStoredValue(value));
}

// Mask choice: bits 14-15 both set gives 0xC1FC; otherwise either bit set, or SIOCNT bit 13, gives
// 0xC1FF; otherwise 0xC1F5. So 0x8003 is stored as 0x8003 and 0x0003 as 0x0001.
u16 SioStandaloneRcntWrite(u16 value, int playerId) {
    if (!g_ioMem) return 0;
    u16 stored;
    u16 siocnt = ioRead16(0x128);
    if ((value & 0xC000) == 0xC000)
        stored = value & 0xC1FC;
    else if (value >= 0x4000 || (siocnt & 0x2000))
        stored = value & 0xC1FF;
    else
        stored = value & 0xC1F5;
    ioWrite16(0x134, stored);
    // In SIOCNT mode 2, a nonzero RCNT with bit 15 clear rewrites SIOCNT bits 2-6: bit 3 is set,
    // bit 2 is set for a nonzero id, and the id goes in bits 4-5. Id 2 gives 0x2C.
    if (stored != 0 && ((siocnt >> 12) & 3) == 2 && !(stored & 0x8000)) {
        const unsigned id = unsigned(playerId) & 3;
        siocnt = u16((siocnt & ~0x007C) | 0x0008 | (id ? 0x0004 : 0) | (id << 4));
        ioWrite16(0x128, siocnt);
    }
    // Returns 0 when there is no I/O memory.
    return stored;
}

void CPUUpdateRegister(u32 address, u16 value) {
    // Aligns to a halfword within the 1 KiB I/O window. Offsets without a case go raw to the image
    // only.
    const u32 offset = address & 0x3FE;
    if (offset < 0x100 && kPlainTable[offset / 2].global) {
        store(offset, kPlainTable[offset / 2].global, value & kPlainTable[offset / 2].mask);
        return;
    }
    switch (offset) {
    case 0x000: writeDispcnt(value); break;
    // Bits 0-2 keep their current state, and only bits 3-5 and 8-15 take the written value.
    case 0x004: store(0x004, &DISPSTAT, u16((DISPSTAT & 0x0007) | (value & 0xFF38))); break;
    case 0x006: break; // VCOUNT is read-only
    // Each half of an affine reference point triggers a recompute; high halves keep 12 bits.
    case 0x028:
        store(offset, &BG2X_L, value);
        gfxUpdateBG2X();
        break;
    case 0x02A:
        store(offset, &BG2X_H, value & 0x0FFF);
        gfxUpdateBG2X();
        break;
    case 0x02C:
        store(offset, &BG2Y_L, value);
        gfxUpdateBG2Y();
        break;
    case 0x02E:
        store(offset, &BG2Y_H, value & 0x0FFF);
        gfxUpdateBG2Y();
        break;
    case 0x038:
        store(offset, &BG3X_L, value);
        gfxUpdateBG3X();
        break;
    case 0x03A:
        store(offset, &BG3X_H, value & 0x0FFF);
        gfxUpdateBG3X();
        break;
    case 0x03C:
        store(offset, &BG3Y_L, value);
        gfxUpdateBG3Y();
        break;
    case 0x03E:
        store(offset, &BG3Y_H, value & 0x0FFF);
        gfxUpdateBG3Y();
        break;
    case 0x040:
        store(offset, &WIN0H, value);
        CPUUpdateWindow0();
        break;
    case 0x042:
        store(offset, &WIN1H, value);
        CPUUpdateWindow1();
        break;
    case 0x050:
        store(offset, &BLDMOD, value & 0x3FFF);
        // Effects are on when either of bits 6-7 is set in the written value.
        fxOn = (value & 0xC0) != 0;
        CPUUpdateRender();
        break;
    case 0x060:
    case 0x062:
    case 0x064:
    case 0x068:
    case 0x06C:
    case 0x070:
    case 0x072:
    case 0x074:
    case 0x078:
    case 0x07C:
    case 0x080:
    case 0x084: writeSound(offset, value); break;
    case 0x082:
    case 0x088:
    case 0x090:
    case 0x092:
    case 0x094:
    case 0x096:
    case 0x098:
    case 0x09A:
    case 0x09C:
    case 0x09E:
    case 0x0A0:
    case 0x0A2:
    case 0x0A4:
    case 0x0A6: soundEvent16(offset, value); break;
    case 0x0B8:
    case 0x0C4:
    case 0x0D0:
    case 0x0DC: {
        // The count registers are write-only: the image reads 0.
        const DmaRegisters &d = kDma[(offset - 0xB8) / 12];
        *d.cntL = value & d.countMask;
        ioWrite16(offset, 0);
        break;
    }
    case 0x0BA:
    case 0x0C6:
    case 0x0D2:
    case 0x0DE: writeDmaControl(int((offset - 0xBA) / 12), value); break;
    case 0x100:
    case 0x104:
    case 0x108:
    case 0x10C: {
        // The image keeps showing the counter; the reload is only held internally.
        const int n = int((offset - 0x100) / 4);
        *kTimerReload[n] = value;
        // Only timers 0 and 1 affect the sound interpolation rate.
        if (n < 2) interp_rate();
        break;
    }
    case 0x102:
    case 0x106:
    case 0x10A:
    case 0x10E: writeTimerControl(int((offset - 0x102) / 4), value); break;
    case 0x120:
    case 0x122:
        // Data writes land only when RCNT is below 0x4000 and SIOCNT bits 12-13 equal 1.
        if (ioRead16(0x134) < 0x4000 && (ioRead16(0x128) & 0x3000) == 0x1000) ioWrite16(offset, value);
        break;
    case 0x124:
    case 0x126: break;
    case 0x128: writeSiocnt(value); break;
    case 0x12A:
        // Ignored while SIOCNT bits 12-13 are both set.
        if ((ioRead16(0x128) & 0x3000) != 0x3000) ioWrite16(offset, value);
        break;
    case 0x130:
        // Written bits read as released keys until the next pad latch.
        store(offset, &P1, P1 | (value & 0x03FF));
        break;
    case 0x132: ioWrite16(offset, value & 0xC3FF); break;
    case 0x134: SioStandaloneRcntWrite(value, 0); break;
    // Writing 1 to bits 0-2 clears them, while bit 6 can be set here but not cleared; all other
    // bits are kept.
    case 0x140: ioWrite16(offset, u16((ioRead16(offset) & ~(value & 7)) | (value & 0x40))); break;
    case 0x150:
    case 0x152: break;
    case 0x154:
    case 0x156:
        // Nothing is stored here; with RCNT at 0xC000 or above, bit 3 of 0x158 is set.
        if (ioRead16(0x134) >= 0xC000) ioWrite16(0x158, ioRead16(0x158) | 8);
        break;
    // Bits 1 and 3 keep their image value, and the rest take the written value.
    case 0x158: ioWrite16(offset, u16((ioRead16(offset) & 0x000A) | (value & 0xFFF5))); break;
    case 0x200:
        // An IE write passes ieWrite, so an accepted request is delivered after 1 cycle.
        store(offset, &IE, value & 0x3FFF);
        CPUTestIRQ(true, 0, false);
        break;
    case 0x202:
        // Writing 1 acknowledges a bit, so IF 0x0005 written with 0x0001 becomes 0x0004.
        store(offset, &IF, IF & ~value);
        CPUTestIRQ(false, 0, false);
        break;
    case 0x204: writeWaitcnt(value); break;
    case 0x208:
        store(offset, &IME, value & 1);
        CPUTestIRQ(true, 0, false);
        break;
    // Bit 0 is cleared.
    case 0x300: ioWrite16(offset, value & 0xFFFE); break;
    default: ioWrite16(offset, value); break;
    }
}

void CPUUpdateRegisterByte(u32 offset, u8 value) {
    offset &= 0x3FF;
    const u32 half = offset & 0x3FE;
    u16 other;
    // The timer reload offsets qualify because bit 1 of half is clear there.
    if (half == 0x202)
        other = 0; // only this byte's interrupts are acknowledged
    else if (half >= 0x100 && half <= 0x10C && (half & 2) == 0)
        other = u16(*kTimerReload[(half - 0x100) / 4]); // the image there shows the counter
    else
        other = ioRead16(half);
    // Merges the written byte into the other half: offset 0x209, value 0x12 and other 0x0034 give
    // 0x1234.
    const u16 merged = (offset & 1) ? u16((other & 0x00FF) | (value << 8)) : u16((other & 0xFF00) | value);
    CPUUpdateRegister(half, merged);
}
