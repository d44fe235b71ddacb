// Save states, the memory regions the frontend persists (battery RAM, cartridge clocks) or inspects,
// and the cheat entry points that split the frontend's code text and route each code to its decoder.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <libretro.h>
#include "frontend/frontend.h"
#include "core/core_options.h"
#include "core/system.h"
#include "core/gba/gba.h"
#include "core/gba/cart/cart.h"
#include "core/gba/cheats.h"
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/cheats.h"
#include "core/gb/memory.h"

namespace {

// Every answer comes from here, so the pointer and the size the frontend sees always agree.
MemoryRegion memoryRegion(unsigned id) {
    const MachineHooks &machine = machineHooks();
    return machine.memoryRegion ? machine.memoryRegion(id) : MemoryRegion{nullptr, 0};
}

// Longest group of code characters kept; longer groups are no code of either machine.
constexpr size_t kCheatGroupMax = 64;

// Splits a cheat text into codes and hands each to `take(code, length)`. Hex digits (stored in upper case)
// and hyphens are code characters; blanks and punctuation ('+' between codes, a blank between a code's
// halves) end a group. A group shorter than the machine's shortest code carries over into the next one,
// so "01234567 89ABCDEF" is one 16-digit code. False, after the codes before it, when the text holds a
// character that is neither (a letter past F, a control byte), ends in characters too few for a code,
// or when `take` refuses a code.
template <typename Take> bool splitCheatText(const char *text, size_t shortest, Take &&take) {
    char group[kCheatGroupMax + 1];
    size_t length = 0;
    for (const char *p = text;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c != '\0' && (std::isxdigit(c) || c == '-')) {
            if (length == kCheatGroupMax) return false;
            group[length++] = static_cast<char>(std::toupper(c));
            continue;
        }
        if (c != '\0' && !std::isspace(c) && !std::ispunct(c)) return false;
        if (length >= shortest || (c == '\0' && length > 0)) {
            group[length] = '\0';
            if (!take(static_cast<const char *>(group), length)) return false;
            length = 0;
        }
        if (c == '\0') return true;
    }
}

bool allHex(const char *code, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(code[i]))) return false;
    return true;
}

} // namespace

MemoryRegion gbaMemoryRegion(unsigned id) {
    switch (id) {
    case RETRO_MEMORY_SAVE_RAM:
        switch (coreOptions.saveType) {
        case GBA_SAVE_EEPROM:
        case GBA_SAVE_EEPROM_SENSOR: {
            const size_t size = eepromSize > 0 ? static_cast<size_t>(eepromSize) : 0;
            return {eepromData, size < sizeof(eepromData) ? size : sizeof(eepromData)};
        }
        case GBA_SAVE_SRAM: return {flashSaveMemory, 0x8000};
        case GBA_SAVE_FLASH: {
            const size_t size = g_flashSize > 0 ? static_cast<size_t>(g_flashSize) : 0;
            return {flashSaveMemory, size < sizeof(flashSaveMemory) ? size : sizeof(flashSaveMemory)};
        }
        default: return {nullptr, 0};
        }
    case RETRO_MEMORY_SYSTEM_RAM:
        return g_workRAM ? MemoryRegion{g_workRAM, 0x40000} : MemoryRegion{nullptr, 0};
    case RETRO_MEMORY_VIDEO_RAM:
        // 96 KiB are wired on the hardware; the rest of the buffer only mirrors.
        return g_vram ? MemoryRegion{g_vram, 0x1E000} : MemoryRegion{nullptr, 0};
    default: return {nullptr, 0};
    }
}

MemoryRegion gbMemoryRegion(unsigned id) {
    switch (id) {
    case RETRO_MEMORY_SAVE_RAM:
        if (g_gbCartData.hasBattery && gbRam && g_gbCartData.ramSize > 0)
            return {gbRam, static_cast<size_t>(g_gbCartData.ramSize)};
        return {nullptr, 0};
    case RETRO_MEMORY_RTC:
        if (!g_gbCartData.hasRealTimeClock) return {nullptr, 0};
        switch (g_gbCartData.mapperKind) {
        case GB_MAPPER_MBC3: return {&gbDataMBC3.clock, sizeof(gbDataMBC3.clock)};
        case GB_MAPPER_HUC3: return {&gbRTCHuC3.baseTime, sizeof(gbRTCHuC3.baseTime)};
        case GB_MAPPER_TAMA5: return {&gbDataTAMA5.clock, sizeof(gbDataTAMA5.clock)};
        default: return {nullptr, 0};
        }
    case RETRO_MEMORY_SYSTEM_RAM:
        if (gbCgbMode) return gbWram ? MemoryRegion{gbWram, 0x8000} : MemoryRegion{nullptr, 0};
        return gbMemory ? MemoryRegion{gbMemory + 0xC000, 0x2000} : MemoryRegion{nullptr, 0};
    case RETRO_MEMORY_VIDEO_RAM:
        if (gbCgbMode) return gbVram ? MemoryRegion{gbVram, 0x4000} : MemoryRegion{nullptr, 0};
        return gbMemory ? MemoryRegion{gbMemory + 0x8000, 0x2000} : MemoryRegion{nullptr, 0};
    default: return {nullptr, 0};
    }
}

bool gbaCheatFits(const char *code, size_t length) {
    return (length == 16 || length == 12) && allHex(code, length);
}

void addGbaCheat(const char *code, size_t length, const char *description) {
    if (length == 16) {
        cheatsAddGSACode(code, description, true);
        log("Cheat code added: '%s'\n", logQuote(code).text);
        return;
    }
    // CodeBreaker codes are written as an address word and a value halfword apart.
    char cba[14];
    std::snprintf(cba, sizeof(cba), "%.8s %.4s", code, code + 8);
    cheatsAddCBACode(cba, description);
    log("Cheat code added: '%s'\n", logQuote(cba).text);
}

bool gbCheatFits(const char *code, size_t length) {
    if (length == 8) return gbVerifyGsCode(code);
    return (length == 7 || length == 11) && gbVerifyGgCode(code);
}

void addGbCheat(const char *code, size_t length, const char *description) {
    // The code has the decoder's form, so only a full list refuses it, with the decoder's own message.
    const bool added = length == 8 ? gbAddGsCheat(code, description) : gbAddGgCheat(code, description);
    if (added) log("Cheat code added: '%s'\n", logQuote(code).text);
}

RETRO_API size_t retro_serialize_size(void) {
    if (!core || !ensureStateScratch()) return 0;
    if (enable_variable_serialization_size && core->writeStateImage)
        serialize_size = static_cast<int>(core->writeStateImage(serializationBuffer));
    return serialize_size > 0 ? static_cast<size_t>(serialize_size) : 0;
}

RETRO_API bool retro_serialize(void *data, size_t size) {
    if (!core || !core->writeStateImage || !data) return false;
    // A frontend may offer more room than the size it was told; only less is refused.
    if (!enable_variable_serialization_size && size < static_cast<size_t>(serialize_size)) return false;
    if (!ensureStateScratch()) return false;
    // The image is written into the scratch buffer first: it may have grown since it was measured,
    // and the frontend's buffer must never be written past its end.
    const unsigned written = core->writeStateImage(serializationBuffer);
    if (written == 0 || written > size) {
        if (written > size) log("Save state needs %u bytes, the frontend gave %zu\n", written, size);
        return false;
    }
    std::memcpy(data, serializationBuffer, written);
    return true;
}

RETRO_API bool retro_unserialize(const void *data, size_t size) {
    if (!core || !core->readStateImage || !data || size == 0) return false;
    if (size > kStateScratchSize) {
        log("Save state of %zu bytes is larger than any state image; refused\n", size);
        return false;
    }
    // The machine's reader works on a bounded stream and validates before it commits; the state kept
    // here puts the machine back should a reader fail part-way.
    unsigned saved = 0;
    if (ensureStateScratch() && core->writeStateImage) saved = core->writeStateImage(serializationBuffer);
    releaseHandedPix();
    if (core->readStateImage(static_cast<const u8 *>(data), size)) {
        owePicture();
        return true;
    }
    log("Save state refused\n");
    if (saved && !core->readStateImage(serializationBuffer, saved))
        log("Could not restore the state before the refused load\n");
    return false;
}

RETRO_API void *retro_get_memory_data(unsigned id) {
    return memoryRegion(id).data;
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
    const MemoryRegion r = memoryRegion(id);
    return r.data ? r.size : 0;
}

RETRO_API void retro_cheat_reset(void) {
    if (!core) return;
    coreOptions.cheatsActive = 1;
    if (machineHooks().removeAllCheats) machineHooks().removeAllCheats();
}

RETRO_API void retro_cheat_set(unsigned index, bool, const char *code) {
    const MachineHooks &machine = machineHooks();
    if (!core || !code || !machine.addCheat || !machine.cheatFits) return;
    // A text is taken whole or not at all: the frontend shows it as one cheat, switched on, so a part
    // that is no code refuses all of it with one line rather than leaving half a cheat behind.
    const size_t shortest = machine.shortestCheat;
    if (!splitCheatText(code, shortest,
                        [&machine](const char *c, size_t length) { return machine.cheatFits(c, length); })) {
        log("Invalid cheat code '%s'\n", logQuote(code).text);
        return;
    }
    char description[24];
    std::snprintf(description, sizeof(description), "cheat_%u", index);
    splitCheatText(code, shortest, [&machine, &description](const char *c, size_t length) {
        machine.addCheat(c, length, description);
        return true;
    });
}
