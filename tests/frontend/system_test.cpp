// Port callbacks: message and log limits, frame hand-over with its pitch and filter, border, sound driver.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "frontend/adapter_fixture.h"
#include "frontend/frontend.h"
#include "core/system.h"
#include "core/gb/gb.h"
#include "core/sound/sound.h"

namespace {

struct VideoCall {
    const void *data;
    unsigned width, height;
    size_t pitch;
};
std::vector<std::string> events;
std::vector<VideoCall> videoCalls;
void recordVideo(const void *data, unsigned w, unsigned h, size_t pitch) {
    events.push_back("video");
    videoCalls.push_back({data, w, h, pitch});
}
struct FilterCall {
    u8 *frame;
    u32 pitch;
    int width, height;
};
std::vector<FilterCall> filterCalls;
void recordFilter(u8 *frame, u32 pitch, int width, int height) {
    events.push_back("filter");
    filterCalls.push_back({frame, pitch, width, height});
}

const char *audioDriverValue = nullptr;
bool audioDriverAnswered = false;
bool answerAudioDriver(unsigned cmd, void *data) {
    if (cmd != RETRO_ENVIRONMENT_GET_VARIABLE) return false;
    auto *var = static_cast<retro_variable *>(data);
    if (std::string(var->key) != "tovrik_audio_driver" || !audioDriverAnswered) return false;
    var->value = audioDriverValue;
    return true;
}

size_t batchFrames = 0;
size_t recordBatch(const int16_t *, size_t frames) {
    batchFrames += frames;
    return frames;
}

} // namespace

TEST_F(AdapterTest, MessagesAndLogTextAreCutAtTheirBuffers) {
    log_cb = adapter_test::recordingLog;
    const std::string longText(3000, 'x');
    systemMessage(7, "%s", std::string(300, 'm').c_str());
    systemMessage("%s", std::string(300, 'n').c_str());
    log("%s", longText.c_str());
    systemScreenMessage("on screen");
    log("%d%%", 5);
    const auto &lines = adapter_test::recordedLog();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], std::string(255, 'm') + "\n");
    EXPECT_EQ(lines[1], std::string(255, 'n') + "\n");
    EXPECT_EQ(lines[2], std::string(2047, 'x')) << "log adds no line break";
    EXPECT_EQ(lines[3], "on screen\n");
    EXPECT_EQ(lines[4], "5%");
}

TEST(LogQuote, ContentBytesOutsidePrintableAsciiAreEscaped) {
    struct Case {
        std::string bytes;
        size_t length;
        std::string quoted;
    };
    const std::string longText(600, 'x');
    const std::string longControl(200, '\x07');
    const Case cases[] = {
        {"POKEMON RED", SIZE_MAX, "POKEMON RED"},
        {"~ !\"#\\", SIZE_MAX, "~ !\"#\\"}, // the printable range's ends and a backslash stand as they are
        {"\x1B[2JTITLE\r\n", SIZE_MAX, "\\x1B[2JTITLE\\x0D\\x0A"},
        {"\x7F\x80\xC3\xA9\xFF\t", SIZE_MAX, "\\x7F\\x80\\xC3\\xA9\\xFF\\x09"},
        {"ABCD\x01"
         "EFGH",
         4, "ABCD"},                                // a fixed-size field ends after its length
        {std::string("AB\0CD", 5), SIZE_MAX, "AB"}, // and a padded one at its first zero byte
        {"", SIZE_MAX, ""},
        {longText, SIZE_MAX, std::string(508, 'x') + "..."},
        // An escape is never split by the cut: 127 whole escapes fit before the mark.
        {longControl, SIZE_MAX,
         [] {
             std::string s;
             for (int i = 0; i < 127; ++i)
                 s += "\\x07";
             return s + "...";
         }()},
        {std::string(511, 'y'), SIZE_MAX, std::string(511, 'y')}, // exactly full: not cut
    };
    for (const Case &c : cases) {
        const LogQuote q = logQuote(c.bytes.c_str(), c.length);
        EXPECT_EQ(std::string(q.text), c.quoted) << ::testing::PrintToString(c.bytes);
        EXPECT_LT(std::strlen(q.text), sizeof q.text);
    }
    EXPECT_STREQ(logQuote(nullptr).text, "");
}

TEST_F(AdapterTest, WithoutALogInterfaceNothingIsWritten) {
    log_cb = nullptr;
    systemMessage(1, "%s", "dropped");
    systemMessage("%s", "dropped");
    systemScreenMessage("dropped");
    log("%s", "dropped");
    EXPECT_TRUE(adapter_test::recordedLog().empty());
}

// The frame is copied when the machine finishes it and handed over at the end of the run, with the size
// and pitch it had then: the machine may go on drawing into g_pix before the run ends.
TEST_F(AdapterTest, AFinishedFrameIsHandedOverAsItWasWithItsPitch) {
    struct Case {
        int width, height, depth;
        size_t pitch;
    };
    const Case cases[] = {{240, 160, 16, 480}, {256, 224, 16, 512}, {160, 144, 32, 640}};
    std::vector<uint8_t> frame(256 * 224 * 4);
    g_pix = frame.data();
    video_cb = recordVideo;
    for (const Case &c : cases) {
        videoCalls.clear();
        systemWidth = c.width;
        systemHeight = c.height;
        systemColorDepth = c.depth;
        std::fill(frame.begin(), frame.end(), u8(c.width));
        systemDrawScreen();
        EXPECT_TRUE(videoCalls.empty()) << "nothing is handed over before the run ends";
        std::fill(frame.begin(), frame.end(), u8(0)); // the next frame's lines
        systemWidth = 100;
        handPicture();
        ASSERT_EQ(videoCalls.size(), 1u);
        ASSERT_NE(videoCalls[0].data, nullptr);
        EXPECT_EQ(videoCalls[0].width, static_cast<unsigned>(c.width));
        EXPECT_EQ(videoCalls[0].height, static_cast<unsigned>(c.height));
        EXPECT_EQ(videoCalls[0].pitch, c.pitch);
        const auto *handed = static_cast<const u8 *>(videoCalls[0].data);
        EXPECT_EQ(handed[0], u8(c.width));
        EXPECT_EQ(handed[c.pitch * size_t(c.height) - 1], u8(c.width));
    }
    g_pix = nullptr;
}

// The filter blends a copy of the frame and the frontend gets that copy; the machine's own picture stays as
// drawn. Only the picture handed over is blended, once: a frame finished earlier in the same run is never
// seen, and a repeat is not blended again.
void darkenFilter(u8 *frame, u32 pitch, int, int height) {
    for (size_t i = 0; i < size_t(pitch) * size_t(height); ++i)
        frame[i] = u8(frame[i] / 2);
}

TEST_F(AdapterTest, ThePictureHandedOverIsBlendedOnceOnACopyOfTheFrame) {
    std::vector<uint8_t> frame(240 * 160 * 2, 0x40);
    g_pix = frame.data();
    systemColorDepth = 16;
    video_cb = recordVideo;
    ifb_filter_func = recordFilter;
    events.clear();
    filterCalls.clear();
    videoCalls.clear();
    systemDrawScreen();
    handPicture();
    EXPECT_EQ(events, (std::vector<std::string>{"filter", "video"}));
    ASSERT_EQ(filterCalls.size(), 1u);
    ASSERT_EQ(videoCalls.size(), 1u);
    EXPECT_EQ(videoCalls[0].data, filterCalls[0].frame);
    EXPECT_NE(videoCalls[0].data, frame.data());
    EXPECT_EQ(filterCalls[0].pitch, 480u);
    EXPECT_EQ(filterCalls[0].width, 240);
    EXPECT_EQ(filterCalls[0].height, 160);

    ifb_filter_func = darkenFilter;
    for (const bool canDupe : {true, false}) {
        SCOPED_TRACE(canDupe);
        frontendCanDupe = canDupe;
        videoCalls.clear();
        systemDrawScreen();
        systemDrawScreen(); // two frames in one run
        handPicture();
        handPicture(); // a run that finished no frame
        ASSERT_EQ(videoCalls.size(), 2u);
        ASSERT_NE(videoCalls[0].data, nullptr);
        EXPECT_EQ(static_cast<const u8 *>(videoCalls[0].data)[0], 0x20) << "blended once";
        if (canDupe) {
            EXPECT_EQ(videoCalls[1].data, nullptr);
        } else {
            ASSERT_EQ(videoCalls[1].data, videoCalls[0].data);
            EXPECT_EQ(static_cast<const u8 *>(videoCalls[1].data)[0], 0x20)
                << "the repeat is not blended again";
        }
        EXPECT_EQ(videoCalls[1].width, 240u);
        EXPECT_EQ(videoCalls[1].pitch, 480u);
    }
    EXPECT_EQ(frame[0], 0x40);
    // Another game loaded, and a first run that finishes no frame: either kind of frontend gets that game's
    // screen as it stands, not the last game's picture nor a repeat of it, and in a copy of its own.
    ifb_filter_func = nullptr;
    for (const bool canDupe : {true, false}) {
        SCOPED_TRACE(canDupe);
        frontendCanDupe = canDupe;
        videoCalls.clear();
        forgetPicture();
        handPicture();
        ASSERT_EQ(videoCalls.size(), 1u);
        ASSERT_NE(videoCalls[0].data, nullptr);
        EXPECT_NE(videoCalls[0].data, frame.data());
        EXPECT_EQ(std::memcmp(videoCalls[0].data, frame.data(), frame.size()), 0);
        EXPECT_EQ(videoCalls[0].pitch, 480u);
    }
    frontendCanDupe = false;
    ifb_filter_func = nullptr;
    g_pix = nullptr;
}

TEST_F(AdapterTest, FrameMarksTheFrameFinished) {
    framePresented = false;
    systemFrame();
    EXPECT_TRUE(framePresented);
}

TEST_F(AdapterTest, BorderOnAsksForAFullUpdateOnlyWhenTheSizeChanges) {
    systemWidth = 160;
    systemHeight = 144;
    systemGbBorderOn();
    EXPECT_TRUE(gbUpdateGeometry);
    EXPECT_TRUE(gbFullReInit);
    EXPECT_EQ(systemWidth, 256);
    EXPECT_EQ(systemHeight, 224);
    EXPECT_EQ(gbBorderLineSkip, 256);
    EXPECT_EQ(gbBorderColumnSkip, 48);
    EXPECT_EQ(gbBorderRowSkip, 40);

    gbUpdateGeometry = false;
    systemGbBorderOn();
    EXPECT_TRUE(gbUpdateGeometry);
    EXPECT_FALSE(gbFullReInit) << "the second call at 256x224 is a geometry update only";
}

// The audio-driver option picks the driver: "null" paces without output, anything else feeds the frontend.
TEST_F(AdapterTest, SoundInitPicksTheDriverFromTheAudioOption) {
    struct Case {
        bool haveEnvironment, answered;
        const char *value;
        bool expectNull;
    };
    const Case cases[] = {
        {true, true, "null", true},     {true, true, "normal", false}, {true, true, "garbage", false},
        {true, true, "nul", false},     {true, true, nullptr, false}, // answered without a value
        {true, false, nullptr, false},                                // option unreadable
        {false, false, nullptr, false},                               // no environment at all
    };
    for (const Case &c : cases) {
        environ_cb = c.haveEnvironment ? answerAudioDriver : nullptr;
        audioDriverAnswered = c.answered;
        audioDriverValue = c.value;
        std::unique_ptr<SoundDriver> driver(systemSoundInit());
        ASSERT_NE(driver, nullptr);
        if (c.expectNull) {
            auto *null = dynamic_cast<NullSoundDriver *>(driver.get());
            ASSERT_NE(null, nullptr) << (c.value ? c.value : "(none)");
            EXPECT_EQ(null->sampleRate, 44100);
            EXPECT_FALSE(null->started);
        } else {
            EXPECT_NE(dynamic_cast<SoundRetro *>(driver.get()), nullptr) << (c.value ? c.value : "(none)");
        }
    }
    EXPECT_TRUE(systemCanChangeSoundQuality());
}

TEST_F(AdapterTest, SoundInitShutsTheRunningDriverDownFirst) {
    soundDriver.reset(new NullSoundDriver());
    std::unique_ptr<SoundDriver> driver(systemSoundInit());
    EXPECT_EQ(soundDriver, nullptr);
    // The frontend driver hands blocks to the audio batch callback as stereo frames.
    audio_batch_cb = recordBatch;
    batchFrames = 0;
    std::vector<u16> block(4096);
    driver->write(block.data(), 4096);
    EXPECT_EQ(batchFrames, 2048u);
}
