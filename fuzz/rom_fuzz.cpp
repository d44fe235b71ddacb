// Fuzz target: arbitrary bytes as a GBA, multiboot or Game Boy cartridge image (chosen by the first
// byte), loaded and run for two frames.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kNames[4] = {"fuzz.mb", "fuzz.gba", "fuzz.gb", "fuzz.gba"};
    headless::Frontend &fe = fuzz::frontend();
    std::vector<uint8_t> image(data, data + size);
    if (fe.loadContentData(data && size ? kNames[data[0] & 3] : kNames[0], image)) {
        fe.runFrame();
        fe.runFrame();
    }
    return 0;
}
