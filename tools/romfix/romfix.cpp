// Test tooling: sets the GBA header complement byte and pads an assembled image to 64 KiB or more.
#include <cstdint>
#include <cstdio>
#include <vector>

// Reads the whole file, pads it with zero bytes up to 0x10000 when it is smaller, sets the byte at
// 0xBD from the bytes 0xA0..0xBC, and rewrites the same file in place.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tovrik-romfix ROM\n");
        return 2;
    }
    std::FILE *f = std::fopen(argv[1], "rb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> rom;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        rom.insert(rom.end(), buf, buf + n);
    std::fclose(f);
    if (rom.size() < 0x10000) rom.resize(0x10000, 0);
    unsigned sum = 0;
    for (size_t i = 0xA0; i <= 0xBC; ++i)
        sum += rom[i];
    // Negates modulo 256: a sum of 0x100 gives -(0x119) and so stores 0xE7.
    rom[0xBD] = static_cast<uint8_t>(-(sum + 0x19));
    f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(rom.data(), 1, rom.size(), f) != rom.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
