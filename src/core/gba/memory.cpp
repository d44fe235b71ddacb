// GBA start-up: memories, ROM and multiboot loading, BIOS installation, lookup tables, clean-up.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>
#include "core/core_options.h"
#include "core/gba/bios/bios.h"
#include "core/gba/bus.h"
#include "core/gba/cart/cart.h"
#include "core/gba/debug_port.h"
#include "core/gba/render/render.h"
#include "core/system.h"
#include "core/util.h"

// ---------------------------------------------------------------------------------------------
// Memories and tables
// ---------------------------------------------------------------------------------------------
u8 *g_rom, *g_rom2, *g_bios, *g_workRAM, *g_internalRAM, *g_ioMem, *g_paletteRAM, *g_vram, *g_oam,
    *g_oamShadow;
int romSize = 0x2000000;
int pristineRomSize;
MapEntry map[256];
u8 dummyAddress[4];
u8 cpuBitsSet[256];
u8 ioReadable[0x400];

// Test seam: the label of one buffer whose allocation is made to fail, to exercise the failure path.
const char *gbaFailAllocationFor = nullptr;

namespace {

constexpr u32 kRomBufferSize = 0x8000000; // the whole 27-bit cartridge bus, so masked fetches never leave it
constexpr u32 kWorkRamSize = 0x40000;
constexpr u32 kBiosSize = 0x4000;

// Zero-filled: the kernel hands out untouched pages lazily, so even the 128 MiB ROM buffer costs
// only what the image uses, and nothing past the image is ever indeterminate.
u8 *allocate(size_t size, const char *label) {
    if (gbaFailAllocationFor && std::strcmp(gbaFailAllocationFor, label) == 0) return nullptr;
    return static_cast<u8 *>(std::calloc(size, 1));
}

void release(u8 *&p) {
    std::free(p);
    p = nullptr;
}

bool allocationFailed(const char *label) {
    systemMessage(41, "Failed to allocate memory for %s", label);
    return false;
}

// Everything a load allocates after the ROM and work RAM, plus the per-load resets of the cartridge.
bool allocateMachine() {
    struct Buffer {
        u8 **ptr;
        size_t size;
        const char *label;
    };
    const Buffer buffers[] = {
        {&g_bios, kBiosSize, "BIOS"},  {&g_internalRAM, 0x8000, "IRAM"}, {&g_paletteRAM, 0x400, "PRAM"},
        {&g_vram, 0x20000, "VRAM"},    {&g_oam, 0x400, "OAM"},           {&g_oamShadow, 0x400, "OAM shadow"},
        {&g_pix, kGbaPixBytes, "PIX"}, {&g_ioMem, 0x400, "IO"},
    };
    for (const Buffer &b : buffers) {
        *b.ptr = allocate(b.size, b.label);
        if (!*b.ptr) {
            allocationFailed(b.label);
            CPUCleanUp();
            return false;
        }
    }
    flashInit();
    eepromInit();
    for (u32 *line : {g_line0, g_line1, g_line2, g_line3})
        for (int x = 0; x < 240; ++x)
            line[x] = 0x80000000;
    return true;
}

void startNewImage() {
    pristineRomSize = romSize;
    std::memset(&GBAMatrix, 0, sizeof GBAMatrix);
}

bool extensionIs(const char *file, std::initializer_list<const char *> accepted) {
    if (!file) return false;
    const size_t len = std::strlen(file);
    if (len <= 4) return false;
    const char *dot = std::strrchr(file, '.');
    if (!dot) return false;
    for (const char *ext : accepted)
        if (strcasecmp(dot, ext) == 0) return true;
    return false;
}

void storeName(char *&slot, const char *name) {
    char *copy = nullptr;
    if (name) {
        const size_t len = std::strlen(name);
        copy = static_cast<char *>(std::malloc(len + 1));
        if (copy) std::memcpy(copy, name, len + 1);
    }
    std::free(slot);
    slot = copy;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------------------
int CPULoadRomData(const char *image, int length) {
    const int limit = coreOptions.multibootImage ? int(kWorkRamSize) : int(kRomBufferSize);
    if (!image || length < 1 || length > limit) return 0;
    romSize = int(kRomBufferSize);
    if (g_rom) CPUCleanUp();

    g_rom = allocate(kRomBufferSize, "ROM");
    if (!g_rom) return allocationFailed("ROM");
    g_workRAM = allocate(kWorkRamSize, "WRAM");
    if (!g_workRAM) return allocationFailed("WRAM");

    romSize = length + (length & 1);
    std::memcpy(coreOptions.multibootImage ? g_workRAM : g_rom, image, size_t(length));
    startNewImage();
    // Images past 32 MiB exist only as Matrix cartridges; anything else is cut to the cartridge window.
    if (romSize > 0x2000000) {
        if (g_rom[0xAC] == 'M') {
            g_rom2 = allocate(kRomBufferSize, "ROM2");
            if (!g_rom2) {
                allocationFailed("ROM2");
                CPUCleanUp();
                return 0;
            }
            std::memcpy(g_rom2, image, size_t(length));
            romSize = 0x1000000;
            log("GBA Matrix detected\n");
        } else {
            romSize = 0x2000000;
        }
    }
    return allocateMachine() ? romSize : 0;
}

int CPULoadRom(const char *path) {
    romSize = int(kRomBufferSize);
    if (g_rom) CPUCleanUp();

    g_rom = allocate(kRomBufferSize, "ROM");
    if (!g_rom) return allocationFailed("ROM");
    g_workRAM = allocate(kWorkRamSize, "WRAM");
    if (!g_workRAM) return allocationFailed("WRAM");

    if (path) {
        const bool multiboot = coreOptions.multibootImage;
        int size = int(multiboot ? kWorkRamSize : kRomBufferSize);
        const bool read = utilLoad(path, CPUIsGBAImage, multiboot ? g_workRAM : g_rom, size) != nullptr;
        if (read && size < 1) log("Refusing the empty image %s\n", path);
        if (!read || size < 1) {
            release(g_rom);
            release(g_workRAM);
            return 0;
        }
        romSize = size;
    }
    startNewImage();
    if (romSize > 0x2000000) {
        if (g_rom[0xAC] == 'M') {
            g_rom2 = allocate(kRomBufferSize, "ROM2");
            int size = int(kRomBufferSize);
            // Without the second copy the mapper still runs; it just has nothing to page in.
            if (g_rom2 && (!path || !utilLoad(path, CPUIsGBAImage, g_rom2, size))) release(g_rom2);
            romSize = 0x1000000;
            log("GBA Matrix detected\n");
        } else {
            romSize = 0x2000000;
        }
    }
    return allocateMachine() ? romSize : 0;
}

// ---------------------------------------------------------------------------------------------
// BIOS installation and tables
// ---------------------------------------------------------------------------------------------
bool CPUInit(const char *biosFileName, bool useBiosFile) {
    eepromInUse = false;
    coreOptions.biosFileLoaded = 0;
    if (!g_bios || !g_rom) {
        log("CPUInit: no game is loaded\n");
        return false;
    }
    if (useBiosFile && biosFileName && biosFileName[0]) {
        int size =
            int(kBiosSize); // capacity: a longer file is refused by the read, never written past 16 KiB
        if (utilLoad(biosFileName, CPUIsGBABios, g_bios, size)) {
            if (size == int(kBiosSize))
                coreOptions.biosFileLoaded = 1;
            else
                systemMessage(12, "Invalid BIOS file size");
        }
    }
    if (!coreOptions.biosFileLoaded) std::memcpy(g_bios, myROM, sizeof myROM);
    biosProtected = 0xE129F000;

    for (int i = 0; i < 256; ++i)
        cpuBitsSet[i] = u8(__builtin_popcount(unsigned(i)));

    // Bytes of the I/O area that read back; everything else is write-only or unused and reads the
    // open bus.
    static constexpr u16 kReadable[][2] = {
        {0x000, 0x00F}, {0x048, 0x04B}, {0x050, 0x053}, {0x060, 0x065}, {0x068, 0x069}, {0x06C, 0x06D},
        {0x070, 0x075}, {0x078, 0x079}, {0x07C, 0x07D}, {0x080, 0x085}, {0x088, 0x089}, {0x090, 0x09F},
        {0x0B8, 0x0BB}, {0x0C4, 0x0C7}, {0x0D0, 0x0D3}, {0x0DC, 0x0DF}, {0x100, 0x10F}, {0x120, 0x12B},
        {0x130, 0x135}, {0x140, 0x141}, {0x150, 0x159}, {0x200, 0x205}, {0x208, 0x209}, {0x300, 0x301},
    };
    std::memset(ioReadable, 0, sizeof ioReadable);
    for (const auto &range : kReadable)
        for (int o = range[0]; o <= range[1]; ++o)
            ioReadable[o] = 1;

    // AGB print: SWI 0xFA; BX LR where the print library calls its flush routine. It lies past the
    // image, so only instruction fetches see it.
    if (romSize < 0x1FE2000)
        busStore32(g_rom + 0x1FE209C, 0x4770DFFA);
    else
        agbPrintEnable(false);
    return true;
}

void doMirroring(bool enable) {
    if (!g_rom || romSize > 0x2000000 || romSize < 1) return;
    u32 rounded = 1;
    while (rounded < u32(romSize))
        rounded <<= 1;
    const u32 block = rounded & 0x3F00000;
    if (block > 0x800000 || !enable) return;
    const u32 length = block ? block : 0x100000;
    for (u32 at = length; at < 0x1000000; at += length)
        std::memcpy(g_rom + at, g_rom, length);
}

int gbaGetRomSize() {
    return romSize;
}

// The ROM buffer always spans the whole cartridge bus, so growing the size never reallocates.
void gbaUpdateRomSize(int size) {
    if (size > romSize) romSize = size < int(kRomBufferSize) ? size : int(kRomBufferSize);
}

void CPUCleanUp() {
    release(g_rom);
    release(g_rom2);
    release(g_vram);
    release(g_paletteRAM);
    release(g_internalRAM);
    release(g_workRAM);
    release(g_bios);
    release(g_pix);
    release(g_oam);
    release(g_oamShadow);
    release(g_ioMem);
    EReaderCleanUp();
    // Nothing may fetch through a freed buffer: until the next reset every region reads the dummy word.
    for (MapEntry &e : map)
        e = {dummyAddress, 0};
    emulating = 0;
}

void SetMapMasks() {
    map[0x00].addressMask = 0x3FFF;
    map[0x02].addressMask = 0x3FFFF;
    map[0x03].addressMask = 0x7FFF;
    map[0x04].addressMask = 0x3FF;
    map[0x05].addressMask = 0x3FF;
    map[0x06].addressMask = 0x1FFFF;
    map[0x07].addressMask = 0x3FF;
    map[0x08].addressMask = 0x1FFFFFF;
    map[0x09].addressMask = 0x1FFFFFF;
    map[0x0A].addressMask = 0x1FFFFFF;
    map[0x0C].addressMask = 0x1FFFFFF;
    map[0x0E].addressMask = 0xFFFF;
}

// ---------------------------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------------------------
bool CPUIsGBAImage(const char *file) {
    coreOptions.multibootImage = false;
    if (extensionIs(file, {".gba", ".agb", ".bin", ".elf"})) return true;
    if (extensionIs(file, {".mb"})) {
        coreOptions.multibootImage = true;
        return true;
    }
    return false;
}

bool CPUIsGBABios(const char *file) {
    return extensionIs(file, {".gba", ".agb", ".bin", ".bios", ".rom"});
}
bool CPUIsELF(const char *file) {
    return extensionIs(file, {".elf"});
}
bool CPUIsZipFile(const char *file) {
    return extensionIs(file, {".zip"});
}

const char *GetLoadDotCodeFile() {
    return coreOptions.loadDotCodeFile;
}
const char *GetSaveDotCodeFile() {
    return coreOptions.saveDotCodeFile;
}
void SetLoadDotCodeFile(const char *name) {
    storeName(coreOptions.loadDotCodeFile, name);
}
void SetSaveDotCodeFile(const char *name) {
    storeName(coreOptions.saveDotCodeFile, name);
}
void ResetLoadDotCodeFile() {
    storeName(coreOptions.loadDotCodeFile, "");
}
void ResetSaveDotCodeFile() {
    storeName(coreOptions.saveDotCodeFile, "");
}
