// Matrix memory mapper: the game pages 512-byte pieces of an image larger than the cartridge space into an
// 8 KiB window at the start of the ROM.
#include <cstring>
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/system.h"

// Emulates a mapper that copies 512-byte pages from a larger image buffer, g_rom2, into the first
// 8 KiB of g_rom. Word or halfword writes set the source offset, the window offset and the length.
// Writing command 0x01 or 0x11 then runs GBAMatrixRemap, which logs and rejects misaligned or
// out-of-range settings, records each page's source in pageMap and copies the bytes.
// GBAMatrixReset sets up the start mapping with two remaps.
MatrixMapper GBAMatrix;

// The full image buffer holds at most 128 MiB.
static constexpr u32 MATRIX_IMAGE_SIZE = 0x8000000;
// The window holds sixteen 512-byte pages.
static constexpr u32 MATRIX_WINDOW_SIZE = 0x2000;

void GBAMatrixRemap(MatrixMapper *m) {
    if (!m) {
        log("Matrix is NULL");
        return;
    }
    // Offset and length must be multiples of 512 no larger than 0x1E00; for example, 0x1200
    // passes, while 0x1100 and 0x2000 fail.
    if (m->windowOffset & ~0x1E00u) {
        log("Invalid Matrix mapping: %08X", m->windowOffset);
        return;
    }
    if (m->length & ~0x1E00u) {
        log("Invalid Matrix size: %08X", m->length);
        return;
    }
    // The last mapped byte must lie inside the window: offset 0x1000 with length 0x1000 ends at
    // 0x1FFF and passes.
    if (m->windowOffset + m->length - 1 >= MATRIX_WINDOW_SIZE) {
        log("Invalid Matrix mapping end: %08X", m->windowOffset + m->length);
        return;
    }
    // The end check is written as a subtraction so sourceOffset + length cannot wrap around 32
    // bits.
    if (m->sourceOffset > MATRIX_IMAGE_SIZE || m->length > MATRIX_IMAGE_SIZE - m->sourceOffset) {
        log("Invalid Matrix physical range: %08X+%08X", m->sourceOffset, m->length);
        return;
    }
    // Each window page records the image offset it came from; window 0x1000, source 0x200 and
    // length 0x1000 set pages 8 to 15 to 0x200, 0x400 and so on up to 0x1000.
    for (u32 i = 0; i < m->length / 512; ++i)
        m->pageMap[((m->windowOffset / 512) + i) & 15] = m->sourceOffset + 512 * i;
    // Bytes are copied only when both buffers exist; pageMap is updated either way.
    if (g_rom2 && g_rom) std::memcpy(g_rom + m->windowOffset, g_rom2 + m->sourceOffset, m->length);
}

void GBAMatrixWrite(MatrixMapper *m, u32 offset, u32 value) {
    if (!m) {
        log("Matrix is NULL");
        return;
    }
    switch (offset) {
    case 0x0:
        m->command = value;
        // Any other command value is stored but causes no remap.
        if (value == 0x01 || value == 0x11)
            GBAMatrixRemap(m);
        else
            log("Unknown Matrix command: %08X", value);
        break;
    // The source is kept to 26 bits and the window to 23; GBAMatrixRemap then applies the tighter
    // limits.
    case 0x4: m->sourceOffset = value & 0x03FFFFFF; break;
    case 0x8: m->windowOffset = value & 0x007FFFFF; break;
    case 0xC:
        // The size is given in 512-byte pages, so 8 becomes 0x1000 bytes; zero is refused and the
        // old length is kept.
        if (value == 0)
            log("Rejecting Matrix write for size 0");
        else
            m->length = value * 512u;
        break;
    default: log("Unknown Matrix write: %08X:%04X", offset, value); break;
    }
}

void GBAMatrixWrite16(MatrixMapper *m, u32 offset, u16 value) {
    if (!m) {
        log("Matrix is NULL");
        return;
    }
    switch (offset) {
    case 0x0:
        // A halfword write replaces the low 16 bits of the stored command and keeps the high 16.
        m->command = (m->command & 0xFFFF0000u) | value;
        if (m->command == 0x01 || m->command == 0x11)
            GBAMatrixRemap(m);
        else
            log("Unknown Matrix command: %08X", m->command);
        break;
    case 0x4: m->sourceOffset = (m->sourceOffset & 0x03FF0000u) | value; break;
    case 0x8: m->windowOffset = (m->windowOffset & 0x007F0000u) | value; break;
    case 0xC: {
        const u32 v = value | (m->length & 0xFFFF0000u);
        if (v == 0)
            log("Rejecting Matrix write for size 0");
        else
            m->length = v * 512u;
        break;
    }
    default: break;
    }
}

void GBAMatrixReset(MatrixMapper *m) {
    if (!m) {
        log("Matrix is NULL");
        return;
    }
    // The start mapping puts image bytes 0 to 0xFFF in the first half of the window and image
    // bytes 0x200 to 0x11FF in the second half.
    std::memset(m->pageMap, 0, sizeof m->pageMap);
    m->sourceOffset = 0;
    m->windowOffset = 0;
    m->length = 0x1000;
    GBAMatrixRemap(m);
    m->sourceOffset = 0x200;
    m->windowOffset = 0x1000;
    GBAMatrixRemap(m);
}
