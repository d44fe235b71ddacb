// GBA DMA: channel start by timing, the unit transfers with address control and masks, and the
// transfer's cycle cost split between peripheral time, the absolute clock and CPU time.
#include <algorithm>
#include "core/gba/bus.h"
#include "core/gba/gba.h"
#include "core/gba/machine_internal.h"
#include "core/gba/arm/arm.h"

u32 dma0Source, dma1Source, dma2Source, dma3Source;
u32 dma0Dest, dma1Dest, dma2Dest, dma3Dest;
int32_t dma0Count, dma1Count, dma2Count, dma3Count;
u32 cpuDmaLatchData[4];
uint8_t cpuDmaRunning;
u32 cpuDmaBusValue;
int32_t cpuDmaCount;
u32 cpuDmaPC;
uint8_t g_dmaEventTriggered;

namespace {
struct Channel {
    u32 *source, *dest;
    int32_t *count;
    u16 *cntL, *cntH, *dadL, *dadH;
    u32 maxUnits, srcMask, dstMask;
};
// DMA 0 reaches internal memory only; DMA 3 alone can write the Game Pak and move 0x10000 units.
const Channel kChannels[4] = {
    {&dma0Source, &dma0Dest, &dma0Count, &DM0CNT_L, &DM0CNT_H, &DM0DAD_L, &DM0DAD_H, 0x4000, 0x07FFFFFF,
     0x07FFFFFF},
    {&dma1Source, &dma1Dest, &dma1Count, &DM1CNT_L, &DM1CNT_H, &DM1DAD_L, &DM1DAD_H, 0x4000, 0x0FFFFFFF,
     0x07FFFFFF},
    {&dma2Source, &dma2Dest, &dma2Count, &DM2CNT_L, &DM2CNT_H, &DM2DAD_L, &DM2DAD_H, 0x4000, 0x0FFFFFFF,
     0x07FFFFFF},
    {&dma3Source, &dma3Dest, &dma3Count, &DM3CNT_L, &DM3CNT_H, &DM3DAD_L, &DM3DAD_H, 0x10000, 0x0FFFFFFF,
     0x0FFFFFFF},
};

// Address control 0 increment, 1 decrement, 2 fixed, 3 increment (and reload for the destination).
constexpr u32 kStep[4] = {4, u32(-4), 0, 4};

int regionOf(u32 a) {
    return a > 0x0FFFFFFF ? 15 : int(a >> 24);
}
bool inRom(u32 a) {
    return a - 0x08000000u < 0x06000000u;
}

// The cycles a transfer costs the CPU at once, beyond the peripheral time: a tree fitted to how the
// Game Pak prefetcher and the code fetches of the interrupted program overlap with the transfer.
// Regions are address bits 27-24 (8 and up: Game Pak); baseCost is the transfer's own cycle count.
int immediateCharge(int baseCost, int srcRegion, int dstRegion, u32 units, bool fifo) {
    const int codeRegion = int((armNextPC >> 24) & 15);
    // Code in the BIOS or internal memory sits on buses the transfer leaves alone: the program does not
    // wait for the transfer beyond the peripheral time. A sound FIFO refill is the exception: it cuts
    // in wherever the CPU is, so its whole cost lands on the clock.
    if (!(codeRegion == 2 || codeRegion >= 8)) return fifo ? baseCost : 0;
    const int pakWaitN = memoryWait[8], pakWaitS = memoryWaitSeq[8]; // wait state 0, 16-bit
    const bool srcInternal = srcRegion < 8, dstPak = dstRegion >= 8, pak = srcRegion >= 8 || dstRegion >= 8;
    const bool codePak = codeRegion >= 8, prefetch = busPrefetchEnable != 0,
               pakPrefetch = codePak && prefetch;
    const int count = int(units);
    int charge;
    bool correct = true; // the per-unit correction below applies
    if (pakPrefetch && !armState && pakWaitS < 2) {
        // Thumb code from a fast Game Pak with the prefetcher on: the buffered halfwords cover the
        // whole transfer.
        charge = 0;
    } else {
        const bool armPakPrefetch = pakPrefetch && armState && pakWaitS < 2;
        if (armPakPrefetch && pakWaitN >= 4 && count >= 2 && pak) {
            // ARM code, slow first access: the prefetcher keeps fetching during the transfer's
            // internal-bus units, so each unit after the second hides one cycle.
            charge = std::max(0, baseCost - count + 2);
            correct = false;
        } else if (count == 1 && srcRegion >= 8 && pakPrefetch && pakWaitS < 2) {
            // A single Game Pak read has to wait for the prefetcher's access in flight to finish.
            charge = baseCost + 1;
        } else if (dstRegion < 8 || !pakPrefetch) {
            // Nothing overlaps: the program's next fetch waits for the whole transfer.
            charge = baseCost;
            // A single unit written to the Game Pak from internal memory without the prefetcher: the
            // program's next Game Pak fetch follows the write, sequential or not by the wait settings.
            if (count == 1 && srcInternal && dstPak && codePak && !prefetch)
                charge = std::max(0, baseCost + (pakWaitS != 2 ? 1 : 0) - (pakWaitN != 4 ? 1 : 0));
        } else {
            // A write into the Game Pak while the prefetcher runs: a single unit from internal memory
            // waits for the prefetcher's slow first access to end.
            charge = (count == 1 && srcInternal && pakWaitN == 4) ? baseCost + 1 : baseCost;
        }
    }
    if (!(correct && pak && count >= 2 && codePak)) return charge;

    // The correction for a multi-unit Game Pak transfer interrupting Game Pak code, in three kinds.
    enum class Correction {
        PerUnit,         // the wait settings make every unit after the first gain or lose one cycle
        PakWrite,        // the prefetcher's access in flight delays a write into the Game Pak
        PrefetchRestart, // ARM code restarts the prefetcher after a transfer that read the Game Pak
    };
    int adjust = 0;
    Correction kind;
    if (pakWaitS == 2 && pakWaitN != 4) {
        adjust = count - 1;
        kind = Correction::PerUnit;
    } else if (pakWaitS == 2 && pakWaitN == 4) {
        kind = srcRegion < 8 ? Correction::PakWrite : Correction::PrefetchRestart;
    } else if (pakWaitS != 2 && pakWaitN == 4) {
        adjust = 1 - count;
        kind = Correction::PerUnit;
    } else {
        kind = Correction::PrefetchRestart;
    }
    if (kind == Correction::PerUnit) {
        // Internal memory into the Game Pak without the prefetcher: the first unit's write overlaps
        // the program's next fetch, one cycle of the per-unit difference fewer.
        if (srcInternal && !prefetch && dstPak) adjust = adjust < 1 ? adjust + 1 : adjust - 1;
        if (adjust != 0) return std::max(0, charge + adjust);
        kind = srcRegion >= 8 ? Correction::PrefetchRestart : Correction::PakWrite;
    }
    if (kind == Correction::PakWrite) {
        if (prefetch && dstPak && pakWaitN == 4 && pakWaitS == 2) return std::max(0, charge + 1);
    }
    adjust = (armState && prefetch && pakWaitN != 4 && pakWaitS != 2 && srcRegion >= 8) ? 1 : 0;
    return std::max(0, charge + adjust);
}
} // namespace

void doDMA(int channel, u32 &source, u32 &dest, u32 sourceStep, u32 destStep, u32 units, int wordSized,
           bool fifo) {
    const Channel &ch = kChannels[channel & 3];
    const int srcRegion = regionOf(source), dstRegion = regionOf(dest);
    const u32 unit = wordSized ? 4 : 2;
    // Halfword steps are half the word steps, sign kept.
    if (!wordSized) {
        sourceStep = u32(int32_t(sourceStep) / 2);
        destStep = u32(int32_t(destStep) / 2);
    }
    cpuDmaPC = reg[15];
    cpuDmaRunning = 1;
    cpuDmaCount = int32_t(units);
    source &= wordSized ? ~3u : ~1u;
    u32 &latch = cpuDmaLatchData[channel & 3];
    const auto advanceDest = [&] {
        dest += inRom(dest) ? unit : (fifo ? 0 : destStep);
        dest &= ch.dstMask;
    };
    if (source < 0x02000000) {
        // The BIOS is never readable by DMA: the channel repeats the last value it moved.
        for (u32 i = 0; i < units; ++i) {
            if (wordSized)
                CPUWriteMemory(dest & ~3u, latch);
            else
                CPUWriteHalfWord(dest & ~1u, u16(latch));
            advanceDest();
        }
    } else {
        for (u32 i = 0; i < units; ++i) {
            const u32 v = wordSized ? CPUReadMemory(source) : (CPUReadHalfWord(source) & 0xFFFF) * 0x10001u;
            latch = v;
            cpuDmaBusValue = v;
            if (wordSized)
                CPUWriteMemory(dest & ~3u, v);
            else
                CPUWriteHalfWord(dest & ~1u, u16(v));
            advanceDest();
            // The Game Pak bus only counts up, whatever the control bits ask.
            source += inRom(source) ? unit : sourceStep;
            source &= ch.srcMask;
        }
    }
    cpuDmaCount = 0;

    const u8 *waitN = wordSized ? memoryWait32 : memoryWait;
    const u8 *waitS = wordSized ? memoryWaitSeq32 : memoryWaitSeq;
    const bool srcInternal = srcRegion < 8, dstPak = dstRegion >= 8;
    const int both = (srcRegion < 8 && dstRegion < 8) ? 2 : 0;
    const int cross = (srcInternal && dstPak) ? 2 : 0;
    const int unitSrc = srcRegion >= 8 ? waitN[srcRegion] : waitS[srcRegion];
    const int unitDst = (srcInternal && dstPak) ? waitN[dstRegion] : waitS[dstRegion];
    const int baseCost =
        4 + waitN[srcRegion] + waitS[dstRegion] + int(units - 1) * (both + unitSrc + unitDst) + cross;
    const int32_t ticksBefore = cpuDmaTicksToUpdate;
    cpuDmaTicksToUpdate += baseCost;

    const int charge = immediateCharge(baseCost, srcRegion, dstRegion, units, fifo);
    const int codeRegion = int((armNextPC >> 24) & 15);
    if (codeRegion == 2 || codeRegion >= 8 || fifo)
        cpuAbsBase += uint64_t(int64_t(charge)); // the clock alone
    const bool touchesRom = inRom(source) || inRom(dest);
    if (touchesRom) g_dmaBrokeBurst = 1;
    if (g_dmaEventTriggered && !holdState) {
        // VBlank and HBlank DMA run inside an event batch: they are paid as CPU time instead.
        if (touchesRom) g_dmaBreakSkipOne = 1;
        cpuDmaTicksToUpdate = std::max(0, ticksBefore);
        if (charge > 0) cpuAbsBase -= uint64_t(charge);
        cpuTotalTicks += baseCost + 2;
    }
    if (g_dmaEventTriggered && cpuDmaTicksToUpdate < 0) cpuDmaTicksToUpdate = 0;
    cpuDmaRunning = 0;
}

void CPUCheckDMA(int reason, int channelMask) {
    g_dmaEventTriggered = reason == 1 || reason == 2;
    for (int n = 0; n < 4; ++n) {
        const Channel &ch = kChannels[n];
        if (!(channelMask & (1 << n))) continue;
        if (!(*ch.cntH & 0x8000) || ((*ch.cntH >> 12) & 3) != unsigned(reason)) continue;
        const u16 cnt = *ch.cntH;
        const u32 srcStep = kStep[(cnt >> 7) & 3];
        const bool fifo = reason == 3 && (n == 1 || n == 2);
        if (fifo) {
            // A sound FIFO refill: four words into the fixed FIFO address, the count untouched.
            doDMA(n, *ch.source, *ch.dest, srcStep, 0, 4, 1, true);
        } else {
            u32 units = u32(*ch.count) & (ch.maxUnits - 1);
            if (units == 0) units = ch.maxUnits;
            doDMA(n, *ch.source, *ch.dest, srcStep, kStep[(cnt >> 5) & 3], units, (cnt & 0x400) ? 1 : 0,
                  false);
        }
        if (*ch.cntH & 0x4000) {
            raiseInterrupt(u16(0x100 << n), 0);
            cpuNextEvent = cpuTotalTicks;
        }
        if ((*ch.cntH & 0x60) == 0x60) *ch.dest = (u32(*ch.dadH) << 16) | *ch.dadL;
        if (reason != 0 && (*ch.cntH & 0x200)) {
            if (!fifo) *ch.count = *ch.cntL;
        } else {
            *ch.cntH &= ~0x8000;
            ioWrite16(0xBA + 12 * n, *ch.cntH);
        }
    }
}
