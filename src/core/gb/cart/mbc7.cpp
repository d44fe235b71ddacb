// MBC7: ROM banking, the two-axis accelerometer and the 93LC56-style serial EEPROM behind 0xA080.
#include "core/gb/memory.h"
#include "core/gb/cart/mbc_internal.h"

mapperMBC7 gbDataMBC7;

namespace {

// EEPROM protocol states.
enum : int32_t { kIdle = 0, kOpcode = 1, kAddress = 2, kData = 3, kReadOut = 4, kWriteDone = 5 };

u16 storedWord(int32_t wordAddress) {
    const u32 a = 2 * (static_cast<u32>(wordAddress) & 0xFF);
    return static_cast<u16>(gbRam[a] << 8 | gbRam[a + 1]);
}

void storeWord(int32_t wordAddress, u32 word) {
    const u32 a = 2 * (static_cast<u32>(wordAddress) & 0xFF);
    gbRam[a] = static_cast<u8>(word >> 8); // words are stored high byte first
    gbRam[a + 1] = static_cast<u8>(word);
    systemSaveUpdateCounter = 30;
}

void shiftIn(mapperMBC7 &d, int bit) {
    d.shiftBuffer = static_cast<int32_t>(static_cast<u32>(d.shiftBuffer) << 1 | static_cast<u32>(bit));
    ++d.bitCount;
}

// One rising clock edge with data bit `bit` while a command is being received.
void clockIn(mapperMBC7 &d, int bit) {
    if (d.idle) {
        if (bit) { // start bit
            d.idle = 0;
            d.bitCount = 0;
            d.eepromState = kOpcode;
        }
        return;
    }
    switch (d.eepromState) {
    case kOpcode:
        shiftIn(d, bit);
        if (d.bitCount == 2) {
            d.opcode = d.shiftBuffer & 3;
            d.bitCount = 0;
            d.eepromState = kAddress;
        }
        break;
    case kAddress:
        shiftIn(d, bit);
        if (d.bitCount == 8) {
            d.wordAddress = d.shiftBuffer & 0xFF;
            d.bitCount = 0;
            d.eepromState = kData;
            if (d.opcode == 0) { // the top address bits extend opcode 0 into four commands
                switch (d.wordAddress >> 6) {
                case 3:
                    d.writeEnable = 1;
                    d.eepromState = kIdle;
                    break;
                case 0:
                    d.writeEnable = 0;
                    d.eepromState = kIdle;
                    break;
                default: break;
                }
            }
        }
        break;
    case kData:
        shiftIn(d, bit);
        switch (d.opcode) {
        case 0:
            if (d.bitCount < 16) break;
            if (d.writeEnable) {
                if ((d.wordAddress >> 6) == 1) { // write all
                    for (int w = 0; w < 256; ++w)
                        storeWord(w, static_cast<u32>(d.shiftBuffer));
                } else { // erase all
                    for (int w = 0; w < 256; ++w)
                        storeWord(w, 0xFFFF);
                }
            }
            d.eepromState = kWriteDone;
            d.bitCount = 0;
            break;
        case 1: // write: committed when chip select rises again
            if (d.bitCount < 16) break;
            d.dataOut = 0;
            d.eepromState = kWriteDone;
            d.bitCount = 0;
            break;
        case 2: // read: the word is loaded on the first data clock and shifted out on falling edges
            d.shiftBuffer = storedWord(d.wordAddress);
            d.eepromState = kReadOut;
            d.bitCount = 0;
            break;
        default: // erase one word
            if (d.bitCount < 16) break;
            d.dataOut = 0;
            d.shiftBuffer = 0xFFFF;
            d.eepromState = kWriteDone;
            d.bitCount = 0;
            break;
        }
        break;
    default: break;
    }
}

} // namespace

void mapperMBC7ROM(u16 address, u8 value) {
    mapperMBC7 &d = gbDataMBC7;
    switch (address & 0x6000) {
    case 0x2000: {
        const int32_t bank = (value & 0x7F) ? (value & 0x7F) : 1;
        if (bank != d.romBank) {
            d.romBank = bank;
            gbMapRomBank(static_cast<u32>(bank) << 14);
        }
        break;
    }
    case 0x4000:
        d.ramEnable = 0;
        if (value <= 7) {
            d.ramBank = value;
            d.ramOffset = static_cast<int32_t>(gbRamOffsetOf(value) & 0x6000);
            gbMemoryMap[10] = gbRam;
            gbMemoryMap[11] = gbRam;
        }
        break;
    default: break;
    }
}

// Registers repeat every 16 bytes: 0x20-0x50 the accelerometer (X low, X high, Y low, Y high), 0x80 the
// EEPROM's data-out line.
u8 mapperMBC7ReadRAM(u16 address) {
    const int r = ((address & 0xA0F0) - 0xA000) >> 4;
    switch (r) {
    case 2: return static_cast<u8>(systemGetSensorX());
    case 3: return static_cast<u8>(systemGetSensorX() >> 8);
    case 4: return static_cast<u8>(systemGetSensorY());
    case 5: return static_cast<u8>(systemGetSensorY() >> 8);
    case 8: return static_cast<u8>(gbDataMBC7.dataOut);
    default: return r <= 8 ? 0x00 : 0xFF;
    }
}

// The EEPROM port: bit 7 chip select, bit 6 serial clock, bit 1 data in.
void mapperMBC7RAM(u16 address, u8 value) {
    if (address != 0xA080) return;
    mapperMBC7 &d = gbDataMBC7;
    const int32_t oldSelect = d.chipSelect, oldClock = d.serialClock;
    d.chipSelect = (value >> 7) & 1;
    d.serialClock = (value >> 6) & 1;

    if (!oldSelect && d.chipSelect) {
        if (d.eepromState == kWriteDone) {
            if (d.writeEnable) storeWord(d.wordAddress, static_cast<u32>(d.shiftBuffer));
            d.dataOut = 1; // ready
        } else {
            d.idle = 1;
        }
        d.eepromState = kIdle;
    }
    if (!oldClock && d.serialClock) clockIn(d, (value >> 1) & 1);
    if (oldClock && !d.serialClock && d.eepromState == kReadOut) {
        d.dataOut = static_cast<int32_t>((static_cast<u32>(d.shiftBuffer) >> 15) & 1);
        d.shiftBuffer = static_cast<int32_t>(static_cast<u32>(d.shiftBuffer) << 1 & 0xFFFF);
        if (++d.bitCount == 16) {
            d.bitCount = 0;
            d.eepromState = kIdle;
        }
    }
}

void memoryUpdateMapMBC7() {
    gbMapRomBank(static_cast<u32>(gbDataMBC7.romBank) << 14);
}
