// BIOS-dependent timing defaults: a process that loads a game with and without a BIOS file runs each load
// exactly as a fresh process running only that load does.
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "core/gba/gba.h"
#include "headless/headless.h"
#include "headless/linked_core.h"

namespace {

constexpr unsigned kFrames = 8;

const std::string &fixture() {
    static const std::string path = std::string(TOVRIK_FIXTURE_DIR) + "/hblank_wake.gba";
    return path;
}

// A system directory whose gba_bios.bin is the built-in image padded to the 16 KiB of a BIOS file: it
// boots the cartridge, while the machine counts as running a BIOS file.
class BiosDir {
  public:
    BiosDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("tovrik_bios_timing_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::create_directories(path_);
        std::vector<char> image(0x4000, 0);
        std::copy(std::begin(myROM), std::end(myROM), image.begin());
        std::ofstream((path_ / "gba_bios.bin").string(), std::ios::binary)
            .write(image.data(), std::streamsize(image.size()));
    }
    ~BiosDir() { std::filesystem::remove_all(path_); }
    std::string path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

const char *useBios(bool bios) {
    return bios ? "enabled" : "disabled";
}

// Frame hashes of one load in this process (the core linked in, so its globals outlive the load).
std::vector<std::string> runHere(const std::string &systemDir, bool bios) {
    headless::FrontendConfig config;
    config.systemDirectory = systemDir;
    headless::Frontend fe(headless::linkedCoreApi(), config);
    fe.setOption("tovrik_usebios", useBios(bios));
    fe.start();
    std::string error;
    EXPECT_TRUE(fe.loadContent(fixture(), error)) << error;
    std::vector<std::string> hashes;
    for (unsigned f = 0; f < kFrames; ++f) {
        fe.runFrame();
        char line[40];
        std::snprintf(line, sizeof line, "frame %u %016llx", f,
                      static_cast<unsigned long long>(fe.lastFrame().hash()));
        hashes.push_back(line);
    }
    return hashes;
}

// Frame hashes of the same load in a process of its own.
std::vector<std::string> runFresh(const std::string &systemDir, bool bios) {
    const std::string cmd = std::string(TOVRIK_HEADLESS_PATH) + " --core " + TOVRIK_CORE_PATH + " --rom " +
                            fixture() + " --frames " + std::to_string(kFrames) + " --hashes --system-dir " +
                            systemDir + " --option tovrik_usebios=" + useBios(bios) + " 2>/dev/null";
    std::vector<std::string> hashes;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return hashes;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        if (line.rfind("frame ", 0) != 0) continue;
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        hashes.push_back(line);
    }
    EXPECT_EQ(pclose(p), 0) << cmd;
    return hashes;
}

TEST(SystemBiosTimings, EachLoadRunsAsInAFreshProcess) {
    const BiosDir dir;
    const std::vector<std::string> freshWith = runFresh(dir.path(), true);
    const std::vector<std::string> freshWithout = runFresh(dir.path(), false);
    ASSERT_EQ(freshWith.size(), kFrames);
    ASSERT_EQ(freshWithout.size(), kFrames);
    ASSERT_NE(freshWith, freshWithout); // the fixture shows the BIOS setting
    // Both orders, and back again: each load takes the defaults of its own BIOS setting.
    for (bool bios : {true, false, true, false})
        EXPECT_EQ(runHere(dir.path(), bios), bios ? freshWith : freshWithout) << "BIOS file " << bios;
}

} // namespace
