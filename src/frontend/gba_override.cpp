// GBA cartridge detection: the override table, ROM text patterns and game-code rules decide the backup
// memory, clock, rumble and mirroring of the loaded game.
#include "frontend/gba_override.h"
#include <array>
#include <cstring>
#include "core/core_options.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/system.h"

namespace {

// Rows come from the included table; gbaFindOverride scans them in order and returns the first
// whose four code bytes match.
constexpr GbaOverride gbaover[] = {
#include "frontend/gba_override_rows.inc"
};
// Pins the row count, so a changed row file fails the build instead of silently changing
// detection.
static_assert(sizeof gbaover / sizeof gbaover[0] == 473);

// Each entry is its byte value put through eight shift steps with the reflected polynomial
// 0xEDB88320. The whole table is built at compile time.
constexpr std::array<u32, 256> makeCrcTable() {
    std::array<u32, 256> t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<u32, 256> crc_table = makeCrcTable();

// Indexed by the coreOptions.saveType value; a value outside 0 to 5 is printed as AUTO.
const char *saveTypeName(int type) {
    static const char *const names[] = {"AUTO", "EEPROM", "SRAM", "FLASH", "SENSOR + EEPROM", "NONE"};
    return type >= 0 && type <= 5 ? names[type] : "AUTO";
}

// SRAM ignores `size` and fixes g_flashSize at 0x8000. The two EEPROM types keep their own type
// and pass `size` on. Any unknown type falls back to AUTO.
void applySaveType(int type, int size) {
    switch (type) {
    case GBA_SAVE_EEPROM:
    case GBA_SAVE_EEPROM_SENSOR:
        coreOptions.saveType = type;
        eepromSetSize(size);
        break;
    case GBA_SAVE_SRAM:
        g_flashSize = 0x8000;
        coreOptions.saveType = GBA_SAVE_SRAM;
        break;
    case GBA_SAVE_FLASH:
        coreOptions.saveType = GBA_SAVE_FLASH;
        flashSetSize(size);
        break;
    case GBA_SAVE_NONE: coreOptions.saveType = GBA_SAVE_NONE; break;
    default: coreOptions.saveType = GBA_SAVE_AUTO; break;
    }
}

} // namespace

// Horspool search: the pattern is compared right to left inside a window, and the window then
// moves by the shift of the data byte under its last position.
bool find_string(const u8 *data, unsigned length, const char *pattern) {
    if (!data || !pattern) return false;
    const size_t m = std::strlen(pattern);
    // An empty pattern, or data shorter than the pattern, never matches.
    if (m == 0 || length < m) return false;
    const u8 *pat = reinterpret_cast<const u8 *>(pattern);
    size_t shift[256];
    for (size_t &s : shift)
        s = m;
    // The last pattern byte is left out, so every shift is at least 1. For "SRAM_": S=4, R=3, A=2,
    // M=1, and every other byte 5.
    for (size_t i = 0; i + 1 < m; ++i)
        shift[pat[i]] = m - 1 - i;
    for (size_t p = 0; p + m <= length;) {
        size_t j = m;
        while (j > 0 && data[p + j - 1] == pat[j - 1])
            --j;
        if (j == 0) return true;
        p += shift[data[p + m - 1]];
    }
    return false;
}

// A null buffer gives 0, the same value as an empty buffer.
u32 gbaRomCrc32(const u8 *data, size_t size) {
    if (!data) return 0;
    u32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Reads exactly four bytes of `code`, so the caller must provide at least four.
const GbaOverride *gbaFindOverride(const char *code) {
    for (const GbaOverride &row : gbaover)
        if (std::memcmp(row.code, code, 4) == 0) return &row;
    return nullptr;
}

// Defaults are reset first, so nothing from the previously loaded game carries into this one.
void gbaDetectCartridge(const u8 *rom, unsigned size, bool forceRtc) {
    g_flashSize = 0x20000;
    coreOptions.hasRTC = 0;
    coreOptions.saveType = GBA_SAVE_AUTO;
    eepromSize = 512;
    coreOptions.mirroringEnable = false;

    log("File CRC32      : 0x%08X\n", rom ? gbaRomCrc32(rom, size) : 0u);

    char title[13] = {};
    char code[5] = {};
    // The title sits at 0xA0 and the game code at 0xAC; both are read only when the header reaches
    // 0xB0.
    if (rom && size >= 0xB0) {
        std::memcpy(title, rom + 0xA0, 12);
        std::memcpy(code, rom + 0xAC, 4);
    }
    log("Game Title      : %s\n", logQuote(title).text);
    log("Game Code       : %s\n", logQuote(code).text);

    int type = GBA_SAVE_AUTO, saveSize = 0;
    bool clock = false;
    if (const GbaOverride *row = gbaFindOverride(code)) {
        log("Found game in gba-over.ini\n");
        log("Name            : %s\n", row->code);
        type = row->saveType;
        saveSize = row->saveSize;
        clock = row->rtc != 0;
        // A row with size 0 takes the type default: 0x10000 for FLASH, 512 for EEPROM. SRAM needs
        // no size.
        if (saveSize == 0 && type != GBA_SAVE_NONE) {
            if (type == GBA_SAVE_FLASH)
                saveSize = 0x10000;
            else if (type == GBA_SAVE_EEPROM || type == GBA_SAVE_EEPROM_SENSOR)
                saveSize = 512;
        }
    }

    // A text match here wins over any table row.
    if (find_string(rom, size, "Shantae Advance") || find_string(rom, size, "Shantae")) {
        // This game's backup is SRAM whatever the table says.
        g_flashSize = 0x8000;
        coreOptions.saveType = GBA_SAVE_SRAM;
    } else if (type != GBA_SAVE_AUTO) {
        applySaveType(type, saveSize);
    } else {
        log("Autodetecting save type...\n");
        // The search starts from NONE, so a ROM matching no pattern gets no backup memory. The
        // first matching pattern decides the type.
        type = GBA_SAVE_NONE;
        if (!rom) {
            // nothing to search: no backup memory
        } else if (find_string(rom, size, "FLASH1M_")) {
            log("Found FLASH1M_\n");
            type = GBA_SAVE_FLASH;
            saveSize = 0x20000;
        } else if (find_string(rom, size, "FLASH_") || find_string(rom, size, "FLASH512_")) {
            log("Found FLASH512_\n");
            type = GBA_SAVE_FLASH;
            saveSize = 0x10000;
        } else if (find_string(rom, size, "EEPROM_")) {
            log("Found EEPROM_ (8K default)\n");
            type = GBA_SAVE_EEPROM;
            saveSize = 0x2000;
        } else if (find_string(rom, size, "SRAM_F") || find_string(rom, size, "SRAM_")) {
            log("Found SRAM_\n");
            type = GBA_SAVE_SRAM;
        }
        // Checked separately from the save patterns, so a clock can come with any save type.
        if (find_string(rom, size, "SIIRTC_V")) {
            log("Found RTC\n");
            clock = true;
        }
        applySaveType(type, saveSize);
    }

    // The option can add a clock but never removes one found by the table or the text search.
    coreOptions.hasRTC = (clock || forceRtc) ? 1 : 0;
    rtcEnable(coreOptions.hasRTC != 0);
    // Rumble goes only to codes starting with R or V, and only when there is no clock.
    rtcEnableRumble((code[0] == 'R' || code[0] == 'V') && !coreOptions.hasRTC);
    coreOptions.mirroringEnable = code[0] == 'F';
    doMirroring(coreOptions.mirroringEnable);

    // Rounded up to whole KB, so 0x400001 bytes log as 4097KB.
    log("romSize         : %dKB\n", int((size + 1023) / 1024));
    log("has RTC         : %s.\n", coreOptions.hasRTC ? "Yes" : "No");
    log("saveType        : %s.\n", saveTypeName(coreOptions.saveType));
    if (coreOptions.saveType == GBA_SAVE_FLASH) log("flashSize       : %d.\n", g_flashSize);
    if (coreOptions.saveType == GBA_SAVE_EEPROM) log("eepromSize      : %d.\n", eepromSize);
    log("mirroringEnable : %s.\n", coreOptions.mirroringEnable ? "Yes" : "No");
}
