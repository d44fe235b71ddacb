// Game Boy cheat list: the GameShark and Game Genie decoders, the read hook and the dispatch-time writer.
#include <cstring>
#include "core/core_options.h"
#include "core/gb/cheats.h"
#include "core/gb/gb.h"
#include "core/gb/machine_internal.h"
#include "core/system.h"

GbCheatEntry gbCheatList[kGbCheatListMax];
int32_t gbCheatNumber = 0;
int32_t gbNextCheat = 0;
u8 gbCheatMap[0x10000];
bool gbGenieCodesOn = false;

namespace {

// Bounded copy: the field keeps at most N - 1 characters and always ends in a NUL.
template <size_t N> void copyText(char (&field)[N], const char *text) {
    std::memset(field, 0, N);
    if (text) std::strncpy(field, text, N - 1);
}

// A code digit's value, or -1 for anything but 0-9 and upper-case A-F.
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
static_assert(hexDigit('0') == 0 && hexDigit('F') == 15 && hexDigit('a') == -1 && hexDigit('-') == -1);

bool allHex(const char *text, int from, int to) {
    for (int k = from; k < to; ++k)
        if (hexDigit(text[k]) < 0) return false;
    return true;
}
int hexValue(const char *text, int from, int to) {
    int v = 0;
    for (int k = from; k < to; ++k)
        v = (v << 4) | hexDigit(text[k]);
    return v;
}

// The Game Genie address hides the top nibble inverted in the sixth digit: ABC-DEF reads 0x(F^F)CDE.
constexpr u16 genieAddress(int c, int d, int e, int f) {
    return u16(((f ^ 0xF) << 12) | (c << 8) | (d << 4) | e);
}
static_assert(genieAddress(0, 1, 0xF, 0xF) == 0x001F);

// The compare byte is stored inverted and rotated: x = ~GI, rotated right by two, XOR 0x45.
constexpr u8 genieCompare(int g, int i) {
    const u8 x = u8(((g << 4) | i) ^ 0xFF);
    return u8(((x >> 2) | (x << 6)) ^ 0x45);
}
static_assert(genieCompare(0, 0) == 0xBA);

// Game Genie patches reach only what the cartridge answers: ROM and cartridge RAM.
constexpr bool genieReachable(u16 address) {
    return address < 0x8000 || (address >= 0xA000 && address < 0xC000);
}

bool listFull() {
    if (gbCheatNumber < kGbCheatListMax) return false;
    systemMessage(26, "Maximum number of cheats reached.");
    return true;
}

GbCheatEntry &newEntry(const char *code, const char *description) {
    GbCheatEntry &entry = gbCheatList[gbCheatNumber];
    entry = GbCheatEntry{};
    copyText(entry.codeText, code);
    copyText(entry.description, description);
    entry.enabled = 1;
    return entry;
}

bool isGenie(const GbCheatEntry &entry) {
    return entry.codeType == kGbCheatGenie || entry.codeType == kGbCheatGenieCompare;
}

u8 pageByte(u16 address) {
    const u8 *page = gbMemoryMap[address >> 12];
    return page ? page[address & 0xFFF] : 0xFF;
}

} // namespace

bool gbVerifyGsCode(const char *code) {
    if (!code) return false;
    const size_t length = std::strlen(code);
    return length == 0 || (length == 8 && allHex(code, 0, 8));
}

bool gbVerifyGgCode(const char *code) {
    if (!code) return false;
    const size_t length = std::strlen(code);
    if (length == 0) return true;
    if (length != 7 && length != 11) return false;
    if (!allHex(code, 0, 3) || code[3] != '-' || !allHex(code, 4, 7)) return false;
    if (length == 11) {
        if (code[7] != '-' || !allHex(code, 8, 11)) return false;
        const int g = hexDigit(code[8]), h = hexDigit(code[9]);
        if (g != 0 && (g ^ h) != 0 && (g ^ h) < 8) return false;
    }
    return genieReachable(
        genieAddress(hexDigit(code[2]), hexDigit(code[4]), hexDigit(code[5]), hexDigit(code[6])));
}

bool gbAddGsCheat(const char *code, const char *description) {
    if (listFull()) return false;
    if (!code || !*code || !gbVerifyGsCode(code)) {
        systemMessage(27, "Invalid GameShark code: %s", logQuote(code).text);
        return false;
    }
    GbCheatEntry &entry = newEntry(code, description);
    entry.codeType = hexValue(code, 0, 2);
    entry.value = u8(hexValue(code, 2, 4));
    entry.address = u16(hexValue(code, 4, 6) | (hexValue(code, 6, 8) << 8));
    const int32_t type = entry.codeType;
    // Other types are kept in the list but never applied; the warning tells the player so.
    const bool known = type == 0x01 || (type >= 0x80 && type <= 0x9F);
    if (!known && ((type >= 0xA0 && type <= 0xAF) || type == 0xF0 || type == 0xF1))
        systemMessage(43, "Unsupported GameShark code type : %s", logQuote(code).text);
    else if (!known)
        systemMessage(42, "Wrong GameShark code type : %s", logQuote(code).text);
    ++gbCheatNumber;
    return true;
}

bool gbAddGgCheat(const char *code, const char *description) {
    if (listFull()) return false;
    if (!code || !*code || !gbVerifyGgCode(code)) {
        systemMessage(28, "Invalid GameGenie code: %s", logQuote(code).text);
        return false;
    }
    GbCheatEntry &entry = newEntry(code, description);
    entry.value = u8(hexValue(code, 0, 2));
    entry.address = genieAddress(hexDigit(code[2]), hexDigit(code[4]), hexDigit(code[5]), hexDigit(code[6]));
    entry.codeType = kGbCheatGenie;
    if (std::strlen(code) == 11) {
        entry.compare = genieCompare(hexDigit(code[8]), hexDigit(code[10]));
        entry.codeType = kGbCheatGenieCompare;
    }
    gbCheatMap[entry.address] = 1;
    gbGenieCodesOn = true;
    gbBusWatchersChanged();
    ++gbCheatNumber;
    return true;
}

void gbCheatUpdateMap() {
    std::memset(gbCheatMap, 0, sizeof gbCheatMap);
    gbGenieCodesOn = false;
    // GameShark addresses stay unmarked: their reads (registers, video RAM, OAM) keep the bus's side
    // effects and locks.
    for (int32_t i = 0; i < gbCheatNumber; ++i)
        if (gbCheatList[i].enabled && isGenie(gbCheatList[i])) {
            gbCheatMap[gbCheatList[i].address] = 1;
            gbGenieCodesOn = true;
        }
    gbBusWatchersChanged();
}

void gbCheatRemoveAll() {
    gbCheatNumber = 0;
    std::memset(gbCheatMap, 0, sizeof gbCheatMap);
    gbGenieCodesOn = false;
}

void gbCheatRemove(int index) {
    if (index < 0 || index >= gbCheatNumber) {
        systemMessage(29, "Invalid cheat to remove %d", index);
        return;
    }
    std::memmove(&gbCheatList[index], &gbCheatList[index + 1],
                 sizeof(GbCheatEntry) * size_t(gbCheatNumber - index - 1));
    --gbCheatNumber;
    gbCheatUpdateMap();
}

namespace {
void setEnabled(int index, bool enabled) {
    if (index < 0 || index >= gbCheatNumber || bool(gbCheatList[index].enabled) == enabled) return;
    gbCheatList[index].enabled = enabled;
    gbCheatUpdateMap();
}
} // namespace

void gbCheatEnable(int index) {
    setEnabled(index, true);
}
void gbCheatDisable(int index) {
    setEnabled(index, false);
}

u8 gbCheatRead(u16 address) {
    const u8 p = pageByte(address);
    if (!coreOptions.cheatsActive) return p;
    for (int32_t i = 0; i < gbCheatNumber; ++i) {
        const GbCheatEntry &entry = gbCheatList[i];
        if (!entry.enabled || entry.address != address) continue;
        if (entry.codeType == kGbCheatGenie || (entry.codeType == kGbCheatGenieCompare && entry.compare == p))
            return entry.value;
    }
    return p;
}

namespace {
// Writes the entry if it can act here; false passes it over.
bool applyShark(const GbCheatEntry &entry, bool reset) {
    const u16 a = entry.address;
    const int32_t type = entry.codeType;
    if (!reset && ((a >= 0x8000 && a < 0xA000) || a >= 0xC000)) {
        if (type >= 0x90 && type <= 0x9F) {
            // Work RAM bank codes select their bank through SVBK and put the game's choice back.
            const u8 svbk = register_SVBK;
            gbWriteMemory(0xFF70, u8(type & 0xF));
            gbWriteMemory(a, entry.value);
            gbWriteMemory(0xFF70, svbk);
            return true;
        }
        if (type == 0x01) {
            gbWriteMemory(a, entry.value);
            return true;
        }
        return false;
    }
    if (type >= 0x80 && type <= 0x8F) {
        // Cartridge RAM codes enable the RAM and select the bank named by the value's low nibble; the
        // bank stays selected.
        gbWriteMemory(0x0000, 0x0A);
        gbWriteMemory(0x4000, u8(entry.value & 0xF));
        gbWriteMemory(a, entry.value);
        return true;
    }
    return false;
}
} // namespace

void gbCheatWrite(bool reset) {
    if (!coreOptions.cheatsActive) return;
    if (gbNextCheat >= gbCheatNumber || gbNextCheat < 0) gbNextCheat = 0;
    for (int32_t i = gbNextCheat; i < gbCheatNumber; ++i) {
        if (gbCheatList[i].enabled && applyShark(gbCheatList[i], reset)) {
            gbNextCheat = i + 1;
            return;
        }
    }
    gbNextCheat = gbCheatNumber;
}
