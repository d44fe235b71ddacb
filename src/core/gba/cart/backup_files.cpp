// Backup memory to and from files named by a caller: plain battery files, byte-reversed EEPROM files and
// the two snapshot forms of a cheat device.
#include <cstdio>
#include <cstring>
#include <memory>
#include "core/core_options.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/system.h"
#include "core/util.h"

namespace {

// Deleter for the File alias. The null check lets a File that never opened be destroyed without
// fclose being called on a null stream.
struct FileCloser {
    void operator()(FILE *f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Closes a file that was written, reporting a failed flush as a failed write.
bool closeWritten(File &f) {
    // release() hands the stream over, so the destructor does not close it a second time. fclose's
    // result includes flushing buffered bytes, so an error found only at close still fails the
    // write.
    return std::fclose(f.release()) == 0;
}

// With an element size of 1, fwrite returns a byte count, so any short write gives false.
bool writeAll(FILE *f, const void *data, size_t size) {
    return std::fwrite(data, 1, size, f) == size;
}

// Returns the length in bytes and leaves the position at the start, so the caller's next read
// begins at offset 0. It returns -1 if the seek to the end fails, and ftell's own -1 on error
// passes through unchanged.
long fileLength(FILE *f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long len = std::ftell(f);
    std::rewind(f);
    return len;
}

// Reads a little-endian word: the bytes 01 02 00 00 give 0x00000201. v is left untouched when
// fewer than four bytes remain.
bool readU32(FILE *f, u32 &v) {
    u8 b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    v = u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24);
    return true;
}

// Writes v in the byte order that readU32 reads back: 0x000F0000 goes out as 00 00 0F 00.
bool writeU32(FILE *f, u32 v) {
    const u8 b[4] = {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)};
    return writeAll(f, b, 4);
}

// Skips a length read from the file; refuses one that would pass the end of the file.
bool skip(FILE *f, u32 count, long fileLen) {
    // The sum is taken in 64 bits so a count near 4 GiB cannot wrap. At position 20 in a 50-byte
    // file, a count of 100 gives 120 > 50 and is refused, while a count of 30 reaches exactly the
    // end and passes.
    const long pos = std::ftell(f);
    if (pos < 0 || u64(pos) + count > u64(fileLen)) return false;
    return std::fseek(f, long(count), SEEK_CUR) == 0;
}

// Reverses each whole group of 8 bytes in place, so bytes 0..7 become 7..0. A trailing group
// shorter than 8 is left as it is. This undoes the order that CPUExportEepromFile writes.
void reverseGroups(u8 *data, int size) {
    for (int i = 0; i + 8 <= size; i += 8)
        for (int j = 0; j < 4; ++j)
            std::swap(data[i + j], data[i + 7 - j]);
}

// A 16-byte game record title as text: control characters become spaces.
void titleText(const u8 *src, char (&out)[17]) {
    // Zero bytes also become spaces, so a title padded with zeros and one padded with spaces
    // compare equal. The terminator at index 16 makes strcmp safe even when all 16 bytes are text.
    for (int i = 0; i < 16; ++i)
        out[i] = src[i] < 0x20 ? ' ' : char(src[i]);
    out[16] = 0;
}

} // namespace

// Each byte is added after being shifted left by the running sum modulo 24, so byte order matters.
// For the bytes 1, 2: the sum becomes 1, then 2 << 1 is added, giving 5.
u32 gsaSnapshotChecksum(const u8 *data, size_t size) {
    u32 s = 0;
    for (size_t i = 0; i < size; ++i)
        s += u32(data[i]) << (s % 24);
    return s;
}

bool CPUWriteBatteryFile(const char *path) {
    // Automatic and no-save modes write no file and report success.
    if (coreOptions.saveType == GBA_SAVE_AUTO || coreOptions.saveType == GBA_SAVE_NONE) return true;
    File f(utilOpenFile(path, "wb"));
    if (!f) {
        systemMessage(16, "Error creating file %s", path);
        return false;
    }
    bool ok = true;
    // A decoded EEPROM command takes precedence over the configured type. The EEPROM file is 512
    // bytes unless the chip is 8 KiB; SRAM writes 32 KiB; Flash writes 64 or 128 KiB, following
    // g_flashSize.
    if (eepromInUse)
        ok = writeAll(f.get(), eepromData, size_t(eepromSize == 0x2000 ? 0x2000 : 512));
    else if (coreOptions.saveType == GBA_SAVE_SRAM)
        ok = writeAll(f.get(), flashSaveMemory, 0x8000);
    else if (coreOptions.saveType == GBA_SAVE_FLASH)
        ok = writeAll(f.get(), flashSaveMemory, size_t(g_flashSize == 0x20000 ? 0x20000 : 0x10000));
    // fclose runs first, so the file is closed even when a write already failed; either failure
    // gives false.
    return closeWritten(f) && ok;
}

// The file's length alone picks the medium. 512 bytes or 8 KiB fill the EEPROM, 32 KiB fills the
// SRAM area, and 64 or 128 KiB fill the Flash area and set the chip size to match. Any other
// length leaves backup memory untouched and still returns true.
bool CPUReadBatteryFile(const char *path) {
    File f(utilOpenFile(path, "rb"));
    if (!f) return false;
    const long len = fileLength(f.get());
    switch (len) {
    case 512:
    case 0x2000: return std::fread(eepromData, 1, size_t(len), f.get()) == size_t(len);
    case 0x8000: return std::fread(flashSaveMemory, 1, 0x8000, f.get()) == 0x8000;
    case 0x10000:
    case 0x20000:
        if (std::fread(flashSaveMemory, 1, size_t(len), f.get()) != size_t(len)) return false;
        flashSetSize(int(len));
        return true;
    default: return true;
    }
}

bool CPUExportEepromFile(const char *path) {
    // Without a decoded EEPROM command there is nothing to export, which counts as success.
    if (!eepromInUse) return true;
    File f(utilOpenFile(path, "wb"));
    if (!f) {
        systemMessage(16, "Error creating file %s", path);
        return false;
    }
    const int size = eepromSize == 0x2000 ? 0x2000 : 512;
    // Each 8-byte block goes out byte-reversed: stored bytes A B C D E F G H are written as H G F
    // E D C B A. CPUImportEepromFile reverses them back.
    for (int i = 0; i < size; i += 8) {
        u8 group[8];
        for (int j = 0; j < 8; ++j)
            group[j] = eepromData[i + 7 - j];
        if (!writeAll(f.get(), group, 8)) return false;
    }
    return closeWritten(f);
}

bool CPUImportEepromFile(const char *path) {
    File f(utilOpenFile(path, "rb"));
    if (!f) return false;
    const long len = fileLength(f.get());
    // Only the two chip sizes are accepted; eepromSize is left as it was.
    if (len != 0x2000 && len != 512) return false;
    if (std::fread(eepromData, 1, size_t(len), f.get()) != size_t(len)) return false;
    reverseGroups(eepromData, int(len));
    return true;
}

// All words are little-endian. The file holds length 13 and the 13-byte magic, then the format
// word, then three length-prefixed texts. After those come the record length, a record of 28
// header bytes plus the backup data, and the checksum of that record. A null text is written with
// length 0.
bool CPUWriteGSASnapshot(const char *path, const char *text1, const char *text2, const char *text3) {
    File f(utilOpenFile(path, "wb"));
    if (!f) {
        systemMessage(6, "Cannot open file %s", path);
        return false;
    }
    static const char magic[] = "SharkPortSave";
    // The && chain stops writing at the first failure, while fclose still runs at the end.
    bool ok = writeU32(f.get(), 13) && writeAll(f.get(), magic, 13) && writeU32(f.get(), 0x000F0000);
    for (const char *text : {text1, text2, text3}) {
        const size_t len = text ? std::strlen(text) : 0;
        ok = ok && writeU32(f.get(), u32(len)) && (len == 0 || writeAll(f.get(), text, len));
    }
    // Only a 128 KiB Flash chip gives 128 KiB of data. SRAM, EEPROM and 64 KiB Flash all store the
    // first 64 KiB of flashSaveMemory.
    const u32 d =
        coreOptions.saveType == GBA_SAVE_FLASH ? u32(g_flashSize == 0x20000 ? 0x20000 : 0x10000) : 0x10000u;
    // The buffer is sized for the largest record and zero-filled, so with no ROM loaded the header
    // stays zero apart from byte 20.
    std::unique_ptr<u8[]> buffer(new u8[0x20000 + 28]());
    u8 *rec = buffer.get();
    if (g_rom) {
        // The header holds the 16-byte title from ROM offset 0xA0, then the ROM bytes at 0xBE,
        // 0xBF, 0xBD and 0xB0, then byte 20 set to 1; bytes 21 to 27 stay zero.
        std::memcpy(rec, g_rom + 0xA0, 16);
        rec[16] = g_rom[0xBE];
        rec[17] = g_rom[0xBF];
        rec[18] = g_rom[0xBD];
        rec[19] = g_rom[0xB0];
    }
    rec[20] = 1;
    std::memcpy(rec + 28, flashSaveMemory, d);
    ok = ok && writeU32(f.get(), d + 28) && writeAll(f.get(), rec, d + 28) &&
         writeU32(f.get(), gsaSnapshotChecksum(rec, d + 28));
    return closeWritten(f) && ok;
}

// Walks the layout that CPUWriteGSASnapshot writes and checks the record's title against the
// loaded ROM. It then copies the backup data into flashSaveMemory and resets the CPU.
bool CPUReadGSASnapshot(const char *path) {
    File f(utilOpenFile(path, "rb"));
    if (!f) {
        systemMessage(6, "Cannot open file %s", path);
        return false;
    }
    const long fileLen = fileLength(f.get());
    u32 len = 0;
    // Magic, format word, three texts: every length comes from the file and must stay inside it.
    if (fileLen < 0 || !readU32(f.get(), len) || !skip(f.get(), len, fileLen) || !skip(f.get(), 4, fileLen)) {
        systemMessage(35, "Unsupported snapshot file %s", path);
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!readU32(f.get(), len) || !skip(f.get(), len, fileLen)) {
            systemMessage(35, "Unsupported snapshot file %s", path);
            return false;
        }
    }
    u32 block = 0;
    u8 record[16];
    // Reads the record length, then the record's first 16 bytes, which are its title.
    if (!readU32(f.get(), block) || std::fread(record, 1, 16, f.get()) != 16) {
        systemMessage(35, "Unsupported snapshot file %s", path);
        return false;
    }
    // Data length after the 28-byte header: a record length of 0x1001C gives 0x10000. A length
    // under 28 wraps in the unsigned subtraction and turns negative as s32, so the range check
    // below refuses it.
    const s32 d = s32(block - 28);
    char snapTitle[17], romTitle[17];
    titleText(record, snapTitle);
    u8 romRecord[16] = {};
    if (g_rom) std::memcpy(romRecord, g_rom + 0xA0, 16);
    titleText(romRecord, romTitle);
    if (std::strcmp(snapTitle, romTitle) != 0) {
        systemMessage(34, "Cannot import snapshot for %s. Current game is %s", logQuote(snapTitle).text,
                      logQuote(romTitle).text);
        return false;
    }
    // The backup memory holds 128 KiB: a larger declared length is refused like a too-small one.
    if (!skip(f.get(), 12, fileLen) || d < 0x10000 || d > 0x20000) {
        systemMessage(35, "Unsupported snapshot file %s", path);
        return false;
    }
    const size_t got = std::fread(flashSaveMemory, 1, size_t(d), f.get());
    // The file is closed before CPUReset. A short read returns false without the reset, with part
    // of flashSaveMemory already replaced.
    f.reset();
    if (got < size_t(d)) return false;
    CPUReset();
    return true;
}

// Fixed-offset form: a 12-byte title at offset 12 is compared with the ROM's title at 0xA0, four
// fixed footer bytes sit at 1068, and the backup data runs from 1072 on. No lengths are read from
// the file.
bool CPUReadGSASPSnapshot(const char *path) {
    static const long TITLE_AT = 12, FOOTER_AT = 1068, DATA_AT = 1072;
    File f(utilOpenFile(path, "rb"));
    if (!f) {
        systemMessage(6, "Cannot open file %s", path);
        return false;
    }
    u8 title[12] = {};
    // A missing ROM fails here in the same way as a title mismatch. The 13-byte zeroed copies
    // below give the message terminated strings.
    if (std::fseek(f.get(), TITLE_AT, SEEK_SET) != 0 || std::fread(title, 1, 12, f.get()) != 12 || !g_rom ||
        std::memcmp(title, g_rom + 0xA0, 12) != 0) {
        char fileTitle[13] = {}, romTitle[13] = {};
        std::memcpy(fileTitle, title, 12);
        if (g_rom) std::memcpy(romTitle, g_rom + 0xA0, 12);
        systemMessage(34, "Cannot import snapshot for %s. Current game is %s", logQuote(fileTitle).text,
                      logQuote(romTitle).text);
        return false;
    }
    u8 footer[4] = {};
    static const u8 expected[4] = {0x78, 0x56, 0x34, 0x12};
    if (std::fseek(f.get(), FOOTER_AT, SEEK_SET) != 0 || std::fread(footer, 1, 4, f.get()) != 4 ||
        std::memcmp(footer, expected, 4) != 0) {
        char got[5] = {}, want[5] = {};
        std::memcpy(got, footer, 4);
        std::memcpy(want, expected, 4);
        systemMessage(0, "Unsupported snapshot file %s. Footer '%s' at %u should be '%s'", path, got,
                      unsigned(FOOTER_AT), want);
        return false;
    }
    // Reads up to the full 128 KiB buffer. A shorter file fills only part of it, and the rest
    // keeps its old contents.
    if (std::fseek(f.get(), DATA_AT, SEEK_SET) == 0)
        std::fread(flashSaveMemory, 1, sizeof flashSaveMemory, f.get());
    f.reset();
    CPUReset();
    return true;
}
