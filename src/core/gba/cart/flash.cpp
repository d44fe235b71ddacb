// Flash (64 KiB or 128 KiB in two banks) and battery SRAM backup memory, and the automatic choice between
// them.
#include <cstring>
#include "core/core_options.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/system.h"
#include "core/util.h"

// One array serves both media. SRAM uses offsets masked to 16 bits, while Flash puts the bank
// number in bit 16, so bank 1 is the upper 64 KiB.
u8 flashSaveMemory[0x20000];
int g_flashSize = 0x10000;
bool cpuSramEnabled = true, cpuFlashEnabled = true, cpuEEPROMEnabled = true;
// Starts as the automatic decider. SetSaveType and flashSaveDecide replace it, so the handler a
// write reaches changes after the first backup write.
void (*cpuSaveGameFunc)(u32, u8) = flashSaveDecide;

// Chip IDs: a 64 KiB part answers 0x32/0x1B, a 128 KiB part 0x62/0x13.
static int flashManufacturerID = 0x32;
// flashSetSize keeps these IDs in step with g_flashSize, and flashReadGame does so after a state
// load, because the state image does not store them.
static int flashDeviceID = 0x1B;

// Steps of the command machine. FLASH_READ_ARRAY, FLASH_AUTOSELECT and FLASH_ERASE_COMPLETE also
// serve as read modes in flashReadState; the CMD values count the unlock writes of a sequence.
enum {
    FLASH_READ_ARRAY = 0,
    FLASH_CMD_1 = 1,
    FLASH_CMD_2 = 2,
    FLASH_AUTOSELECT = 3,
    FLASH_CMD_3 = 4,
    FLASH_CMD_4 = 5,
    FLASH_CMD_5 = 6,
    FLASH_ERASE_COMPLETE = 7,
    FLASH_PROGRAM = 8,
    FLASH_SETBANK = 9,
};

// flashState follows the sequence of writes, while flashReadState decides what flashRead returns.
// Keeping them apart lets ID mode keep answering while a new unlock sequence is written.
static int flashState;
static int flashReadState;
// Selects the 64 KiB half used by array reads, programming and sector erase; only bit 0 is used.
static int flashBank;

// State-image record, in the image's layout order. g_flashSize is included, so a restored state
// brings the chip size with it.
static const variable_desc flashSaveData3[] = {
    {&flashState, sizeof(int)},
    {&flashReadState, sizeof(int)},
    {&g_flashSize, sizeof(int)},
    {&flashBank, sizeof(int)},
    {nullptr, 0},
};

// Chooses which handler receives backup-region writes and which media the accessors serve. The
// explicit SRAM and Flash types install delayed writers that settle the type on the first write.
// The EEPROM types keep flashSaveDecide with SRAM and Flash off, so their backup-region writes
// reach no medium. GBA_SAVE_NONE leaves the handler as it is, and unknown types change nothing.
void SetSaveType(int type) {
    switch (type) {
    case GBA_SAVE_AUTO:
        cpuSaveGameFunc = flashSaveDecide;
        cpuFlashEnabled = cpuSramEnabled = cpuEEPROMEnabled = true;
        break;
    case GBA_SAVE_EEPROM:
    case GBA_SAVE_EEPROM_SENSOR:
        cpuSaveGameFunc = flashSaveDecide;
        cpuFlashEnabled = cpuSramEnabled = false;
        cpuEEPROMEnabled = true;
        break;
    case GBA_SAVE_SRAM:
        cpuSaveGameFunc = sramDelayedWrite;
        cpuFlashEnabled = cpuEEPROMEnabled = false;
        cpuSramEnabled = true;
        break;
    case GBA_SAVE_FLASH:
        cpuSaveGameFunc = flashDelayedWrite;
        cpuSramEnabled = cpuEEPROMEnabled = false;
        cpuFlashEnabled = true;
        break;
    case GBA_SAVE_NONE: cpuFlashEnabled = cpuSramEnabled = cpuEEPROMEnabled = false; break;
    default: break;
    }
}

// Erased Flash reads 0xFF; the whole 128 KiB is filled so either chip size starts blank.
void flashInit() {
    std::memset(flashSaveMemory, 0xFF, sizeof flashSaveMemory);
}

// Ends any command in progress and returns to bank 0; the memory contents are kept.
void flashReset() {
    flashState = FLASH_READ_ARRAY;
    flashReadState = FLASH_READ_ARRAY;
    flashBank = 0;
}

// Any size other than the two chip sizes becomes 64 KiB. Growing from 0x10000 to 0x20000 copies
// bank 0 into bank 1; shrinking leaves the upper half's bytes in place.
void flashSetSize(int size) {
    if (size != 0x10000 && size != 0x20000) size = 0x10000;
    if (size == 0x10000) {
        flashManufacturerID = 0x32;
        flashDeviceID = 0x1B;
    } else {
        flashManufacturerID = 0x62;
        flashDeviceID = 0x13;
    }
    // A chip that grows keeps bank 0 and starts bank 1 as its copy.
    if (g_flashSize == 0x10000 && size == 0x20000)
        std::memcpy(flashSaveMemory + 0x10000, flashSaveMemory, 0x10000);
    g_flashSize = size;
}

// The length check keeps memcmp inside the ROM for a tag that starts near its end.
static bool tagAt(const u8 *rom, int romSize, int pos, const char *tag) {
    const int len = int(std::strlen(tag));
    return pos + len <= romSize && std::memcmp(rom + pos, tag, size_t(len)) == 0;
}

// Scans every 4-byte aligned offset for tags and keeps the strongest. SRAM overrides EEPROM and a
// bare FLASH tag; EEPROM overrides only a bare FLASH tag; FLASH1M_ or FLASH512_ counts only when
// nothing was found before. For example, a bare FLASH tag followed later by SRAM_ gives kind 4,
// then kind 2, so the result is SRAM.
void flashDetectSaveType(int romSize) {
    int kind = 0, size = 0x10000;
    bool clock = false;
    if (g_rom && romSize > 0) {
        for (int pos = 0; pos + 4 <= romSize; pos += 4) {
            if (g_rom[pos] == 'E' && tagAt(g_rom, romSize, pos, "EEPROM_")) {
                if (kind == 0 || kind == 4) kind = 1;
            } else if (g_rom[pos] == 'S' && tagAt(g_rom, romSize, pos, "SRAM_")) {
                if (kind == 0 || kind == 1 || kind == 4) kind = 2;
            } else if (g_rom[pos] == 'F' && tagAt(g_rom, romSize, pos, "FLASH1M_")) {
                if (kind == 0) {
                    kind = 3;
                    size = 0x20000;
                }
            } else if (g_rom[pos] == 'F' && tagAt(g_rom, romSize, pos, "FLASH512_")) {
                if (kind == 0) {
                    kind = 3;
                    size = 0x10000;
                }
            } else if (g_rom[pos] == 'F' && tagAt(g_rom, romSize, pos, "FLASH")) {
                if (kind == 0) {
                    kind = 4; // provisional: a later EEPROM or SRAM tag overrides it
                    size = 0x10000;
                }
            } else if (g_rom[pos] == 'S' && tagAt(g_rom, romSize, pos, "SIIRTC_V")) {
                clock = true;
            }
        }
    }
    // Kinds 1 to 3 pass through unchanged as the save type value; kind 4 becomes Flash at 64 KiB.
    int type = kind == 0 ? GBA_SAVE_NONE : kind == 4 ? GBA_SAVE_FLASH : kind;
    if (romSize < 1) type = GBA_SAVE_NONE;
    // A clock tag turns the GPIO clock on and rumble off; without one, rumble is on.
    rtcEnable(clock);
    rtcEnableRumble(!clock);
    flashSetSize(size);
    coreOptions.saveType = type;
}

u8 flashRead(u32 address) {
    switch (flashReadState) {
    // Only the low 16 address bits count: in bank 1, address 0x0E001234 reads index 0x11234.
    case FLASH_READ_ARRAY: return flashSaveMemory[(u32(flashBank & 1) << 16) | (address & 0xFFFF)];
    case FLASH_AUTOSELECT:
        // In ID mode, offset 0 gives the manufacturer ID, offset 1 the device ID, and any other
        // offset gives 0.
        if ((address & 0xFF) == 0) return u8(flashManufacturerID);
        if ((address & 0xFF) == 1) return u8(flashDeviceID);
        return 0;
    case FLASH_ERASE_COMPLETE:
        // The status read after an erase is what returns the chip to idle.
        flashState = FLASH_READ_ARRAY;
        flashReadState = FLASH_READ_ARRAY;
        return 0xFF;
    default: return 0;
    }
}

static void flashResetSequence() {
    flashState = FLASH_READ_ARRAY;
    flashReadState = FLASH_READ_ARRAY;
}

// A command starts with the unlock writes 0xAA to 0x5555 and 0x55 to 0x2AAA, then a command byte
// at 0x5555. 0x80 starts an erase, 0x90 enters ID mode, 0xA0 programs one byte, and 0xB0 picks a
// bank on 128 KiB chips. Only the low 16 address bits are compared, and an unexpected write
// returns the machine to read-array mode.
void flashWrite(u32 address, u8 value) {
    const u32 a16 = address & 0xFFFF;
    switch (flashState) {
    case FLASH_READ_ARRAY:
        if (a16 == 0x5555 && value == 0xAA) flashState = FLASH_CMD_1;
        break;
    case FLASH_CMD_1:
        if (a16 == 0x2AAA && value == 0x55)
            flashState = FLASH_CMD_2;
        else
            flashState = FLASH_READ_ARRAY;
        break;
    case FLASH_CMD_2:
        if (a16 == 0x5555 && value == 0x80)
            flashState = FLASH_CMD_3;
        else if (a16 == 0x5555 && value == 0x90) {
            flashState = FLASH_AUTOSELECT;
            flashReadState = FLASH_AUTOSELECT;
        } else if (a16 == 0x5555 && value == 0xA0)
            flashState = FLASH_PROGRAM;
        else if (a16 == 0x5555 && value == 0xB0 && g_flashSize == 0x20000)
            flashState = FLASH_SETBANK;
        else
            flashResetSequence();
        break;
    case FLASH_AUTOSELECT:
        if (a16 == 0x5555 && value == 0xAA)
            flashState = FLASH_CMD_1; // ID mode stays readable while a new sequence starts
        else
            flashResetSequence();
        break;
    case FLASH_CMD_3:
        if (a16 == 0x5555 && value == 0xAA)
            flashState = FLASH_CMD_4;
        else
            flashResetSequence();
        break;
    case FLASH_CMD_4:
        if (a16 == 0x2AAA && value == 0x55)
            flashState = FLASH_CMD_5;
        else
            flashResetSequence();
        break;
    // 0x10 erases the whole chip, whatever the address; 0x30 erases the 4 KiB sector that holds
    // the address, in the current bank.
    case FLASH_CMD_5:
        if (value == 0x10) {
            std::memset(flashSaveMemory, 0xFF, size_t(g_flashSize == 0x20000 ? 0x20000 : 0x10000));
            flashReadState = FLASH_ERASE_COMPLETE;
        } else if (value == 0x30) {
            // Bank 1 with address 0x0E003456 gives sector 0x13000, so bytes 0x13000 to 0x13FFF
            // become 0xFF.
            const u32 sector = (address & 0xF000) | (u32(flashBank & 1) << 16);
            std::memset(flashSaveMemory + sector, 0xFF, 0x1000);
            flashReadState = FLASH_ERASE_COMPLETE;
        } else
            flashResetSequence();
        break;
    case FLASH_ERASE_COMPLETE: break;
    case FLASH_PROGRAM:
        // Stores the byte as given and ends the sequence, so each byte needs its own unlock and
        // 0xA0 command.
        flashSaveMemory[(u32(flashBank & 1) << 16) | a16] = value;
        flashResetSequence();
        break;
    case FLASH_SETBANK:
        // Only a write to offset 0 changes the bank; any write ends the sequence.
        if (a16 == 0) flashBank = value & 1;
        flashResetSequence();
        break;
    default: break;
    }
}

// Settles the automatic type on the first backup write. A write to 0x0E005555, the first unlock
// address of a Flash command, picks Flash; any other address picks SRAM. The chosen writer then
// receives this same write, so the first byte is not lost.
void flashSaveDecide(u32 address, u8 value) {
    if (coreOptions.saveType == GBA_SAVE_EEPROM) return;
    if (cpuSramEnabled && cpuFlashEnabled) {
        if (address == 0x0E005555) {
            coreOptions.saveType = GBA_SAVE_FLASH;
            cpuSramEnabled = false;
            cpuSaveGameFunc = flashWrite;
        } else {
            coreOptions.saveType = GBA_SAVE_SRAM;
            cpuFlashEnabled = false;
            cpuSaveGameFunc = sramWrite;
        }
        log("%s emulation is enabled by writing to:  $%08x : %02x\n", cpuFlashEnabled ? "FLASH" : "SRAM",
            address, value);
    }
    if (coreOptions.saveType == GBA_SAVE_NONE) return;
    // With the decision still pending (as for the sensor cart), the write has nowhere to go.
    if (cpuSaveGameFunc && cpuSaveGameFunc != flashSaveDecide) cpuSaveGameFunc(address, value);
}

// SetSaveType installs this for an explicit Flash type. The first write fixes the save type and
// replaces this handler, so later writes go straight to flashWrite.
void flashDelayedWrite(u32 address, u8 value) {
    coreOptions.saveType = GBA_SAVE_FLASH;
    cpuSaveGameFunc = flashWrite;
    flashWrite(address, value);
}

u8 sramRead(u32 address) {
    // SRAM mirrors every 64 KiB: address 0x0E012345 reads index 0x2345.
    return flashSaveMemory[address & 0xFFFF];
}

void sramWrite(u32 address, u8 value) {
    flashSaveMemory[address & 0xFFFF] = value;
}

// Follows the same pattern as flashDelayedWrite, but settles on SRAM and sramWrite.
void sramDelayedWrite(u32 address, u8 value) {
    coreOptions.saveType = GBA_SAVE_SRAM;
    cpuSaveGameFunc = sramWrite;
    sramWrite(address, value);
}

// Stores the full 128 KiB after the command-state record, whatever the chip size.
void flashSaveGame(u8 *&stream) {
    utilWriteDataMem(stream, flashSaveData3);
    utilWriteMem(stream, flashSaveMemory, sizeof flashSaveMemory);
}

void flashReadGame(StateReader &stream) {
    utilReadDataMem(stream, flashSaveData3);
    utilReadMem(flashSaveMemory, stream, sizeof flashSaveMemory);
    flashBank &= 1;
    // 0x8000 is the size the frontend gives an SRAM cartridge; the Flash chips are 64 or 128 KiB.
    if (g_flashSize != 0x8000 && g_flashSize != 0x10000 && g_flashSize != 0x20000) g_flashSize = 0x10000;
    // A state from a strange place cannot leave the command machine in a state it never reaches.
    if (unsigned(flashState) > FLASH_SETBANK) flashState = FLASH_READ_ARRAY;
    if (flashReadState != FLASH_READ_ARRAY && flashReadState != FLASH_AUTOSELECT &&
        flashReadState != FLASH_ERASE_COMPLETE)
        flashReadState = FLASH_READ_ARRAY;
    // The IDs are derived from the restored size as flashSetSize would set them, but without its
    // bank copy. An SRAM size of 0x8000 gets the 64 KiB IDs.
    flashManufacturerID = g_flashSize == 0x20000 ? 0x62 : 0x32;
    flashDeviceID = g_flashSize == 0x20000 ? 0x13 : 0x1B;
}
