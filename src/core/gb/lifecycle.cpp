// Game Boy machine lifecycle: image loading and header check, mapper choice, hardware choice, boot ROM,
// snapshot import and clean-up.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>
#include "core/core_options.h"
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/cpu/cpu.h"
#include "core/gb/machine_internal.h"
#include "core/gb/memory.h"
#include "core/sound/gb_sound.h"
#include "core/gba/gba.h"
#include "core/system.h"
#include "core/util.h"

SystemHooks GBSystem = {gbEmulate,       gbPowerCycle,     gbCleanUp, nullptr, nullptr,
                        gbReadSaveState, gbWriteSaveState, nullptr,   nullptr, nullptr,
                        nullptr,         nullptr,          0,         72000};

int gbHardware = 0;
bool gbCgbMode = false;
bool gbSgbMode = false;
bool gbCgbDmgCompat = false;
int gbGBCColorType = 0;
bool allow_colorizer_hack = false;

u8 *gbRom = nullptr;
u8 *gbRam = nullptr;
u8 *gbMemory = nullptr;
u8 *gbVram = nullptr;
u8 *gbWram = nullptr;
u8 *gbTAMA5ram = nullptr;
u16 *gbLineBuffer = nullptr;

void (*g_mapper)(u16, u8) = nullptr;
void (*g_mapperRAM)(u16, u8) = nullptr;
u8 (*g_mapperReadRAM)(u16) = nullptr;

namespace {

constexpr size_t kBootRomBufferSize = 2304; // the CGB boot ROM; the DMG one uses the first 256 bytes

template <typename T> void release(T *&p) {
    std::free(p);
    p = nullptr;
}

bool extensionIs(const char *file, std::initializer_list<const char *> accepted) {
    if (!file || std::strlen(file) <= 4) return false;
    const char *dot = std::strrchr(file, '.');
    if (!dot) return false;
    for (const char *ext : accepted)
        if (strcasecmp(dot, ext) == 0) return true;
    return false;
}

void reportHeader(const gbCartData &cart, unsigned imageSize) {
    switch (cart.validity) {
    case GB_CART_TOO_SHORT: systemMessage(23, "Unsupported rom size %02x", imageSize); break;
    case GB_CART_UNKNOWN_TYPE: systemMessage(25, "Unknown cartridge type %02x", cart.mapperByte); break;
    case GB_CART_BAD_ROM_SIZE: systemMessage(23, "Unsupported rom size %02x", cart.romSizeByte); break;
    case GB_CART_BAD_RAM_SIZE: systemMessage(24, "Unsupported ram size %02x", cart.ramSizeByte); break;
    case GB_CART_NO_LOGO: systemMessage(44, "No Nintendo logo in header"); break;
    case GB_CART_BAD_HEADER_CHECKSUM:
        systemMessage(45, "Invalid header checksum. Found: %02x. Expected: %02x", cart.headerChecksum,
                      cart.actualHeaderChecksum);
        break;
    default: break;
    }
}

} // namespace

bool gbRomDataAcceptable(const char *data, unsigned size) {
    if (!data || size == 0 || size > kGbMaxImageSize) {
        systemMessage(23, "Unsupported rom size %02x", size);
        return false;
    }
    const gbCartData cart(reinterpret_cast<const u8 *>(data), size);
    if (cart.validity != GB_CART_OK) {
        reportHeader(cart, size);
        return false;
    }
    if (cart.mapperKind == GB_MAPPER_MBC6 || cart.mapperKind == GB_MAPPER_NONE) {
        systemMessage(25, "Unknown cartridge type");
        return false;
    }
    return true;
}

namespace {

// Installs the bank controller of the header's mapper kind; false for kinds that have none.
bool installMapper(int32_t kind) {
    switch (kind) {
    case GB_MAPPER_ROM: // a board without a controller still answers MBC1 register writes
    case GB_MAPPER_MBC1:
        g_mapper = mapperMBC1ROM;
        g_mapperRAM = mapperMBC1RAM;
        g_mapperReadRAM = mapperMBC1ReadRAM;
        return true;
    case GB_MAPPER_MBC2:
        g_mapper = mapperMBC2ROM;
        g_mapperRAM = mapperMBC2RAM;
        g_mapperReadRAM = mapperMBC2ReadRAM;
        return true;
    case GB_MAPPER_MBC3:
    case GB_MAPPER_POCKET_CAMERA:
        g_mapper = mapperMBC3ROM;
        g_mapperRAM = mapperMBC3RAM;
        g_mapperReadRAM = mapperMBC3ReadRAM;
        return true;
    case GB_MAPPER_MBC5:
        g_mapper = mapperMBC5ROM;
        g_mapperRAM = mapperMBC5RAM;
        g_mapperReadRAM = mapperMBC5ReadRAM;
        return true;
    case GB_MAPPER_MBC7:
        g_mapper = mapperMBC7ROM;
        g_mapperRAM = mapperMBC7RAM;
        g_mapperReadRAM = mapperMBC7ReadRAM;
        return true;
    case GB_MAPPER_MMM01:
        g_mapper = mapperMMM01ROM;
        g_mapperRAM = mapperMMM01RAM;
        return true;
    case GB_MAPPER_HUC1:
        g_mapper = mapperHuC1ROM;
        g_mapperRAM = mapperHuC1RAM;
        return true;
    case GB_MAPPER_HUC3:
        g_mapper = mapperHuC3ROM;
        g_mapperRAM = mapperHuC3RAM;
        g_mapperReadRAM = mapperHuC3ReadRAM;
        return true;
    case GB_MAPPER_TAMA5: // its bank register sits behind the RAM-area protocol
        g_mapperRAM = mapperTAMA5RAM;
        g_mapperReadRAM = mapperTAMA5ReadRAM;
        if (!gbTAMA5ram) gbTAMA5ram = static_cast<u8 *>(std::calloc(256, 1));
        return gbTAMA5ram != nullptr;
    case GB_MAPPER_GAME_GENIE:
        g_mapper = mapperGGROM;
        std::memset(gbRom + 0x4000, 0, 32); // the device's code registers start cleared
        return true;
    case GB_MAPPER_GAMESHARK: g_mapper = mapperGS3ROM; return true;
    default: return false;
    }
}

// Checks the header of the image in gbRom and installs the cartridge it describes.
bool gbInitializeRom(unsigned imageSize) {
    g_gbCartData = gbCartData(gbRom, imageSize);
    if (g_gbCartData.validity != GB_CART_OK) {
        reportHeader(g_gbCartData, imageSize);
        g_gbCartData = gbCartData();
        return false;
    }
    const gbCartData &cart = g_gbCartData;
    // Every ROM offset is masked with romMask, so the buffer must hold romSize bytes.
    if (imageSize < static_cast<unsigned>(cart.romSize)) {
        u8 *grown = static_cast<u8 *>(std::realloc(gbRom, static_cast<size_t>(cart.romSize)));
        if (!grown) return false;
        gbRom = grown;
        std::memset(gbRom + imageSize, 0, static_cast<size_t>(cart.romSize) - imageSize);
    }
    gbRom[0x147] = cart.mapperByte;

    if (cart.mapperKind == GB_MAPPER_MBC6 || cart.mapperKind == GB_MAPPER_NONE) {
        systemMessage(25, "Unknown cartridge type");
        return false;
    }
    if (!installMapper(cart.mapperKind)) return false;

    release(gbRam);
    if (cart.ramSize != 0) {
        // Never smaller than one 8 KB bank, so both RAM pages always point into the buffer.
        const size_t size = static_cast<size_t>(std::max(cart.ramSize, 8192));
        gbRam = static_cast<u8 *>(std::malloc(size));
        if (!gbRam) return false;
        std::memset(gbRam, cart.mapperKind == GB_MAPPER_TAMA5 ? 0x00 : 0xFF, size);
    }
    gbSgbInit();
    allow_colorizer_hack = false;
    return true;
}

} // namespace

// What a game leaves in flight that the reset does not set (the window's line state, the line logs, the
// clock and the timer phases, a DMA, the renderer's line): a new game starts from the values a process
// that never ran a game has, so it runs the same whatever ran before it.
void gbClearInFlightState() {
    gbLoopClearInFlight();
    gbLcdClearInFlight();
    for (int i = 0; i < 4; ++i)
        gbBgp[i] = gbObp0[i] = gbObp1[i] = u8(i);
    gbVramBank = 0;
    gbWramBank = 1;
    gbRegisterLYLCDCOffOn = 0;
    gbOamDmaSrcBusClass = -1;
    gbOamDmaCopySource = 0;
    gbOamDmaCopyPending = false;
    gbOamDmaTransferStart = gbOamDmaBlockFrom = gbOamDmaBlockUntil = 0;
    std::fill_n(gbOamDmaStaging, 160, u8(0));
    std::fill_n(gbOamDmaOverride, 160, u8(0));
    std::fill_n(gbOamDmaOverridden, 160, false);
    gbIrqDispatchStage = 0;
    gbIrqDispatchIE = 0;
    gbMemAccessCycleAdj = 0;
    std::fill_n(gbLineMix, 160, u16(0));
    std::fill(std::begin(gbPalette), std::end(gbPalette), u16(0));
    std::fill(std::begin(gbSgbScreenBuffer), std::end(gbSgbScreenBuffer), u8(0));
    gbSgbBorderBgColor = 0;
    gbSoundForgetChip();
}

void gbPowerCycle() {
    if (!gbMemory || !gbRom) return;
    // The console starts as from a fresh load of the same cartridge: nothing of the previous session in
    // flight, the screen blank until the first frame is drawn and no Super Game Boy border yet. What the
    // cartridge keeps (its RAM and clock) stays.
    gbClearInFlightState();
    if (g_pix) std::memset(g_pix, 0, kGbPixBytes);
    if (gbSgbBorderChar) std::memset(gbSgbBorderChar, 0, 8192);
    if (gbSgbBorder) std::memset(gbSgbBorder, 0, 2048);
    gbSgbBorderCaptured = false;
    gbBorderShown = false;
    gbReset();
}

bool gbLoadRomData(const char *data, unsigned size) {
    if (gbRom) gbCleanUp();
    gbClearInFlightState();
    systemSaveUpdateCounter = 0;
    // A new cartridge's clocks have never run: stored time 0 lets the frontend seed them on the first
    // frame, unless it restores the clock region it saved for this game first.
    gbDataMBC3.clock = {};
    gbDataTAMA5.clock = {};
    gbRTCHuC3 = {};
    if (!data || size == 0 || size > kGbMaxImageSize) {
        systemMessage(23, "Unsupported rom size %02x", size);
        return false;
    }
    gbRom = static_cast<u8 *>(std::malloc(size));
    if (!gbRom) return false;
    std::memcpy(gbRom, data, size);

    release(g_bios);
    g_bios = static_cast<u8 *>(std::calloc(kBootRomBufferSize, 1));
    if (!g_bios) return false;
    gbMemory = static_cast<u8 *>(std::malloc(0x10000));
    if (!gbMemory) return false;
    release(g_pix);
    g_pix = static_cast<u8 *>(std::calloc(kGbPixBytes, 1));
    if (!g_pix) return false;
    gbLineBuffer = static_cast<u16 *>(std::calloc(160, sizeof(u16)));
    if (!gbLineBuffer) return false;
    return gbInitializeRom(size);
}

bool gbLoadRom(const char *path) {
    int size = 0;
    u8 *image = utilLoad(path, utilIsGBImage, nullptr, size);
    if (!image) return false;
    const bool ok =
        size > 0 && gbLoadRomData(reinterpret_cast<const char *>(image), static_cast<unsigned>(size));
    std::free(image);
    return ok;
}

void gbGetHardwareType() {
    const gbCartData &cart = g_gbCartData;
    if (cart.licenseeKind == 2) {
        gbHardware = 0;
        return;
    }
    gbCgbMode = false;
    gbSgbMode = false;
    gbCgbDmgCompat = false;
    gbGBCColorType = 0;
    switch (gbEmulatorType) {
    case 1: // GBC
        gbCgbMode = true;
        gbCgbDmgCompat = cart.cgbSupport == 0;
        gbHardware = 2;
        break;
    case 2: // SGB
    case 5: // SGB2
        gbSgbMode = true;
        gbHardware = 4;
        break;
    case 3: gbHardware = 1; break; // GB
    case 4:                        // GBA
        gbCgbMode = true;
        gbCgbDmgCompat = cart.cgbSupport == 0;
        gbHardware = 8;
        gbGBCColorType = 2;
        break;
    default: // automatic
        if (cart.cgbSupport != 0) {
            // A CGB game that also speaks SGB runs on CGB hardware with the packet interface open, so its
            // border can be captured once; after the capture it runs as a plain CGB game.
            const bool borderMayShow =
                !gbSgbBorderCaptured && (gbBorderShown || gbBorderOn || gbBorderAutomatic);
            gbCgbMode = true;
            gbSgbMode = cart.sgbSupport && borderMayShow;
            gbHardware = 2;
        } else if (cart.sgbSupport) {
            gbSgbMode = true;
            gbHardware = 4;
        } else {
            gbHardware = 1;
        }
        break;
    }
}

void setColorizerHack(bool on) {
    allow_colorizer_hack = on;
}

bool allowColorizerHack() {
    return allow_colorizer_hack && gbHardwareIsCgbType();
}

void gbCPUInit(const char *biosFileName, bool useBiosFile) {
    gbSgbBorderCaptured = false;
    gbBorderShown = false;
    if (!gbHardwareIsGameBoyModel()) return; // GBA hardware has no Game Boy boot ROM, and none is chosen yet
    coreOptions.biosFileLoaded = 0;
    if (!useBiosFile || !g_bios) return;
    const int expected = (gbHardware & 2) ? 2304 : 256;
    int size = static_cast<int>(kBootRomBufferSize);
    if (!utilLoad(biosFileName, CPUIsGBBios, g_bios, size)) {
        // A file longer than the buffer is refused unread; utilLoad has set `size` to its length.
        if (size > static_cast<int>(kBootRomBufferSize)) systemMessage(12, "Invalid BOOTROM file size");
        return;
    }
    if (size == expected)
        coreOptions.biosFileLoaded = 1;
    else
        systemMessage(12, "Invalid BOOTROM file size");
}

void gbCleanUp() {
    release(gbRam);
    release(gbRom);
    release(g_bios);
    release(gbMemory);
    release(gbLineBuffer);
    release(g_pix);
    gbSgbShutdown();
    release(gbVram);
    release(gbWram);
    release(gbTAMA5ram);
    g_gbCartData = gbCartData();
    g_mapper = nullptr;
    g_mapperRAM = nullptr;
    g_mapperReadRAM = nullptr;
    systemSaveUpdateCounter = 0;
}

bool CPUIsGBBios(const char *file) {
    return extensionIs(file, {".gbc", ".gb", ".bin", ".bios", ".rom"});
}

bool gbIsGameboyRom(const char *file) {
    return extensionIs(file, {".gb", ".dmg", ".gbc", ".cgb", ".sgb"});
}

bool gbReadGSASnapshot(const char *path) {
    if (!gbRom) return false;
    FILE *file = utilOpenFile(path, "rb");
    if (!file) {
        systemMessage(6, "Cannot open file %s", path ? path : "");
        return false;
    }
    // Layout: 4 bytes not used here, the 15-byte title, then the cartridge RAM.
    char title[16] = {};
    if (std::fseek(file, 4, SEEK_SET) != 0 || std::fread(title, 1, 15, file) != 15) {
        systemMessage(35, "Unsupported snapshot file %s", path);
        std::fclose(file);
        return false;
    }
    char romTitle[16] = {};
    std::memcpy(romTitle, gbRom + 0x134, 15);
    if (std::memcmp(title, romTitle, 15) != 0) {
        systemMessage(34, "Cannot import snapshot for %s. Current game is %s", title, romTitle);
        std::fclose(file);
        return false;
    }
    if (!g_gbCartData.hasBattery) {
        std::fclose(file);
        gbReset();
        return true;
    }
    u8 *target = nullptr;
    size_t length = 0;
    switch (g_gbCartData.mapperKind) {
    case GB_MAPPER_MBC1:
    case GB_MAPPER_MBC3:
    case GB_MAPPER_MBC5:
    case GB_MAPPER_MBC7:
    case GB_MAPPER_HUC1:
        target = gbRam;
        length = gbRam ? static_cast<size_t>(g_gbCartData.ramSize) : 0;
        break;
    case GB_MAPPER_MBC2:
        target = gbMemory + 0xA000;
        length = 256;
        break;
    default:
        systemMessage(35, "Unsupported snapshot file %s", path);
        std::fclose(file);
        return false;
    }
    // Read whole into scratch first: a truncated file must not leave the RAM half replaced.
    u8 *scratch = static_cast<u8 *>(std::malloc(length ? length : 1));
    const bool complete = scratch && std::fread(scratch, 1, length, file) == length;
    std::fclose(file);
    if (!complete) {
        std::free(scratch);
        systemMessage(35, "Unsupported snapshot file %s", path);
        return false;
    }
    if (length) std::memcpy(target, scratch, length);
    std::free(scratch);
    gbReset();
    return true;
}
