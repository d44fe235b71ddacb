// After every test, drops GBA memory pointers that a test left on its own static arrays, so a later
// whole-core load in the same process allocates afresh instead of freeing memory it never allocated.
#include <gtest/gtest.h>
#include "core/gba/cart/cart.h"
#include "core/gba/gba.h"
#include "core/system.h"

extern "C" char __executable_start; // first byte of the program image (linker-defined)
extern "C" char _end;               // first byte past its static storage (linker-defined)

namespace {

bool inStaticStorage(const u8 *p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    return at >= reinterpret_cast<uintptr_t>(&__executable_start) && at < reinterpret_cast<uintptr_t>(&_end);
}

class LentBuffersGuard : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override {
        for (u8 **p : {&g_rom, &g_rom2, &g_bios, &g_workRAM, &g_internalRAM, &g_ioMem, &g_paletteRAM, &g_vram,
                       &g_oam, &g_oamShadow, &g_pix})
            if (*p && inStaticStorage(*p)) *p = nullptr;
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LentBuffersGuard);
    return true;
}();

} // namespace
