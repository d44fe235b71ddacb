// Super Game Boy: packet reception on P1, the command set, attribute files, multiplayer and the border.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "core/gb/gb.h"
#include "core/gb/render/output.h"
#include "core/system.h"
#include "core/util.h"

// Emulates the Super Game Boy side of the link. gbSgbDoBitTransfer assembles up to seven 16-byte
// packets into gbSgbPacket from P1 writes, and gbSgbCommand dispatches the finished set by its
// command number to palette, attribute, mask, multiplayer and transfer handlers. Transfer commands
// read the tile data on the Game Boy screen through gbSgbRenderScreenToBuffer, then fill the
// system palettes, the attribute files or the border's tiles, map and colours. Game palettes live
// at gbPalette 0 to 15 and border palettes at 64 to 127. gbSgbInit must allocate the border
// buffers before any border transfer.
u8 gbSgbPacket[112];
// 0 is idle, 1 follows both lines going low, and 2 is receiving a packet's bits.
int gbSgbPacketState = 0;
// The pending bit, 0 or 0x80, stored when both lines go high.
int gbSgbBit = 0;
int gbSgbPacketNBits = 0;
int gbSgbPacketByte = 0;
int gbSgbPacketNumber = 0;
int gbSgbPacketTimeout = 0;
int gbSgbMultiplayer = 0;
int gbSgbFourPlayers = 0;
// 15 outside multiplayer; counts down from 14 as players advance.
u8 gbSgbNextController = 15;
u8 gbSgbReadingController = 0;
// 512 system palettes of four 2-byte colours, indexed by 9-bit numbers.
u8 gbSgbSCPPalette[4096];
// 20 x 18 tiles, one palette number 0..3 each.
u8 gbSgbATF[360];
u8 gbSgbATFList[45 * 360];
int gbSgbMask = 0;
// 32 x 32 map entries, each a tile byte and an attribute byte; 28 rows are drawn.
u8 *gbSgbBorder = nullptr;
u8 *gbSgbBorderChar = nullptr;
u16 gbSgbBorderBgColor = 0;
// Transfer progress bits: 1 and 2 for the two tile halves, 4 for the map and colours.
int gbSgbCGBSupport = 0;
// 13 rows of 20 tiles at 16 bytes each.
u8 gbSgbScreenBuffer[4160];
bool gbBorderShown = false;
// What the Super Game Boy's own screen shows: each picture the Game Boy finishes, border and all, until a
// mask stops the pictures; a freeze then keeps showing the last one. 16-bit output pixels of the layout of
// their time; 0 x 0 before the first picture.
u8 *gbSgbScreen = nullptr;
int gbSgbScreenWidth = 0, gbSgbScreenHeight = 0;
bool gbSgbBorderCaptured = false;
// Output pixels per line: 256 in the border layout, 160 without.
int gbBorderLineSkip = 160;
int gbBorderColumnSkip = 0;
int gbBorderRowSkip = 0;

namespace {

constexpr int kPacketTimeout = 66666; // GBSGB_PACKET_TIMEOUT
constexpr u16 kGreyRamp[4] = {0x7FFF, 0x56B5, 0x318C, 0x0000};

u16 packetWord(int byte) {
    return static_cast<u16>(gbSgbPacket[byte] | (gbSgbPacket[byte + 1] << 8));
}

bool borderVisible() {
    return gbBorderShown || gbBorderOn;
}

void reRender() {
    if (gbSgbMask == 0 && borderVisible()) gbSgbRenderBorder();
}

// Output pixels of the layout in force: the border's 256 x 224, or the game screen's 160 x 144.
int layoutHeight(int width) {
    return width == 256 ? 224 : 144;
}

bool anyByteSet(const u8 *bytes, int count) {
    return std::any_of(bytes, bytes + count, [](u8 b) { return b != 0; });
}

// The reset blanks the map to tile 0 with palette 4 (a freshly allocated one holds zeros); a map
// transfer leaves anything else.
bool borderMapSent() {
    // Any nonzero tile byte, or any attribute bit besides bit 2, counts as a sent map.
    for (int entry = 0; entry < 1024; ++entry)
        if (gbSgbBorder[2 * entry] != 0 || (gbSgbBorder[2 * entry + 1] & ~4) != 0) return true;
    return false;
}

// Handles up to 12 six-byte sets, at least one. Control bit 0 colours the inside, bit 1 the frame
// and bit 2 the outside. With x1 = 2 and x2 = 5, columns 2 and 5 are frame and 3 and 4 are inside;
// coordinates are masked to 0..31.
void attributeBlocks() {
    const int sets = std::clamp<int>(gbSgbPacket[1], 1, 12);
    for (int s = 0; s < sets; ++s) {
        const u8 *set = gbSgbPacket + 2 + 6 * s;
        const int control = set[0];
        const int inside = set[1] & 3, line = (set[1] >> 2) & 3, outside = (set[1] >> 4) & 3;
        const int x1 = set[2] & 0x1F, y1 = set[3] & 0x1F, x2 = set[4] & 0x1F, y2 = set[5] & 0x1F;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 20; ++x) {
                u8 &cell = gbSgbATF[y * 20 + x];
                if (y < y1 || y > y2 || x < x1 || x > x2) {
                    if (control & 4) cell = static_cast<u8>(outside);
                } else if (y > y1 && y < y2 && x > x1 && x < x2) {
                    if (control & 1) cell = static_cast<u8>(inside);
                } else if (control & 2) {
                    cell = static_cast<u8>(line);
                } else if ((control & 7) == 1) {
                    // Colouring only the inside takes the block's frame along with it.
                    cell = static_cast<u8>(inside);
                }
            }
    }
}

void attributeLines() {
    // At most 110 line bytes, which with the two header bytes fill the 112-byte packet buffer.
    const int lines = std::min<int>(gbSgbPacket[1], 110);
    for (int i = 0; i < lines; ++i) {
        const u8 value = gbSgbPacket[2 + i];
        gbSgbAttributeLine(value);
    }
}

// Bit 6 picks rows or columns. With row 5, rows 0–4 get before, row 5 gets onLine and rows 6–17
// get after; positions past the screen clamp to the last row or column.
void attributeDivision() {
    const u8 control = gbSgbPacket[1];
    const u8 after = control & 3, before = (control >> 2) & 3, onLine = (control >> 4) & 3;
    if (control & 0x40) {
        const int row = std::min<int>(gbSgbPacket[2], 17);
        for (int y = 0; y < 18; ++y)
            gbSgbSetRowPalette(y, y < row ? before : y == row ? onLine : after);
    } else {
        const int column = std::min<int>(gbSgbPacket[2], 19);
        for (int x = 0; x < 20; ++x)
            gbSgbSetColumnPalette(x, x < column ? before : x == column ? onLine : after);
    }
}

// Cells hold 2-bit palettes, four per byte with the highest bits first, walked across rows or down
// columns from the start cell. The walk stops on leaving the last cell. Starting at x 18
// horizontally, cells 18 and 19 fill, then x wraps to 0 on the next row.
void attributeCells() {
    int x = std::min(gbSgbPacket[1] & 0x1F, 19);
    int y = std::min(gbSgbPacket[2] & 0x1F, 17);
    const int bytes = packetWord(3);
    const bool vertical = gbSgbPacket[5] & 1;
    // A packet set holds 106 data bytes after the header; larger counts stop at the end of the packets.
    const int available = static_cast<int>(sizeof gbSgbPacket) - 6;
    for (int i = 0; i < bytes && i < available; ++i) {
        const u8 data = gbSgbPacket[6 + i];
        for (int shift = 6; shift >= 0; shift -= 2) {
            gbSgbATF[y * 20 + x] = (data >> shift) & 3;
            if (vertical) {
                if (++y == 18) {
                    y = 0;
                    if (++x == 20) return;
                }
            } else if (++x == 20) {
                x = 0;
                if (++y == 18) return;
            }
        }
    }
}

// Four 9-bit numbers select system palettes of 8 bytes each; number 3 reads bytes 24 to 31. Option
// bit 7 loads the attribute file named in its low six bits, and bit 6 lifts the mask.
void paletteSet() {
    for (int p = 0; p < 4; ++p) {
        const int system = packetWord(1 + 2 * p) & 0x1FF;
        for (int c = 0; c < 4; ++c)
            gbPalette[p * 4 + c] = static_cast<u16>(gbSgbSCPPalette[system * 8 + c * 2] |
                                                    (gbSgbSCPPalette[system * 8 + c * 2 + 1] << 8));
    }
    const u8 option = gbSgbPacket[9];
    if (option & 0x80) gbSgbSetATF(option & 0x3F);
    if (option & 0x40) {
        gbSgbMask = 0;
        reRender();
    }
}

// Ends CHR_TRN and PCT_TRN: the automatic border, and the capture of a CGB game's border.
void finishTransfer(bool captureTest) {
    // The automatic border shows once the map and at least one tile half have come, since progress
    // above 4 needs bit 4 plus another bit.
    if (gbBorderAutomatic && gbSgbCGBSupport > 4 && !borderVisible()) {
        gbBorderShown = true;
        systemGbBorderOn();
    }
    reRender();
    // In CGB mode a passing test drops SGB mode, draws the border and resets without the boot ROM.
    // A tile transfer passes with all three parts sent, a map transfer with the map plus a half.
    // The border colours are saved around the reset and put back after it.
    if (gbSgbMode && gbCgbMode && captureTest) {
        gbSgbMask = 0;
        gbSgbMode = false;
        gbSgbCGBSupport = 0;
        gbSgbBorderCaptured = true;
        u16 borderColours[64];
        std::memcpy(borderColours, gbPalette + 64, sizeof borderColours);
        gbSgbRenderBorder();
        gbSkipBiosNextReset = true;
        gbReset();
        std::memcpy(gbPalette + 64, borderColours, sizeof borderColours);
    }
    if (gbSgbCGBSupport > 4) gbSgbCGBSupport = 0;
}

} // namespace

void gbSgbResetPacketState() {
    gbSgbPacketState = 0;
    gbSgbPacketNBits = 0;
    gbSgbPacketTimeout = 0;
}

void gbSgbResetPacketStateFull() {
    gbSgbResetPacketState();
    gbSgbPacketByte = 0;
    gbSgbPacketNumber = 0;
}

// Colour 0 is shared by all four palettes; colours 1–3 go to the first palette and 4–6 to the
// second. Command 0x02 fills palettes 0 and 3.
void gbSgbSetPalette(int first, int second, const u16 *colours) {
    for (int p = 0; p < 4; ++p)
        gbPalette[p * 4] = colours[0];
    for (int c = 1; c < 4; ++c) {
        gbPalette[first * 4 + c] = colours[c];
        gbPalette[second * 4 + c] = colours[3 + c];
    }
    reRender();
}

void gbSgbScpPalette() {
    gbSgbRenderScreenToBuffer();
    std::memcpy(gbSgbSCPPalette, gbSgbScreenBuffer, sizeof gbSgbSCPPalette);
}

void gbSgbSetATF(int file) {
    std::memcpy(gbSgbATF, gbSgbATFList + std::min(file, 44) * 360, 360);
}

void gbSgbSetRowPalette(int row, int palette) {
    std::memset(gbSgbATF + row * 20, palette & 3, 20);
}

void gbSgbSetColumnPalette(int column, int palette) {
    for (int y = 0; y < 18; ++y)
        gbSgbATF[y * 20 + column] = static_cast<u8>(palette & 3);
}

// Bit 7 chooses a row, otherwise a column; bits 5–6 give the palette and bits 0–4 the clamped
// number. 0xA5 sets row 5 to palette 1.
void gbSgbAttributeLine(int value) {
    const int number = value & 0x1F;
    const int palette = (value >> 5) & 3;
    if (value & 0x80)
        gbSgbSetRowPalette(std::min(number, 17), palette);
    else
        gbSgbSetColumnPalette(std::min(number, 19), palette);
}

// Each rendered byte unpacks to four cells, highest bits first: 4050 bytes give 45 files of 360
// cells.
void gbSgbSetATFList() {
    gbSgbRenderScreenToBuffer();
    for (int i = 0; i < 45 * 90; ++i) {
        const u8 data = gbSgbScreenBuffer[i];
        for (int j = 0; j < 4; ++j)
            gbSgbATFList[i * 4 + j] = (data >> (6 - 2 * j)) & 3;
    }
}

// Mask 2 fills the game area black and 3 fills it with colour 0. Mask 1 is the one
// gbSgbCopyFrozenScreen answers to.
void gbSgbMaskEnable() {
    gbSgbMask = gbSgbPacket[1] & 3;
    if (gbSgbMask == 2)
        gbSgbFillScreen(0x0000);
    else if (gbSgbMask == 3)
        gbSgbFillScreen(gbPalette[0]);
    reRender();
}

// Bit 0 enables multiplayer and bit 1 selects four players. The controller number restarts at 14,
// or at 15 when multiplayer is off.
void gbSgbMultiRequest() {
    if (gbSgbPacket[1] & 1) {
        gbSgbMultiplayer = 1;
        gbSgbFourPlayers = (gbSgbPacket[1] >> 1) & 1;
        gbSgbNextController = 14;
    } else {
        gbSgbMultiplayer = gbSgbFourPlayers = 0;
        gbSgbNextController = 15;
    }
}

// Reads 13 rows of 20 tiles from the background map through the memory map, 16 bytes per tile.
// LCDC bit 3 selects the map and bit 4 the tile addressing; in signed addressing, tile 0x80 is
// -128 and reads from 0x8800.
void gbSgbRenderScreenToBuffer() {
    const int map = (register_LCDC & 0x08) ? 0x9C00 : 0x9800;
    u8 *out = gbSgbScreenBuffer;
    for (int row = 0; row < 13; ++row)
        for (int column = 0; column < 20; ++column) {
            const int entry = map + row * 32 + column;
            const u8 tile = gbMemoryMap[entry >> 12][entry & 0xFFF];
            const int source =
                (register_LCDC & 0x10) ? 0x8000 + 16 * tile : 0x9000 + 16 * static_cast<int8_t>(tile);
            for (int i = 0; i < 16; ++i, ++out)
                *out = gbMemoryMap[(source + i) >> 12][(source + i) & 0xFFF];
        }
}

void gbSgbCommand() {
    // Byte 0 holds the command in bits 3–7 and the packet count in bits 0–2. The seven colours in
    // bytes 1 to 14 are read for every command.
    const int command = gbSgbPacket[0] >> 3;
    u16 colours[7];
    for (int i = 0; i < 7; ++i)
        colours[i] = packetWord(1 + 2 * i);
    switch (command) {
    case 0x00: gbSgbSetPalette(0, 1, colours); break;
    case 0x01: gbSgbSetPalette(2, 3, colours); break;
    case 0x02: gbSgbSetPalette(0, 3, colours); break;
    case 0x03: gbSgbSetPalette(1, 2, colours); break;
    case 0x04: attributeBlocks(); break;
    case 0x05: attributeLines(); break;
    case 0x06: attributeDivision(); break;
    case 0x07: attributeCells(); break;
    case 0x0A: paletteSet(); break;
    case 0x0B: gbSgbScpPalette(); break;
    case 0x11: gbSgbMultiRequest(); break;
    case 0x13: {
        // Bit 0 selects which 4 KiB half of the tiles is written. The capture test passes once
        // both halves and the map have come.
        const int half = gbSgbPacket[1] & 1;
        gbSgbCGBSupport |= half + 1;
        gbSgbRenderScreenToBuffer();
        std::memcpy(gbSgbBorderChar + 4096 * half, gbSgbScreenBuffer, 4096);
        finishTransfer(gbSgbCGBSupport == 7);
        break;
    }
    case 0x14:
        gbSgbRenderScreenToBuffer();
        std::memcpy(gbSgbBorder, gbSgbScreenBuffer, 2048);
        // Colours for palettes 64 to 127 follow the 2048 map bytes. The border's colour 0 is the
        // game's colour 0 at this moment.
        for (int i = 0; i < 64; ++i)
            gbPalette[64 + i] =
                static_cast<u16>(gbSgbScreenBuffer[2048 + 2 * i] | (gbSgbScreenBuffer[2049 + 2 * i] << 8));
        gbSgbBorderBgColor = gbPalette[0];
        gbSgbCGBSupport |= 4;
        finishTransfer(gbSgbCGBSupport > 4);
        break;
    case 0x15: gbSgbSetATFList(); break;
    case 0x16:
        gbSgbSetATF(gbSgbPacket[1] & 0x3F);
        if (gbSgbPacket[1] & 0x40) {
            gbSgbMask = 0;
            reRender();
        }
        break;
    case 0x17: gbSgbMaskEnable(); break;
    default: break; // sound, data, jump and test commands
    }
}

// Steps the receiver on each P1 write, using bits 4 and 5. State 0 waits for both lines low, then
// state 1 waits for both high to open a packet. In state 2, one low line sets the pending bit
// (0x20 gives 0, 0x10 gives 1), both high stores it, and both low start over.
void gbSgbDoBitTransfer(u8 value) {
    const int lines = value & 0x30;
    switch (gbSgbPacketState) {
    case 0:
        if (lines == 0) {
            gbSgbPacketState = 1;
        } else if (lines == 0x10) {
            gbSgbReadingController |= 2;
        } else if (lines == 0x20) {
            gbSgbReadingController |= 1;
        } else if (gbSgbMultiplayer) {
            if ((gbSgbReadingController & 7) == 7) {
                // A full read cycle moves the joypad port on to the next player.
                gbSgbReadingController = 0;
                --gbSgbNextController;
                // Counting down from 14, four players run 14, 13, 12, then 11 wraps to 15; two
                // players run 14, then 13 wraps to 15.
                const int wrap = gbSgbFourPlayers ? 11 : 13;
                if (gbSgbNextController == wrap) gbSgbNextController = 15;
            } else {
                gbSgbReadingController &= 3;
            }
        }
        gbSgbPacketTimeout = 0;
        return;
    case 1:
        if (lines == 0) {
            gbSgbPacketTimeout = kPacketTimeout;
        } else if (lines == 0x30) {
            gbSgbPacketState = 2;
            gbSgbPacketByte = 0;
            gbSgbPacketNBits = 0;
            gbSgbPacketTimeout = kPacketTimeout;
        } else {
            gbSgbPacketState = 0;
            gbSgbPacketTimeout = 0;
        }
        return;
    case 2:
        if (lines == 0x20) {
            gbSgbBit = 0;
            gbSgbPacketTimeout = kPacketTimeout;
        } else if (lines == 0x10) {
            gbSgbBit = 0x80;
            gbSgbPacketTimeout = kPacketTimeout;
        } else if (lines == 0) {
            gbSgbPacketState = 1;
            gbSgbPacketTimeout = 0;
        } else if (gbSgbPacketNBits < 128) {
            // Counters restored from a state image may be anything: out of range ends the transfer.
            if (gbSgbPacketNumber < 0 || gbSgbPacketNumber > 6 || gbSgbPacketByte < 0 ||
                gbSgbPacketByte > 15 || gbSgbPacketNBits < 0) {
                gbSgbResetPacketStateFull();
                return;
            }
            u8 &byte = gbSgbPacket[gbSgbPacketNumber * 16 + gbSgbPacketByte];
            // Bits arrive lowest first: each enters at bit 7 and shifts down, so after eight bits
            // the first one sits in bit 0.
            byte = static_cast<u8>(gbSgbBit | (byte >> 1));
            if (++gbSgbPacketNBits % 8 == 0) ++gbSgbPacketByte;
            gbSgbPacketTimeout = kPacketTimeout;
        } else {
            // Both lines high after 128 bits ends the packet. With count 2 in byte 0, the command
            // runs after the second packet and the receiver returns to idle.
            const int count = gbSgbPacket[0] & 7;
            if (count == 0 || gbSgbPacketNumber > 6 || gbSgbPacketNumber < 0) {
                gbSgbResetPacketStateFull();
                return;
            }
            gbSgbPacketNBits = 0;
            gbSgbPacketByte = 0;
            ++gbSgbPacketNumber;
            gbSgbPacketTimeout = 0;
            if (gbSgbPacketNumber == count) {
                gbSgbCommand();
                gbSgbPacketState = 0;
                gbSgbPacketNumber = 0;
                gbSgbPacketTimeout = 0;
            }
        }
        gbSgbReadingController = 0;
        return;
    default: gbSgbResetPacketStateFull(); return;
    }
}

void gbSgbDrawBorderTile(int x, int y, int tile, int attributes) {
    if (!gbSgbBorderChar || !g_pix) return;
    // Tiles hold 4 bit planes in 32 bytes: planes 0 and 1 interleaved by row in bytes 0–15, planes
    // 2 and 3 in bytes 16–31. Attribute bits 2–3 pick a 16-colour palette at 64, 80, 96 or 112;
    // bit 7 flips vertically and bit 6 horizontally.
    const u8 *data = gbSgbBorderChar + (tile & 0xFF) * 32;
    const int palette = 64 + 16 * ((attributes >> 2) & 3);
    for (int r = 0; r < 8; ++r) {
        const int row = (attributes & 0x80) ? 7 - r : r;
        const u8 planes[4] = {data[2 * row], data[2 * row + 1], data[16 + 2 * row], data[17 + 2 * row]};
        const int py = y + r;
        for (int c = 0; c < 8; ++c) {
            const int bit = (attributes & 0x40) ? c : 7 - c;
            int n = 0;
            for (int p = 0; p < 4; ++p)
                n |= ((planes[p] >> bit) & 1) << p;
            const int px = x + c;
            // Colour 0 inside x 48–207, y 40–183 is skipped so the 160 x 144 game picture stays;
            // elsewhere it draws the border's background colour.
            if (n == 0 && py >= 40 && py < 184 && px >= 48 && px < 208) continue;
            gbOutputPixel(py * 256 + px, n == 0 ? gbSgbBorderBgColor : gbPalette[palette + n]);
        }
    }
}

void gbSgbRenderBorder() {
    if (!borderVisible() || !gbSgbBorder) return;
    for (int row = 0; row < 28; ++row)
        for (int column = 0; column < 32; ++column) {
            const u8 *entry = gbSgbBorder + (row * 32 + column) * 2;
            gbSgbDrawBorderTile(column * 8, row * 8, entry[0], entry[1]);
        }
}

void gbSgbFillScreen(u16 colour) {
    if (!g_pix) return;
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 160; ++x)
            gbOutputPixel((gbBorderRowSkip + y) * gbBorderLineSkip + gbBorderColumnSkip + x, colour);
}

void gbSgbReset() {
    gbSgbCGBSupport = 0;
    gbSgbMask = 0;
    gbSgbScreenWidth = gbSgbScreenHeight = 0;
    gbSgbBit = 0;
    gbSgbResetPacketStateFull();
    gbSgbMultiplayer = 0;
    gbSgbFourPlayers = 0;
    gbSgbNextController = 15;
    gbSgbReadingController = 0;
    std::memset(gbSgbSCPPalette, 0, sizeof gbSgbSCPPalette);
    std::memset(gbSgbATF, 0, sizeof gbSgbATF);
    std::memset(gbSgbATFList, 0, sizeof gbSgbATFList);
    std::memset(gbSgbPacket, 0, sizeof gbSgbPacket);
    int rampColours = 64;
    // The border is blanked only when none is captured or visible, leaving the map at tile 0 with
    // attribute 4. Otherwise the ramp stops at 64 colours so the border palettes keep their
    // colours.
    if (!gbSgbBorderCaptured && !borderVisible() && gbSgbBorderChar && gbSgbBorder) {
        std::memset(gbSgbBorderChar, 0, 8192);
        std::memset(gbSgbBorder, 0, 2048);
        for (int i = 1; i < 2048; i += 2)
            gbSgbBorder[i] = 4;
        gbSgbBorderBgColor = 0;
        rampColours = 128;
    }
    for (int i = 0; i < rampColours; ++i)
        gbPalette[i] = kGreyRamp[i & 3];
}

void gbSgbLoadedBorder(bool blockRead) {
    if (blockRead && gbSgbBorder && gbSgbBorderChar) {
        // The block holds the border's tiles, map and palettes but neither how far the transfers had come
        // nor whether the border went on screen: both follow from what was sent.
        const int progress = (anyByteSet(gbSgbBorderChar, 4096) ? 1 : 0) |
                             (anyByteSet(gbSgbBorderChar + 4096, 4096) ? 2 : 0) | (borderMapSent() ? 4 : 0);
        const bool complete = progress > 4;
        gbSgbCGBSupport = complete ? 0 : progress;
        gbBorderShown = complete && gbBorderAutomatic;
        // The colour behind colour 0 is taken with the map; the image keeps the shared colour 0 of now.
        gbSgbBorderBgColor = (progress & 4) ? gbPalette[0] : 0;
    } else if (!gbSgbBorderCaptured) {
        gbBorderShown = false;
    }
    const bool wanted = borderVisible();
    // A gbBorderLineSkip of 256 means the border layout is on. The output is cleared and switched
    // only when that differs from what is wanted.
    if (wanted == (gbBorderLineSkip == 256)) return;
    // Nothing drawn in the other layout belongs to the loaded machine's picture.
    if (g_pix) std::memset(g_pix, 0, kGbPixBytes);
    if (wanted)
        systemGbBorderOn();
    else
        systemGbBorderOff();
}

void gbSgbInit() {
    if (!gbSgbBorderChar) gbSgbBorderChar = static_cast<u8 *>(std::calloc(8192, 1));
    if (!gbSgbBorder) gbSgbBorder = static_cast<u8 *>(std::calloc(2048, 1));
    if (!gbSgbScreen) gbSgbScreen = static_cast<u8 *>(std::calloc(kGbSgbScreenPixelBytes, 1));
    if (!gbSgbBorderChar || !gbSgbBorder || !gbSgbScreen) {
        log("Super Game Boy: no memory for the border\n");
        gbSgbShutdown();
        return;
    }
    // A new game has sent no border yet, whatever the one before it sent.
    gbSgbBorderBgColor = 0;
    gbSgbReset();
}

void gbSgbShutdown() {
    std::free(gbSgbBorderChar);
    std::free(gbSgbBorder);
    std::free(gbSgbScreen);
    gbSgbBorderChar = nullptr;
    gbSgbBorder = nullptr;
    gbSgbScreen = nullptr;
    gbSgbScreenWidth = gbSgbScreenHeight = 0;
}

namespace {
const variable_desc gbSgbSaveStructV3[] = {
    {&gbSgbMask, sizeof(int)},
    {&gbSgbPacketState, sizeof(int)},
    {&gbSgbBit, sizeof(int)},
    {&gbSgbPacketNBits, sizeof(int)},
    {&gbSgbPacketByte, sizeof(int)},
    {&gbSgbPacketNumber, sizeof(int)},
    {&gbSgbMultiplayer, sizeof(int)},
    {&gbSgbNextController, sizeof(u8)},
    {&gbSgbReadingController, sizeof(u8)},
    {&gbSgbFourPlayers, sizeof(int)},
    {nullptr, 0},
};
} // namespace

void gbSgbSaveGame(u8 *&stream) {
    // Absent buffers write zeros, so the stream has the same size either way.
    static u8 zeros[8192];
    utilWriteDataMem(stream, gbSgbSaveStructV3);
    utilWriteMem(stream, gbSgbBorder ? gbSgbBorder : zeros, 2048);
    utilWriteMem(stream, gbSgbBorderChar ? gbSgbBorderChar : zeros, 8192);
    utilWriteMem(stream, gbSgbPacket, sizeof gbSgbPacket);
    utilWriteMem(stream, gbSgbSCPPalette, sizeof gbSgbSCPPalette);
    utilWriteMem(stream, gbSgbATF, sizeof gbSgbATF);
    utilWriteMem(stream, gbSgbATFList, sizeof gbSgbATFList);
}

void gbSgbReadGame(StateReader &stream) {
    static u8 discard[8192];
    utilReadDataMem(stream, gbSgbSaveStructV3);
    utilReadMem(gbSgbBorder ? gbSgbBorder : discard, stream, 2048);
    utilReadMem(gbSgbBorderChar ? gbSgbBorderChar : discard, stream, 8192);
    utilReadMem(gbSgbPacket, stream, sizeof gbSgbPacket);
    utilReadMem(gbSgbSCPPalette, stream, sizeof gbSgbSCPPalette);
    utilReadMem(gbSgbATF, stream, sizeof gbSgbATF);
    utilReadMem(gbSgbATFList, stream, sizeof gbSgbATFList);
    // The image is outside input: palette numbers name one of four palettes and the receiver restarts
    // cleanly from any counters.
    for (u8 &cell : gbSgbATF)
        cell &= 3;
    for (u8 &cell : gbSgbATFList)
        cell &= 3;
    gbSgbMask &= 3;
    if (gbSgbPacketState < 0 || gbSgbPacketState > 2 || gbSgbPacketNumber < 0 || gbSgbPacketNumber > 6 ||
        gbSgbPacketByte < 0 || gbSgbPacketByte > 15 || gbSgbPacketNBits < 0 || gbSgbPacketNBits > 128)
        gbSgbResetPacketStateFull();
    gbSgbBit &= 0x80;
}

// ---- The Super Game Boy's screen ----

void gbSgbKeepScreen() {
    // Copies only at 16-bit depth; the border layout copies 256 x 224 x 2 = 114688 bytes.
    if (!gbSgbScreen || !g_pix || systemColorDepth != 16) return;
    const int width = gbBorderLineSkip, height = layoutHeight(width);
    std::memcpy(gbSgbScreen, g_pix, size_t(width) * size_t(height) * 2);
    gbSgbScreenWidth = width;
    gbSgbScreenHeight = height;
}

void gbSgbSaveScreen(u8 *&stream) {
    // The part has a fixed size: marker, width, height and a full pixel block, zeroed when nothing
    // is held.
    const bool held = gbSgbScreenWidth != 0 && gbSgbScreen;
    utilWriteIntMem(stream, int(kGbSgbScreenMarker));
    utilWriteIntMem(stream, held ? gbSgbScreenWidth : 0);
    utilWriteIntMem(stream, held ? gbSgbScreenHeight : 0);
    if (held)
        std::memcpy(stream, gbSgbScreen, kGbSgbScreenPixelBytes);
    else
        std::memset(stream, 0, kGbSgbScreenPixelBytes);
    stream += kGbSgbScreenPixelBytes;
}

void gbSgbReadScreen(StateReader &stream) {
    gbSgbScreenWidth = gbSgbScreenHeight = 0;
    // An image written before the part ends at its end marker (the load has checked a part it has whole).
    if (stream.remaining() < kGbSgbScreenPartBytes) return;
    const u32 marker = u32(utilReadIntMem(stream));
    const int width = utilReadIntMem(stream), height = utilReadIntMem(stream);
    // Only 160 x 144 or 256 x 224 are accepted. Otherwise the pixel block is skipped and nothing
    // is held.
    const bool layout = (width == 160 || width == 256) && height == layoutHeight(width);
    if (marker != kGbSgbScreenMarker || !layout || !gbSgbScreen) {
        stream.cur += kGbSgbScreenPixelBytes;
        return;
    }
    utilReadMem(gbSgbScreen, stream, unsigned(kGbSgbScreenPixelBytes));
    gbSgbScreenWidth = width;
    gbSgbScreenHeight = height;
}

bool gbSgbCopyFrozenScreen(u8 *out, unsigned &width, unsigned &height) {
    // Copies only while mask 1 is on and a 16-bit picture is held; out must take width x height x
    // 2 bytes.
    if (gbSgbMask != 1 || gbSgbScreenWidth == 0 || !gbSgbScreen || systemColorDepth != 16) return false;
    width = unsigned(gbSgbScreenWidth);
    height = unsigned(gbSgbScreenHeight);
    std::memcpy(out, gbSgbScreen, size_t(width) * height * 2);
    return true;
}
