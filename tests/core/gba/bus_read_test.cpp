// GBA bus reads: mirrors, BIOS protection, open bus, rotation, cartridge, I/O, VRAM, backup, region ends.
#include <cstdlib>
#include "core/gba/bus_machine.h"

namespace {

using BusRead = GbaMachineTest;

// Rotates right by n bits. The case n == 0 is handled apart because v << 32 on a 32-bit value is
// undefined; the tests only pass 0, 8, 16 or 24. For example, rotr(0x44332211, 8) is 0x11443322.
u32 rotr(u32 v, int n) {
    return n == 0 ? v : (v >> n) | (v << (32 - n));
}

// A word written through the mirror must come back from the base at all three widths. Bytes are
// little-endian, so base + 9 holds lane 1 of 0xA1B2C3D4, which is 0xC3, and base + 10 holds the
// upper half, 0xA1B2. The last three checks test the other direction with a halfword write.
TEST_F(BusRead, EveryRegionMirrorsItsMemoryAtEveryWidth) {
    boot();
    struct Case {
        u32 base;   // first address of the region
        u32 mirror; // an address that must alias base
    } cases[] = {
        {0x02000000, 0x02040000}, {0x02000000, 0x02FC0000}, {0x03000000, 0x03008000},
        {0x03000000, 0x03FF8000}, {0x05000000, 0x05000400}, {0x07000000, 0x07FFFC00},
        {0x06000000, 0x06020000}, {0x06010000, 0x06018000}, // mode 0: the last 32 KiB repeat the 32 KiB below
    };
    // Mode 0 keeps 0x06018000 mapped. In modes 3 and 5 that range reads 0 (see the VRAM test
    // below), which would break the 0x06010000 case.
    DISPCNT = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mirror);
        CPUWriteMemory(c.mirror + 8, 0xA1B2C3D4);
        EXPECT_EQ(CPUReadMemory(c.base + 8), 0xA1B2C3D4u);
        EXPECT_EQ(CPUReadHalfWord(c.base + 10), 0xA1B2u);
        EXPECT_EQ(CPUReadByte(c.base + 9), 0xC3u);
        CPUWriteHalfWord(c.base + 12, 0x5566);
        EXPECT_EQ(CPUReadHalfWord(c.mirror + 12), 0x5566u);
        EXPECT_EQ(CPUReadMemory(c.mirror + 12) & 0xFFFF, 0x5566u);
    }
}

// A word read at base + k returns the aligned word rotated right by 8k bits. A byte read returns
// its own lane unrotated. A halfword read at an odd address returns the aligned halfword rotated
// right by 8 within 32 bits.
TEST_F(BusRead, UnalignedReadsRotateTheAlignedUnit) {
    boot();
    CPUWriteMemory(0x03000000, 0x44332211);
    CPUWriteMemory(0x02000000, 0x88776655);
    // The expected values are derived from an aligned read, so the same checks serve the two RAM
    // words written above and the ROM image, whose bytes differ in every lane.
    for (u32 base : {0x02000000u, 0x03000000u, 0x08000000u}) {
        const u32 word = CPUReadMemory(base);
        const u32 half = word & 0xFFFF;
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << std::hex << base + k);
            EXPECT_EQ(CPUReadMemory(base + k), rotr(word, int(8 * k)));
            EXPECT_EQ(CPUReadByte(base + k), (word >> (8 * k)) & 0xFF);
        }
        EXPECT_EQ(CPUReadHalfWord(base + 1), (half >> 8) | (half << 24));
        // base + 3 belongs to the halfword at base + 2, which is word >> 16; shifting that 16-bit
        // value left by 24 keeps only its low byte, in bits 24-31.
        EXPECT_EQ(CPUReadHalfWord(base + 3), ((word >> 16) >> 8) | ((word >> 16) << 24));
    }
    // Concrete trace: 0x44332211 rotated by 8 is 0x11443322, and the halfword 0x2211 rotated by 8
    // is 0x00000022 | 0x11000000.
    EXPECT_EQ(CPUReadMemory(0x03000001), 0x11443322u);
    EXPECT_EQ(CPUReadHalfWord(0x03000001), 0x11000022u);
}

// Each case sets r15 to choose whether the read comes from inside the BIOS. From outside, the
// protected word answers for the low 16 KiB and open bus (cpuPrefetch[1]) answers above it. At
// 0x3FFD the word is rotated by 8, and the halfword is the low half 0xF000 rotated by 8, which
// leaves 0xF0.
TEST_F(BusRead, BiosAnswersOnlyToCodeRunningInsideIt) {
    boot();
    cpuPrefetch[1] = 0xDEADBEEF; // open bus in ARM state
    struct Case {
        u32 r15, address, word, half, byte;
    } cases[] = {
        // Outside the BIOS: the protected word for the first 16 KiB, open bus above.
        {0x08000100, 0x00000000, 0xE129F000, 0xF000, 0x00},
        {0x08000100, 0x00000002, rotr(0xE129F000, 16), 0xE129, 0x29},
        {0x03000000, 0x00003FFD, rotr(0xE129F000, 8), 0xF0, 0xF0}, // low half, rotated; byte lane 1
        {0x08000100, 0x00004000, 0xDEADBEEF, 0xBEEF, 0xEF},
        {0x08000100, 0x00FFFFFE, rotr(0xDEADBEEF, 16), 0xBEEF, 0xAD},
        // Inside the BIOS: the image itself, repeating every 16 KiB.
        {0x00000100, 0x00000000, 0xEA000006, 0x0006, 0x06},
        {0x00000100, 0x00004004, 0xEA000093, 0x0093, 0x93},
        {0x00000100, 0x000002A4, 0x03007FF0, 0x7FF0, 0xF0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.r15 << " " << c.address);
        reg[15] = c.r15;
        EXPECT_EQ(CPUReadMemory(c.address), c.word);
        EXPECT_EQ(CPUReadHalfWord(c.address), c.half);
        EXPECT_EQ(CPUReadByte(c.address), c.byte);
    }
    // Writes of every width from code inside the BIOS leave the image unchanged: the first word
    // still reads 0xEA000006.
    reg[15] = 0x00000100;
    CPUWriteMemory(0x00000000, 0);
    CPUWriteHalfWord(0x00000000, 0);
    CPUWriteByte(0x00000000, 0);
    EXPECT_EQ(CPUReadMemory(0), 0xEA000006u);
}

// In ARM state the open bus is cpuPrefetch[1] alone. In Thumb state it depends on the region of
// r15 and on whether r15 is word-aligned. Regions 0x00 and 0x07 repeat the newer value when
// aligned and pair it with cpuPrefetch[0] otherwise. Region 0x03 swaps the order with alignment.
// Regions 0x02 and 0x0D repeat it. Regions 0x04, 0x0E and 0x01 give it alone with a zero upper
// half.
TEST_F(BusRead, OpenBusFollowsTheStateAndTheRegionOfTheFetch) {
    boot();
    cpuPrefetch[0] = 0x1111;
    cpuPrefetch[1] = 0x2222;
    struct Case {
        u8 arm;
        u32 r15;
        u32 expected;
    } cases[] = {
        {1, 0x08000100, 0x2222},     {0, 0x00000100, 0x22222222}, {0, 0x00000102, 0x22221111},
        {0, 0x07000000, 0x22222222}, {0, 0x07000002, 0x22221111}, {0, 0x03000000, 0x11112222},
        {0, 0x03000002, 0x22221111}, {0, 0x02000000, 0x22222222}, {0, 0x02000002, 0x22222222},
        {0, 0x0D000002, 0x22222222}, {0, 0x04000000, 0x2222},     {0, 0x0E000000, 0x2222},
        {0, 0x01000002, 0x2222},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.r15 << " arm " << int(c.arm));
        armState = c.arm;
        reg[15] = c.r15;
        // The same value must then appear from unmapped reads at every width: rotated by the
        // address for words, its low half for halfwords, and lane 3 (its top byte) for the byte
        // read at 0x01000003.
        EXPECT_EQ(CPUReadOpenBus(), c.expected);
        EXPECT_EQ(CPUReadMemory(0x01000000), c.expected);
        EXPECT_EQ(CPUReadMemory(0x10000001), rotr(c.expected, 8));
        EXPECT_EQ(CPUReadHalfWord(0xF0000000), c.expected & 0xFFFF);
        EXPECT_EQ(CPUReadByte(0x01000003), c.expected >> 24);
    }

    // A running DMA owns the bus.
    cpuDmaRunning = true;
    // While cpuDmaRunning is set, reads that would otherwise give open bus return cpuDmaBusValue
    // instead, both for the BIOS area above 16 KiB and for 0x040000B0. The flag is cleared
    // afterwards so nothing later in the test sees it.
    cpuDmaBusValue = 0x12345678;
    EXPECT_EQ(CPUReadMemory(0x00004000), 0x12345678u);
    EXPECT_EQ(CPUReadHalfWord(0x040000B0), 0x5678u);
    cpuDmaRunning = false;
}

// A load into the PC that lands in an unmapped region leaves the loaded word on the bus, and the
// fetches there read it back: the CPU executes the word it loaded. Mapped targets and a reset leave
// the unmapped fetch word alone or clear it.
TEST_F(BusRead, UnmappedFetchAfterALoadIntoThePcSeesTheLoadedWord) {
    // Before any load into the PC, an unmapped fetch reads 0; a load to the mapped 0x08000040 must
    // leave that unchanged.
    boot();
    EXPECT_EQ(mapReadWord(0xE12FFF18), 0u);
    busLoadIntoPc(0x08000040);
    EXPECT_EQ(mapReadWord(0x10000000), 0u) << "a mapped target changes nothing";
    busLoadIntoPc(0xE12FFF19); // BX R9, loaded as an address
    // The fetch addresses span the target itself, the next word and two other unmapped regions.
    // All of them return the one recorded word, so the value is not tied to the address it was
    // loaded from.
    for (u32 fetch : {0xE12FFF18u, 0xE12FFF1Cu, 0xE1300000u, 0x01000000u})
        EXPECT_EQ(mapReadWord(fetch), 0xE12FFF19u) << std::hex << fetch;
    CPUReset();
    EXPECT_EQ(mapReadWord(0xE12FFF18), 0u);
}

TEST_F(BusRead, PendingHblankDmaPutsItsSourceOnTheBus) {
    boot();
    armState = 1;
    cpuPrefetch[1] = 0xCAFEF00D;
    CPUWriteMemory(0x02000010, 0x04030201);
    bool pending = true;
    // The scheduler double answers true only for HblankDma and only while pending is set. This
    // lets the test switch the pending DMA off without touching the machine's scheduler.
    busDoubles::isScheduled = [&](int kind) { return pending && kind == HblankDma; };
    DM3CNT_H = 0x8000;
    dma3Source = 0x02000010;
    // Starting the clock at 1000 keeps now - 1 positive for the startsIn = -1 case.
    cpuAbsCycleSet(1000);
    struct Case {
        int64_t startsIn;
        bool source;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {-1, false}};
    for (const Case &c : cases) {
        g_hdmaActAbs = int64_t(cpuAbsCycleNow()) + c.startsIn;
        EXPECT_EQ(CPUReadOpenBus(), c.source ? 0x04030201u : 0xCAFEF00Du) << c.startsIn;
    }
    // Back inside the window, so the next two reads isolate the other two conditions: DM3CNT_H
    // cleared, then the scheduler reporting nothing pending.
    g_hdmaActAbs = int64_t(cpuAbsCycleNow()) + 2;
    DM3CNT_H = 0;
    EXPECT_EQ(CPUReadOpenBus(), 0xCAFEF00Du);
    DM3CNT_H = 0x8000;
    pending = false;
    EXPECT_EQ(CPUReadOpenBus(), 0xCAFEF00Du);
    // Both conditions are restored so the edge reads below take the source path.
    pending = true;

    // A source in the last bytes of a memory wraps inside it rather than reading past its end.
    struct Edge {
        u32 source;
        u8 *memory;
        u32 size;
    } edges[] = {{0x00003FFF, g_bios, 0x4000},        {0x02FFFFFD, g_workRAM, 0x40000},
                 {0x03007FFE, g_internalRAM, 0x8000}, {0x060FFFFF, g_vram, 0x20000},
                 {0x09FFFFFF, g_rom, 0x2000000},      {0x0E00FFFF, flashSaveMemory, 0x10000}};
    for (const Edge &e : edges) {
        dma3Source = e.source;
        // The sizes are powers of two, so masking gives the offset, and each of the four bytes is
        // masked again so the expected word wraps to the start of the memory. For 0x02FFFFFD in
        // the 0x40000-byte work RAM, the bytes come from offsets 0x3FFFD, 0x3FFFE, 0x3FFFF and 0,
        // assembled little-endian with no rotation.
        const u32 o = e.source & (e.size - 1);
        u32 expected = 0;
        for (u32 i = 0; i < 4; ++i)
            expected |= u32(e.memory[(o + i) & (e.size - 1)]) << (8 * i);
        EXPECT_EQ(CPUReadOpenBus(), expected) << std::hex << e.source;
    }
    dma3Source = 0x0B000000; // unmapped for fetches: the dummy word
    EXPECT_EQ(CPUReadOpenBus(), 0u);
}

// Past the 4 MiB image, each halfword reads its own halfword index, (offset >> 1) & 0xFFFF. So
// 0x08400000 gives 0x0000 and 0x0001, and its word is 0x00010000. At 0x09FFFFFE the index gives
// 0xFFFF, and the aligned word 0xFFFFFFFE is rotated by 16. The expected byte is the low byte of
// the index even at odd addresses, so 0x08400003 reads 0x01.
TEST_F(BusRead, CartridgeSpaceReadsRomThenTheAddressPattern) {
    boot(0x400000);
    // Asserted so that the 0x400000 boundary used by the cases is the real end of the loaded
    // image.
    ASSERT_EQ(romSize, 0x400000);
    struct Case {
        u32 address, word, half, byte;
    } cases[] = {
        {0x08400000, 0x00010000, 0x0000, 0x00},
        {0x08400002, rotr(0x00010000, 16), 0x0001, 0x01},
        {0x08400004, 0x00030002, 0x0002, 0x02},
        {0x08400003, rotr(0x00010000, 24), 0x01000000, 0x01},
        {0x09FFFFFE, rotr(0xFFFFFFFE, 16), 0xFFFF, 0xFF},
        {0x0A400004, 0x00030002, 0x0002, 0x02}, // mirrors, including 0x0B
        {0x0B400004, 0x00030002, 0x0002, 0x02},
        {0x0C400004, 0x00030002, 0x0002, 0x02},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        EXPECT_EQ(CPUReadMemory(c.address), c.word);
        EXPECT_EQ(CPUReadHalfWord(c.address), c.half);
        EXPECT_EQ(CPUReadByte(c.address), c.byte);
    }
    // The last unit inside the image still reads the image.
    const u32 last = 0x3FFFFC;
    // Built in little-endian order from testRomByte, the same function that filled the image, and
    // read both at 0x08 and through the 0x0A mirror.
    const u32 lastWord = u32(testRomByte(last)) | u32(testRomByte(last + 1)) << 8 |
                         u32(testRomByte(last + 2)) << 16 | u32(testRomByte(last + 3)) << 24;
    EXPECT_EQ(CPUReadMemory(0x08000000 + last), lastWord);
    EXPECT_EQ(CPUReadMemory(0x0A000000 + last), lastWord);
    EXPECT_EQ(CPUReadHalfWord(0x08000000 + last + 2), lastWord >> 16);
    EXPECT_EQ(CPUReadByte(0x08000000 + last + 3), lastWord >> 24);
}

TEST_F(BusRead, EepromWindowAndGpioRegistersShadowTheRom) {
    boot(0x400000);
    // With the EEPROM enabled and eepromMask 0x01000000, the listed addresses in 0x09 and 0x0B
    // read 0 at every width, while 0x08000001 still reads the image.
    cpuEEPROMEnabled = true;
    eepromMask = 0x01000000;
    for (u32 a : {0x09000000u, 0x09000003u, 0x09FFFFFEu, 0x0B000000u}) {
        EXPECT_EQ(CPUReadMemory(a), 0u) << std::hex << a;
        EXPECT_EQ(CPUReadHalfWord(a), 0u) << std::hex << a;
        EXPECT_EQ(CPUReadByte(a), 0u) << std::hex << a;
    }
    EXPECT_EQ(CPUReadByte(0x08000001), testRomByte(1));
    EXPECT_EQ(CPUReadByte(0x0B000003), 0u);
    cpuEEPROMEnabled = false;
    EXPECT_EQ(CPUReadByte(0x0B000003), 0x01u); // the address pattern past the image

    std::vector<u32> asked;
    // The double records each address it is asked for. The final check therefore proves that only
    // halfword reads of 0xC4, 0xC6 and 0xC8 reach it; 0xCA, byte reads and the odd addresses never
    // do.
    busDoubles::rtcRead = [&](u32 a) {
        asked.push_back(a);
        return u16(0x0ABC);
    };
    EXPECT_EQ(CPUReadHalfWord(0x080000C4), 0x0ABCu);
    EXPECT_EQ(CPUReadHalfWord(0x080000C6), 0x0ABCu);
    EXPECT_EQ(CPUReadHalfWord(0x080000C8), 0x0ABCu);
    EXPECT_EQ(CPUReadHalfWord(0x080000CA), u32(testRomByte(0xCA)) | u32(testRomByte(0xCB)) << 8);
    EXPECT_EQ(CPUReadByte(0x080000C4), testRomByte(0xC4)); // only halfword reads see the port
    // The addresses around and between the registers, odd ones included, read the ROM.
    for (u32 a : {0x080000C2u, 0x080000C5u, 0x080000C7u, 0x080000C9u}) {
        // Masking with 0xFE gives the aligned halfword because all the addresses are below 0x100.
        // An odd address such as 0xC5 then expects that halfword rotated right by 8 within 32
        // bits.
        const u32 half = u32(testRomByte(a & 0xFE)) | u32(testRomByte((a & 0xFE) + 1)) << 8;
        EXPECT_EQ(CPUReadHalfWord(a), (a & 1) ? (half >> 8) | (half << 24) : half) << std::hex << a;
    }
    EXPECT_EQ(asked, (std::vector<u32>{0x080000C4, 0x080000C6, 0x080000C8}));
}

TEST_F(BusRead, EepromRegionReturnsTheSerialBitUnrotated) {
    boot();
    armState = 1;
    cpuPrefetch[1] = 0x11223344;
    // With the EEPROM enabled, reads of 0x0D return the double's value unrotated, even for a word
    // at 0x0D000003, and a byte read keeps only its low byte, 0x01. Once it is disabled, the same
    // area gives the rotated open bus, and the byte at 0x0D000002 gives lane 2 of 0x11223344,
    // which is 0x22.
    busDoubles::eepromRead = [](u32) { return 0x101; };
    cpuEEPROMEnabled = true;
    EXPECT_EQ(CPUReadMemory(0x0D000003), 0x101u);
    EXPECT_EQ(CPUReadHalfWord(0x0D000001), 0x101u);
    EXPECT_EQ(CPUReadByte(0x0D000000), 0x01u);
    cpuEEPROMEnabled = false;
    EXPECT_EQ(CPUReadMemory(0x0D000001), rotr(0x11223344, 8));
    EXPECT_EQ(CPUReadHalfWord(0x0D000001), (0x3344u >> 8) | (0x3344u << 24));
    EXPECT_EQ(CPUReadByte(0x0D000002), 0x22u);
}

TEST_F(BusRead, IoReadsApplyReadabilityMasksAndSideEffects) {
    boot();
    armState = 1;
    cpuPrefetch[1] = 0x99887766;
    // The registers are filled with ones or a known pattern so each expected halfword shows
    // exactly which bits the read mask lets through: 0x064 reads 0x4000 and 0x072 reads 0xE000.
    busStore16(g_ioMem + 0x064, 0xFFFF);
    busStore16(g_ioMem + 0x068, 0xFFFF);
    busStore16(g_ioMem + 0x070, 0xFFFF);
    busStore16(g_ioMem + 0x072, 0xFFFF);
    busStore16(g_ioMem + 0x078, 0xFFFF);
    busStore16(g_ioMem + 0x07C, 0xFFFF);
    busStore16(g_ioMem + 0x134, 0x1234);
    busStore16(g_ioMem + 0x136, 0x5678);
    busStore32(g_ioMem + 0x0B0, 0xAAAAAAAA);
    busStore16(g_ioMem + 0x048, 0x3F3F);
    busStore16(g_ioMem + 0x04A, 0x1F1F);
    struct Half {
        u32 address, value;
    } halves[] = {
        {0x04000064, 0x4000},
        {0x0400006C, 0x0000},
        {0x04000068, 0xFFC0},
        {0x04000070, 0x00E0},
        {0x04000072, 0xE000},
        {0x04000078, 0xFF00},
        {0x0400007C, 0x40FF},
        {0x04000134, 0x1234},
        {0x04000136, 0x0000}, // unused half of a readable word reads 0
        {0x040000B0, 0x7766},
        {0x04000400, 0x7766}, // write-only and outside the block: open bus
        {0x04000049, (0x3F3Fu >> 8) | (0x3F3Fu << 24)},
    };
    // 0x0B0 reads open bus 0x7766 although 0xAAAAAAAA is stored there, and the odd halfword 0x049
    // is the stored 0x3F3F rotated right by 8.
    for (const Half &h : halves)
        EXPECT_EQ(CPUReadHalfWord(h.address), h.value) << std::hex << h.address;
    EXPECT_EQ(CPUReadMemory(0x04000048), 0x1F1F3F3Fu);
    EXPECT_EQ(CPUReadMemory(0x04000134), 0x1234u); // upper half unreadable: 0, not open bus
    // Whole words of the unreadable area give cpuPrefetch[1] as is; at 0x402, whose low two bits
    // are 2, it comes rotated by 16.
    EXPECT_EQ(CPUReadMemory(0x040000B0), 0x99887766u);
    EXPECT_EQ(CPUReadMemory(0x04000402), rotr(0x99887766, 16));
    EXPECT_EQ(CPUReadByte(0x04000136), 0x88u); // byte readability is per byte: open bus lane 2
    // 0x135 is a readable byte of the 0x134 register, so it gives the stored 0x12, while 0x136
    // beside it falls to open bus.
    EXPECT_EQ(CPUReadByte(0x04000135), 0x12u);
    EXPECT_EQ(CPUReadByte(0x04000065), 0xFFu); // bytes take no read mask

    // With the stored byte at 0x084 zeroed, every width returning 0x8F shows the value comes from
    // the double, and the 0x55 stored at 0x086 never appears in the upper half.
    busDoubles::soundReadNR52 = [] { return u8(0x8F); };
    g_ioMem[0x084] = 0x00;
    g_ioMem[0x086] = 0x55;
    EXPECT_EQ(CPUReadByte(0x04000084), 0x8Fu);
    EXPECT_EQ(CPUReadHalfWord(0x04000084), 0x8Fu);
    EXPECT_EQ(CPUReadMemory(0x04000084), 0x8Fu); // 0x086 is not readable

    // Reading the joybus receive word acknowledges it; a halfword read does not.
    busStore16(g_ioMem + 0x158, 0x0003);
    CPUReadHalfWord(0x04000150);
    CPUReadHalfWord(0x04000152);
    EXPECT_EQ(busLoad16(g_ioMem + 0x158), 0x0003u);
    CPUReadMemory(0x04000150);
    // The word read cleared the value 2 in 0x158, taking 0x0003 to 0x0001, after the two halfword
    // reads had left it intact.
    EXPECT_EQ(busLoad16(g_ioMem + 0x158), 0x0001u);
}

TEST_F(BusRead, DebugPortAnswersBeforeTheOpenBus) {
    boot();
    armState = 1;
    cpuPrefetch[1] = 0x99887766;
    std::vector<u32> asked;
    // The double answers only 0x04FFF780 and returns false for every other address, so those reads
    // fall through. The recorded list shows it is consulted on each halfword read in I/O space,
    // inside or outside the register block, before open bus.
    busDoubles::debugRead16 = [&](u32 a, u16 *v) {
        asked.push_back(a);
        if (a != 0x04FFF780) return false;
        *v = 0x1DEA;
        return true;
    };
    EXPECT_EQ(CPUReadHalfWord(0x04FFF780), 0x1DEAu);
    EXPECT_EQ(CPUReadHalfWord(0x04000800), 0x7766u);
    EXPECT_EQ(CPUReadHalfWord(0x040000B0), 0x7766u);
    EXPECT_EQ(asked, (std::vector<u32>{0x04FFF780, 0x04000800, 0x040000B0}));
}

TEST_F(BusRead, TimerCounterIsLiveForHalfwordsAndStoredForBytes) {
    boot();
    busStore16(g_ioMem + 0x100, 0x1234);
    busStore16(g_ioMem + 0x102, 0x00C0);
    // Forcing the enable phase to 0 makes the live counter depend only on the cycle count.
    // Counting starts 2 cycles after the enable at 1000, one count per cycle, so 1012 gives 0xFF00
    // + 10 = 0xFF0A.
    busDoubles::timerEnablePhase = [](int) { return 0u; };
    timer0On = true;
    timerReloadAtEnable[0] = 0xFF00;
    timer0Reload = 0xFF00;
    timer0ClockReload = 0;
    timerEnableAbsCycle[0] = 1000;
    struct Case {
        uint64_t now;
        u16 counter;
    } cases[] = {
        {1000, 0xFF00},         {1002, 0xFF00},         {1012, 0xFF0A},
        {1002 + 0x100, 0xFF00}, {1002 + 0x105, 0xFF05}, // wrapped once, reloaded
    };
    // After 0x100 counts from 0xFF00, the counter overflows and reloads 0xFF00, so 1002 + 0x105
    // reads 0xFF05. Words carry the stored control 0x00C0 in their upper half, and bytes read the
    // stored 0x34, never the live count.
    for (const Case &c : cases) {
        cpuAbsCycleSet(c.now);
        EXPECT_EQ(CPUReadHalfWord(0x04000100), c.counter) << c.now;
        EXPECT_EQ(CPUReadMemory(0x04000100), 0x00C00000u | c.counter) << c.now;
        EXPECT_EQ(CPUReadByte(0x04000100), 0x34u);
    }
    // Prescaler 64: one count per 64 cycles.
    timer0ClockReload = 6;
    // Three full periods of 64 cycles after counting starts, plus 10 spare cycles, give three
    // counts: 0xFF03.
    cpuAbsCycleSet(1002 + 64 * 3 + 10);
    EXPECT_EQ(CPUReadHalfWord(0x04000100), 0xFF03u);
    // Count-up timers and stopped timers keep the stored value.
    timer1On = true;
    // Set up as a count-up timer, timer 1 reads its stored 0x4321 unchanged; once both timers are
    // off, timer 0 reads its stored 0x1234.
    TM1CNT = 0x0084;
    busStore16(g_ioMem + 0x104, 0x4321);
    EXPECT_EQ(CPUReadHalfWord(0x04000104), 0x4321u);
    timer0On = false;
    timer1On = false;
    TM1CNT = 0;
    EXPECT_EQ(CPUReadHalfWord(0x04000100), 0x1234u);
}

TEST_F(BusRead, DispstatHblankFlagFlipsJustBeforeTheLcdEvent) {
    // Both variables are cleared before boot so the flag timing checked below does not depend on
    // the environment the tests run in.
    unsetenv("TOVRIK_DSTAT_OFF");
    unsetenv("TOVRIK_DSTAT_ON");
    boot();
    lcdNextEventAbsCycle = 5000;
    struct Case {
        u16 stored;
        int64_t before; // cycles before the LCD event
        u32 seen;
    } cases[] = {
        {0x0000, 4, 0x0000},  {0x0000, 3, 0x0002},  {0x0000, 0, 0x0002},
        {0x0003, 7, 0x0003},  {0x0003, 6, 0x0003}, // HBlank set: bias -6 reaches the event only after it
        {0x0003, -6, 0x0001}, {0x0003, -5, 0x0003},
    };
    // When the flag is clear in storage, it reads as set (0x0002) from 3 cycles before the event
    // onward. When it is set, it reads set until 6 cycles after the event, where it drops to
    // 0x0001. In every case the stored value is left unchanged and the read time is recorded in
    // lastHblankPollCycle.
    for (const Case &c : cases) {
        busStore16(g_ioMem + 0x004, c.stored);
        // A negative before puts the clock past the event: -6 gives 5006.
        cpuAbsCycleSet(uint64_t(5000 - c.before));
        EXPECT_EQ(CPUReadHalfWord(0x04000004), c.seen) << c.stored << " " << c.before;
        EXPECT_EQ(lastHblankPollCycle, int64_t(cpuAbsCycleNow()));
        EXPECT_EQ(busLoad16(g_ioMem + 0x004), c.stored);
        EXPECT_EQ(CPUReadByte(0x04000004), c.stored & 0xFF); // bytes see the stored flag
    }
}

TEST_F(BusRead, VramHidesTheBitmapHoleAndRepeatsItsUpperHalf) {
    boot();
    // Each word holds 0x01000000 | its own offset, so a read tells which offset it came from, and
    // a hole that reads 0 cannot be mistaken for word 0.
    for (u32 k = 0; k < 0x20000; k += 4)
        busStore32(g_vram + k, 0x01000000 | k);
    struct Case {
        u16 mode;
        u32 address, word;
    } cases[] = {
        {3, 0x06018000, 0},          {3, 0x0601BFFC, 0},          {5, 0x06018000, 0},
        {3, 0x0601C000, 0x01014000}, {3, 0x06017FFC, 0x01017FFC}, {0, 0x06018000, 0x01010000},
        {2, 0x0601BFFC, 0x01013FFC}, {0, 0x0601FFFC, 0x01017FFC}, {0, 0x06020004, 0x01000004},
        {0, 0x06FFFFFC, 0x01017FFC},
    };
    // The cases show that modes 3 and 5 read 0 from 0x18000 to 0x1BFFF while mode 2 does not.
    // Above 0x18000 each address maps 32 KiB lower (0x1C000 to 0x14000, 0x1FFFC to 0x17FFC), and
    // the whole 0x20000 bytes repeat through 0x06FFFFFF.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " mode " << c.mode);
        DISPCNT = c.mode;
        EXPECT_EQ(CPUReadMemory(c.address), c.word);
        EXPECT_EQ(CPUReadHalfWord(c.address + 2), c.word >> 16);
        EXPECT_EQ(CPUReadByte(c.address + 3), c.word >> 24);
    }
}

TEST_F(BusRead, BackupSpaceServesTheChipOrTheTiltSensor) {
    boot();
    // The chip double returns a >> 4 cut to a byte, so 0x0E000120 gives 0x12. Halfword and word
    // reads repeat that byte across every lane, also through the 0x0F mirror.
    busDoubles::flashRead = [](u32 a) { return u8(a >> 4); };
    busDoubles::sensorX = [] { return 0x3A5; };
    busDoubles::sensorY = [] { return 0x7C2; };
    coreOptions.saveType = GBA_SAVE_SRAM;
    cpuSramEnabled = true;
    EXPECT_EQ(CPUReadByte(0x0E000120), 0x12u);
    EXPECT_EQ(CPUReadHalfWord(0x0E000120), 0x1212u);
    EXPECT_EQ(CPUReadMemory(0x0F000120), 0x12121212u);
    // An odd halfword of the chip rotates within 32 bits; a misaligned word of one repeated byte reads the
    // same.
    EXPECT_EQ(CPUReadHalfWord(0x0E000341), 0x34000034u);
    EXPECT_EQ(CPUReadHalfWord(0x0E000342), 0x3434u);
    EXPECT_EQ(CPUReadMemory(0x0E000343), 0x34343434u);
    eepromInUse = true; // EEPROM activity shuts the region unless SRAM or Flash is on
    EXPECT_EQ(CPUReadByte(0x0E000120), 0x12u);
    cpuSramEnabled = false;
    // With SRAM disabled while eepromInUse is set, the region reads 0xFF.
    EXPECT_EQ(CPUReadByte(0x0E000120), 0xFFu);

    // With no save type the region serves the tilt sensor. 0x8200 and 0x8300 give X's low byte and
    // its high byte with 0x80 set (0x3A5 gives 0xA5 and 0x83). 0x8400 and 0x8500 give Y's low and
    // high bytes (0x7C2 gives 0xC2 and 0x07). The other listed addresses give 0xFF, except
    // 0x0E00F2FF, which also reads 0xA5.
    coreOptions.saveType = GBA_SAVE_NONE;
    struct Case {
        u32 address, byte;
    } cases[] = {{0x0E008200, 0xA5}, {0x0E008300, 0x83}, {0x0E008400, 0xC2}, {0x0E008500, 0x07},
                 {0x0E008600, 0xFF}, {0x0E00F2FF, 0xA5}, {0x0E000200, 0xFF}};
    for (const Case &c : cases)
        EXPECT_EQ(CPUReadByte(c.address), c.byte) << std::hex << c.address;
    EXPECT_EQ(CPUReadHalfWord(0x0E008301), 0xFFFFu); // all-ones, not rotated
    EXPECT_EQ(CPUReadMemory(0x0E008302), 0xFFFFFFFFu);
}

// Fetches through the map and reads through the accessors at the last bytes of every region, at every
// misalignment, stay inside the host buffers (checked by the sanitizer build).
TEST_F(BusRead, FetchesAtTheEndOfEveryRegionStayInBounds) {
    // With r15 inside the BIOS, BIOS reads return the image instead of the protected word, and
    // modes 0 and 3 cover both VRAM layouts. Stepping back 0 to 3 bytes from each end covers every
    // misalignment without leaving the region.
    boot();
    reg[15] = 0x00000100;
    const u32 ends[] = {0x00003FFF, 0x00FFFFFF, 0x01FFFFFF, 0x02FFFFFF, 0x03FFFFFF, 0x040003FF,
                        0x04FFFFFF, 0x05FFFFFF, 0x06FFFFFF, 0x07FFFFFF, 0x09FFFFFF, 0x0BFFFFFF,
                        0x0CFFFFFF, 0x0DFFFFFF, 0x0EFFFFFF, 0x0FFFFFFF, 0xFFFFFFFF};
    // Folding every result into sink keeps the reads from being dropped. The test has nothing to
    // compare, so it passes unless the sanitizer reports an out-of-bounds access.
    u32 sink = 0;
    for (u32 mode : {0u, 3u})
        for (u32 end : ends)
            for (u32 back = 0; back < 4; ++back) {
                DISPCNT = u16(mode);
                const u32 a = end - back;
                sink ^=
                    mapReadWord(a) ^ mapReadHalf(a) ^ CPUReadMemory(a) ^ CPUReadHalfWord(a) ^ CPUReadByte(a);
            }
    (void)sink;
    SUCCEED();
}

} // namespace
