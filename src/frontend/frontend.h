// The frontend adapter's own state and helpers, shared by the files of src/frontend (and the tests).
#pragma once
#include <cstdint>
#include <libretro.h>
#include "core/system_hooks.h"
#include "core/filters/interframe.h"

// ---- Frontend callbacks (kept by retro_set_* and retro_init) ----
extern retro_environment_t environ_cb;
extern retro_video_refresh_t video_cb;
extern retro_input_poll_t poll_cb;
extern retro_input_state_t input_cb;
extern retro_log_printf_t log_cb;          // null when the frontend has no log interface
extern retro_set_rumble_state_t rumble_cb; // null when the frontend has no rumble interface
extern retro_sensor_interface g_sensor;    // both pointers null unless the frontend offers sensors
extern bool g_sensor_active;               // accelerometer or gyroscope enabled at retro_init
extern int retropad_device[4];             // device attached to ports 0-3; only 1 (joypad) is read
// As `log`, at the warning level: what a player must see, such as why content was refused.
void logWarning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Sends one environment command; false when the frontend refuses it or gave no environment callback.
bool callEnvironment(unsigned cmd, void *data);

// ---- Lifecycle ----
// The machine a game runs on; the values are those the content's extension test answers.
enum class Machine : int { None = -1, Gba = 0, Gb = 1 };
extern Machine type;                            // the loaded machine, chosen by the content's extension
extern char retro_system_directory[2048];       // the frontend's system directory, empty when none
extern char biosfile[4096];                     // BIOS or boot ROM path built by the last load
extern bool framePresented;                     // systemFrame: a frame is out; ends retro_run's loop
extern bool frontendCanDupe;                    // the frontend takes a null picture as "repeat the last one"
extern bool firstrun;                           // cleared by a load; set once retro_run seeded the clock
extern bool gbUpdateGeometry;                   // a geometry change is pending for the next retro_run
extern bool gbFullReInit;                       // the pending change alters the size: send the full AV info
extern bool libretro_supports_bitmasks;         // the frontend answers whole joypad masks (id 256)
extern bool enable_variable_serialization_size; // the frontend accepts a state size that changes
extern uint8_t *serializationBuffer;            // state scratch buffer (malloc); freed by retro_deinit
extern int serialize_size;                      // state size last measured

// Emulate calls without a finished frame after which retro_run gives up for this call. A machine
// completes a frame in one or two calls, so this is several frames' worth of emulated time.
constexpr int kMaxFramelessEmulateCalls = 8;

// Hands the run's picture to the frontend, once at the end of every retro_run: the last frame the machine
// finished in the run, or where it finished none a repeat (a null picture, or the last picture again for a
// frontend that cannot repeat one).
void handPicture();
// Drops the picture held for repeats, so a new game never shows the last game's picture, and owes one.
void forgetPicture();
// The next hand-over is a picture, never a repeat: a reset or a state load changed what the screen shows.
void owePicture();
// Called before anything between two runs writes g_pix (a state load, a reset): where the frontend holds
// g_pix itself, the machine goes on in another buffer, so the picture handed stays as it was.
void releaseHandedPix();

// Fills the audio-video information for the current machine and output size.
void fillAvInfo(retro_system_av_info *info);

// ---- What the adapter asks of the loaded machine (machines.cpp) ----
struct MemoryRegion {
    void *data;
    size_t size;
};
// One record per machine, and one for no game loaded; a null slot means the machine has no such thing.
struct MachineHooks {
    // Checks content of this machine's extension before the running game is taken down: false, with a
    // line saying why, for content the machine would refuse.
    bool (*accepts)(const retro_game_info *game) = nullptr;
    // Loads the content, resets the machine and publishes its memory map and controllers.
    bool (*load)(const retro_game_info *game) = nullptr;
    // Rebuilds the colour maps with this machine's panel correction.
    void (*updateColors)(bool correct) = nullptr;
    // Hands the LCD-filter options to this machine's panel filter.
    void (*setFilterParams)() = nullptr;
    // Largest output size and its aspect ratio.
    void (*maxGeometry)(retro_game_geometry &geometry) = nullptr;
    void (*applyBorderOption)() = nullptr; // the Super Game Boy border option
    void (*showChosenPalette)() = nullptr; // the chosen monochrome palette, where it shows
    void (*seedClock)() = nullptr;         // first frame: a cartridge clock that never ran
    // The screen as the machine shows it, into `out` (room for the largest output), with its size; where
    // null, g_pix at the output size is the screen.
    void (*drawShownScreen)(uint8_t *out, unsigned &width, unsigned &height) = nullptr;
    // The region behind a libretro memory id (save RAM, clock, system RAM, video RAM).
    MemoryRegion (*memoryRegion)(unsigned id) = nullptr;
    // Whether `length` code characters form one cheat code of this machine, in the form its decoder takes.
    bool (*cheatFits)(const char *code, size_t length) = nullptr;
    // Adds one code that fits.
    void (*addCheat)(const char *code, size_t length, const char *description) = nullptr;
    void (*removeAllCheats)() = nullptr;
    size_t shortestCheat = 0; // code characters a cheat group needs before it is judged
    int keyCount = 10;        // key bits read from the pad: A to L, or A to Down
};
const MachineHooks &machineHooks();                   // the record of `type`
const MachineHooks &machineHooksFor(Machine machine); // the record of any machine
// Lays the Game Boy picture out in the output, with or without the Super Game Boy border; returns
// whether the output size changed.
bool setGbBorderLayout(bool border);
// Cleans up the machine of an earlier load before another is loaded.
void cleanUpLoadedMachine();

// ---- Options (option_texts.cpp holds the tables, options.cpp applies them) ----
extern IFBFilterFunc ifb_filter_func;         // interframe filter, null when blending is off
extern bool option_useBios;                   // BIOS or boot ROM file wanted at the next load
extern bool option_colorizerHack;             // relaxed Game Boy access locks at the next load
extern bool option_forceRTCenable;            // every GBA game gets a clock at the next load
extern bool option_turboEnable;               // X and Y repeat A and B
extern bool option_swapAnalogSticks;          // left stick tilts, right stick turns the gyro
extern bool option_lcdfilter;                 // colour maps run the LCD correction pass
extern int option_turboDelay;                 // turbo repeats every option_turboDelay + 1 frames
extern int option_analogDeadzone;             // stick dead zone in stick units (0-9830)
extern int option_tiltSensitivity;            // percent, 10-120
extern int option_gyroSensitivity;            // percent, 10-120
extern int option_gbPalette;                  // index of the chosen monochrome palette
extern int option_gbBorder;                   // last applied border choice: 0 none yet, 1 on, 2 automatic
extern uint8_t sensorDarknessLevel;           // solar level 0-10 (option, stepped with L2/R2)
extern uint8_t sensorDarkness;                // what the solar cartridge reads for that level
extern const uint8_t kSolarDarkness[11];      // level to reading
extern int color_mode, prev_color_mode;       // LCD filter colour space and its value before the update
extern float color_change, prev_color_change; // LCD filter lighten/darken amount 0-1, and before
extern int gba_panel, gbc_panel;              // LCD filter panel profiles
struct GBPaletteEntry {
    char name[40];       // the palette option's value that picks this entry
    uint16_t colours[8]; // BGR555: four background shades, then four sprite shades
};
extern const GBPaletteEntry defaultGBPalettes[9]; // the monochrome palettes the palette option picks from
void registerCoreOptions();                       // registers the option tables with environ_cb
void applyGbBorderOption();                       // the border option, when its choice changed
void showMonochromePalette();                     // the chosen palette on a plain DMG (not CGB, not SGB)
void update_variables(bool startup);              // reads every option and applies it
void updateInput_Buttons();                       // polls and builds each port's key mask with turbo
void updateInput_SolarSensor();                   // steps the solar level with L2/R2
void updateInput_MotionSensors();                 // derives tilt and gyro from the analog sticks

// ---- Input state (input.cpp) ----
extern int input_buf[4];                 // key mask of each port for this frame (bits 0-9 A..L)
extern int turbo_delay_counter[4][2];    // per port: turbo A, turbo B frame counters
extern bool buttonpressed;               // an L2/R2 solar step is held
extern int analog_x, analog_y, analog_z; // stick-derived tilt X, tilt Y and gyro
extern int sensor_tilt[2];               // tilt X and Y the cartridges read, centre 2047
extern int sensor_gyro;                  // gyro the cartridges read, -1800..1800

// ---- Content loading (load.cpp) ----
int utilFindType(const char *path);    // 0 GBA image, 1 Game Boy image, -1 anything else
bool utilIsGBAImage(const char *path); // clears, and for ".mb" sets, coreOptions.multibootImage
bool utilIsTARAchive(const char *path);
// Size of the state scratch buffer: larger than any machine's state image.
constexpr size_t kStateScratchSize = 0x200000;
bool ensureStateScratch();                    // allocates serializationBuffer once; false when it cannot
void publishGbaMemoryMap(int romSize);        // the eleven GBA memory descriptors for a ROM of that size
void publishGbaControllers();                 // the GBA port and its input descriptors
void publishGbMemoryMap();                    // the Game Boy descriptors from the page map as reset
void publishGbControllers(bool superGameBoy); // one Game Boy port, or four for the Super Game Boy
bool gbaContentAcceptable(const retro_game_info *game); // size limits and header length, with the reason
bool gbContentAcceptable(const retro_game_info *game);  // size limit and header check, with the reason
bool loadGbaGame(const retro_game_info *game);
bool loadGbGame(const retro_game_info *game);

// ---- Memory regions and cheats (states.cpp) ----
MemoryRegion gbaMemoryRegion(unsigned id);
MemoryRegion gbMemoryRegion(unsigned id);
bool gbaCheatFits(const char *code, size_t length); // a GameShark v3 or CodeBreaker code
bool gbCheatFits(const char *code, size_t length);  // a GameShark or Game Genie code
void addGbaCheat(const char *code, size_t length, const char *description);
void addGbCheat(const char *code, size_t length, const char *description);
