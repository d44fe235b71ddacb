// Game Boy save-state image (version 13): CPU, clocks, bank controllers, memories, the Super Game Boy
// block and the sound chunk in a fixed order; everything is validated before the machine is touched.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include "core/core_options.h"
#include "core/gb/cart_data.h"
#include "core/gb/cpu/cpu.h"
#include "core/gb/gb.h"
#include "core/gb/machine_internal.h"
#include "core/gb/memory.h"
#include "core/gba/gba.h"
#include "core/sound/gb_sound.h"
#include "core/system.h"
#include "core/util.h"

namespace {

constexpr int kStateVersion = 13;
constexpr u32 kEndMarker = 0x12345678;
constexpr size_t kTitleBytes = 15;
constexpr size_t kHeaderBytes = 4 + kTitleBytes + 4 + 4;
constexpr size_t kStructBytes = 121;
constexpr size_t kSgbStructBytes = 34;
constexpr size_t kSgbAtfOffset = kSgbStructBytes + 2048 + 8192 + 112 + 4096;
constexpr size_t kSgbAtfBytes = 360, kSgbAtfListBytes = 16200;
constexpr size_t kSgbBlockBytes = kSgbAtfOffset + kSgbAtfBytes + kSgbAtfListBytes;
static_assert(kSgbBlockBytes == 31042);
constexpr size_t kControllerBytes = sizeof(mapperMBC1) + sizeof(mapperMBC2) + sizeof(mapperMBC3) +
                                    sizeof(mapperMBC5) + sizeof(mapperHuC1) + sizeof(mapperHuC3);
constexpr size_t kMemoryBytes = 256 + 0x8000;
constexpr size_t kCgbBytes = 0x4000 + 0x8000;
constexpr size_t kSoundBytes = 316;
constexpr size_t kTailBytes = 12 * 4;

const variable_desc gbSaveGameStruct[] = {
    {&PC, 2},
    {&SP, 2},
    {&AF, 2},
    {&BC, 2},
    {&DE, 2},
    {&HL, 2},
    {&IFF, 1},
    {&GBLCD_MODE_0_CLOCK_TICKS, 4},
    {&GBLCD_MODE_1_CLOCK_TICKS, 4},
    {&GBLCD_MODE_2_CLOCK_TICKS, 4},
    {&GBLCD_MODE_3_CLOCK_TICKS, 4},
    {&GBDIV_CLOCK_TICKS, 4},
    {&GBLY_INCREMENT_CLOCK_TICKS, 4},
    {&GBTIMER_MODE_0_CLOCK_TICKS, 4},
    {&GBTIMER_MODE_1_CLOCK_TICKS, 4},
    {&GBTIMER_MODE_2_CLOCK_TICKS, 4},
    {&GBTIMER_MODE_3_CLOCK_TICKS, 4},
    {&GBSERIAL_CLOCK_TICKS, 4},
    {&GBSYNCHRONIZE_CLOCK_TICKS, 4},
    {&gbDivTicks, 4},
    {&gbLcdMode, 4},
    {&gbLcdTicks, 4},
    {&gbLcdLYIncrementTicks, 4},
    {&gbTimerTicks, 4},
    {&gbTimerClockTicks, 4},
    {&gbSerialTicks, 4},
    {&gbSerialBits, 4},
    {&gbInt48Signal, 4},
    {&gbInterruptWait, 4},
    {&gbSynchronizeTicks, 4},
    {&gbTimerOn, 4},
    {&gbTimerMode, 4},
    {&gbSerialOn, 4},
    {&gbWindowLine, 4},
    {nullptr, 0},
};

// Index of each int32 of block 5 after the 13 bytes of CPU registers.
enum StructWord : int {
    kFirstConstant = 0,
    kLastConstant = 11,
    kDivTicks = 12,
    kLcdMode = 13,
    kLcdTicks = 14,
    kLyTicks = 15,
    kTimerTicks = 16,
    kTimerClockTicks = 17,
    kSerialTicks = 18,
    kSerialBits = 19,
    kInterruptWait = 21,
    kSyncTicks = 22,
    kTimerMode = 24,
    kWindowLine = 26,
};
constexpr size_t kStructWordsOffset = 13;

int32_t readInt(const u8 *p) {
    return int32_t(readLE32(p));
}

bool tamaBufferPresent() {
    return gbTAMA5ram != nullptr;
}

// Bytes from block 8 through block 19 for the loaded cartridge and modes.
size_t middleBytes() {
    size_t n = kControllerBytes + (g_gbCartData.mapperKind == GB_MAPPER_HUC3 ? sizeof(mapperHuC3RTC) : 0) +
               sizeof(mapperTAMA5) + (tamaBufferPresent() ? 256 : 0) + sizeof(mapperMMM01) + kMemoryBytes;
    return n;
}

// A counter that the event loop counts down by at most a few thousand ticks per pass stays well within
// this; anything beyond is a damaged image and could stall the loop for seconds.
constexpr int32_t kCounterLimit = 1 << 20;
bool inRange(int32_t v, int32_t lo, int32_t hi) {
    return v >= lo && v <= hi;
}

// The image carries the tick figures of the speed it was saved at; they are only ever one speed's table,
// and anything else would give the loop periods it was never built for (a zero one would never end).
bool tickFiguresOfOneSpeed(const u8 *s) {
    auto word = [s](int i) { return readInt(s + kStructWordsOffset + 4 * i); };
    return std::any_of(std::begin(kGbTickFigures), std::end(kGbTickFigures), [&](const GbTickFigures &f) {
        const int32_t figures[kLastConstant + 1] = {
            f.lcdMode0,     f.lcdMode1,     f.lcdMode2,     f.lcdMode3,     f.div,    f.lyIncrement,
            f.timerMode[0], f.timerMode[1], f.timerMode[2], f.timerMode[3], f.serial, f.synchronize};
        for (int i = kFirstConstant; i <= kLastConstant; ++i)
            if (word(i) != figures[i]) return false;
        return true;
    });
}

bool validStruct(const u8 *s) {
    auto word = [s](int i) { return readInt(s + kStructWordsOffset + 4 * i); };
    if (!tickFiguresOfOneSpeed(s)) return false;
    for (int i : {int(kDivTicks), int(kLcdTicks), int(kLyTicks), int(kTimerTicks), int(kSerialTicks),
                  int(kSyncTicks), int(kInterruptWait)})
        if (!inRange(word(i), -kCounterLimit, kCounterLimit)) return false;
    return inRange(word(kLcdMode), 0, 3) && inRange(word(kTimerMode), 0, 3) &&
           inRange(word(kTimerClockTicks), 1, kCounterLimit) && inRange(word(kSerialBits), 0, 8) &&
           inRange(word(kWindowLine), -2, 255);
}

bool validSgbBlock(const u8 *b) {
    // Packet state, bit count, byte index and packet number index the receiver's buffers.
    if (!inRange(readInt(b + 4), 0, 2) || !inRange(readInt(b + 12), 0, 128) ||
        !inRange(readInt(b + 16), 0, 16) || !inRange(readInt(b + 20), 0, 7) || b[28] > 15)
        return false;
    // Every attribute entry names one of the four palettes.
    return std::all_of(b + kSgbAtfOffset, b + kSgbBlockBytes, [](u8 v) { return v <= 3; });
}

bool validTail(const u8 *t) {
    return inRange(readInt(t), 0, 3) && inRange(readInt(t + 4), -kCounterLimit, kCounterLimit) &&
           inRange(readInt(t + 8), -kCounterLimit, kCounterLimit) && inRange(readInt(t + 36), -2, 255);
}

std::string titleText(const u8 *p) {
    size_t n = 0;
    while (n < kTitleBytes && p[n])
        ++n;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// Whether the image's writer may have had the Super Game Boy packet interface in another state than the
// running machine. A Color game that also speaks to the Super Game Boy runs on Automatic on Color
// hardware with the interface open until it has sent its border (and without it afterwards, or when no
// border may show), so its images come in both layouts on the same hardware. Everywhere else the
// hardware, which the image carries, settles it.
bool sgbBlockMayDiffer() {
    return gbEmulatorType == 0 && gbCgbMode && g_gbCartData.cgbSupport != 0 && g_gbCartData.sgbSupport;
}

size_t cartridgeRamBytes() {
    return size_t(std::max(0, g_gbCartData.ramSize));
}

// The image's length up to its end marker for the loaded cartridge and hardware, with or without the Super
// Game Boy block. An image with the block has the Super Game Boy screen's part behind the marker, except one
// written before that part.
size_t imageBytes(bool sgbBlock) {
    const size_t ramSize = cartridgeRamBytes();
    return kHeaderBytes + kStructBytes + 2 + (sgbBlock ? kSgbBlockBytes : 0) + middleBytes() +
           (ramSize ? 4 + ramSize : 0) + (gbCgbMode ? kCgbBytes : 0) + kSoundBytes + kTailBytes + 4;
}

// Whether `size` is the whole length of an image of that layout, as the core writes it or wrote it before.
bool wholeImage(size_t size, bool sgbBlock) {
    return size == imageBytes(sgbBlock) || (sgbBlock && size == imageBytes(true) + kGbSgbScreenPartBytes);
}

// Whether the tail at `tail` was written on the running hardware; with `report` a refusal is logged.
bool sameHardware(const u8 *tail, bool report) {
    const int written = readInt(tail + 24);
    if (written == gbHardware) return true;
    if (report)
        log("Save state refused: written on hardware %d, the game runs on hardware %d\n", written,
            gbHardware);
    return false;
}

// The checks of one layout of the image, with or without the Super Game Boy block; on success `tailOffset`
// is where the twelve trailing words start. With `report` the refusal that applies is logged.
bool validLayout(const u8 *image, size_t size, bool sgbBlock, size_t &tailOffset, bool report) {
    const size_t ramSize = cartridgeRamBytes();
    const size_t sgbBytes = sgbBlock ? kSgbBlockBytes : 0;
    const size_t ramBytes = ramSize ? 4 + ramSize : 0;
    const size_t expected = imageBytes(sgbBlock);
    if (size < expected) {
        if (report) log("Save state refused: %zu bytes where %zu are needed\n", size, expected);
        return false;
    }
    const u8 *p = image + kHeaderBytes;
    if (!validStruct(p)) {
        if (report) log("Save state refused: timing values out of range\n");
        return false;
    }
    p += kStructBytes + 2;
    if (sgbBlock && !validSgbBlock(p)) {
        if (report) log("Save state refused: Super Game Boy values out of range\n");
        return false;
    }
    p += sgbBytes + middleBytes();
    if (ramSize && readInt(p) != int32_t(ramSize)) {
        if (report)
            log("Save state refused: cartridge RAM of %d bytes where the cartridge has %zu\n", readInt(p),
                ramSize);
        return false;
    }
    p += ramBytes + (gbCgbMode ? kCgbBytes : 0) + kSoundBytes;
    if (readLE32(p + kTailBytes) != kEndMarker) {
        if (report) log("Save state refused: end marker missing\n");
        return false;
    }
    if (!sameHardware(p, report)) return false;
    if (!validTail(p)) {
        if (report) log("Save state refused: LCD values out of range\n");
        return false;
    }
    // Behind the end marker an image with the block holds the Super Game Boy screen's part; one written
    // before the part has none, and bytes that do not start with its marker are not the part.
    const size_t end = size_t(p - image) + kTailBytes + 4;
    if (sgbBlock && size >= end + 4 && readLE32(image + end) == kGbSgbScreenMarker &&
        size < end + kGbSgbScreenPartBytes) {
        if (report) log("Save state refused: the Super Game Boy screen's part is cut short\n");
        return false;
    }
    tailOffset = size_t(p - image);
    return true;
}

// Checks the whole image against the loaded cartridge and hardware and finds the layout it was written
// in: `sgbBlock` tells whether it holds the Super Game Boy block, `tailOffset` where the twelve trailing
// words start. Reports the refusal that applies.
bool validateImage(const u8 *image, size_t size, size_t &tailOffset, bool &sgbBlock) {
    if (size < kHeaderBytes) {
        log("Save state refused: %zu bytes is shorter than its header\n", size);
        return false;
    }
    const int version = readInt(image);
    if (version != kStateVersion) {
        systemMessage(19, "Unsupported Tovrik save game version %d", version);
        return false;
    }
    if (std::memcmp(image + 4, gbRom + 0x134, kTitleBytes) != 0) {
        const std::string stored = titleText(image + 4), current = titleText(gbRom + 0x134);
        systemMessage(20, "Cannot load save game for %s. Playing %s", stored.c_str(), current.c_str());
        return false;
    }
    const int32_t savedBios = readInt(image + 19), savedInBios = readInt(image + 23);
    if (savedInBios && (savedBios == 0) != (coreOptions.biosFileLoaded == 0)) {
        if (!coreOptions.biosFileLoaded)
            systemMessage(4, "Save game is using the BIOS file");
        else
            systemMessage(3, "Save game is not using the BIOS files");
        return false;
    }
    if (gbCgbMode && (!gbVram || !gbWram)) {
        log("Save state refused: the Color memories are missing\n");
        return false;
    }
    // The running machine's layout first; where the other one is possible too, the layout whose size the
    // image has exactly is tried first, as a frontend hands back the image the core wrote.
    const int layouts = sgbBlockMayDiffer() ? 2 : 1;
    const bool otherFirst = layouts == 2 && wholeImage(size, !gbSgbMode);
    const bool order[2] = {gbSgbMode != otherFirst, gbSgbMode == otherFirst};
    for (int i = 0; i < layouts; ++i)
        if (validLayout(image, size, order[i], tailOffset, false)) {
            sgbBlock = order[i];
            return true;
        }
    // An image the core wrote ends in its tail, or in the Super Game Boy screen's part behind it; one from
    // another hardware says so there.
    for (const size_t behind : {size_t(0), kGbSgbScreenPartBytes})
        if (size >= kHeaderBytes + kTailBytes + 4 + behind) {
            const u8 *ownTail = image + size - behind - kTailBytes - 4;
            if (readLE32(ownTail + kTailBytes) == kEndMarker && !sameHardware(ownTail, true)) return false;
        }
    validLayout(image, size, order[0], tailOffset, true);
    return false;
}

// The tail stores several byte-wide values as 32-bit words; their upper three bytes, zero in every image
// of this version, carry the run state a load needs to continue on the same tick: the prescaler, the
// serial shift clock, a pending TIMA reload and the HDMA counters. The marker byte tells an image that
// has them; one without loads as before, with that state rebuilt.
constexpr u32 kRunMarker = 0xC5;
enum TailWord : size_t {
    kSpritesWord = 3,     // marker (bits 24-31), serial edges left (16-23), prescaler (8-15)
    kTimerChangeWord = 4, // ticks since a TIMA reload was applied + 1 (16-23), to a pending one + 1 (8-15)
    kBlackScreenWord = 7, // HDMA source (8-23)
    kOldWyWord = 8,       // HDMA destination (8-23)
    kScreenOnWord = 11,   // HDMA on (24), bytes left (8-23, signed)
};

struct RunExtras {
    bool present = false;
    u8 prescaler = 0;
    u8 serialEdgesLeft = 0;
    u8 reloadDelay = 0;   // 0 none, else ticks to the pending TIMA reload plus 1
    u8 reloadApplied = 0; // 0 none, else ticks since a reload was applied plus 1
    u16 hdmaSource = 0, hdmaDestination = 0;
    int16_t hdmaBytes = 0;
    bool hdmaOn = false;
};

u32 smallDistance(u64 from, u64 to) {
    return to >= from && to - from < 255 ? u32(to - from) + 1 : 0;
}

// The upper bytes of tail word `word` for the running machine.
u32 runBits(size_t word) {
    switch (word) {
    case kSpritesWord:
        return (u32(gbInternalTimer & 0xFF) << 8) |
               (gbSerialMasterWait ? u32(std::clamp(gbSerialEdgesLeft, 0, 8)) << 16 : 0) | (kRunMarker << 24);
    case kTimerChangeWord:
        return (gbTimaReloadPending ? smallDistance(gbCycleCounter, gbTimaReloadCycle) << 8 : 0) |
               (smallDistance(gbTimaReloadAppliedCycle, gbCycleCounter) << 16);
    case kBlackScreenWord: return u32(gbHdmaSource & 0xFFFF) << 8;
    case kOldWyWord: return u32(gbHdmaDestination & 0xFFFF) << 8;
    case kScreenOnWord:
        return (u32(u16(std::clamp(gbHdmaBytes, -0x8000, 0x7FFF))) << 8) | (gbHdmaOn ? 1u << 24 : 0);
    default: return 0;
    }
}

RunExtras runExtras(const u8 *tail) {
    auto word = [tail](size_t i) { return readLE32(tail + 4 * i); };
    RunExtras e;
    e.present = (word(kSpritesWord) >> 24) == kRunMarker;
    if (!e.present) return e;
    e.prescaler = u8(word(kSpritesWord) >> 8);
    e.serialEdgesLeft = u8(std::min<u32>((word(kSpritesWord) >> 16) & 0xFF, 8));
    e.reloadDelay = u8(word(kTimerChangeWord) >> 8);
    e.reloadApplied = u8(word(kTimerChangeWord) >> 16);
    e.hdmaSource = u16(word(kBlackScreenWord) >> 8);
    e.hdmaDestination = u16(word(kOldWyWord) >> 8);
    e.hdmaBytes = int16_t(u16(word(kScreenOnWord) >> 8));
    e.hdmaOn = (word(kScreenOnWord) >> 24) & 1;
    return e;
}

// Ticks the divider has counted, modulo the prescaler's 256: the prescaler counts the same ticks down,
// so their sum stays fixed between a reset or DIV write and the next.
int32_t dividerPhase() {
    return (int32_t(register_DIV) * GBDIV_CLOCK_TICKS + GBDIV_CLOCK_TICKS - gbDivTicks) & 0xFF;
}

// The LCD's delayed copies follow a mode change or LY step a tick later; a change still on its way shows
// as a delayed counter behind the immediate one, which has already taken the next period.
void rebuildLcdChanges() {
    gbLCDChangeHappened = gbLcdTicksDelayed < gbLcdTicks ? 1 : 0;
    gbLYChangeHappened = gbLcdLYIncrementTicksDelayed < gbLcdLYIncrementTicks ? 1 : 0;
}

void restoreRunState(const RunExtras &e, int32_t resetSum) {
    rebuildLcdChanges();
    const u8 serialControl = gbMemory[0xFF02];
    gbSerialMasterWait = gbSerialOn && (serialControl & 1);
    gbSerialPeriodCycles = gbSerialMasterWait && gbCgbRegistersUnlocked() && (serialControl & 2);
    if (!e.present) {
        // Older images: the prescaler keeps the relation to DIV that the reset gave it.
        gbInternalTimer = (resetSum - dividerPhase()) & 0xFF;
        gbSerialEdgesLeft = gbSerialMasterWait ? 8 : 0;
        return;
    }
    gbInternalTimer = e.prescaler;
    gbSerialEdgesLeft = gbSerialMasterWait ? e.serialEdgesLeft : 0;
    gbTimaReloadPending = e.reloadDelay != 0;
    if (gbTimaReloadPending) gbTimaReloadCycle = gbCycleCounter + (e.reloadDelay - 1);
    if (e.reloadApplied) gbTimaReloadAppliedCycle = gbCycleCounter - (e.reloadApplied - 1);
    gbHdmaSource = e.hdmaSource;
    gbHdmaDestination = 0x8000 | (e.hdmaDestination & 0x1FFF);
    gbHdmaBytes = e.hdmaBytes;
    gbHdmaOn = e.hdmaOn;
}

// The image has no record of its own for the MBC7; an MBC7 cartridge leaves the MBC3 record unused, so
// its record travels in that place, tagged in the bytes after it. Images without the tag load with the
// MBC7 as the reset leaves it.
constexpr u8 kMbc7Tag[4] = {'M', 'B', 'C', '7'};
static_assert(sizeof(mapperMBC7) + sizeof kMbc7Tag <= sizeof(mapperMBC3));

bool mbc7Cartridge() {
    return g_gbCartData.mapperKind == GB_MAPPER_MBC7;
}

void writeMbc3Place(u8 *&p) {
    if (!mbc7Cartridge()) {
        utilWriteMem(p, &gbDataMBC3, sizeof gbDataMBC3);
        return;
    }
    u8 place[sizeof(mapperMBC3)] = {};
    std::memcpy(place, &gbDataMBC7, sizeof gbDataMBC7);
    std::memcpy(place + sizeof gbDataMBC7, kMbc7Tag, sizeof kMbc7Tag);
    utilWriteMem(p, place, sizeof place);
}

void readMbc3Place(StateReader &in) {
    if (!mbc7Cartridge()) {
        utilReadMem(&gbDataMBC3, in, sizeof gbDataMBC3);
        return;
    }
    u8 place[sizeof(mapperMBC3)] = {};
    utilReadMem(place, in, sizeof place);
    if (std::memcmp(place + sizeof(mapperMBC7), kMbc7Tag, sizeof kMbc7Tag) != 0) return;
    std::memcpy(&gbDataMBC7, place, sizeof gbDataMBC7);
    // The values the controller itself can reach; the EEPROM masks its word address on every use.
    mapperMBC7 &d = gbDataMBC7;
    d.romBank = std::clamp(d.romBank, 1, 0x7F);
    d.ramBank = std::clamp(d.ramBank, 0, 7);
    d.ramOffset &= 0x6000;
    d.eepromState = std::clamp(d.eepromState, 0, 5);
}

// Reads of these registers answer from their latches, and a latch can differ from its byte in the I/O
// page (TIMA reloaded from TMA, a byte the reset never wrote); the image's page carries the latches so a
// load rebuilds what the game reads. LCDC keeps its byte: during the boot ROM the two differ on purpose.
void writeLatchesInto(u8 *io) {
    const std::pair<u8, u8> latches[] = {
        {0x05, register_TIMA}, {0x06, register_TMA}, {0x07, register_TAC}, {0x42, register_SCY},
        {0x43, register_SCX},  {0x44, register_LY},  {0x45, register_LYC}, {0x46, register_DMA},
        {0x4A, register_WY},   {0x4B, register_WX},  {0xFF, register_IE},
    };
    for (const auto &[offset, value] : latches)
        io[offset] = value;
    if (!gbCgbMode) return;
    // The bank registers store their byte only when the bank changes, so a game that never switched
    // leaves the power-on byte there.
    const std::pair<u8, u8> cgbLatches[] = {
        {0x4F, register_VBK},   {0x70, register_SVBK},  {0x51, register_HDMA1}, {0x52, register_HDMA2},
        {0x53, register_HDMA3}, {0x54, register_HDMA4}, {0x55, register_HDMA5},
    };
    for (const auto &[offset, value] : cgbLatches)
        io[offset] = value;
}

u8 packedShades(const u8 *shades) {
    return u8(shades[0] | shades[1] << 2 | shades[2] << 4 | shades[3] << 6);
}

void unpackShades(u8 *shades, u8 value) {
    for (int i = 0; i < 4; ++i)
        shades[i] = (value >> (2 * i)) & 3;
}

// The image carries the I/O page but not the latches the bus and the LCD read, nor the CGB bank numbers,
// the HDMA progress or the speed; all follow from the register bytes the page holds.
void rebuildLatches() {
    const u8 *io = gbMemory + 0xFF00;
    register_DIV = io[0x04];
    register_TIMA = io[0x05];
    register_TMA = io[0x06];
    register_TAC = io[0x07];
    register_IF = io[0x0F];
    register_LCDC = io[0x40];
    register_STAT = io[0x41];
    register_SCY = io[0x42];
    register_SCX = io[0x43];
    register_LY = io[0x44];
    register_LYC = io[0x45];
    register_DMA = io[0x46];
    register_WY = io[0x4A];
    register_WX = io[0x4B];
    register_IE = io[0xFF];
    unpackShades(gbBgp, io[0x47]);
    unpackShades(gbObp0, io[0x48]);
    unpackShades(gbObp1, io[0x49]);
    if (!gbCgbMode) return;
    register_VBK = io[0x4F] & 1;
    gbVramBank = register_VBK;
    register_SVBK = io[0x70] & 7;
    gbWramBank = register_SVBK ? register_SVBK : 1;
    register_HDMA1 = io[0x51];
    register_HDMA2 = io[0x52];
    register_HDMA3 = io[0x53];
    register_HDMA4 = io[0x54];
    register_HDMA5 = io[0x55];
    gbHdmaSource = (register_HDMA1 << 8) | (register_HDMA2 & 0xF0);
    gbHdmaDestination = 0x8000 | ((register_HDMA3 & 0x1F) << 8) | (register_HDMA4 & 0xF0);
    // A running HBlank transfer shows its remaining blocks with bit 7 clear.
    gbHdmaOn = (register_HDMA5 & 0x80) ? 0 : 1;
    gbHdmaBytes = 16;
    // The saved tick constants already carry the doubled speed; only the flag and the line-99 length follow.
    // A monochrome cartridge on CGB-type hardware has no speed switch, and its KEY1 writes store the whole
    // byte, bit 7 included: there the bit says nothing about the speed.
    gbSpeed = !gbCgbDmgCompat && (io[0x4D] & 0x80) ? 1 : 0;
    if (gbSpeed) gbLine99Ticks = 3;
}

void rebuildPaletteLogs() {
    std::fill_n(gbBgpLine, 300, packedShades(gbBgp));
    std::fill_n(gbObp0Line, 300, packedShades(gbObp0));
    std::fill_n(gbObp1Line, 300, packedShades(gbObp1));
}

void rebuildLineCaches() {
    std::fill_n(gbSCYLine, 300, register_SCY);
    std::fill_n(gbSCXLine, 300, register_SCX);
    std::fill_n(gbLcdcLine, 300, register_LCDC);
    rebuildPaletteLogs();
    std::fill_n(gbSpritesTicks, 300, u8(0));
}

void remapController() {
    switch (g_gbCartData.mapperKind) {
    case GB_MAPPER_ROM:
    case GB_MAPPER_MBC1: memoryUpdateMapMBC1(); break;
    case GB_MAPPER_MBC2: memoryUpdateMapMBC2(); break;
    case GB_MAPPER_MBC3:
    case GB_MAPPER_POCKET_CAMERA: memoryUpdateMapMBC3(); break;
    case GB_MAPPER_MBC5: memoryUpdateMapMBC5(); break;
    case GB_MAPPER_MBC7: memoryUpdateMapMBC7(); break;
    case GB_MAPPER_MMM01: memoryUpdateMapMMM01(); break;
    case GB_MAPPER_HUC1: memoryUpdateMapHuC1(); break;
    case GB_MAPPER_HUC3: memoryUpdateMapHuC3(); break;
    case GB_MAPPER_TAMA5: memoryUpdateMapTAMA5(); break;
    case GB_MAPPER_GAMESHARK: memoryUpdateMapGS3(); break;
    default: break;
    }
}

void mapCgbBanks() {
    gbMemoryMap[12] = gbWram;
    gbMemoryMap[13] = gbWram + gbWramBank * 0x1000;
    gbMemoryMap[8] = gbVram + gbVramBank * 0x2000;
    gbMemoryMap[9] = gbMemoryMap[8] + 0x1000;
}

void rebuildMemoryMap() {
    if (inBios && g_bios) gbPlaceBootRom();
    gbMemoryMap[0] = inBios ? gbMemory : gbRom;
    for (int page = 1; page < 8; ++page)
        gbMemoryMap[page] = gbRom + page * 0x1000;
    for (int page = 8; page < 16; ++page)
        gbMemoryMap[page] = gbMemory + page * 0x1000;
    remapController();
}

// The bus answers 0xE000-0xFDFF from work RAM, so the memory copy's own bytes there are never read or
// written: the image's copy of 0xE000-0xFDFF carries, behind a marker, what a load needs to continue the
// writing run exactly and the fixed fields have no place for: the sound buffers' carry, an OAM DMA in
// flight, the LCD's changes on their way to its delayed copies, the fading of a switched-off screen and
// the shade maps. The load takes it out again, leaving those bytes as the reset does. Images without the
// marker load as before. Stamps travel as distances from the clock.
constexpr size_t kCarryOffset = 0xE000 - 0x8000; // within the memory copy
constexpr u32 kCarryMarker = 0x43524247;         // "GBRC"
struct RunCarry {
    u32 marker;
    GbSoundCarry sound;
    int32_t dmaBusClass; // -1 before the first DMA
    u32 dmaSource;
    u32 dmaCopyPending;
    int32_t dmaTransferStart, dmaBlockFrom, dmaBlockUntil; // ticks from now
    u8 dmaStaging[160], dmaOverride[160], dmaOverridden[160];
    int32_t whiteScreen;  // 0 fading, 1 white, 2 white and presenting frames, while the LCD is off
    int32_t screenTicks;  // ticks until the picture has faded
    u32 lcdOnGlitchMode0; // on the first line after switching on
    u32 lcdChanges;       // a mode change (bit 0) or LY step (bit 1) still to reach the delayed copies
    u8 shades[3][4];      // BGP, OBP0, OBP1 shade maps: the reset's differ from their register bytes
    // The line in progress, behind a marker of its own (images written before it hold 0xFF there): the
    // register logs by dot, which the renderer samples and a CGB running a monochrome game takes its
    // sprite shades from; the sprite stalls and the OAM latch of the line; and the serial pass phase.
    u32 lineMarker;
    u8 lineLogs[6][300]; // SCY, SCX, LCDC, BGP, OBP0, OBP1
    u8 spritesTicks[300];
    u8 oamLatch[160];
    u32 logsSplit;
    // Interrupt requests between the LCD's two copies: the DMG's OAM-scan request at the end of VBlank and
    // its VBlank STAT request, the requests launched in this pass, and the IF bits' ticks from now.
    u32 lcdRequests;
    int32_t interruptLaunched;
    int32_t ifRaisedAt[2];
    // The pixel transfer's fine-scroll lengthening, behind a marker of its own (0xFF bytes in older images):
    // it is fixed from SCX when the scan of the line ends, and SCX can change before the transfer does.
    u32 transferMarker;
    int32_t scxExtra, scxExtraDelayed; // immediate and delayed copy
    u32 pictureWhite;                  // the picture is the faded screen's white, with no line drawn since
    // The frame's first lines that went out, as the colours sent: a state saved at the end of a frame falls
    // a line or two into the next, and the game may change what those lines showed before it is taken.
    u32 keptLineCount;
    u16 keptLines[kGbKeptLines][160];
    // A speed switch's stall that the run ended in, behind a marker of its own (0xFF bytes in an image
    // written outside one, and in older images): the ticks it has left and the divider's odd tick.
    u32 stallMarker;
    int32_t stallTicks;
    u32 stallDivCarry;
};
static_assert(sizeof(RunCarry) <= 0xFE00 - 0xE000 && sizeof(RunCarry) % 4 == 0);
// Older images hold 0xFF bytes from the transfer part on, and from the stall part on; their places are fixed.
static_assert(offsetof(RunCarry, transferMarker) == 3680 && offsetof(RunCarry, stallMarker) == 7540 &&
              sizeof(RunCarry) == 7552);
constexpr u32 kLineMarker = 0x4C4E494C;     // "LINL"
constexpr u32 kTransferMarker = 0x52465850; // "PXFR"
constexpr u32 kStallMarker = 0x4C4C5453;    // "STLL"
u8 *const kLineLogs[6] = {gbSCYLine, gbSCXLine, gbLcdcLine, gbBgpLine, gbObp0Line, gbObp1Line};
// An OAM DMA lasts 162 ticks; a stamp further back acts as one that long ago.
constexpr int32_t kStampFuture = 162, kStampPast = -(1 << 20);

int32_t distanceTo(u64 stamp) {
    const u64 now = gbCycleCounter;
    if (stamp >= now) return int32_t(std::min<u64>(stamp - now, kStampFuture));
    return int32_t(-int64_t(std::min<u64>(now - stamp, u64(-int64_t(kStampPast)))));
}

// The load has moved the clock past the furthest distance back.
u64 stampAt(int32_t distance) {
    const int32_t d = std::clamp(distance, kStampPast, kStampFuture);
    return u64(int64_t(gbCycleCounter) + d);
}

void writeRunCarry(u8 *place) {
    RunCarry c{};
    c.marker = kCarryMarker;
    gbSoundSaveCarry(c.sound);
    c.dmaBusClass = gbOamDmaSrcBusClass;
    c.dmaSource = gbOamDmaCopySource;
    c.dmaCopyPending = gbOamDmaCopyPending;
    c.dmaTransferStart = distanceTo(gbOamDmaTransferStart);
    c.dmaBlockFrom = distanceTo(gbOamDmaBlockFrom);
    c.dmaBlockUntil = distanceTo(gbOamDmaBlockUntil);
    std::memcpy(c.dmaStaging, gbOamDmaStaging, 160);
    std::memcpy(c.dmaOverride, gbOamDmaOverride, 160);
    for (int i = 0; i < 160; ++i)
        c.dmaOverridden[i] = gbOamDmaOverridden[i] ? 1 : 0;
    c.whiteScreen = gbWhiteScreen;
    c.screenTicks = gbScreenTicks;
    c.lcdOnGlitchMode0 = gbLcdOnGlitchMode0;
    c.lcdChanges = (gbLCDChangeHappened ? 1u : 0u) | (gbLYChangeHappened ? 2u : 0u);
    std::memcpy(c.shades[0], gbBgp, 4);
    std::memcpy(c.shades[1], gbObp0, 4);
    std::memcpy(c.shades[2], gbObp1, 4);
    c.lineMarker = kLineMarker;
    for (int i = 0; i < 6; ++i)
        std::memcpy(c.lineLogs[i], kLineLogs[i], 300);
    std::memcpy(c.spritesTicks, gbSpritesTicks, 300);
    std::memcpy(c.oamLatch, gbOAMLatch, 160);
    c.logsSplit = gbLineLogsSplit;
    c.lcdRequests = (gbVblankEndOamIrqPending ? 1u : 0u) | (gbLcdVblankStatPending() ? 2u : 0u);
    c.interruptLaunched = gbInterruptLaunched;
    for (int i = 0; i < 2; ++i)
        c.ifRaisedAt[i] = gbLcdIfRaisedAt[i] ? distanceTo(gbLcdIfRaisedAt[i]) : kStampPast;
    c.transferMarker = kTransferMarker;
    c.scxExtra = gbScxMode3Extra;
    c.scxExtraDelayed = gbScxMode3ExtraDelayed;
    c.pictureWhite = gbPictureWhite;
    c.keptLineCount = u32(gbLcdKeptLines(c.keptLines));
    if (gbSpeedSwitchPending) {
        c.stallMarker = kStallMarker;
        c.stallTicks = gbDmaTicks;
        c.stallDivCarry = u32(gbSpeedSwitchDivCarry);
    } else {
        // Outside a stall the image is byte for byte what it was before the stall part existed.
        c.stallMarker = ~0u;
        c.stallTicks = -1;
        c.stallDivCarry = ~0u;
    }
    std::memcpy(place, &c, sizeof c);
}

bool readRunCarry(const u8 *place, RunCarry &c) {
    std::memcpy(&c, place, sizeof c);
    return c.marker == kCarryMarker;
}

// After the rest of the image is in place; every value is brought into the range the machine can reach.
void restoreRunCarry(const RunCarry &c) {
    gbSoundLoadCarry(c.sound);
    gbOamDmaSrcBusClass = std::clamp(c.dmaBusClass, -1, 3);
    gbOamDmaCopySource = u16(c.dmaSource);
    gbOamDmaCopyPending = c.dmaCopyPending != 0;
    gbOamDmaTransferStart = stampAt(c.dmaTransferStart);
    gbOamDmaBlockFrom = stampAt(c.dmaBlockFrom);
    gbOamDmaBlockUntil = stampAt(c.dmaBlockUntil);
    gbBusWatchersChanged();
    std::memcpy(gbOamDmaStaging, c.dmaStaging, 160);
    std::memcpy(gbOamDmaOverride, c.dmaOverride, 160);
    for (int i = 0; i < 160; ++i)
        gbOamDmaOverridden[i] = c.dmaOverridden[i] != 0;
    gbWhiteScreen = std::clamp(c.whiteScreen, 0, 2);
    gbScreenTicks = std::clamp(c.screenTicks, -kCounterLimit, kCounterLimit);
    gbLcdOnGlitchMode0 = c.lcdOnGlitchMode0 != 0;
    gbLCDChangeHappened = c.lcdChanges & 1;
    gbLYChangeHappened = (c.lcdChanges >> 1) & 1;
    for (int i = 0; i < 4; ++i) {
        gbBgp[i] = c.shades[0][i] & 3;
        gbObp0[i] = c.shades[1][i] & 3;
        gbObp1[i] = c.shades[2][i] & 3;
    }
    if (c.lineMarker == kLineMarker) {
        for (int i = 0; i < 6; ++i)
            std::memcpy(kLineLogs[i], c.lineLogs[i], 300);
        std::memcpy(gbSpritesTicks, c.spritesTicks, 300);
        std::memcpy(gbOAMLatch, c.oamLatch, 160);
        gbLineLogsSplit = u8(c.logsSplit & 0x3F);
        gbVblankEndOamIrqPending = c.lcdRequests & 1;
        gbLcdSetVblankStatPending(c.lcdRequests & 2);
        gbInterruptLaunched = c.interruptLaunched & 3;
        for (int i = 0; i < 2; ++i)
            gbLcdIfRaisedAt[i] = c.ifRaisedAt[i] <= kStampPast ? 0 : stampAt(c.ifRaisedAt[i]);
    } else {
        // The logs follow the shade maps just restored, not the register bytes.
        rebuildPaletteLogs();
    }
    if (c.transferMarker == kTransferMarker) {
        // At most seven dropped pixels: two ticks, four in double speed.
        gbScxMode3Extra = std::clamp(c.scxExtra, 0, 4);
        gbScxMode3ExtraDelayed = std::clamp(c.scxExtraDelayed, 0, 4);
        gbPictureWhite = c.pictureWhite != 0;
    }
    // Only a Color game in its own mode switches speed; the longest stall is the one from double speed.
    if (c.stallMarker == kStallMarker && gbCgbMode && !gbCgbDmgCompat) {
        gbSpeedSwitchPending = true;
        gbDmaTicks = std::clamp(c.stallTicks, 0, 0x10000);
        gbSpeedSwitchDivCarry = int32_t(c.stallDivCarry & 1);
    }
    std::fill_n(gbMemory + 0x8000 + kCarryOffset, sizeof c, u8(0xFF));
}

} // namespace

// The CGB bank pages from the VBK and SVBK latches, as a load sets them.
void gbApplySaveStateBanks() {
    if (!gbWram || !gbVram) return;
    const int wram = (register_SVBK & 7) ? (register_SVBK & 7) : 1;
    gbMemoryMap[13] = gbWram + wram * 0x1000;
    gbMemoryMap[8] = gbVram + (register_VBK & 1) * 0x2000;
    gbMemoryMap[9] = gbMemoryMap[8] + 0x1000;
}

unsigned gbWriteSaveState(u8 *buffer) {
    if (!buffer || !gbRom || !gbMemory) return 0;
    u8 *p = buffer;
    utilWriteIntMem(p, kStateVersion);
    utilWriteMem(p, gbRom + 0x134, kTitleBytes);
    utilWriteIntMem(p, coreOptions.biosFileLoaded);
    utilWriteIntMem(p, inBios ? 1 : 0);
    utilWriteDataMem(p, gbSaveGameStruct);
    utilWriteMem(p, &IFF, 2);
    if (gbSgbMode) gbSgbSaveGame(p);
    utilWriteMem(p, &gbDataMBC1, sizeof gbDataMBC1);
    utilWriteMem(p, &gbDataMBC2, sizeof gbDataMBC2);
    writeMbc3Place(p);
    utilWriteMem(p, &gbDataMBC5, sizeof gbDataMBC5);
    utilWriteMem(p, &gbDataHuC1, sizeof gbDataHuC1);
    utilWriteMem(p, &gbDataHuC3, sizeof gbDataHuC3);
    if (g_gbCartData.mapperKind == GB_MAPPER_HUC3) utilWriteMem(p, &gbRTCHuC3, sizeof gbRTCHuC3);
    utilWriteMem(p, &gbDataTAMA5, sizeof gbDataTAMA5);
    if (tamaBufferPresent()) utilWriteMem(p, gbTAMA5ram, 256);
    utilWriteMem(p, &gbDataMMM01, sizeof gbDataMMM01);
    utilWriteMem(p, gbPalette, sizeof gbPalette);
    utilWriteMem(p, gbMemory + 0x8000, 0x8000);
    writeLatchesInto(p - 0x100);
    writeRunCarry(p - 0x8000 + kCarryOffset);
    if (g_gbCartData.ramSize > 0 && gbRam) {
        utilWriteIntMem(p, g_gbCartData.ramSize);
        utilWriteMem(p, gbRam, unsigned(g_gbCartData.ramSize));
    }
    if (gbCgbMode) {
        utilWriteMem(p, gbVram, 0x4000);
        utilWriteMem(p, gbWram, 0x8000);
    }
    gbSoundSaveGame(p);
    utilWriteIntMem(p, gbLcdModeDelayed);
    utilWriteIntMem(p, gbLcdTicksDelayed);
    utilWriteIntMem(p, gbLcdLYIncrementTicksDelayed);
    utilWriteIntMem(p, int(gbSpritesTicks[299] | runBits(kSpritesWord)));
    utilWriteIntMem(p, int(gbTimerModeChange | runBits(kTimerChangeWord)));
    utilWriteIntMem(p, gbTimerOnChange);
    utilWriteIntMem(p, gbHardware);
    utilWriteIntMem(p, int(gbBlackScreen | runBits(kBlackScreenWord)));
    utilWriteIntMem(p, int(oldRegister_WY | runBits(kOldWyWord)));
    utilWriteIntMem(p, gbWindowLine);
    utilWriteIntMem(p, inUseRegister_WY);
    utilWriteIntMem(p, int(gbScreenOn | runBits(kScreenOnWord)));
    utilWriteIntMem(p, int(kEndMarker));
    if (gbSgbMode) gbSgbSaveScreen(p);
    return unsigned(p - buffer);
}

bool gbReadSaveState(const u8 *image, size_t size) {
    if (!image || !gbRom || !gbMemory) return false;
    size_t tailOffset = 0;
    bool sgbBlock = false;
    if (!validateImage(image, size, tailOffset, sgbBlock)) return false;

    // The image is complete and consistent: from here on nothing fails.
    StateReader in(image, size);
    in.cur += kHeaderBytes - 4;
    const bool savedInBios = utilReadIntMem(in) != 0;
    const RunExtras extras = runExtras(image + tailOffset);
    // The clock is not in the image; the stamps are, as distances from it. A young clock is moved on so
    // that the furthest past distance still lies after tick 0 and the next save writes the same distances.
    gbCycleCounter = std::max<u64>(gbCycleCounter, u64(-int64_t(kStampPast)) * 2);
    // The machine is reset in the mode the image was written in; the hardware is the running one (the
    // image's is the same), and only the packet interface can differ, on Color hardware. An image with the
    // interface open on Color hardware was written before the game's border was captured.
    gbSgbMode = sgbBlock;
    if (gbSgbMode && gbCgbMode) gbSgbBorderCaptured = false;
    gbResetInMode();
    gbRenderForgetLine();
    gbPictureWhite = false; // the running game's picture says nothing of the loaded one
    // The serial port's pass count is no part of the image: every load starts it where a new game does.
    gbSetSerialPassPhase(0);
    const int32_t resetSum = (gbInternalTimer + dividerPhase()) & 0xFF;
    inBios = savedInBios;
    utilReadDataMem(in, gbSaveGameStruct);
    utilReadMem(&IFF, in, 2);
    if (sgbBlock)
        gbSgbReadGame(in);
    else
        gbSgbMask = 0;
    utilReadMem(&gbDataMBC1, in, sizeof gbDataMBC1);
    utilReadMem(&gbDataMBC2, in, sizeof gbDataMBC2);
    readMbc3Place(in);
    utilReadMem(&gbDataMBC5, in, sizeof gbDataMBC5);
    utilReadMem(&gbDataHuC1, in, sizeof gbDataHuC1);
    utilReadMem(&gbDataHuC3, in, sizeof gbDataHuC3);
    if (g_gbCartData.mapperKind == GB_MAPPER_HUC3) utilReadMem(&gbRTCHuC3, in, sizeof gbRTCHuC3);
    utilReadMem(&gbDataTAMA5, in, sizeof gbDataTAMA5);
    if (tamaBufferPresent()) utilReadMem(gbTAMA5ram, in, 256);
    utilReadMem(&gbDataMMM01, in, sizeof gbDataMMM01);
    utilReadMem(gbPalette, in, sizeof gbPalette);
    RunCarry carry; // the validation has seen the whole memory copy in the image
    const bool carried = readRunCarry(in.cur + kCarryOffset, carry);
    utilReadMem(gbMemory + 0x8000, in, 0x8000);
    if (g_gbCartData.ramSize > 0) {
        utilReadIntMem(in);
        if (gbRam)
            utilReadMem(gbRam, in, unsigned(g_gbCartData.ramSize));
        else
            in.cur += std::min<size_t>(size_t(g_gbCartData.ramSize), in.remaining());
    }
    rebuildLatches();
    rebuildLineCaches();
    rebuildMemoryMap();
    if (gbCgbMode) {
        utilReadMem(gbVram, in, 0x4000);
        utilReadMem(gbWram, in, 0x8000);
        mapCgbBanks();
    }
    gbSoundReadGame(in);
    gbSgbLoadedBorder(sgbBlock);
    if (gbSgbMask == 0 && (gbBorderShown || gbBorderOn)) gbSgbRenderBorder();
    gbLcdModeDelayed = utilReadIntMem(in);
    gbLcdTicksDelayed = utilReadIntMem(in);
    gbLcdLYIncrementTicksDelayed = utilReadIntMem(in);
    gbSpritesTicks[299] = u8(utilReadIntMem(in));
    gbTimerModeChange = u8(utilReadIntMem(in));
    gbTimerOnChange = u8(utilReadIntMem(in));
    gbHardware = utilReadIntMem(in);
    gbBlackScreen = u8(utilReadIntMem(in));
    oldRegister_WY = u8(utilReadIntMem(in));
    gbWindowLine = utilReadIntMem(in);
    inUseRegister_WY = utilReadIntMem(in);
    gbScreenOn = u8(utilReadIntMem(in));
    restoreRunState(extras, resetSum);
    if (carried) restoreRunCarry(carry);
    gbLcdShowLoadedPicture();
    if (carried && carry.transferMarker == kTransferMarker)
        gbLcdPutKeptLines(carry.keptLines, int(std::min<u32>(carry.keptLineCount, kGbKeptLines)));
    if (carried && carry.lineMarker == kLineMarker && (register_LCDC & 0x80) && gbLcdMode == 3) {
        // Between the line's scan and its drawing: the renderer's record of the sprite stalls comes from the
        // scan, which the carried latch repeats; the stalls themselves are the carried ones.
        gbDrawSprites(false);
        std::memcpy(gbSpritesTicks, carry.spritesTicks, 300);
    }
    systemSaveUpdateCounter = 0;
    const bool ended = u32(utilReadIntMem(in)) == kEndMarker;
    if (sgbBlock) gbSgbReadScreen(in); // without the block the mask is 0: nothing is frozen
    return ended && !in.failed;
}
