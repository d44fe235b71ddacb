// Fuzz target: cheat strings as a frontend passes them, and each line straight into every GBA decoder
// (also the GameShark v1/v2 and plain forms the frontend never routes), on a loaded GBA game; each line
// also goes through the Game Boy GameShark and Game Genie decoders and their read hook and writer.
#include <string>
#include "fuzz/fuzz_support.h"
#include "core/gba/cheats.h"
#include "core/gba/gba.h"
#include "core/gb/cheats.h"
#include "core/gb/gb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool loaded = fuzz::loadTinyGame();
    if (!loaded) __builtin_trap();
    const std::string text(reinterpret_cast<const char *>(data), size);
    retro_cheat_reset();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        cheatsAddGSACode(line.c_str(), "fuzz", false);
        cheatsAddGSACode(line.c_str(), "fuzz", true);
        cheatsAddCBACode(line.c_str(), "fuzz");
        cheatsVerifyCheatCode(line.c_str(), "fuzz");
        gbAddGsCheat(line.c_str(), line.c_str());
        gbAddGgCheat(line.c_str(), line.c_str());
        start = end + 1;
    }
    // Key-gated and slow-down lines take their other branch with the cheat key held.
    cheatsCheckKeys(0x3FF, 4);
    retro_cheat_set(0, true, text.c_str());
    retro_run();
    // The Game Boy list is judged without a Game Boy game: no GameShark write reaches the bus, and the
    // read hook answers open bus for the unmapped pages.
    for (int32_t i = 0; i < gbCheatNumber; ++i)
        gbCheatRead(gbCheatList[i].address);
    gbCheatRemoveAll();
    return 0;
}
