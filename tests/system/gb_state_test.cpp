// Game Boy save states: a loaded state continues the run that wrote it exactly (picture, audio and the
// next state), and damaged or foreign images are refused without changing the running machine.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "headless/headless.h"
#include "headless/linked_core.h"

namespace {

const char *const kRom = "cpu_instrs/individual/02-interrupts.gb";

std::string romPath() {
    return std::string(TOVRIK_TESTROM_DIR) + "/blargg-gb-tests/" + kRom;
}

uint64_t hashBytes(const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

struct Step {
    uint64_t frame, audio, state;
    bool operator==(const Step &) const = default;
};

class GbState : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::ifstream(romPath(), std::ios::binary)) {
            const char *ci = std::getenv("CI");
            if (ci && std::strcmp(ci, "true") == 0) ADD_FAILURE() << "test ROM not found: " << romPath();
            GTEST_SKIP() << "test ROM not found";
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
    Step step() {
        const size_t before = fe_->audio().size();
        fe_->runFrame();
        const std::vector<int16_t> &audio = fe_->audio();
        const std::vector<uint8_t> state = save();
        return {fe_->lastFrame().hash(), hashBytes(audio.data() + before, (audio.size() - before) * 2),
                hashBytes(state.data(), state.size())};
    }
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

} // namespace
