// Files the tests take from the shared folder beside the checkout (third-party test ROMs, the benchmark
// program). The folder is optional on a developer's machine: a test that needs one of its files skips
// with one line naming the folder it looked in. Where the folder is expected (CI), the Shared.Folder
// test fails instead, so the skips cannot hide a missing copy.
#pragma once
#include <filesystem>
#include <string>

namespace shared_files {

// Why `path`, a file of the shared folder, cannot be used; empty when it can.
inline std::string whyMissing(const std::string &path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return {};
    if (!std::filesystem::is_directory(TOVRIK_SHARED_DIR, ec))
        return "needs the shared folder, not found at " TOVRIK_SHARED_DIR " (TOVRIK_SHARED_DIR sets another)";
    return "not in the shared folder: " + path;
}

// A third-party test ROM, by its path below the test ROM folder.
inline std::string testRom(const std::string &relative) {
    return std::string(TOVRIK_SHARED_DIR "/testroms/") + relative;
}

// The benchmark program's source, and its variants ("idle", "busy") assembled at build time when it is there.
inline std::string benchSource() {
    return TOVRIK_SHARED_DIR "/bench/gba_bench.s";
}
inline std::string benchRom(const std::string &variant) {
    return std::string(TOVRIK_FIXTURE_DIR "/bench_") + variant + ".gba";
}

} // namespace shared_files
