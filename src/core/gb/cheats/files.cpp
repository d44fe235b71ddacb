// Game Boy cheat files: the cheat-list file (save and load) and the GameShark code-file import.
#include <cstdio>
#include <cstring>
#include "core/gb/cheats.h"
#include "core/gb/gb.h"
#include "core/system.h"
#include "core/util.h"

namespace {

// Each record takes the 64-byte GbCheatEntry layout, but encode and decode write every field at a
// fixed offset in little-endian order, so the file does not depend on the host's struct padding or
// byte order.
constexpr size_t kEntryBytes = 64;
constexpr int32_t kListVersion = 1;
constexpr int32_t kListType = 1;

// Low byte first: 0x1234 is stored as 34 12.
void put16(u8 *p, u16 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
void put32(u8 *p, u32 v) {
    put16(p, u16(v));
    put16(p + 2, u16(v >> 16));
}
u16 get16(const u8 *p) {
    return u16(p[0] | (p[1] << 8));
}
// Joins two little-endian halves: bytes 78 56 34 12 read as 0x12345678.
u32 get32(const u8 *p) {
    return u32(get16(p)) | (u32(get16(p + 2)) << 16);
}

void encode(const GbCheatEntry &e, u8 *p) {
    std::memcpy(p, e.codeText, 20);
    std::memcpy(p + 20, e.description, 32);
    put16(p + 52, e.address);
    put16(p + 54, e.pad1);
    put32(p + 56, u32(e.codeType));
    p[60] = e.compare;
    p[61] = e.value;
    p[62] = e.enabled;
    p[63] = e.pad2;
}
void decode(const u8 *p, GbCheatEntry &e) {
    std::memcpy(e.codeText, p, 20);
    std::memcpy(e.description, p + 20, 32);
    // The texts are printed later; a record from disk may lack their terminators.
    e.codeText[19] = 0;
    e.description[31] = 0;
    e.address = get16(p + 52);
    e.pad1 = get16(p + 54);
    e.codeType = int32_t(get32(p + 56));
    e.compare = p[60];
    e.value = p[61];
    e.enabled = p[62];
    e.pad2 = p[63];
}

// On a short read the caller's value is left untouched and false is returned.
bool readWord(FILE *f, int32_t &value) {
    u8 b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    value = int32_t(get32(b));
    return true;
}

// The header is three 32-bit words (version, type, count), checked in that order. Records are
// decoded straight into gbCheatList, but gbCheatNumber is set only after every record has been
// read. A failed load therefore leaves the count where the caller left it.
bool loadEntries(FILE *f, const char *path) {
    int32_t version, type, count;
    if (!readWord(f, version) || !readWord(f, type) || !readWord(f, count)) {
        log("Cheat list %s is truncated\n", path);
        return false;
    }
    if (version != kListVersion) {
        systemMessage(31, "Unsupported cheat list version %d", version);
        return false;
    }
    if (type != kListType) {
        systemMessage(32, "Unsupported cheat list type %d", type);
        return false;
    }
    // The bound keeps every decoded record inside gbCheatList.
    if (count < 0 || count > kGbCheatListMax) {
        log("Cheat list %s holds %d entries, more than %d\n", path, count, kGbCheatListMax);
        return false;
    }
    u8 record[kEntryBytes];
    for (int32_t i = 0; i < count; ++i) {
        if (std::fread(record, 1, kEntryBytes, f) != kEntryBytes) {
            log("Cheat list %s is truncated\n", path);
            return false;
        }
        decode(record, gbCheatList[i]);
    }
    gbCheatNumber = count;
    return true;
}

} // namespace

bool gbCheatsSaveCheatList(const char *path) {
    // An empty list writes no file and reports false.
    if (gbCheatNumber == 0) return false;
    FILE *f = utilOpenFile(path, "wb");
    if (!f) return false;
    u8 header[12];
    put32(header, kListVersion);
    put32(header + 4, kListType);
    put32(header + 8, u32(gbCheatNumber));
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    u8 record[kEntryBytes];
    for (int32_t i = 0; ok && i < gbCheatNumber; ++i) {
        encode(gbCheatList[i], record);
        ok = std::fwrite(record, 1, kEntryBytes, f) == kEntryBytes;
    }
    // fclose is checked too, because buffered write errors may only surface when the file is
    // closed. An earlier write failure still makes the result false.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) log("Could not write the cheat list %s\n", path);
    return ok;
}

bool gbCheatsLoadCheatList(const char *path) {
    // The list is cleared before the open, so a missing or bad file leaves no cheats.
    gbCheatRemoveAll();
    FILE *f = utilOpenFile(path, "rb");
    if (!f) return false;
    const bool ok = loadEntries(f, path);
    std::fclose(f);
    if (ok) gbCheatUpdateMap();
    return ok;
}

// The code count is a 16-bit little-endian word at offset 24, and the records follow it directly
// at offset 26.
bool gbCheatReadGSCodeFile(const char *path) {
    FILE *f = utilOpenFile(path, "rb");
    if (!f) {
        systemMessage(6, "Cannot open file %s", path);
        return false;
    }
    u8 countBytes[2];
    if (std::fseek(f, 24, SEEK_SET) != 0 || std::fread(countBytes, 1, 2, f) != 2) {
        std::fclose(f);
        log("Cheat code file %s is truncated\n", path);
        return false;
    }
    // Clearing waits until the header has been read, so a file too short for its count keeps the
    // existing list.
    gbCheatRemoveAll();
    const int count = get16(countBytes);
    bool complete = true;
    // Each record: 2 bytes unused, a 12-byte description, the 8-character code.
    u8 record[22];
    for (int i = 0; i < count; ++i) {
        if (std::fread(record, 1, sizeof record, f) != sizeof record) {
            log("Cheat code file %s is truncated\n", path);
            complete = false;
            break;
        }
        // Each buffer is one byte longer than its field and zero-filled, so the copied text is
        // always terminated. Codes that gbAddGsCheat refuses are skipped with its message.
        char description[13] = {}, code[9] = {};
        std::memcpy(description, record + 2, 12);
        std::memcpy(code, record + 14, 8);
        gbAddGsCheat(code, description);
    }
    // Imported codes arrive disabled, so the map stays empty.
    for (int32_t i = 0; i < gbCheatNumber; ++i)
        gbCheatList[i].enabled = 0;
    gbCheatUpdateMap();
    std::fclose(f);
    // Records read before a truncation stay in the list, disabled, even though false is returned.
    return complete;
}
