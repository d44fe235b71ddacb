// Game Boy CPU: the corruption of sprite memory on DMG hardware when a 16-bit register that points into
// 0xFE00-0xFEFF is used during the OAM scan.
#include "core/gb/cpu/cpu_internal.h"

// While the LCD scans OAM, the CPU's increment/decrement unit drives the OAM address bus too. The scan reads
// one 8-byte row per tick, and the row it is on gets a mix of its own first word and words of the row before.
// Memory is 20 rows of four little-endian words.

namespace {
u8 *row(int r) {
    return gbMemory + 0xFE00 + 8 * r;
}
u16 word(int r, int w) {
    const u8 *p = row(r) + 2 * w;
    return u16(p[0] | (p[1] << 8));
}
void setWord(int r, int w, u16 value) {
    u8 *p = row(r) + 2 * w;
    p[0] = u8(value);
    p[1] = u8(value >> 8);
}
// The row the scan is on: mode 2 lasts 20 ticks, one row each, and the access lies k ticks before the end of
// the instruction.
int scannedRow(int k) {
    gbRunDeferredTicks();
    return 20 - gbLcdTicks - k;
}
void copyWords1To3(int to, int from) {
    for (int i = 2; i < 8; ++i)
        row(to)[i] = row(from)[i];
}
} // namespace

void gbOamCorruptWrite(int k) {
    const int r = scannedRow(k);
    if (r < 1 || r > 19) return;
    const u16 a = word(r, 0), b = word(r - 1, 0), c = word(r - 1, 2);
    setWord(r, 0, u16(((a ^ c) & (b ^ c)) ^ c));
    copyWords1To3(r, r - 1);
}

void gbOamCorruptRead(int k) {
    const int r = scannedRow(k);
    if (r < 1 || r > 19) return;
    const u16 a = word(r, 0), b = word(r - 1, 0), c = word(r - 1, 2);
    setWord(r, 0, u16(b | (a & c)));
    copyWords1To3(r, r - 1);
}

void gbOamCorruptIncrease(int k) {
    const int r = scannedRow(k);
    if (r >= 4 && r <= 18) {
        const u16 a = word(r, 0), b = word(r - 1, 0), c = word(r - 1, 2), e = word(r - 2, 0);
        setWord(r - 1, 0, u16((b & (e | a | c)) | (e & a & c)));
        for (int i = 0; i < 8; ++i)
            row(r - 2)[i] = row(r)[i] = row(r - 1)[i];
    }
    gbOamCorruptRead(k);
}
