// Event scheduler: distances, pop order, the clock stepping back, bad kinds and the state block.
#include <gtest/gtest.h>
#include <cstring>
#include "core/gba/scheduler.h"

namespace {
namespace sch = gbaScheduler;

void putLE64(uint8_t *p, int64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(uint64_t(v) >> (8 * i));
}

TEST(GbaLoopScheduler, NextDeltaClampsAndPastEventsPopAtOnce) {
    sch::Reset();
    EXPECT_FALSE(sch::HasPending());
    EXPECT_EQ(sch::NextDelta(), 0x7FFFFFFF);
    EXPECT_EQ(sch::PopExpired(), sch::kNothing);

    // A due time 2^40 cycles ahead can only come from a state block.
    uint8_t block[sch::kStateSize] = {};
    block[8 + 9 * HblankIrq] = 1;
    putLE64(block + 9 + 9 * HblankIrq, int64_t(1) << 40);
    sch::LoadState(block);
    EXPECT_EQ(sch::NextDelta(), 0x7FFFFFFF);
    EXPECT_EQ(sch::DeltaOf(HblankIrq), 0x7FFFFFFF);
    EXPECT_EQ(sch::PopExpired(), sch::kNothing);

    sch::Reset();
    sch::Schedule(SioComplete, -7);
    EXPECT_EQ(sch::NextDelta(), 0);
    EXPECT_EQ(sch::DeltaOf(SioComplete), 0);
    EXPECT_EQ(sch::PopExpired(), SioComplete);
    EXPECT_EQ(sch::Now(), -7);
    EXPECT_EQ(sch::PopExpired(), sch::kNothing);
}

TEST(GbaLoopScheduler, TiesPopInKindOrderAndRescheduleReplaces) {
    sch::Reset();
    sch::Schedule(HblankDma, 10);
    sch::Schedule(HblankIrq, 10);
    sch::Schedule(IrqDelivery, 50);
    sch::Schedule(IrqDelivery, 10); // replaces the later due time
    EXPECT_EQ(sch::NextDelta(), 10);
    EXPECT_EQ(sch::PopExpired(), sch::kNothing);
    sch::AdvanceCycles(10);
    EXPECT_EQ(sch::PopExpired(), HblankIrq);
    EXPECT_EQ(sch::PopExpired(), IrqDelivery);
    EXPECT_EQ(sch::PopExpired(), HblankDma);
    EXPECT_EQ(sch::PopExpired(), sch::kNothing);
}

TEST(GbaLoopScheduler, PopMovesClockBackToDueTime) {
    sch::Reset();
    sch::Schedule(HblankIrq, 5);
    sch::Schedule(SioComplete, 8);
    sch::AdvanceCycles(10);
    ASSERT_EQ(sch::PopExpired(), HblankIrq);
    EXPECT_EQ(sch::Now(), 5); // 5 lower than where the pass ended
    // A delay of 0 scheduled from the handler pops in the same loop; the remaining slot, due at 8,
    // is now in the future of the stepped-back clock and waits for the next pass.
    sch::Schedule(IrqDelivery, 0);
    EXPECT_EQ(sch::PopExpired(), IrqDelivery);
    EXPECT_EQ(sch::PopExpired(), sch::kNothing);
    EXPECT_EQ(sch::DeltaOf(SioComplete), 3);
}

// The next event is known without a scan; every change to the slots must keep that answer right.
TEST(GbaLoopScheduler, NextEventFollowsEveryChangeToTheSlots) {
    sch::Reset();
    sch::Schedule(HblankIrq, 5);
    sch::Schedule(SioComplete, 9);
    sch::Schedule(HblankIrq, 20); // the first event moves behind another
    EXPECT_EQ(sch::NextDelta(), 9);
    sch::Schedule(HblankDma, 9); // a tie from a higher kind does not take over
    sch::Cancel(HblankIrq);      // cancelling a later event changes nothing
    EXPECT_EQ(sch::NextDelta(), 9);
    sch::Cancel(SioComplete);
    EXPECT_EQ(sch::NextDelta(), 9);
    sch::Schedule(IrqDelivery, 9); // a tie from a lower kind takes over
    sch::AdvanceCycles(9);
    EXPECT_EQ(sch::PopExpired(), IrqDelivery);
    EXPECT_EQ(sch::PopExpired(), HblankDma);
    EXPECT_FALSE(sch::HasPending());
    EXPECT_EQ(sch::NextDelta(), 0x7FFFFFFF);

    // A loaded block replaces whatever was next, and a reset forgets it.
    sch::Schedule(HblankIrq, 1);
    uint8_t block[sch::kStateSize] = {};
    putLE64(block, 100);
    block[8 + 9 * SioComplete] = 1;
    putLE64(block + 9 + 9 * SioComplete, 130);
    sch::LoadState(block);
    EXPECT_EQ(sch::NextDelta(), 30);
    sch::AdvanceCycles(30);
    EXPECT_EQ(sch::PopExpired(), SioComplete);
    EXPECT_EQ(sch::PopExpired(), sch::kNothing);
    sch::LoadState(block);
    sch::Reset();
    EXPECT_FALSE(sch::HasPending());
    sch::AdvanceCycles(200);
    EXPECT_EQ(sch::PopExpired(), sch::kNothing);
}

TEST(GbaLoopScheduler, KindsOutsideTheSlotsAreIgnored) {
    sch::Reset();
    sch::Schedule(9, 5);
    sch::Schedule(-1, 5);
    EXPECT_FALSE(sch::IsScheduled(9));
    EXPECT_FALSE(sch::IsScheduled(-1));
    EXPECT_FALSE(sch::HasPending());
    sch::Schedule(HblankIrq, 5);
    sch::Cancel(9);
    EXPECT_TRUE(sch::IsScheduled(HblankIrq));
    EXPECT_EQ(sch::DeltaOf(9), 0x7FFFFFFF);
    EXPECT_EQ(sch::DeltaOf(-3), 0x7FFFFFFF);
}

TEST(GbaLoopScheduler, NextDeltaClampingIgnoresHblankDma) {
    sch::Reset();
    sch::Schedule(HblankDma, 2);
    sch::Schedule(SioComplete, 40);
    EXPECT_EQ(sch::NextDelta(), 2);
    EXPECT_EQ(sch::NextDeltaClamping(), 40);
    sch::Cancel(SioComplete);
    EXPECT_EQ(sch::NextDeltaClamping(), 0x7FFFFFFF);
}

TEST(GbaLoopScheduler, StateBlockRoundTripsAndAnyFlagByteCounts) {
    sch::Reset();
    sch::AdvanceCycles(123456);
    sch::Schedule(SioComplete, 546);
    sch::Schedule(HblankDma, -2);
    sch::Schedule(7, 1000);
    uint8_t block[sch::kStateSize];
    ASSERT_EQ(sch::SaveStateSize(), 80);
    sch::SaveState(block);
    EXPECT_EQ(block[0], uint8_t(123456 & 0xFF));
    EXPECT_EQ(block[8 + 9 * SioComplete], 1);
    EXPECT_EQ(block[8 + 9 * HblankIrq], 0);

    sch::Reset();
    sch::LoadState(block);
    EXPECT_EQ(sch::Now(), 123456);
    EXPECT_EQ(sch::DeltaOf(SioComplete), 546);
    EXPECT_EQ(sch::DeltaOf(7), 1000);
    EXPECT_FALSE(sch::IsScheduled(HblankIrq));
    EXPECT_EQ(sch::PopExpired(), HblankDma);
    EXPECT_EQ(sch::Now(), 123454);

    block[8 + 9 * HblankIrq] = 0x7F;
    sch::LoadState(block);
    EXPECT_TRUE(sch::IsScheduled(HblankIrq));
}
} // namespace
