// The Game Boy machine's index: lifecycle, hardware choice, memories, bus, and the timing and LCD state
// the bus reads. Each file below defines what it owns; this header declares everything other folders use.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/types.h"
#include "core/system_hooks.h"

// ---------------------------------------------------------------------------------------------
// Lifecycle (lifecycle.cpp unless noted): the GBSystem hooks and the load sequence
// ---------------------------------------------------------------------------------------------
bool gbLoadRomData(const char *data, unsigned size); // copies the image, checks the header, installs hooks
bool gbLoadRom(const char *path);                    // the same from a file; no caller
// Whether gbLoadRomData would take the image, judged from its size and header alone, with the load's own
// message for what it would refuse. Touches no machine state, so a game that runs is left unharmed.
bool gbRomDataAcceptable(const char *data, unsigned size);
void gbGetHardwareType(); // derives gbHardware, gbCgbMode, gbSgbMode from the header
void setColorizerHack(bool on);
bool allowColorizerHack();                                  // the flag, on CGB-type hardware only; no caller
void gbCPUInit(const char *biosFileName, bool useBiosFile); // installs the boot ROM into g_bios
void gbCleanUp();                                           // frees every buffer; safe to call twice
bool CPUIsGBBios(const char *file);                         // boot-ROM file-name filter for utilLoad
bool gbIsGameboyRom(const char *file);                      // Game Boy file-name filter; no caller
bool gbReadGSASnapshot(const char *path); // imports cartridge RAM from a snapshot; no caller
void gbReset();                           // power-on state (reset)
void gbPowerCycle();                      // the reset button: power-on state as after a fresh load
void gbResetPalette();     // the monochrome shades from the frontend's palette set (reset); no caller
void gbEmulate(int ticks); // runs the machine (event loop)
bool gbReadSaveState(const u8 *image, size_t size); // state image (state)
unsigned gbWriteSaveState(u8 *buffer);
// Largest image accepted: the largest ROM a header can name (ROM-size byte 8).
constexpr unsigned kGbMaxImageSize = 0x800000;
constexpr size_t kGbPixBytes = 0x38000; // g_pix: 256 x 224 pixels of 32 bits, the largest output

// ---------------------------------------------------------------------------------------------
// Hardware selection (lifecycle.cpp; gbEmulatorType by the frontend adapter)
// ---------------------------------------------------------------------------------------------
extern int gbHardware;            // 1 DMG, 2 CGB, 4 SGB, 8 GBA; 0 while no header is parsed
extern int gbEmulatorType;        // 0 auto, 1 GBC, 2 SGB, 3 GB, 4 GBA, 5 SGB2; written by the option update
extern bool gbCgbMode;            // CGB register set in use; read by bus, registers, renderer, adapter
extern bool gbSgbMode;            // Super Game Boy packet interface in use
extern bool gbCgbDmgCompat;       // CGB-type hardware runs a cartridge without CGB support
extern int gbGBCColorType;        // power-on CGB palette set for the reset: 0 CGB, 1 GBA, 2 GBA SP
extern bool allow_colorizer_hack; // set from the option after each load; lets the CPU reach VRAM while drawn
inline bool gbHardwareIsCgbType() {
    return (gbHardware & 0xA) != 0;
} // CGB or GBA
inline bool gbHardwareIsDmgType() {
    return (gbHardware & 0x5) != 0;
} // DMG or SGB
inline bool gbHardwareIsGameBoyModel() {
    return (gbHardware & 0x7) != 0;
} // DMG, CGB or SGB: a Game Boy itself, not a GBA running Game Boy code

// ---------------------------------------------------------------------------------------------
// Super Game Boy border and frame-buffer layout
// ---------------------------------------------------------------------------------------------
extern bool gbBorderOn;          // border always shown; written by the adapter
extern bool gbBorderAutomatic;   // border shown once the game sends one; written by the adapter
extern bool gbBorderShown;       // a border is on screen (Super Game Boy); cleared at every load
extern bool gbSgbBorderCaptured; // a CGB game's border was captured (Super Game Boy); cleared at every load
extern int gbBorderLineSkip;     // stride of g_pix in pixels: 160, or 256 with the border
extern int gbBorderColumnSkip;   // first column of the Game Boy picture: 0, or 48 with the border
extern int gbBorderRowSkip;      // first row of the Game Boy picture: 0, or 40 with the border
void gbSgbInit();                // allocates and resets the Super Game Boy buffers (Super Game Boy)
void gbSgbShutdown();            // frees them

// ---------------------------------------------------------------------------------------------
// Memories (allocated by the load and the reset, freed by gbCleanUp)
// ---------------------------------------------------------------------------------------------
extern u16 gbPalette[128];  // 15-bit BGR; entries 0-7 are the monochrome shades the adapter installs
extern u8 *gbRom;           // cartridge ROM, at least romSize bytes (zero-padded)
extern u8 *gbRam;           // cartridge RAM, max(ramSize, 8192) bytes; null without RAM
extern u8 *gbWram;          // CGB work RAM, 8 banks of 4 KB
extern u8 *gbVram;          // CGB video RAM, 2 banks of 8 KB
extern u8 *gbMemory;        // the 64 KB bus image
extern u8 *gbTAMA5ram;      // TAMA5 chip memory, 256 bytes; null on other cartridges
extern u16 *gbLineBuffer;   // 160 entries, pixel ownership of the renderer's current line
extern u8 *gbMemoryMap[16]; // one page pointer per 4 KB of the bus; written by reset, controllers, registers
extern int gbVramBank;      // CGB video RAM bank 0-1 (registers)
extern int gbWramBank;      // CGB work RAM bank 1-7 (registers)

// ---------------------------------------------------------------------------------------------
// Bus (bus.cpp)
// ---------------------------------------------------------------------------------------------
u8 gbReadMemory(u16 address);
void gbWriteMemory(u16 address, u8 value);
u16 gbCopyMemory(u16 destination, u16 source, int count); // plain block copy; no caller
void gbStartOamDma(u8 value);                             // the DMA register write (registers)
void gbOamDmaDeferredCopy(bool withOverrides);            // copies a finished OAM DMA into OAM (bus, LCD)
extern bool inBios;                 // boot ROM mapped at 0x0000; cleared by the boot-ROM register
extern u8 gbCartBus;                // last byte read from 0x0000-0x7FFF; the CPU sets 0xFF above 0x7FFF
extern int32_t gbOamDmaSrcBusClass; // bus class of the running DMA's source, -1 before the first DMA
extern u16 gbOamDmaCopySource;
extern bool gbOamDmaCopyPending;  // the 160 bytes still wait to be written into OAM
extern u64 gbOamDmaTransferStart; // first transfer tick
extern u64 gbOamDmaBlockFrom;     // OAM is blocked in [from, until)
extern u64 gbOamDmaBlockUntil;
extern u8 gbOamDmaStaging[160];  // the source bytes as read when the DMA started
extern u8 gbOamDmaOverride[160]; // CPU writes that hit the DMA's bus, by transfer index
extern bool gbOamDmaOverridden[160];
// An OAM DMA, a Game Genie code, an observer hook or a loaded state may now watch the bus: the CPU stops
// serving ROM and RAM from the page map until it has checked that none does (cpu).
void gbBusWatchersChanged();

// The current bank controller's hooks, chosen at load (lifecycle.cpp); null means the area has no handler.
extern void (*g_mapper)(u16 address, u8 value);    // writes to 0x0000-0x7FFF
extern void (*g_mapperRAM)(u16 address, u8 value); // writes to 0xA000-0xBFFF
extern u8 (*g_mapperReadRAM)(u16 address);         // reads of 0xA000-0xBFFF

// ---------------------------------------------------------------------------------------------
// Timing and LCD state the bus reads (event loop, LCD timing, CPU)
// ---------------------------------------------------------------------------------------------
extern u64 gbCycleCounter;          // absolute tick count
extern int32_t gbMemAccessCycleAdj; // the running access happens this many ticks before gbCycleCounter (CPU)
extern int32_t gbSpeed;             // 0 normal, 1 CGB double speed
extern int32_t GBLCD_MODE_0_CLOCK_TICKS;
extern int32_t GBLCD_MODE_2_CLOCK_TICKS;
extern int32_t GBLY_INCREMENT_CLOCK_TICKS;
extern int32_t gbLcdMode; // 0 HBlank, 1 VBlank, 2 OAM scan, 3 pixel transfer
extern int32_t gbLcdTicks;
extern int32_t gbLcdModeDelayed; // the mode STAT shows
extern int32_t gbLcdTicksDelayed;
extern int32_t gbLcdLYIncrementTicks;
extern int32_t gbLcdLYIncrementTicksDelayed;
extern u8 gbScreenOn;
extern bool gbLcdOnGlitchMode0; // the first line after the LCD turns on; no locks apply
extern u8 gbSpritesTicks[300];  // entry 299 is the line's sprite penalty
extern u8 register_LY;
extern u8 register_LCDC;
extern u8 register_DMA;

// The register file behind 0xFF00-0xFFFF (registers): the read result, and a write with its effects
// (addresses it does not handle are stored in gbMemory).
u8 gbReadIoRegister(u16 address);
void gbWriteIoRegister(u16 address, u8 value);

// Game Genie codes (cheats): a non-zero byte hands reads of that address to gbCheatRead.
extern u8 gbCheatMap[0x10000];
extern bool gbGenieCodesOn; // some address in gbCheatMap is marked
u8 gbCheatRead(u16 address);

// ---------------------------------------------------------------------------------------------
// Scanline renderer (render/): called by the LCD timing at the start of mode 2 (penalty pass) and at
// the end of mode 3 (background and window, sprites, output)
// ---------------------------------------------------------------------------------------------
extern u16 gbLineMix[160];     // the composed line, 15-bit BGR
void gbRenderLine();           // background and window of register_LY into gbLineMix and gbLineBuffer
void gbDrawSprites(bool draw); // false: fills gbSpritesTicks with the sprite penalty; true: draws the sprites
void gbDrawSpriteTile(int tile, int x, int line, int row, int attributes, int tall, int index);
void gbDrawLine(); // gbLineMix into row register_LY of g_pix at systemColorDepth

// What the renderer reads of the registers and the LCD timing: per-dot logs of the current line (entry
// 299 is the latest value), the unpacked shade maps, the OAM copy taken for the line, and the window state.
extern u8 gbSCYLine[300];
extern u8 gbSCXLine[300];
extern u8 gbLcdcLine[300];
extern u8 gbBgpLine[300];
extern u8 gbObp0Line[300];
extern u8 gbObp1Line[300];
// A bit per log that a write may have split into two values since the line began; a clear bit means the log
// holds one value from end to end. Whoever writes part of a log sets its bit.
enum : u8 { kGbLogScy = 1, kGbLogScx = 2, kGbLogLcdc = 4, kGbLogBgp = 8, kGbLogObp0 = 16, kGbLogObp1 = 32 };
extern u8 gbLineLogsSplit;
extern u8 gbBgp[4];
extern u8 gbObp0[4];
extern u8 gbObp1[4];
extern u8 gbOAMLatch[160];
extern int32_t gbWindowLine;     // -1 not started, -2 start requested, 0-143 next window row, 146 parked
extern u8 oldRegister_WY;        // WY as the register writes captured it
extern int32_t inUseRegister_WY; // WY in use for the running frame
extern u8 register_SCX;
extern u8 register_WX;

// ---------------------------------------------------------------------------------------------
// Super Game Boy (sgb/): the packet receiver behind P1, its commands and the border
// ---------------------------------------------------------------------------------------------
struct StateReader;
extern u8 gbSgbATF[360];           // palette 0-3 of each 8x8 screen cell, 20 cells per row, 18 rows
extern u8 gbSgbATFList[45 * 360];  // stored attribute files
extern u8 gbSgbPacket[112];        // up to seven 16-byte packets
extern u8 gbSgbSCPPalette[4096];   // 512 system palettes of four colours
extern u8 gbSgbScreenBuffer[4160]; // 13 rows of 20 tiles captured from video RAM
extern u8 *gbSgbBorder;            // border map, 32x32 entries of tile and attribute bytes
extern u8 *gbSgbBorderChar;        // 256 border tiles of 32 bytes (four bit planes)
extern u16 gbSgbBorderBgColor;     // colour of border pixels with colour number 0
extern int gbSgbPacketState;       // 0 idle, 1 reset pulse seen, 2 receiving
extern int gbSgbBit;               // pending bit, 0 or 0x80
extern int gbSgbPacketNBits;       // bits of the current packet, 0-128
extern int gbSgbPacketByte;        // byte being filled, 0-15
extern int gbSgbPacketNumber;      // packet being filled, 0-6
extern int gbSgbPacketTimeout;     // ticks until an unfinished transfer is abandoned (event loop)
extern int gbSgbMultiplayer;
extern int gbSgbFourPlayers;
extern u8 gbSgbNextController;    // 15 for player 1, then 14, 13, 12 (joypad register)
extern u8 gbSgbReadingController; // bit 0 P14-only write, bit 1 P15-only write, bit 2 P1 read
extern int gbSgbMask;             // 0 shown, 1 frozen, 2 black, 3 colour 0
extern int gbSgbCGBSupport;       // transfer progress: 1 and 2 tile halves, 4 map and palettes
extern bool gbSkipBiosNextReset;  // the next reset starts past the boot ROM (reset)
void gbSgbReset();
void gbSgbDoBitTransfer(u8 value); // one P1 write
void gbSgbResetPacketState();      // a P1 read or the timeout abandons the packet
void gbSgbResetPacketStateFull();
void gbSgbCommand();
void gbSgbSetPalette(int first, int second, const u16 *colours); // colour 0 and two palettes' colours 1-3
void gbSgbScpPalette();
void gbSgbSetATF(int file);
void gbSgbAttributeLine(int value);
void gbSgbSetRowPalette(int row, int palette);
void gbSgbSetColumnPalette(int column, int palette);
void gbSgbSetATFList();
void gbSgbMaskEnable();
void gbSgbMultiRequest();
void gbSgbRenderScreenToBuffer();
void gbSgbRenderBorder(); // the 256x224 border into g_pix, leaving the game screen's colour-0 pixels
void gbSgbDrawBorderTile(int x, int y, int tile, int attributes);
void gbSgbFillScreen(u16 colour);
void gbSgbSaveGame(u8 *&stream); // the 31042-byte state block
void gbSgbReadGame(StateReader &stream);
// The Super Game Boy's screen: the last picture it took, which a freeze (mask 1) keeps showing. 16-bit
// output pixels, 256 x 224 at the most. The state part that carries it stands behind the image's end marker:
// marker, width, height (0 x 0 before the first picture), then room for the largest picture.
constexpr size_t kGbSgbScreenPixelBytes = 256 * 224 * 2;
constexpr size_t kGbSgbScreenPartBytes = 12 + kGbSgbScreenPixelBytes;
constexpr u32 kGbSgbScreenMarker = 0x4E5A5246; // "FRZN"
void gbSgbKeepScreen();                        // a finished picture goes out while no mask holds the screen
void gbSgbSaveScreen(u8 *&stream);             // the part
void gbSgbReadScreen(StateReader &stream);     // none where the image has no part
// The picture a freeze holds into `out`, with its size; false when the screen is not frozen or holds none.
bool gbSgbCopyFrozenScreen(u8 *out, unsigned &width, unsigned &height);
// The screen as the machine shows it, into `out` (room for kGbPixBytes): the frozen picture of a freeze,
// the fill of a black or colour-0 mask, white while the LCD is off or has drawn no line since it was
// switched on, else the picture drawn so far.
void gbDrawShownScreen(u8 *out, unsigned &width, unsigned &height);
// After a state load: the transfer progress, the border's showing and the output layout from what the
// loaded block holds (`blockRead`), or no border of the game's where the image had no block.
void gbSgbLoadedBorder(bool blockRead);
