// Shared set-up for the GBA cheat tests: a booted machine with an empty cheat list before and after.
#pragma once
#include <cstring>
#include "core/gba/bus_machine.h"
#include "core/gba/cheats.h"
#include "core/gba/cheats/cheats_internal.h"

class GbaCheatsTest : public GbaMachineTest {
  protected:
    void SetUp() override {
        GbaMachineTest::SetUp();
        boot();
        clearCheats();
    }
    void TearDown() override {
        clearCheats();
        GbaMachineTest::TearDown();
    }
    static void clearCheats() {
        cheatsDeleteAll(false);
        mastercode = 0;
        std::memset(rompatch2addr, 0, sizeof rompatch2addr);
    }
    // The last line of the list; mastercode must be set exactly when it is a master code.
    static void expectLastLine(int32_t family, int32_t kind, u32 address, u32 value) {
        ASSERT_GT(cheatsNumber, 0);
        const GbaCheatLine &line = cheatsList[cheatsNumber - 1];
        EXPECT_EQ(line.family, family);
        EXPECT_EQ(line.kind, kind);
        EXPECT_EQ(line.address, address);
        EXPECT_EQ(line.value, value);
        EXPECT_EQ(mastercode, kind == 112 ? address : 0u);
    }
    // A line as the decoders would leave it; the address word defaults to the address.
    static void addLine(int32_t kind, u32 address, u32 value, u32 addressWord = ~0u) {
        cheatsAdd("", "", addressWord == ~0u ? address : addressWord, address, value, kCheatFamilyCba, kind);
    }
};
