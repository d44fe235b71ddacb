// Whole-core picture checks: third-party GBA test ROMs run through the built core with no BIOS file, and
// their frames are compared with what the ROMs' README describes. Skipped while the core cannot load them.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <libretro.h>
#include "shared_files.h"
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {
// A minimal frontend: answers the environment, keeps the last video frame, counts audio and the log.
struct FakeFrontend {
    std::string systemDir;
    std::vector<uint16_t> frame; // RGB565, 240 x 160
    unsigned width = 0, height = 0;
    size_t audioFrames = 0;
    std::string log;
};
FakeFrontend *g_fe = nullptr;

void logPrintf(enum retro_log_level, const char *fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_fe->log += buf;
}

bool environment(unsigned cmd, void *data) {
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
        *static_cast<const char **>(data) = g_fe->systemDir.c_str();
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        return *static_cast<const retro_pixel_format *>(data) == RETRO_PIXEL_FORMAT_RGB565;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback *>(data)->log = logPrintf;
        return true;
    default: return false; // no options, no extras: the core must fall back to its defaults
    }
}
void videoRefresh(const void *data, unsigned w, unsigned h, size_t pitch) {
    if (!data) return; // a repeated frame
    g_fe->width = w;
    g_fe->height = h;
    g_fe->frame.resize(size_t(w) * h);
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++)
            g_fe->frame[y * w + x] = static_cast<const uint16_t *>(data)[y * (pitch / 2) + x];
}
void audioSample(int16_t, int16_t) {
    g_fe->audioFrames++;
}
size_t audioBatch(const int16_t *, size_t frames) {
    g_fe->audioFrames += frames;
    return frames;
}
void inputPoll() {}
int16_t inputState(unsigned, unsigned, unsigned, unsigned) {
    return 0;
}

// RGB565 of a BGR555 colour, as the core's colour map builds it without colour correction.
uint16_t rgb565(uint16_t c) {
    const uint16_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    return uint16_t((r << 11) | (((g << 1) | (g >> 4)) << 5) | b);
}

class Core {
  public:
    explicit Core(const char *path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Core() {
        if (handle_) dlclose(handle_);
    }
    template <typename F> F *sym(const char *name) const {
        return handle_ ? reinterpret_cast<F *>(dlsym(handle_, name)) : nullptr;
    }

  private:
    void *handle_;
};

// Runs `rom` for `frames` frames; returns false (with a reason) when the core cannot run it.
bool runRom(const Core &core, const std::string &rom, int frames, FakeFrontend &fe, std::string &why) {
    auto init = core.sym<void()>("retro_init");
    auto deinit = core.sym<void()>("retro_deinit");
    auto setEnv = core.sym<void(retro_environment_t)>("retro_set_environment");
    auto setVideo = core.sym<void(retro_video_refresh_t)>("retro_set_video_refresh");
    auto setSample = core.sym<void(retro_audio_sample_t)>("retro_set_audio_sample");
    auto setBatch = core.sym<void(retro_audio_sample_batch_t)>("retro_set_audio_sample_batch");
    auto setPoll = core.sym<void(retro_input_poll_t)>("retro_set_input_poll");
    auto setState = core.sym<void(retro_input_state_t)>("retro_set_input_state");
    auto load = core.sym<bool(const retro_game_info *)>("retro_load_game");
    auto unload = core.sym<void()>("retro_unload_game");
    auto run = core.sym<void()>("retro_run");
    if (!init || !deinit || !setEnv || !setVideo || !setSample || !setBatch || !setPoll || !setState ||
        !load || !unload || !run) {
        why = "the core does not export the libretro entry points";
        return false;
    }
    std::ifstream in(rom, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty()) {
        why = "cannot read " + rom;
        return false;
    }
    g_fe = &fe;
    setEnv(environment);
    setVideo(videoRefresh);
    setSample(audioSample);
    setBatch(audioBatch);
    setPoll(inputPoll);
    setState(inputState);
    init();
    const retro_game_info info{rom.c_str(), image.data(), image.size(), nullptr};
    const bool loaded = load(&info);
    if (loaded) {
        for (int i = 0; i < frames; i++)
            run();
        unload();
    }
    deinit();
    g_fe = nullptr;
    if (!loaded)
        why = "the core refused the ROM";
    else if (fe.frame.size() != 240u * 160u)
        why = "no 240x160 frame was presented";
    return loaded && fe.frame.size() == 240u * 160u;
}

struct InkBox {
    int left = 240, right = -1, top = 160, bottom = -1;
    int count = 0;
};
// Bounding box of the pixels that differ from the background colour.
InkBox inkBox(const FakeFrontend &fe, uint16_t background) {
    InkBox b;
    for (int y = 0; y < 160; y++)
        for (int x = 0; x < 240; x++)
            if (fe.frame[y * 240 + x] != background) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
                b.count++;
            }
    return b;
}

class GbaRenderRoms : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tovrik-render-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_); // an empty system directory: no BIOS file
        fe_.systemDir = dir_.string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Runs a ROM of the jsmolka set; false when the ROM is missing (skipReason_ says why) or the run failed.
    bool runJsmolka(const char *relPath, int frames) {
        const std::string rom = shared_files::testRom(std::string("jsmolka-gba-tests/") + relPath);
        skipReason_ = shared_files::whyMissing(rom);
        if (!skipReason_.empty()) return false;
        std::string why;
        if (!runRom(core_, rom, frames, fe_, why)) {
            ADD_FAILURE() << relPath << ": " << why;
            return false;
        }
        return true;
    }
    Core core_{TOVRIK_CORE_PATH};
    FakeFrontend fe_;
    std::filesystem::path dir_;
    std::string skipReason_;
};
} // namespace

TEST_F(GbaRenderRoms, HelloShowsWhiteTextOnBlack) {
    if (!runJsmolka("ppu/hello.gba", 10)) GTEST_SKIP() << skipReason_;
    // Mode 4: "Hello world!" (12 glyphs of 8x8) in white at x = 72, y = 76, everything else black.
    const InkBox b = inkBox(fe_, 0x0000);
    std::set<uint16_t> colours(fe_.frame.begin(), fe_.frame.end());
    EXPECT_EQ(colours, (std::set<uint16_t>{0x0000, 0xFFFF}));
    EXPECT_GE(b.left, 72);
    EXPECT_LE(b.right, 72 + 12 * 8 - 1);
    EXPECT_GE(b.top, 76);
    EXPECT_LE(b.bottom, 76 + 7);
    EXPECT_GT(b.count, 12 * 8); // every glyph has ink
}

TEST_F(GbaRenderRoms, ShadesShowsSixteenBlueBands) {
    if (!runJsmolka("ppu/shades.gba", 10)) GTEST_SKIP() << skipReason_;
    for (int y = 0; y < 160; y++)
        for (int x = 0; x < 240; x++) {
            const int k = x / 16;
            ASSERT_EQ(fe_.frame[y * 240 + x], rgb565(uint16_t((2 * k) << 10))) << "x " << x << " y " << y;
        }
}

TEST_F(GbaRenderRoms, StripesAlternateEveryEightColumns) {
    if (!runJsmolka("ppu/stripes.gba", 10)) GTEST_SKIP() << skipReason_;
    const uint16_t a = rgb565(0x6290), b = rgb565(0x560B);
    const uint16_t first = fe_.frame[0];
    ASSERT_TRUE(first == a || first == b);
    const uint16_t second = first == a ? b : a;
    for (int y = 0; y < 160; y++)
        for (int x = 0; x < 240; x++)
            ASSERT_EQ(fe_.frame[y * 240 + x], (x / 8) % 2 ? second : first) << "x " << x << " y " << y;
}

TEST_F(GbaRenderRoms, ArmTestsReportAllPassed) {
    if (!runJsmolka("arm/arm.gba", 10)) GTEST_SKIP() << skipReason_;
    // Mode 4, black text on white: "All tests passed" (16 glyphs) at x = 56, or "Failed test NNN" (15 glyphs)
    // at x = 60. The pass text is the only one with ink left of column 60 or right of column 179.
    const InkBox b = inkBox(fe_, 0xFFFF);
    EXPECT_GE(b.top, 76);
    EXPECT_LE(b.bottom, 83);
    EXPECT_LT(b.left, 60) << "the failure message starts at column 60";
    EXPECT_GT(b.right, 179) << "the failure message ends at column 179";
    EXPECT_LE(b.right, 56 + 16 * 8 - 1);
}
