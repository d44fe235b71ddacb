// GBA cheat list: adding, removing, enabling and undoing lines, and the plain address:value code form.
#include <cstring>
#include "core/gba/bus.h"
#include "core/gba/cheats/cheats_internal.h"
#include "core/gba/gba.h"
#include "core/system.h"

GbaCheatLine cheatsList[kCheatListMax];
int32_t cheatsNumber = 0;
u32 mastercode = 0;
u32 rompatch2addr[4];
u16 rompatch2val[4];
u16 rompatch2oldval[4];

namespace {
// Bounded copy: the fields keep at most size - 1 characters and always end in a NUL.
template <size_t N> void copyText(char (&field)[N], const char *text) {
    // Zeroing the whole field first means a null text leaves it empty, and strncpy's N - 1 limit
    // can never overwrite the last NUL.
    std::memset(field, 0, N);
    if (text) std::strncpy(field, text, N - 1);
}

// The ROM image byte behind a cartridge address; the image covers the whole 32 MiB window.
u8 &romByte(u32 address) {
    // The mask keeps bits 0-24, so every cartridge mirror lands on the same byte: 0x08000010 and
    // 0x0A000010 both reach offset 0x10.
    return g_rom[address & 0x1FFFFFF];
}
} // namespace

u32 cheatsRomRead16(u32 address) {
    // Little-endian and byte by byte, so an odd address needs no alignment.
    return u32(romByte(address)) | (u32(romByte(address + 1)) << 8);
}
void cheatsRomWrite16(u32 address, u16 value) {
    romByte(address) = u8(value);
    romByte(address + 1) = u8(value >> 8);
}
void cheatsRomWrite32(u32 address, u32 value) {
    // The low halfword goes to address and the high one to address + 2, matching the little-endian
    // word layout.
    cheatsRomWrite16(address, u16(value));
    cheatsRomWrite16(address + 2, u16(value >> 16));
}

bool cheatsIsHexText(const char *text, int length) {
    for (int k = 0; k < length; ++k) {
        const char c = text[k];
        // Only digits and uppercase A-F pass, so a lowercase hex digit fails the check.
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}
u32 cheatsParseHex(const char *text, int length) {
    u32 v = 0;
    for (int k = 0; k < length; ++k) {
        const char c = text[k];
        // This expects text already passed by cheatsIsHexText. Eight digits fill the 32 bits, and
        // for example "1A" gives 0x1A.
        v = (v << 4) | u32(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return v;
}

void cheatsAdd(const char *code, const char *desc, u32 addressWord, u32 address, u32 value, int family,
               int kind) {
    // When the list is full, the line is dropped without any message.
    if (cheatsNumber >= kCheatListMax) return;
    GbaCheatLine &line = cheatsList[cheatsNumber];
    // Resetting the slot clears whatever a deleted or earlier line left in it, including its
    // status bits.
    line = GbaCheatLine{};
    line.family = family;
    line.kind = kind;
    line.enabled = true;
    line.addressWord = addressWord;
    line.address = address;
    line.value = value;
    copyText(line.codeText, code);
    copyText(line.description, desc);
    // Only write kinds snapshot the current memory, before any cheat writes there. cheatsDelete
    // with restore writes this value back.
    switch (kind) {
    case kCheatWrite8: line.savedValue = CPUReadByte(address); break;
    case kCheatWrite16:
    case kCheatPlainWrite16: line.savedValue = CPUReadHalfWord(address); break;
    case kCheatWrite32:
    case kCheatPlainWrite32: line.savedValue = CPUReadMemory(address); break;
    default: break;
    }
    ++cheatsNumber;
}

namespace {
// What disabling and deleting with restore both undo: the applied ROM patch, the slot flags, the master code.
void undoLineState(GbaCheatLine &line) {
    switch (line.kind) {
    case kCheatRomPatch:
        // Bit 0 of status marks the patch as applied, so the saved halfword goes back into the ROM
        // only when the patch was actually written.
        if (line.status & 1) {
            line.status &= ~1;
            cheatsRomWrite16(line.address, u16(line.savedValue));
        }
        break;
    case kCheatDeferredRomPatch0:
    case kCheatDeferredRomPatch1:
    case kCheatDeferredRomPatch2:
    case kCheatDeferredRomPatch3: line.status &= ~1; break;
    // A mastercode of 0 means the interpreters run no cheat lines before any instruction.
    case kCheatMasterCode: mastercode = 0; break;
    default: break;
    }
}
} // namespace

void cheatsPlainWrite(int width, u32 address, u32 value) {
    // Game Pak addresses are written straight into the ROM image through romByte rather than
    // through the bus. A width of 1 means a halfword, and any other width means a word.
    if (address >= 0x08000000) {
        if (width == 1)
            cheatsRomWrite16(address, u16(value));
        else
            cheatsRomWrite32(address, value);
    } else if (width == 1) {
        CPUWriteHalfWord(address, u16(value));
    } else {
        CPUWriteMemory(address, value);
    }
}

void cheatsDelete(int index, bool restore) {
    if (index < 0 || index >= cheatsNumber) return;
    GbaCheatLine &line = cheatsList[index];
    if (restore) {
        // These are copied before the memmove below overwrites this slot.
        const u32 a = line.address, s = line.savedValue;
        switch (line.kind) {
        case kCheatWrite8: CPUWriteByte(a, u8(s)); break;
        case kCheatWrite16: CPUWriteHalfWord(a, u16(s)); break;
        case kCheatWrite32: CPUWriteMemory(a, s); break;
        case kCheatPlainWrite16: cheatsPlainWrite(1, a, s); break;
        case kCheatPlainWrite32: cheatsPlainWrite(2, a, s); break;
        default: undoLineState(line); break;
        }
    }
    std::memmove(&cheatsList[index], &cheatsList[index + 1],
                 sizeof(GbaCheatLine) * size_t(cheatsNumber - index - 1));
    --cheatsNumber;
}

void cheatsDeleteAll(bool restore) {
    // Going from the end means each delete moves nothing. With restore, it also undoes later
    // writes first, so two lines on one address end with the value saved by the earlier line.
    for (int i = cheatsNumber - 1; i >= 0; --i)
        cheatsDelete(i, restore);
    // A super code still waiting for data lines must not swallow the first codes of the next list.
    super = 0;
}

void cheatsEnable(int index) {
    if (index < 0 || index >= cheatsNumber) return;
    cheatsList[index].enabled = true;
    // Enabling a line of any kind also clears mastercode.
    mastercode = 0;
}

void cheatsDisable(int index) {
    if (index < 0 || index >= cheatsNumber) return;
    // The undo runs while the line still holds its status and kind, and it runs whether or not the
    // line was enabled.
    undoLineState(cheatsList[index]);
    cheatsList[index].enabled = false;
}

bool cheatsVerifyCheatCode(const char *code, const char *desc) {
    const size_t length = std::strlen(code);
    // Eight address digits, a colon, then 2, 4 or 8 value digits give lengths 11, 13 or 17.
    if (length != 11 && length != 13 && length != 17) {
        systemMessage(13, "Invalid cheat code '%s': wrong length", logQuote(code).text);
        return false;
    }
    if (code[8] != ':') {
        systemMessage(13, "Invalid cheat code '%s': no colon", logQuote(code).text);
        return false;
    }
    if (!cheatsIsHexText(code, 8)) {
        systemMessage(13, "Invalid cheat code '%s': first part is not hex", logQuote(code).text);
        return false;
    }
    if (!cheatsIsHexText(code + 9, int(length) - 9)) {
        systemMessage(13, "Invalid cheat code '%s' second part is not hex", logQuote(code).text);
        return false;
    }
    const u32 address = cheatsParseHex(code, 8);
    // This rejects addresses below work RAM and above the Game Pak's 0x0D region.
    if (address < 0x02000000 || address > 0x0DFFFFFF) {
        systemMessage(30, "Invalid cheat code address: %08x", address);
        return false;
    }
    const u32 value = cheatsParseHex(code + 9, int(length) - 9);
    // For example, "02000000:1234" has length 13 and becomes a kCheatPlainWrite16 of 0x1234 at
    // 0x02000000.
    const int kind = length == 11 ? kCheatWrite8 : length == 13 ? kCheatPlainWrite16 : kCheatPlainWrite32;
    cheatsAdd(code, desc, address, address, value, kind, kind);
    return true;
}

bool cheatsAddCheatCode(const char *code, const char *desc) {
    return cheatsVerifyCheatCode(code, desc);
}
