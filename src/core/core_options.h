// The emulation settings every machine reads; written by the frontend adapter (and a few machine paths).
#pragma once
#include <cstdint>

struct CoreOptions {
    bool multibootImage = false;      // utilIsGBAImage and the GBA image test
    bool mirroringEnable = true;      // retro_init (false) and the GBA cartridge detection
    bool skipBiosIntro = false;       // false: a BIOS file boots with its intro (GBA/GB reset)
    bool fixedCartTimings = false;    // false: games set the Game Pak waits (wait-state register)
    bool speedupActive = false;       // the machines each frame from key bit 10
    int32_t cheatsActive = 1;         // retro_init (0) and retro_cheat_reset (1)
    int32_t plainRenderer = 0;        // 0: windows and effects are drawn (composer choice)
    int32_t userLayerMask = 0xFF00;   // layer options
    int32_t activeLayerMask = 0xFF00; // layer options and the GBA machine (DISPCNT & userLayerMask)
    int32_t hasRTC = 0;               // GBA cartridge detection
    int32_t saveType = 0;             // 0 auto, 1 EEPROM, 2 SRAM, 3 Flash, 4 sensor+EEPROM, 5 none
    int32_t biosFileLoaded = 0;       // CPUInit and gbCPUInit
    uint32_t throttlePercent = 100;   // read by the null sound driver
    char *loadDotCodeFile = nullptr;  // owned; e-Reader
    char *saveDotCodeFile = nullptr;  // owned; e-Reader
};

// Defined by the frontend adapter; read by every machine subsystem.
extern CoreOptions coreOptions;

enum {
    GBA_SAVE_AUTO = 0,
    GBA_SAVE_EEPROM = 1,
    GBA_SAVE_SRAM = 2,
    GBA_SAVE_FLASH = 3,
    GBA_SAVE_EEPROM_SENSOR = 4,
    GBA_SAVE_NONE = 5,
};
