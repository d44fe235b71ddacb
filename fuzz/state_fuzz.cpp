// Fuzz target: save-state images, whole or as a valid image with a stretch of it overwritten or cut, for
// a GBA, a Game Boy or a Game Boy Color game. The first byte picks the form and the machine. The run
// starts from a real image of each machine written when the fuzzer starts, and inputs may grow past it,
// so mutated whole images reach every block of the readers.
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include "fuzz/fuzz_support.h"

namespace {

enum Machine : int { kGba, kGb, kGbc, kMachines };

bool loadMachine(int machine) {
    return machine == kGba ? fuzz::loadTinyGame() : fuzz::loadTinyGbGame(machine == kGbc);
}

// The machine the last input ran on; loading a game costs, so only a change of machine reloads.
int current = -1;

void useMachine(int machine) {
    if (machine == current) return;
    if (!loadMachine(machine)) __builtin_trap();
    current = machine;
}

std::vector<uint8_t> &validImage(int machine) {
    static std::vector<uint8_t> valid[kMachines];
    std::vector<uint8_t> &image = valid[machine];
    if (image.empty()) {
        useMachine(machine);
        fuzz::frontend().runFrame();
        image.resize(retro_serialize_size());
        if (image.empty() || !retro_serialize(image.data(), image.size())) __builtin_trap();
    }
    return image;
}

std::string seedPath;

void removeSeed() {
    if (seedPath.empty()) return;
    for (int machine = 0; machine < kMachines; ++machine)
        std::remove((seedPath + "/" + std::to_string(machine)).c_str());
    std::remove(seedPath.c_str());
}

} // namespace

// Writes the whole-image form of a real state of each machine as the seed inputs and lets inputs reach
// the longest image (a Matrix cartridge's) plus the form byte. Options given on the command line come
// later and win.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    char path[] = "/tmp/tovrik-state-seed-XXXXXX";
    if (!mkdtemp(path)) return 0;
    seedPath = path;
    std::atexit(removeSeed);
    for (int machine = 0; machine < kMachines; ++machine) {
        const std::vector<uint8_t> &valid = validImage(machine);
        std::FILE *f = std::fopen((seedPath + "/" + std::to_string(machine)).c_str(), "wb");
        if (!f) return 0;
        const uint8_t form = uint8_t(machine << 2);
        const bool written =
            std::fwrite(&form, 1, 1, f) == 1 && std::fwrite(valid.data(), 1, valid.size(), f) == valid.size();
        if (std::fclose(f) != 0 || !written) return 0;
    }
    static std::vector<std::string> extra = {
        "-seed_inputs=" + seedPath + "/0," + seedPath + "/1," + seedPath + "/2", "-max_len=723565"};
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
    // Bits 2-3 of the form byte pick the machine (3 counts as the GBA).
    const int machine = size ? (data[0] >> 2 & 3) % kMachines : kGba;
    const std::vector<uint8_t> &valid = validImage(machine);
    useMachine(machine);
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
