// Port callbacks through which both machines reach the frontend: logging, messages, frames, border, sound.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <libretro.h>
#include "frontend/frontend.h"
#include "core/system.h"
#include "core/sound/sound.h"
#include "core/gb/gb.h"
#include "core/gba/gba.h"

uint8_t *g_pix = nullptr;
IFBFilterFunc ifb_filter_func = nullptr;

namespace {
void logAt(retro_log_level level, const char *fmt, va_list args) {
    char text[2048];
    std::vsnprintf(text, sizeof(text), fmt, args);
    log_cb(level, "%s", text);
}
} // namespace

void log(const char *fmt, ...) {
    if (!log_cb) return;
    va_list args;
    va_start(args, fmt);
    logAt(RETRO_LOG_INFO, fmt, args);
    va_end(args);
}

void logWarning(const char *fmt, ...) {
    if (!log_cb) return;
    va_list args;
    va_start(args, fmt);
    logAt(RETRO_LOG_WARN, fmt, args);
    va_end(args);
}

LogQuote logQuote(const char *bytes, size_t length) {
    LogQuote quote{};
    if (!bytes) return quote;
    const auto printable = [](unsigned char c) { return c >= 0x20 && c < 0x7F; };
    size_t escapedLength = 0;
    for (size_t i = 0; i < length && bytes[i]; ++i)
        escapedLength += printable(static_cast<unsigned char>(bytes[i])) ? 1 : 4;
    const size_t room = sizeof quote.text - 1;
    const bool cut = escapedLength > room;
    const size_t limit = cut ? room - 3 : room;
    size_t n = 0;
    for (size_t i = 0; i < length && bytes[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (n + (printable(c) ? 1 : 4) > limit) break;
        if (printable(c))
            quote.text[n++] = static_cast<char>(c);
        else
            n += static_cast<size_t>(std::snprintf(quote.text + n, 5, "\\x%02X", c));
    }
    if (cut) {
        std::memcpy(quote.text + n, "...", 3);
        n += 3;
    }
    quote.text[n] = '\0';
    return quote;
}

namespace {
void messageV(const char *fmt, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof(text), fmt, args);
    log_cb(RETRO_LOG_INFO, "%s\n", text);
}
} // namespace

void systemMessage(int, const char *fmt, ...) {
    if (!log_cb) return;
    va_list args;
    va_start(args, fmt);
    messageV(fmt, args);
    va_end(args);
}

void systemMessage(const char *fmt, ...) {
    if (!log_cb) return;
    va_list args;
    va_start(args, fmt);
    messageV(fmt, args);
    va_end(args);
}

void systemScreenMessage(const char *text) {
    if (log_cb && text) log_cb(RETRO_LOG_INFO, "%s\n", text);
}

namespace {

// The picture of the running frame, as the machine finished it. A copy where it must be one: the Game Boy
// goes on drawing the next frame's lines into g_pix before the run returns, the blending filters must not
// blend the machine's own buffer, and a run that finishes no frame hands the last picture again to a
// frontend that cannot repeat one itself. Otherwise a GBA picture stays in g_pix, where the machine draws
// no line before its run ends unless a transfer runs past the frame's end, and then it says so first.
uint8_t picture[256 * 224 * 4];
unsigned pictureWidth = 0, pictureHeight = 0, picturePitch = 0;
bool pictureNew = false;   // finished since the last hand-over
bool pictureHeld = false;  // `picture` holds a picture handed over
bool pictureInPix = false; // the new picture is only in g_pix
bool pictureOwed = false;  // a load, a reset or a state load came since the last hand-over
bool pixHanded = false;    // the frontend holds g_pix itself, until it is handed another picture
// Where g_pix moves while the frontend holds it and something between two runs must write the machine's
// picture (a state load, a reset); the buffer it leaves becomes the spare. Only the GBA's g_pix is ever
// handed, so both are the GBA's size.
uint8_t *pixSpare = nullptr;

void keepPicture() {
    std::memcpy(picture, g_pix, size_t(picturePitch) * pictureHeight);
    pictureInPix = false;
}

// The screen as the machine shows it now, as the run's new picture: after a load, a reset or a state load
// the frontend holds nothing of this game, or a picture of another time, and a run that finishes no frame
// would leave it there.
void takeShownScreen() {
    if (!g_pix) return;
    const unsigned bytesPerPixel = static_cast<unsigned>(systemColorDepth / 8);
    unsigned width = static_cast<unsigned>(systemWidth), height = static_cast<unsigned>(systemHeight);
    if (size_t(width) * height * bytesPerPixel > sizeof picture) return;
    if (machineHooks().drawShownScreen)
        machineHooks().drawShownScreen(picture, width, height);
    else
        std::memcpy(picture, g_pix, size_t(width) * height * bytesPerPixel);
    pictureWidth = width;
    pictureHeight = height;
    picturePitch = width * bytesPerPixel;
    pictureNew = true;
    pictureInPix = false;
}

} // namespace

void systemDrawScreen() {
    const unsigned pitch = static_cast<unsigned>(systemWidth * (systemColorDepth / 8));
    const size_t bytes = size_t(pitch) * size_t(systemHeight);
    if (!g_pix || bytes > sizeof picture) return;
    pictureWidth = static_cast<unsigned>(systemWidth);
    pictureHeight = static_cast<unsigned>(systemHeight);
    picturePitch = pitch;
    pictureNew = true;
    pictureInPix = true;
    if (type != Machine::Gba || ifb_filter_func || !frontendCanDupe) keepPicture();
}

void systemPixOverwriting() {
    if (pictureNew && pictureInPix) keepPicture();
}

void handPicture() {
    if (!pictureNew && pictureOwed) takeShownScreen();
    pictureOwed = false;
    if (pictureNew) {
        pictureNew = false;
        if (pictureInPix) {
            pictureInPix = false;
            pixHanded = true;
            if (video_cb) video_cb(g_pix, pictureWidth, pictureHeight, picturePitch);
            return;
        }
        // Blended once, when handed over: of two frames finished in one run only the last is seen, and a
        // Game Boy frame that is not redrawn (LCD off) is a fresh copy of the unblended picture.
        if (ifb_filter_func)
            ifb_filter_func(picture, picturePitch, static_cast<int>(pictureWidth),
                            static_cast<int>(pictureHeight));
        pictureHeld = true;
        pixHanded = false;
        if (video_cb) video_cb(picture, pictureWidth, pictureHeight, picturePitch);
        return;
    }
    if (!video_cb) return;
    if (frontendCanDupe)
        video_cb(nullptr, static_cast<unsigned>(systemWidth), static_cast<unsigned>(systemHeight),
                 static_cast<unsigned>(systemWidth * (systemColorDepth / 8)));
    else if (pictureHeld)
        video_cb(picture, pictureWidth, pictureHeight, picturePitch);
}

void owePicture() {
    pictureOwed = true;
}

void releaseHandedPix() {
    if (!pixHanded || !g_pix || type != Machine::Gba) return;
    if (!pixSpare) pixSpare = static_cast<uint8_t *>(std::malloc(kGbaPixBytes));
    if (!pixSpare) {
        log("No memory to keep the picture the frontend holds; it may change before the next frame\n");
        return;
    }
    // Both buffers are plain heap blocks of the GBA's size, so the machine frees whichever it ends with.
    std::memcpy(pixSpare, g_pix, kGbaPixBytes);
    std::swap(g_pix, pixSpare);
    pixHanded = false;
}

void forgetPicture() {
    pictureNew = false;
    pictureHeld = false;
    pictureInPix = false;
    pixHanded = false;
    pictureOwed = true;
    std::free(pixSpare);
    pixSpare = nullptr;
}

void systemFrame() {
    framePresented = true;
}

void systemGbBorderOn() {
    gbBorderLineSkip = 256;
    gbBorderColumnSkip = 48;
    gbBorderRowSkip = 40;
    gbUpdateGeometry = true;
    // Only a change of size needs the frontend to rebuild its output; otherwise the geometry is enough.
    gbFullReInit = !(systemWidth == 256 && systemHeight == 224);
    systemWidth = 256;
    systemHeight = 224;
}

void systemGbBorderOff() {
    // A size change still waiting for the next run keeps its full update.
    gbFullReInit = setGbBorderLayout(false) || (gbUpdateGeometry && gbFullReInit);
    gbUpdateGeometry = true;
}

SoundDriver *systemSoundInit() {
    soundShutdown();
    retro_variable var = {"tovrik_audio_driver", nullptr};
    if (callEnvironment(RETRO_ENVIRONMENT_GET_VARIABLE, &var) && var.value &&
        std::strcmp(var.value, "null") == 0)
        return new NullSoundDriver();
    return new SoundRetro();
}

bool systemCanChangeSoundQuality() {
    return true;
}
void systemOnWriteDataToSoundBuffer(const u16 *, int) {}
void systemOnSoundShutdown() {}
void systemSendScreen() {}
void systemScreenCapture(int) {}
void systemShowSpeed(int) {}
void system10Frames() {}
void systemSetTitle(const char *) {}
void systemGbPrint(u8 *, int, int, int, int, int) {}
bool systemPauseOnFrame() {
    return false;
}
uint32_t systemGetClock() {
    return 0;
}
