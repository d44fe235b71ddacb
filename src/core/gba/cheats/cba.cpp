// GBA cheats: the CodeBreaker code decoder, with the seed-code cipher and the ROM checksum of game checks.
#include <cstring>
#include "core/gba/cheats/cheats_internal.h"
#include "core/gba/gba.h"
#include "core/system.h"

// Turns CodeBreaker code text into cheat-list lines. A seed code is a code starting with 9 that is
// the first CodeBreaker line; from it, an LCG-driven key schedule builds a 48-entry bit
// permutation and four XOR keys. Later codes are deciphered with those keys whenever the list's
// first CodeBreaker line begins with 9. Each code is then routed by its top nibble to an engine
// kind, and the lines that follow a multi-line code are kept as inert data, counted down through
// super. Game-check codes are compared with a CRC-16 of the ROM's first 64 KiB.
u8 cheatsCBASeedBuffer[48];
// Keys 0 and 1 mask the address word and value before the byte mixing; keys 2 and 3 mask the
// results after it.
u32 cheatsCBASeed[4];
// Holds the seed code's two words; only the low two bytes of entry 0 enter the deciphering.
u32 cheatsCBACurrentSeed[3];
// Counts the data lines still owed to the last multi-line code; while it is nonzero, each new code
// is stored as data.
uint16_t super = 0;

namespace {

// LCG state, seeded from a code field before keys are drawn and advanced by each worker call.
u32 cheatsCBATemporaryValue;
uint16_t cheatsCBATable[256];
// The CRC table is built on first use by either CRC caller.
bool cheatsCBATableGenerated = false;

// The device's key generator: three steps of the classic C-library LCG, its output assembled from the top
// bits of each, so one output spans 32 bits although each step yields only 15 good ones.
constexpr u32 cbaLcg(u32 x) {
    return x * 0x41C64E6Du + 0x3039u;
}
u32 cheatsCBAEncWorker() {
    const u32 r1 = cbaLcg(cheatsCBATemporaryValue);
    const u32 r2 = cbaLcg(r1);
    const u32 r3 = cbaLcg(r2);
    cheatsCBATemporaryValue = r3;
    // Two bits of the first step fill bits 30-31, fifteen of the second fill bits 15-29 and
    // fifteen of the third fill bits 0-14.
    return (((r1 >> 16) & 3) << 30) | (((r2 >> 16) & 0x7FFF) << 15) | ((r3 >> 16) & 0x7FFF);
}

u32 cheatsCBACalcIndex(u32 x, u32 n) {
    // A zero range yields index 0 instead of dividing by zero.
    return n ? x % n : 0;
}

void cheatsCBAUpdateSeedBuffer(u32 count, u8 *buffer, int length) {
    // Starts from the identity order and swaps random pairs, so the buffer stays a permutation of
    // 0 to length-1; each swap draws two worker outputs.
    for (int k = 0; k < length; ++k)
        buffer[k] = u8(k);
    for (u32 round = 0; round < count; ++round) {
        const u32 x = cheatsCBACalcIndex(cheatsCBAEncWorker(), u32(length));
        const u32 y = cheatsCBACalcIndex(cheatsCBAEncWorker(), u32(length));
        const u8 t = buffer[x];
        buffer[x] = buffer[y];
        buffer[y] = t;
    }
}

// Swaps bits i and j of a bit array (bit n is bit n % 8 of byte n / 8).
void cheatsCBAScramble(u8 *buffer, int i, u32 j) {
    // Both bits are read before either is written, so i equal to j leaves the array unchanged.
    const u8 bi = (buffer[i >> 3] >> (i & 7)) & 1;
    const u8 bj = (buffer[j >> 3] >> (j & 7)) & 1;
    buffer[i >> 3] = u8((buffer[i >> 3] & ~(1 << (i & 7))) | (bj << (i & 7)));
    buffer[j >> 3] = u8((buffer[j >> 3] & ~(1 << (j & 7))) | (bi << (j & 7)));
}

// The block with its address word and value byte-reversed: the cipher works on them big-endian.
void cheatsCBAReverseArray(const u8 *in, u8 *out) {
    out[0] = in[3];
    out[1] = in[2];
    out[2] = in[1];
    out[3] = in[0];
    out[4] = in[5];
    out[5] = in[4];
}

u32 cheatsCBAGetValue(const u8 *block) {
    return u32(block[0]) | (u32(block[1]) << 8) | (u32(block[2]) << 16) | (u32(block[3]) << 24);
}
uint16_t cheatsCBAGetData(const u8 *block) {
    return uint16_t(block[4] | (block[5] << 8));
}

uint16_t cheatsCBAGenValue(u32 byte, u32 polynomial, u32 crc) {
    // One MSB-first CRC step per bit, with the byte placed at the top of a 16-bit register.
    u32 data = byte << 8;
    for (int bit = 0; bit < 8; ++bit) {
        crc = ((crc ^ data) & 0x8000) ? (crc << 1) ^ polynomial : crc << 1;
        data <<= 1;
    }
    return uint16_t(crc);
}
void cheatsCBAGenTable() {
    for (u32 k = 0; k < 256; ++k)
        cheatsCBATable[k] = cheatsCBAGenValue(k, 0x1021, 0);
    cheatsCBATableGenerated = true;
}

// The first CodeBreaker line of the list, or null.
const GbaCheatLine *firstCbaLine() {
    for (int32_t i = 0; i < cheatsNumber; ++i)
        if (cheatsList[i].family == kCheatFamilyCba) return &cheatsList[i];
    return nullptr;
}

int cheatsCBAGetCount() {
    int count = 0;
    for (int32_t i = 0; i < cheatsNumber; ++i)
        count += cheatsList[i].family == kCheatFamilyCba;
    return count;
}

// Codes are enciphered exactly when the list's first CodeBreaker line is a seed code.
bool cheatsCBAShouldDecrypt() {
    const GbaCheatLine *first = firstCbaLine();
    // Seed codes start with the digit 9, so the stored text's first character decides.
    return first && first->codeText[0] == '9';
}

void addLine(const char *code, const char *desc, u32 a, u32 address, u32 value, int kind) {
    cheatsAdd(code, desc, a, address, value, kCheatFamilyCba, kind);
}

// A game check carries the CRC of the cartridge's first 64 KiB in its address word.
void addGameCheck(const char *code, const char *desc, u32 a, u32 v) {
    if (!cheatsCBATableGenerated) cheatsCBAGenTable();
    // The check is stored as an inert data line whatever the outcome; a mismatch with the computed
    // value only shows a warning.
    const u32 crc = g_rom ? cheatsCBACalcCRC(g_rom, 0x10000) : 0xFFFFFFFF;
    if (a != crc)
        systemMessage(40, "Warning: Codes seem to be for a different game.\nCodes may not work correctly.");
    addLine(code, desc, a, a & 0x0FFFFFFF, v, -1);
}

} // namespace

void cheatsCBAParseSeedCode(u32 address, u32 value, u32 *fields) {
    // Field 1 is the value's low byte, field 3 its high byte and field 4 the address's top nibble;
    // fields 6 and 7 keep both words whole.
    fields[0] = 1;
    fields[1] = value & 0xFF;
    fields[2] = (address >> 16) & 0xFF;
    fields[3] = (value >> 8) & 0xFF;
    fields[4] = (address >> 24) & 0xF;
    fields[5] = address & 0xFFFF;
    fields[6] = address;
    fields[7] = value;
}

void cheatsCBAChangeEncryption(const u32 *fields) {
    // Field 1 seeds the 80 swaps that permute the 48 bit positions.
    cheatsCBATemporaryValue = fields[1] ^ 0x1111;
    cheatsCBAUpdateSeedBuffer(0x50, cheatsCBASeedBuffer, 48);
    cheatsCBATemporaryValue = 0x4EFAD1C3;
    // Field 4, 0 to 15, sets how many outputs are skipped from a fixed start before keys 2 and 3
    // are drawn.
    for (u32 k = 0; k < fields[4]; ++k)
        cheatsCBATemporaryValue = cheatsCBAEncWorker();
    cheatsCBASeed[2] = cheatsCBAEncWorker();
    cheatsCBASeed[3] = cheatsCBAEncWorker();
    cheatsCBATemporaryValue = fields[3] ^ 0xF254;
    // Field 3 both seeds the state and sets the skip count before keys 0 and 1.
    for (u32 k = 0; k < fields[3]; ++k)
        cheatsCBATemporaryValue = cheatsCBAEncWorker();
    cheatsCBASeed[0] = cheatsCBAEncWorker();
    cheatsCBASeed[1] = cheatsCBAEncWorker();
    // The raw seed-code words become the current seed.
    cheatsCBACurrentSeed[0] = fields[6];
    cheatsCBACurrentSeed[1] = fields[7];
    cheatsCBACurrentSeed[2] = 0;
}

void cheatsCBADecrypt(u8 *block) {
    u8 b[6];
    cheatsCBAReverseArray(block, b);
    // Undoes the bit permutation from bit 47 down to bit 0, swapping each bit with the position
    // the seed buffer lists for it.
    for (int i = 47; i >= 0; --i)
        cheatsCBAScramble(b, i, cheatsCBASeedBuffer[i] % 48u);
    // Reading the reversed bytes big-endian restores the address word's own byte order before key
    // 0 masks it.
    const u32 w = (u32(b[3]) | (u32(b[2]) << 8) | (u32(b[1]) << 16) | (u32(b[0]) << 24)) ^ cheatsCBASeed[0];
    const u32 h = u32(b[4]) | (u32(b[5]) << 8);
    const u32 s0 = cheatsCBACurrentSeed[0] & 0xFF, s1 = (cheatsCBACurrentSeed[0] >> 8) & 0xFF;
    const u32 x = (s1 ^ (w >> 8) ^ (w >> 16)) & 0xFF;
    const u32 y = (s1 ^ w ^ (w >> 8)) & 0xFF;
    // The value's two bytes are swapped before key 1 masks them.
    const u32 u = (cheatsCBASeed[1] & 0xFFFF) ^ (((h & 0xFF) << 8) | (h >> 8));
    const u32 z = (s1 ^ (u >> 8) ^ w) & 0xFF;
    const u32 e0 = (y ^ s0 ^ z) & 0xFF, e1 = (x ^ s0 ^ y) & 0xFF;
    const u32 e3 = (s1 ^ (w >> 16) ^ (w >> 24) ^ s0) & 0xFF, e2 = (e3 ^ x) & 0xFF;
    // Each output byte mixes bytes of w and u with the two seed-code bytes; keys 2 and 3 then mask
    // the address and value.
    const u32 address = (e0 | (e1 << 8) | (e2 << 16) | (e3 << 24)) ^ cheatsCBASeed[2];
    const u32 lo = (s0 ^ (u >> 8)) & 0xFF, hi = (z ^ s0 ^ s1 ^ u ^ (u >> 8)) & 0xFF;
    const u32 value = (lo | (hi << 8)) ^ (cheatsCBASeed[3] & 0xFFFF);
    // The plain address and value are written back little-endian, where cheatsCBAGetValue and
    // cheatsCBAGetData read them.
    for (int k = 0; k < 4; ++k)
        block[k] = u8(address >> (8 * k));
    block[4] = u8(value);
    block[5] = u8(value >> 8);
}

uint16_t cheatsCBACalcCRC(const u8 *data, int length) {
    // Only positive lengths that are multiples of four are summed; other lengths return 0xFFFF,
    // the same as the start value.
    if (length <= 0 || (length & 3)) return 0xFFFF;
    if (!cheatsCBATableGenerated) cheatsCBAGenTable();
    uint16_t crc = 0xFFFF;
    for (int k = 0; k < length; ++k)
        crc = uint16_t((crc << 8) ^ cheatsCBATable[((crc >> 8) ^ data[k]) & 0xFF]);
    return crc;
}

void cheatsAddCBACode(const char *code, const char *desc) {
    // Exactly thirteen characters: eight hex digits, one space and four hex digits.
    if (!code || std::strlen(code) != 13 || code[8] != ' ' || !cheatsIsHexText(code, 8) ||
        !cheatsIsHexText(code + 9, 4)) {
        systemMessage(39, "Invalid CBA code. Format is XXXXXXXX YYYY.");
        return;
    }
    u32 a = cheatsParseHex(code, 8);
    u32 v = cheatsParseHex(code + 9, 4);
    // A seed code counts only as the list's first CodeBreaker line; it sets the keys and is stored
    // as inert data.
    if (cheatsCBAGetCount() == 0 && (a >> 28) == 9) {
        u32 fields[8];
        cheatsCBAParseSeedCode(a, v, fields);
        cheatsCBAChangeEncryption(fields);
        addLine(code, desc, a, a & 0x0FFFFFFF, v, -1);
        return;
    }
    if (cheatsCBAShouldDecrypt()) {
        // The block is laid out little-endian, address word then value, as cheatsCBADecrypt
        // expects.
        u8 block[6] = {u8(a), u8(a >> 8), u8(a >> 16), u8(a >> 24), u8(v), u8(v >> 8)};
        cheatsCBADecrypt(block);
        a = cheatsCBAGetValue(block);
        v = cheatsCBAGetData(block);
    }
    const int32_t lastKind = cheatsNumber > 0 ? cheatsList[cheatsNumber - 1].kind : kCheatKindData;
    // Lines after kind 9 or 36, or while super is nonzero, are operand data, kept unmasked and
    // inert.
    if (lastKind == 9 || lastKind == 36 || super != 0) {
        addLine(code, desc, a, a, v, -1);
        if (super != 0) --super;
        return;
    }
    // Most kinds take a halfword-aligned 28-bit address; kind 0 keeps bit 0.
    const u32 an = a & 0x0FFFFFFE, a28 = a & 0x0FFFFFFF;
    switch (a >> 28) {
    case 0: addGameCheck(code, desc, a, v); break;
    case 1: {
        // The master code's address moves into ROM space, so 0x10001234 becomes 0x08001234, and it
        // becomes the engine's mastercode.
        const u32 target = (a & 0x01FFFFFF) | 0x08000000;
        addLine(code, desc, a, target, v, 112);
        mastercode = target;
        break;
    }
    case 2: addLine(code, desc, a, an, v, 33); break;
    case 3: addLine(code, desc, a, a28, v, 0); break;
    case 4: addLine(code, desc, a, an, v, 9); break;
    case 5:
        addLine(code, desc, a, an, v, 36);
        if (cheatsNumber > 0) {
            const GbaCheatLine &last = cheatsList[cheatsNumber - 1];
            // Kind 36 announces data lines, and super takes their count from the added line's kind
            // and value.
            super = uint16_t(cheatCodeLength(last.kind, last.value));
        }
        break;
    case 6: addLine(code, desc, a, an, v, 11); break;
    case 7: addLine(code, desc, a, an, v, 8); break;
    case 8: addLine(code, desc, a, an, v, 1); break;
    case 9: addLine(code, desc, a, a, v, -1); break;
    case 10: addLine(code, desc, a, an, v, 10); break;
    case 11: addLine(code, desc, a, an, v, 35); break;
    case 12: addLine(code, desc, a, an, v, 34); break;
    case 13:
        // The line is added only when bits 4-7 of the address hold 0, 1 or 2, with just those bits
        // as its address; other codes are dropped without a message.
        if ((a & 0xF0) <= 0x2F) addLine(code, desc, a, a & 0xF0, v, 7);
        break;
    // The value is sign-extended from 16 bits, so 0xFFFE becomes 0xFFFFFFFE.
    case 14: addLine(code, desc, a, a28, u32(int32_t(int16_t(v))), 32); break;
    // Top nibble 15 maps to kind 50.
    default: addLine(code, desc, a, an, v, 50); break;
    }
}
