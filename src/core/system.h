// Port callbacks: how the machines talk to the frontend. All defined by the frontend adapter (src/frontend).
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/types.h"

class SoundDriver;

// Diagnostics: formatted into 2048 bytes, passed to the frontend log at info level as is.
void log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Messages for the user: formatted into 256 bytes, a line break added. The id is not output.
void systemMessage(int id, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void systemMessage(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void systemScreenMessage(const char *text);
// Bytes read from content or typed by the player (a header title, a game code, a cheat string) as they go
// into a log line: printable ASCII as it stands, every other byte as \xNN, so no control or escape byte
// reaches the log. The text ends at a zero byte or after `length` bytes; a text too long for the buffer is
// cut and ends in "...". Use as log("%s", logQuote(title).text).
struct LogQuote {
    char text[512];
};
LogQuote logQuote(const char *bytes, size_t length = SIZE_MAX);

void systemDrawScreen();
void systemPixOverwriting(); // the GBA is about to draw the next picture's first line into g_pix
void systemFrame();
void systemGbBorderOn();
void systemGbBorderOff(); // a loaded Super Game Boy state without a border on screen

int systemReadJoypad(int which);
bool systemReadJoypads();
int systemGetSensorX();
int systemGetSensorY();
int systemGetSensorZ();
uint8_t systemGetSensorDarkness();
void systemUpdateMotionSensor();
void systemCartridgeRumble(bool on);

SoundDriver *systemSoundInit();
bool systemCanChangeSoundQuality();
void systemOnWriteDataToSoundBuffer(const u16 *data, int count);
void systemOnSoundShutdown();
void systemSendScreen();
void systemScreenCapture(int n);
void systemShowSpeed(int percent);
void system10Frames();
void systemSetTitle(const char *title);
void systemGbPrint(u8 *data, int len, int pages, int feed, int palette, int contrast);
bool systemPauseOnFrame();
uint32_t systemGetClock();

// Output pixel format and colour maps (frontend adapter; indexed by a 15-bit BGR colour).
extern int systemColorDepth;
extern int systemRedShift;
extern int systemGreenShift;
extern int systemBlueShift;
extern uint8_t systemColorMap8[0x10000];
extern uint16_t systemColorMap16[0x10000];
extern uint32_t systemColorMap32[0x10000];
extern int systemWidth;
extern int systemHeight;
extern int emulating; // set while a game is loaded and running; the GB emulate does nothing while 0

// Settings the adapter owns for the Game Boy machine (frontend adapter).
// The set of systemGbPalette the Game Boy machine starts from: 0. The palette option then overwrites
// the machine's own palette with the chosen shades.
extern int gbPaletteOption;
extern u16 systemGbPalette[24]; // three sets of eight monochrome shades
// Frames skipped between presented frames: 0, as the libretro frontend does its own frame skipping; only
// the speed-up key skips in the core. Hidden like the GBA machine's globals: the LCD reads it every line.
#pragma GCC visibility push(hidden)
extern int32_t systemFrameSkip;
#pragma GCC visibility pop
extern int32_t systemSaveUpdateCounter; // set by the Game Boy machine when battery RAM changes; the frontend
                                        // reads battery RAM through the memory regions instead

// Observer hooks for guest bus reads and writes (address, size in bytes, value), for a scripting
// host; libretro gives a frontend no way to install one, so they stay null with their enable flags 0.
// Whoever turns a flag on calls gbBusWatchersChanged() (core/gb/gb.h): the Game Boy CPU serves ROM and RAM
// without looking at the flags while nothing watches.
typedef void (*TovrikScriptMemHook)(uint32_t address, int size, uint32_t value);
extern TovrikScriptMemHook g_tovrik_script_mem_read;
extern int32_t g_tovrik_script_has_read_hooks;
extern TovrikScriptMemHook g_tovrik_script_mem_write;
extern int32_t g_tovrik_script_has_write_hooks;

// The frame buffer: allocated by the loaded machine, freed by its clean-up.
extern uint8_t *g_pix;

// The frontend's audio batch callback (interleaved stereo frames); called by the sound output driver.
extern size_t (*audio_batch_cb)(const int16_t *data, size_t frames);
