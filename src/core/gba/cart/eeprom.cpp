// Serial EEPROM backup memory: 512 bytes (6-bit block addresses) or 8 KiB (14-bit), driven bit by bit by DMA.
#include <cstring>
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/util.h"

u8 eepromData[0x2000];
int eepromSize = 512;
int eepromMask = 0x1000000;
bool eepromInUse;

enum { EEPROM_IDLE, EEPROM_READADDRESS, EEPROM_READDATA, EEPROM_READDATA2, EEPROM_WRITEDATA };

static int eepromMode;
static int eepromByte;
static int eepromBits;
static int eepromAddress;
static u8 eepromBuffer[16];
static u8 eepromInUseByte; // eepromInUse as stored in the state image (one raw byte)

static const variable_desc eepromSaveData[] = {
    {&eepromMode, sizeof(int)}, {&eepromByte, sizeof(int)},
    {&eepromBits, sizeof(int)}, {&eepromAddress, sizeof(int)},
    {&eepromInUseByte, 1},      {eepromData, 512},
    {eepromBuffer, 16},         {nullptr, 0},
};

// Carts with more than 16 MiB of ROM only see the EEPROM in the top 256 bytes of region 0x0D.
static void eepromUpdateMask() {
    eepromMask = gbaGetRomSize() > 0x1000000 ? 0x1FFFF00 : 0x1000000;
}

void eepromInit() {
    eepromSize = 512;
    eepromInUse = false;
    std::memset(eepromData, 0xFF, sizeof eepromData);
    // The shift buffer is in the state image: a new game's starts empty, not with the last game's command.
    std::memset(eepromBuffer, 0, sizeof eepromBuffer);
}

void eepromReset() {
    eepromMode = EEPROM_IDLE;
    eepromByte = 0;
    eepromBits = 0;
    eepromAddress = 0;
}

void eepromSetSize(int size) {
    eepromSize = size == 0x2000 ? 0x2000 : 512;
    eepromUpdateMask();
}

// Shifts one bit into the command/data buffer. The byte index is kept inside the buffer whatever the counters
// say, so a long DMA after a strange restored state cannot run past it.
static void eepromShiftIn(int bit) {
    if (eepromByte < 0 || eepromByte >= int(sizeof eepromBuffer)) eepromByte = 0;
    eepromBuffer[eepromByte] = u8((eepromBuffer[eepromByte] << 1) | bit);
    ++eepromBits;
    if ((eepromBits & 7) == 0) ++eepromByte;
}

void eepromWrite(u32, u8 value) {
    if (cpuDmaCount == 0) return;
    const int bit = value & 1;
    switch (eepromMode) {
    case EEPROM_IDLE:
        eepromByte = 0;
        eepromBits = 1;
        eepromBuffer[0] = u8(bit);
        eepromMode = EEPROM_READADDRESS;
        break;
    case EEPROM_READADDRESS: {
        eepromShiftIn(bit);
        // The request's DMA length tells the address width: 17 or 81 bits carry 14 address bits.
        const bool wide = cpuDmaCount == 0x11 || cpuDmaCount == 0x51;
        const int needed = wide ? 17 : 9;
        if (eepromBits < needed) break;
        if (wide) {
            eepromSize = 0x2000;
            eepromAddress = ((eepromBuffer[0] & 0x3F) << 8) | eepromBuffer[1];
        } else {
            eepromSize = 512;
            eepromAddress = eepromBuffer[0] & 0x3F;
        }
        eepromInUse = true;
        eepromUpdateMask();
        if (eepromBuffer[0] & 0x40) {
            // Read request: the bit just received was the stop bit.
            eepromBits = 0;
            eepromByte = 0;
            eepromMode = EEPROM_READDATA;
        } else {
            // Write request: the bit just received is already the first data bit.
            eepromBuffer[0] = u8(bit);
            eepromBits = 1;
            eepromByte = 0;
            eepromMode = EEPROM_WRITEDATA;
        }
        break;
    }
    case EEPROM_READDATA:
    case EEPROM_READDATA2:
        eepromMode = EEPROM_IDLE; // any write aborts a read in progress
        break;
    case EEPROM_WRITEDATA:
        if (eepromBits >= 64) {
            // The 65th bit is the stop bit.
            eepromMode = EEPROM_IDLE;
            eepromByte = 0;
            eepromBits = 0;
            break;
        }
        eepromShiftIn(bit);
        if (eepromBits == 64) {
            std::memcpy(&eepromData[(eepromAddress & 0x3FF) * 8], eepromBuffer, 8);
            eepromInUse = true;
        }
        break;
    default: break;
    }
}

int eepromRead(u32) {
    switch (eepromMode) {
    case EEPROM_IDLE:
    case EEPROM_READADDRESS:
    case EEPROM_WRITEDATA: return 1; // ready
    case EEPROM_READDATA:
        // Four preamble bits of 0 before the data.
        if (++eepromBits >= 4) {
            eepromMode = EEPROM_READDATA2;
            eepromBits = 0;
            eepromByte = 0;
        }
        return 0;
    case EEPROM_READDATA2: {
        const int address = (eepromAddress * 8 + eepromByte) & 0x1FFF;
        const int bit = (eepromData[address] >> (7 - (eepromBits & 7))) & 1;
        ++eepromBits;
        if ((eepromBits & 7) == 0) ++eepromByte;
        if (eepromBits >= 64) eepromMode = EEPROM_IDLE;
        return bit;
    }
    default: return 0;
    }
}

void eepromSaveGame(u8 *&stream) {
    eepromInUseByte = eepromInUse ? 1 : 0;
    utilWriteDataMem(stream, eepromSaveData);
    utilWriteIntMem(stream, eepromSize);
    utilWriteMem(stream, eepromData, sizeof eepromData);
}

void eepromReadGame(StateReader &stream) {
    utilReadDataMem(stream, eepromSaveData);
    eepromInUse = eepromInUseByte != 0;
    const int size = utilReadIntMem(stream);
    // The size decides how much of eepromData the frontend reads as save RAM: only the two chip sizes pass.
    eepromSize = size == 0x2000 ? 0x2000 : 512;
    utilReadMem(eepromData, stream, sizeof eepromData);

    // Counters from an image that do not fit their protocol phase put the chip back to idle.
    const unsigned mode = unsigned(eepromMode), bits = unsigned(eepromBits), byte = unsigned(eepromByte);
    bool fits = mode <= EEPROM_WRITEDATA && byte < 9 && bits < 66;
    if (fits) {
        switch (mode) {
        case EEPROM_READADDRESS: fits = bits < 17 && byte <= bits / 8; break;
        case EEPROM_READDATA: fits = bits < 4; break;
        case EEPROM_READDATA2: fits = bits < 64 && byte == bits / 8; break;
        case EEPROM_WRITEDATA: fits = bits <= 64 && byte == bits / 8; break;
        default: break;
        }
    }
    if (!fits) {
        eepromMode = EEPROM_IDLE;
        eepromByte = 0;
        eepromBits = 0;
    }
    eepromAddress &= 0x3FF;
}
