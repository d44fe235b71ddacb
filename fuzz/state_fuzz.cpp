// Fuzz target: save-state images, whole or as a valid image with a stretch of it overwritten or cut.
// The first byte picks the form. The run starts from a real image written when the fuzzer starts, and
// inputs may grow past it, so mutated whole images reach every block of the reader.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> &validImage() {
    static std::vector<uint8_t> valid = [] {
        std::vector<uint8_t> image;
        if (!fuzz::loadTinyGame()) __builtin_trap();
        fuzz::frontend().runFrame();
        image.resize(retro_serialize_size());
        if (image.empty() || !retro_serialize(image.data(), image.size())) __builtin_trap();
        return image;
    }();
    return valid;
}

std::string seedPath;

void removeSeed() {
    if (!seedPath.empty()) std::remove(seedPath.c_str());
}

} // namespace

// Writes the whole-image form of a real state as the seed input and lets inputs reach the longest
// image (a Matrix cartridge's) plus the form byte. Options given on the command line come later and win.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    const std::vector<uint8_t> &valid = validImage();
    char path[] = "/tmp/tovrik-state-seed-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    const uint8_t form = 0;
    const bool written = write(fd, &form, 1) == 1 &&
                         write(fd, valid.data(), valid.size()) == static_cast<ssize_t>(valid.size());
    close(fd);
    if (!written) {
        std::remove(path);
        return 0;
    }
    seedPath = path;
    std::atexit(removeSeed);
    static std::vector<std::string> extra = {"-seed_inputs=" + seedPath, "-max_len=723565"};
    static std::vector<char *> args;
    args.push_back((*argv)[0]);
    for (std::string &e : extra)
        args.push_back(e.data());
    for (int i = 1; i < *argc; ++i)
        args.push_back((*argv)[i]);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> &valid = validImage();
    if (size >= 5 && (data[0] & 1)) {
        // Patch form: four bytes pick the place, the rest overwrites the image there; bit 1 also cuts it.
        std::vector<uint8_t> image = valid;
        uint32_t at = 0;
        std::memcpy(&at, data + 1, 4);
        at %= uint32_t(image.size());
        const size_t n = std::min(size - 5, image.size() - at);
        std::memcpy(&image[at], data + 5, n);
        if (data[0] & 2) image.resize(at + n);
        retro_unserialize(image.data(), image.size());
    } else if (size >= 1) {
        // Whole form: the bytes after the form byte are the image.
        retro_unserialize(data + 1, size - 1);
    }
    retro_run();
    // Put a known-good machine back for the next input.
    if (!retro_unserialize(valid.data(), valid.size())) __builtin_trap();
    return 0;
}
