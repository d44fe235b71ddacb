// Game Boy I/O registers 0xFF00-0xFFFF: the read results and the write side effects of joypad, serial,
// divider and timer, interrupts, LCD, palettes, DMA, speed switch and banks; sound goes to its bridge.
#include <algorithm>
#include "core/gb/cpu/cpu.h"
#include "core/gb/machine_internal.h"
#include "core/sound/gb_sound.h"
#include "core/sound/sound.h"
#include "core/system.h"

// Each array maps colour number i to the 2-bit shade in bits 2i and 2i+1 of its register, as
// writeShades unpacks them. The identity start means colour n shows shade n until the first write.
u8 gbBgp[4] = {0, 1, 2, 3}, gbObp0[4] = {0, 1, 2, 3}, gbObp1[4] = {0, 1, 2, 3};
int gbVramBank = 0;
// Never 0: writeSvbk turns a bank-0 request into bank 1.
int gbWramBank = 1;
// Set only when the LCD is switched on, to (LY + 144) % 154 of the LY at that moment. For example,
// LY 10 gives 0.
u8 gbRegisterLYLCDCOffOn = 0;

namespace {

// Every register write below also updates its byte here, because reads that have no case of their
// own return that byte.
u8 &mem(u16 address) {
    return gbMemory[address];
}

void setIf(u8 bits) {
    register_IF |= bits;
    mem(0xFF0F) = register_IF;
}

// DIV as it stands at the access, which can lie a few ticks before or after the pass's end.
u8 divAtAccess() {
    // A positive adjustment puts the access before gbCycleCounter. If DIV stepped within those
    // ticks, the access still saw the old value. A negative adjustment puts the access after it,
    // so a step due in that many ticks already counts. Example: d = 2 with one tick since the step
    // gives DIV - 1.
    const int32_t d = gbMemAccessCycleAdj;
    if (d >= 1 && GBDIV_CLOCK_TICKS - gbDivTicks < d) return u8(register_DIV - 1);
    if (d <= -1 && gbDivTicks <= -d) return u8(register_DIV + 1);
    return register_DIV;
}

// Logs a register value from the dot the line has reached; before the line's visible part (or outside the
// mode test) the whole line takes it. `split` is the log's bit in gbLineLogsSplit, set when the line may now
// hold two values.
void logLine(u8 *line, u8 split, u8 value, bool modeTest, int32_t lyCounter) {
    // x is the tick count into the line past the OAM scan. p turns it into a log index at 4
    // entries per tick, or 2 in double speed. Example: x = 10 at normal speed writes entries
    // 40-299 and marks the log split. A value with x = 0 fills the whole log and clears the split
    // bit.
    const int32_t x = GBLY_INCREMENT_CLOCK_TICKS - GBLCD_MODE_2_CLOCK_TICKS - lyCounter;
    const int32_t p = x * (gbSpeed ? 2 : 4);
    if (modeTest && x >= 0) {
        // Past the line's last entry the write does not touch this line's log or its split bit.
        if (p >= 300) return;
        std::fill(line + p, line + 300, value);
        if (p > 0) {
            gbLineLogsSplit |= split;
            return;
        }
    } else {
        std::fill_n(line, 300, value);
    }
    gbLineLogsSplit &= u8(~split);
}

bool paletteBusy() {
    // With the colorizer hack on CGB-type hardware, palette memory is never blocked.
    if (allow_colorizer_hack && gbHardwareIsCgbType()) return false;
    // The sprite stall p widens the blocked stretch at the end of mode 0. Double speed uses its
    // own bounds in both mode 0 and mode 3.
    const int32_t p = gbSpriteStallTicks();
    if (!gbSpeed)
        return gbLcdModeDelayed == 3 || (gbLcdMode == 0 && gbLcdTicks >= GBLCD_MODE_0_CLOCK_TICKS - 1 - p);
    return (gbLcdMode == 0 && gbLcdTicks > GBLCD_MODE_0_CLOCK_TICKS - p - 2) ||
           (gbLcdMode == 3 && gbLcdTicks <= GBLCD_MODE_3_CLOCK_TICKS - 2);
}

// The byte of CGB palette memory an index addresses: colours 0-31 background, 32-63 sprites.
u8 paletteByte(int base, u8 index) {
    // Index bits 1-5 pick the colour and bit 0 the byte. Example: index 0x0B with base 0 gives the
    // high byte of gbPalette[5].
    const u16 colour = gbPalette[base + ((index >> 1) & 0x1F)];
    return (index & 1) ? u8(colour >> 8) : u8(colour);
}

void writePaletteData(u16 indexAddress, int base, u8 value) {
    u8 index = mem(indexAddress);
    // A blocked write loses its data, but the auto-increment below still runs.
    if (!paletteBusy()) {
        mem(u16(indexAddress + 1)) = value;
        u16 &colour = gbPalette[base + ((index >> 1) & 0x1F)];
        colour = (index & 1) ? u16((colour & 0x00FF) | (value << 8)) : u16((colour & 0xFF00) | value);
        // Colours are 15-bit, so bit 15 of the high byte is dropped.
        colour &= 0x7FFF;
    }
    if (index & 0x80) {
        // Bit 7 (auto-increment) is kept and bits 0-5 wrap, so index 0xBF becomes 0x80. The data
        // mirror then shows the byte at the new index.
        index = u8((index & 0x80) | ((index + 1) & 0x3F));
        mem(indexAddress) = index;
        mem(u16(indexAddress + 1)) = paletteByte(base, index);
    }
}

void incrementTima() {
    // An overflow reloads TMA and requests the timer interrupt (IF bit 2).
    if (++register_TIMA == 0) {
        register_TIMA = register_TMA;
        setIf(4);
    }
    mem(0xFF05) = register_TIMA;
}

void completeSerialNow() {
    // The finished transfer leaves 0xFF in SB, clears SC's start bit and requests the serial
    // interrupt (IF bit 3).
    gbSerialMasterWait = false;
    mem(0xFF01) = 0xFF;
    mem(0xFF02) &= 0x7F;
    setIf(8);
    gbSerialOn = 0;
    gbSerialTicks = 0;
}

void writeSerialControl(u8 v) {
    mem(0xFF02) = v;
    gbSerialOn = v & 0x80;
    gbSerialEdgesLeft = 0;
    gbSerialMasterWait = false;
    if (v & 0x80) {
        // An external-clock transfer only loads the tick count; it gets no edge count and no
        // master wait.
        gbSerialTicks = GBSERIAL_CLOCK_TICKS;
        if (v & 1) {
            // The shift clock is derived from the divider, so the first edge depends on its phase.
            gbSerialEdgesLeft = 8;
            const u64 now = gbCycleCounter;
            u64 edge;
            // In fast mode (CGB, bit 1) the next edge comes within 1-4 ticks, following the low
            // two bits of gbDivTicks.
            if (gbCgbRegistersUnlocked() && gbCgbMode && (v & 2)) {
                gbSerialPeriodCycles = true;
                const int32_t phase = gbDivTicks & 3;
                edge = now + u64(phase ? phase : 4);
            } else {
                gbSerialPeriodCycles = false;
                // At normal speed the edge lands when DIV next steps, or 64 ticks later if DIV is
                // even. It is pushed on by 128 until it lies after now. Example: gbDivTicks 0 with
                // odd DIV gives now, which is pushed to now + 128, so the count becomes 127.
                edge = now + u64(std::max(gbDivTicks, 0)) + ((register_DIV & 1) ? 0 : 64);
                while (edge <= now)
                    edge += 128;
            }
            // A gap shorter than 2 is raised to 2, so at least 1 tick is left.
            gbSerialTicks = int32_t(std::max<u64>(edge - now, 2)) - 1;
            gbSerialMasterWait = true;
        }
    }
    // Cleared on every SC write, whether a transfer starts or not.
    gbSerialBits = 0;
}

void writeDiv() {
    if (gbSerialMasterWait) {
        // During a master transfer the DIV reset can make a clock edge itself. The last such edge
        // ends the transfer; otherwise the wait restarts at a full period of 3 or 127 ticks.
        const bool edge = gbSerialPeriodCycles ? ((-gbDivTicks) & 2) != 0 : (register_DIV & 1) != 0;
        if (edge && --gbSerialEdgesLeft == 0)
            completeSerialNow();
        else
            gbSerialTicks = gbSerialPeriodCycles ? 3 : 127;
    }
    const int32_t d = divAtAccess();
    // This rebuilds the divider count from DIV and the ticks spent in its current step. Bit 10 of
    // it goes to the sound unit. Example: DIV 0x10 with no ticks spent gives 0x401, so bit 10 is
    // 1.
    const int32_t counter = ((d << 6) | ((GBDIV_CLOCK_TICKS - gbDivTicks) & 0x3F)) + 1;
    gbSoundDivReset(gbSoundTime(), (counter >> 10) & 1);
    register_DIV = 0;
    mem(0xFF04) = 0;
    gbDivTicks = GBDIV_CLOCK_TICKS;
    // Resetting the prescaler drops the selected bit: a falling edge steps TIMA.
    if (gbTimerOn && (gbInternalTimer & (gbTimerClockTicks >> 1)) == 0) incrementTima();
    gbInternalTimer = 0xFF;
}

void writeTac(u8 v) {
    const u8 old = register_TAC;
    // A mode change counts only while the timer is on both before and after the write. onChange
    // means the enable bit flipped.
    const bool modeChange = (v & 3) != (old & 3) && (old & 4) && (v & 4);
    const bool onChange = (old ^ v) & 4;
    gbTimerModeChange = modeChange;
    gbTimerOn = v & 4;
    gbTimerOnChange = onChange;
    if (modeChange || onChange) {
        gbTimerMode = v & 3;
        const int32_t periods[4] = {GBTIMER_MODE_0_CLOCK_TICKS, GBTIMER_MODE_1_CLOCK_TICKS,
                                    GBTIMER_MODE_2_CLOCK_TICKS, GBTIMER_MODE_3_CLOCK_TICKS};
        gbTimerClockTicks = periods[gbTimerMode];
    }
    bool step = false;
    // Switching the timer off steps TIMA once gbTimerTicks is at most half a period.
    if (onChange && !(v & 4)) {
        step = gbTimerTicks <= (gbTimerClockTicks >> 1);
    } else if (onChange) {
        step = (gbTimerMode >= 2) && !(gbInternalTimer & 0x80) &&
               (gbInternalTimer & (gbTimerClockTicks >> 1)) && !(gbInternalTimer & (gbTimerClockTicks >> 5));
    } else if (modeChange && gbTimerMode != 0) {
        // Each mask pairs bit 7 of gbInternalTimer with the mode's half-period bit. A step needs
        // that bit set and bit 7 clear. Example: mode 2 uses 0x88 and needs bit 3 set. Mode 0
        // never steps here.
        static constexpr int32_t kMasks[4] = {0, 0x82, 0x88, 0xA0};
        const int32_t m = kMasks[gbTimerMode];
        step = (gbInternalTimer & m) == m - 0x80 && gbTimerTicks > clockTicks + 1;
    }
    if (step) incrementTima();
    register_TAC = v;
    mem(0xFF07) = v;
}

void writeLcdc(u8 v) {
    const u8 old = register_LCDC;
    // The value is logged before the window and power handling below use the old LCDC.
    logLine(gbLcdcLine, kGbLogLcdc, v, gbLcdModeDelayed == 3, gbLcdLYIncrementTicksDelayed);
    // The window is switched on mid-frame. If it has not started and WY is already above LY, it is
    // parked (146). If WY equals LY, a start is requested (-2).
    if (!(old & 0x20) && (v & 0x20)) {
        if (gbWindowLine == -1 && register_WY < register_LY)
            gbWindowLine = 146;
        else if (register_WY == register_LY)
            gbWindowLine = -2;
    }
    register_LCDC = v;
    mem(0xFF40) = v;

    // Switching off sets the ticks left in the frame from the current line. Example: LY 100 gives
    // 50 lines plus 49 ticks (98 in double speed). Afterwards only the LYC source can stay high,
    // and only if its enable bit and the coincidence flag are both set.
    if ((old & 0x80) && !(v & 0x80)) {
        gbWhiteScreen = 0;
        gbScreenOn = 0;
        gbLcdTicks = 0;
        gbLcdMode = gbLcdModeDelayed = 0;
        register_LCDCBusy = clockTicks + 6;
        register_STAT &= 0xFC;
        mem(0xFF41) = register_STAT;
        gbScreenTicks = (150 - register_LY) * GBLY_INCREMENT_CLOCK_TICKS + (gbSpeed ? 98 : 49);
        gbVblankEndOamIrqPending = false;
        gbLcdOnGlitchMode0 = false;
        gbInt48Signal = (register_STAT & 0x44) == 0x44 ? 8 : 0;
    } else if (!(old & 0x80) && (v & 0x80)) {
        // The first line after switching on starts in a shortened OAM scan that shows mode 0.
        const int32_t s = gbSpeed ? 1 : 0;
        // The live counters start one tick short (two in double speed) and the delayed copies
        // trail them by one.
        gbLcdMode = gbLcdModeDelayed = 2;
        gbLcdTicks = GBLCD_MODE_2_CLOCK_TICKS - s - 1;
        gbLcdTicksDelayed = GBLCD_MODE_2_CLOCK_TICKS - s;
        gbLcdLYIncrementTicks = GBLY_INCREMENT_CLOCK_TICKS - s - 1;
        gbLcdLYIncrementTicksDelayed = GBLY_INCREMENT_CLOCK_TICKS - s;
        register_STAT &= 0xFC;
        mem(0xFF41) = register_STAT;
        gbLcdOnGlitchMode0 = true;
        gbRegisterLYLCDCOffOn = u8((register_LY + 144) % 154);
        register_LY = 0;
        mem(0xFF44) = 0;
        gbLYChangeHappened = gbLCDChangeHappened = 0;
        gbWindowLine = 146;
        oldRegister_WY = 146;
        // The first line has no OAM scan, so the OAM-scan source raises nothing yet.
        gbInt48Signal &= 8;
        if (register_LYC != 0) {
            gbInt48Signal &= 7;
            register_STAT &= 0xF8;
            mem(0xFF41) = register_STAT;
        } else {
            gbCompareLYToLYC();
        }
        gbRunMayEndAtWhiteScreen(144 * GBLY_INCREMENT_CLOCK_TICKS);
    }
}

void writeStat(u8 v) {
    // Bits 0-2 (mode and coincidence) are read-only; only bits 3-7 take the write.
    register_STAT = u8((register_STAT & 7) | (v & 0xF8));
    mem(0xFF41) = register_STAT;
    // The DMG's STAT write briefly enables every source.
    if (gbHardwareIsDmgType() && gbInt48Signal == 0 &&
        ((gbLcdModeDelayed <= 1 && (register_LCDC & 0x80)) || register_LYC == register_LY))
        setIf(2);
    // Bits 3-6 of the write become signal bits 0-3, so a source that is now disabled drops its
    // line.
    gbInt48Signal &= (v >> 3) & 0xF;
    if (!(register_LCDC & 0x80)) return;
    // Enabling the source of the current mode 0 or 1 requests an interrupt only if no source line
    // was already high.
    if (((v & 0x08) && gbLcdMode == 0) || ((v & 0x10) && gbLcdMode == 1)) {
        if (gbInt48Signal == 0) register_IF |= 2;
        gbInt48Signal |= gbLcdMode == 0 ? 1 : 2;
    }
    gbCompareLYToLYC();
}

void writeLyc(u8 v) {
    // Writing the same value does not repeat the compare.
    if (v == register_LYC) return;
    register_LYC = v;
    mem(0xFF45) = v;
    gbCompareLYToLYC();
}

void writeShades(u16 address, u8 v) {
    mem(address) = v;
    u8 *line = address == 0xFF47 ? gbBgpLine : address == 0xFF48 ? gbObp0Line : gbObp1Line;
    u8 *shades = address == 0xFF47 ? gbBgp : address == 0xFF48 ? gbObp0 : gbObp1;
    const u8 split = address == 0xFF47 ? kGbLogBgp : address == 0xFF48 ? kGbLogObp0 : kGbLogObp1;
    logLine(line, split, v, gbLcdModeDelayed == 3, gbLcdLYIncrementTicksDelayed);
    // Example: 0xE4 unpacks to shades {0, 1, 2, 3}.
    for (int i = 0; i < 4; ++i)
        shades[i] = (v >> (2 * i)) & 3;
}

void writeWy(u8 v) {
    register_WY = v;
    mem(0xFF4A) = v;
    // The u32 cast puts -1 and -2 at or above 144, just like 146. So while LY has not reached the
    // new WY and no window row is running, the window is re-armed with the new WY. If WY drops
    // below LY before the window starts, it is parked.
    if (register_LY <= v && u32(gbWindowLine) >= 144) {
        oldRegister_WY = v;
        gbWindowLine = -1;
    } else if (v < register_LY && gbWindowLine < 0) {
        gbWindowLine = 146;
    }
}

void writeBootRomOff(u8 v) {
    // This acts only on bit 0 and only while the boot ROM is mapped, so it runs once.
    if ((v & 1) && inBios) {
        gbMemoryMap[0] = gbRom;
        if (gbHardwareIsDmgType() && gbRom && gbMemory)
            std::copy(gbMemory + 0x100, gbMemory + 0x1000, gbRom + 0x100);
        inBios = false;
        if (gbSgbMode && gbCgbMode && !gbSgbBorderCaptured) {
            AF.set(0x01B0);
            BC.set(0x0013);
        }
    }
    mem(0xFF50) = v;
}

void writeHdma5(u8 v) {
    const int32_t n = v & 0x7F;
    // Blocks of 16 bytes: n = 0x7F gives 2048 bytes.
    gbHdmaBytes = 16 * (n + 1);
    if (gbHdmaOn) {
        // While an HBlank DMA runs, a write with bit 7 set only reloads the remaining count. A
        // write with bit 7 clear stops it and makes HDMA5 read 0xFF.
        if (v & 0x80) {
            mem(0xFF55) = register_HDMA5 = u8(n);
        } else {
            gbHdmaOn = 0;
            register_HDMA5 = 0xFF;
        }
        return;
    }
    if (v & 0x80) {
        mem(0xFF55) = register_HDMA5 = u8(n);
        gbHdmaOn = 1;
        // When the write lands in HBlank, the first block is copied at once.
        if (gbLcdModeDelayed == 0) gbDoHdma();
        return;
    }
    // A general DMA copies everything now and stalls the CPU for 8n + 9 ticks (twice that in
    // double speed). Example: n = 0 gives 9.
    gbDmaTicks = gbSpeed ? 16 * n + 18 : 8 * n + 9;
    gbCopyToVram(gbHdmaBytes);
}

void writeVbk(u8 v) {
    // Ignored when the CGB registers are locked, when the bank is unchanged, or when no video RAM
    // is allocated.
    if (!gbCgbRegistersUnlocked()) return;
    const int bank = v & 1;
    if (bank == gbVramBank || !gbVram) return;
    gbVramBank = bank;
    register_VBK = u8(bank);
    mem(0xFF4F) = u8(bank); // a state image carries the bank only through this byte
    gbMemoryMap[8] = gbVram + bank * 0x2000;
    gbMemoryMap[9] = gbVram + bank * 0x2000 + 0x1000;
}

void writeSvbk(u8 v) {
    int bank = v & 7;
    // A request for bank 0 maps bank 1, but the register keeps the 0 that was written.
    if (bank == 0) bank = 1;
    if (bank == gbWramBank || !gbWram) return;
    gbWramBank = bank;
    register_SVBK = u8(v & 7);
    mem(0xFF70) = u8(v & 7);
    gbMemoryMap[13] = gbWram + bank * 0x1000;
}

// The LCD requests made in the machine cycle of the running access, after it.
u8 lateLcdRequests() {
    // gbLcdIfRaisedAt holds the tick at which VBlank (bit 0) or STAT (bit 1) was last requested.
    // The request counts as late if it falls after the access but no later than one tick past
    // gbCycleCounter.
    const u64 access = gbCycleCounter - u64(int64_t(gbMemAccessCycleAdj));
    u8 late = 0;
    for (int b = 0; b < 2; ++b) {
        // A stamp ahead of the clock (a state loaded from earlier on) belongs to no current request.
        const u64 at = gbLcdIfRaisedAt[b];
        if (at > access && at <= gbCycleCounter + 1) late |= u8(1 << b);
    }
    return late;
}

u8 readJoypad() {
    // A P1 read abandons any Super Game Boy packet and is noted in bit 2.
    if (gbSgbMode) {
        gbSgbReadingController |= 4;
        gbSgbResetPacketState();
    }
    int player = 0;
    if (gbSgbMode && gbSgbMultiplayer) {
        // gbSgbNextController counts down from 15, so 15 is player 0 and 12 is player 3.
        const int p = 15 - gbSgbNextController;
        if (p >= 0 && p <= 3) player = p;
    }
    const u8 b = mem(0xFF00);
    const u32 k = gbJoymask[player];
    u8 result;
    // gbJoymask has 1 for a pressed button, which reads as 0. Example: mask 0x01 with select 0x10
    // reads low nibble 0xE. With neither group selected, multiplayer shows the controller id
    // instead.
    switch (b & 0x30) {
    case 0x10: result = u8((b & 0xF0) | (~k & 0x0F)); break;
    case 0x20: result = u8((b & 0xF0) | (~(k >> 4) & 0x0F)); break;
    case 0x00: result = u8((b & 0xF0) | (~(k | k >> 4) & 0x0F)); break;
    default: result = (gbSgbMode && gbSgbMultiplayer) ? u8(gbSgbNextController | 0xF0) : 0xFF; break;
    }
    mem(0xFF00) = result;
    return result;
}

} // namespace

// CGB registers work in CGB mode unless the cartridge lacks CGB support; in that case they work
// only while the boot ROM is mapped.
bool gbCgbRegistersUnlocked() {
    return gbCgbMode && (!gbCgbDmgCompat || inBios);
}

int gbSoundTime() {
    // Ticks already spent in the instruction up to the access are added in sound time: twice at
    // normal speed, with a negative total clamped to 0. Example: clockTicks 4 with adjustment -1
    // adds 6.
    const int32_t pending = std::max(0, clockTicks + gbMemAccessCycleAdj);
    return soundTicks + pending * (gbSpeed ? 1 : 2);
}

u8 gbReadIoRegister(u16 address) {
    const bool unlocked = gbCgbRegistersUnlocked();
    switch (address) {
    case 0xFF00: return readJoypad();
    case 0xFF01:
        // Example: with 3 edges left the read gives (SB << 5) | 0x1F.
        if (gbSerialMasterWait && gbSerialEdgesLeft >= 1 && gbSerialEdgesLeft <= 7) {
            // The bits shifted so far have been replaced by the 1s coming in.
            const int n = gbSerialEdgesLeft;
            return u8((mem(0xFF01) << (8 - n)) | (0xFF >> n));
        }
        return mem(0xFF01);
    // Unused bits read as 1. Bit 1 (fast clock) is readable only when unlocked.
    case 0xFF02: return u8(mem(0xFF02) | (unlocked ? 0x7C : 0x7E));
    case 0xFF03:
    case 0xFF08:
    case 0xFF09:
    case 0xFF0A:
    case 0xFF0B:
    case 0xFF0C:
    case 0xFF0D:
    case 0xFF0E: log("Undocumented Memory register read %04x PC=%04x\n", address, PC); return 0xFF;
    case 0xFF04: return divAtAccess();
    case 0xFF05: return register_TIMA;
    case 0xFF06: return register_TMA;
    case 0xFF07: return u8(register_TAC | 0xF8);
    // Requests late in this access's machine cycle are hidden, and bits 5-7 read as 1.
    case 0xFF0F: return u8((mem(0xFF0F) & ~lateLcdRequests()) | 0xE0);
    case 0xFF40: return register_LCDC;
    case 0xFF41: {
        u8 stat = u8(mem(0xFF41) | 0x80);
        // The mode bits read 0 on the first line after switch-on. On Game Boy models at normal
        // speed they also read 0 while the live mode is already 2 but the delayed one is still 1.
        const bool hideMode = gbLcdOnGlitchMode0 || (gbHardwareIsGameBoyModel() && !gbSpeed &&
                                                     gbLcdMode == 2 && gbLcdModeDelayed == 1);
        if (hideMode) stat &= 0xFC;
        return stat;
    }
    case 0xFF42: return register_SCY;
    case 0xFF43: return register_SCX;
    case 0xFF44:
        if (!(register_LCDC & 0x80)) return 0;
        // On Game Boy models LY reads 0 at VBlank tick 113.
        if (gbHardwareIsGameBoyModel() && gbLcdMode == 1 && gbLcdTicks == 113) return 0;
        return register_LY;
    case 0xFF45: return register_LYC;
    case 0xFF46: return register_DMA;
    case 0xFF4A: return register_WY;
    case 0xFF4B: return register_WX;
    case 0xFF4C: return 0xFF;
    case 0xFF4F: return gbCgbMode ? u8(register_VBK | 0xFE) : 0xFF;
    case 0xFF51: return unlocked ? register_HDMA1 : 0xFF;
    case 0xFF52: return unlocked ? register_HDMA2 : 0xFF;
    case 0xFF53: return unlocked ? register_HDMA3 : 0xFF;
    case 0xFF54: return unlocked ? register_HDMA4 : 0xFF;
    case 0xFF55: return unlocked ? register_HDMA5 : 0xFF;
    case 0xFF68:
    case 0xFF6A: return gbCgbMode ? u8(mem(address) | 0x40) : 0xFF;
    case 0xFF69:
    case 0xFF6B: return (!unlocked || paletteBusy()) ? 0xFF : mem(address);
    case 0xFF70: return unlocked ? u8(register_SVBK | 0xF8) : 0xFF;
    case 0xFF72:
    case 0xFF73:
        if (gbHardwareIsCgbType()) return mem(address);
        break;
    case 0xFF75:
        if (gbHardwareIsCgbType()) return u8(mem(address) | 0x8F);
        break;
    case 0xFF76:
    case 0xFF77:
        if (gbHardwareIsCgbType()) return 0x00;
        break;
    case 0xFFFF: return register_IE;
    default: break;
    }
    if (address >= 0xFF10 && address <= 0xFF3F) return gbSoundRead(gbSoundTime(), address);
    // Locked, the whole CGB area reads 0xFF, as do the listed holes when unlocked.
    if (address >= 0xFF4C && address <= 0xFF7F) {
        if (!unlocked) return 0xFF;
        const bool open = (address >= 0xFF57 && address <= 0xFF67) ||
                          (address >= 0xFF6C && address <= 0xFF6F) || address == 0xFF71 || address >= 0xFF78;
        return open ? 0xFF : mem(address);
    }
    return mem(address);
}

void gbWriteIoRegister(u16 address, u8 v) {
    const bool unlocked = gbCgbRegistersUnlocked();
    if (address >= 0xFF10 && address <= 0xFF3F) return gbSoundEvent(gbSoundTime(), address, v);
    switch (address) {
    case 0xFF00:
        // Only the select bits 4-5 are writable. The button nibble is kept and bits 6-7 read as 1.
        mem(0xFF00) = u8((v & 0x30) | (mem(0xFF00) & 0x0F) | 0xC0);
        if (gbSgbMode) gbSgbDoBitTransfer(v);
        return;
    case 0xFF02: return writeSerialControl(v);
    case 0xFF04: return writeDiv();
    case 0xFF05:
        // A TIMA write in the cycle a reload was applied is dropped. A write before a pending
        // reload cancels that reload.
        if (gbCycleCounter == gbTimaReloadAppliedCycle) return;
        if (gbTimaReloadPending && gbCycleCounter < gbTimaReloadCycle) gbTimaReloadPending = false;
        register_TIMA = v;
        mem(0xFF05) = v;
        return;
    case 0xFF06:
        register_TMA = v;
        mem(0xFF06) = v;
        // A TMA write in the reload cycle also reaches TIMA.
        if (gbCycleCounter == gbTimaReloadAppliedCycle) register_TIMA = v;
        return;
    case 0xFF07: return writeTac(v);
    case 0xFF0F:
        // A request landing in the write's own machine cycle comes after the write and stays.
        register_IF = u8(v | (register_IF & lateLcdRequests()));
        mem(0xFF0F) = register_IF;
        // The stamps are cleared so later IF accesses do not treat these requests as late.
        gbLcdIfRaisedAt[0] = gbLcdIfRaisedAt[1] = 0;
        return;
    case 0xFF40: return writeLcdc(v);
    case 0xFF41: return writeStat(v);
    case 0xFF42:
        // Unlike SCX, SCY logs from either the live or the delayed mode 3, and uses the live line
        // counter.
        logLine(gbSCYLine, kGbLogScy, v, gbLcdMode == 3 || gbLcdModeDelayed == 3, gbLcdLYIncrementTicks);
        register_SCY = v;
        mem(0xFF42) = v;
        return;
    case 0xFF43:
        logLine(gbSCXLine, kGbLogScx, v, gbLcdModeDelayed == 3, gbLcdLYIncrementTicksDelayed);
        register_SCX = v;
        mem(0xFF43) = v;
        return;
    case 0xFF44: return;
    case 0xFF45: return writeLyc(v);
    case 0xFF46: return gbStartOamDma(v);
    case 0xFF47:
    case 0xFF48:
    case 0xFF49: return writeShades(address, v);
    case 0xFF4A: return writeWy(v);
    case 0xFF4B:
        register_WX = v;
        mem(0xFF4B) = v;
        return;
    // Unlocked, only bit 0 (switch armed) is writable; bit 7 is kept and the rest read as 1.
    // Locked, the byte is stored as written.
    case 0xFF4D: mem(0xFF4D) = unlocked ? u8((v & 1) | (mem(0xFF4D) & 0x80) | 0x7E) : v; return;
    case 0xFF4F: return writeVbk(v);
    case 0xFF50: return writeBootRomOff(v);
    case 0xFF6C: mem(0xFF6C) = u8(v | 0xFE); return;
    case 0xFF75: mem(0xFF75) = u8(v | 0x8F); return;
    case 0xFFFF:
        register_IE = v;
        mem(0xFFFF) = v;
        return;
    default: break;
    }
    // Locked, the remaining CGB registers are stored as plain bytes and have no effect.
    if (!unlocked) {
        mem(address) = v;
        return;
    }
    switch (address) {
    case 0xFF51:
        // A source high byte in 0x80-0x9F becomes 0. The source's low four bits stay clear.
        register_HDMA1 = (v >= 0x80 && v <= 0x9F) ? 0 : v;
        gbHdmaSource = (gbHdmaSource & 0xF0) | (register_HDMA1 << 8);
        return;
    case 0xFF52:
        register_HDMA2 = v & 0xF0;
        gbHdmaSource = (v & 0xF0) | (gbHdmaSource & 0xFF00);
        return;
    case 0xFF53:
        register_HDMA3 = v & 0x1F;
        // The destination always stays within 0x8000-0x9FF0 in steps of 16.
        gbHdmaDestination = (gbHdmaDestination & 0xF0) | ((v & 0x1F) << 8) | 0x8000;
        return;
    case 0xFF54:
        register_HDMA4 = v & 0xF0;
        gbHdmaDestination = (gbHdmaDestination & 0x1F00) | (v & 0xF0) | 0x8000;
        return;
    case 0xFF55: return writeHdma5(v);
    case 0xFF68:
    case 0xFF6A:
        mem(address) = v;
        // Writing an index refreshes the data mirror to the byte that index addresses.
        mem(u16(address + 1)) = paletteByte(address == 0xFF68 ? 0 : 32, v);
        return;
    case 0xFF69:
    case 0xFF6B: return writePaletteData(u16(address - 1), address == 0xFF69 ? 0 : 32, v);
    case 0xFF70: return writeSvbk(v);
    default: mem(address) = v; return;
    }
}
