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
int immediateCharge(int C, int S, int D, u32 units, bool fifo) {
    const int R = int((armNextPC >> 24) & 15);
    if (!(R == 2 || R >= 8)) return fifo ? C : 0;
    const int w0n = memoryWait[8], w0s = memoryWaitSeq[8];
    const bool srcInt = S < 8, dstPak = D >= 8, pak = S >= 8 || D >= 8;
    const bool codePak = R >= 8, pf = busPrefetchEnable != 0, pakPf = codePak && pf;
    const int n = int(units);
    int t;
    bool correct = true;
    if (pakPf && !armState && w0s < 2) {
        t = 0;
    } else {
        const bool armPf = pakPf && armState && w0s < 2;
        if (armPf && w0n >= 4 && n >= 2 && pak) {
            t = std::max(0, C - n + 2);
            correct = false;
        } else if (n == 1 && S >= 8 && pakPf && w0s < 2) {
            t = C + 1;
        } else if (D < 8 || !pakPf) {
            t = C;
            if (n == 1 && srcInt && dstPak && codePak && !pf)
                t = std::max(0, C + (w0s != 2 ? 1 : 0) - (w0n != 4 ? 1 : 0));
        } else {
            t = (n == 1 && srcInt && w0n == 4) ? C + 1 : C;
        }
    }
    if (!(correct && pak && n >= 2 && codePak)) return t;

    enum Step { X, Y, Z };
    int k = 0;
    Step step;
    if (w0s == 2 && w0n != 4) {
        k = n - 1;
        step = X;
    } else if (w0s == 2 && w0n == 4) {
        step = S < 8 ? Y : Z;
    } else if (w0s != 2 && w0n == 4) {
        k = 1 - n;
        step = X;
    } else {
        step = Z;
    }
    if (step == X) {
        if (srcInt && !pf && dstPak) k = k < 1 ? k + 1 : k - 1;
        if (k != 0) return std::max(0, t + k);
        step = S >= 8 ? Z : Y;
    }
    if (step == Y) {
        if (pf && dstPak && w0n == 4 && w0s == 2) return std::max(0, t + 1);
    }
    k = (armState && pf && w0n != 4 && w0s != 2 && S >= 8) ? 1 : 0;
    return std::max(0, t + k);
}
} // namespace

void doDMA(int channel, u32 &source, u32 &dest, u32 sourceStep, u32 destStep, u32 units, int wordSized,
           bool fifo) {
    const Channel &ch = kChannels[channel & 3];
    const int S = regionOf(source), D = regionOf(dest);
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

    const u8 *nt = wordSized ? memoryWait32 : memoryWait;
    const u8 *st = wordSized ? memoryWaitSeq32 : memoryWaitSeq;
    const bool srcInt = S < 8, dstPak = D >= 8;
    const int both = (S < 8 && D < 8) ? 2 : 0;
    const int cross = (srcInt && dstPak) ? 2 : 0;
    const int seqS = S >= 8 ? nt[S] : st[S];
    const int seqD = (srcInt && dstPak) ? nt[D] : st[D];
    const int C = 4 + nt[S] + st[D] + int(units - 1) * (both + seqS + seqD) + cross;
    const int32_t ticksBefore = cpuDmaTicksToUpdate;
    cpuDmaTicksToUpdate += C;

    const int t = immediateCharge(C, S, D, units, fifo);
    const int R = int((armNextPC >> 24) & 15);
    if (R == 2 || R >= 8 || fifo) cpuAbsBase += uint64_t(int64_t(t)); // the clock alone
    const bool touchesRom = inRom(source) || inRom(dest);
    if (touchesRom) g_dmaBrokeBurst = 1;
    if (g_dmaEventTriggered && !holdState) {
        // VBlank and HBlank DMA run inside an event batch: they are paid as CPU time instead.
        if (touchesRom) g_dmaBreakSkipOne = 1;
        cpuDmaTicksToUpdate = std::max(0, ticksBefore);
        if (t > 0) cpuAbsBase -= uint64_t(t);
        cpuTotalTicks += C + 2;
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
