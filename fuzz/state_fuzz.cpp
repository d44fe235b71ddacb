// Fuzz target: save-state images, whole or as a valid image with a stretch of it overwritten or cut.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<uint8_t> valid;
    if (valid.empty()) {
        if (!fuzz::loadTinyGame())
            __builtin_trap();
        fuzz::frontend().runFrame();
        valid.resize(retro_serialize_size());
        if (valid.empty() || !retro_serialize(valid.data(), valid.size()))
            __builtin_trap();
    }
    if (size >= 5 && (data[0] & 1)) {
        // Patch mode: four bytes pick the place, the rest overwrites the image there; bit 1 also cuts it.
        std::vector<uint8_t> image = valid;
        uint32_t at = 0;
        std::memcpy(&at, data + 1, 4);
        at %= uint32_t(image.size());
        const size_t n = std::min(size - 5, image.size() - at);
        std::memcpy(&image[at], data + 5, n);
        if (data[0] & 2)
            image.resize(at + n);
        retro_unserialize(image.data(), image.size());
    } else {
        retro_unserialize(data, size);
    }
    retro_run();
    // Put a known-good machine back for the next input.
    if (!retro_unserialize(valid.data(), valid.size()))
        __builtin_trap();
    return 0;
}
