// Save states replay exactly: a state loaded at any frame continues the run that wrote it frame for frame,
// whatever ran before the load, as often as it is loaded and in a process that never ran the game.
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>
#include <unistd.h>
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "shared_files.h"
#include "byte_hash.h"
#include "sanitized.h"

namespace {

namespace fs = std::filesystem;

// Frame and state hashes of one frame.
struct Step {
    uint64_t frame;
    uint64_t state;
    bool operator==(const Step &) const = default;
};

void PrintTo(const Step &s, std::ostream *os) {
    char text[48];
    std::snprintf(text, sizeof text, "{%016llx %016llx}", static_cast<unsigned long long>(s.frame),
                  static_cast<unsigned long long>(s.state));
    *os << text;
}

struct Program {
    const char *name;
    std::string (*path)(const fs::path &scratch); // empty when the program cannot be had
};

std::string testRom(const char *relative) {
    return shared_files::testRom(relative);
}

std::string fixture(const char *name) {
    return std::string(TOVRIK_FIXTURE_DIR) + "/" + name + ".gba";
}

bool run(const std::string &command) {
    return std::system(command.c_str()) == 0;
}

// The shared benchmark program, assembled here from its source in either variant.
std::string bench(const fs::path &scratch, int idle) {
    const std::string source = shared_files::benchSource();
    if (!shared_files::whyMissing(source).empty()) return {};
    const std::string out = (scratch / ("bench" + std::to_string(idle))).string();
    const std::string quiet = " >/dev/null 2>&1";
    if (!run(std::string(TOVRIK_ARM_AS) + " -mcpu=arm7tdmi --defsym IDLE=" + std::to_string(idle) + " -o " +
             out + ".o " + source + quiet) ||
        !run(std::string(TOVRIK_ARM_LD) + " -Ttext=0x08000000 -e _start -o " + out + ".elf " + out + ".o" +
             quiet) ||
        !run(std::string(TOVRIK_ARM_OBJCOPY) + " -O binary " + out + ".elf " + out + ".gba" + quiet) ||
        !run(std::string(TOVRIK_ROMFIX) + " " + out + ".gba" + quiet))
        return {};
    return out + ".gba";
}

const Program kPrograms[] = {
    {"jsmolka_bios", [](const fs::path &) { return testRom("jsmolka-gba-tests/bios/bios.gba"); }},
    {"jsmolka_save_none", [](const fs::path &) { return testRom("jsmolka-gba-tests/save/none.gba"); }},
    {"jsmolka_save_sram", [](const fs::path &) { return testRom("jsmolka-gba-tests/save/sram.gba"); }},
    {"jsmolka_save_flash64", [](const fs::path &) { return testRom("jsmolka-gba-tests/save/flash64.gba"); }},
    {"jsmolka_save_flash128",
     [](const fs::path &) { return testRom("jsmolka-gba-tests/save/flash128.gba"); }},
    {"ladystarbreeze_dma",
     [](const fs::path &) { return testRom("ladystarbreeze-gba-tests/dma-test/dma-test.gba"); }},
    {"ladystarbreeze_openbus",
     [](const fs::path &) {
         return testRom("ladystarbreeze-gba-tests/openbus-test_easy/openbus-test_easy.gba");
     }},
    {"bench_busy", [](const fs::path &scratch) { return bench(scratch, 0); }},
    {"bench_idle", [](const fs::path &scratch) { return bench(scratch, 1); }},
    {"affine_hblank", [](const fs::path &) { return fixture("replay_affine_hblank"); }},
    {"fifo_sound", [](const fs::path &) { return fixture("replay_fifo_sound"); }},
    {"lz_stream", [](const fs::path &) { return fixture("replay_lz_stream"); }},
    {"bios_wait", [](const fs::path &) { return fixture("replay_bios_wait"); }},
    {"affine_sprites_bitmap", [](const fs::path &) { return fixture("affine_sprites_bitmap"); }},
};

// Loads the state file in a new process before anything runs and runs `frames` frames there. Gives the
// hashes of those frames, and writes the state after the first one to `after`; empty when the run failed.
std::vector<uint64_t> freshProcessFrames(const std::string &rom, const fs::path &state, unsigned frames,
                                         const fs::path &after, std::string &output) {
    const std::string command = std::string(TOVRIK_HEADLESS_PATH) + " --core " + TOVRIK_CORE_PATH +
                                " --rom " + rom + " --system-dir /nonexistent-tovrik-system-dir --frames " +
                                std::to_string(frames) + " --hashes --load-state 0:" + state.string() +
                                " --save-state 1:" + after.string();
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    if (pclose(pipe) != 0) return {};
    std::vector<uint64_t> hashes;
    for (unsigned n = 0; n < frames; ++n) {
        const std::string key = "frame " + std::to_string(n) + " ";
        const size_t at = output.find(key);
        if (at == std::string::npos) return {};
        hashes.push_back(std::strtoull(output.c_str() + at + key.size(), nullptr, 16));
    }
    return hashes;
}

void writeFile(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PrintTo(const Program &p, std::ostream *os) {
    *os << p.name;
}

headless::FrontendConfig noBiosConfig() {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    return config;
}

class GbaStateReplay : public ::testing::TestWithParam<Program> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovrik-replay-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        rom_ = GetParam().path(scratch_);
        // An empty path is the benchmark program that could not be assembled: its source is missing, or
        // the assembler failed.
        const std::string why = shared_files::whyMissing(rom_.empty() ? shared_files::benchSource() : rom_);
        if (!why.empty()) GTEST_SKIP() << why;
        if (rom_.empty()) GTEST_SKIP() << GetParam().name << ": the benchmark program did not assemble";
        fe_ = std::make_unique<headless::Frontend>(headless::linkedCoreApi(), noBiosConfig());
        fe_->start();
        std::string error;
        ASSERT_TRUE(fe_->loadContent(rom_, error)) << error;
    }
    void TearDown() override {
        fe_.reset();
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    std::vector<uint8_t> save() {
        std::vector<uint8_t> state;
        EXPECT_TRUE(fe_->saveState(state));
        return state;
    }
    Step step() {
        fe_->runFrame();
        return {fe_->lastFrame().hash(), hashBytes(save())};
    }

    fs::path scratch_;
    std::string rom_;
    std::unique_ptr<headless::Frontend> fe_;
};

// For every frame K of the first 30 and a spread beyond: the state written after frame K, loaded once the
// run has gone on elsewhere, gives the same 60 frames and states as the run that wrote it.
TEST_P(GbaStateReplay, EveryLoadContinuesTheRunThatWroteIt) {
    // The sanitizer build runs many times slower: it checks fewer and shorter replays.
    const unsigned replay = kSanitized ? 30 : 60;
    std::vector<unsigned> points;
    for (unsigned k = 0; k < 30; k += kSanitized ? 7 : 1)
        points.push_back(k);
    for (unsigned k : {45u, 77u, 120u, 181u})
        if (!kSanitized || k == 77) points.push_back(k);
    const unsigned last = points.back() + replay;

    std::vector<Step> reference;
    std::vector<std::vector<uint8_t>> saved;
    size_t next = 0;
    for (unsigned frame = 0; frame < last; ++frame) {
        if (next < points.size() && points[next] == frame) {
            saved.push_back(save());
            ++next;
        }
        reference.push_back(step());
    }
    // Latest first, so every load comes after the machine has run past the point it returns to.
    for (size_t i = points.size(); i-- > 0;) {
        ASSERT_TRUE(fe_->loadState(saved[i])) << "K=" << points[i];
        for (unsigned n = 0; n < replay; ++n) {
            const Step s = step();
            ASSERT_EQ(s, reference[points[i] + n])
                << "K=" << points[i] << ", frame " << n << " after the load";
        }
    }
}

// One state, loaded again and again after other frames have run, always gives the same next frame and
// state; so does a separate process that loads it before running anything.
TEST_P(GbaStateReplay, ReloadingOneStateAlwaysGivesTheSameNextFrame) {
    const unsigned reloads = kSanitized ? 20 : 200;
    for (int i = 0; i < 120; ++i)
        fe_->runFrame();
    const std::vector<uint8_t> state = save();
    const Step first = step();
    for (unsigned i = 1; i < reloads; ++i) {
        for (unsigned n = 0; n < 1 + i % 4; ++n)
            fe_->runFrame();
        ASSERT_TRUE(fe_->loadState(state));
        ASSERT_EQ(step(), first) << "load " << i;
    }

    const fs::path statePath = scratch_ / "state.bin", afterPath = scratch_ / "after.bin";
    writeFile(statePath, state);
    std::string output;
    const std::vector<uint64_t> frames = freshProcessFrames(rom_, statePath, 2, afterPath, output);
    ASSERT_EQ(frames.size(), 2u) << output;
    EXPECT_EQ((Step{frames[0], hashBytes(readFile(afterPath))}), first) << "in a fresh process";
}

// Affine sprites of 16 and 256 colours over a rotated and scaled mode 3 picture, every parameter changed
// each frame; line 0 shows the sprites of the frame before. A state written while the display is still
// off, halfway down a frame (after a transfer longer than a frame) or once the picture moves gives the
// run's own pictures from the first one on, and its next state, loaded in a new process, after the run
// went on, or two frames into the game restarted.
TEST(GbaAffineStateLoad, FirstPictureAfterALoadIsTheRunsOwn) {
    char pattern[] = "/tmp/tovrik-affine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path scratch = pattern;
    const std::string rom = fixture("affine_sprites_bitmap");
    const unsigned points[] = {1, 2, 3, 4, 5, 37, 120};
    constexpr unsigned kFollow = 3;

    headless::Frontend fe(headless::linkedCoreApi(), noBiosConfig());
    fe.start();
    std::string error;
    ASSERT_TRUE(fe.loadContent(rom, error)) << error;
    auto step = [&fe] {
        fe.runFrame();
        std::vector<uint8_t> state;
        EXPECT_TRUE(fe.saveState(state));
        return Step{fe.lastFrame().hash(), hashBytes(state)};
    };
    std::vector<Step> reference;
    std::vector<std::vector<uint8_t>> saved;
    for (unsigned frame = 0; frame < points[std::size(points) - 1] + kFollow; ++frame) {
        if (std::find(std::begin(points), std::end(points), frame) != std::end(points)) {
            saved.emplace_back();
            ASSERT_TRUE(fe.saveState(saved.back()));
        }
        reference.push_back(step());
    }

    // VCOUNT is the image's halfword at 208: at least one image must have been written above line 159.
    ASSERT_TRUE(std::any_of(saved.begin(), saved.end(), [](const std::vector<uint8_t> &image) {
        return image.size() > 210 && (image[208] | image[209] << 8) < 159;
    })) << "no state was written in the middle of a frame";

    for (size_t i = 0; i < std::size(points); ++i) {
        const unsigned k = points[i];
        for (const bool restarted : {false, true}) {
            if (restarted) {
                fe.api().reset();
                fe.runFrame();
                fe.runFrame();
            }
            ASSERT_TRUE(fe.loadState(saved[i]));
            for (unsigned n = 0; n < kFollow; ++n)
                ASSERT_EQ(step(), reference[k + n])
                    << "K=" << k
                    << (restarted ? ", loaded two frames after a reset" : ", loaded after the run")
                    << ", frame " << n << " after the load";
        }
        const fs::path statePath = scratch / "state.bin", afterPath = scratch / "after.bin";
        writeFile(statePath, saved[i]);
        std::string output;
        const std::vector<uint64_t> frames = freshProcessFrames(rom, statePath, kFollow, afterPath, output);
        ASSERT_EQ(frames.size(), kFollow) << output;
        EXPECT_EQ((Step{frames[0], hashBytes(readFile(afterPath))}), reference[k])
            << "K=" << k << ", new process";
        for (unsigned n = 1; n < kFollow; ++n)
            EXPECT_EQ(frames[n], reference[k + n].frame) << "K=" << k << ", new process, frame " << n;
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

INSTANTIATE_TEST_SUITE_P(, GbaStateReplay, ::testing::ValuesIn(kPrograms),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
