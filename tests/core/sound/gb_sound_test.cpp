// The Game Boy sound bridge: which chip flavour each console and the click setting get, switching the click
// setting while a game plays, when changed effects and channel masks take effect, and the chunk's version.
#include <gtest/gtest.h>
#include <libretro.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/gb/gb.h"
#include "core/sound/gb_sound.h"
#include "core/sound/sound.h"
#include "core/util.h"

namespace {

constexpr int kFrameTicks = 35112;

// Keeps every block the bridge flushes.
class CaptureDriver : public SoundDriver {
  public:
    explicit CaptureDriver(std::vector<int16_t> &out) : out(out) {}
    bool init(long) override { return true; }
    void pause() override {}
    void reset() override {}
    void resume() override {}
    void write(u16 *samples, int count) override {
        out.insert(out.end(), reinterpret_cast<int16_t *>(samples),
                   reinterpret_cast<int16_t *>(samples) + count);
    }
    void setThrottle(u16) override {}

  private:
    std::vector<int16_t> &out;
};

class GbSound : public ::testing::Test {
  protected:
    void SetUp() override {
        gbMemory = memory.data();
        inBios = false;
        gbSoundSetDeclicking(false);
        gbSoundSetSampleRate(32768);
        soundDriver.reset(new CaptureDriver(samples));
    }
    void TearDown() override {
        gbSoundShutdown();
        soundShutdown();
        gbMemory = nullptr;
        gbHardware = 0;
        soundSetEnable(0x3FF);
        gb_effects_config = {false, 0.2f, 0.15f, false};
    }
    void reset(int hardware, bool declicking) {
        gbHardware = hardware;
        gbSoundSetDeclicking(declicking);
        gbSoundReset();
    }
    static void w(u16 address, u8 value) { gbSoundEvent(0, address, value); }
    static int r(u16 address) { return gbSoundRead(0, address); }
    // One sound frame, returned as interleaved pairs.
    std::vector<int16_t> frame() {
        samples.clear();
        gbSoundTick(kFrameTicks);
        return samples;
    }
    // Largest left-minus-right difference, and largest magnitude, over the second half of a frame.
    static std::pair<int, int> spread(const std::vector<int16_t> &s) {
        int side = 0, peak = 0;
        for (size_t i = s.size() / 2 & ~size_t(1); i + 1 < s.size(); i += 2) {
            side = std::max(side, std::abs(s[i] - s[i + 1]));
            peak = std::max({peak, std::abs(int(s[i])), std::abs(int(s[i + 1]))});
        }
        return {side, peak};
    }

    std::vector<u8> memory = std::vector<u8>(0x10000);
    std::vector<int16_t> samples;
};

enum class Flavour { dmg, cgb, agb };

// Tells the chip flavours apart by what the CPU sees: the DMG powers up with its own wave pattern; while
// the wave channel plays, the CGB reaches the byte being played and the GBA the byte addressed.
Flavour observedFlavour() {
    if (gbSoundRead(0, 0xFF30) == 0x84) return Flavour::dmg;
    gbSoundEvent(0, 0xFF1A, 0x80);
    gbSoundEvent(0, 0xFF1E, 0x87);
    return gbSoundRead(0, 0xFF3F) == 0xFF ? Flavour::agb : Flavour::cgb;
}

TEST_F(GbSound, ChipFlavourFollowsTheConsoleAndTheClickSetting) {
    struct Case {
        int hardware; // 1 DMG, 2 CGB, 4 SGB, 8 GBA
        bool declicking;
        Flavour flavour;
    };
    for (const Case &c :
         {Case{1, false, Flavour::dmg}, Case{2, false, Flavour::cgb}, Case{4, false, Flavour::dmg},
          Case{8, false, Flavour::agb}, Case{1, true, Flavour::agb}, Case{2, true, Flavour::agb},
          Case{4, true, Flavour::agb}}) {
        reset(c.hardware, c.declicking);
        EXPECT_EQ(observedFlavour(), c.flavour) << c.hardware << " " << c.declicking;
    }
}

TEST_F(GbSound, ClickSettingSwitchesTheFlavourWithoutLosingRegisters) {
    reset(2, true);
    w(0xFF12, 0xA5);
    w(0xFF13, 0x42);
    w(0xFF14, 0x86);
    w(0xFF21, 0x37);
    w(0xFF22, 0x5B);
    w(0xFF24, 0x53);
    w(0xFF25, 0x9C);
    frame();
    std::vector<int> before;
    for (u16 a = 0xFF10; a <= 0xFF26; ++a)
        before.push_back(r(a));
    gbSoundSetDeclicking(false);
    for (u16 a = 0xFF10; a <= 0xFF26; ++a)
        EXPECT_EQ(r(a), before[a - 0xFF10]) << std::hex << a;
    EXPECT_EQ(observedFlavour(), Flavour::cgb);
}

TEST_F(GbSound, ChangedEffectsAndMasksApplyAtTheNextFrameEnd) {
    // Square 2 plays; its stereo placement is the `stereo` setting.
    reset(1, false);
    gb_effects_config = {true, 0.0f, 0.0f, false};
    w(0xFF17, 0xF0);
    w(0xFF18, 0x00);
    w(0xFF19, 0x87);
    frame();
    frame();
    EXPECT_EQ(spread(frame()).first, 0) << "centred";
    gb_effects_config.stereo = 1.0f;
    EXPECT_EQ(spread(frame()).first, 0) << "the frame already running keeps its placement";
    EXPECT_GT(spread(frame()).first, 1000) << "panned from the next frame on";

    // The wave channel alone; clearing its mask bit silences it after the frame that is running.
    reset(4, false); // the Super Game Boy leaves channel 1 silent
    gb_effects_config = {false, 0.2f, 0.15f, false};
    w(0xFF1A, 0x80);
    w(0xFF1C, 0x20);
    w(0xFF1D, 0x00);
    w(0xFF1E, 0x87);
    frame();
    ASSERT_GT(spread(frame()).second, 1000);
    soundSetEnable(0x3FF & ~4);
    EXPECT_GT(spread(frame()).second, 1000);
    frame();
    EXPECT_LT(spread(frame()).second, 50);
}

TEST_F(GbSound, VolumeAndEffectsSetThroughTheirEntriesApplyAtTheNextFrameEnd) {
    reset(1, false);
    gbSoundConfigEffects({true, 0.0f, 0.0f, false});
    w(0xFF17, 0xF0);
    w(0xFF18, 0x00);
    w(0xFF19, 0x87);
    frame();
    frame();
    const auto [side, full] = spread(frame());
    ASSERT_EQ(side, 0);
    ASSERT_GT(full, 1000);

    soundSetVolume(0.5f);
    EXPECT_EQ(spread(frame()), std::make_pair(side, full)) << "the frame already running is unchanged";
    frame();
    const auto [centred, half] = spread(frame());
    soundSetVolume(1.0f);
    EXPECT_EQ(centred, 0);
    EXPECT_NEAR(half, full / 2, full / 10);

    gbSoundConfigEffects({true, 0.0f, 1.0f, false});
    frame();
    EXPECT_GT(spread(frame()).first, 1000) << "panned from the next frame on";
}

TEST_F(GbSound, ChunkOfVersionZeroLoadsAsVersionOne) {
    reset(2, false);
    w(0xFF12, 0xF3);
    w(0xFF14, 0x87);
    gbSoundTick(1000);
    soundTicks = 1234;
    std::vector<u8> saved(kGbSoundChunkSize), again(kGbSoundChunkSize);
    u8 *out = saved.data();
    gbSoundSaveGame(out);
    int32_t version;
    std::memcpy(&version, saved.data(), 4);
    EXPECT_EQ(version, 1);

    std::vector<u8> old = saved;
    std::memset(old.data(), 0, 4);
    reset(2, false);
    StateReader in(old.data(), old.size());
    gbSoundReadGame(in);
    ASSERT_FALSE(in.failed);
    EXPECT_EQ(soundTicks, 1234);
    out = again.data();
    gbSoundSaveGame(out);
    EXPECT_EQ(again, saved);
}

TEST_F(GbSound, DeinitDestroysTheGameBoyChip) {
    reset(1, false);
    retro_deinit();
    memory[0xFF26] = 0x5A; // what the bus falls back to once no chip answers
    EXPECT_EQ(r(0xFF26), 0x5A);
}

} // namespace
