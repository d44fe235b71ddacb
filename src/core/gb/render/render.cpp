// Game Boy scanline renderer: background, window and sprites of one line, and its frame-buffer output.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include "core/gb/gb.h"
#include "core/gb/render/output.h"
#include "core/core_options.h"
#include "core/system.h"

u16 gbLineMix[160];
u16 gbPalette[128];
u8 gbLineLogsSplit = 0;

namespace {

constexpr std::array<u8, 256> makeInvertTab() {
    std::array<u8, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (v & (1 << bit)) reversed |= 0x80 >> bit;
        table[v] = static_cast<u8>(reversed);
    }
    return table;
}
// Horizontally flipped CGB tiles read their plane bytes through this bit-reverse table.
constexpr std::array<u8, 256> gbInvertTab = makeInvertTab();
static_assert(gbInvertTab[0x01] == 0x80 && gbInvertTab[0xC4] == 0x23 && gbInvertTab[0xFF] == 0xFF);

// The output row a steady background pass wrote along with the mix, and the 8-pixel groups of the mix that
// later passes (window, sprites) changed since: only those still need their colours mapped.
u16 *mappedRow = nullptr;
u32 changedGroups = 0;

void markChanged(int x) {
    changedGroups |= 1u << (x >> 3);
}

// Background columns already charged by the sprite penalty on this line (columns 0-52 of X + SCX).
u64 chargedColumns = 0;

// The stalls of the line's sprites by screen column, in the order the penalty pass charged them.
struct SpriteStall {
    int x;
    int dots;
    int index;
};
std::array<SpriteStall, 10> lineStalls{};
int lineStallCount = 0;

// Whether gbSpritesTicks[0-298] may hold stalls charged on an earlier line (only this file adds to them).
bool stallsCharged = true;

// Stall before the fetch of the background tile whose first pixel falls at screen column `tileX`. The
// fetcher reads a tile while the eight pixels before it are shifted out, and a sprite met in that time waits
// for the fetch to finish: only sprites left of those eight pixels delay it.
int fetchStall(int tileX);

} // namespace

void gbRenderForgetLine() {
    mappedRow = nullptr;
    changedGroups = 0;
    chargedColumns = 0;
    lineStallCount = 0;
    stallsCharged = true;
    gbLineLogsSplit = 0;
}

namespace {

int fetchStall(int tileX) {
    int dots = 0;
    for (int i = 0; i < lineStallCount; ++i)
        if (lineStalls[i].x <= tileX - 9) dots += lineStalls[i].dots;
    return dots;
}

enum LogKind { kLogScy, kLogScxLcdc, kLogBgp, kLogObp, kLogLayerEnable };

// Dot offset at which the pixel fetcher reads each logged register for a tile's map entry, by speed. In
// normal speed SCX and LCDC are read three dots into a tile's fetch; the SCY log places a write one machine
// cycle (four dots) further on, so its offset is four dots more. The palettes apply at dot 11, the background
// and sprite enable bits a dot earlier (measured against pictures of DMG hardware with registers written
// during mode 3).
int logOffset(LogKind kind) {
    static constexpr int normal[] = {7, 3, 11, 11, 10};
    static constexpr int doubled[] = {11, 0, 5, 11, 10};
    return gbSpeed ? doubled[kind] : normal[kind];
}

// Log position of screen pixel x: each dot of sprite stall before it moves its fetch one log entry on in
// normal speed, two in double speed. Ten sprites push the position past the log, whose last entry holds the
// line's latest value.
int logPosition(int x, int penalty, LogKind kind) {
    const int k = gbSpeed ? 2 : 1;
    return x + k * penalty + logOffset(kind);
}

// The logged value seen by the fetcher for screen pixel x when the sprite penalty before it is `penalty`.
u8 sampleLog(const u8 *log, int x, int penalty, LogKind kind) {
    return log[std::clamp(logPosition(x, penalty, kind), 0, 299)];
}

// A DMG palette written while pixels are shifted out reads as the OR of old and new value for the dot of
// the write.
u8 samplePalette(const u8 *log, int x, int penalty, LogKind kind) {
    const int position = logPosition(x, penalty, kind);
    if (position < 1 || position > 299 || gbCgbMode || !gbHardwareIsDmgType())
        return log[std::clamp(position, 0, 299)];
    return static_cast<u8>(log[position] | log[position - 1]);
}

int userLayers() {
    return (coreOptions.userLayerMask >> 8) & 0xFF;
}

bool cgbDmgPalettes() {
    return gbCgbMode && (gbMemory[0xFF6C] & 1);
}

// SGB palette of the 8x8 cell holding screen pixel (x, line).
int sgbCellPalette(int x, int line) {
    return gbSgbATF[(line >> 3) * 20 + (x >> 3)] & 3;
}

// Colour of a background or window pixel of colour index c and CGB attributes a at screen x; `penalty` is
// the stall before that pixel leaves the mixer, where the palette is applied.
u16 bgColour(int c, int a, int x, int penalty) {
    if (!gbCgbMode) {
        const u8 bgp = samplePalette(gbBgpLine, x, penalty, kLogBgp);
        int shade = (bgp >> (2 * c)) & 3;
        if (gbSgbMode && shade != 0) shade |= sgbCellPalette(x, register_LY) << 2;
        return gbPalette[shade] & 0x7FFF;
    }
    if (cgbDmgPalettes()) return gbPalette[gbBgp[c] & 3] & 0x7FFF;
    return gbPalette[(a & 7) * 4 + c] & 0x7FFF;
}

// Most lines see no register write while they are drawn: their logs hold one value from end to end, and
// every pixel would sample the same LCDC and palette. Those lines take the values once. A log written
// partway through the line can still hold one value (the write repeated the old one).
bool logSteady(const u8 *log, u8 split) {
    return !(gbLineLogsSplit & split) || std::memcmp(log, log + 1, 299) == 0;
}

struct SteadyLine {
    bool lcdc = false;
    bool fetch = false; // SCY, SCX and LCDC: every tile is fetched with the same values
    bool bgp = false;   // four colours for the whole line, by colour index: `colour`
    u16 colour[4] = {};
};

SteadyLine steadyLine() {
    SteadyLine line;
    line.lcdc = logSteady(gbLcdcLine, kGbLogLcdc);
    line.fetch = line.lcdc && logSteady(gbSCXLine, kGbLogScx) && logSteady(gbSCYLine, kGbLogScy);
    if (cgbDmgPalettes()) {
        // The Color running a monochrome game maps BGP through its first background palette, and takes BGP
        // as it stands when the line is drawn, wherever on the line it was written.
        line.bgp = true;
        for (int c = 0; c < 4; ++c)
            line.colour[c] = gbPalette[gbBgp[c] & 3] & 0x7FFF;
        return line;
    }
    // DMG colours without SGB cell palettes.
    line.bgp = !gbCgbMode && !gbSgbMode && logSteady(gbBgpLine, kGbLogBgp);
    if (line.bgp)
        for (int c = 0; c < 4; ++c)
            line.colour[c] = gbPalette[(gbBgpLine[299] >> (2 * c)) & 3] & 0x7FFF;
    return line;
}

struct TileRow {
    u8 plane0;
    u8 plane1;
    u8 attributes;
};

// One row of the background or window tile at map entry `entry` of the tile data area at `dataBase`.
TileRow fetchTileRow(const u8 *bank0, const u8 *bank1, int entry, int dataBase, bool unsignedTiles, int row) {
    const u8 t = bank0[entry];
    const u8 a = bank1 ? bank1[entry] : 0;
    const int tileAddress = dataBase + 16 * (unsignedTiles ? t : (t ^ 0x80));
    if (a & 0x40) row = 7 - row;
    const u8 *data = (a & 0x08) && bank1 ? bank1 : bank0;
    TileRow result{data[tileAddress + 2 * row], data[tileAddress + 2 * row + 1], a};
    if (a & 0x20) {
        result.plane0 = gbInvertTab[result.plane0];
        result.plane1 = gbInvertTab[result.plane1];
    }
    return result;
}

// The fetcher reads a background tile in three steps two dots apart: the map entry, then the row's low and
// its high plane byte. LCDC bit 4 and SCY are taken again at each plane read, so a write between the reads
// mixes two tile rows.
TileRow fetchBackgroundRow(const u8 *bank0, const u8 *bank1, int entry, int x, int stall) {
    constexpr int kStep = 2;
    const u8 lcdcLow = sampleLog(gbLcdcLine, x + kStep, stall, kLogScxLcdc);
    const u8 lcdcHigh = sampleLog(gbLcdcLine, x + 2 * kStep, stall, kLogScxLcdc);
    const int rowLow = (sampleLog(gbSCYLine, x + kStep, stall, kLogScy) + register_LY) & 7;
    const int rowHigh = (sampleLog(gbSCYLine, x + 2 * kStep, stall, kLogScy) + register_LY) & 7;
    TileRow tile =
        fetchTileRow(bank0, bank1, entry, (lcdcLow & 0x10) ? 0x0000 : 0x0800, lcdcLow & 0x10, rowLow);
    if (lcdcHigh != lcdcLow || rowHigh != rowLow)
        tile.plane1 =
            fetchTileRow(bank0, bank1, entry, (lcdcHigh & 0x10) ? 0x0000 : 0x0800, lcdcHigh & 0x10, rowHigh)
                .plane1;
    return tile;
}

// Log position at which the fetcher reads the tile row of OAM entry `index`: at its screen column, after the
// stalls of the sprites left of it (and of those at its column earlier in OAM) and its own wait for the
// background fetch. -1 when the entry has no stall recorded on this line.
int spriteFetchDot(int index) {
    const SpriteStall *own = nullptr;
    for (int i = 0; i < lineStallCount; ++i)
        if (lineStalls[i].index == index) own = &lineStalls[i];
    if (!own) return -1;
    int before = 0;
    for (int i = 0; i < lineStallCount; ++i) {
        const SpriteStall &other = lineStalls[i];
        if (other.x < own->x || (other.x == own->x && other.index < index)) before += other.dots;
    }
    // The low plane byte is read 14 dots on (measured against DMG pictures with the size switched in mode 3).
    constexpr int kFetchOffset = 14;
    // The pixels the fine scroll drops at the line's start delay every sprite by as many dots.
    const int fineScroll = sampleLog(gbSCXLine, 0, 0, kLogScxLcdc) & 7;
    return own->x + fineScroll + (gbSpeed ? 2 : 1) * (before + own->dots - 6) + kFetchOffset;
}

int pixelIndex(const TileRow &tile, int bit) {
    return ((tile.plane0 >> bit) & 1) | (((tile.plane1 >> bit) & 1) << 1);
}

// Eight pixels of a tile row, a 16-bit lane each, leftmost first.
typedef u16 TileLanes __attribute__((vector_size(16)));

// A plane byte as eight lanes, all ones where the pixel's bit is set: entry v with bit 7 leftmost, entry
// 256 + v (the tile flipped horizontally) with bit 0 leftmost.
constexpr std::array<std::array<u16, 8>, 512> makeLaneMaskTab() {
    std::array<std::array<u16, 8>, 512> table{};
    for (int v = 0; v < 256; ++v)
        for (int i = 0; i < 8; ++i) {
            table[v][i] = (v & (0x80 >> i)) ? 0xFFFF : 0;
            table[256 + v][i] = (v & (1 << i)) ? 0xFFFF : 0;
        }
    return table;
}
alignas(16) constexpr std::array<std::array<u16, 8>, 512> gbLaneMaskTab = makeLaneMaskTab();
static_assert(gbLaneMaskTab[0x80][0] == 0xFFFF && gbLaneMaskTab[0x80][1] == 0 &&
              gbLaneMaskTab[0x01][7] == 0xFFFF && gbLaneMaskTab[256 + 0x01][0] == 0xFFFF);

TileLanes planeLanes(int entry) {
    TileLanes lanes;
    std::memcpy(&lanes, gbLaneMaskTab[entry].data(), sizeof lanes);
    return lanes;
}

TileLanes everyLane(u16 value) {
    return TileLanes{value, value, value, value, value, value, value, value};
}

// A palette's four colours in lanes, arranged so that two selects by the plane bits pick a pixel's colour.
struct LanePalette {
    TileLanes c0, c0c1, c2, c2c3; // colour 0, colour 0 ^ colour 1, colour 2, colour 2 ^ colour 3
};

LanePalette lanePalette(u16 c0, u16 c1, u16 c2, u16 c3) {
    return {everyLane(c0), everyLane(u16(c0 ^ c1)), everyLane(c2), everyLane(u16(c2 ^ c3))};
}

TileLanes pickColours(const LanePalette &palette, TileLanes low, TileLanes high) {
    const TileLanes even = palette.c0 ^ (low & palette.c0c1);
    const TileLanes odd = palette.c2 ^ (low & palette.c2c3);
    return even ^ (high & (even ^ odd));
}

// Stores the eight pixels of a tile whose leftmost pixel falls at screen column x into a 160-pixel row, tiles
// in order from left to right. A tile cut by the left edge goes to columns 0-7, the surplus overwritten by
// the next tile; one cut by the right edge goes to columns 152-159 over the tail of the tile before it.
inline void storeTile(u16 *row, int x, TileLanes lanes) {
    if (x >= 0 && x <= 152) {
        std::memcpy(row + x, &lanes, sizeof lanes);
        return;
    }
    u16 staged[16];
    if (x < 0) {
        std::memcpy(staged, &lanes, sizeof lanes);
        std::memcpy(staged + 8, &lanes, sizeof lanes);
        std::memcpy(row, staged - x, sizeof lanes);
    } else {
        const int cut = x - 152;
        std::memcpy(staged, row + 144 + cut, sizeof lanes);
        std::memcpy(staged + 8, &lanes, sizeof lanes);
        std::memcpy(row + 152, staged + 8 - cut, sizeof lanes);
    }
}

void storeWholeTile(u16 *row, int x, TileLanes lanes) {
    std::memcpy(row + x, &lanes, sizeof lanes);
}

// The map row a steady line's background comes from.
int steadyMapRow() {
    const int y = (gbSCYLine[299] + register_LY) & 0xFF;
    return ((gbLcdcLine[299] & 0x08) ? 0x1C00 : 0x1800) + (y >> 3) * 32;
}

// Whether the 32 entries of a CGB attribute map row are all the same.
bool uniformRow(const u8 *row) {
    u64 words[4];
    std::memcpy(words, row, sizeof words);
    const u64 first = 0x0101010101010101ull * row[0];
    return ((words[0] ^ first) | (words[1] ^ first) | (words[2] ^ first) | (words[3] ^ first)) == 0;
}

// How a steady line's tiles take their attributes: none (DMG-type pictures), one byte for the whole CGB map
// row, or a byte per tile.
enum AttributeKind { kNoAttributes, kRowAttributes, kTileAttributes };

// Plane bytes of zero for every tile, which a background switched off on DMG-type pictures reads.
constexpr u8 kBlankTiles[256 * 16] = {};

// The background of a line whose SCY, SCX and LCDC held still while it was drawn and whose colours do not
// depend on the pixel's position: every tile is fetched with the same values, so the line goes tile by tile.
// `bank1` is the CGB's second bank. `dmgColours`, when given, colours every tile (DMG-type pictures, and the
// Color's compatibility mode, whose tiles still take bank, flip and priority from their attributes but not
// their palette). With `out` (16-bit output) the tiles' colours are also mapped and written there,
// palette-wide.
template <AttributeKind kind, bool mapOut>
void drawSteadyBackground(const u8 *bank0, const u8 *bank1, const u16 *dmgColours, u16 *out) {
    const u8 lcdc = gbLcdcLine[299];
    const int scx = gbSCXLine[299];
    const int row = (gbSCYLine[299] + register_LY) & 7;
    const int mapRow = steadyMapRow();
    const u8 *map = bank0 + mapRow;
    const u8 *attributeMap = kind == kNoAttributes ? nullptr : bank1 + mapRow;
    const int tileXor = (lcdc & 0x10) ? 0 : 0x80;
    const int dataBase = (lcdc & 0x10) ? 0x0000 : 0x0800;
    // The row's plane bytes of tile 0 by CGB attribute bits 3 (bank) and 6 (vertical flip): entry
    // (a >> 3) & 9. On DMG-type pictures a background switched off by LCDC bit 0 shows colour 0.
    const u8 *rowData[10];
    rowData[0] = kind == kNoAttributes && !(lcdc & 1) ? kBlankTiles : bank0 + dataBase + row * 2;
    if constexpr (kind != kNoAttributes) {
        rowData[1] = bank1 + dataBase + row * 2;
        rowData[8] = bank0 + dataBase + (7 - row) * 2;
        rowData[9] = bank1 + dataBase + (7 - row) * 2;
    }
    const TileLanes priority[2] = {everyLane(0), everyLane(0x300)};
    const TileLanes one = everyLane(1), two = everyLane(2);
    struct {
        LanePalette colours, mapped;
    } palettes[kind == kTileAttributes ? 8 : 1];
    const auto setUp = [&](int p, const u16 *c) {
        palettes[p].colours = lanePalette(c[0] & 0x7FFF, c[1] & 0x7FFF, c[2] & 0x7FFF, c[3] & 0x7FFF);
        if constexpr (mapOut)
            palettes[p].mapped =
                lanePalette(systemColorMap16[c[0] & 0x7FFF], systemColorMap16[c[1] & 0x7FFF],
                            systemColorMap16[c[2] & 0x7FFF], systemColorMap16[c[3] & 0x7FFF]);
    };
    // With attributes per tile, a palette is set up in lanes the first time a tile of the line uses it.
    unsigned ready = 0;
    const int rowAttributes = kind == kRowAttributes ? attributeMap[0] : 0;
    const int paletteMask = dmgColours ? 0 : 7;
    if (kind != kTileAttributes || dmgColours) {
        setUp(0, dmgColours ? dmgColours : gbPalette + (rowAttributes & 7) * 4);
        ready = ~0u;
    }
    const u8 *const rowBase = rowData[(rowAttributes >> 3) & 9];
    const int rowFlip = (rowAttributes & 0x20) << 3;
    const TileLanes rowPriority = priority[rowAttributes >> 7];
    const auto drawTile = [&](int t, int x, auto store) {
        const int column = ((scx >> 3) + t) & 31;
        const int tileNumber = map[column] ^ tileXor;
        const int a = kind == kTileAttributes ? attributeMap[column] : rowAttributes;
        const u8 *data = (kind == kTileAttributes ? rowData[(a >> 3) & 9] : rowBase) + tileNumber * 16;
        const int flip = kind == kTileAttributes ? (a & 0x20) << 3 : rowFlip;
        const TileLanes low = planeLanes(flip | data[0]);
        const TileLanes high = planeLanes(flip | data[1]);
        const int p = kind == kTileAttributes ? a & paletteMask : 0;
        if (kind == kTileAttributes && !(ready & (1u << p))) {
            ready |= 1u << p;
            setUp(p, gbPalette + p * 4);
        }
        const TileLanes indexes = (low & one) | (high & two);
        if constexpr (kind == kNoAttributes)
            store(gbLineBuffer, x, indexes);
        else
            store(gbLineBuffer, x, indexes | (kind == kTileAttributes ? priority[a >> 7] : rowPriority));
        store(gbLineMix, x, pickColours(palettes[p].colours, low, high));
        if constexpr (mapOut) store(out, x, pickColours(palettes[p].mapped, low, high));
    };
    // The tiles cut by the screen's edges, and the whole ones between them.
    int t = 0, x = -(scx & 7);
    if (x < 0) drawTile(t++, x, storeTile), x += 8;
    for (; x <= 152; x += 8)
        drawTile(t++, x, storeWholeTile);
    if (x < 160) drawTile(t, x, storeTile);
}

template <AttributeKind kind>
void drawSteadyBackground(const u8 *bank0, const u8 *bank1, const u16 *dmgColours, u16 *out) {
    if (out)
        drawSteadyBackground<kind, true>(bank0, bank1, dmgColours, out);
    else
        drawSteadyBackground<kind, false>(bank0, bank1, dmgColours, out);
}

void drawSteadyLine(const u8 *bank0, const u8 *bank1, const SteadyLine &steady, u16 *out) {
    const u16 *compatColours = cgbDmgPalettes() ? steady.colour : nullptr;
    if (!bank1)
        drawSteadyBackground<kNoAttributes>(bank0, bank1, steady.colour, out);
    else if (uniformRow(bank1 + steadyMapRow()))
        drawSteadyBackground<kRowAttributes>(bank0, bank1, compatColours, out);
    else
        drawSteadyBackground<kTileAttributes>(bank0, bank1, compatColours, out);
}

// Where the window starts on this line: screen column, first bit of its first tile, and how many pixels at
// the line's start the fetcher discards when WX is 0. Deciding moves the window's line state on.
struct WindowPlan {
    bool shows = false;
    int x = 0;
    int firstBit = 7;
    int skip = 0;
};

WindowPlan planWindow() {
    WindowPlan plan;
    const int ly = register_LY;
    const bool bgDisablesWindow = !gbCgbMode || cgbDmgPalettes();
    if (!(register_LCDC & 0x20) || (bgDisablesWindow && !(register_LCDC & 1)) || !(userLayers() & 0x20) ||
        gbWindowLine == -2) {
        if (gbWindowLine == -2) {
            gbWindowLine = ly > oldRegister_WY ? 146 : 0;
            inUseRegister_WY = oldRegister_WY;
        }
        return plan;
    }
    if (gbWindowLine == -1 || gbWindowLine > 144) {
        inUseRegister_WY = oldRegister_WY;
        if (ly > inUseRegister_WY)
            gbWindowLine = 146;
        else if (ly < inUseRegister_WY)
            return plan;
        else
            gbWindowLine = 0;
    } else if (ly < inUseRegister_WY) {
        return plan;
    }
    const int wx = register_WX;
    if (gbWindowLine > 143 || wx - 7 > 159) return plan;

    plan.shows = true;
    plan.x = wx - 7;
    if (wx >= 1 && wx <= 6) {
        plan.x = 0;
        plan.firstBit = wx;
    } else if (wx == 0) {
        // The window starting left of the screen interacts with the fine-scroll discard of the fetcher.
        const int scx = sampleLog(gbSCXLine, 0, gbSpritesTicks[0], kLogScxLcdc);
        const int u = (scx - 1) & 7;
        plan.firstBit = 7 - (u == 6 ? (scx & 7) : ((scx + 1) & 7));
        plan.skip = u == 6 ? 2 : (u ^ 7);
        if (plan.skip == 7 && (gbWindowLine > 0 || inUseRegister_WY == 0)) plan.skip = 0;
    }
    return plan;
}

// Starting the window costs the fetcher six dots: every later pixel samples the logs that much later.
void chargeWindowStall(const WindowPlan &plan) {
    if (!plan.shows) return;
    stallsCharged = true;
    for (int i = std::max(plan.x, 0); i < 299; ++i)
        gbSpritesTicks[i] = static_cast<u8>(gbSpritesTicks[i] + 6);
}

// Window pass; `dataLcdc` is the LCDC value whose bit 4 chooses the tile data area.
void renderWindow(const WindowPlan &plan, const u8 *bank0, const u8 *bank1, u8 dataLcdc) {
    if (!plan.shows) return;
    const int mapBase = (register_LCDC & 0x40) ? 0x1C00 : 0x1800;
    const int rowBase = mapBase + (gbWindowLine >> 3) * 32;
    const int dataBase = (dataLcdc & 0x10) ? 0x0000 : 0x0800;
    const bool unsignedTiles = register_LCDC & 0x10;
    // From its start to the line's end (the pixels a WX of 0 discards lie in the first group).
    for (int group = std::max(plan.x, 0) >> 3; group < 20; ++group)
        changedGroups |= 1u << group;
    int x = plan.x;
    for (int column = 0; x < 160; ++column) {
        const TileRow tile =
            fetchTileRow(bank0, bank1, rowBase + (column & 31), dataBase, unsignedTiles, gbWindowLine & 7);
        for (int bit = column == 0 ? plan.firstBit : 7; bit >= 0 && x < 160; --bit, ++x) {
            if (x < 0) continue;
            const int c = pixelIndex(tile, bit);
            gbLineBuffer[x] = static_cast<u16>(((tile.attributes & 0x80) ? 0x300 : 0x100) | c);
            gbLineMix[x] = bgColour(c, tile.attributes, x, gbSpritesTicks[x]);
        }
    }
    // The pixels the fetcher discards show colour 0 of the line's background palette.
    for (int i = 0; i < plan.skip && i < 160; ++i)
        gbLineMix[i] = bgColour(0, 0, i, gbSpritesTicks[i]);
    ++gbWindowLine;
}

// Index in g_pix of the first pixel of screen line `ly`, inside the border's layout.
int outputIndex(int ly) {
    return (ly + gbBorderRowSkip) * gbBorderLineSkip + gbBorderColumnSkip;
}

} // namespace

void gbRenderLine() {
    // Every pass below writes all 160 pixels; a line that cannot be drawn is left black.
    mappedRow = nullptr;
    const int ly = register_LY;
    const u8 *bank0 = gbCgbMode ? gbVram : (gbMemory ? gbMemory + 0x8000 : nullptr);
    const u8 *bank1 = gbCgbMode ? gbVram + 0x2000 : nullptr;
    if (ly >= 144 || !gbMemory || !gbLineBuffer || !bank0) {
        std::fill(std::begin(gbLineMix), std::end(gbLineMix), u16{0});
        return;
    }

    if (!(register_LCDC & 0x80)) {
        const u16 colour = gbCgbMode ? 0x7FFF : (gbPalette[0] & 0x7FFF);
        std::fill(std::begin(gbLineMix), std::end(gbLineMix), colour);
        std::fill(gbLineBuffer, gbLineBuffer + 160, u16{0});
        return;
    }

    const WindowPlan window = planWindow();
    chargeWindowStall(window);
    const bool layerOff = !(userLayers() & 0x01);
    // On DMG-type pictures LCDC bit 0 is taken per pixel, as the game may switch it during the line.
    const bool blank = gbCgbMode ? (layerOff || (!(register_LCDC & 1) && cgbDmgPalettes())) : layerOff;
    // The window takes its tile data area from LCDC as sampled where the background pass ended (the line's
    // start when the background is blank); only a line with the window needs the sample.
    int dataDot = 160;
    if (blank) {
        for (int x = 0; x < 160; ++x) {
            const u8 bgp = samplePalette(gbBgpLine, x, gbSpritesTicks[x], kLogBgp);
            gbLineMix[x] = gbCgbMode ? 0x7FFF : (gbPalette[bgp & 3] & 0x7FFF);
            gbLineBuffer[x] = 0;
        }
        dataDot = 0;
    } else {
        const SteadyLine steady = steadyLine();
        const bool plainColours = (gbCgbMode && !cgbDmgPalettes()) || steady.bgp;
        if (steady.fetch && plainColours) {
            // The picture goes out in 16 bits in the frontend; other depths are mapped when the line is done.
            u16 *out =
                systemColorDepth == 16 && g_pix ? reinterpret_cast<u16 *>(g_pix) + outputIndex(ly) : nullptr;
            drawSteadyLine(bank0, bank1, steady, out);
            mappedRow = out;
            changedGroups = 0;
        } else {
            for (int x = 0; x < 160;) {
                const int stall =
                    steady.fetch ? 0
                                 : fetchStall(x == 0 ? -(sampleLog(gbSCXLine, 0, 0, kLogScxLcdc) & 7) : x);
                const u8 scy = steady.fetch ? gbSCYLine[299] : sampleLog(gbSCYLine, x, stall, kLogScy);
                const u8 scx = steady.fetch ? gbSCXLine[299] : sampleLog(gbSCXLine, x, stall, kLogScxLcdc);
                const u8 lcdc = steady.fetch ? gbLcdcLine[299] : sampleLog(gbLcdcLine, x, stall, kLogScxLcdc);
                const int y = (scy + ly) & 0xFF;
                const int entry =
                    ((lcdc & 0x08) ? 0x1C00 : 0x1800) + (y >> 3) * 32 + (((x + scx) & 0xFF) >> 3);
                const TileRow tile = steady.fetch
                                         ? fetchTileRow(bank0, bank1, entry, (lcdc & 0x10) ? 0x0000 : 0x0800,
                                                        lcdc & 0x10, y & 7)
                                         : fetchBackgroundRow(bank0, bank1, entry, x, stall);
                for (int bit = x == 0 ? 7 - (scx & 7) : 7; bit >= 0 && x < 160; --bit, ++x) {
                    int c = pixelIndex(tile, bit);
                    if (!gbCgbMode &&
                        !(steady.lcdc ? gbLcdcLine[299] & 1
                                      : sampleLog(gbLcdcLine, x, gbSpritesTicks[x], kLogLayerEnable) & 1))
                        c = 0;
                    gbLineBuffer[x] = static_cast<u16>(((tile.attributes & 0x80) ? 0x300 : 0) | c);
                    gbLineMix[x] =
                        steady.bgp ? steady.colour[c] : bgColour(c, tile.attributes, x, gbSpritesTicks[x]);
                }
            }
        }
    }
    if (window.shows)
        renderWindow(window, bank0, bank1,
                     sampleLog(gbLcdcLine, dataDot, gbSpritesTicks[dataDot], kLogScxLcdc));
}

void gbDrawSpriteTile(int tile, int x, int line, int row, int attributes, int tall, int index) {
    const bool dmgPalettes = cgbDmgPalettes();
    const u8 *bank =
        gbCgbMode ? ((attributes & 0x08) && !dmgPalettes ? gbVram + 0x2000 : gbVram) : gbMemory + 0x8000;
    // The two plane bytes are read two dots apart, each with the sprite size LCDC bit 2 gives then.
    const int fetchDot = logSteady(gbLcdcLine, kGbLogLcdc) ? -1 : spriteFetchDot(index);
    auto planeByte = [&](int plane, int dot) {
        const bool isTall = dot < 0 ? tall : (gbLcdcLine[std::clamp(dot, 0, 299)] & 0x04) != 0;
        const int t = isTall ? (tile & 0xFE) : tile;
        int r = isTall ? row & 15 : row & 7;
        if (attributes & 0x40) r = (isTall ? 15 : 7) - r;
        return bank[(t & 0xFF) * 16 + r * 2 + plane];
    };
    const u8 plane0 = planeByte(0, fetchDot);
    const u8 plane1 = planeByte(1, fetchDot < 0 ? -1 : fetchDot + 2);
    const u8 *obpLog = (attributes & 0x10) ? gbObp1Line : gbObp0Line;
    u8 *obp = (attributes & 0x10) ? gbObp1 : gbObp0;

    for (int i = 0; i < 8; ++i) {
        const int bit = (attributes & 0x20) ? i : 7 - i;
        const int c = ((plane0 >> bit) & 1) | (((plane1 >> bit) & 1) << 1);
        const int sx = x + i;
        if (c == 0 || sx < 0 || sx > 159) continue;
        const int owner = gbLineBuffer[sx];
        const int low = owner & 0xFF;
        if ((attributes & 0x80) && low != 0 && owner < 0x200 && (register_LCDC & 1)) continue;
        if (owner > 0x300 && (register_LCDC & 1)) continue;
        if (owner >= 0x200 && owner < 0x300) {
            // A sprite already drawn here: DMG puts the leftmost in front, CGB the lowest OAM index.
            const int otherX = gbOAMLatch[low * 4 + 1] - 8;
            if (otherX == x || (gbCgbMode && !dmgPalettes)) {
                if (low < index) continue;
            } else if (otherX < x) {
                continue;
            }
        }
        // Sprites switched off (LCDC bit 1) while the line is drawn drop the pixels still to be mixed.
        if (!(sampleLog(gbLcdcLine, sx, gbSpritesTicks[sx], kLogLayerEnable) & 0x02)) continue;
        // The palette applies as the pixel leaves the mixer, after the stall of this and earlier sprites.
        const u8 obpValue = samplePalette(obpLog, sx, gbSpritesTicks[sx], kLogObp);
        for (int shade = 0; shade < 4; ++shade)
            obp[shade] = (obpValue >> (2 * shade)) & 3;
        gbLineBuffer[sx] = static_cast<u16>(0x200 + index);
        u16 colour;
        if (gbCgbMode) {
            colour = dmgPalettes ? gbPalette[((attributes & 0x10) ? 36 : 32) + (obp[c] & 3)]
                                 : gbPalette[32 + (attributes & 7) * 4 + c];
        } else {
            const int shade = obp[c] & 3;
            if (gbSgbMode)
                colour = shade == 0 ? gbPalette[0] : gbPalette[sgbCellPalette(sx, line) * 4 + shade];
            else
                colour = gbPalette[4 + shade];
        }
        gbLineMix[sx] = colour & 0x7FFF;
        markChanged(sx);
    }
}

void gbDrawSprites(bool draw) {
    if (!draw) {
        if (stallsCharged) std::memset(gbSpritesTicks, 0, 299);
        gbSpritesTicks[299] = 0;
        stallsCharged = false;
        chargedColumns = 0;
        lineStallCount = 0;
    }
    // The drawing form also runs when sprites were on for part of the line; its pixels check the bit.
    const bool enabled =
        (register_LCDC & 0x02) ||
        (draw && (logSteady(gbLcdcLine, kGbLogLcdc)
                      ? (gbLcdcLine[0] & 0x02)
                      : std::any_of(gbLcdcLine, gbLcdcLine + 300, [](u8 v) { return v & 0x02; })));
    if (!(register_LCDC & 0x80) || !enabled || !(userLayers() & 0x10) || !gbMemory || !gbLineBuffer) return;
    const int ly = register_LY;
    // The OAM scan picked the line's sprites with the size set before the line was drawn.
    const bool tall = (draw ? gbLcdcLine[0] : register_LCDC) & 0x04;
    const int height = tall ? 16 : 8;
    int counted = 0;
    for (int index = 0; index < 40 && counted < 10; ++index) {
        const u8 *entry = gbOAMLatch + index * 4;
        const int y = entry[0];
        const int x = entry[1];
        if (y < 1 || y > 159 || ly < y - 16 || ly >= y - 16 + height) continue;
        ++counted;
        if (x > 167) continue;
        if (!draw) {
            // Each sprite stalls the fetcher; the first on a background column also waits for that tile.
            const int position = x + register_SCX;
            const int column = position >> 3;
            int cost = 6;
            if (!(chargedColumns & (u64{1} << column))) {
                chargedColumns |= u64{1} << column;
                if ((position & 7) < 5) cost = 11 - (position & 7);
            }
            stallsCharged = true;
            for (int i = std::max(x, 8) - 8; i < 300; ++i)
                gbSpritesTicks[i] = static_cast<u8>(gbSpritesTicks[i] + cost);
            lineStalls[lineStallCount++] = {x - 8, cost, index};
        } else if (x != 0) {
            gbDrawSpriteTile(entry[2], x - 8, ly, ly - (y - 16), entry[3], tall, index);
        }
    }
}

void gbDrawLine() {
    const int ly = register_LY;
    u16 *const mapped = mappedRow;
    mappedRow = nullptr;
    if (!g_pix || ly >= 144) return;
    const int base = outputIndex(ly);
    // The common depths get a loop of their own; the output depth does not change within a line. The mix
    // holds 15-bit colours, which index the maps directly.
    if (systemColorDepth == 16) {
        u16 *out = reinterpret_cast<u16 *>(g_pix) + base;
        if (out == mapped) {
            // The background pass wrote the row already: only what the window and sprites changed is left.
            for (u32 groups = changedGroups; groups; groups &= groups - 1) {
                const int x = 8 * std::countr_zero(groups);
#pragma GCC unroll 8
                for (int i = x; i < x + 8; ++i)
                    out[i] = systemColorMap16[gbLineMix[i]];
            }
            return;
        }
#pragma GCC unroll 8
        for (int x = 0; x < 160; ++x)
            out[x] = systemColorMap16[gbLineMix[x]];
    } else if (systemColorDepth == 32) {
        u32 *out = reinterpret_cast<u32 *>(g_pix) + base;
#pragma GCC unroll 8
        for (int x = 0; x < 160; ++x)
            out[x] = systemColorMap32[gbLineMix[x]];
    } else {
        for (int x = 0; x < 160; ++x)
            gbOutputPixel(base + x, gbLineMix[x]);
    }
}
