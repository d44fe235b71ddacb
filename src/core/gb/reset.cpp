// Game Boy power-on reset: memories, CPU and I/O registers as the boot ROM leaves them (or ready to run
// it), LCD and timer counters, palettes, the sound chip, the bank controllers and the memory map.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include "core/core_options.h"
#include "core/gb/cart_data.h"
#include "core/gb/cheats.h"
#include "core/gb/cpu/cpu.h"
#include "core/gb/cpu/cpu_deps.h"
#include "core/gb/machine_internal.h"
#include "core/gb/memory.h"
#include "core/gb/power_on.h"
#include "core/gba/gba.h"
#include "core/sound/gb_sound.h"
#include "core/sound/sound.h"
#include "core/system.h"

// Puts the Game Boy machine into its power-on state. gbReset re-reads the hardware type and then
// calls gbResetInMode, which keeps the current modes. gbResetInMode first allocates or frees the
// separate CGB VRAM and WRAM, fills memory with power-on patterns, and sets CPU and I/O registers
// to shared defaults and then to per-console values from hardwareStart. It then either maps the
// boot ROM with PC at 0 or starts at 0x100 in the post-boot state; palettes, the Super Game Boy,
// the bank controllers and the memory map follow that choice. gbSkipBiosNextReset is read and
// cleared by the next reset.
bool gbSkipBiosNextReset = false;

namespace {

// Power-on values that differ between consoles.
struct HardwareStart {
    u16 af, bc, de, hl;
    u8 div, stat, ly;
    int32_t divTicks;    // also the prescaler
    int32_t lyIncrement; // ticks to the first LY step
    int32_t lcdTicks;    // ticks left in the first mode
};

// Picks the row by gbHardware; any value but 2, 8 and 4 takes the default row. For 2 and 8, the
// first mode lasts the ticks to the first LY step plus GBLCD_MODE_1_CLOCK_TICKS minus
// GBLY_INCREMENT_CLOCK_TICKS.
HardwareStart hardwareStart() {
    const int32_t vblankRest = GBLCD_MODE_1_CLOCK_TICKS - GBLY_INCREMENT_CLOCK_TICKS;
    switch (gbHardware) {
    case 2:
        return {u16(gbSgbMode ? 0x01B0 : 0x1180),
                u16(gbSgbMode ? 0x0013 : 0x0000),
                0xFF56,
                0x000D,
                0x26,
                0x81,
                0x90,
                35,
                73,
                73 + vblankRest};
    case 8: return {0x1100, 0x0100, 0xFF56, 0x000D, 0x26, 0x81, 0x90, 34, 72, 72 + vblankRest};
    // Example: checksum bytes 0x12 and 0x34 have 2 and 3 set bits, so divTicks is 36 + 5 = 41.
    case 4: {
        // The Super Game Boy's boot takes longer by the set bits of the global checksum it sends.
        const int32_t bits = std::popcount(unsigned(gbRom[0x14E])) + std::popcount(unsigned(gbRom[0x14F]));
        return {u16(gbEmulatorType == 5 ? 0xFFB0 : 0x01B0),
                0x0014,
                0x00D8,
                0xC060,
                0xD8,
                0x85,
                0x00,
                36 + bits,
                129,
                15};
    }
    default: return {0x01B0, 0x0013, 0x00D8, 0x014D, 0xAB, 0x85, 0x00, 14, 129, 15};
    }
}

// Allocates only what is missing, so later resets reuse the buffers. WRAM is left unfilled because
// gbPowerOnWramCgb writes it later in the reset. A false result may still leave one buffer
// allocated.
bool allocateCgbMemories() {
    if (!gbVram) gbVram = static_cast<u8 *>(std::calloc(0x4000, 1));
    if (!gbWram) gbWram = static_cast<u8 *>(std::malloc(0x8000));
    return gbVram && gbWram;
}

// Every mapper starts at ROM bank 1, with MBC1 multicart mode when detected and rumble taken from
// the cartridge data. The DMG palette index tables return to the identity 0, 1, 2, 3.
void resetBankControllers() {
    gbDataMBC1 = {};
    gbDataMBC2 = {};
    gbDataMBC5 = {};
    gbDataMBC7 = {};
    gbDataHuC1 = {};
    gbDataHuC3 = {};
    gbDataMMM01 = {};
    // The clock blocks survive a reset; only the controller words before them are cleared.
    std::memset(&gbDataMBC3, 0, offsetof(mapperMBC3, clock));
    std::memset(&gbDataTAMA5, 0, offsetof(mapperTAMA5, clock));
    gbDataMBC1.romBank = gbDataMBC2.romBank = gbDataMBC3.romBank = gbDataMBC5.romBank = 1;
    gbDataMBC7.romBank = gbDataHuC1.romBank = gbDataHuC3.romBank = gbDataMMM01.romBank = 1;
    gbDataTAMA5.romBank = 1;
    if (g_gbCartData.mapperKind == GB_MAPPER_MBC1 && gbIsMBC1Multicart()) gbDataMBC1.multicart = 3;
    gbDataMBC5.rumble = g_gbCartData.hasRumble;
    gbDataHuC3.clockNibble = 1;
    gbRTCHuC3.readMode = 1;
    for (u8 i = 0; i < 4; ++i)
        gbBgp[i] = gbObp0[i] = gbObp1[i] = i;
}

// Fills the 16 pointers to 4 KiB pages that address bits 12 to 15 select. Page 0 is gbMemory while
// inBios, where gbPlaceBootRom copied the boot ROM. Pages 1 to 7 are the first 32 KiB of ROM, so
// 0x4000 shows bank 1.
void resetMemoryMap() {
    gbMemoryMap[0] = inBios ? gbMemory : gbRom;
    for (int page = 1; page < 8; ++page)
        gbMemoryMap[page] = gbRom + page * 0x1000;
    for (int page = 8; page < 16; ++page)
        gbMemoryMap[page] = gbMemory + page * 0x1000;
    // In CGB mode, VRAM bank 0 and the first two 4 KiB WRAM blocks replace gbMemory, in line with
    // the gbVramBank 0 and gbWramBank 1 set later.
    if (gbCgbMode) {
        gbMemoryMap[8] = gbVram;
        gbMemoryMap[9] = gbVram + 0x1000;
        gbMemoryMap[12] = gbWram;
        gbMemoryMap[13] = gbWram + 0x1000;
    }
    if (gbRam) {
        gbMemoryMap[10] = gbRam;
        // MBC2 points both pages at one base, so 0xB123 reads gbRam + 0x123, the same byte as
        // 0xA123.
        gbMemoryMap[11] = g_gbCartData.mapperKind == GB_MAPPER_MBC2 ? gbRam : gbRam + 0x1000;
    }
}

// DMG mode takes the user palette, and SGB mode without CGB leaves the colours to gbSgbReset,
// called later in the reset. CGB mode copies the 64 power-on colours chosen by gbGBCColorType,
// clamped to 0..2. Unless cgbSupport is 2 or the boot ROM will run, it then puts the ROM's
// colorization into background palette 0 and the object palettes at 32 and 36.
void resetPalettes(bool bootRom) {
    if (!gbCgbMode && !gbSgbMode) {
        gbResetPalette();
        return;
    }
    if (!gbCgbMode) return;
    const std::array<u16, 64> &base = kGbPowerOnPalettes[std::clamp(gbGBCColorType, 0, 2)];
    std::copy(base.begin(), base.end(), gbPalette);
    if (g_gbCartData.cgbSupport == 2 || bootRom) return;
    const GbColorization c = gbColorization(gbRom);
    std::copy_n(c.bg, 4, gbPalette);
    std::copy_n(c.obj0, 4, gbPalette + 32);
    std::copy_n(c.obj1, 4, gbPalette + 36);
}

void setLatch(u8 &latch, u16 address, u8 value) {
    latch = value;
    gbMemory[address] = value;
}

} // namespace

// Copies one of three 8-colour sets, clamping the option; option 1 copies systemGbPalette[8] to
// [15]. CGB and SGB modes keep their own colours.
void gbResetPalette() {
    if (gbCgbMode || gbSgbMode) return;
    const int set = std::clamp(gbPaletteOption, 0, 2);
    std::copy_n(systemGbPalette + set * 8, 8, gbPalette);
}

void gbReset() {
    if (!gbMemory || !gbRom) return;
    gbGetHardwareType();
    gbResetInMode();
}

void gbResetInMode() {
    if (!gbMemory || !gbRom) return;
    gbInterruptLaunched = 0;
    oldRegister_WY = 146;

    if (gbCgbMode) {
        if (!allocateCgbMemories()) {
            // Running on would use page pointers into memories that do not exist.
            log("Game Boy reset: the CGB memories could not be allocated\n");
            emulating = 0;
            return;
        }
        // With a captured border, only colours 0 to 63 are cleared, keeping the border colours at
        // 64 to 127.
        std::fill_n(gbPalette, gbSgbBorderCaptured ? 64 : 128, u16(0));
    } else {
        std::free(gbVram);
        std::free(gbWram);
        gbVram = gbWram = nullptr;
    }

    gbLCDChangeHappened = gbLYChangeHappened = 0;
    gbBlackScreen = 0;
    gbInterruptWait = 0;
    gbDmaTicks = 0;
    clockTicks = 0;
    gbOamDmaBlockUntil = gbOamDmaBlockFrom = 0;
    gbIrqDispatchStage = 0;
    gbScxMode3Extra = gbScxMode3ExtraDelayed = 0;
    gbVblankEndOamIrqPending = false;
    gbTimaReloadPending = false;
    gbOamDmaCopyPending = false;
    gbLcdOnGlitchMode0 = false;
    gbCartBus = 0xFF;
    gbTimaReloadAppliedCycle = ~u64(0);
    gbSpeedSwitchPending = false;
    gbSpeedSwitchDivCarry = 0;
    gbSerialMasterWait = false;
    gbSerialEdgesLeft = 0;

    std::memset(gbMemory, 0xFF, 0x10000);
    gbPowerOnWramDmg(gbMemory + 0xC000);
    if (gbSpeed) gbSpeedSwitch();
    if (gbHardwareIsDmgType()) gbPowerOnVram(gbMemory + 0x8000, false, 0x2000);
    if (gbLineBuffer) std::fill_n(gbLineBuffer, 160, u16(0));
    if (gbVram) gbPowerOnVram(gbVram, true, 0x4000);
    if (gbWram) {
        gbPowerOnWramCgb(gbWram);
        // The first 8 KiB of the CGB pattern replace the DMG pattern at 0xC000 in gbMemory.
        std::memcpy(gbMemory + 0xC000, gbWram, 0x2000);
    }

    std::fill_n(gbSCYLine, 300, u8(0));
    std::fill_n(gbSCXLine, 300, u8(0));
    std::fill_n(gbBgpLine, 300, u8(0xFC));
    std::fill_n(gbObp0Line, 300, u8(gbHardwareIsDmgType() ? 0xFF : 0));
    std::fill_n(gbObp1Line, 300, u8(gbHardwareIsDmgType() ? 0xFF : 0));
    std::fill_n(gbSpritesTicks, 300, u8(0));

    AF.set(0x01B0);
    SP = 0xFFFE;
    BC.set(0x0013);
    DE.set(0x00D8);
    HL.set(0x014D);
    PC = 0x0100;
    IFF = 0;
    gbInt48Signal = 0;

    register_TIMA = register_TMA = register_TAC = register_SCX = register_SCY = register_LYC = 0;
    register_WY = register_WX = register_VBK = register_SVBK = register_IE = 0;
    register_DMA = register_HDMA1 = register_HDMA2 = register_HDMA3 = register_HDMA4 = register_HDMA5 = 0xFF;
    register_IF = 1;
    register_LCDC = 0x91;

    if (gbHardware & 1) gbMemory[0xFF00] = 0xCF;
    gbMemory[0xFF01] = 0;
    gbMemory[0xFF02] = gbCgbMode ? 0x7C : 0x7E;
    gbMemory[0xFF0F] = 0x01;
    gbMemory[0xFF40] = 0x91;
    gbMemory[0xFF47] = 0xFC;
    if (gbCgbMode) {
        gbMemory[0xFF4D] = 0x7E;
        gbMemory[0xFF56] = 0x3E;
    }
    gbMemory[0xFF72] = gbMemory[0xFF73] = gbMemory[0xFF75] = 0;

    const HardwareStart hw = hardwareStart();
    AF.set(hw.af);
    BC.set(hw.bc);
    DE.set(hw.de);
    HL.set(hw.hl);
    setLatch(register_DIV, 0xFF04, hw.div);
    setLatch(register_STAT, 0xFF41, hw.stat);
    setLatch(register_LY, 0xFF44, hw.ly);
    // The prescaler is the low bits of the same counter as DIV, one tick ahead of the DIV countdown (as
    // after a DIV write), so that TIMA and DIV step together.
    gbDivTicks = hw.divTicks;
    gbInternalTimer = hw.divTicks - 1;
    gbLcdLYIncrementTicks = hw.lyIncrement;
    gbLcdTicks = hw.lcdTicks;
    if (gbHardwareIsCgbType()) {
        gbMemory[0xFF26] = 0xF1;
        gbMemory[0xFF68] = 0x88;
        gbMemory[0xFF6A] = 0x90;
    }

    // Read and cleared together, so the flag affects this reset only.
    const bool skipBios = gbSkipBiosNextReset;
    gbSkipBiosNextReset = false;
    gbLcdMode = 1;
    const bool bootRom = !skipBios && gbHardwareIsGameBoyModel() && g_bios && coreOptions.biosFileLoaded &&
                         !coreOptions.skipBiosIntro;
    // The boot path starts at address 0 with DIV and the LCD counters at zero, and keeps the timer
    // one tick below gbDivTicks as hardwareStart's values do. It also sets inBios, so page 0 of
    // the memory map shows the copied boot ROM.
    if (bootRom) {
        gbPlaceBootRom();
        gbInternalTimer = 62;
        gbDivTicks = 63;
        setLatch(register_DIV, 0xFF04, 0);
        gbWhiteScreen = 0;
        register_LCDC = 0x11; // the byte keeps 0x91
        PC = 0x0000;
        gbLcdTicks = 0;
        gbLcdMode = 0;
        setLatch(register_STAT, 0xFF41, gbHardwareIsDmgType() ? 0x84 : 0x80);
        gbInt48Signal = 0;
        gbLcdLYIncrementTicks = GBLY_INCREMENT_CLOCK_TICKS;
        gbMemory[0xFF6C] = 0xFE;
        inBios = true;
        gbLcdModeDelayed = 0;
    } else {
        if (gbHardwareIsCgbType()) gbMemory[0xFF6C] = g_gbCartData.cgbSupport ? 0xFE : 0xFF;
        gbLcdModeDelayed = 1;
    }
    // The line log starts from the latch the lines will be drawn with, not the previous machine's.
    std::fill_n(gbLcdcLine, 300, register_LCDC);
    gbLcdTicksDelayed = gbLcdTicks + 1;
    gbLcdLYIncrementTicksDelayed = gbLcdLYIncrementTicks + 1;
    gbTimerModeChange = gbTimerOnChange = 0;
    gbTimerOn = 0;
    gbLine99Ticks = (gbHardware & 8) ? 2 : 1;

    resetPalettes(bootRom);

    gbSetTickFigures(0); // the speed switch above already left double speed
    gbTimerTicks = gbTimerClockTicks = 256;
    gbSerialOn = gbSerialTicks = gbSerialBits = 0;
    gbWindowLine = -1;
    gbTimerMode = 0;
    gbSpeed = 0;
    std::fill_n(gbJoymask, 4, 0u);
    if (gbCgbMode) {
        gbHdmaOn = 0;
        gbHdmaSource = gbHdmaDestination = 0x99D0;
        gbVramBank = 0;
        gbWramBank = 1;
    }

    if (gbSgbMode) {
        gbSgbReset();
        if (gbBorderShown || gbBorderOn) gbSgbRenderBorder();
    }
    resetBankControllers();
    resetMemoryMap();

    gbSoundReset();
    // Joins DIV's low five bits, shifted up six, with the six low bits of the ticks spent in the
    // current DIV step; DIV 0x26 contributes 6 << 6 = 384. The frame sequencer is then aligned to
    // 4096 minus twice that phase.
    const int32_t divPhase = ((register_DIV & 0x1F) << 6) | ((GBDIV_CLOCK_TICKS - gbDivTicks) & 0x3F);
    gbSoundFrameSeqAlign(soundTicks, 4096 - 2 * divPhase, 1);

    systemSaveUpdateCounter = 0;
    gbLastTime = systemGetClock();
    gbFrameCount = 0;
    gbScreenOn = 1;
    gbCheatWrite(true);
}

// DMG-type hardware gets the first 4 KiB of ROM with the 256-byte boot ROM over its start. Other
// hardware gets 0x900 bytes of boot ROM, with the cartridge put back at 0x100–0x1FF and
// 0x900–0xFFF.
void gbPlaceBootRom() {
    if (gbHardwareIsDmgType()) {
        std::memcpy(gbMemory, gbRom, 0x1000);
        std::memcpy(gbMemory, g_bios, 0x100);
    } else {
        // The CGB boot ROM leaves the cartridge visible at its header and past its own end.
        std::memcpy(gbMemory, g_bios, 0x900);
        std::memcpy(gbMemory + 0x100, gbRom + 0x100, 0x100);
        std::memcpy(gbMemory + 0x900, gbRom + 0x900, 0x700);
    }
}
