// Fuzz target: arbitrary bytes as a GBA cartridge image, loaded and run for two frames.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    headless::Frontend &fe = fuzz::frontend();
    std::vector<uint8_t> image(data, data + size);
    if (fe.loadContentData(data && size && (data[0] & 1) ? "fuzz.gba" : "fuzz.mb", image)) {
        fe.runFrame();
        fe.runFrame();
    }
    return 0;
}
