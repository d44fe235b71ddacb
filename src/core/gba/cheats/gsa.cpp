// GBA cheats: the GameShark/Action Replay code decoder (TEA-enciphered v1/v2 and v3 codes) and its code-list
// file.
#include <array>
#include <cstdio>
#include <cstring>
#include "core/gba/cheats/cheats_internal.h"
#include "core/gba/gba.h"
#include "core/system.h"
#include "core/util.h"

// Keys filled by cheatsGSAChangeEncryption for v1/v2 codes and read by cheatsDecryptGSACode; they
// are rebuilt before each code is deciphered.
u32 seeds_v1[4];
u32 seeds_v3[4];

namespace {

// The seed line that selects the key for the codes after it, and the game-identification value.
constexpr u32 kSeedAddress = 0xDEADFACE;
// A deciphered value equal to this marks a game-identification line, whose address word holds four
// game-code characters compared with ROM bytes 0xAC-0xAF.
constexpr u32 kGameIdValue = 0x001DC0DE;

// v3 code types (the top byte of the deciphered address word) to engine kinds; -1 = inert.
struct TypeRow {
    u8 type;
    int8_t kind;
};
// Each type may appear once; makeV3Kinds and the static_asserts below reject a repeated type at
// compile time.
constexpr TypeRow kV3TypeRows[] = {
    {0x00, 23}, {0x02, 24}, {0x04, 2},  {0x08, 19}, {0x0A, 8},  {0x0C, 20}, {0x0E, 61}, {0x10, 21},
    {0x12, 10}, {0x14, 22}, {0x18, 63}, {0x1A, 64}, {0x1C, 65}, {0x20, 66}, {0x22, 67}, {0x24, 68},
    {0x28, 43}, {0x2A, 44}, {0x2C, 45}, {0x30, 46}, {0x32, 47}, {0x34, 48}, {0x38, 49}, {0x3A, 50},
    {0x3C, 51}, {0x40, 37}, {0x42, 38}, {0x44, 39}, {0x48, 25}, {0x4A, 26}, {0x4C, 27}, {0x4E, 62},
    {0x50, 28}, {0x52, 29}, {0x54, 30}, {0x58, 69}, {0x5A, 70}, {0x5C, 71}, {0x60, 72}, {0x62, 73},
    {0x64, 74}, {0x68, 52}, {0x6A, 53}, {0x6C, 54}, {0x70, 55}, {0x72, 56}, {0x74, 57}, {0x78, 58},
    {0x7A, 59}, {0x7C, 60}, {0x80, 40}, {0x82, 41}, {0x84, 42}, {0x88, 78}, {0x8A, 79}, {0x8C, 80},
    {0x8E, 99}, {0x90, 81}, {0x92, 82}, {0x94, 83}, {0x98, 84}, {0x9A, 85}, {0x9C, 86}, {0xA0, 87},
    {0xA2, 88}, {0xA4, 89}, {0xA8, 90}, {0xAA, 91}, {0xAC, 92}, {0xB0, 93}, {0xB2, 94}, {0xB4, 95},
    {0xB8, 96}, {0xBA, 97}, {0xBC, 98}, {0xC6, 75}, {0xC7, 76},
};

// Builds a 256-entry lookup indexed by type: unlisted types stay -1 (inert) and a type listed
// twice becomes -2, which eachTypeOnce then refuses.
constexpr std::array<int8_t, 256> makeV3Kinds() {
    std::array<int8_t, 256> kinds{};
    kinds.fill(-1);
    for (const TypeRow &row : kV3TypeRows)
        kinds[row.type] = kinds[row.type] == -1 ? row.kind : int8_t(-2);
    return kinds;
}
constexpr std::array<int8_t, 256> kV3Kinds = makeV3Kinds();
constexpr bool eachTypeOnce() {
    for (int8_t k : kV3Kinds)
        if (k == -2) return false;
    return true;
}
static_assert(eachTypeOnce() && std::size(kV3TypeRows) == 77);
static_assert(kV3Kinds[0x04] == 2 && kV3Kinds[0x8E] == 99 && kV3Kinds[0xC7] == 76 && kV3Kinds[0x06] == -1);

// v3 addresses carry the region in bits 20-23; the engine wants it in bits 24-27.
constexpr u32 v3Address(u32 word) {
    // Worked example: 0x00200100 keeps 0x100 and moves 0x200000 up to 0x2000000, giving
    // 0x02000100; bits 18-19 are dropped.
    return (word & 0x3FFFF) | ((word & 0xF00000) << 4);
}

// Special v3 codes (address word 0): the kind comes from the value's top bits.
void addV3Special(const char *code, const char *desc, u32 v) {
    // s is bits 25-31 of the value, and a rebuilds an address from the value the way v3Address
    // does. For example, s 12 gives kind 15 and s 13-15 give 100-102; any other s stays -1 and the
    // line is inert.
    const u32 s = v >> 25;
    const u32 a = ((v << 4) & 0x0F000000) | (v & 0x3FFFF);
    int kind = -1;
    u32 value = v;
    if (s == 4)
        kind = 31, value = v & 0xFFFFFF;
    else if (s >= 8 && s <= 10)
        kind = int(12 + s - 8), value = a;
    else if (s >= 12 && s <= 15)
        kind = s == 12 ? 15 : int(100 + s - 13), value = v & 0xFFFFFF;
    else if (s == 32)
        kind = 77, value = a;
    else if (s >= 64 && s <= 66)
        kind = int(16 + s - 64), value = a;
    cheatsAdd(code, desc, 0, 0, value, kCheatFamilyGsaV3, kind);
}

void addV3(const char *code, const char *desc, u32 a, u32 v) {
    const u32 top = a >> 24;
    // Top byte 0xC4 or 0xC5 is a master code. For example, 0xC4000100 targets 0x08000100. The
    // global is set here, when the code is added.
    if (top == 0xC4 || top == 0xC5) {
        const u32 target = (a & 0x01FFFFFF) | 0x08000000;
        cheatsAdd(code, desc, a, target, v, kCheatFamilyGsaV3, 112);
        mastercode = target;
        return;
    }
    if (a == 0) {
        addV3Special(code, desc, v);
        return;
    }
    const int kind = kV3Kinds[top];
    // Inert lines keep the raw address word; mapped kinds get the region moved into bits 24-27.
    cheatsAdd(code, desc, a, kind == -1 ? a : v3Address(a), v, kCheatFamilyGsaV3, kind);
}

void addV1(const char *code, const char *desc, u32 a, u32 v) {
    const int f = kCheatFamilyGsaV1;
    // The top nibble picks the group and u (bits 20-23) picks the variant inside it.
    const u32 a28 = a & 0x0FFFFFFF;
    const u32 u = (a >> 20) & 0xF;
    switch (a >> 28) {
    case 0:
    case 1:
    // Nibbles 0-2 are already the engine's write8/16/32 kinds.
    case 2: cheatsAdd(code, desc, a, a28, v, f, int(a >> 28)); return;
    case 3:
        if (((a >> 16) & 0xF) == 0) {
            if (u == 0) return cheatsAdd(code, desc, a, a28, v, f, 103);
            if (u >= 1 && u <= 4) {
                // u 1-4 become kind 42 at the value's address: odd u adds and even u adds the
                // two's complement. For example, 0x30200005 gives u 2 and amount 5, so 0xFFFFFFFB
                // is added and 5 is subtracted; u 1-2 take a byte amount, u 3-4 a halfword.
                const u32 amount = (u <= 2) ? (a & 0xFF) : (a & 0xFFFF);
                return cheatsAdd(code, desc, a, v & 0x0FFFFFFF, (u & 1) ? amount : 0u - amount, f, 42);
            }
            // u 5 and 6 map to the increment and decrement kinds 104 and 105.
            if (u == 5 || u == 6) return cheatsAdd(code, desc, a, a28, v, f, 99 + int(u));
        }
        break;
    case 6:
        // The address is a halfword index, so it is doubled into a byte offset; only a value with
        // a zero top byte becomes a ROM patch of its low halfword.
        if ((v >> 24) == 0) return cheatsAdd(code, desc, a << 1, (a << 1) & 0x0FFFFFFE, v & 0xFFFF, f, 3);
        return cheatsAdd(code, desc, a << 1, a << 1, v, f, -1);
    case 8: {
        const u32 a8 = a & 0x0F0FFFFF;
        // u 1-2 give the key-held write kinds 4-5, u 4 gives kind 6 writing 0, and u 15 gives a
        // slow-down by the value's low half.
        if (u == 1 || u == 2) return cheatsAdd(code, desc, a, a8, v, f, int(3 + u));
        if (u == 4) return cheatsAdd(code, desc, a, a8, 0, f, 6);
        if (u == 15) return cheatsAdd(code, desc, a, 0, v & 0xFFFF, f, 31);
        break;
    }
    case 13: {
        // The seed line itself falls through to the inert add below, where cheatsGSAGetDeadface
        // finds it by its address.
        if (a == kSeedAddress) break;
        const u32 w = (v >> 20) & 0xF;
        static constexpr int kinds[4] = {8, 10, 106, 107};
        // Bits 20-23 of the value choose skip-1 on not equal, equal, above or below, each
        // comparing a halfword against the value's low half.
        if (w <= 3) return cheatsAdd(code, desc, a, a28, v & 0xFFFF, f, kinds[w]);
        break;
    }
    case 14:
        // The value's top nibble chooses among kinds 108-111 and the value supplies the address;
        // the engine reads the skip count from bits 16-23 of the stored address word.
        if ((v >> 28) <= 3)
            return cheatsAdd(code, desc, a, v & 0x0FFFFFFF, a & 0xFFFF, f, int(108 + (v >> 28)));
        break;
    case 15:
        cheatsAdd(code, desc, a, a28, v, f, 112);
        mastercode = a28;
        return;
    default: break;
    }
    // Any unmatched code is still listed, as an inert line with its raw words.
    cheatsAdd(code, desc, a, a, v, f, -1);
}

// Four characters of a game code as text (lowest byte first).
struct GameCodeText {
    char text[5];
};
GameCodeText gameCodeText(u32 word) {
    // Value-initialised, so text[4] stays zero and terminates the four characters.
    GameCodeText t{};
    for (int k = 0; k < 4; ++k)
        t.text[k] = char(word >> (8 * k));
    return t;
}

} // namespace

// Each of the four bytes is table1[row + k], with the index wrapping at 256, plus table2[column]
// modulo 256; the first byte lands highest.
u32 seed_gen(u8 row, u8 column, const u8 *table1, const u8 *table2) {
    const u8 b = table2[column];
    u32 word = 0;
    for (int k = 0; k < 4; ++k)
        word = (word << 8) | u8(table1[u8(row + k)] + b);
    return word;
}

void cheatsGSAChangeEncryption(u16 selector, bool v3) {
    const u8 *t1 = v3 ? v3_deadtable1 : v1_deadtable1;
    const u8 *t2 = v3 ? v3_deadtable2 : v1_deadtable2;
    u32 *seeds = v3 ? seeds_v3 : seeds_v1;
    // The selector's high byte is the row for all four keys; its low byte plus j is each key's
    // column.
    for (int j = 0; j < 4; ++j)
        seeds[j] = seed_gen(u8(selector >> 8), u8(selector + j), t1, t2);
}

u16 cheatsGSAGetDeadface(bool v3) {
    const int32_t family = v3 ? kCheatFamilyGsaV3 : kCheatFamilyGsaV1;
    // Searches from the end, so the latest seed line of the same family wins; with none the
    // selector is 0.
    for (int32_t i = cheatsNumber - 1; i >= 0; --i)
        if (cheatsList[i].address == kSeedAddress && cheatsList[i].family == family)
            return u16(cheatsList[i].value);
    return 0;
}

void cheatsTeaDecrypt(u32 &address, u32 &value, const u32 key[4]) {
    constexpr u32 kDelta = 0x9E3779B9;
    // TEA decipherment: 32 rounds, with sum starting at delta times 32 (wrapping mod 2^32) and
    // stepping back by delta each round.
    u32 v0 = address, v1 = value, sum = kDelta * 32;
    for (int round = 0; round < 32; ++round) {
        v1 -= ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
        v0 -= ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
        sum -= kDelta;
    }
    address = v0;
    value = v1;
}

void cheatsDecryptGSACode(u32 &address, u32 &value, bool v3) {
    cheatsTeaDecrypt(address, value, v3 ? seeds_v3 : seeds_v1);
}

void cheatsAddGSACode(const char *code, const char *desc, bool v3) {
    if (!code || std::strlen(code) != 16 || !cheatsIsHexText(code, 16)) {
        systemMessage(33, "Invalid GSA code. Format is XXXXXXXXYYYYYYYY");
        return;
    }
    u32 a = cheatsParseHex(code, 8);
    u32 v = cheatsParseHex(code + 8, 8);
    // The key is rebuilt before every code, so a seed line changes only the codes added after it.
    cheatsGSAChangeEncryption(cheatsGSAGetDeadface(v3), v3);
    cheatsDecryptGSACode(a, v, v3);
    const int family = v3 ? kCheatFamilyGsaV3 : kCheatFamilyGsaV1;

    if (v == kGameIdValue) {
        const u32 game = g_rom ? u32(g_rom[0xAC]) | (u32(g_rom[0xAD]) << 8) | (u32(g_rom[0xAE]) << 16) |
                                     (u32(g_rom[0xAF]) << 24)
                               : 0;
        if (a != game)
            systemMessage(
                38, "Warning: cheats are for game %s. Current game is %s.\nCodes may not work correctly.",
                logQuote(gameCodeText(a).text).text, logQuote(gameCodeText(game).text).text);
        cheatsAdd(code, desc, a, a & 0x0FFFFFFF, v, family, -1);
        return;
    }
    if (cheatsNumber > 0) {
        const int32_t last = cheatsList[cheatsNumber - 1].kind;
        // After a byte-string or counted-slide header, the code is taken as that header's data
        // line and stored deciphered but undecoded.
        if (last == 36 || last == 9) {
            cheatsAdd(code, desc, a, a, v, family, -1);
            return;
        }
    }
    if (v3)
        addV3(code, desc, a, v);
    else
        addV1(code, desc, a, v);
}

// ---------------------------------------------------------------------------------------------
// Code-list files: a 30-byte header, a game count, then per game its name and cheats.
// ---------------------------------------------------------------------------------------------
namespace {

bool readU32(FILE *f, u32 &out) {
    u8 b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    out = u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24);
    return true;
}
bool skipBytes(FILE *f, uint64_t n) {
    // Seeking past the end succeeds; the next read is what fails, so a huge count ends the import there.
    while (n > 0) {
        // Steps are capped at 2^30 so each offset fits a 32-bit long.
        const long step = long(n > 0x40000000u ? 0x40000000u : n);
        if (std::fseek(f, step, SEEK_CUR) != 0) return false;
        n -= uint64_t(step);
    }
    return true;
}
bool skipCountedBytes(FILE *f) {
    u32 length;
    return readU32(f, length) && skipBytes(f, length);
}

// One cheat record: name, a counted block and 4 bytes, then its code words (12 bytes each: 4 bytes, 8 code
// characters). Unless `add`, the record is passed over; else its codes are added under its name.
bool cheatRecord(FILE *f, bool v3, bool add) {
    u32 nameLength;
    if (!readU32(f, nameLength)) return false;
    char name[256] = {};
    if (add) {
        // A name longer than 255 bytes ends the import; shorter names are cut to 31 characters.
        if (nameLength > 255) return false;
        if (std::fread(name, 1, nameLength, f) != nameLength) return false;
        name[31] = '\0'; // the line's description field holds 31 characters
    } else if (!skipBytes(f, nameLength)) {
        return false;
    }
    u32 words;
    if (!skipCountedBytes(f) || !skipBytes(f, 4) || !readU32(f, words)) return false;
    if (!add) return skipBytes(f, uint64_t(words) * 12);
    // Codes come in pairs of words; an odd last word has no partner and is passed over.
    for (; words >= 2; words -= 2) {
        char code[17] = {};
        if (!skipBytes(f, 4) || std::fread(code, 1, 8, f) != 8 || !skipBytes(f, 4) ||
            std::fread(code + 8, 1, 8, f) != 8)
            return false;
        cheatsAddGSACode(code, name, v3);
    }
    // Passes over the 0 or 1 word the pair loop left.
    return skipBytes(f, uint64_t(words) * 12);
}

} // namespace

bool cheatsImportGSACodeFile(const char *path, int game, bool v3) {
    FILE *f = utilOpenFile(path, "rb");
    if (!f) return false;
    u32 games;
    if (!skipBytes(f, 30) || !readU32(f, games)) {
        std::fclose(f);
        return false;
    }
    bool more = true;
    // Games before the chosen one are parsed only to pass over them, and the loop ends after the
    // chosen one. A negative game reads nothing, and the result is true once the header reads,
    // even if a record fails later.
    for (u32 g = 0; more && g < games && int64_t(g) <= int64_t(game); ++g) {
        const bool chosen = int64_t(g) == int64_t(game);
        u32 cheats;
        more = skipCountedBytes(f) && readU32(f, cheats);
        for (u32 c = 0; more && c < cheats; ++c)
            more = cheatRecord(f, v3, chosen);
    }
    std::fclose(f);
    return true;
}
