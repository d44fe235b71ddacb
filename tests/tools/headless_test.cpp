// The headless frontend against a deterministic fake core: options, input script, capture, states, files.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "headless/headless.h"
#include "testsupport/picture.h"

namespace {

// Loads the fake core library before each test and fails it with the loader's message if that does
// not work. Closes the library afterwards.
class FakeCoreTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(headless::openCore(TOVRIK_FAKE_CORE_PATH, api, error)) << error; }
    void TearDown() override { headless::closeCore(api); }
    headless::CoreApi api;
    std::string error;
};

// Reads a byte through the frontend's memory map. The 0xEE seed makes a failed read stand out in
// the result as well as in the EXPECT.
uint8_t mapped(const headless::Frontend &fe, uint64_t address) {
    uint8_t v = 0xEE;
    EXPECT_TRUE(fe.readMapped(address, v)) << std::hex << address;
    return v;
}

// Any non-empty data will do, since the fake core only refuses null or empty content.
const std::vector<uint8_t> kContent(16, 0x42);

// Includes the process id, so concurrent runs do not share files.
std::string tempPath(const std::string &name) {
    return std::string("/tmp/tovrik-headless-test-") + std::to_string(getpid()) + "-" + name;
}

// Returns an empty vector when the file cannot be opened.
std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a command through the shell; returns its exit status and collects its standard output.
int runCommand(const std::string &cmd, std::string &out) {
    out.clear();
    // stderr is discarded, so out holds only stdout. A failed popen or a child stopped by a signal
    // gives -1.
    FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof(buf), p))
        out += buf;
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A duplicate name sets its bit once. An empty list, a trailing comma or an unknown name fails.
// l2, r2 and up are joypad ids 12, 13 and 4.
TEST(HeadlessButtons, NamesMapToJoypadBits) {
    struct Case {
        const char *names;
        bool ok;
        uint16_t bits;
    };
    const Case cases[] = {
        {"a", true, 1u << RETRO_DEVICE_ID_JOYPAD_A},
        {"start,select", true, (1u << RETRO_DEVICE_ID_JOYPAD_START) | (1u << RETRO_DEVICE_ID_JOYPAD_SELECT)},
        {"l2,r2,up", true, (1u << 12) | (1u << 13) | (1u << 4)},
        {"b,b", true, 1u << RETRO_DEVICE_ID_JOYPAD_B},
        {"", false, 0},
        {"a,", false, 0},
        {"jump", false, 0},
    };
    for (const Case &c : cases) {
        uint16_t bits = 0;
        EXPECT_EQ(headless::parseButtons(c.names, bits), c.ok) << c.names;
        if (c.ok) {
            EXPECT_EQ(bits, c.bits) << c.names;
        }
    }
}

TEST_F(FakeCoreTest, OptionsRegisterWithDefaultsAndUpdatesReachTheCore) {
    headless::Frontend fe(api);
    fe.start();
    ASSERT_EQ(fe.options().count("fake_color"), 1u);
    EXPECT_EQ(fe.options().at("fake_color").value, "red") << "the first listed value is the default";
    EXPECT_EQ(fe.options().at("fake_color").values, (std::vector<std::string>{"red", "green", "blue"}));
    ASSERT_TRUE(fe.loadContentData("x.fake", kContent));
    fe.runFrame();
    uint8_t r, g, b;
    // The default is red, and the first frame's counter of 1 is shifted into red, so blue is 0.
    fe.lastFrame().rgb(0, 0, r, g, b);
    EXPECT_GT(r, 0);
    EXPECT_EQ(b, 0);

    // The next frame draws counter 2 in blue, and every pixel is the same, so corner (7, 3) is as
    // good as any.
    fe.setOption("fake_color", "blue");
    fe.runFrame();
    fe.lastFrame().rgb(7, 3, r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_GT(b, 0);
}

TEST_F(FakeCoreTest, OptionsSetBeforeStartOverrideTheDefault) {
    headless::Frontend fe(api);
    fe.setOption("fake_color", "green");
    fe.start();
    EXPECT_EQ(fe.options().at("fake_color").value, "green");
}

TEST_F(FakeCoreTest, ScriptedPressesArriveOnTheirFramesAndPorts) {
    headless::Frontend fe(api);
    // The fields read as first frame, last frame (inclusive), port and bits. Traced: A (bit 8) is
    // down on frames 1-2 and start (bit 3) on frame 2, which gives the expected masks below.
    fe.press({1, 2, 0, static_cast<uint16_t>(1u << RETRO_DEVICE_ID_JOYPAD_A)});
    fe.press({2, 2, 0, static_cast<uint16_t>(1u << RETRO_DEVICE_ID_JOYPAD_START)});
    fe.press({0, 9, 1, static_cast<uint16_t>(1u << RETRO_DEVICE_ID_JOYPAD_B)}); // another port: never seen
    fe.start();
    ASSERT_TRUE(fe.loadContentData("x.fake", kContent));
    const uint16_t expected[] = {0, 1u << 8, (1u << 8) | (1u << 3), 0};
    for (uint16_t want : expected) {
        fe.runFrame();
        // framesRun() has already counted this frame, so the frame's index is one less.
        EXPECT_EQ(mapped(fe, 0x1001) | (mapped(fe, 0x1002) << 8), want) << "frame " << fe.framesRun() - 1;
    }
    // The fake core holds its strong motor on while A is down.
    std::vector<uint16_t> strengths;
    for (const headless::RumbleCall &c : fe.rumbleCalls())
        strengths.push_back(c.strength);
    // The fake core sends rumble every frame, so there is one entry per frame: full strength on
    // the two frames with A held.
    EXPECT_EQ(strengths, (std::vector<uint16_t>{0, 0xFFFF, 0xFFFF, 0}));
    EXPECT_EQ(fe.inputPolls(), 4u);
}

TEST_F(FakeCoreTest, FramesAreCapturedPackedAndHashed) {
    headless::Frontend fe(api);
    fe.start();
    ASSERT_TRUE(fe.loadContentData("x.fake", kContent));
    EXPECT_EQ(fe.avInfo().geometry.base_width, 8u);
    fe.runFrame();
    const uint64_t first = fe.lastFrame().hash();
    EXPECT_EQ(fe.lastFrame().width, 8u);
    EXPECT_EQ(fe.lastFrame().height, 4u);
    EXPECT_EQ(fe.lastFrame().pitch, 16u);
    // 4 rows times a 16-byte pitch.
    EXPECT_EQ(fe.lastFrame().pixels.size(), 64u);
    EXPECT_EQ(fe.lastFrame().format, RETRO_PIXEL_FORMAT_RGB565);
    fe.runFrame();
    EXPECT_NE(fe.lastFrame().hash(), first);
    EXPECT_EQ(fe.framesPresented(), 2u);
    // Two runs times four stereo frames times two channels is 16. The last value is the second
    // frame's counter.
    EXPECT_EQ(fe.audio().size(), 16u) << "four stereo frames per run";
    EXPECT_EQ(fe.audio().back(), 2);
}

TEST_F(FakeCoreTest, StatesRoundTripThroughTheCore) {
    headless::Frontend fe(api);
    fe.start();
    ASSERT_TRUE(fe.loadContentData("x.fake", kContent));
    for (int i = 0; i < 3; ++i)
        fe.runFrame();
    std::vector<uint8_t> state;
    ASSERT_TRUE(fe.saveState(state));
    // The counter was 3 at save time. Two more frames make 5, loading brings back 3, and one more
    // frame gives 4.
    EXPECT_EQ(state.size(), 4u);
    fe.runFrame();
    fe.runFrame();
    EXPECT_EQ(mapped(fe, 0x1000), 5);
    ASSERT_TRUE(fe.loadState(state));
    fe.runFrame();
    EXPECT_EQ(mapped(fe, 0x1000), 4);
    // The fake core accepts only exactly 4 bytes.
    EXPECT_FALSE(fe.loadState(std::vector<uint8_t>(3))) << "the core's refusal is passed on";
}

TEST_F(FakeCoreTest, RunUntilStopsAtAMemoryCondition) {
    headless::Frontend fe(api);
    fe.start();
    ASSERT_TRUE(fe.loadContentData("x.fake", kContent));
    // The counter reaches 6 on the sixth frame, where the condition stops the run. The next call
    // runs its full limit of 3 frames, which brings the total to 9.
    EXPECT_TRUE(fe.runUntil([&] { return mapped(fe, 0x1000) == 6; }, 100));
    EXPECT_EQ(fe.framesRun(), 6u);
    EXPECT_FALSE(fe.runUntil([] { return false; }, 3));
    EXPECT_EQ(fe.framesRun(), 9u);
    uint8_t v;
    // 0x1100 is one past 0x1000 + 256, and 0x0FFF is one before the start.
    EXPECT_FALSE(fe.readMapped(0x1100, v)) << "past the only descriptor";
    EXPECT_FALSE(fe.readMapped(0x0FFF, v));
}

TEST_F(FakeCoreTest, PngAndWavFilesHoldTheLastFrameAndTheSound) {
    headless::Frontend fe(api);
    fe.setOption("fake_color", "green");
    fe.start();
    ASSERT_TRUE(fe.loadContentData("x.fake", kContent));
    for (int i = 0; i < 5; ++i)
        fe.runFrame();
    const std::string png = tempPath("last.png"), wav = tempPath("sound.wav");
    ASSERT_TRUE(headless::writePng(png, fe.lastFrame(), error)) << error;
    ASSERT_TRUE(headless::writeWav(wav, fe.audio(), 22050, error)) << error;

    testsupport::Picture picture;
    ASSERT_TRUE(testsupport::readPng(png, picture, error)) << error;
    EXPECT_EQ(picture.width, 8u);
    EXPECT_EQ(picture.height, 4u);
    // The counter 5 shifted left by 6 is green 10 of 63 in RGB565, which widens to 10 << 2 = 40.
    EXPECT_EQ(picture.rgb[0], 0);
    EXPECT_EQ(picture.rgb[1], 40);
    EXPECT_EQ(picture.rgb[2], 0);

    const std::vector<uint8_t> bytes = readFile(wav);
    // A 44-byte header, then 5 runs of four stereo frames, each 4 bytes as two 16-bit samples.
    ASSERT_EQ(bytes.size(), 44u + 5 * 4 * 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    uint32_t rate;
    // Bytes 24-27 of the canonical WAV header hold the sample rate.
    std::memcpy(&rate, bytes.data() + 24, 4);
    EXPECT_EQ(rate, 22050u);
    // The first sample is the first frame's counter, 1, whose low byte comes first.
    EXPECT_EQ(bytes[44], 1) << "the first sample is the first frame's counter";
    std::remove(png.c_str());
    std::remove(wav.c_str());

    // A default Frame has no pixels, and writing it must fail.
    headless::Frame empty;
    EXPECT_FALSE(headless::writePng(png, empty, error));
}

TEST_F(FakeCoreTest, LoadingReadsTheFileAndRefusesWhatIsMissing) {
    headless::Frontend fe(api);
    fe.start();
    EXPECT_FALSE(fe.loadContent("/nonexistent/tovrik.fake", error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    const std::string path = tempPath("empty.fake");
    { std::ofstream(path, std::ios::binary); }
    EXPECT_FALSE(fe.loadContent(path, error)) << "the fake core refuses empty content";
    EXPECT_NE(error.find("refused"), std::string::npos);
    std::remove(path.c_str());
}

TEST(HeadlessOpenCore, ReportsLibrariesThatAreNoCore) {
    headless::CoreApi api;
    std::string error;
    EXPECT_FALSE(headless::openCore("/nonexistent/core.so", api, error));
    EXPECT_FALSE(error.empty());
    // A real shared library that lacks retro_api_version. After either failure the handle is left
    // null.
    EXPECT_FALSE(headless::openCore("libpng16.so.16", api, error));
    EXPECT_NE(error.find("retro_api_version"), std::string::npos);
    EXPECT_EQ(api.handle, nullptr);
}

// The program end to end, the way scripts/run.sh calls it.
TEST(HeadlessProgram, RunsACoreAndWritesItsOutputs) {
    const std::string rom = tempPath("game.fake"), png = tempPath("out.png"), wav = tempPath("out.wav"),
                      state = tempPath("state.bin");
    {
        std::ofstream out(rom, std::ios::binary);
        out.write("content", 7);
    }
    std::string out;
    const std::string base =
        std::string(TOVRIK_HEADLESS_PATH) + " --core " + TOVRIK_FAKE_CORE_PATH + " --rom " + rom;
    // "1-2:a,start" holds both buttons on frames 1 and 2. "2:" saves before frame 2 runs, when the
    // counter is 2. The WAV holds four frames of 16 bytes after its header.
    EXPECT_EQ(runCommand(base + " --frames 4 --png " + png + " --wav " + wav +
                             " --fps --hashes --press 1-2:a,start" +
                             " --option fake_color=blue --save-state 2:" + state,
                         out),
              0)
        << out;
    // "API 1" is the value of RETRO_API_VERSION that the fake core returns.
    EXPECT_NE(out.find("core: Fake 1 (API 1)"), std::string::npos) << out;
    EXPECT_NE(out.find("frames: 4 run, 4 presented"), std::string::npos) << out;
    // --hashes prints one line per frame, and frame 3 is the last of four.
    EXPECT_NE(out.find("frame 3 "), std::string::npos) << out;
    EXPECT_NE(out.find("fps: "), std::string::npos) << out;
    EXPECT_EQ(readFile(png).size() > 8, true);
    EXPECT_EQ(readFile(wav).size(), 44u + 4 * 16);
    EXPECT_EQ(readFile(state), (std::vector<uint8_t>{2, 0, 0, 0}));

    // Loading that state before frame 0 continues from the saved counter: same last frame as 2 + 2 frames.
    std::string fromState, straight;
    // Loading at frame 0 restores counter 2, so two frames end at counter 4, as four straight
    // frames do. Each output is compared from its first "hash " to its end.
    EXPECT_EQ(runCommand(base + " --frames 2 --option fake_color=blue --load-state 0:" + state, fromState),
              0);
    EXPECT_EQ(runCommand(base + " --frames 4 --option fake_color=blue", straight), 0);
    const auto lastHash = [](const std::string &s) { return s.substr(s.find("hash ")); };
    EXPECT_EQ(lastHash(fromState), lastHash(straight));

    for (const std::string &f : {rom, png, wav, state})
        std::remove(f.c_str());
}

// Scripts act on the exit status alone: each kind of failure has its own.
TEST(HeadlessProgram, ExitStatusTellsTheFailuresApart) {
    const std::string rom = tempPath("game.fake"), empty = tempPath("empty.fake");
    {
        std::ofstream out(rom, std::ios::binary);
        out.write("content", 7);
        std::ofstream(empty, std::ios::binary);
    }
    const std::string program = TOVRIK_HEADLESS_PATH, core = std::string(" --core ") + TOVRIK_FAKE_CORE_PATH;
    struct Case {
        std::string args;
        int status;
        const char *what;
    };
    // 0 is success, 1 a state, output or save that fails, 2 a usage error, 3 content the core
    // refuses, 4 content that cannot be read and 5 a core that cannot be loaded. The fake core
    // reports no save RAM, since its memory size is 0 for every other id, so --save-ram fails.
    const Case cases[] = {
        {core + " --rom " + rom + " --frames 1", 0, "a clean run"},
        {core + " --rom " + rom + " --frames 2 --load-state 0:/nonexistent/state", 1,
         "a state that cannot be read"},
        {core + " --rom " + rom + " --frames 1 --png /nonexistent/dir/out.png", 1,
         "an output that cannot be written"},
        {core + " --rom " + rom + " --frames 1 --save-ram " + tempPath("game.sav"), 1,
         "a battery save the game does not have"},
        {core + " --rom " + rom + " --frames 2 --press 1:jump", 2, "an unknown button"},
        {core + " --rom " + rom + " --frames", 2, "a flag without its value"},
        {core, 2, "no content"},
        {core + " --rom " + empty, 3, "content the core refuses"},
        {core + " --rom /nonexistent/game.fake", 4, "a content file that is not there"},
        {core + " --rom /tmp", 4, "a folder given as content"},
        {" --core /nonexistent.so --rom " + rom, 5, "a core library that is not there"},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(runCommand(program + c.args, out), c.status) << c.what;
    }
    std::remove(rom.c_str());
    std::remove(empty.c_str());
}

// The real core says no to an image too short to be a game, and the program reports it as such.
TEST(HeadlessProgram, ReportsContentTheCoreRefuses) {
    // An empty file stands in for a game image too short to load.
    const std::string rom = tempPath("game.gba");
    { std::ofstream out(rom, std::ios::binary); }
    std::string out;
    const int status = runCommand(std::string(TOVRIK_HEADLESS_PATH) + " --core " + TOVRIK_CORE_PATH +
                                      " --rom " + rom + " --frames 3",
                                  out);
    // The core's name is printed before the refusal, so the library itself was loaded.
    EXPECT_NE(out.find("core: Tovrik"), std::string::npos);
    EXPECT_EQ(status, 3);
    std::remove(rom.c_str());
}
