// Files the tests take from the shared folder beside the checkout (third-party test ROMs, the benchmark
// program). The folder is optional on a developer's machine: a test that needs one of its files skips
// with one line naming the folder it looked in. Where the folder is expected (CI), the Shared.Folder
// test fails instead, so the skips cannot hide a missing copy.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

namespace shared_files {

// The folder the build was configured with, unless TOVRIK_SHARED_DIR names another when the tests run
// (a relative one counts from the checkout, as CMake counts it). scripts/test.sh points it at an empty
// folder to run the tests as a clone without the shared folder sees them.
inline std::string folder() {
    const char *env = std::getenv("TOVRIK_SHARED_DIR");
    if (!env || !*env) return TOVRIK_SHARED_DIR;
    const std::filesystem::path p(env);
    return (p.is_absolute() ? p : std::filesystem::path(TOVRIK_SOURCE_DIR) / p).lexically_normal().string();
}

// Why `path`, a file of the shared folder, cannot be used; empty when it can. The reasons are the ones
// scripts/test.sh groups in its summary.
inline std::string whyMissing(const std::string &path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return {};
    if (!std::filesystem::is_directory(folder(), ec))
        return "needs the shared folder, not found at " + folder() + " (TOVRIK_SHARED_DIR sets another)";
    return "not in the shared folder: " + path;
}

// A third-party test ROM, by its path below the test ROM folder.
inline std::string testRom(const std::string &relative) {
    return folder() + "/testroms/" + relative;
}

// The benchmark program's source, and its variants ("idle", "busy") assembled at build time when it is there.
inline std::string benchSource() {
    return folder() + "/bench/gba_bench.s";
}
inline std::string benchRom(const std::string &variant) {
    return std::string(TOVRIK_FIXTURE_DIR "/bench_") + variant + ".gba";
}

// Why the assembled benchmark variants cannot be used: the shared source is missing, or the build
// assembled none (the folder appeared after the build was configured).
inline std::string whyBenchMissing() {
    if (std::string why = whyMissing(benchSource()); !why.empty()) return why;
    return whyMissing(benchRom("idle")).empty() && whyMissing(benchRom("busy")).empty()
               ? std::string()
               : "the benchmark fixtures were not assembled: configure the build again";
}

// CI=true: the shared folder is expected, so a missing file is a failure rather than a skip.
inline bool expected() {
    const char *ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

} // namespace shared_files
