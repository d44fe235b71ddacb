// Emulated BIOS arithmetic: division, square root, arctangents, the checksum and the affine set-up calls.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include "core/gba/arm/arm.h"
#include "core/gba/bios/bios.h"
#include "core/gba/bios/bios_ports.h"

// sin(2*pi*i/256) * 16384 truncated toward zero. Kept as a literal so the result never depends on the
// host's sin(); a test checks it against the formula.
// clang-format off
const int16_t sineTable[256] = {
    0, 402, 803, 1205, 1605, 2005, 2404, 2801,
    3196, 3589, 3980, 4369, 4756, 5139, 5519, 5896,
    6269, 6639, 7005, 7366, 7723, 8075, 8423, 8765,
    9102, 9434, 9759, 10079, 10393, 10701, 11002, 11297,
    11585, 11866, 12139, 12406, 12665, 12916, 13159, 13395,
    13622, 13842, 14053, 14255, 14449, 14634, 14810, 14978,
    15136, 15286, 15426, 15557, 15678, 15790, 15892, 15985,
    16069, 16142, 16206, 16260, 16305, 16339, 16364, 16379,
    16384, 16379, 16364, 16339, 16305, 16260, 16206, 16142,
    16069, 15985, 15892, 15790, 15678, 15557, 15426, 15286,
    15136, 14978, 14810, 14634, 14449, 14255, 14053, 13842,
    13622, 13395, 13159, 12916, 12665, 12406, 12139, 11866,
    11585, 11297, 11002, 10701, 10393, 10079, 9759, 9434,
    9102, 8765, 8423, 8075, 7723, 7366, 7005, 6639,
    6269, 5896, 5519, 5139, 4756, 4369, 3980, 3589,
    3196, 2801, 2404, 2005, 1605, 1205, 803, 402,
    0, -402, -803, -1205, -1605, -2005, -2404, -2801,
    -3196, -3589, -3980, -4369, -4756, -5139, -5519, -5896,
    -6269, -6639, -7005, -7366, -7723, -8075, -8423, -8765,
    -9102, -9434, -9759, -10079, -10393, -10701, -11002, -11297,
    -11585, -11866, -12139, -12406, -12665, -12916, -13159, -13395,
    -13622, -13842, -14053, -14255, -14449, -14634, -14810, -14978,
    -15136, -15286, -15426, -15557, -15678, -15790, -15892, -15985,
    -16069, -16142, -16206, -16260, -16305, -16339, -16364, -16379,
    -16384, -16379, -16364, -16339, -16305, -16260, -16206, -16142,
    -16069, -15985, -15892, -15790, -15678, -15557, -15426, -15286,
    -15136, -14978, -14810, -14634, -14449, -14255, -14053, -13842,
    -13622, -13395, -13159, -12916, -12665, -12406, -12139, -11866,
    -11585, -11297, -11002, -10701, -10393, -10079, -9759, -9434,
    -9102, -8765, -8423, -8075, -7723, -7366, -7005, -6639,
    -6269, -5896, -5519, -5139, -4756, -4369, -3980, -3589,
    -3196, -2801, -2404, -2005, -1605, -1205, -803, -402,
};
// clang-format on

namespace {

// The BIOS works in 32-bit two's complement with wrap-around; do it in unsigned so the host never
// sees a signed overflow.
inline int32_t mul32(int32_t a, int32_t b) {
    // Unsigned multiplication wraps modulo 2^32, so mul32(0x10000, 0x10000) gives 0.
    return static_cast<int32_t>(static_cast<u32>(a) * static_cast<u32>(b));
}
inline int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<u32>(a) + static_cast<u32>(b));
}
inline int32_t neg32(int32_t a) {
    // neg32(INT32_MIN) gives INT32_MIN back, because 0 - 0x80000000 wraps to itself.
    return static_cast<int32_t>(0u - static_cast<u32>(a));
}
// Arithmetic shift right, spelled out for negative values.
inline int32_t asr(int32_t v, int s) {
    // For negative v, ~v is non-negative, so the shift is plain and the outer complement rounds
    // toward minus infinity. Example: asr(-3, 1) computes ~(2 >> 1) = ~1 = -2.
    return v < 0 ? ~(~v >> s) : v >> s;
}

// absQuotient holds the quotient's magnitude as unsigned, so a quotient of INT32_MIN still has a
// magnitude of 0x80000000.
struct DivResult {
    int32_t quotient, remainder;
    u32 absQuotient;
};

// Division by zero and INT_MIN / -1 give what the BIOS leaves, never a host trap.
DivResult divide(int32_t num, int32_t den) {
    // A zero denominator returns a quotient of ±1 with the numerator's sign, the numerator as
    // remainder, and 1 as magnitude. Example: 7/0 gives (1, 7, 1) and -7/0 gives (-1, -7, 1).
    if (den == 0) return {num >= 0 ? 1 : -1, num, 1};
    if (num == INT32_MIN && den == -1) return {INT32_MIN, 0, 0x80000000u};
    // std::div truncates toward zero and the remainder takes the numerator's sign. Example: -7/2
    // gives a quotient of -3, a remainder of -1 and a magnitude of 3.
    const std::div_t d = std::div(num, den);
    const u32 q = static_cast<u32>(d.quot);
    return {d.quot, d.rem, d.quot < 0 ? 0u - q : q};
}

// The quotient goes to R0, the remainder to R1 and the magnitude to R3. R2 is left as it was.
void divideInto(int32_t num, int32_t den) {
    const DivResult d = divide(num, den);
    reg[0] = static_cast<u32>(d.quotient);
    reg[1] = static_cast<u32>(d.remainder);
    reg[3] = d.absQuotient;
}

struct ArcTanResult {
    int32_t angle, t, r;
};

// The BIOS's odd polynomial in x (1.14 fixed point); the angle unit is 1/65536 of a turn.
ArcTanResult arcTanPoly(int32_t x) {
    // This is Horner's scheme in t = -x²/2^14: each step sets r = (r*t >> 14) + c. Example: x =
    // 16384 (1.0) gives t = -16384, so each step just subtracts r from the next constant. r runs
    // 743, 1589, 2433, 3369, 4952, 8953 and ends at 32768, and the angle is 16384*32768 >> 16 =
    // 8192, an eighth of a turn.
    static constexpr int32_t kCoeffs[] = {2332, 4022, 5802, 8321, 13905, 41721};
    const int32_t p = mul32(x, x);
    const int32_t t = neg32(asr(p, 14));
    int32_t r = add32(asr(mul32(169, t), 14), 912);
    for (int32_t c : kCoeffs)
        r = add32(asr(mul32(r, t), 14), c);
    // t and r are returned as well because BIOS_ArcTan leaves them in R1 and R3.
    return {asr(mul32(x, r), 16), t, r};
}

inline u32 magnitude(int32_t v) {
    return v < 0 ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
}

// Scale and centre values: signed halfwords, but when the source pointer was odd the bus hands back
// the addressed byte in the low half, and the BIOS sign-extends only that byte.
inline int32_t affineValue(u32 raw, bool oddSource) {
    // Example: raw 0x12F0 gives -16 from an odd source (byte 0xF0) and 4848 from an even one.
    return oddSource ? static_cast<int8_t>(raw & 0xFF) : static_cast<int16_t>(raw & 0xFFFF);
}

inline int32_t sineOf(u32 angle) {
    // Only bits 8-15 of the angle pick an entry, so the low byte is ignored. Example: 0x4000
    // selects index 64, which is 16384.
    return sineTable[(angle >> 8) & 0xFF];
}
inline int32_t cosineOf(u32 angle) {
    // Adding 64 entries shifts the angle a quarter turn, so angle 0 gives cosine 16384.
    return sineTable[((angle >> 8) + 64) & 0xFF];
}
inline int32_t low16(int32_t v) {
    // This sign-extends the low halfword, so the start positions use the matrix values as stored.
    // Example: 0x18000 becomes -32768.
    return static_cast<int16_t>(static_cast<u32>(v) & 0xFFFF);
}

} // namespace

void BIOS_Div() {
    divideInto(static_cast<int32_t>(reg[0]), static_cast<int32_t>(reg[1]));
}

// Same as BIOS_Div with the operands swapped: R1 is divided by R0.
void BIOS_DivARM() {
    divideInto(static_cast<int32_t>(reg[1]), static_cast<int32_t>(reg[0]));
}

void BIOS_Sqrt() {
    // R0 is read as unsigned. Converting to double is exact for every 32-bit value, and the cast
    // truncates, so 10 gives 3.
    reg[0] = static_cast<u32>(std::sqrt(static_cast<double>(reg[0])));
}

void BIOS_ArcTan() {
    const ArcTanResult a = arcTanPoly(static_cast<int32_t>(reg[0]));
    reg[0] = static_cast<u32>(a.angle);
    reg[1] = static_cast<u32>(a.t);
    reg[3] = static_cast<u32>(a.r);
}

void BIOS_ArcTan2() {
    const int32_t x = static_cast<int32_t>(reg[0]);
    const int32_t y = static_cast<int32_t>(reg[1]);
    // On an axis the angle is fixed. y == 0 gives 0 or a half turn, and x == y == 0 gives 0. x ==
    // 0 gives a quarter or three quarters of a turn.
    if (y == 0) {
        reg[0] = x < 0 ? 0x8000 : 0;
    } else if (x == 0) {
        reg[0] = y < 0 ? 0xC000 : 0x4000;
    } else {
        const u32 ax = magnitude(x), ay = magnitude(y);
        // The smaller magnitude goes over the larger so the tangent stays within ±1.0. Ties use
        // y/x unless both values are negative. Example: (1, 1) gives q = 16384 and an angle of
        // 0x2000. (-1, -1) takes the other branch and gives 0xC000 - 0x2000 = 0xA000.
        if (ax > ay || (ax == ay && !(x < 0 && y < 0))) {
            // The shift is done in unsigned so that a negative y is shifted without undefined
            // behaviour. Values of |y| from 2^17 upward wrap.
            const int32_t q = divide(static_cast<int32_t>(static_cast<u32>(y) << 14), x).quotient;
            const ArcTanResult a = arcTanPoly(q);
            // For x > 0 and y < 0 the angle is negative, and 0x10000 brings it back into range.
            // Example: (1, -1) gives -8192 + 0x10000 = 0xE000.
            const u32 base = x < 0 ? 0x8000u : (y < 0 ? 0x10000u : 0u);
            reg[0] = static_cast<u32>(a.angle) + base;
            reg[1] = static_cast<u32>(a.t);
        } else {
            const int32_t q = divide(static_cast<int32_t>(static_cast<u32>(x) << 14), y).quotient;
            const ArcTanResult a = arcTanPoly(q);
            reg[0] = (y < 0 ? 0xC000u : 0x4000u) - static_cast<u32>(a.angle);
            reg[1] = static_cast<u32>(a.t);
        }
    }
    reg[3] = 0x170;
}

void BIOS_GetBiosChecksum() {
    reg[0] = 0xBAAE187F;
}

void BIOS_BgAffineSet() {
    // R2 is read as signed, so counts of 2^31 and above do nothing.
    const int32_t count = static_cast<int32_t>(reg[2]);
    if (count < 1) return;
    // Parity is taken once; the 20-byte stride never changes it.
    const bool odd = (reg[0] & 1) != 0;
    u32 src = reg[0];
    u32 dst = reg[1];
    for (int32_t i = 0; i < count; ++i) {
        // Each 20-byte record holds two origin words, halfwords for the centre, scale and angle,
        // then two bytes that are skipped.
        const int32_t ox = static_cast<int32_t>(biosRead32(src));
        const int32_t oy = static_cast<int32_t>(biosRead32(src + 4));
        const int32_t cx = affineValue(biosRead16(src + 8), odd);
        const int32_t cy = affineValue(biosRead16(src + 10), odd);
        const int32_t sx = affineValue(biosRead16(src + 12), odd);
        const int32_t sy = affineValue(biosRead16(src + 14), odd);
        const u32 angle = biosRead16(src + 16);
        src += 20;

        // s and c are 1.14 fixed point, and shifting the products by 14 keeps the scale's format.
        // Example: angle 0 with scale 0x100 gives a = d = 256 and b = e = 0.
        const int32_t s = sineOf(angle), c = cosineOf(angle);
        const int32_t a = asr(mul32(c, sx), 14);
        const int32_t b = asr(mul32(s, sx), 14);
        const int32_t e = asr(mul32(s, sy), 14);
        const int32_t d = asr(mul32(c, sy), 14);
        biosWrite16(dst, static_cast<u16>(a));
        // The second matrix halfword is the negated sine term.
        biosWrite16(dst + 2, static_cast<u16>(neg32(b)));
        biosWrite16(dst + 4, static_cast<u16>(e));
        biosWrite16(dst + 6, static_cast<u16>(d));
        // The start is the origin plus b*cy minus a*cx. Example: angle 0, scale 0x100 and centre
        // (10, 20) give startX = ox - 2560 and startY = oy - 5120.
        const int32_t startX = add32(add32(ox, mul32(low16(b), cy)), neg32(mul32(low16(a), cx)));
        const int32_t startY = add32(add32(oy, neg32(mul32(low16(d), cy))), neg32(mul32(low16(e), cx)));
        biosWrite32(dst + 8, static_cast<u32>(startX));
        biosWrite32(dst + 12, static_cast<u32>(startY));
        dst += 16;
    }
}

void BIOS_ObjAffineSet() {
    const int32_t count = static_cast<int32_t>(reg[2]);
    if (count < 1) return;
    const bool odd = (reg[0] & 1) != 0;
    // R3 is added after each of the four halfword writes: a stride of 2 packs them together and
    // larger strides spread them out.
    const u32 stride = reg[3];
    u32 src = reg[0];
    u32 dst = reg[1];
    for (int32_t i = 0; i < count; ++i) {
        const int32_t sx = affineValue(biosRead16(src), odd);
        const int32_t sy = affineValue(biosRead16(src + 2), odd);
        const u32 angle = biosRead16(src + 4);
        // Each 8-byte record holds sx, sy and the angle, then two bytes that are skipped.
        src += 8;

        const int32_t s = sineOf(angle), c = cosineOf(angle);
        biosWrite16(dst, static_cast<u16>(asr(mul32(c, sx), 14)));
        dst += stride;
        biosWrite16(dst, static_cast<u16>(neg32(asr(mul32(s, sx), 14))));
        dst += stride;
        biosWrite16(dst, static_cast<u16>(asr(mul32(s, sy), 14)));
        dst += stride;
        biosWrite16(dst, static_cast<u16>(asr(mul32(c, sy), 14)));
        dst += stride;
    }
}
