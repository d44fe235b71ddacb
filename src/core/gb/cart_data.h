// The parsed Game Boy cartridge header: mapper kind, extras, sizes, support flags and checksums.
#pragma once
#include <cstdint>
#include <string>
#include "core/types.h"

// Mapper kinds decoded from the cartridge-type byte.
enum gbMapperKind : int32_t {
    GB_MAPPER_ROM = 0,
    GB_MAPPER_MBC1 = 1,
    GB_MAPPER_MBC2 = 2,
    GB_MAPPER_MBC3 = 3,
    GB_MAPPER_MBC5 = 4,
    GB_MAPPER_MBC6 = 5,
    GB_MAPPER_MBC7 = 6,
    GB_MAPPER_POCKET_CAMERA = 7,
    GB_MAPPER_MMM01 = 8,
    GB_MAPPER_HUC1 = 9,
    GB_MAPPER_HUC3 = 10,
    GB_MAPPER_TAMA5 = 11,
    GB_MAPPER_GAME_GENIE = 12,
    GB_MAPPER_GAMESHARK = 13,
    GB_MAPPER_NONE = 14,
};

// The bitmap every licensed cartridge carries at 0x104; the boot ROM draws it and refuses to start
// when it differs, so a mismatch almost always means the image is not a Game Boy ROM.
inline constexpr u8 kGbHeaderLogo[48] = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

// A default-constructed record means "no image parsed"; the parsing constructor fills a new one per load.
class gbCartData {
  public:
    gbCartData() = default;
    // Parses the header of an image of `size` bytes. Never fails by exception: the outcome is `validity`,
    // and the fields decoded before the failing check keep their values for the caller's message.
    gbCartData(const u8 *romData, uint32_t size);

    int32_t validity = 1;
    int32_t licenseeKind = 2;
    u8 oldLicensee = 0;
    std::string title;
    std::string makerCode;
    std::string manufacturerCode;
    u8 mapperByte = 0;
    int32_t mapperKind = GB_MAPPER_NONE;
    bool hasBattery = false;
    bool hasRealTimeClock = false;
    bool hasRumble = false;
    bool hasSensor = false;
    u8 cgbFlag = 0;
    int32_t cgbSupport = 0;
    u8 sgbFlag = 0;
    bool sgbSupport = false;
    u8 romSizeByte = 0;
    int32_t romSize = 0;
    int32_t romMask = 0;
    u8 ramSizeByte = 0;
    int32_t ramSize = 0;
    int32_t ramMask = 0;
    u8 destinationCode = 0;
    int32_t destination = 2;
    u8 romVersion = 0;
    u8 headerChecksum = 0;
    u8 actualHeaderChecksum = 0;
    u16 globalChecksum = 0;
    u16 actualGlobalChecksum = 0;

  private:
    // A header text field of at most 15 bytes, cut at the first zero byte.
    static std::string from_buffer(const u8 *field);
};

// Outcome of the parse, in the order the checks run.
enum gbCartValidity : int32_t {
    GB_CART_OK = 0,
    GB_CART_NOT_PARSED = 1,
    GB_CART_TOO_SHORT = 2,
    GB_CART_UNKNOWN_TYPE = 3,
    GB_CART_BAD_ROM_SIZE = 4,
    GB_CART_BAD_RAM_SIZE = 5,
    GB_CART_NO_LOGO = 6,
    GB_CART_BAD_HEADER_CHECKSUM = 7,
};

// Names of a cartridge-type byte ("ROM+MBC3+TIMER+BATTERY") and of a RAM size in bytes ("8K");
// "Unknown" for anything else.
const char *gbCartTypeName(u8 byte);
const char *gbRamSizeName(int32_t size);

extern gbCartData g_gbCartData; // the loaded cartridge's header; written by the GB load, read by the adapter

// Why the header of an image of `imageSize` bytes shows it is no Game Boy cartridge, or one whose board is
// not emulated, in plain words for the log ("it is 25 bytes, shorter than a cartridge header (336 bytes)");
// empty when the cartridge can run.
std::string gbCartRefusalReason(const gbCartData &cart, uint32_t imageSize);
