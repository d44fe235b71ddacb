// Game Boy save states in every mode a cartridge header and the hardware option give: a Color game that
// also speaks to the Super Game Boy runs on Automatic with the packet interface open or closed, and its
// states must load in the mode they were written in. A refused load leaves the game running as it was.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "headless/headless.h"
#include "headless/linked_core.h"
#include "core/gb/gb.h"
#include "byte_hash.h"
#include "sanitized.h"

namespace {

struct Step {
    uint64_t frame, audio, state;
    bool operator==(const Step &) const = default;
};

// The border fixture (it sends a border through the packet port) with its header's Color flag, Super Game
// Boy flag and old licensee code replaced, and the header checksum made good again.
std::vector<uint8_t> cartridge(uint8_t cgbFlag, uint8_t sgbFlag, uint8_t licensee) {
    std::ifstream in(std::string(TOVRIK_FIXTURE_DIR) + "/sgb_border.gb", std::ios::binary);
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (rom.size() < 0x150) return {};
    rom[0x143] = cgbFlag;
    rom[0x146] = sgbFlag;
    rom[0x14B] = licensee;
    uint8_t sum = 0;
    for (size_t i = 0x134; i < 0x14D; ++i)
        sum = uint8_t(sum - rom[i] - 1);
    rom[0x14D] = sum;
    return rom;
}

class Game {
  public:
    Game(const std::vector<uint8_t> &rom, const char *hardware, const char *borders) {
        headless::FrontendConfig config;
        config.systemDirectory = "/nonexistent-tovrik-system-dir";
        fe_ = std::make_unique<headless::Frontend>(headless::linkedCoreApi(), config);
        fe_->setOption("tovrik_gbHardware", hardware);
        fe_->setOption("tovrik_showborders", borders);
        fe_->start();
        loaded_ = fe_->loadContentData("modes.gb", rom);
    }
    bool loaded() const { return loaded_; }
    headless::Frontend &fe() { return *fe_; }
    std::vector<uint8_t> save() {
        std::vector<uint8_t> state;
        EXPECT_TRUE(fe_->saveState(state));
        return state;
    }
    // One frame: its picture, its audio and the state after it.
    Step step() {
        const size_t before = fe_->audio().size();
        fe_->runFrame();
        const std::vector<int16_t> &audio = fe_->audio();
        const std::vector<uint8_t> state = save();
        return {fe_->lastFrame().hash(), hashBytes(audio.data() + before, (audio.size() - before) * 2),
                hashBytes(state.data(), state.size())};
    }
    std::vector<Step> steps(int n) {
        std::vector<Step> out;
        for (int i = 0; i < n; ++i)
            out.push_back(step());
        return out;
    }

  private:
    std::unique_ptr<headless::Frontend> fe_;
    bool loaded_ = false;
};

const char *const kHardware[] = {"gbc", "auto", "sgb", "gb", "gba", "sgb2"};
const char *const kBorders[] = {"disabled", "enabled", "auto"};

// The sanitizer tree looks for memory faults: every fifth case, and every case of a Color-and-Super Game Boy
// header on Automatic, finds them at a fraction of the time there; the release tree runs all of them.
constexpr size_t kCaseStride = kSanitized ? 5 : 1;

// Every header variant on every hardware value and border option, started fresh and after a reset (which
// chooses the mode again with the border option applied): a state saved before the border arrives and
// one saved after it loads, saves back to the same image, and the frames after it equal the run's.
TEST(GbStateModes, EveryHeaderVariantRoundTripsOnEveryHardware) {
    constexpr int kEarly = 3, kLate = 45, kAfter = 3;
    size_t caseIndex = 0;
    for (uint8_t cgbFlag : {uint8_t(0x00), uint8_t(0x80), uint8_t(0xC0)})
        for (uint8_t sgbFlag : {uint8_t(0x00), uint8_t(0x03)})
            for (uint8_t licensee : {uint8_t(0x33), uint8_t(0x01)}) {
                const std::vector<uint8_t> rom = cartridge(cgbFlag, sgbFlag, licensee);
                ASSERT_FALSE(rom.empty());
                for (const char *hardware : kHardware)
                    for (const char *borders : kBorders)
                        for (bool reset : {false, true}) {
                            const bool bothModesOnAuto = cgbFlag != 0 && sgbFlag == 0x03 &&
                                                         licensee == 0x33 && std::string(hardware) == "auto";
                            if (caseIndex++ % kCaseStride != 0 && !bothModesOnAuto) continue;
                            char name[160];
                            std::snprintf(name, sizeof name,
                                          "CGB flag %02X, SGB flag %02X, licensee %02X on %s, borders %s%s",
                                          cgbFlag, sgbFlag, licensee, hardware, borders,
                                          reset ? ", after a reset" : "");
                            SCOPED_TRACE(name);
                            Game game(rom, hardware, borders);
                            ASSERT_TRUE(game.loaded());
                            game.fe().runFrame();
                            if (reset) game.fe().api().reset();
                            int frame = 1;
                            for (int at : {kEarly, kLate}) {
                                for (; frame < at; ++frame)
                                    game.fe().runFrame();
                                const std::vector<uint8_t> state = game.save();
                                const std::vector<Step> original = game.steps(kAfter);
                                frame += kAfter;
                                // Loaded in the running game, some frames on: the image comes back whole
                                // and the game goes on as it did.
                                ASSERT_TRUE(game.fe().loadState(state)) << "saved at frame " << at;
                                ASSERT_EQ(game.save(), state) << "saved at frame " << at;
                                ASSERT_EQ(game.steps(kAfter), original) << "saved at frame " << at;
                            }
                        }
            }
}

// A refused load (a damaged image, one from another hardware) leaves the running game exactly as it was:
// its state, and the frames it goes on with. Each refusal logs its reason.
TEST(GbStateModes, ARefusedLoadLeavesTheGameAsItWas) {
    const std::vector<uint8_t> rom = cartridge(0x80, 0x03, 0x33);
    ASSERT_FALSE(rom.empty());
    std::vector<uint8_t> fromGba, fromSgb;
    {
        Game gba(rom, "gba", "auto");
        ASSERT_TRUE(gba.loaded());
        gba.fe().runFrame();
        fromGba = gba.save();
    }
    {
        Game sgb(rom, "sgb", "auto");
        ASSERT_TRUE(sgb.loaded());
        sgb.fe().runFrame();
        fromSgb = sgb.save();
    }
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "interface opened by a reset" : "as loaded");
        Game game(rom, "auto", "enabled");
        ASSERT_TRUE(game.loaded());
        game.fe().runFrame();
        if (reset) game.fe().api().reset();
        for (int i = 0; i < 4; ++i)
            game.fe().runFrame();
        const std::vector<uint8_t> state = game.save();
        const std::vector<Step> original = game.steps(4);

        std::vector<uint8_t> damaged = state;
        const int32_t lcdMode = 5; // first word of the tail: the delayed LCD mode
        // With the packet interface open the image ends in the Super Game Boy screen behind the tail.
        const size_t behindTail = gbSgbMode ? kGbSgbScreenPartBytes : 0;
        std::memcpy(damaged.data() + damaged.size() - behindTail - 52, &lcdMode, 4);
        std::vector<uint8_t> cut(state.begin(), state.end() - 100);
        const struct {
            const char *name;
            const std::vector<uint8_t> &image;
        } refused[] = {{"damaged tail", damaged},
                       {"cut short", cut},
                       {"from GBA hardware", fromGba},
                       {"from Super Game Boy hardware", fromSgb}};
        for (const auto &r : refused) {
            ASSERT_TRUE(game.fe().loadState(state));
            const size_t logged = game.fe().logLines().size();
            EXPECT_FALSE(game.fe().loadState(r.image)) << r.name;
            bool reason = false;
            for (size_t i = logged; i < game.fe().logLines().size(); ++i)
                reason |= game.fe().logLines()[i].find("Save state refused: ") != std::string::npos;
            EXPECT_TRUE(reason) << r.name << ": no reason logged";
            EXPECT_EQ(game.save(), state) << r.name;
            EXPECT_EQ(game.steps(4), original) << r.name;
        }
    }
}

} // namespace
