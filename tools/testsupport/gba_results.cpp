// Test tooling: the GBA test ROMs' idle loop and BG0 text, read from the running machine.
#include "testsupport/gba_results.h"
#include "core/gba/arm/arm.h"
#include "core/gba/bus.h"
#include "core/gba/gba.h"

namespace testsupport::gba {

bool cpuOnIdleLoop() {
    return armState && mapReadWord(armNextPC) == 0xEAFFFFFEu;
}

std::string bg0Text() {
    std::string text;
    for (int row = 0; row < 32; ++row) {
        std::string line;
        for (int col = 0; col < 32; ++col) {
            const u32 at = u32(row * 32 + col) * 2;
            const u16 entry = u16(g_vram[at] | (g_vram[at + 1] << 8));
            line += (entry < 0x5F) ? char(entry + 0x20) : '?';
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty()) text += line + "\n";
    }
    return text;
}

} // namespace testsupport::gba
