// GBA save-state image (version 11): one flat little-endian image of the processor, registers, memories,
// cartridge peripherals and the sound chunk, in a fixed order without tags.
#include <algorithm>
#include <cstring>
#include <iterator>
#include "core/core_options.h"
#include "core/gba/arm/arm.h"
#include "core/gba/bus.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/gba/machine_internal.h"
#include "core/gba/render/render.h"
#include "core/gba/scheduler.h"
#include "core/sound/sound.h"
#include "core/system.h"
#include "core/util.h"

namespace {

constexpr int kStateVersion = 11;
constexpr size_t kPixStateBytes = 240 * 160 * 4;
// Sizes of the blocks whose layout the image fixes.
constexpr size_t kHeaderBytes = 4 + 16 + 4;
constexpr size_t kRegBytes = 45 * 4;
constexpr size_t kStructBytes = 267;
constexpr size_t kCpuTailBytes = 4 + 4;       // stopState, IRQTicks
constexpr size_t kDmaBlockBytes = 4 * 4 + 16; // version 11 only
constexpr size_t kMemoryBytes = 0x8000 + 0x400 + 0x40000 + 0x20000 + 0x400 + kPixStateBytes + 0x400;
constexpr size_t kEepromBytes = 8741;
constexpr size_t kFlashBytes = 131088;
constexpr size_t kSoundBytes = 440;
constexpr size_t kRtcBytes = 48;
constexpr size_t kMatrixBytes = 80;
constexpr size_t kImageBytes = kHeaderBytes + kRegBytes + kStructBytes + kCpuTailBytes + kDmaBlockBytes +
                               kMemoryBytes + kEepromBytes + kFlashBytes + kSoundBytes + kRtcBytes;
static_assert(kImageBytes == 723484, "the version 11 image layout");
static_assert(sizeof(RtcClockState) == kRtcBytes && sizeof(MatrixMapper) == kMatrixBytes);

// Offset of armMode inside the image: the loader checks it before it changes anything.
constexpr size_t kArmModeOffset = 463;

// Raw bytes of the image's one-byte flags; they are normalised when committed.
u8 stateFxOn, stateWindowOn;

const variable_desc saveGameStruct[] = {
    {&DISPCNT, 2},
    {&DISPSTAT, 2},
    {&VCOUNT, 2},
    {&BG0CNT, 2},
    {&BG1CNT, 2},
    {&BG2CNT, 2},
    {&BG3CNT, 2},
    {&BG0HOFS, 2},
    {&BG0VOFS, 2},
    {&BG1HOFS, 2},
    {&BG1VOFS, 2},
    {&BG2HOFS, 2},
    {&BG2VOFS, 2},
    {&BG3HOFS, 2},
    {&BG3VOFS, 2},
    {&BG2PA, 2},
    {&BG2PB, 2},
    {&BG2PC, 2},
    {&BG2PD, 2},
    {&BG2X_L, 2},
    {&BG2X_H, 2},
    {&BG2Y_L, 2},
    {&BG2Y_H, 2},
    {&BG3PA, 2},
    {&BG3PB, 2},
    {&BG3PC, 2},
    {&BG3PD, 2},
    {&BG3X_L, 2},
    {&BG3X_H, 2},
    {&BG3Y_L, 2},
    {&BG3Y_H, 2},
    {&WIN0H, 2},
    {&WIN1H, 2},
    {&WIN0V, 2},
    {&WIN1V, 2},
    {&WININ, 2},
    {&WINOUT, 2},
    {&MOSAIC, 2},
    {&BLDMOD, 2},
    {&COLEV, 2},
    {&COLY, 2},
    {&DM0SAD_L, 2},
    {&DM0SAD_H, 2},
    {&DM0DAD_L, 2},
    {&DM0DAD_H, 2},
    {&DM0CNT_L, 2},
    {&DM0CNT_H, 2},
    {&DM1SAD_L, 2},
    {&DM1SAD_H, 2},
    {&DM1DAD_L, 2},
    {&DM1DAD_H, 2},
    {&DM1CNT_L, 2},
    {&DM1CNT_H, 2},
    {&DM2SAD_L, 2},
    {&DM2SAD_H, 2},
    {&DM2DAD_L, 2},
    {&DM2DAD_H, 2},
    {&DM2CNT_L, 2},
    {&DM2CNT_H, 2},
    {&DM3SAD_L, 2},
    {&DM3SAD_H, 2},
    {&DM3DAD_L, 2},
    {&DM3DAD_H, 2},
    {&DM3CNT_L, 2},
    {&DM3CNT_H, 2},
    {&TM0D, 2},
    {&TM0CNT, 2},
    {&TM1D, 2},
    {&TM1CNT, 2},
    {&TM2D, 2},
    {&TM2CNT, 2},
    {&TM3D, 2},
    {&TM3CNT, 2},
    {&P1, 2},
    {&IE, 2},
    {&IF, 2},
    {&IME, 2},
    {&holdState, 1},
    {&holdType, 4},
    {&lcdTicks, 4},
    {&timer0On, 1},
    {&timer0Ticks, 4},
    {&timer0Reload, 4},
    {&timer0ClockReload, 4},
    {&timer1On, 1},
    {&timer1Ticks, 4},
    {&timer1Reload, 4},
    {&timer1ClockReload, 4},
    {&timer2On, 1},
    {&timer2Ticks, 4},
    {&timer2Reload, 4},
    {&timer2ClockReload, 4},
    {&timer3On, 1},
    {&timer3Ticks, 4},
    {&timer3Reload, 4},
    {&timer3ClockReload, 4},
    {&dma0Source, 4},
    {&dma0Dest, 4},
    {&dma1Source, 4},
    {&dma1Dest, 4},
    {&dma2Source, 4},
    {&dma2Dest, 4},
    {&dma3Source, 4},
    {&dma3Dest, 4},
    {&stateFxOn, 1},
    {&stateWindowOn, 1},
    {&N_FLAG, 1},
    {&C_FLAG, 1},
    {&Z_FLAG, 1},
    {&V_FLAG, 1},
    {&armState, 1},
    {&armIrqEnable, 1},
    {&armNextPC, 4},
    {&armMode, 4},
    {&coreOptions.saveType, 4},
    {nullptr, 0},
};

size_t tableBytes(const variable_desc *t) {
    size_t n = 0;
    for (; t->address; ++t)
        n += size_t(t->size);
    return n;
}

bool isMatrixCartridge() {
    return pristineRomSize > 0x2000000 && g_rom && g_rom[0xAC] == 'M';
}

bool validArmMode(u32 mode) {
    switch (mode) {
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x17:
    case 0x1B:
    case 0x1F: return true;
    default: return false;
    }
}

// The memory blocks in image order; the frame buffer block is handled apart (it may be absent).
struct MemoryBlock {
    u8 **memory;
    size_t size;
};
const MemoryBlock kMemoryBlocksBeforePix[] = {
    {&g_internalRAM, 0x8000}, {&g_paletteRAM, 0x400}, {&g_workRAM, 0x40000},
    {&g_vram, 0x20000},       {&g_oam, 0x400},
};

void normaliseFlag(u8 &flag) {
    flag = flag ? 1 : 0;
}

// Fields that bound loops, index buffers or pick a mode are brought into range; a consistent image is
// left exactly as written.
void clampLoadedFields() {
    normaliseFlag(N_FLAG);
    normaliseFlag(Z_FLAG);
    normaliseFlag(C_FLAG);
    normaliseFlag(V_FLAG);
    normaliseFlag(armState);
    normaliseFlag(armIrqEnable);
    normaliseFlag(holdState);
    armNextPC &= armState ? ~3u : ~1u;

    // One LCD state lasts at most a line's drawing period.
    lcdTicks = std::clamp<int32_t>(lcdTicks, 0, 1232);
    if (VCOUNT >= 228) VCOUNT = 0;
    IRQTicks = std::clamp<int32_t>(IRQTicks, 0, 1 << 20);

    uint8_t *on[4] = {&timer0On, &timer1On, &timer2On, &timer3On};
    int32_t *ticks[4] = {&timer0Ticks, &timer1Ticks, &timer2Ticks, &timer3Ticks};
    int32_t *reload[4] = {&timer0Reload, &timer1Reload, &timer2Reload, &timer3Reload};
    int32_t *shift[4] = {&timer0ClockReload, &timer1ClockReload, &timer2ClockReload, &timer3ClockReload};
    for (int n = 0; n < 4; ++n) {
        normaliseFlag(*on[n]);
        *reload[n] &= 0xFFFF;
        const int32_t s = *shift[n];
        if (s != 0 && s != 6 && s != 8 && s != 10) *shift[n] = 0;
        // A countdown never exceeds one full period of the slowest prescaler.
        *ticks[n] = std::clamp<int32_t>(*ticks[n], 0, 0x10000 << 10);
    }
}

// The clock a load starts from. The image carries no clock; every stamp the machine keeps is rebuilt
// relative to this one, so any value serves as long as each load of an image uses the same.
constexpr uint64_t kLoadClock = uint64_t(1) << 32;

// The LCD state of a visible or VBlank line lasts this long; lcdTicks counts down to its end.
constexpr int32_t kDrawCycles = 1008, kHblankCycles = 224;

// Events the LCD had scheduled and that were still on their way when the image was written. A frame
// ends in the event pass that starts the HBlank of line 159, so an image written between frames is
// often taken before the HBlank request and the HBlank DMA of that line have fired. The image places
// the HBlank start exactly: lcdTicks has counted down since it from a full HBlank. Whatever a
// transition schedules lies at a fixed distance from it, so what was due after the image was written
// is still due after the load, at the same distance.
void rebuildLcdEvents() {
    const uint64_t now = cpuAbsCycleNow();
    const bool hblank = (DISPSTAT & 2) != 0;
    // Cycles since the HBlank that is current, or that ended the previous line.
    const int64_t sinceHblank = hblank ? kHblankCycles - lcdTicks : kHblankCycles + kDrawCycles - lcdTicks;
    const int64_t hblankStart = int64_t(now) - sinceHblank;
    const int32_t hblankLine = hblank ? VCOUNT : (VCOUNT ? VCOUNT - 1 : 227);
    lcdNextEventAbsCycle = int64_t(now) + lcdTicks;
    // The HBlank request reaches IF one cycle into HBlank, HBlank DMA starts two cycles in.
    hblankIrqRaiseVCount = (DISPSTAT & 0x10) ? hblankLine : -1;
    hblankIrqRaiseAbsCycle = (DISPSTAT & 0x10) ? hblankStart + 1 : -1;
    g_hdmaActAbs = hblankLine <= 159 ? hblankStart + 2 : -1;
    if (!hblank) return;
    if ((DISPSTAT & 0x10) && sinceHblank < 1) gbaScheduler::Schedule(HblankIrq, int(1 - sinceHblank));
    if (VCOUNT <= 159 && sinceHblank < 2) gbaScheduler::Schedule(HblankDma, int(2 - sinceHblank));
}

// A channel takes its unit count from DMnCNT_L when it is enabled and again at each repeat, and a transfer
// never stops part-way, so between transfers the count is the register's.
void rebuildDmaCounts() {
    dma0Count = DM0CNT_L;
    dma1Count = DM1CNT_L;
    dma2Count = DM2CNT_L;
    dma3Count = DM3CNT_L;
}

// Whether the current line lies inside each window vertically: the LCD turns it on at the window's top
// line and off at its bottom line, so it follows from the line and WINnV as long as they have not
// changed since the window's top line.
void rebuildWindowLines() {
    const u16 winV[2] = {WIN0V, WIN1V};
    bool *active[2] = {&winYActive0, &winYActive1};
    for (int n = 0; n < 2; ++n) {
        const unsigned top = winV[n] >> 8, bottom = winV[n] & 0xFF, line = VCOUNT;
        *active[n] = top <= bottom ? (line >= top && line < bottom) : (line >= top || line < bottom);
    }
}

// The interrupt the CPU has yet to take. A delivery takes a fixed delay after its request; the one
// request whose time the image places is the HBlank request, so a pending HBlank interrupt is
// delivered where it was due and any other at the delay of a new request.
void rebuildInterruptDelivery() {
    irqDelayMatured = 0;
    if (!(IE & IF)) return;
    int extraDelay = 0;
    if ((IE & IF) == 0x02 && (DISPSTAT & 3) == 2 && (DISPSTAT & 0x10)) {
        const int32_t sinceRequest = kHblankCycles - lcdTicks - 1;
        extraDelay = 6 - sinceRequest;
    }
    CPUTestIRQ(false, extraDelay, false);
}

// The image's copy of the I/O area holds the unused addresses 0x302-0x3FF, where nothing on the bus
// answers: reads there see the open bus, never the stored bytes, so what a program stores there is lost
// to nobody. Images this core writes keep there, behind a marker, the machine state a run depends on
// that the fixed fields have no place for; the load puts it back over what it rebuilt, so the run
// continues exactly. Without the marker (images of other writers) that state is rebuilt alone.
// Little-endian words.
constexpr u32 kReplayIoOffset = 0x304;
constexpr u32 kReplayMarker = 0x4D504C52; // "RLPM"
struct MachineReplay {
    u32 marker;
    u32 clockPhase; // the clock's low bits, on which the timer prescalers' phases rest
    u32 swiTicks;   // an emulated BIOS call's wait still to pay
    u32 layerDelay; // layerEnableDelay
    u32 heldLayers; // layers enabled in DISPCNT that do not show yet
    u32 glitchBits, glitchVCount, glitchSpliceCol;
    u32 lastBgDisableVCount;
    u32 sinceHblankPoll; // cycles since the last DISPSTAT read, at most kLongAgo
    u32 biosWord, biosCallActive, biosCallStack;
    u32 irqRecentTicks;
    u32 wakeCharge;
    u32 timerPeriod1Armed;
    u32 timerSinceEnable[4]; // cycles since the enabling write, less whole periods
    u32 timerReloadAtEnable[4];
    int32_t soundSideTails[kSoundSideTailWords];
};
static_assert(sizeof(MachineReplay) % 4 == 0 && kReplayIoOffset + sizeof(MachineReplay) <= 0x400);
constexpr int64_t kLongAgo = int64_t(1) << 30;
// The clock's phase that matters: the widest timer prescaler is 1024 cycles.
constexpr uint64_t kClockPhaseMask = 1023;

// Writes the I/O area into the image with the record in its unused part.
void saveMachineReplay(u8 *io, const u8 *ioMem) {
    std::memcpy(io, ioMem, 0x400);
    MachineReplay r{};
    const int64_t now = int64_t(cpuAbsCycleNow());
    r.marker = kReplayMarker;
    r.clockPhase = u32(uint64_t(now) & kClockPhaseMask);
    r.swiTicks = u32(SWITicks);
    r.layerDelay = u32(layerEnableDelay);
    r.heldLayers = u32(coreOptions.userLayerMask & DISPCNT & ~coreOptions.activeLayerMask & 0x0F00);
    r.glitchBits = u32(pendingBgGlitchBits);
    r.glitchVCount = u32(pendingBgGlitchVCount);
    r.glitchSpliceCol = u32(pendingBgGlitchSpliceCol);
    r.lastBgDisableVCount = u32(lastBgDisableVCount);
    r.sinceHblankPoll =
        u32(lastHblankPollCycle < 0 ? kLongAgo : std::clamp<int64_t>(now - lastHblankPollCycle, 0, kLongAgo));
    r.biosWord = biosProtected;
    r.biosCallActive = irqBiosCallActive;
    r.biosCallStack = irqBiosCallStack;
    r.irqRecentTicks = u32(IRQRecentTicks);
    r.wakeCharge = u32(pendingWakeCharge);
    r.timerPeriod1Armed = timerPeriod1Armed;
    const uint8_t on[4] = {timer0On, timer1On, timer2On, timer3On};
    for (int n = 0; n < 4; ++n) {
        r.timerSinceEnable[n] = u32(timerReducedSinceEnable(n, now));
        r.timerReloadAtEnable[n] = on[n] ? timerReloadAtEnable[n] : 0; // a stopped timer's is never read
    }
    soundSaveSideTails(r.soundSideTails);
    const u32 *words = reinterpret_cast<const u32 *>(&r);
    for (size_t i = 0; i < sizeof r / 4; ++i)
        writeLE32(io + kReplayIoOffset + 4 * i, words[i]);
}

// Reads the record out of the loaded I/O image and clears its place there.
bool takeMachineReplay(MachineReplay &r) {
    u32 *words = reinterpret_cast<u32 *>(&r);
    for (size_t i = 0; i < sizeof r / 4; ++i)
        words[i] = readLE32(g_ioMem + kReplayIoOffset + 4 * i);
    std::memset(g_ioMem + kReplayIoOffset, 0, sizeof r);
    return r.marker == kReplayMarker;
}

// Puts the recorded state back over what rebuildAfterLoad derived. Values that bound a wait or index
// a line are brought into range; a record this core wrote is left as it is.
void restoreMachineReplay(const MachineReplay &r) {
    const int64_t now = int64_t(cpuAbsCycleNow());
    SWITicks = std::clamp<int32_t>(int32_t(r.swiTicks), 0, 1 << 24);
    layerEnableDelay = std::clamp<int32_t>(int32_t(r.layerDelay), 0, 4);
    if (layerEnableDelay > 1) coreOptions.activeLayerMask &= ~int32_t(r.heldLayers & 0x0F00);
    pendingBgGlitchBits = int32_t(r.glitchBits & 0x0F00);
    pendingBgGlitchVCount = std::clamp<int32_t>(int32_t(r.glitchVCount), -1, 227);
    pendingBgGlitchSpliceCol = std::clamp<int32_t>(int32_t(r.glitchSpliceCol), 0, 2);
    lastBgDisableVCount = std::clamp<int32_t>(int32_t(r.lastBgDisableVCount), -100, 228);
    lastHblankPollCycle = now - std::clamp<int64_t>(r.sinceHblankPoll, 0, kLongAgo);
    biosProtected = r.biosWord;
    irqBiosCallActive = r.biosCallActive ? 1 : 0;
    irqBiosCallStack = r.biosCallStack;
    IRQRecentTicks = std::clamp<int32_t>(int32_t(r.irqRecentTicks), 0, 130);
    pendingWakeCharge = std::clamp<int32_t>(int32_t(r.wakeCharge), 0, 64);
    timerPeriod1Armed = u8(r.timerPeriod1Armed & 1);
    for (int n = 0; n < 4; ++n)
        timerRestoreSinceEnable(n, std::clamp<int64_t>(r.timerSinceEnable[n], 0, int64_t(1) << 28),
                                u16(r.timerReloadAtEnable[n]));
    soundLoadSideTails(r.soundSideTails);
}

// The internal reference points of BG2 and BG3 move by (PB, PD) with every line drawn and are reloaded
// from the reference registers only at line 0 and on a write. An image written between frames is
// followed by line 0, so the load reloads them; but a transfer that runs past a frame's end stops the
// run at whatever line it ends on, and the lines of that frame still to be drawn continue from the points
// as they stood. Such an image carries them behind a marker, after the machine record; images written
// between frames leave those bytes as they were. Little-endian words.
constexpr u32 kAffineIoOffset = 0x3E4;
constexpr u32 kAffineMarker = 0x46464152; // "RAFF"
struct AffinePoints {
    u32 marker;
    u32 bg2x, bg2y, bg3x, bg3y;
};
static_assert(kReplayIoOffset + sizeof(MachineReplay) <= kAffineIoOffset &&
              kAffineIoOffset + sizeof(AffinePoints) <= 0x400);

// Whether a line of the current frame is still to be drawn from the points as they stand.
bool midFrame() {
    return VCOUNT < 159 || (VCOUNT == 159 && !(DISPSTAT & 2));
}

void saveAffinePoints(u8 *io) {
    if (!midFrame()) return;
    const u32 words[] = {kAffineMarker, u32(gfxBG2X), u32(gfxBG2Y), u32(gfxBG3X), u32(gfxBG3Y)};
    static_assert(sizeof words == sizeof(AffinePoints));
    for (size_t i = 0; i < std::size(words); ++i)
        writeLE32(io + kAffineIoOffset + 4 * i, words[i]);
}

// Reads the points out of the loaded I/O image and clears their place there; false without the marker,
// and the bytes are then left alone.
bool takeAffinePoints(AffinePoints &a) {
    if (readLE32(g_ioMem + kAffineIoOffset) != kAffineMarker) return false;
    u32 *words = reinterpret_cast<u32 *>(&a);
    for (size_t i = 0; i < sizeof a / 4; ++i)
        words[i] = readLE32(g_ioMem + kAffineIoOffset + 4 * i);
    std::memset(g_ioMem + kAffineIoOffset, 0, sizeof a);
    return true;
}

// State the image does not carry is rebuilt from what it does carry, and everything that only lives
// within one event batch or one instruction starts as it does at a batch's end, so that nothing from
// before the load acts afterwards and every load of one image runs the same way.
void rebuildAfterLoad(const MachineReplay *replay, const AffinePoints *points) {
    clearInFlightState();
    cpuAbsBase = kLoadClock + (replay ? replay->clockPhase & kClockPhaseMask : 0);
    gfxNewFrame();
    if (points) {
        gfxBG2X = int32_t(points->bg2x);
        gfxBG2Y = int32_t(points->bg2y);
        gfxBG3X = int32_t(points->bg3x);
        gfxBG3Y = int32_t(points->bg3y);
    }
    // Sprites are drawn from the OAM copy taken at the last visible line's HBlank (line 159's for line
    // 0), which the image does not hold. An image is written right after that copy, at a frame's end,
    // where the CPU has stopped; only a transfer that HBlank starts can have written OAM since. Whatever
    // the copy held before the load belongs to another run.
    if (g_oamShadow && g_oam) std::memcpy(g_oamShadow, g_oam, 0x400);
    irqRebuildAfterLoad();
    rebuildWindowLines();
    rebuildDmaCounts();
    rebuildLcdEvents();
    lcdRebuildFetchMask();
    timerRebuildStampsAfterLoad();
    if (replay) restoreMachineReplay(*replay);
    rebuildInterruptDelivery();
}

} // namespace

unsigned CPUWriteState(u8 *buffer) {
    if (!buffer || !g_rom || !g_ioMem) return 0;
    u8 *p = buffer;
    utilWriteIntMem(p, kStateVersion);
    utilWriteMem(p, g_rom + 0xA0, 16);
    utilWriteIntMem(p, coreOptions.biosFileLoaded);
    utilWriteMem(p, reg, sizeof reg);
    stateFxOn = fxOn ? 1 : 0;
    stateWindowOn = windowOn ? 1 : 0;
    utilWriteDataMem(p, saveGameStruct);
    utilWriteIntMem(p, stopState ? 1 : 0);
    utilWriteIntMem(p, IRQTicks);
    utilWriteIntMem(p, cpuDmaRunning ? 1 : 0);
    utilWriteIntMem(p, int(cpuDmaPC));
    utilWriteIntMem(p, cpuDmaCount);
    utilWriteIntMem(p, int(cpuDmaBusValue));
    utilWriteMem(p, cpuDmaLatchData, sizeof cpuDmaLatchData);
    for (const MemoryBlock &b : kMemoryBlocksBeforePix)
        utilWriteMem(p, *b.memory, unsigned(b.size));
    if (g_pix) {
        utilWriteMem(p, g_pix, unsigned(kPixStateBytes));
    } else {
        std::memset(p, 0, kPixStateBytes);
        p += kPixStateBytes;
    }
    saveMachineReplay(p, g_ioMem);
    saveAffinePoints(p);
    p += 0x400;
    eepromSaveGame(p);
    flashSaveGame(p);
    soundSaveGame(p);
    rtcSaveGame(p);
    if (isMatrixCartridge()) utilWriteMem(p, &GBAMatrix, sizeof GBAMatrix);
    return unsigned(p - buffer);
}

bool CPUReadState(const u8 *image, size_t size) {
    if (!image || !g_rom || !g_ioMem || size < kHeaderBytes) return false;

    // Everything is checked before anything changes: version, identity, length and the processor mode.
    const int version = int(readLE32(image));
    if (version < 1 || version > kStateVersion) return false;
    if (std::memcmp(image + 4, g_rom + 0xA0, 16) != 0) return false;
    const bool matrix = isMatrixCartridge();
    const size_t expected = kImageBytes - (version < 11 ? kDmaBlockBytes : 0) + (matrix ? kMatrixBytes : 0);
    if (size < expected) {
        log("Save state refused: %zu bytes where %zu are needed\n", size, expected);
        return false;
    }
    if (!validArmMode(readLE32(image + kArmModeOffset))) {
        log("Save state refused: invalid processor mode\n");
        return false;
    }

    StateReader in(image, expected);
    in.cur += kHeaderBytes; // version, identity and the BIOS word, which has no effect
    utilReadMem(reg, in, sizeof reg);
    utilReadDataMem(in, saveGameStruct);
    fxOn = stateFxOn != 0;
    windowOn = stateWindowOn != 0;
    stopState = utilReadIntMem(in) != 0 ? 1 : 0;
    IRQTicks = std::max(0, utilReadIntMem(in));
    if (version >= 11) {
        cpuDmaRunning = utilReadIntMem(in) != 0 ? 1 : 0;
        cpuDmaPC = u32(utilReadIntMem(in));
        cpuDmaCount = utilReadIntMem(in);
        cpuDmaBusValue = u32(utilReadIntMem(in));
        utilReadMem(cpuDmaLatchData, in, sizeof cpuDmaLatchData);
    }
    for (const MemoryBlock &b : kMemoryBlocksBeforePix)
        utilReadMem(*b.memory, in, unsigned(b.size));
    if (g_pix)
        utilReadMem(g_pix, in, unsigned(kPixStateBytes));
    else
        in.cur += kPixStateBytes;
    utilReadMem(g_ioMem, in, 0x400);
    eepromReadGame(in);
    flashReadGame(in);
    soundReadGame(in);
    rtcReadGame(in);
    MatrixMapper stateMatrix{};
    if (matrix) utilReadMem(&stateMatrix, in, sizeof stateMatrix);
    if (in.failed) return false; // a sound snapshot the chip refused; the frontend puts the machine back
    clampLoadedFields();

    // Derived state.
    coreOptions.activeLayerMask = coreOptions.userLayerMask & DISPCNT;
    // In modes 6 and 7 the composer of the last valid mode stays; the image does not say which that was,
    // so the load starts from the reset's choice rather than from whatever ran before it.
    renderLine = mode0RenderLine;
    CPUUpdateRender();
    CPUUpdateRenderBuffers(true);
    CPUUpdateWindow0();
    CPUUpdateWindow1();
    SetSaveType(coreOptions.saveType);
    armRefillPrefetch();
    CPUUpdateRegister(0x204, u16(g_ioMem[0x204] | (g_ioMem[0x205] << 8)));
    if (matrix) {
        for (u32 page = 0; page < 16; ++page) {
            GBAMatrix.sourceOffset = stateMatrix.pageMap[page];
            GBAMatrix.windowOffset = page * 512;
            GBAMatrix.length = 512;
            GBAMatrix.pageMap[page] = stateMatrix.pageMap[page];
            GBAMatrixRemap(&GBAMatrix);
        }
        GBAMatrix.command = stateMatrix.command;
        GBAMatrix.sourceOffset = stateMatrix.sourceOffset;
        GBAMatrix.windowOffset = stateMatrix.windowOffset;
        GBAMatrix.length = stateMatrix.length;
    }
    MachineReplay replay;
    const bool exact = takeMachineReplay(replay);
    AffinePoints points;
    const bool drawing = takeAffinePoints(points);
    rebuildAfterLoad(exact ? &replay : nullptr, drawing ? &points : nullptr);
    return true;
}

size_t gbaStateStructSize() {
    return tableBytes(saveGameStruct);
}
