// Content loading: the machine is chosen by the file name's extension, loaded, reset and described to
// the frontend (memory map, controllers, input descriptors), and the state size is measured.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>
#include <libretro.h>
#include "frontend/frontend.h"
#include "frontend/gba_override.h"
#include "core/core_options.h"
#include "core/system.h"
#include "core/util.h"
#include "core/gba/gba.h"
#include "core/gba/cart/cart.h"
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/sound/sound.h"

namespace {

// The adapter's own copy of the loaded ROM size: the content's size for the Game Boy, the loaded ROM size
// for the GBA (the GBA machine keeps its effective size separately).
int loadedRomSize = 0;

// The largest image the GBA machine accepts: its 128 MiB ROM buffer.
constexpr size_t kMaxGbaImage = 0x8000000;
// What the cartridge bus addresses of one ROM: 32 MiB.
constexpr size_t kCartridgeWindow = 0x2000000;
constexpr size_t kMaxMultibootImage = 0x40000;
constexpr size_t kGbaHeaderSize = 0xC0;

// The extension from the last dot on, or null when the name has no dot. However short the name, the
// extension alone decides: "s.gb" is as much a Game Boy image as "game.gb".
const char *extensionOf(const char *path) {
    return path ? std::strrchr(path, '.') : nullptr;
}

bool extensionIn(const char *ext, std::initializer_list<const char *> list) {
    for (const char *e : list)
        if (strcasecmp(ext, e) == 0) return true;
    return false;
}

// Builds "<system directory>/<name>" into biosfile; false without a system directory or when the path
// does not fit (a cut path would name another file).
bool buildSystemPath(const char *name) {
    biosfile[0] = '\0';
    if (!retro_system_directory[0]) return false;
    const int n = std::snprintf(biosfile, sizeof(biosfile), "%s%c%s", retro_system_directory, '/', name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(biosfile)) {
        log("System directory path too long for %s\n", name);
        biosfile[0] = '\0';
        return false;
    }
    return true;
}

} // namespace

void publishGbaMemoryMap(int imageSize) {
    // A Matrix cartridge maps 32 MiB of ROM whatever the image size. A descriptor without a select maps
    // each byte once, which a frontend can only work out from a power-of-two length, so the ROM's window
    // is rounded up to one; the ROM buffer spans the whole cartridge bus, so the rounded tail is memory.
    const size_t imageLength = g_rom && g_rom[0xAC] == 'M' ? 0x2000000 : static_cast<size_t>(imageSize);
    const size_t romLength = std::bit_ceil(imageLength);
    retro_memory_descriptor descs[11] = {};
    auto set = [&descs](int i, uint64_t flags, void *ptr, size_t start, size_t select, size_t len) {
        descs[i].flags = flags;
        descs[i].ptr = ptr;
        descs[i].start = start;
        descs[i].select = select;
        descs[i].len = len;
    };
    set(0, 0, g_internalRAM, 0x03000000, 0xFF000000, 0x8000);
    set(1, 0, g_workRAM, 0x02000000, 0xFF000000, 0x40000);
    set(2, 0, flashSaveMemory, 0x0E000000, 0, static_cast<size_t>(g_flashSize));
    set(3, RETRO_MEMDESC_CONST, g_rom, 0x08000000, 0, romLength);
    set(4, RETRO_MEMDESC_CONST, g_rom, 0x0A000000, 0, romLength);
    set(5, RETRO_MEMDESC_CONST, g_rom, 0x0C000000, 0, romLength);
    set(6, RETRO_MEMDESC_CONST, g_bios, 0, 0, 0x4000);
    set(7, 0, g_vram, 0x06000000, 0xFF000000, 0x18000);
    set(8, 0, g_paletteRAM, 0x05000000, 0xFF000000, 0x400);
    set(9, 0, g_oam, 0x07000000, 0xFF000000, 0x400);
    set(10, 0, g_ioMem, 0x04000000, 0, 0x400);
    retro_memory_map map = {descs, 11};
    callEnvironment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}

void publishGbaControllers() {
    static const retro_controller_description kPads[] = {{"GBA Joypad", RETRO_DEVICE_JOYPAD}};
    static const retro_controller_info kPorts[] = {{kPads, 1}, {nullptr, 0}};
    callEnvironment(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info *>(kPorts));

    static const retro_input_descriptor kInputs[] = {
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "D-Pad Left"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "D-Pad Up"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "D-Pad Down"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "D-Pad Right"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "B"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "A"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "L"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "R"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "Turbo B"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "Turbo A"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Select"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L2, "Solar Sensor (Darker)"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R2, "Solar Sensor (Lighter)"},
        {0, 0, 0, 0, nullptr},
    };
    callEnvironment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor *>(kInputs));
}

namespace {

void printGbHeader() {
    const gbCartData &c = g_gbCartData;
    log("Rom size       : %02x (%dK)\n", c.romSizeByte, (c.romSize + 1023) / 1024);
    log("Cartridge type : %02x (%s)\n", c.mapperByte, gbCartTypeName(c.mapperByte));
    log("Ram size       : %02x (%s)\n", c.ramSizeByte, gbRamSizeName(c.ramSize));
    log("CRC            : %02x (%02x)\n", c.headerChecksum, c.actualHeaderChecksum);
    log("Checksum       : %04x (%04x)\n", c.globalChecksum, c.actualGlobalChecksum);
    if (c.hasBattery) log("Game supports battery save ram.\n");
    if (c.cgbSupport == 2)
        log("Game works on CGB only\n");
    else if (c.cgbSupport == 1)
        log("Game supports GBC functions, GB compatible.\n");
    if (c.sgbSupport) log("Game supports SGB functions\n");
}

} // namespace

void publishGbMemoryMap() {
    retro_memory_descriptor descs[16] = {};
    unsigned count = 0;
    auto add = [&descs, &count](uint64_t flags, void *ptr, size_t offset, size_t start, size_t select,
                                size_t len) {
        retro_memory_descriptor &d = descs[count++];
        d.flags = flags;
        d.ptr = ptr;
        d.offset = offset;
        d.start = start;
        d.select = select;
        d.len = len;
    };
    for (unsigned page = 0; page < 4; ++page)
        if (gbMemoryMap[page]) add(RETRO_MEMDESC_CONST, gbMemoryMap[page], 0, page * 0x1000, 0, 0x1000);
    for (unsigned page = 4; page < 12; ++page)
        if (gbMemoryMap[page]) add(0, gbMemoryMap[page], 0, page * 0x1000, 0, 0x1000);
    // Work RAM as one block; its echo at 0xE000 is never published separately.
    if (gbCgbMode) {
        if (gbWram) add(0, gbWram, 0, 0xC000, 0, 0x2000);
    } else if (gbMemory) {
        add(0, gbMemory + 0xC000, 0, 0xC000, 0, 0x2000);
    }
    if (gbMemoryMap[15]) add(0, gbMemoryMap[15], 0, 0xF000, 0, 0x1000);
    // CGB work-RAM banks 2-7 appear to the frontend above the 16-bit bus, 4 KiB each from 0x10000. A select
    // can only name an aligned power-of-two block and six banks are none: banks 2-5 and 6-7 are two.
    if (gbCgbMode && gbWram) {
        add(0, gbWram, 0x2000, 0x10000, 0xFFFFC000, 0x4000);
        add(0, gbWram, 0x6000, 0x14000, 0xFFFFE000, 0x2000);
    }
    retro_memory_map map = {descs, count};
    callEnvironment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}

void publishGbControllers(bool superGameBoy) {
    static const retro_controller_description kPads[] = {{"GB Joypad", RETRO_DEVICE_JOYPAD}};
    static const retro_controller_info kOnePort[] = {{kPads, 1}, {nullptr, 0}};
    static const retro_controller_info kFourPorts[] = {
        {kPads, 1}, {kPads, 1}, {kPads, 1}, {kPads, 1}, {nullptr, 0}};
    callEnvironment(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO,
                    const_cast<retro_controller_info *>(superGameBoy ? kFourPorts : kOnePort));

    static const struct {
        unsigned id;
        const char *text;
    } kButtons[10] = {
        {RETRO_DEVICE_ID_JOYPAD_LEFT, "D-Pad Left"},
        {RETRO_DEVICE_ID_JOYPAD_UP, "D-Pad Up"},
        {RETRO_DEVICE_ID_JOYPAD_DOWN, "D-Pad Down"},
        {RETRO_DEVICE_ID_JOYPAD_RIGHT, "D-Pad Right"},
        {RETRO_DEVICE_ID_JOYPAD_A, "A"},
        {RETRO_DEVICE_ID_JOYPAD_B, "B"},
        {RETRO_DEVICE_ID_JOYPAD_X, "Turbo A"},
        {RETRO_DEVICE_ID_JOYPAD_Y, "Turbo B"},
        {RETRO_DEVICE_ID_JOYPAD_SELECT, "Select"},
        {RETRO_DEVICE_ID_JOYPAD_START, "Start"},
    };
    retro_input_descriptor inputs[41] = {};
    const unsigned ports = superGameBoy ? 4 : 1;
    unsigned n = 0;
    for (unsigned port = 0; port < ports; ++port)
        for (const auto &b : kButtons)
            inputs[n++] = {port, RETRO_DEVICE_JOYPAD, 0, b.id, b.text};
    callEnvironment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, inputs);
}

// The reasons for refusing a file are warnings: a frontend that shows only warnings and errors shows the
// failed load, and the player needs the line that says why.
bool gbContentAcceptable(const retro_game_info *game) {
    if (game->size > kGbMaxImageSize) {
        logWarning("Game Boy image too large (%zu bytes): %s\n", game->size, game->path);
        return false;
    }
    if (gbRomDataAcceptable(static_cast<const char *>(game->data), static_cast<unsigned>(game->size)))
        return true;
    // The machine's message names neither the file nor, in a player's words, what is wrong with it.
    const uint32_t size = static_cast<uint32_t>(game->size);
    const gbCartData cart(static_cast<const u8 *>(game->data), size);
    const std::string why = gbCartRefusalReason(cart, size);
    if (why.empty()) return false;
    if (cart.validity == GB_CART_OK)
        logWarning("%s is a Game Boy image Tovrik cannot run: %s\n", game->path, why.c_str());
    else
        logWarning("%s does not look like a Game Boy image: %s\n", game->path, why.c_str());
    return false;
}

bool gbaContentAcceptable(const retro_game_info *game) {
    if (game->size > kMaxGbaImage) {
        logWarning("GBA image too large (%zu bytes): %s\n", game->size, game->path);
        return false;
    }
    // A multiboot image runs from work RAM, which holds 256 KiB.
    if (coreOptions.multibootImage && game->size > kMaxMultibootImage) {
        logWarning("Multiboot image too large (%zu bytes, work RAM holds %zu): %s\n", game->size,
                   kMaxMultibootImage, game->path);
        return false;
    }
    // Every cartridge and multiboot image starts with the 192-byte header the BIOS checks; a shorter file
    // is something else that happens to carry the extension.
    if (game->size < kGbaHeaderSize) {
        logWarning("%s is not a GBA image: it is %zu bytes, shorter than a cartridge header (%zu bytes)\n",
                   game->path, game->size, kGbaHeaderSize);
        return false;
    }
    return true;
}

namespace {

bool loadGb(const retro_game_info *game) {
    // The image passed gbContentAcceptable, so only a failure of the machine itself (no memory) ends here.
    if (!gbLoadRomData(static_cast<const char *>(game->data), static_cast<unsigned>(game->size))) {
        // A refused image leaves some buffers behind (g_pix and g_bios among them, which the GBA machine
        // allocates afresh): free them now, whichever machine loads next.
        gbCleanUp();
        return false;
    }
    core = &GBSystem;
    loadedRomSize = static_cast<int>(game->size);
    log("Loading Tovrik Core (GB/GBC)...\n");

    gbGetHardwareType();
    setColorizerHack(option_colorizerHack);
    // The colorizer relies on the game starting without the boot ROM's palette set-up. Super Game Boy
    // and GBA hardware run no Game Boy boot ROM.
    bool useBios = false;
    biosfile[0] = '\0';
    if (option_colorizerHack) {
        option_useBios = false;
    } else if (option_useBios && (gbHardware == 1 || gbHardware == 2) &&
               buildSystemPath(gbHardware == 2 ? "gbc_bios.bin" : "gb_bios.bin")) {
        log("Loading bios: %s\n", biosfile);
        useBios = true;
    }
    gbCPUInit(biosfile, useBios);

    setGbBorderLayout(gbBorderOn);
    gbSoundSetSampleRate(32768);
    gbSoundSetDeclicking(true);
    gbReset();
    showMonochromePalette();
    printGbHeader();
    publishGbMemoryMap();
    return true;
}

bool loadGba(const retro_game_info *game) {
    // The BIOS refuses to start a cartridge whose complement byte (0xBD) does not match the header bytes
    // 0xA0-0xBC. Homebrew often leaves it unset and runs without the BIOS check, so it only gets a word.
    const auto *header = static_cast<const uint8_t *>(game->data);
    uint8_t complement = 0;
    for (size_t i = 0xA0; i <= 0xBC; ++i)
        complement = static_cast<uint8_t>(complement - header[i]);
    complement = static_cast<uint8_t>(complement - 0x19);
    // A warning rather than a note: a file that is no GBA game at all (a random file, a Game Boy image with
    // the wrong extension) fails this check too, and still runs, to a blank picture.
    if (header[0xBD] != complement)
        logWarning("%s: the cartridge header's complement check fails (0x%02X stored, 0x%02X expected); "
                   "loading it anyway\n",
                   game->path, header[0xBD], complement);
    // The cartridge bus addresses 32 MiB; a larger image other than a Matrix cartridge's (which pages its
    // ROM in through the mapper) is cut to that: the machine never reads past it.
    if (game->size > kCartridgeWindow && header[0xAC] != 'M')
        logWarning(
            "%s is %zu bytes, more than the 32 MiB a GBA cartridge holds: it is cut to its first 32 MiB\n",
            game->path, game->size);
    loadedRomSize = CPULoadRomData(static_cast<const char *>(game->data), static_cast<int>(game->size));
    if (loadedRomSize == 0) {
        CPUCleanUp(); // whatever the machine allocated before it ran out of memory
        return false;
    }
    core = &GBASystem;
    log("Loading Tovrik Core (GBA)...\n");

    gbaDetectCartridge(g_rom, g_rom ? static_cast<unsigned>(loadedRomSize) : 0u, option_forceRTCenable);
    soundSetSampleRate(32768);

    if (option_useBios && buildSystemPath("gba_bios.bin")) {
        log("Loading bios: %s\n", biosfile);
        CPUInit(biosfile, true);
    } else {
        CPUInit(biosfile, false);
    }
    systemWidth = 240;
    systemHeight = 160;
    CPUReset();
    publishGbaMemoryMap(loadedRomSize);
    return true;
}

// The size the frontend must offer for a state; 0 when no state can be written.
void measureStateSize() {
    serialize_size = 0;
    if (!ensureStateScratch()) {
        log("No memory for the save-state buffer; save states are off\n");
        return;
    }
    if (core->writeStateImage) serialize_size = static_cast<int>(core->writeStateImage(serializationBuffer));
}

} // namespace

bool loadGbGame(const retro_game_info *game) {
    if (!loadGb(game)) return false;
    publishGbControllers(gbSgbMode);
    return true;
}

bool loadGbaGame(const retro_game_info *game) {
    if (!loadGba(game)) return false;
    publishGbaControllers();
    return true;
}

bool ensureStateScratch() {
    if (!serializationBuffer) serializationBuffer = static_cast<uint8_t *>(std::malloc(kStateScratchSize));
    return serializationBuffer != nullptr;
}

bool utilIsGBAImage(const char *path) {
    coreOptions.multibootImage = false;
    const char *ext = extensionOf(path);
    if (!ext) return false;
    if (extensionIn(ext, {".agb", ".gba", ".bin", ".elf"})) return true;
    if (strcasecmp(ext, ".mb") == 0) {
        coreOptions.multibootImage = true; // loaded into work RAM and started from there
        return true;
    }
    return false;
}

bool utilIsGBImage(const char *path) {
    const char *ext = extensionOf(path);
    return ext && extensionIn(ext, {".dmg", ".gb", ".gbc", ".cgb", ".sgb"});
}

bool utilIsTARAchive(const char *path) {
    const char *ext = path ? std::strrchr(path, '.') : nullptr;
    return ext && strcasecmp(ext, ".tar") == 0;
}

int utilFindType(const char *path) {
    if (utilIsGBAImage(path)) return 0;
    if (utilIsGBImage(path)) return 1;
    return -1;
}

// Everything the content record, its name and its bytes can tell is checked before the running game is
// touched, so refused content leaves that game running and answering for itself. Only a failure of the
// new machine's own loading, once the old one is gone, leaves no game.
RETRO_API bool retro_load_game(const retro_game_info *game) {
    if (!game || !game->path) {
        logWarning("retro_load_game: content without a file name is not supported\n");
        return false;
    }
    // The extension test sets the multiboot flag, which the running GBA game's reset still reads.
    const bool runningMultiboot = coreOptions.multibootImage;
    const Machine chosen = static_cast<Machine>(utilFindType(game->path));
    const MachineHooks &machine = machineHooksFor(chosen);
    bool acceptable = false;
    if (chosen == Machine::None)
        logWarning("Unsupported image %s!\n", game->path);
    else if (!game->data || game->size == 0)
        logWarning("retro_load_game: %s is empty\n", game->path);
    else
        acceptable = machine.accepts(game);
    if (!acceptable) {
        coreOptions.multibootImage = runningMultiboot;
        return false;
    }

    cleanUpLoadedMachine();
    type = chosen;
    // The colour maps follow the machine's own panel correction from the first frame.
    machine.updateColors(option_lcdfilter);
    update_variables(true);
    soundInit();
    if (!machine.load(game)) {
        // The running machine is gone and the new one let go of what it had: no game, so the regions,
        // the state entry points and the frame driver answer as before the first load.
        type = Machine::None;
        return false;
    }
    update_variables(false);
    measureStateSize();
    emulating = 1;
    // The new cartridge's clock is seeded on its first frame, once the frontend has had the chance to put
    // back the clock it saved for this game.
    firstrun = false;
    return true;
}
