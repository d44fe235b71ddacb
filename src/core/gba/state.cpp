// GBA save-state image (version 11): one flat little-endian image of the processor, registers, memories,
// cartridge peripherals and the sound chunk, in a fixed order without tags.
#include <algorithm>
#include <cstring>
#include "core/core_options.h"
#include "core/gba/arm/arm.h"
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
    {&DISPCNT, 2},  {&DISPSTAT, 2}, {&VCOUNT, 2},   {&BG0CNT, 2},   {&BG1CNT, 2},   {&BG2CNT, 2},
    {&BG3CNT, 2},   {&BG0HOFS, 2},  {&BG0VOFS, 2},  {&BG1HOFS, 2},  {&BG1VOFS, 2},  {&BG2HOFS, 2},
    {&BG2VOFS, 2},  {&BG3HOFS, 2},  {&BG3VOFS, 2},  {&BG2PA, 2},    {&BG2PB, 2},    {&BG2PC, 2},
    {&BG2PD, 2},    {&BG2X_L, 2},   {&BG2X_H, 2},   {&BG2Y_L, 2},   {&BG2Y_H, 2},   {&BG3PA, 2},
    {&BG3PB, 2},    {&BG3PC, 2},    {&BG3PD, 2},    {&BG3X_L, 2},   {&BG3X_H, 2},   {&BG3Y_L, 2},
    {&BG3Y_H, 2},   {&WIN0H, 2},    {&WIN1H, 2},    {&WIN0V, 2},    {&WIN1V, 2},    {&WININ, 2},
    {&WINOUT, 2},   {&MOSAIC, 2},   {&BLDMOD, 2},   {&COLEV, 2},    {&COLY, 2},     {&DM0SAD_L, 2},
    {&DM0SAD_H, 2}, {&DM0DAD_L, 2}, {&DM0DAD_H, 2}, {&DM0CNT_L, 2}, {&DM0CNT_H, 2}, {&DM1SAD_L, 2},
    {&DM1SAD_H, 2}, {&DM1DAD_L, 2}, {&DM1DAD_H, 2}, {&DM1CNT_L, 2}, {&DM1CNT_H, 2}, {&DM2SAD_L, 2},
    {&DM2SAD_H, 2}, {&DM2DAD_L, 2}, {&DM2DAD_H, 2}, {&DM2CNT_L, 2}, {&DM2CNT_H, 2}, {&DM3SAD_L, 2},
    {&DM3SAD_H, 2}, {&DM3DAD_L, 2}, {&DM3DAD_H, 2}, {&DM3CNT_L, 2}, {&DM3CNT_H, 2}, {&TM0D, 2},
    {&TM0CNT, 2},   {&TM1D, 2},     {&TM1CNT, 2},   {&TM2D, 2},     {&TM2CNT, 2},   {&TM3D, 2},
    {&TM3CNT, 2},   {&P1, 2},       {&IE, 2},       {&IF, 2},       {&IME, 2},
    {&holdState, 1},          {&holdType, 4},           {&lcdTicks, 4},
    {&timer0On, 1},           {&timer0Ticks, 4},        {&timer0Reload, 4},        {&timer0ClockReload, 4},
    {&timer1On, 1},           {&timer1Ticks, 4},        {&timer1Reload, 4},        {&timer1ClockReload, 4},
    {&timer2On, 1},           {&timer2Ticks, 4},        {&timer2Reload, 4},        {&timer2ClockReload, 4},
    {&timer3On, 1},           {&timer3Ticks, 4},        {&timer3Reload, 4},        {&timer3ClockReload, 4},
    {&dma0Source, 4},         {&dma0Dest, 4},           {&dma1Source, 4},          {&dma1Dest, 4},
    {&dma2Source, 4},         {&dma2Dest, 4},           {&dma3Source, 4},          {&dma3Dest, 4},
    {&stateFxOn, 1},          {&stateWindowOn, 1},
    {&N_FLAG, 1},             {&C_FLAG, 1},             {&Z_FLAG, 1},              {&V_FLAG, 1},
    {&armState, 1},           {&armIrqEnable, 1},       {&armNextPC, 4},           {&armMode, 4},
    {&coreOptions.saveType, 4},
    {nullptr, 0},
};

size_t tableBytes(const variable_desc *t) {
    size_t n = 0;
    for (; t->address; ++t)
        n += size_t(t->size);
    return n;
}

bool isMatrixCartridge() { return pristineRomSize > 0x2000000 && g_rom && g_rom[0xAC] == 'M'; }

u32 readLE32(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }

bool validArmMode(u32 mode) {
    switch (mode) {
    case 0x10: case 0x11: case 0x12: case 0x13: case 0x17: case 0x1B: case 0x1F:
        return true;
    default:
        return false;
    }
}

// The memory blocks in image order; the frame buffer block is handled apart (it may be absent).
struct MemoryBlock {
    u8 **memory;
    size_t size;
};
const MemoryBlock kMemoryBlocksBeforePix[] = {
    {&g_internalRAM, 0x8000}, {&g_paletteRAM, 0x400}, {&g_workRAM, 0x40000}, {&g_vram, 0x20000}, {&g_oam, 0x400},
};

void normaliseFlag(u8 &flag) { flag = flag ? 1 : 0; }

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
    if (VCOUNT >= 228)
        VCOUNT = 0;
    IRQTicks = std::clamp<int32_t>(IRQTicks, 0, 1 << 20);

    uint8_t *on[4] = {&timer0On, &timer1On, &timer2On, &timer3On};
    int32_t *ticks[4] = {&timer0Ticks, &timer1Ticks, &timer2Ticks, &timer3Ticks};
    int32_t *reload[4] = {&timer0Reload, &timer1Reload, &timer2Reload, &timer3Reload};
    int32_t *shift[4] = {&timer0ClockReload, &timer1ClockReload, &timer2ClockReload, &timer3ClockReload};
    for (int n = 0; n < 4; ++n) {
        normaliseFlag(*on[n]);
        *reload[n] &= 0xFFFF;
        const int32_t s = *shift[n];
        if (s != 0 && s != 6 && s != 8 && s != 10)
            *shift[n] = 0;
        // A countdown never exceeds one full period of the slowest prescaler.
        *ticks[n] = std::clamp<int32_t>(*ticks[n], 0, 0x10000 << 10);
    }
}

// State the image does not carry is rebuilt from what it does carry, so that nothing from before the
// load fires afterwards.
void rebuildAfterLoad() {
    gbaScheduler::Reset();
    SWITicks = 0;
    cpuAbsBase = cpuAbsCycleNow();
    cpuTotalTicks = 0;
    cpuNextEvent = 0;
    lcdNextEventAbsCycle = int64_t(cpuAbsCycleNow()) + lcdTicks;
    timerRebuildStampsAfterLoad();
    if (IE & IF)
        CPUTestIRQ(false, 0, false);
}

} // namespace

unsigned CPUWriteState(u8 *buffer) {
    if (!buffer || !g_rom || !g_ioMem)
        return 0;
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
    utilWriteMem(p, g_ioMem, 0x400);
    eepromSaveGame(p);
    flashSaveGame(p);
    soundSaveGame(p);
    rtcSaveGame(p);
    if (isMatrixCartridge())
        utilWriteMem(p, &GBAMatrix, sizeof GBAMatrix);
    return unsigned(p - buffer);
}

bool CPUReadState(const u8 *image, size_t size) {
    if (!image || !g_rom || !g_ioMem || size < kHeaderBytes)
        return false;

    // Everything is checked before anything changes: version, identity, length and the processor mode.
    const int version = int(readLE32(image));
    if (version < 1 || version > kStateVersion)
        return false;
    if (std::memcmp(image + 4, g_rom + 0xA0, 16) != 0)
        return false;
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
    if (matrix)
        utilReadMem(&stateMatrix, in, sizeof stateMatrix);
    clampLoadedFields();

    // Derived state.
    coreOptions.activeLayerMask = coreOptions.userLayerMask & DISPCNT;
    CPUUpdateRender();
    CPUUpdateRenderBuffers(true);
    CPUUpdateWindow0();
    CPUUpdateWindow1();
    SetSaveType(coreOptions.saveType);
    if (armState) {
        cpuPrefetch[0] = mapReadWord(armNextPC);
        cpuPrefetch[1] = mapReadWord(armNextPC + 4);
    } else {
        cpuPrefetch[0] = mapReadHalf(armNextPC);
        cpuPrefetch[1] = mapReadHalf(armNextPC + 2);
    }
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
    rebuildAfterLoad();
    return true;
}

size_t gbaStateStructSize() { return tableBytes(saveGameStruct); }
