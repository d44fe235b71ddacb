// Bus-timing rules applied one at a time from chosen prefetch and burst states.
#include <gtest/gtest.h>
#include "cpu_fixture.h"

namespace {
using namespace cpu_test;

class ArmCoreTiming : public CpuTest {};

// Sequential or non-sequential fetch, at 32-bit or 16-bit width.
enum class Rule { S32, S16, N32, N16 };

// count is the prefetch queue bitmask: low bits are ready halfwords, and bit 8 is a separate flag.
// frac is the fractional progress. broke and skip seed g_dmaBrokeBurst and g_dmaBreakSkipOne, and
// the expect fields give the state after one call.
struct FetchCase {
    const char *what;
    Rule rule;
    u32 address;
    u32 count;
    int32_t frac;
    u8 broke, skip;
    int expectCost;
    u32 expectCount;
    int32_t expectFrac;
    u8 expectBroke, expectSkip;
};

// Any value not matched above falls to N16.
int applyRule(Rule r, u32 a) {
    switch (r) {
    case Rule::S32: return fetchCostS32(a);
    case Rule::S16: return fetchCostS16(a);
    case Rule::N32: return fetchCostN32(a);
    default: return fetchCostN16(a);
    }
}

// "S32 three ready keeps one" takes two halfwords from 0b111 and leaves 0b1 at no cost. With fewer
// than two ready, the queue empties and S32 costs 5 in region 8, or 17 at 0x0C000000. Bit 8 alone
// costs 7. A drop from 0x107 leaves 0x101. 0xF8000000 is costed like 0x08000000. Outside the
// cartridge, the burst flags are left unchanged.
TEST_F(ArmCoreTiming, FetchRulesFromStartStates) {
    const FetchCase cases[] = {
        // Sequential 32-bit.
        {"S32 two ready", Rule::S32, 0x08000000, 0b11, 0, 0, 0, 0, 0, 0, 0, 0},
        {"S32 three ready keeps one", Rule::S32, 0x08000000, 0b111, 0, 0, 0, 0, 0b1, 0, 0, 0},
        {"S32 one ready", Rule::S32, 0x08000000, 0b1, 0, 0, 0, 5, 0, 0, 0, 0},
        {"S32 bit 8 only", Rule::S32, 0x08000000, 0x100, 0, 0, 0, 7, 0, 0, 0, 0},
        {"S32 empty", Rule::S32, 0x08000000, 0, 0, 0, 0, 5, 0, 0, 0, 0},
        {"S32 drop keeps bit 8", Rule::S32, 0x08000000, 0x107, 0, 0, 0, 0, 0x101, 0, 0, 0},
        {"S32 wait state 2", Rule::S32, 0x0C000000, 0, 0, 0, 0, 17, 0, 0, 0, 0},
        {"S32 outside cart empties", Rule::S32, 0x02000000, 0xFF, 0, 0, 0, 5, 0, 0, 0, 0},
        {"S32 top nibble ignored", Rule::S32, 0xF8000000, 0b11, 0, 0, 0, 0, 0, 0, 0, 0},
        {"S32 burst broken", Rule::S32, 0x08000000, 0b11, 0, 1, 0, 7, 0, 0, 0, 0},
        {"S32 burst skip one", Rule::S32, 0x08000000, 0b11, 0, 1, 1, 0, 0, 0, 1, 0},
        {"S32 burst flags ignored outside", Rule::S32, 0x03000000, 0, 0, 1, 1, 0, 0, 0, 1, 1},
        // Sequential 16-bit, with fractional progress.
        {"S16 one ready", Rule::S16, 0x08000000, 0b1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"S16 frac above s", Rule::S16, 0x08000000, 0, 5, 0, 0, 1, 0, 2, 0, 0},
        {"S16 frac equal s", Rule::S16, 0x08000000, 0, 2, 0, 0, 2, 0, 2, 0, 0},
        {"S16 bit 8", Rule::S16, 0x08000000, 0x100, 5, 0, 0, 4, 0, 5, 0, 0},
        {"S16 burst broken", Rule::S16, 0x08000000, 0b1, 0, 1, 0, 4, 0, 0, 0, 0},
        {"S16 outside", Rule::S16, 0x02000000, 0b1, 0, 0, 0, 2, 0, 0, 0, 0},
        // Non-sequential 32-bit: one burst flag consumed, skip flag first.
        {"N32 two ready", Rule::N32, 0x08000000, 0b11, 0, 0, 0, 0, 0, 0, 0, 0},
        {"N32 one ready", Rule::N32, 0x08000000, 0b1, 0, 0, 0, 3, 0, 0, 0, 0},
        {"N32 empty with bit 8", Rule::N32, 0x08000000, 0x100, 0, 0, 0, 7, 0, 0, 0, 0},
        {"N32 clears skip only", Rule::N32, 0x08000000, 0, 0, 1, 1, 7, 0, 0, 1, 0},
        {"N32 clears broke", Rule::N32, 0x08000000, 0, 0, 1, 0, 7, 0, 0, 0, 0},
        {"N32 outside leaves flags", Rule::N32, 0x02000000, 0b11, 0, 1, 1, 5, 0, 0, 1, 1},
        // Non-sequential 16-bit.
        {"N16 two ready", Rule::N16, 0x08000000, 0b11, 0, 0, 0, 0, 0, 0, 0, 0},
        {"N16 one ready", Rule::N16, 0x08000000, 0b1, 0, 0, 0, 1, 0, 0, 0, 0},
        {"N16 empty", Rule::N16, 0x0A000000, 0, 0, 0, 0, 4, 0, 0, 0, 0},
        {"N16 outside", Rule::N16, 0x05000000, 0b1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        busPrefetchCount = c.count;
        busPrefetchFrac = c.frac;
        g_dmaBrokeBurst = c.broke;
        g_dmaBreakSkipOne = c.skip;
        EXPECT_EQ(applyRule(c.rule, c.address), c.expectCost);
        EXPECT_EQ(busPrefetchCount, c.expectCount);
        EXPECT_EQ(busPrefetchFrac, c.expectFrac);
        EXPECT_EQ(g_dmaBrokeBurst, c.expectBroke);
        EXPECT_EQ(g_dmaBreakSkipOne, c.expectSkip);
    }
}

// The first fetch costs 7 and the second costs 5, so the first call consumes bit 8.
TEST_F(ArmCoreTiming, BitEightCostsNonSequentialOnceThenSequential) {
    resetMachine();
    busPrefetchCount = 0x100;
    EXPECT_EQ(fetchCostS32(0x08000000), 7);
    EXPECT_EQ(fetchCostS32(0x08000004), 5);
}

// The first fetch spends only the skip flag, and the broken burst is charged on the next fetch.
TEST_F(ArmCoreTiming, BurstBreakLetsOneFetchPassThenChargesNonSequential) {
    resetMachine();
    g_dmaBrokeBurst = 1;
    g_dmaBreakSkipOne = 1;
    busPrefetchCount = 0b111;
    EXPECT_EQ(fetchCostS32(0x08000000), 0); // costed from the queue as usual
    EXPECT_EQ(g_dmaBreakSkipOne, 0);
    EXPECT_EQ(g_dmaBrokeBurst, 1);
    EXPECT_EQ(fetchCostS32(0x08000004), 7); // the broken burst: non-sequential, queue emptied
    EXPECT_EQ(busPrefetchCount, 0u);
    EXPECT_EQ(g_dmaBrokeBurst, 0);
}

// table is the wait table handed to dataAccessCost, and prefetchOn seeds busPrefetch.
struct DataCase {
    const char *what;
    u32 address;
    const u8 *table;
    u8 prefetchOn;
    u32 count;
    int expectCost;
    u32 expectCount;
    u8 expectPrefetch;
    int32_t expectFrac;
};

// In EWRAM a word access costs 5 and, with the prefetcher running, fills five halfwords (0x1F).
// VRAM costs 1 and adds one halfword, for example 0b1 to 0b11. IWRAM costs 0 but still fills one.
// ROM, BIOS and SRAM stop the prefetcher and clear both count and frac. Above the bus, count,
// busPrefetch and frac are all left unchanged.
TEST_F(ArmCoreTiming, DataAccessRule) {
    const DataCase cases[] = {
        {"VRAM word fills one halfword", 0x06000000, memoryWait32, 1, 0, 1, 0b1, 1, 3},
        {"VRAM word on one ready", 0x06000000, memoryWait32, 1, 0b1, 1, 0b11, 1, 3},
        {"EWRAM word fills five", 0x02000000, memoryWait32, 1, 0, 5, 0x1F, 1, 3},
        {"IWRAM fills at least one", 0x03000000, memoryWait32, 1, 0, 0, 0b1, 1, 3},
        {"prefetcher stopped fills nothing", 0x02000000, memoryWait, 0, 0b1, 2, 0b1, 0, 3},
        {"ROM stops the prefetcher", 0x08000000, memoryWait, 1, 0b111, 4, 0, 0, 0},
        {"BIOS stops the prefetcher", 0x00000000, memoryWait32, 1, 0b1, 0, 0, 0, 0},
        {"SRAM stops the prefetcher", 0x0E000000, memoryWait, 1, 0b1, 4, 0, 0, 0},
        {"above the bus: nothing", 0x10000000, memoryWait, 1, 0b1, 0, 0b1, 1, 3},
        {"above the bus, ROM-like", 0x18000000, memoryWait32, 1, 0b1, 0, 0b1, 1, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        busPrefetch = c.prefetchOn;
        busPrefetchCount = c.count;
        // A non-zero frac shows whether each case keeps or clears the fractional progress.
        busPrefetchFrac = 3;
        EXPECT_EQ(dataAccessCost(c.address, c.table), c.expectCost);
        EXPECT_EQ(busPrefetchCount, c.expectCount);
        EXPECT_EQ(busPrefetch, c.expectPrefetch);
        EXPECT_EQ(busPrefetchFrac, c.expectFrac);
    }
}

// A queue holding only bit 8 counts as not empty, so dataAccessBegin leaves the prefetcher
// stopped.
TEST_F(ArmCoreTiming, DataAccessStartsPrefetcherOnlyFromEmptyQueue) {
    resetMachine();
    busPrefetchEnable = 1;
    busPrefetchCount = 0;
    dataAccessBegin();
    EXPECT_EQ(busPrefetch, 1);
    busPrefetch = 0;
    busPrefetchCount = 0x100;
    dataAccessBegin();
    EXPECT_EQ(busPrefetch, 0);
}

// A 40-cycle wait returns 40 and fills every bit of the 32-bit count instead of shifting past its
// width.
TEST_F(ArmCoreTiming, DataAccessWithHugeWaitSaturatesQueue) {
    resetMachine();
    u8 slow[16] = {};
    slow[3] = 40; // no real setting reaches this, but the shift must stay defined
    busPrefetch = 1;
    EXPECT_EQ(dataAccessCost(0x03000000, slow), 40);
    EXPECT_EQ(busPrefetchCount, 0xFFFFFFFFu);
}

// c is the idle cycle count passed to idlePrefetchFill.
struct IdleCase {
    int32_t c;
    int32_t expectCost;
    int32_t expectAccum;
    u32 expectCountBits;
    int32_t expectFrac;
};

// Counts up to the threshold are raised to 6 and fill nothing. From 7 upward the cost equals c,
// and the queue and fraction grow as listed: 7 gives 0x01 with frac 1, 9 gives 0x01 with frac 0,
// and 10 gives 0x03. At 30 and 60 the queue stops at 0xFF, eight halfwords.
TEST_F(ArmCoreTiming, IdlePrefetchFillArmThreshold) {
    // Code in region 8 with the start-up 16-bit sequential wait s = 2: T = 6.
    const IdleCase cases[] = {
        {5, 6, 0, 0, 0},      {6, 6, 0, 0, 0},      {7, 7, 1, 0x01, 1},   {9, 9, 0, 0x01, 0},
        {10, 10, 1, 0x03, 1}, {30, 30, 0, 0xFF, 0}, {60, 60, 0, 0xFF, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.c);
        resetMachine();
        busPrefetchEnable = 1;
        // Code in cartridge region 8 with the enable set is what idlePrefetchApplies needs.
        armNextPC = 0x08000104;
        ASSERT_TRUE(idlePrefetchApplies());
        ASSERT_EQ(armIdleThreshold(), 6);
        EXPECT_EQ(idlePrefetchFill(c.c, armIdleThreshold()), c.expectCost);
        EXPECT_EQ(busPrefetchAccum, c.expectAccum);
        EXPECT_EQ(busPrefetchCount, c.expectCountBits);
        EXPECT_EQ(busPrefetchFrac, c.expectFrac);
    }
}

// 8 idle cycles over a threshold of 6 would push frac past the cap from 23, so it is clamped at
// 24.
TEST_F(ArmCoreTiming, IdlePrefetchFillCapsFraction) {
    resetMachine();
    busPrefetchEnable = 1;
    armNextPC = 0x08000000;
    busPrefetchFrac = 23; // cap is 8 + 8 * 2 = 24
    idlePrefetchFill(8, 6);
    EXPECT_EQ(busPrefetchFrac, 24);
}

// The fill needs both busPrefetchEnable and a PC in the cartridge ROM; IWRAM (0x03) and SRAM
// (0x0E) code is excluded.
TEST_F(ArmCoreTiming, IdlePrefetchNeedsCartridgeCodeAndEnable) {
    resetMachine();
    armNextPC = 0x08000000;
    EXPECT_FALSE(idlePrefetchApplies());
    busPrefetchEnable = 1;
    EXPECT_TRUE(idlePrefetchApplies());
    armNextPC = 0x03000000;
    EXPECT_FALSE(idlePrefetchApplies());
    armNextPC = 0x0E000000;
    EXPECT_FALSE(idlePrefetchApplies());
}

TEST_F(ArmCoreTiming, DataProcessingRefillTermsInOrder) {
    // ARM: N drops the two ready halfwords, then the S terms find the queue empty.
    resetMachine();
    busPrefetchCount = 0b11;
    armState = 1;
    // In ARM state 0x08000203 is aligned to 0x08000200, with R15 one instruction further on.
    refillPipeline(0x08000203);
    EXPECT_EQ(armNextPC, 0x08000200u);
    EXPECT_EQ(reg[15], 0x08000204u);
    EXPECT_EQ(dataProcRefillCost(3), 3 + 0 + 5 + 5);

    // Thumb: N then one S counted twice.
    resetMachine();
    armState = 0;
    busPrefetchCount = 0b111;
    // In Thumb state the same address aligns to 0x08000202. dataProcRefillCost then takes 3 + 0 +
    // 2 * 0 from 0b111 and empties the queue.
    refillPipeline(0x08000203);
    EXPECT_EQ(armNextPC, 0x08000202u);
    EXPECT_EQ(reg[15], 0x08000204u);
    EXPECT_EQ(dataProcRefillCost(4), 4 + 0 + 2 * 0);
    EXPECT_EQ(busPrefetchCount, 0u);

    // Outside the cartridge: plain table terms.
    resetMachine();
    armState = 1;
    refillPipeline(0x02000000);
    // Without a queue to draw on, each of the three terms is the table value 5.
    EXPECT_EQ(dataProcRefillCost(3), 3 + 5 + 5 + 5);
}

// ARM aligns 0x03000012 to 0x03000010 and reads two words. Thumb aligns 0x03000013 to 0x03000012
// and reads the halfwords 0x1111 and 0x2222 from those little-endian words.
TEST_F(ArmCoreTiming, RefillReadsThroughMap) {
    resetMachine();
    poke32(0x03000010, 0x11111111);
    poke32(0x03000014, 0x22222222);
    armState = 1;
    refillPipeline(0x03000012);
    EXPECT_EQ(cpuPrefetch[0], 0x11111111u);
    EXPECT_EQ(cpuPrefetch[1], 0x22222222u);
    armState = 0;
    refillPipeline(0x03000013);
    EXPECT_EQ(armNextPC, 0x03000012u);
    EXPECT_EQ(cpuPrefetch[0], 0x1111u);
    EXPECT_EQ(cpuPrefetch[1], 0x2222u);
}

} // namespace

namespace {
using namespace cpu_test;

class ArmCoreRefill : public CpuTest {};

// Selects which refill cost function a case calls.
enum class Family { Branch, ArmExchange, ThumbExchange };

// For an ARM B with three ready, the two S halfwords come free and N costs 3. After a burst break,
// a Thumb B pays N16 = 4 on each of three terms. Every family leaves both the queue and the
// fraction at zero.
TEST_F(ArmCoreRefill, TermOrderPerFamily) {
    struct Case {
        const char *what;
        Family family;
        u8 state; // state after the jump
        u32 count;
        u8 broke, skip;
        int32_t cycles;
    } cases[] = {
        {"ARM B into ROM", Family::Branch, 1, 0, 0, 0, 3 + 2 * 5 + 7},
        {"ARM B with three ready", Family::Branch, 1, 0b111, 0, 0, 3 + 2 * 0 + 3},
        {"Thumb B into ROM, carried progress", Family::Branch, 0, 0, 0, 0, 3 + 2 * 1 + 4},
        {"Thumb B after a burst break", Family::Branch, 0, 0, 1, 0, 3 + 3 * 4},
        {"ARM BX to ARM, buffer dropped first", Family::ArmExchange, 1, 0b11, 0, 0, 3 + 5 + 5 + 7},
        {"ARM BX to Thumb", Family::ArmExchange, 0, 0, 0, 0, 3 + 2 + 2 + 4},
        {"ARM BX, S terms applied in turn", Family::ArmExchange, 1, 0, 1, 1, 3 + 5 + 7 + 7},
        {"Thumb BX, S term counted twice", Family::ThumbExchange, 1, 0, 1, 1, 3 + 2 * 5 + 7},
        {"Thumb BX to Thumb", Family::ThumbExchange, 0, 0b11, 0, 0, 3 + 2 * 2 + 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        armState = c.state;
        // The queue, fraction and burst flags are set after the refill, so the cost function sees
        // exactly the case's values.
        refillPipeline(0x08000100);
        busPrefetchCount = c.count;
        busPrefetchFrac = 4;
        g_dmaBrokeBurst = c.broke;
        g_dmaBreakSkipOne = c.skip;
        int32_t cycles = 0;
        switch (c.family) {
        case Family::Branch: cycles = branchRefillCost(); break;
        case Family::ArmExchange: cycles = armExchangeRefillCost(); break;
        case Family::ThumbExchange: cycles = thumbExchangeRefillCost(); break;
        }
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(busPrefetchCount, 0u);
        EXPECT_EQ(busPrefetchFrac, 0);
    }
}

// The base extra cost is 2 cycles. EWRAM adds 2 * 5 and, with the prefetcher running, fills ten
// halfwords (0x3FF); IWRAM fills two. ROM stops the prefetcher and empties the queue, and above
// the bus nothing is queued.
TEST_F(ArmCoreRefill, LoadIntoPcExtraCost) {
    struct Case {
        const char *what;
        u32 address;
        u8 prefetch;
        int32_t cost;
        u32 countAfter;
    } cases[] = {
        {"IWRAM", 0x03000000, 1, 2, 0b11},
        {"EWRAM, prefetcher running", 0x02000000, 1, 2 + 2 * 5, 0x3FF},
        {"ROM stops the prefetcher", 0x08000000, 1, 2 + 2 * 5, 0},
        {"above the bus", 0x10000000, 1, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        busPrefetch = c.prefetch;
        EXPECT_EQ(loadPcExtraCost(c.address), c.cost);
        EXPECT_EQ(busPrefetchCount, c.countAfter);
    }
}

} // namespace
