// Game Boy cartridge header: validity checks and the decoding of 0x100-0x14F into a gbCartData record.
#include <cstdio>
#include <cstring>
#include "core/gb/cart_data.h"

// The header record shared by the rest of the Game Boy core.
gbCartData g_gbCartData;

namespace {

// The header ends at 0x14F, so an image shorter than this has no full header to decode.
constexpr uint32_t kHeaderEnd = 0x150;

// Cheat devices sit between the console and the game and carry no licensed header of their own.
constexpr char kGameGenieSignature[] = "Game Genie(TM) s";  // at 0x000
// Both signatures are compared without their terminating NUL: 16 bytes and 14 bytes.
constexpr char kActionReplaySignature[] = "Action Replay "; // at 0x134

// What the cartridge-type byte says about the board.
struct CartType {
    u8 byte;
    int32_t kind;
    bool battery, clock, rumble, sensor;
    // 0 means the size comes from the header's RAM-size byte instead.
    int32_t fixedRam; // RAM inside the mapper chip: the header's RAM byte does not describe it
};

// Looked up by exact match on the type byte. A byte that is not listed makes the image refused as
// an unknown type.
constexpr CartType kCartTypes[] = {
    {0x00, GB_MAPPER_ROM, false, false, false, false, 0},
    {0x08, GB_MAPPER_ROM, false, false, false, false, 0},
    {0x09, GB_MAPPER_ROM, true, false, false, false, 0},
    {0x01, GB_MAPPER_MBC1, false, false, false, false, 0},
    {0x02, GB_MAPPER_MBC1, false, false, false, false, 0},
    {0x03, GB_MAPPER_MBC1, true, false, false, false, 0},
    {0x05, GB_MAPPER_MBC2, false, false, false, false, 512},
    {0x06, GB_MAPPER_MBC2, true, false, false, false, 512},
    {0x0B, GB_MAPPER_MMM01, false, false, false, false, 0},
    {0x0C, GB_MAPPER_MMM01, false, false, false, false, 0},
    {0x0D, GB_MAPPER_MMM01, true, false, false, false, 0},
    {0x0F, GB_MAPPER_MBC3, true, true, false, false, 0},
    {0x10, GB_MAPPER_MBC3, true, true, false, false, 0},
    {0x11, GB_MAPPER_MBC3, false, false, false, false, 0},
    {0x12, GB_MAPPER_MBC3, false, false, false, false, 0},
    {0x13, GB_MAPPER_MBC3, true, false, false, false, 0},
    {0x19, GB_MAPPER_MBC5, false, false, false, false, 0},
    {0x1A, GB_MAPPER_MBC5, false, false, false, false, 0},
    {0x1B, GB_MAPPER_MBC5, true, false, false, false, 0},
    {0x1C, GB_MAPPER_MBC5, false, false, true, false, 0},
    {0x1D, GB_MAPPER_MBC5, false, false, true, false, 0},
    {0x1E, GB_MAPPER_MBC5, true, false, true, false, 0},
    {0x20, GB_MAPPER_MBC6, false, false, false, false, 0},
    // The MBC7 EEPROM is 256 bytes on the 1 MB board (ROM byte 5), 512 bytes otherwise; fixed up below.
    {0x22, GB_MAPPER_MBC7, true, false, true, true, 512},
    {0x55, GB_MAPPER_GAME_GENIE, false, false, false, false, 0},
    {0x56, GB_MAPPER_GAMESHARK, false, false, false, false, 0},
    {0xFC, GB_MAPPER_POCKET_CAMERA, false, false, false, false, 0},
    {0xFD, GB_MAPPER_TAMA5, true, true, false, false, 32768},
    {0xFE, GB_MAPPER_HUC3, true, true, false, false, 0},
    {0xFF, GB_MAPPER_HUC1, true, false, false, false, 0},
};

// RAM-size byte 5 (64 KB) was assigned after 4 (128 KB), hence the order.
constexpr int32_t kRamSizes[6] = {0, 2048, 8192, 32768, 131072, 65536};

// Reads at most maxLength bytes and stops at the first NUL, so a field filling its whole width
// needs no terminator.
std::string headerText(const u8 *field, size_t maxLength) {
    size_t n = 0;
    while (n < maxLength && field[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char *>(field), n);
}

// ASCII only, with no dependence on the locale.
bool isAlnumC(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// 15 bytes cover 0x134-0x142 and stop just before the CGB flag at 0x143.
std::string gbCartData::from_buffer(const u8 *field) {
    return headerText(field, 15);
}

// Validity records the first check that fails, and decoding stops there, so the fields after that
// point are not filled from this image.
gbCartData::gbCartData(const u8 *romData, uint32_t size) {
    // An image too short to hold a header (or none at all) is refused the same way.
    if (!romData || size < kHeaderEnd) {
        validity = GB_CART_TOO_SHORT;
        return;
    }
    // The cheat devices are given a fixed 32 KB ROM (mask 0x7FFF) and skip every later check,
    // including the logo they do not carry.
    auto becomeDevice = [this](const char *name, int32_t kind, u8 typeByte) {
        title = name;
        romSize = 0x8000;
        romMask = 0x7FFF;
        mapperKind = kind;
        mapperByte = typeByte;
        licenseeKind = 0;
        validity = GB_CART_OK;
    };
    if (std::memcmp(romData, kGameGenieSignature, 16) == 0) {
        becomeDevice("Game Genie", GB_MAPPER_GAME_GENIE, 0x55);
        return;
    }
    if (std::memcmp(romData + 0x134, kActionReplaySignature, 14) == 0) {
        becomeDevice("Action Replay", GB_MAPPER_GAMESHARK, 0x56);
        return;
    }
    // The logo test comes after the device signatures, since those images would fail it.
    if (std::memcmp(romData + 0x104, kGbHeaderLogo, sizeof kGbHeaderLogo) != 0) {
        validity = GB_CART_NO_LOGO;
        return;
    }

    sgbFlag = romData[0x146];
    sgbSupport = sgbFlag == 3;
    cgbFlag = romData[0x143];
    // 0x80 gives 1, 0xC0 gives 2, and any other value gives 0.
    cgbSupport = cgbFlag == 0x80 ? 1 : cgbFlag == 0xC0 ? 2 : 0;
    oldLicensee = romData[0x14B];

    // 0x33 means the maker is named by the two characters at 0x144-0x145.
    if (oldLicensee == 0x33) {
        licenseeKind = 1;
        makerCode = headerText(romData + 0x144, 2);
        if (cgbSupport != 0) {
            // Later CGB titles end at 0x13E and hold a four-character manufacturer code behind it;
            // earlier ones use the whole 15 bytes for the title.
            manufacturerCode = headerText(romData + 0x13F, 4);
            // Accepted only as exactly four ASCII letters or digits. A NUL within those bytes
            // shortens the string and sends the title back to the 15-byte form.
            bool code = manufacturerCode.size() == 4;
            for (char c : manufacturerCode)
                code = code && isAlnumC(c);
            if (code) {
                // Example: with a code such as "ABCD", the title is limited to 0x134-0x13E.
                title = headerText(romData + 0x134, 11);
            } else {
                manufacturerCode.clear();
                title = from_buffer(romData + 0x134);
            }
        } else {
            // 16 bytes run through 0x143, which this branch has found to be no CGB flag.
            title = headerText(romData + 0x134, 16);
        }
    } else {
        licenseeKind = 0;
        char hex[3];
        // Example: licensee 0x01 becomes "01". hex holds two digits and the NUL.
        std::snprintf(hex, sizeof hex, "%02X", oldLicensee);
        makerCode = hex;
        if (cgbFlag == 0x80 || cgbFlag == 0xC0) {
            title = from_buffer(romData + 0x134);
        } else {
            // Old cartridges may run their title over the CGB flag and the new maker-code bytes.
            cgbFlag = 0;
            // 18 bytes cover 0x134-0x145. cgbFlag was cleared just above because that byte is
            // title text here.
            title = headerText(romData + 0x134, 18);
        }
    }

    mapperByte = romData[0x147];
    const CartType *cart = nullptr;
    // A linear scan over the table; each type byte appears in it once.
    for (const CartType &t : kCartTypes)
        if (t.byte == mapperByte) cart = &t;
    if (!cart) {
        validity = GB_CART_UNKNOWN_TYPE;
        return;
    }
    mapperKind = cart->kind;
    hasBattery = cart->battery;
    hasRealTimeClock = cart->clock;
    hasRumble = cart->rumble;
    hasSensor = cart->sensor;

    romSizeByte = romData[0x148];
    // Codes 0-8 give 32 KB up to 8 MB. Example: code 5 gives 0x8000 << 5 = 0x100000 (1 MB), with
    // mask 0xFFFFF.
    if (romSizeByte > 8) {
        validity = GB_CART_BAD_ROM_SIZE;
        return;
    }
    romSize = 0x8000 << romSizeByte;
    romMask = romSize - 1;

    ramSizeByte = romData[0x149];
    // On-chip RAM overrides the header byte. Example: MBC7 with ROM code 5 gets 256 bytes, mask
    // 0xFF.
    if (cart->fixedRam != 0) {
        ramSize = cart->fixedRam;
        if (mapperKind == GB_MAPPER_MBC7 && romSizeByte == 5) ramSize = 256;
        ramMask = ramSize - 1;
    } else if (ramSizeByte < 6) {
        ramSize = kRamSizes[ramSizeByte];
        // With no RAM, ramMask is left as it was.
        if (ramSize != 0) ramMask = ramSize - 1;
    } else {
        validity = GB_CART_BAD_RAM_SIZE;
        return;
    }

    romVersion = romData[0x14C];
    destinationCode = romData[0x14A];
    // Only codes 0 and 1 set destination. Other values change only destinationCode.
    if (destinationCode < 2) destination = destinationCode;

    headerChecksum = romData[0x14D];
    u8 check = 0;
    // Subtracts each byte plus one over the 25 bytes 0x134-0x14C. Example: 25 zero bytes give 256
    // - 25 = 0xE7.
    for (uint32_t a = 0x134; a <= 0x14C; ++a)
        check = static_cast<u8>(check - romData[a] - 1);
    actualHeaderChecksum = check;
    if (headerChecksum != actualHeaderChecksum) {
        validity = GB_CART_BAD_HEADER_CHECKSUM;
        return;
    }

    // Stored big-endian. The computed sum covers every byte except the two checksum bytes and is
    // cut to 16 bits. It is only recorded, and a mismatch does not change validity.
    globalChecksum = static_cast<u16>(romData[0x14E] << 8 | romData[0x14F]);
    uint32_t sum = 0;
    for (uint32_t a = 0; a < size; ++a)
        if (a != 0x14E && a != 0x14F) sum += romData[a];
    actualGlobalChecksum = static_cast<u16>(sum);

    // A battery keeps nothing alive on a board with neither RAM nor a clock.
    if (ramSize == 0 && !hasRealTimeClock) hasBattery = false;
    validity = GB_CART_OK;
}

// Returns an empty string for an accepted image, otherwise one sentence on why it was refused.
// snprintf truncates anything longer than 159 characters.
std::string gbCartRefusalReason(const gbCartData &cart, uint32_t imageSize) {
    char text[160];
    switch (cart.validity) {
    case GB_CART_TOO_SHORT:
        std::snprintf(text, sizeof text, "it is %u bytes, shorter than a cartridge header (%u bytes)",
                      imageSize, kHeaderEnd);
        break;
    case GB_CART_NO_LOGO:
        // The boot ROM compares these 48 bytes and locks up on a mismatch: every cartridge carries them.
        std::snprintf(text, sizeof text, "the logo every cartridge header holds at 0x104-0x133 is not there");
        break;
    case GB_CART_UNKNOWN_TYPE:
        std::snprintf(text, sizeof text,
                      "its header names cartridge type 0x%02X (byte 0x147), which no known board has",
                      cart.mapperByte);
        break;
    case GB_CART_BAD_ROM_SIZE:
        std::snprintf(text, sizeof text,
                      "its header's ROM size code 0x%02X (byte 0x148) is none a cartridge uses",
                      cart.romSizeByte);
        break;
    case GB_CART_BAD_RAM_SIZE:
        std::snprintf(text, sizeof text,
                      "its header's RAM size code 0x%02X (byte 0x149) is none a cartridge uses",
                      cart.ramSizeByte);
        break;
    case GB_CART_BAD_HEADER_CHECKSUM:
        std::snprintf(text, sizeof text,
                      "its header checksum (byte 0x14D) is 0x%02X, but the header adds up to 0x%02X",
                      cart.headerChecksum, cart.actualHeaderChecksum);
        break;
    case GB_CART_OK:
        // A header that checks out can still name a board whose controller is not emulated.
        if (cart.mapperKind != GB_MAPPER_MBC6 && cart.mapperKind != GB_MAPPER_NONE) return {};
        std::snprintf(text, sizeof text,
                      "its header names cartridge type 0x%02X (byte 0x147), a board Tovrik does not emulate",
                      cart.mapperByte);
        break;
    // Any other validity value gives no text.
    default: return {};
    }
    return text;
}

// A display name for the raw type byte, independent of the table above.
const char *gbCartTypeName(u8 byte) {
    switch (byte) {
    case 0x00: return "ROM";
    case 0x01: return "ROM+MBC1";
    case 0x02: return "ROM+MBC1+RAM";
    case 0x03: return "ROM+MBC1+RAM+BATTERY";
    case 0x05: return "ROM+MBC2";
    case 0x06: return "ROM+MBC2+BATTERY";
    case 0x0B: return "ROM+MMM01";
    case 0x0C: return "ROM+MMM01+RAM";
    case 0x0D: return "ROM+MMM01+RAM+BATTERY";
    case 0x0F: return "ROM+MBC3+TIMER+BATTERY";
    case 0x10: return "ROM+MBC3+TIMER+RAM+BATTERY";
    case 0x11: return "ROM+MBC3";
    case 0x12: return "ROM+MBC3+RAM";
    case 0x13: return "ROM+MBC3+RAM+BATTERY";
    case 0x19: return "ROM+MBC5";
    case 0x1A: return "ROM+MBC5+RAM";
    case 0x1B: return "ROM+MBC5+RAM+BATTERY";
    case 0x1C: return "ROM+MBC5+RUMBLE";
    case 0x1D: return "ROM+MBC5+RUMBLE+RAM";
    case 0x1E: return "ROM+MBC5+RUMBLE+RAM+BATTERY";
    case 0x22: return "ROM+MBC7+BATTERY";
    case 0x55: return "GameGenie";
    case 0x56: return "GameShark V3.0";
    case 0xFC: return "ROM+POCKET CAMERA";
    case 0xFD: return "ROM+BANDAI TAMA5";
    case 0xFE: return "ROM+HuC-3";
    case 0xFF: return "ROM+HuC-1";
    default: return "Unknown";
    }
}

// Takes a byte count, not the header code. 256 and 512 come from the fixed sizes of the mapper
// RAM, and any other count gives "Unknown".
const char *gbRamSizeName(int32_t size) {
    switch (size) {
    case 0: return "None";
    case 256: return "256B";
    case 512: return "512B";
    case 2048: return "2K";
    case 8192: return "8K";
    case 32768: return "32K";
    case 65536: return "64K";
    case 131072: return "128K";
    default: return "Unknown";
    }
}
