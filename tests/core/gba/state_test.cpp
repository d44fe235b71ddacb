// GBA save-state image: layout, round trip, refused images and hostile field values.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/core_options.h"
#include "core/gba/arm/arm.h"
#include "core/gba/bus.h"
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/gba/render/render.h"
#include "core/system.h"
#include "machine_power_on.h"

namespace {

constexpr size_t kImage = 723484;
// The I/O block, and in its unused part the record of what the fixed fields have no place for.
constexpr size_t kIoBlock = 582143;
constexpr size_t kReplayRecord = kIoBlock + 0x304;

u32 get32(const std::vector<u8> &v, size_t at) {
    return u32(v[at]) | (u32(v[at + 1]) << 8) | (u32(v[at + 2]) << 16) | (u32(v[at + 3]) << 24);
}
void put32(std::vector<u8> &v, size_t at, u32 x) {
    for (int i = 0; i < 4; ++i)
        v[at + size_t(i)] = u8(x >> (8 * i));
}

// A powered-on machine whose memories are buffers of the test's own.
struct GbaState : ::testing::Test {
    std::vector<u8> rom = std::vector<u8>(0x1000, 0), iwram = std::vector<u8>(0x8000),
                    pal = std::vector<u8>(0x400), ewram = std::vector<u8>(0x40000),
                    vram = std::vector<u8>(0x20000), oam = std::vector<u8>(0x400),
                    pix = std::vector<u8>(241 * 162 * 4), io = std::vector<u8>(0x400);

    void SetUp() override {
        gbatest::powerOnMachine();
        std::memcpy(&rom[0xA0], "STATETESTGMESTAT", 16);
        g_rom = rom.data();
        g_internalRAM = iwram.data();
        g_paletteRAM = pal.data();
        g_workRAM = ewram.data();
        g_vram = vram.data();
        g_oam = oam.data();
        g_pix = pix.data();
        g_ioMem = io.data();
        map[8] = {g_rom, 0xFFF};
        map[2] = {g_workRAM, 0x3FFFF};
        pristineRomSize = 0x1000;
        reg[16] = 0x1F;
        armMode = 0x1F;
        armState = 1;
        armNextPC = 0x08000100;
        coreOptions.saveType = GBA_SAVE_SRAM;
    }
    void TearDown() override { gbatest::powerOnMachine(); }
    static std::vector<u8> write() {
        std::vector<u8> buf(2000080);
        const unsigned n = CPUWriteState(buf.data());
        buf.resize(n);
        return buf;
    }
};

TEST_F(GbaState, LayoutOfAFreshImage) {
    DISPCNT = 0x1234;
    IRQTicks = 77;
    coreOptions.saveType = GBA_SAVE_FLASH;
    armMode = 0x13;
    std::vector<u8> img = write();
    ASSERT_EQ(img.size(), kImage);
    EXPECT_EQ(gbaStateStructSize(), 267u);
    EXPECT_EQ(get32(img, 0), 11u);
    EXPECT_EQ(std::memcmp(&img[4], "STATETESTGMESTAT", 16), 0);
    EXPECT_EQ(get32(img, 204) & 0xFFFF, 0x1234u);
    EXPECT_EQ(get32(img, 463), 0x13u);
    EXPECT_EQ(get32(img, 467), u32(GBA_SAVE_FLASH));
    EXPECT_EQ(get32(img, 475), 77u);
    armMode = 0x1F;
}

TEST_F(GbaState, RoundTripRestoresRegistersAndMemories) {
    for (size_t i = 0; i < ewram.size(); ++i)
        ewram[i] = u8(i * 3);
    for (size_t i = 0; i < vram.size(); ++i)
        vram[i] = u8(i * 5);
    for (int i = 0; i < 15; ++i)
        reg[i] = u32(0x1000 + i);
    BG2PA = 0x0100;
    WIN0H = 0x10F0;
    timer1Reload = 0x8000;
    timer1ClockReload = 6;
    timer1Ticks = 1234;
    C_FLAG = 1;
    std::vector<u8> img = write();

    std::fill(ewram.begin(), ewram.end(), 0);
    std::fill(vram.begin(), vram.end(), 0);
    for (int i = 0; i < 15; ++i)
        reg[i] = 0;
    BG2PA = 0;
    WIN0H = 0;
    timer1Reload = 0;
    C_FLAG = 0;
    ASSERT_TRUE(CPUReadState(img.data(), img.size()));
    EXPECT_EQ(ewram[0x1234], u8(0x1234 * 3));
    EXPECT_EQ(vram[0x17FFF], u8(0x17FFF * 5));
    EXPECT_EQ(reg[7], 0x1007u);
    EXPECT_EQ(BG2PA, 0x0100);
    EXPECT_EQ(timer1Reload, 0x8000);
    EXPECT_EQ(timer1Ticks, 1234);
    EXPECT_EQ(C_FLAG, 1);
    EXPECT_EQ(gfxInWin0[15], 0);
    EXPECT_EQ(gfxInWin0[16], 1);
    EXPECT_EQ(g_line0[100], 0x80000000u);
    const std::vector<u8> again = write();
    ASSERT_EQ(again.size(), img.size());
    for (size_t i = 0; i < img.size(); ++i)
        if (again[i] != img[i]) {
            ADD_FAILURE() << "a loaded image writes back unchanged; first difference at byte " << i;
            break;
        }
}

// The moments a timer was switched on belong to the session that wrote the image; after a load elsewhere,
// a running timer must still read as its countdown says and keep counting from there.
TEST_F(GbaState, RunningTimerReadsOnFromItsCountdownInAnotherSession) {
    struct Case {
        int32_t shift, reload, ticks;
    } cases[] = {{0, 0x0000, 40000}, {6, 0x8000, 64 * 1000 + 17}, {10, 0xFF00, 1024 * 3}, {6, 0xFFFF, 64}};
    const u8 readable[2] = {ioReadable[0x100], ioReadable[0x101]};
    ioReadable[0x100] = ioReadable[0x101] = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shift);
        cpuTotalTicks = 0;
        cpuAbsCycleSet(5000);
        timer0On = 1;
        TM0CNT = u16(0x80 | (c.shift == 0 ? 0 : c.shift == 6 ? 1 : c.shift == 8 ? 2 : 3));
        timer0Reload = c.reload;
        timer0ClockReload = c.shift;
        timer0Ticks = c.ticks;
        std::vector<u8> img = write();
        put32(img, kReplayRecord, 0); // an image from a writer that keeps no record

        // Another session: its clock and its own stamps have nothing to do with the image.
        cpuAbsCycleSet(987654321);
        timerEnableAbsCycle[0] = 123;
        timerReloadAtEnable[0] = 0x1234;
        ASSERT_TRUE(CPUReadState(img.data(), img.size()));
        const int expected = 0xFFFF - (c.ticks >> c.shift);
        const int read = int(CPUReadHalfWord(0x04000100));
        EXPECT_LE(std::abs(read - expected), 1) << std::hex << read << " " << expected;
        // Ten ticks later, ten counts on (unless the reload comes first).
        cpuTotalTicks += 10 << c.shift;
        if (c.ticks > (11 << c.shift)) {
            EXPECT_EQ(int(CPUReadHalfWord(0x04000100)), read + 10);
        }
        cpuTotalTicks = 0;
    }
    ioReadable[0x100] = readable[0];
    ioReadable[0x101] = readable[1];
    timer0On = 0;
    TM0CNT = 0;
}

// What the fixed fields have no place for comes back from the record exactly: a BIOS call's wait still
// owed, a layer enable still on its way, the BIOS word and when a running timer was started (so a live
// read gives what the writing session would have read). Without the record the load rebuilds them.
TEST_F(GbaState, RecordCarriesWaitLayerEnableBiosWordAndTimerStart) {
    const u8 readable[2] = {ioReadable[0x104], ioReadable[0x105]};
    ioReadable[0x104] = ioReadable[0x105] = 1;
    cpuTotalTicks = 0;
    cpuAbsCycleSet(700001);
    SWITicks = 50000;
    DISPCNT = 0x0503;
    layerEnableDelay = 3;
    coreOptions.activeLayerMask = coreOptions.userLayerMask & 0x0403;
    biosProtected = 0xE55EC002;
    timer1On = 1;
    TM1CNT = 0x81;
    timer1Reload = 0;
    timer1ClockReload = 6;
    timerReloadAtEnable[1] = 0;
    timerEnableAbsCycle[1] = 700001 - 64 * 300 - 37; // a stamp between two prescaler ticks
    timer1Ticks = (0x10000 << 6) - 64 * 300 - 40;    // a countdown that alone places the start elsewhere
    const u16 liveRead = CPUReadHalfWord(0x04000104);
    std::vector<u8> img = write();
    std::vector<u8> withoutRecord = img;
    put32(withoutRecord, kReplayRecord, 0);

    cpuAbsCycleSet(987654321);
    SWITicks = 0;
    layerEnableDelay = 0;
    biosProtected = 0;
    timerEnableAbsCycle[1] = 5;
    ASSERT_TRUE(CPUReadState(img.data(), img.size()));
    EXPECT_EQ(SWITicks, 50000);
    EXPECT_EQ(layerEnableDelay, 3);
    EXPECT_EQ(coreOptions.activeLayerMask & 0x0F00, 0x0400 & coreOptions.userLayerMask);
    EXPECT_EQ(biosProtected, 0xE55EC002u);
    EXPECT_EQ(CPUReadHalfWord(0x04000104), liveRead);
    EXPECT_EQ(io[0x304], 0) << "the record does not stay in the machine's I/O area";

    ASSERT_TRUE(CPUReadState(withoutRecord.data(), withoutRecord.size()));
    EXPECT_EQ(SWITicks, 0);
    EXPECT_EQ(layerEnableDelay, 0);
    EXPECT_EQ(coreOptions.activeLayerMask & 0x0F00, 0x0500 & coreOptions.userLayerMask);

    SWITicks = 0;
    timer1On = 0;
    TM1CNT = 0;
    DISPCNT = 0;
    ioReadable[0x104] = readable[0];
    ioReadable[0x105] = readable[1];
}

TEST_F(GbaState, RefusedImagesChangeNothing) {
    std::vector<u8> img = write();
    ewram[0] = 0x42;
    const std::vector<u8> before = write();
    struct Case {
        const char *what;
        std::vector<u8> image;
    } cases[] = {
        {"version 0", img},  {"version 12", img},
        {"other game", img}, {"truncated", img},
        {"bad mode", img},   {"first 100 bytes", std::vector<u8>(img.begin(), img.begin() + 100)},
    };
    put32(cases[0].image, 0, 0);
    put32(cases[1].image, 0, 12);
    cases[2].image[4 + 15] ^= 1;
    cases[3].image.resize(kImage - 1);
    put32(cases[4].image, 463, 0x05);
    for (const Case &c : cases) {
        EXPECT_FALSE(CPUReadState(c.image.data(), c.image.size())) << c.what;
        EXPECT_EQ(write(), before) << c.what;
    }
    EXPECT_FALSE(CPUReadState(nullptr, 0));
}

TEST_F(GbaState, OlderVersionHasNoDmaBlock) {
    cpuDmaBusValue = 0xCAFEBABE;
    ewram[5] = 0x99;
    std::vector<u8> img = write();
    std::vector<u8> v10(img.begin(), img.begin() + 495);
    v10.insert(v10.end(), img.begin() + 511 + 16, img.end());
    ASSERT_EQ(v10.size(), kImage - 32);
    put32(v10, 0, 10);
    cpuDmaBusValue = 0x11111111;
    ewram[5] = 0;
    ASSERT_TRUE(CPUReadState(v10.data(), v10.size()));
    EXPECT_EQ(cpuDmaBusValue, 0x11111111u) << "kept: the image has no DMA block";
    EXPECT_EQ(ewram[5], 0x99) << "later blocks read 32 bytes earlier";
}

TEST_F(GbaState, HostileFieldsAreClamped) {
    std::vector<u8> img = write();
    put32(img, 475, u32(-5));    // IRQTicks
    put32(img, 363, 0x7FFFFFFF); // lcdTicks
    put32(img, 376, 3);          // timer 0 prescaler shift
    put32(img, 368, u32(-100));  // timer 0 countdown
    img[208] = 0x2C;             // VCOUNT 300
    img[209] = 0x01;
    img[453] = 7;                // N_FLAG
    put32(img, 459, 0x08000102); // armNextPC, unaligned for ARM
    img[358] = 0xFF;             // holdState
    ASSERT_TRUE(CPUReadState(img.data(), img.size()));
    EXPECT_EQ(IRQTicks, 0);
    EXPECT_LE(lcdTicks, 1232);
    EXPECT_EQ(timer0ClockReload, 0);
    EXPECT_GE(timer0Ticks, 0);
    EXPECT_LT(VCOUNT, 228);
    EXPECT_EQ(N_FLAG, 1);
    EXPECT_EQ(armNextPC, 0x08000100u);
    EXPECT_EQ(holdState, 1);
    holdState = 0;
}

TEST_F(GbaState, SavedTypeSwitchesTheBackupHandlers) {
    coreOptions.saveType = GBA_SAVE_FLASH;
    std::vector<u8> img = write();
    coreOptions.saveType = GBA_SAVE_SRAM;
    SetSaveType(GBA_SAVE_SRAM);
    ASSERT_TRUE(CPUReadState(img.data(), img.size()));
    EXPECT_EQ(coreOptions.saveType, GBA_SAVE_FLASH);
    EXPECT_TRUE(cpuFlashEnabled);
    EXPECT_FALSE(cpuSramEnabled);
}

} // namespace
