// Game Boy bank controllers: MBC1 (and multicart), MBC2, MBC3, MBC5, HuC1, HuC3, MMM01, the TAMA5's RAM
// side and the two cheat devices; each switches banks by repointing pages of gbMemoryMap.
#include <cstring>
#include "core/gb/memory.h"
#include "core/gb/cart/mbc_internal.h"

mapperMBC1 gbDataMBC1;
mapperMBC2 gbDataMBC2;
mapperMBC3 gbDataMBC3;
mapperMBC5 gbDataMBC5;
mapperHuC1 gbDataHuC1;
mapperHuC3 gbDataHuC3;
mapperMMM01 gbDataMMM01;
mapperTAMA5 gbDataTAMA5;
mapperGS3 gbDataGS3 = {1};

namespace {

// Only the low nibble counts, so 0x0A and 0x1A both enable while 0x0B or 0x00 disable.
int32_t enableBit(u8 value) {
    return (value & 0x0F) == 0x0A ? 1 : 0;
}
// Banks are 16 KB, so bank 3 becomes offset 0xC000.
u32 bankOffset(int32_t bank) {
    return static_cast<u32>(bank) << 14;
}

// Switches a controller's RAM bank: the record always follows, the pages only on a board with RAM.
template <typename Record> void selectRamBank(Record &d, int32_t bank) {
    d.ramBank = bank;
    d.ramOffset = static_cast<int32_t>(gbRamOffsetOf(bank));
    gbMapRamBank(static_cast<u32>(d.ramOffset));
}

// HuC1 and MMM01 share the MBC1-style 0x4000 register: a RAM bank in banking mode 1, the ROM's upper
// bits in mode 0. True when it took the upper bits, so the caller remaps its ROM.
template <typename Record> bool ramBankOrHighBits(Record &d, u8 value) {
    // The RAM is remapped only when the two-bit bank actually changes.
    if (d.bankingMode) {
        if ((value & 3) != d.ramBank) selectRamBank(d, value & 3);
        return false;
    }
    d.romHighBits = value & 3;
    return true;
}

// Upper bits select a 512 KB block: romBank 5 with romHighBits 2 gives 0x14000 | 0x100000 =
// 0x114000.
template <typename Record> u32 bankWithHighBits(const Record &d) {
    return static_cast<u32>(d.romBank) << 14 | static_cast<u32>(d.romHighBits) << 19;
}

// Stores are dropped when RAM is disabled or the board has none.
void storeWhenEnabled(int32_t enabled, u16 address, u8 value) {
    if (enabled && g_gbCartData.ramSize != 0) gbStoreCartRam(address, value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MBC1
// ---------------------------------------------------------------------------------------------
namespace {

// A multicart wires only four bank lines to the game, so the upper bits pick one of four 256 KB games.
void mbc1Remap() {
    // The zero check looks at all five low bits before the multicart mask, so on a multicart
    // romBank 0x10 becomes 0 and maps the game's own bank 0. Example without multicart: romBank 2
    // and romHighBits 1 give (2 | 0x20) << 14 = 0x88000.
    mapperMBC1 &d = gbDataMBC1;
    const bool multicart = d.multicart != 0;
    const u32 high = static_cast<u32>(d.romHighBits) << (multicart ? 4 : 5);
    const u32 low = (d.romBank & 0x1F) ? static_cast<u32>(d.romBank) : 1u;
    gbMapRomBank(((low & (multicart ? 0x0F : 0x1F)) | high) << 14);
    // In banking mode 1 the upper bits also move the 0x0000-0x3FFF window; in mode 0 it stays at
    // offset 0.
    gbMapRomBank0(d.bankingMode ? high << 14 : 0);
    // The RAM bank follows the upper bits only in mode 1, otherwise bank 0; a board without RAM
    // keeps its RAM record untouched.
    if (g_gbCartData.ramSize != 0) selectRamBank(d, d.bankingMode ? d.romHighBits : 0);
}

} // namespace

// Address bits 13 and 14 pick the register: 0x0000-0x1FFF enable, 0x2000-0x3FFF low bank,
// 0x4000-0x5FFF upper bits, 0x6000-0x7FFF banking mode. Every bank or mode write remaps all
// windows, even when the value is unchanged.
void mapperMBC1ROM(u16 address, u8 value) {
    switch (address & 0x6000) {
    case 0x0000: gbDataMBC1.ramEnable = enableBit(value); break;
    case 0x2000:
        gbDataMBC1.romBank = value & 0x1F;
        mbc1Remap();
        break;
    case 0x4000:
        gbDataMBC1.romHighBits = value & 3;
        mbc1Remap();
        break;
    default:
        gbDataMBC1.bankingMode = value & 1;
        mbc1Remap();
        break;
    }
}

void mapperMBC1RAM(u16 address, u8 value) {
    storeWhenEnabled(gbDataMBC1.ramEnable, address, value);
}

u8 mapperMBC1ReadRAM(u16 address) {
    // Disabled or absent RAM reads as 0xFF.
    return gbDataMBC1.ramEnable && g_gbCartData.ramSize != 0 ? gbPageByte(address) : 0xFF;
}

void memoryUpdateMapMBC1() {
    mbc1Remap();
}

bool gbIsMBC1Multicart() {
    // A 1 MB image is a multicart when the 48 header bytes at 0x104 recur at the same place in the
    // game starting at 0x40000; a null image is never one.
    return gbRom && g_gbCartData.romSize == 0x100000 && std::memcmp(gbRom + 0x104, gbRom + 0x40104, 48) == 0;
}

// ---------------------------------------------------------------------------------------------
// MBC2: 512 half-bytes of RAM inside the controller; address bit 8 splits its two registers
// ---------------------------------------------------------------------------------------------
void mapperMBC2ROM(u16 address, u8 value) {
    // MBC2 registers exist only in 0x0000-0x3FFF; higher writes are ignored.
    if (address >= 0x4000) return;
    if (address & 0x100) {
        // Four bank bits, with 0 forced to 1, so banks run 1-15 and the window is remapped only on
        // change.
        const int32_t bank = (value & 0x0F) ? (value & 0x0F) : 1;
        if (bank != gbDataMBC2.romBank) {
            gbDataMBC2.romBank = bank;
            gbMapRomBank(bankOffset(bank));
        }
    } else {
        gbDataMBC2.ramEnable = enableBit(value);
    }
}

// Only four data lines exist: the upper nibble reads back as ones.
void mapperMBC2RAM(u16 address, u8 value) {
    if (gbDataMBC2.ramEnable && g_gbCartData.ramSize != 0) {
        // The index is masked to nine bits, so the 512 cells repeat across the whole RAM area,
        // always through page 10.
        gbMemoryMap[10][address & 0x1FF] = value | 0xF0;
        systemSaveUpdateCounter = 30;
    }
}

u8 mapperMBC2ReadRAM(u16 address) {
    // Unlike the store, the read does not check whether the board has RAM.
    return gbDataMBC2.ramEnable ? gbMemoryMap[10][address & 0x1FF] : 0xFF;
}

void memoryUpdateMapMBC2() {
    gbMapRomBank(bankOffset(gbDataMBC2.romBank));
    // Both RAM pages point at the start of gbRam, so 0xA000 and 0xB000 see the same cells.
    if (gbRam) gbMemoryMap[10] = gbMemoryMap[11] = gbRam;
}

// ---------------------------------------------------------------------------------------------
// MBC3: RAM banks 0-7 or, selected through the same register, the clock registers 0x08-0x0C
// ---------------------------------------------------------------------------------------------
void mapperMBC3ROM(u16 address, u8 value) {
    mapperMBC3 &d = gbDataMBC3;
    switch (address & 0x6000) {
    case 0x0000: d.ramEnable = enableBit(value); break;
    case 0x2000: {
        // The 4 MB boards wire all eight bank lines.
        int32_t bank = g_gbCartData.romSize == 0x400000 ? value : (value & 0x7F);
        if (bank == 0) bank = 1;
        if (bank != d.romBank) {
            d.romBank = bank;
            gbMapRomBank(bankOffset(bank));
        }
        break;
    }
    case 0x4000:
        // Values 0-7 pick a RAM bank; higher values pick a clock register only when the board has
        // a clock and RAM is enabled. ramBank -1 then routes the RAM area to the clock, and a
        // value past 0x0C reads back as 0xFF through gbMBC3ReadClock.
        if (value <= 7) {
            // Because clock selection leaves ramBank at -1, returning to any RAM bank always
            // remaps.
            if (value != d.ramBank) selectRamBank(d, value);
        } else if (g_gbCartData.hasRealTimeClock && d.ramEnable) {
            d.clockSelect = value;
            d.ramBank = -1;
        }
        break;
    default:
        // gbMBC3Latch copies the live clock into the latched registers on a 0 then 1 sequence.
        if (g_gbCartData.hasRealTimeClock) gbMBC3Latch(value);
        break;
    }
}

void mapperMBC3RAM(u16 address, u8 value) {
    const mapperMBC3 &d = gbDataMBC3;
    if (!d.ramEnable) return;
    // The enable flag was already checked above, so 1 is passed.
    if (d.ramBank >= 0)
        storeWhenEnabled(1, address, value);
    else if (g_gbCartData.hasRealTimeClock)
        gbMBC3WriteClock(value);
}

u8 mapperMBC3ReadRAM(u16 address) {
    const mapperMBC3 &d = gbDataMBC3;
    if (!d.ramEnable) return 0xFF;
    if (d.ramBank >= 0) return gbPageByte(address);
    return g_gbCartData.hasRealTimeClock ? gbMBC3ReadClock() : 0xFF;
}

void memoryUpdateMapMBC3() {
    gbMapRomBank(bankOffset(gbDataMBC3.romBank));
    // While a clock register is selected no RAM bank is mapped.
    if (gbDataMBC3.ramBank >= 0) gbMapRamBank(gbRamOffsetOf(gbDataMBC3.ramBank));
}

// ---------------------------------------------------------------------------------------------
// MBC5: nine bank bits, bank 0 allowed; on rumble boards RAM-bank bit 3 drives the motor
// ---------------------------------------------------------------------------------------------
namespace {
void mbc5MapRom() {
    // romBankHigh is bank bit 8, worth 256 × 16 KB = 1 << 22: high 1 with bank 3 gives 0x40C000.
    gbMapRomBank(static_cast<u32>(gbDataMBC5.romBankHigh) << 22 | bankOffset(gbDataMBC5.romBank));
}
} // namespace

void mapperMBC5ROM(u16 address, u8 value) {
    mapperMBC5 &d = gbDataMBC5;
    // Masking with 0x7000 separates 0x2000-0x2FFF (low bank byte) from 0x3000-0x3FFF (bank bit 8).
    switch (address & 0x7000) {
    case 0x0000:
    case 0x1000: d.ramEnable = enableBit(value); break;
    case 0x2000:
        // Bank 0 is a valid selection here; the window moves only when the value changes.
        if (value != d.romBank) {
            d.romBank = value;
            mbc5MapRom();
        }
        break;
    case 0x3000:
        if ((value & 1) != d.romBankHigh) {
            d.romBankHigh = value & 1;
            mbc5MapRom();
        }
        break;
    case 0x4000:
    case 0x5000: {
        int32_t bank = value & 0x0F;
        // Rumble boards pass bit 3 to the motor and keep three bank bits, so 0x0B switches the
        // motor on and selects bank 3.
        if (d.rumble) {
            systemCartridgeRumble((value & 0x08) != 0);
            bank = value & 0x07;
        }
        if (bank != d.ramBank) selectRamBank(d, bank);
        break;
    }
    default: break;
    }
}

void mapperMBC5RAM(u16 address, u8 value) {
    storeWhenEnabled(gbDataMBC5.ramEnable, address, value);
}

u8 mapperMBC5ReadRAM(u16 address) {
    return gbDataMBC5.ramEnable ? gbPageByte(address) : 0xFF;
}

void memoryUpdateMapMBC5() {
    mbc5MapRom();
    gbMapRamBank(gbRamOffsetOf(gbDataMBC5.ramBank));
}

// ---------------------------------------------------------------------------------------------
// HuC1
// ---------------------------------------------------------------------------------------------
void mapperHuC1ROM(u16 address, u8 value) {
    mapperHuC1 &d = gbDataHuC1;
    switch (address & 0x6000) {
    case 0x0000: d.ramEnable = enableBit(value); break;
    case 0x2000: {
        // Six bank bits, 0 forced to 1.
        const int32_t bank = (value & 0x3F) ? (value & 0x3F) : 1;
        if (bank != d.romBank) {
            d.romBank = bank;
            gbMapRomBank(bankOffset(bank));
        }
        break;
    }
    case 0x4000:
        // In mode 0 the upper bits were taken and the window is remapped with them; in mode 1 only
        // the RAM bank moves.
        if (ramBankOrHighBits(d, value)) gbMapRomBank(bankWithHighBits(d));
        break;
    // Changing the mode remaps nothing; it takes effect at the next 0x4000 write.
    default: d.bankingMode = value & 1; break;
    }
}

void mapperHuC1RAM(u16 address, u8 value) {
    storeWhenEnabled(gbDataHuC1.ramEnable, address, value);
}

void memoryUpdateMapHuC1() {
    gbMapRomBank(bankOffset(gbDataHuC1.romBank));
    gbMapRamBank(gbRamOffsetOf(gbDataHuC1.ramBank));
}

// ---------------------------------------------------------------------------------------------
// HuC3: the mode register chooses what the RAM area is (RAM, clock command, clock read)
// ---------------------------------------------------------------------------------------------
void mapperHuC3ROM(u16 address, u8 value) {
    mapperHuC3 &d = gbDataHuC3;
    switch (address & 0x6000) {
    case 0x0000:
        // Mode 10 enables RAM, 11 sends clock commands, 12 reads the clock nibble, 13 reads 1; any
        // other value disables RAM.
        d.modeRegister = value;
        d.ramEnable = value == 10 ? 1 : 0;
        if (value != 10) d.ramBank = -1; // so the next bank write remaps, whatever it selects
        break;
    case 0x2000:
        // Seven bank bits, 0 forced to 1, remapped on every write.
        d.romBank = (value & 0x7F) ? (value & 0x7F) : 1;
        gbMapRomBank(bankOffset(d.romBank));
        break;
    case 0x4000:
        if ((value & 3) != d.ramBank) selectRamBank(d, value & 3);
        break;
    default: break;
    }
}

void mapperHuC3RAM(u16 address, u8 value) {
    const mapperHuC3 &d = gbDataHuC3;
    // Writes in modes 12-14 are dropped; outside mode 11 they reach RAM only when mode 10 enabled
    // it.
    if (d.modeRegister == 11)
        gbHuC3Command(value);
    else if (d.modeRegister < 12 || d.modeRegister > 14)
        storeWhenEnabled(d.ramEnable, address, value);
}

// Reads outside modes 12 and 13 return the mapped byte whether or not RAM is enabled.
u8 mapperHuC3ReadRAM(u16 address) {
    switch (gbDataHuC3.modeRegister) {
    case 12: return static_cast<u8>(gbDataHuC3.clockNibble);
    case 13: return 1;
    default: return gbPageByte(address);
    }
}

void memoryUpdateMapHuC3() {
    gbMapRomBank(bankOffset(gbDataHuC3.romBank));
    gbMapRamBank(gbRamOffsetOf(gbDataHuC3.ramBank));
}

// ---------------------------------------------------------------------------------------------
// MMM01: a multi-game board; the base register moves the whole 0x0000-0x7FFF window
// ---------------------------------------------------------------------------------------------
namespace {
// Mode 1 places the bank inside a 256 KB base (romBase << 18); mode 0 uses the two upper bits in
// 512 KB steps. Example: mode 1, romBase 3, bank 2 gives 0xC0000 | 0x8000 = 0xC8000.
u32 mmm01RomOffset() {
    const mapperMMM01 &d = gbDataMMM01;
    const u32 base =
        d.bankingMode ? static_cast<u32>(d.romBase) << 18 : static_cast<u32>(d.romHighBits) << 19;
    return base | bankOffset(d.romBank);
}
} // namespace

void mapperMMM01ROM(u16 address, u8 value) {
    mapperMMM01 &d = gbDataMMM01;
    switch (address & 0x6000) {
    case 0x0000: d.ramEnable = enableBit(value); break;
    case 0x2000: {
        const int32_t bank = value ? value : 1;
        if (bank != d.romBank) {
            d.romBank = bank;
            gbMapRomBank(mmm01RomOffset());
        }
        break;
    }
    case 0x4000:
        if (ramBankOrHighBits(d, value)) {
            // Bit 6 of the value becomes bit 0 and bits 0-6 move up one: 0x43 gives 0x86 | 1 =
            // 0x87. romBase changes only in mode 0.
            d.romBase = ((value >> 6) & 1) | ((value << 1) & 0xFE);
            // The base also moves the 0x0000-0x3FFF window.
            gbMapRomBank0(static_cast<u32>(d.romBase) << 18);
            gbMapRomBank(bankWithHighBits(d));
        }
        break;
    default: d.bankingMode = value & 1; break;
    }
}

void mapperMMM01RAM(u16 address, u8 value) {
    storeWhenEnabled(gbDataMMM01.ramEnable, address, value);
}

void memoryUpdateMapMMM01() {
    mapperMMM01 &d = gbDataMMM01;
    // Each field is cut to its register width before mapping, so stored values beyond those widths
    // cannot enlarge the offsets.
    d.ramEnable = d.ramEnable ? 1 : 0;
    d.bankingMode = d.bankingMode ? 1 : 0;
    d.romBank &= 0xFF;
    if (d.romBank == 0) d.romBank = 1;
    d.ramBank &= 3;
    d.romHighBits &= 3;
    d.romBase &= 0xFF;
    gbMapRomBank0(static_cast<u32>(d.romBase) << 18);
    gbMapRomBank(d.bankingMode ? bankWithHighBits(d) : bankOffset(d.romBank));
    gbMapRamBank(gbRamOffsetOf(d.ramBank));
}

// ---------------------------------------------------------------------------------------------
// TAMA5: no ROM-area registers; everything goes through 0xA000/0xA001 (clocks.cpp)
// ---------------------------------------------------------------------------------------------
void mapperTAMA5RAM(u16 address, u8 value) {
    // The two ports go to the chip interface before any RAM store is considered.
    if (address == 0xA000 || address == 0xA001) {
        gbTAMA5Write(address, value);
        return;
    }
    // ramBank -1 blocks stores into the RAM pages.
    if (gbDataTAMA5.ramBank != -1) storeWhenEnabled(gbDataTAMA5.ramEnable, address, value);
}

u8 mapperTAMA5ReadRAM(u16 address) {
    // Chip results appear here because gbTAMA5Write places them in the 0xA000 page.
    return gbPageByte(address);
}

void memoryUpdateMapTAMA5() {
    gbMapRomBank(bankOffset(gbDataTAMA5.romBank));
    if (gbRam && g_gbCartData.ramSize != 0) {
        // The RAM area is split into two 4 KB pages of gbRam: page 10 at offset 0, page 11 at
        // 0x1000.
        gbMemoryMap[10] = gbRam;
        gbMemoryMap[11] = gbRam + 0x1000;
    }
}

// ---------------------------------------------------------------------------------------------
// Cheat devices: their register windows are RAM on the device, seen through the ROM image
// ---------------------------------------------------------------------------------------------
void mapperGGROM(u16 address, u8 value) {
    // Only 0x4001-0x4020 are writable, and the byte goes into the ROM image page mapped there.
    if (address >= 0x4001 && address <= 0x4020) gbPageByte(address) = value;
}

namespace {
void gs3MapRom() {
    // The bank counts 8 KB units, which fill the two 4 KB pages of 0x4000-0x5FFF.
    const u32 offset = gbRomOffset(static_cast<u32>(gbDataGS3.bank) << 13);
    gbMemoryMap[4] = gbRom + offset;
    gbMemoryMap[5] = gbRom + offset + 0x1000;
}
} // namespace

void mapperGS3ROM(u16 address, u8 value) {
    // Writes below 0x6000 are ignored; 0x7FE1 selects the bank, and any other address stores into
    // the mapped image page.
    if (address < 0x6000) return;
    if (address == 0x7FE1) {
        if (value != gbDataGS3.bank) {
            gbDataGS3.bank = value;
            gs3MapRom();
        }
        return;
    }
    gbPageByte(address) = value;
}

void memoryUpdateMapGS3() {
    gs3MapRom();
}
