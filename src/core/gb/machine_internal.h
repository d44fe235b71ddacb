// State shared by the Game Boy event loop, LCD timing, I/O registers and reset only: tick constants,
// clocks and countdowns, register latches, and the LCD's line logs and interrupt line.
#pragma once
#include <cstdint>
#include "core/gb/gb.h"

// ---- Tick constants (loop.cpp); the LCD and serial ones double at CGB double speed ----
// The figures of one speed, in the order the state image carries them. The LCD and serial periods double
// at double speed so that the picture and the plain serial path keep their real-time rate; DIV and the
// timer keep their tick counts and so run twice as fast.
struct GbTickFigures {
    int32_t lcdMode0, lcdMode1, lcdMode2, lcdMode3;
    int32_t div, lyIncrement;
    int32_t timerMode[4];
    int32_t serial;
    int32_t synchronize; // carried by the state image; no timing uses it
};
inline constexpr GbTickFigures kGbTickFigures[2] = {
    {51, 1140, 20, 43, 64, 114, {256, 4, 16, 64}, 128, 52920},
    {102, 2280, 40, 86, 64, 228, {256, 4, 16, 64}, 256, 52920},
};
void gbSetTickFigures(int32_t speed); // writes the globals below from the speed's table
extern int32_t GBLCD_MODE_0_CLOCK_TICKS;
extern int32_t GBLCD_MODE_1_CLOCK_TICKS;
extern int32_t GBLCD_MODE_2_CLOCK_TICKS;
extern int32_t GBLCD_MODE_3_CLOCK_TICKS;
extern int32_t GBLY_INCREMENT_CLOCK_TICKS;
extern int32_t GBDIV_CLOCK_TICKS;
extern int32_t GBTIMER_MODE_0_CLOCK_TICKS;
extern int32_t GBTIMER_MODE_1_CLOCK_TICKS;
extern int32_t GBTIMER_MODE_2_CLOCK_TICKS;
extern int32_t GBTIMER_MODE_3_CLOCK_TICKS;
extern int32_t GBSERIAL_CLOCK_TICKS;
extern int32_t GBSYNCHRONIZE_CLOCK_TICKS;

// Prescaler bits whose wrap steps TIMA, by TAC mode.
inline constexpr int32_t kGbTimerMasks[4] = {0xFF, 0x03, 0x0F, 0x3F};

// ---- Event loop (loop.cpp) ----
extern int32_t clockTicks;
extern int32_t gbOldClockTicks;
extern int32_t gbIntBreak;
extern int32_t gbDmaTicks;
extern int32_t gbInterruptWait;
extern int32_t gbInterruptLaunched; // bit 0 VBlank, bit 1 LCD status, raised by the LCD this pass
extern bool gbSpeedSwitchPending;
extern int32_t gbSpeedSwitchDivCarry;
extern int32_t gbDivTicks;
extern int32_t gbInternalTimer;
extern int32_t gbTimerOn;
extern int32_t gbTimerMode;
extern int32_t gbTimerClockTicks;
extern int32_t gbTimerTicks;
extern u8 gbTimerModeChange;
extern u8 gbTimerOnChange;
extern bool gbTimaReloadPending;
extern u64 gbTimaReloadCycle;
extern u64 gbTimaReloadAppliedCycle;
extern int32_t gbSerialOn;
extern int32_t gbSerialTicks;
extern int32_t gbSerialBits;
extern bool gbSerialMasterWait;
extern int32_t gbSerialEdgesLeft;
extern bool gbSerialPeriodCycles;
extern int32_t register_LCDCBusy;
extern int32_t gbHdmaOn;
extern int32_t gbHdmaSource;
extern int32_t gbHdmaDestination;
extern int32_t gbHdmaBytes;
extern u8 gbBlackScreen;
extern u32 gbJoymask[4];

extern u8 register_DIV, register_TIMA, register_TMA, register_TAC, register_IF, register_STAT, register_SCY,
    register_SCX, register_LYC, register_WY, register_WX, register_VBK, register_HDMA1, register_HDMA2,
    register_HDMA3, register_HDMA4, register_HDMA5, register_SVBK, register_IE;

int32_t gbGetNextEvent(int32_t limit);
// Ticks the CPU has run that the timed parts have not yet: the loop lets them gather while nothing falls due,
// and whatever reads a timed part's state runs them first (gbRunDeferredTicks).
extern int32_t gbDeferredTicks;
void gbRunDeferredTicks();
// Ticks the loop may defer from the timed parts' present state, -1 when to be worked out again: every pass
// and every access that can change what falls due next (OAM, I/O, high RAM) resets it.
extern int32_t gbQuietTicks;
// The line's sprite and window stall in ticks.
int32_t gbSpriteStallTicks();
void gbDoHdma();
void gbSpeedSwitch();
void gbRunMayEndAtWhiteScreen(int32_t ticksToPicture); // where the next picture would end too late
// The general-purpose DMA of an HDMA5 write: `bytes` from the source to video RAM, both kept in bounds.
void gbCopyToVram(int32_t bytes);

// ---- LCD timing (lcd.cpp) ----
extern u8 gbLCDChangeHappened;
extern u8 gbLYChangeHappened;
extern int32_t gbLine99Ticks;
extern int32_t gbInt48Signal; // bit 0 HBlank, 1 VBlank, 2 OAM scan, 3 LY=LYC
extern bool gbVblankEndOamIrqPending;
extern int32_t gbScreenTicks;
extern int32_t gbWhiteScreen;
// The picture holds only the white screen of a switched-off LCD: no line has been drawn since it faded.
extern bool gbPictureWhite;
extern int32_t gbScxMode3Extra;
extern int32_t gbScxMode3ExtraDelayed;
extern u8 gbSCYLine[300], gbSCXLine[300], gbLcdcLine[300], gbBgpLine[300], gbObp0Line[300], gbObp1Line[300];
extern u8 gbOAMLatch[160];
extern int32_t gbWindowLine;
extern u8 oldRegister_WY;
extern int32_t inUseRegister_WY;
extern int32_t gbFrameCount;
extern u32 gbLastTime;
extern int32_t gbFrameSkipCount;
extern u8 gbCapture, gbCapturePrevious;
extern int32_t gbCaptureNumber;
// One past the tick at which the LCD last requested VBlank (entry 0) and STAT (entry 1), 0 for none: a
// read of IF in that same machine cycle comes too early to see the bit.
extern u64 gbLcdIfRaisedAt[2];
// Set by a presented frame during the running gbEmulate call; a paused frontend zeroes the budget.
extern bool gbFrameDone;
extern int32_t gbEmulateBudget;

void gbLcdEvents(int32_t ticks);    // the LCD on
void gbLcdOffEvents(int32_t ticks); // the LCD off: LY keeps counting, the picture turns white
// LY against LYC with the LCD on: the coincidence bit and, through the interrupt line, its STAT request.
void gbCompareLYToLYC();

// ---- I/O registers (io.cpp) ----
extern u8 gbBgp[4], gbObp0[4], gbObp1[4];
// LY as it stood when the LCD was last switched on, counted from the start of VBlank (LY 144 is 0).
extern u8 gbRegisterLYLCDCOffOn;
bool gbCgbRegistersUnlocked();
// Sound time of an access during the running pass, in the sound bridge's units.
int gbSoundTime();

// ---- Renderer (drawn lines) and Super Game Boy, which the LCD and registers call ----
extern u16 gbLineMix[160];
void gbRenderLine();
void gbDrawSprites(bool draw);
void gbDrawLine();
// Drops what the renderer keeps between the passes of one line (the sprite stalls charged, the row being
// mapped): a new game or a loaded state starts its lines afresh.
void gbRenderForgetLine();
// Each module's globals back at their values before any game ran, so a game never sees what the one
// before it left in flight.
void gbLoopClearInFlight();
void gbClearInFlightState();
void gbLcdClearInFlight();
// After a load partway through a frame: the lines of the frame that went out before the state was taken are
// drawn again from the loaded machine, so the next picture holds nothing of what ran before the load.
void gbLcdRedrawFrameSoFar();
// After a load: the picture as the loaded machine shows it, the white screen when it holds nothing else,
// else the lines of the frame so far drawn again.
void gbLcdShowLoadedPicture();
// The first lines of a frame as they went out, which a state carries: lines drawn again from a loaded machine
// miss what changed after they went out (video RAM, sprites, registers).
constexpr int kGbKeptLines = 12;
// The lines of the running frame that went out and are kept, copied to `lines`; their number.
int gbLcdKeptLines(u16 (*lines)[160]);
// After a load: the kept lines the state carries, put back and sent out over the lines drawn again.
void gbLcdPutKeptLines(const u16 (*lines)[160], int count);
// The DMG's VBlank STAT request on its way from the immediate to the delayed LCD copy.
bool gbLcdVblankStatPending();
void gbLcdSetVblankStatPending(bool pending);
// The plain serial path skips every fifth pass; sets the phase of that count (0-4).
void gbSetSerialPassPhase(u32 phase);
extern int32_t gbSgbMask;
extern int32_t gbSgbMultiplayer;
extern int32_t gbSgbFourPlayers;
extern int32_t gbSgbPacketTimeout;
extern u8 gbSgbNextController;
extern u8 gbSgbReadingController;
void gbSgbResetPacketState();
void gbSgbDoBitTransfer(u8 value);
void gbSgbReset();
void gbSgbRenderBorder();
void gbSgbSaveGame(u8 *&out);               // the 31042-byte state block
void gbSgbReadGame(struct StateReader &in); // its reader; the caller has validated the block
extern int32_t gbSgbPacketState, gbSgbBit, gbSgbPacketNBits, gbSgbPacketByte, gbSgbPacketNumber;
extern int32_t gbSynchronizeTicks;
// The power-on reset for the hardware and modes already chosen (gbHardware, gbCgbMode, gbSgbMode), as a
// state load needs it: the image was written in a mode the header and options alone may not give again.
void gbResetInMode();
// The boot ROM over the start of gbMemory: DMG and SGB its 256 bytes over ROM 0x0000-0x0FFF, CGB its
// 2304 bytes with the cartridge header at 0x100-0x1FF in between (reset).
void gbPlaceBootRom();
void gbApplySaveStateBanks(); // the CGB bank pages from the VBK and SVBK latches; no caller

// ---- Reset (reset.cpp) ----
extern bool gbSkipBiosNextReset;
