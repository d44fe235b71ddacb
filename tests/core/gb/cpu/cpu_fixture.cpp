// The Game Boy CPU fixture's driver and the recording bus it installs through link-time wrapping.
#include "core/gb/cpu/cpu_fixture.h"
#include <algorithm>

namespace gbcpu_test {

TestBus &testBus() {
    static TestBus bus;
    return bus;
}

namespace {
// The CPU at the cartridge entry point with interrupts off, and every outside input it reads idle: no OAM
// DMA, LCD off, no stall, normal speed, no hardware chosen.
void resetCpuAndInputs() {
    PC = 0x0100;
    SP = 0xFFFE;
    AF.set(0);
    BC.set(0);
    DE.set(0);
    HL.set(0);
    IFF = 0;
    gbIrqDispatchStage = 0;
    gbMemAccessCycleAdj = 0;
    gbCycleCounter = 1000;
    clockTicks = gbDmaTicks = gbIntBreak = gbInterruptWait = gbSpeed = 0;
    gbSpeedSwitchPending = false;
    gbOamDmaSrcBusClass = -1;
    gbOamDmaBlockUntil = 0;
    gbLcdMode = 0;
    gbLcdTicks = 0;
    register_IF = register_IE = register_LCDC = 0;
    gbHardware = 0;
    gbCgbMode = false;
    gbCgbDmgCompat = false;
    gbCartBus = 0xFF;
}

// The CPU serves plain ROM and RAM accesses from the page map unless an observer hook is on; with the
// flags set (and no hook to call) every access goes through the recording bus.
void routeEveryAccessToTheBus(bool on) {
    g_tovrik_script_has_read_hooks = g_tovrik_script_has_write_hooks = on ? 1 : 0;
    gbBusWatchersChanged();
}
} // namespace

void GbCpuTest::SetUp() {
    std::fill(memory.begin(), memory.end(), 0);
    gbMemory = memory.data();
    testBus() = TestBus{};
    testBus().active = true;
    routeEveryAccessToTheBus(true);
    resetCpuAndInputs();
    gbHardware = 1;
}

void GbCpuTest::TearDown() {
    testBus().active = false;
    routeEveryAccessToTheBus(false);
    resetCpuAndInputs();
    gbMemory = nullptr;
}

void GbCpuTest::place(u16 address, std::initializer_list<u8> bytes) {
    for (u8 b : bytes)
        memory[address++] = b;
}

void GbCpuTest::place(u16 address, const std::vector<u8> &bytes) {
    for (u8 b : bytes)
        memory[address++] = b;
}

void GbCpuTest::pass(int32_t ticks) {
    clockTicks = ticks;
    gbCpuCountEiDelay(ticks);
    gbCycleCounter += u64(ticks);
    clockTicks = 0;
}

int64_t GbCpuTest::step() {
    start = int64_t(gbCycleCounter);
    if (IFF & GB_IFF_HALTED) {
        pass(1);
    } else {
        const gbFetchResult f = gbCpuFetch();
        const int32_t rest = f.ticks - 1 - (f.readModifyWrite ? 1 : 0);
        pass(1);
        if (rest > 0) pass(rest);
        if (f.readModifyWrite) {
            gbCpuPreRead();
            pass(1);
        }
        gbCpuExecute();
    }
    gbDmaTicks += clockTicks;
    clockTicks = 0;
    for (;;) {
        if (gbDmaTicks) {
            const int32_t stall = gbDmaTicks;
            gbDmaTicks = 0;
            pass(stall);
            continue;
        }
        gbDmaTicks = gbCpuInterruptStep();
        if (!gbDmaTicks) break;
    }
    return int64_t(gbCycleCounter) - start;
}

} // namespace gbcpu_test

using gbcpu_test::testBus;

// The wrapped names are the core's mangled C++ symbols (list in tests/CMakeLists.txt).
extern "C" {
u8 __real__Z12gbReadMemoryt(u16);
void __real__Z13gbWriteMemoryth(u16, u8);
void __real__Z12gbCheatWriteb(bool);

u8 __wrap__Z12gbReadMemoryt(u16 address) {
    if (!testBus().active) return __real__Z12gbReadMemoryt(address);
    u8 value = gbMemory[address];
    if (address == 0xFF0F) value = register_IF | 0xE0;
    if (address == 0xFFFF) value = register_IE;
    testBus().accesses.push_back({address, value, false, int64_t(gbCycleCounter) - gbMemAccessCycleAdj});
    return value;
}

void __wrap__Z13gbWriteMemoryth(u16 address, u8 value) {
    if (!testBus().active) return __real__Z13gbWriteMemoryth(address, value);
    gbMemory[address] = value;
    if (address == 0xFF0F) register_IF = value & 0x1F;
    if (address == 0xFFFF) register_IE = value;
    testBus().accesses.push_back({address, value, true, int64_t(gbCycleCounter) - gbMemAccessCycleAdj});
}

void __wrap__Z12gbCheatWriteb(bool reset) {
    if (!testBus().active) return __real__Z12gbCheatWriteb(reset);
    ++testBus().cheatWrites;
}
}
