// Game Boy save states: a loaded state continues the run that wrote it exactly (picture, audio and the
// next state), and damaged or foreign images are refused without changing the running machine.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>
#include "core/gb/gb_image.h"
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "shared_files.h"
#include "byte_hash.h"

namespace {

const char *const kRom = "cpu_instrs/individual/02-interrupts.gb";

std::string romPath() {
    return shared_files::testRom(std::string("blargg-gb-tests/") + kRom);
}

struct Step {
    uint64_t frame, audio, state;
    size_t oneSided; // stereo pairs whose sides differ
    size_t samples;  // how long the frame ran
    bool operator==(const Step &) const = default;
};

// One frame: its picture, the audio it produced and the state after it.
Step stepOf(headless::Frontend &fe) {
    const size_t before = fe.audio().size();
    fe.runFrame();
    const std::vector<int16_t> &audio = fe.audio();
    std::vector<uint8_t> state;
    EXPECT_TRUE(fe.saveState(state));
    size_t oneSided = 0;
    for (size_t i = before; i + 1 < audio.size(); i += 2)
        oneSided += audio[i] != audio[i + 1];
    return {fe.lastFrame().hash(), hashBytes(audio.data() + before, (audio.size() - before) * 2),
            hashBytes(state.data(), state.size()), oneSided, audio.size() - before};
}

// Names the first frame whose picture, audio or next state differs from the original run.
void expectSameRun(const std::vector<Step> &replay, const std::vector<Step> &original, const char *how) {
    ASSERT_EQ(replay.size(), original.size());
    for (size_t i = 0; i < replay.size(); ++i) {
        EXPECT_EQ(replay[i].frame, original[i].frame) << how << ": picture of frame " << i;
        EXPECT_EQ(replay[i].audio, original[i].audio) << how << ": audio of frame " << i;
        EXPECT_EQ(replay[i].state, original[i].state) << how << ": state after frame " << i;
        if (!(replay[i] == original[i])) return;
    }
}

class GbState : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = shared_files::whyMissing(romPath()); !why.empty()) {
            if (shared_files::expected()) ADD_FAILURE() << why;
            GTEST_SKIP() << why;
        }
        headless::FrontendConfig config;
        config.systemDirectory = "/nonexistent-tovrik-system-dir";
        fe_ = std::make_unique<headless::Frontend>(headless::linkedCoreApi(), config);
        fe_->start();
        std::string error;
        ASSERT_TRUE(fe_->loadContent(romPath(), error)) << error;
    }
    std::vector<uint8_t> save() {
        std::vector<uint8_t> state;
        EXPECT_TRUE(fe_->saveState(state));
        return state;
    }
    Step step() { return stepOf(*fe_); }
    std::unique_ptr<headless::Frontend> fe_;
};

// Every load of one state, whatever ran before it, gives the same frames, audio and next states; a load
// followed by a save gives back the image.
TEST_F(GbState, EveryLoadOfOneStateRunsTheSame) {
    for (int i = 0; i < 40; ++i)
        fe_->runFrame();
    const std::vector<uint8_t> state = save();
    // The ROM asks for CGB mode and has no cartridge RAM: header, CPU and clocks, controllers, palette,
    // memory, CGB video and work RAM, sound, tail.
    EXPECT_EQ(state.size(),
              27u + 121 + 2 + 28 + 8 + 72 + 24 + 24 + 60 + 168 + 28 + 256 + 32768 + 49152 + 316 + 48 + 4);
    ASSERT_TRUE(fe_->loadState(state));
    EXPECT_EQ(save(), state);
    std::vector<Step> reference;
    for (int i = 0; i < 30; ++i)
        reference.push_back(step());
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 25; ++i)
            fe_->runFrame();
        ASSERT_TRUE(fe_->loadState(state));
        EXPECT_EQ(save(), state) << "round " << round;
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(step(), reference[i]) << "round " << round << ", frame " << i << " after the load";
    }
}

// Each damaged image is refused and the machine goes on exactly as if no load had been tried.
TEST_F(GbState, DamagedImagesAreRefusedAndLeaveTheMachineAlone) {
    for (int i = 0; i < 20; ++i)
        fe_->runFrame();
    const std::vector<uint8_t> good = save();
    for (int i = 0; i < 5; ++i)
        fe_->runFrame();
    const std::vector<uint8_t> current = save();

    auto setInt = [](std::vector<uint8_t> &image, size_t offset, int32_t value) {
        std::memcpy(image.data() + offset, &value, 4);
    };
    // Offsets: block 5 starts at 27, its words at 27 + 13; the tail's twelve words end 4 bytes before the
    // end.
    const size_t words = 27 + 13, tail = good.size() - 4 - 48;
    struct Damage {
        const char *name;
        void (*apply)(std::vector<uint8_t> &, decltype(setInt) &, size_t, size_t);
    };
    const Damage cases[] = {
        {"version 12", [](auto &im, auto &set, size_t, size_t) { set(im, 0, 12); }},
        {"other title", [](auto &im, auto &, size_t, size_t) { im[4] ^= 0x20; }},
        {"tick constant 0", [](auto &im, auto &set, size_t w, size_t) { set(im, w, 0); }},
        {"LCD mode 7", [](auto &im, auto &set, size_t w, size_t) { set(im, w + 13 * 4, 7); }},
        {"timer mode 9", [](auto &im, auto &set, size_t w, size_t) { set(im, w + 24 * 4, 9); }},
        {"huge negative counter",
         [](auto &im, auto &set, size_t w, size_t) { set(im, w + 12 * 4, INT32_MIN); }},
        {"delayed LCD mode 5", [](auto &im, auto &set, size_t, size_t t) { set(im, t, 5); }},
        {"other hardware", [](auto &im, auto &set, size_t, size_t t) { set(im, t + 24, 5); }},
        {"end marker", [](auto &im, auto &set, size_t, size_t t) { set(im, t + 48, 0); }},
    };
    for (const Damage &d : cases) {
        std::vector<uint8_t> image = good;
        d.apply(image, setInt, words, tail);
        EXPECT_FALSE(fe_->loadState(image)) << d.name;
        EXPECT_EQ(save(), current) << d.name;
    }
    // Cut at every block boundary and a few points in between.
    for (size_t cut : {size_t(0), size_t(3), size_t(27), size_t(148), size_t(150), size_t(800),
                       good.size() / 2, good.size() - 368, good.size() - 52, good.size() - 1}) {
        std::vector<uint8_t> image(good.begin(), good.begin() + cut);
        EXPECT_FALSE(fe_->loadState(image)) << "cut at " << cut;
        EXPECT_EQ(save(), current) << "cut at " << cut;
    }
    EXPECT_TRUE(fe_->loadState(good));
}

// A state continues the run that wrote it: saved at frame K, loaded after the run went on (or after the
// game was loaded afresh), the next frames, their audio and the states after them match the original run.
TEST(GbStateReplay, ALoadContinuesTheWritingRun) {
    struct Case {
        const char *rom; // under the blargg folder, or a fixture of ours with fixture set
        const char *hardware;
        int saveFrame;
        bool fixture = false;
        bool effects = false; // stereo and surround effects on (no echo): eight output buffers
    };
    // Timer interrupts, instruction timing measured with the timer, and sound, on each console; a tone
    // on each side and noise on both, whose steps near every frame's end the next frame still sounds.
    const Case cases[] = {
        {"sound_sides.gb", "gb", 30, true},
        {"sound_sides.gb", "gbc", 47, true},
        {"sound_sides.gb", "gb", 38, true, true},
        {"cpu_instrs/individual/02-interrupts.gb", "gbc", 7},
        {"cpu_instrs/individual/02-interrupts.gb", "gb", 23},
        {"cpu_instrs/individual/02-interrupts.gb", "sgb", 13},
        {"instr_timing/instr_timing.gb", "gb", 9},
        {"mem_timing/individual/01-read_timing.gb", "gbc", 13},
        {"dmg_sound/rom_singles/01-registers.gb", "gb", 11},
        {"cgb_sound/rom_singles/03-trigger.gb", "gbc", 17},
    };
    constexpr int kFrames = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.rom) + " on " + c.hardware + (c.effects ? " with effects" : "") +
                     ", saved at frame " + std::to_string(c.saveFrame));
        const std::string path = c.fixture ? std::string(TOVRIK_FIXTURE_DIR) + "/" + c.rom
                                           : shared_files::testRom(std::string("blargg-gb-tests/") + c.rom);
        if (const std::string why = shared_files::whyMissing(path); !why.empty()) {
            if (shared_files::expected()) ADD_FAILURE() << why;
            GTEST_SKIP() << why;
        }
        headless::FrontendConfig config;
        config.systemDirectory = "/nonexistent-tovrik-system-dir";
        headless::Frontend fe(headless::linkedCoreApi(), config);
        fe.setOption("tovrik_gbHardware", c.hardware);
        if (c.effects) {
            fe.setOption("tovrik_gb_effects_enabled", "enabled");
            fe.setOption("tovrik_gb_effects_stereo_enabled", "7");
            fe.setOption("tovrik_gb_effects_surround_enabled", "enabled");
            fe.setOption("tovrik_gb_effects_echo_enabled", "0");
        }
        fe.start();
        std::string error;
        ASSERT_TRUE(fe.loadContent(path, error)) << error;
        for (int i = 0; i < c.saveFrame; ++i)
            fe.runFrame();
        std::vector<uint8_t> state;
        ASSERT_TRUE(fe.saveState(state));
        auto run = [&fe] {
            std::vector<Step> steps;
            for (int i = 0; i < kFrames; ++i)
                steps.push_back(stepOf(fe));
            return steps;
        };
        const std::vector<Step> original = run();
        if (c.fixture) {
            for (const Step &step : original)
                ASSERT_GT(step.oneSided, 0u) << "the fixture plays on one side at a time";
        }
        ASSERT_TRUE(fe.loadState(state));
        expectSameRun(run(), original, "loaded in the running machine");
        ASSERT_TRUE(fe.loadContent(path, error)) << error;
        for (int i = 0; i < 3; ++i)
            fe.runFrame();
        ASSERT_TRUE(fe.loadState(state));
        expectSameRun(run(), original, "loaded after the game was loaded afresh");

        // An image without the record of the run's carried state (as older images are) still continues
        // the picture and the frames' lengths; only what the record holds (the sound buffers' carry among
        // it) starts afresh.
        const uint8_t marker[] = {'G', 'B', 'R', 'C'};
        const auto at = std::search(state.begin(), state.end(), std::begin(marker), std::end(marker));
        ASSERT_NE(at, state.end());
        std::fill_n(at, 4, uint8_t(0xFF));
        ASSERT_TRUE(fe.loadState(state));
        const std::vector<Step> older = run();
        for (size_t i = 0; i < older.size(); ++i) {
            ASSERT_EQ(older[i].frame, original[i].frame)
                << "image without the record: picture of frame " << i;
            // The buffers' sub-sample position starts afresh: a frame may give one pair more or less.
            ASSERT_NEAR(double(older[i].samples), double(original[i].samples), 2)
                << "image without the record: length of frame " << i;
        }
    }
}

// The record of the run's carried state comes from outside like the rest of the image: whatever its
// bytes, a load brings them into range, and the machine plays on and saves an image that loads again.
TEST(GbStateRecord, HostileRecordBytesAreBroughtIntoRange) {
    headless::FrontendConfig config;
    config.systemDirectory = "/nonexistent-tovrik-system-dir";
    headless::Frontend fe(headless::linkedCoreApi(), config);
    fe.setOption("tovrik_gbHardware", "gb");
    fe.start();
    std::string error;
    ASSERT_TRUE(fe.loadContent(std::string(TOVRIK_FIXTURE_DIR) + "/sound_sides.gb", error)) << error;
    for (int i = 0; i < 20; ++i)
        fe.runFrame();
    std::vector<uint8_t> good;
    ASSERT_TRUE(fe.saveState(good));
    const uint8_t marker[] = {'G', 'B', 'R', 'C'};
    const size_t at =
        size_t(std::search(good.begin(), good.end(), std::begin(marker), std::end(marker)) - good.begin());
    ASSERT_LT(at, good.size());
    // The rest of the spare echo area after the marker and the two words naming the sample stream (kept, so
    // that the buffers' part is used): positions with whole samples, reaches past the overhang, levels,
    // bus classes, stamps and fade values far out of range.
    constexpr size_t kKept = 12;
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)}) {
        SCOPED_TRACE(int(fill));
        std::vector<uint8_t> image = good;
        std::fill_n(image.begin() + long(at + kKept), 0xFE00 - 0xE000 - kKept, fill);
        ASSERT_TRUE(fe.loadState(image));
        for (int i = 0; i < 5; ++i)
            fe.runFrame();
        std::vector<uint8_t> after;
        ASSERT_TRUE(fe.saveState(after));
        EXPECT_TRUE(fe.loadState(after));
    }
}

// A state written while the boot ROM runs needs a boot ROM to continue in; one written by a game past its
// boot ROM loads with or without one. Refused loads leave the machine as it was.
TEST(GbStateBootRom, AStateWrittenInTheBootRomLoadsOnlyWithOne) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tovrik-gb-boot-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Boot ROMs for either console that never hand over: jr .
    for (const auto &[name, size] :
         {std::pair<const char *, size_t>{"gb_bios.bin", 256}, {"gbc_bios.bin", 2304}}) {
        std::vector<char> boot(size, 0);
        boot[0] = 0x18;
        boot[1] = char(0xFE);
        std::ofstream(dir / name, std::ios::binary).write(boot.data(), std::streamsize(boot.size()));
    }
    std::vector<uint8_t> rom = gbTest::image({.title = "BOOTSTATE"});
    rom[0x100] = 0x18; // jr .
    rom[0x101] = 0xFE;
    gbTest::fixHeaderChecksum(rom);

    struct Machine {
        std::unique_ptr<headless::Frontend> fe;
        std::vector<uint8_t> save() {
            std::vector<uint8_t> state;
            EXPECT_TRUE(fe->saveState(state));
            return state;
        }
        bool logged(const std::string &text) const {
            for (const std::string &line : fe->logLines())
                if (line.find(text) != std::string::npos) return true;
            return false;
        }
    };
    auto start = [&](bool bootRom) {
        headless::FrontendConfig config;
        config.systemDirectory = bootRom ? dir.string() : "/nonexistent-tovrik-system-dir";
        Machine m{std::make_unique<headless::Frontend>(headless::linkedCoreApi(), config)};
        m.fe->setOption("tovrik_usebios", bootRom ? "enabled" : "disabled");
        m.fe->start();
        EXPECT_TRUE(m.fe->loadContentData("boot_state.gb", rom));
        for (int i = 0; i < 3; ++i)
            m.fe->runFrame();
        return m;
    };

    std::vector<uint8_t> inBoot, pastBoot, claimsNoBootFile;
    {
        Machine m = start(true);
        inBoot = m.save();
        ASSERT_GE(inBoot.size(), 27u);
        ASSERT_EQ(inBoot[23], 1) << "the boot ROM runs";
        m.fe->runFrame();
        EXPECT_TRUE(m.fe->loadState(inBoot)) << "the boot ROM that wrote it is there";
        EXPECT_EQ(m.save(), inBoot);
        // The same image claiming no boot-ROM file was loaded, read where one is.
        claimsNoBootFile = inBoot;
        std::memset(claimsNoBootFile.data() + 19, 0, 4);
        const std::vector<uint8_t> current = m.save();
        EXPECT_FALSE(m.fe->loadState(claimsNoBootFile));
        EXPECT_TRUE(m.logged("Save game is not using the BIOS files"));
        EXPECT_EQ(m.save(), current);
    }
    {
        Machine m = start(false);
        pastBoot = m.save();
        EXPECT_FALSE(m.fe->loadState(inBoot));
        EXPECT_TRUE(m.logged("Save game is using the BIOS file"));
        EXPECT_EQ(m.save(), pastBoot);
    }
    {
        Machine m = start(true);
        EXPECT_TRUE(m.fe->loadState(pastBoot)) << "written past any boot ROM";
        // The same machine, though this one's header word says a boot-ROM file is loaded.
        std::vector<uint8_t> expected = pastBoot;
        expected[19] = 1;
        EXPECT_EQ(m.save(), expected);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
