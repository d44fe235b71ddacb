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

extern gbCartData g_gbCartData; // the loaded cartridge's header; written by the GB load, read by the adapter
