// Fuzz target: cheat strings as a frontend passes them, on a loaded GBA game.
#include <string>
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool loaded = fuzz::loadTinyGame();
    if (!loaded)
        __builtin_trap();
    const std::string code(reinterpret_cast<const char *>(data), size);
    retro_cheat_reset();
    retro_cheat_set(0, true, code.c_str());
    retro_run();
    return 0;
}
