// e-Reader card scanner: card files instead of the scanner, through SWI 0xE0-0xE5 hooked into the
// e-Reader's own ROM and RAM code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "core/gba/arm/arm.h"
#include "core/gba/bios/bios.h"
#include "core/gba/bios/bios_ports.h"
#include "core/gba/gba.h"
#include "core/system.h"
#include "core/util.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The three e-Reader cartridges and where their code is hooked
// ---------------------------------------------------------------------------------------------

struct EReaderModel {
    const char *identity; // title, game code and maker code of the ROM header
    u32 scanHook;         // ROM offset of the scan routine's call pair
    u32 replacedPair;     // the two Thumb halfwords the scan hook replaces
    u32 rawBufferPointer; // the raw-buffer address is the word 4 bytes below this
    u32 scanState;        // the scan routine's state block
    u32 encoderInput;     // IWRAM offset where the encoder takes its next chunk
    u32 encoderOutput;    // IWRAM offset where it leaves a finished block
    u32 galoisTables;     // the encoder's exponent tables, in IWRAM
};

constexpr EReaderModel kModels[4] = {
    {"", 0, 0, 0, 0, 0, 0, 0},
    {"CARDE READERPSAE01", 0x91BA, 0xF8A5F03B, 0x02032D14, 0x02028B28, 0x2F7C, 0x338C, 0x03000A6C},
    {"CARDE READERPEAJ01", 0x8B12, 0xFB0BF035, 0x02006EC4, 0x02002478, 0x2F88, 0x3398, 0x03000A78},
    {"CARDEREADER+PSAJ01", 0x922E, 0xF94BF04B, 0x0202F8A4, 0x02031034, 0x2F7C, 0x338C, 0x03000A6C},
};

// Hook words: Thumb "SWI n; nop" pairs, and ARM SWIs with the number in bits 16-23.
constexpr u32 kThumbSwiE1 = 0x46C0DFE1;
constexpr u32 kThumbSwiE2 = 0x46C0DFE2;
constexpr u32 kArmSwiE3 = 0xEFE30000;
constexpr u32 kArmSwiE4 = 0xEFE40000;
constexpr u32 kArmSwiE5 = 0xEFE50000;
constexpr u32 kEncoderBranch = 0xCA00002F; // written 0x1C8 past the input hook
constexpr u32 kEncoderBranchOffset = 0x1C8;

// Card files by size: decoded data (12 bytes of fields, then 48-byte chunks) or raw dot-code (104-byte
// blocks of a 2-byte header and 102 bytes of the interleaved stream).
constexpr long kShortData = 1308, kLongData = 2076, kShortRaw = 1872, kLongRaw = 2912;
constexpr int kRawBlock = 104;
constexpr int kChunk = 48;
constexpr int kShortBlocks = 28, kLongBlocks = 44; // encoded blocks, also the interleave
constexpr u32 kRawArea = 6240;                     // the e-Reader's raw buffer

constexpr u32 kNoLoadName = 0x301;
constexpr u32 kCannotLoad = 0x303;

// The data-header templates; SWI 0xE1 completes them in place from the card's fields.
u8 ShortDotCodeHeader[48] = {0x00, 0x30, 0x01, 0x01, 0x00, 0x01, 0x05, 0x10, 0x00, 0x00, 0x10, 0x12,
                             0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x10, 0x47, 0xEF, 0x19, 0x00, 0x00,
                             0x00, 0x08, 'N',  'I',  'N',  'T',  'E',  'N',  'D',  'O',  0x00, 0x22,
                             0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x57};
u8 LongDotCodeHeader[48] = {0x00, 0x30, 0x01, 0x02, 0x00, 0x01, 0x08, 0x10, 0x00, 0x00, 0x10, 0x12,
                            0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x9A, 0x99, 0x19, 0x00, 0x00,
                            0x00, 0x08, 'N',  'I',  'N',  'T',  'E',  'N',  'D',  'O',  0x00, 0x22,
                            0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x57};
// Block headers; byte 7 is the number of encoded blocks.
constexpr u8 kShortBlockHeader[24] = {0x00, 0x02, 0x00, 0x01, 0x40, 0x10, 0x00, 0x1C, 0x10, 0x6F, 0x40, 0xDA,
                                      0x39, 0x25, 0x8E, 0xE0, 0x7B, 0xB5, 0x98, 0xB6, 0x5B, 0xCF, 0x7F, 0x72};
constexpr u8 kLongBlockHeader[24] = {0x00, 0x03, 0x00, 0x19, 0x40, 0x10, 0x00, 0x2C, 0x0E, 0x88, 0xED, 0x82,
                                     0x50, 0x67, 0xFB, 0xD1, 0x43, 0xEE, 0x03, 0xC6, 0xC6, 0x2B, 0x2C, 0x93};
static_assert(kShortBlockHeader[7] == kShortBlocks && kLongBlockHeader[7] == kLongBlocks);
constexpr u8 kBlockStatus[28] = {0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1,
                                 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1,
                                 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF2, 0xB1, 0xB1};
constexpr char kSignature[] = "E-Reader Dotcode -Created- by Pelloran3";
static_assert(sizeof kSignature == 40);
constexpr u8 kShortImageTrailer[4] = {0x65, 0x02, 0x71, 0x10};

// ---------------------------------------------------------------------------------------------
// Scanner state
// ---------------------------------------------------------------------------------------------

u8 *DotCodeData = nullptr; // the loaded card file
long dotcodesize = 0;      // raw size while placing a card, then the decoded file's size
int decodestate = 0;       // 0: block header still to collect, 1: collecting blocks
int dotcodepointer = 0;    // next chunk to feed and next block to collect (0 = the data header)
int dotcodeinterleave = 0; // 28 or 44 once the block header is collected
u32 GFpow = 0;
u8 dotcodeheader[72];
u8 dotcodetemp[2816];
u8 dotcodedata[2872];

void releaseCard() {
    std::free(DotCodeData);
    DotCodeData = nullptr;
}

bool decodedCardHeld() {
    return DotCodeData && (dotcodesize == kShortData || dotcodesize == kLongData);
}
u8 *dataHeader() {
    return dotcodesize == kLongData ? LongDotCodeHeader : ShortDotCodeHeader;
}

u32 littleWord(const u8 *p) {
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// ---------------------------------------------------------------------------------------------
// Placing a scan result
// ---------------------------------------------------------------------------------------------

// Puts a raw card (or, without data, an empty result of `size`'s kind) where the scan routine expects it.
void LoadDotCodeData(long size, const u8 *data, u32 b, u32 S, bool withData) {
    const u32 B = biosRead32(b - 4);
    for (u32 i = 0; i < 24; ++i)
        biosWrite32(S - 8 + 4 * i, 0);
    for (u32 i = 0; i < kRawArea; i += 4)
        biosWrite32(B + i, 0);

    const int blocks = size == kShortRaw ? 18 : 28;
    u8 status[28] = {};
    if (withData && data) {
        for (int k = 0; k < blocks; ++k) {
            u32 sum = 0;
            for (int w = 0; w < kRawBlock / 4; ++w)
                sum += littleWord(data + k * kRawBlock + 4 * w);
            status[k] = sum == 0 ? 0 : kBlockStatus[k];
        }
        // A short card that starts with these two words is read as having a good first block.
        if (size == kShortRaw && littleWord(data) == 0x02011394 && littleWord(data + 4) == 0x0203E110)
            status[0] = 0;
        const u32 target = size == kShortRaw ? B : B + 0x9C0;
        for (long i = 0; i + 4 <= size; i += 4)
            biosWrite32(target + u32(i), littleWord(data + i));
    }
    biosWrite32(S - 8, kRawArea);
    biosWrite32(S - 4, B);
    if (size == kShortRaw) {
        if (withData && data) {
            for (int k = 0; k < 18; ++k)
                biosWrite8(S + u32(k), status[k]);
        } else {
            const u32 empty[5] = {0xF1F1F1F1, 0xF1F1F1F1, 0xF1F1F1F1, 0xF2F1F1F1, 0x0000B1B1};
            for (u32 i = 0; i < 5; ++i)
                biosWrite32(S + 4 * i, empty[i]);
        }
        biosWrite32(S + 0x40, 1);
        biosWrite32(S + 0x44, 18);
    } else if (size == kLongRaw) {
        if (withData && data) {
            for (int k = 0; k < 28; ++k)
                biosWrite8(S + 0x18 + u32(k), status[k]);
        } else {
            for (u32 i = 0; i < 6; ++i)
                biosWrite32(S + 0x18 + 4 * i, 0xF1F1F1F1);
            biosWrite32(S + 0x30, 0xB1B1F2F1);
        }
        biosWrite32(S + 0x40, 25);
        biosWrite32(S + 0x44, 52);
    }
    biosWrite32(S + 0x48, 60);
    biosWrite32(S + 0x4C, S);
}

// ---------------------------------------------------------------------------------------------
// The calls
// ---------------------------------------------------------------------------------------------

// Reads the named card file whole; any failure is logged and answered as "cannot load".
u32 loadCardFile(const char *name, long &size) {
    FILE *f = utilOpenFile(name, "rb");
    if (!f) {
        log("e-Reader: cannot open card file %s\n", name);
        return kCannotLoad;
    }
    size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::rewind(f);
    if (size != kShortData && size != kLongData && size != kShortRaw && size != kLongRaw) {
        log("e-Reader: card file %s has %ld bytes, not the 1308, 2076, 1872 or 2912 of a card\n", name, size);
        std::fclose(f);
        return kCannotLoad;
    }
    DotCodeData = static_cast<u8 *>(std::malloc(static_cast<size_t>(size)));
    const bool read = DotCodeData && std::fread(DotCodeData, 1, static_cast<size_t>(size), f) == size_t(size);
    std::fclose(f);
    if (!read) {
        log("e-Reader: cannot read card file %s\n", name);
        releaseCard();
        return kCannotLoad;
    }
    return 0;
}

void scanCard(const EReaderModel &m) {
    dotcodeinterleave = dotcodepointer = decodestate = 0;
    const char *name = GetLoadDotCodeFile();
    if (!name || !*name) {
        reg[0] = kNoLoadName;
        return;
    }
    releaseCard(); // a card from an earlier scan that was never encoded
    long size = 0;
    if (const u32 error = loadCardFile(name, size)) {
        reg[0] = error;
        return;
    }
    if (size == kShortRaw || size == kLongRaw) {
        LoadDotCodeData(size, DotCodeData, m.rawBufferPointer, m.scanState, true);
        EReaderWriteMemory(0x08000000 | m.scanHook, kThumbSwiE2);
        releaseCard();
    } else {
        dotcodesize = size == kShortData ? kShortRaw : kLongRaw;
        LoadDotCodeData(dotcodesize, nullptr, m.rawBufferPointer, m.scanState, false);
        EReaderWriteMemory(0x08000000 | m.scanHook, kThumbSwiE1);
        dotcodesize = size;
    }
    reg[0] = 0;
}

// Puts the scan routine's own call back where the hook was, and runs it next.
void restoreScanCall(const EReaderModel &m) {
    EReaderWriteMemory(0x08000000 | m.scanHook, m.replacedPair);
    armNextPC -= 2;
    reg[15] -= 2;
    armRefillPrefetch();
}

// Fills in the data header from the card's own fields, with its checksums.
void completeDataHeader() {
    const u8 *D = DotCodeData;
    u8 *H = dataHeader();
    const int chunks = dotcodesize == kLongData ? 43 : 27;
    u8 x = 0;
    for (int i = 0; i < 12; ++i)
        x ^= D[i];
    H[0x2E] = x;
    H[0x0D] = D[0];
    H[0x0C] = D[1];
    H[0x11] = D[2];
    H[0x10] = D[3];
    std::memcpy(H + 0x26, D + 4, 8);
    H[0x12] = 0x10;
    H[0x02] = 1;

    u32 sum = 0;
    for (int i = 0; i < chunks * kChunk; i += 2)
        sum += (u32(D[12 + i]) << 8) | D[13 + i];
    const u32 check = ~sum;
    H[0x13] = static_cast<u8>(check >> 8);
    H[0x14] = static_cast<u8>(check);

    u8 s1 = 0;
    for (int k = 0; k < chunks; ++k) {
        u8 c = 0;
        for (int i = 0; i < kChunk; ++i)
            c ^= D[12 + kChunk * k + i];
        s1 = static_cast<u8>(s1 + c);
    }
    u8 s2 = 0;
    for (int i = 0; i <= 0x2E; ++i)
        s2 = static_cast<u8>(s2 + H[i]);
    H[0x2F] = static_cast<u8>(~(s1 + s2));
}

void prepareEncoding(const EReaderModel &m) {
    restoreScanCall(m);
    EReaderWriteMemory(0x03000000 | m.encoderInput, kArmSwiE4);
    EReaderWriteMemory(0x03000000 | (m.encoderInput + kEncoderBranchOffset), kEncoderBranch);
    EReaderWriteMemory(0x03000000 | m.encoderOutput, kArmSwiE5);
    GFpow = m.galoisTables;
    if (decodedCardHeld()) completeDataHeader();
}

void prepareRawRescan(const EReaderModel &m) {
    restoreScanCall(m);
    EReaderWriteMemory(0x03000000 | m.encoderOutput, kArmSwiE3);
    GFpow = m.galoisTables;
}

// The encoder works in its own representation: a byte x enters as the table value at 0x100 + x.
void feedByte(u32 position, u8 x) {
    biosWrite8(GFpow + position, static_cast<u8>(biosRead8(GFpow + 0x100 + x)));
}

void feedChunk(const u8 *bytes) {
    for (u32 j = 0; j < kChunk; ++j)
        feedByte(575 - j, bytes[j]);
    for (u32 pos = 600; pos <= 615; ++pos)
        biosWrite8(GFpow + pos, 1);
}

void feedEncoder() {
    reg[12] = reg[13];
    if (decodestate == 0) {
        const u8 *header = dotcodesize == kLongData ? kLongBlockHeader : kShortBlockHeader;
        for (u32 j = 0; j < 24; ++j)
            feedByte(535 - j, static_cast<u8>(j >= 8 ? ~header[j] : header[j]));
    } else if (dotcodepointer == 0) {
        feedChunk(dataHeader());
    } else if (decodedCardHeld() && dotcodepointer <= (dotcodesize == kLongData ? 43 : 27)) {
        feedChunk(DotCodeData + 12 + kChunk * (dotcodepointer - 1));
    }
}

// The encoder's output at position q, in plain form; positions 512-527 hold it inverted.
u8 encoded(u32 q) {
    const u8 v = static_cast<u8>(biosRead8(GFpow + biosRead8(GFpow + q)));
    return q >= 512 && q <= 527 ? static_cast<u8>(~v) : v;
}

void writeImage(int length) {
    const char *name = GetSaveDotCodeFile();
    if (!name || !*name) return;
    FILE *f = utilOpenFile(name, "wb");
    if (!f) {
        log("e-Reader: cannot write card image %s\n", name);
        return;
    }
    bool ok = std::fwrite(dotcodedata, 1, size_t(length), f) == size_t(length);
    ok = ok && std::fwrite(kSignature, 1, sizeof kSignature, f) == sizeof kSignature;
    if (length == 1828)
        ok = ok &&
             std::fwrite(kShortImageTrailer, 1, sizeof kShortImageTrailer, f) == sizeof kShortImageTrailer;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) log("e-Reader: writing card image %s failed\n", name);
}

// Interleaves the collected blocks into the raw image, around the 2-byte block headers.
int assembleImage() {
    const int length = dotcodeinterleave == kShortBlocks ? 1828 : 2872;
    size_t from = 0;
    for (int offset = 2; offset < length && from < sizeof dotcodetemp; ++offset) {
        if (offset % kRawBlock == 0) {
            ++offset;
            continue;
        }
        dotcodedata[offset] = dotcodetemp[from++];
    }
    return length;
}

void collectBlock(int n) {
    if (reg[0] > 16) return;
    if (decodestate == 0) {
        u8 header[24];
        for (u32 j = 0; j < 24; ++j)
            header[j] = encoded(535 - j);
        // The count comes from emulated memory and sizes the interleave below; only a card's counts pass.
        if (header[7] != kShortBlocks && header[7] != kLongBlocks) return;
        for (int copy = 0; copy < 3; ++copy)
            std::memcpy(dotcodeheader + 24 * copy, header, 24);
        for (int k = 0; k < 28; ++k)
            std::memcpy(dotcodedata + kRawBlock * k, dotcodeheader + 2 * k, 2);
        dotcodeinterleave = header[7];
        dotcodepointer = 0;
        decodestate = 1;
        return;
    }
    // Collecting stops after the last block; the image is assembled once.
    if (dotcodeinterleave == 0 || dotcodepointer >= dotcodeinterleave) return;
    const int p = dotcodepointer;
    for (int i = 0; i < 64; ++i)
        dotcodetemp[p + i * dotcodeinterleave] = encoded(575 - u32(i));
    if (++dotcodepointer < dotcodeinterleave) return;
    const int length = assembleImage();
    // A raw card's own file is never rewritten: the image of a scanned card only goes to the save file.
    if (n == 0xE5) {
        writeImage(length);
        releaseCard();
    }
}

// The output hooks sit where the encoder would branch on; return to its caller instead.
void returnToCaller() {
    const u32 target = reg[14];
    if ((target & 1) == 0) {
        armState = 1;
        armNextPC = target & ~3u;
        reg[15] = armNextPC + 4;
    } else {
        armState = 0;
        armNextPC = target & ~1u;
        reg[15] = armNextPC + 2;
    }
    armRefillPrefetch();
}

} // namespace

int CheckEReaderRegion() {
    if (!g_rom) return 0;
    char rom_info[19];
    std::memcpy(rom_info, g_rom + 0xA0, 16);
    std::memcpy(rom_info + 16, g_rom + 0xB0, 2);
    rom_info[18] = 0;
    for (int region = 1; region <= 3; ++region)
        if (strcasecmp(rom_info, kModels[region].identity) == 0) return region;
    return 0;
}

// A direct store, byte by byte: hooks at ROM offsets are only halfword-aligned, and each byte wraps within
// its memory so a store at the end of one never runs past it.
void EReaderWriteMemory(u32 address, u32 value) {
    for (u32 i = 0; i < 4; ++i) {
        const u32 a = address + i;
        const u8 byte = static_cast<u8>(value >> (8 * i));
        switch (address >> 24) {
        case 0x02: g_workRAM[a & 0x3FFFF] = byte; break;
        case 0x03: g_internalRAM[a & 0x7FFF] = byte; break;
        default: g_rom[a & 0x1FFFFFF] = byte; break;
        }
    }
}

void BIOS_EReader_ScanCard(int n) {
    const int region = CheckEReaderRegion();
    if (region == 0) return;
    const EReaderModel &m = kModels[region];
    switch (n) {
    case 0xE0: scanCard(m); break;
    case 0xE1: prepareEncoding(m); break;
    case 0xE2: prepareRawRescan(m); break;
    case 0xE3:
    case 0xE5:
        collectBlock(n);
        returnToCaller();
        break;
    case 0xE4: feedEncoder(); break;
    default: break;
    }
}

void EReaderCleanUp() {
    releaseCard();
    dotcodesize = 0;
    GFpow = 0;
    dotcodeinterleave = dotcodepointer = decodestate = 0;
}
