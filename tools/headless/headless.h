// Headless libretro frontend for tests and scripts: loads a core, answers its callbacks, runs frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <libretro.h>

namespace headless {

// The 25 entry points of a core, from a shared library or linked into the program (linked_core.h).
struct CoreApi {
    void *handle = nullptr; // dlopen handle, null for a linked core
    unsigned (*api_version)() = nullptr;
    void (*set_environment)(retro_environment_t) = nullptr;
    void (*set_video_refresh)(retro_video_refresh_t) = nullptr;
    void (*set_audio_sample)(retro_audio_sample_t) = nullptr;
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t) = nullptr;
    void (*set_input_poll)(retro_input_poll_t) = nullptr;
    void (*set_input_state)(retro_input_state_t) = nullptr;
    void (*set_controller_port_device)(unsigned, unsigned) = nullptr;
    void (*get_system_info)(retro_system_info *) = nullptr;
    void (*get_system_av_info)(retro_system_av_info *) = nullptr;
    void (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*reset)() = nullptr;
    void (*run)() = nullptr;
    size_t (*serialize_size)() = nullptr;
    bool (*serialize)(void *, size_t) = nullptr;
    bool (*unserialize)(const void *, size_t) = nullptr;
    void (*cheat_reset)() = nullptr;
    void (*cheat_set)(unsigned, bool, const char *) = nullptr;
    bool (*load_game)(const retro_game_info *) = nullptr;
    bool (*load_game_special)(unsigned, const retro_game_info *, size_t) = nullptr;
    void (*unload_game)() = nullptr;
    unsigned (*get_region)() = nullptr;
    void *(*get_memory_data)(unsigned) = nullptr;
    size_t (*get_memory_size)(unsigned) = nullptr;
};

// Loads a core library and resolves all 25 entry points; on failure returns false with `error` set.
bool openCore(const std::string &path, CoreApi &api, std::string &error);
void closeCore(CoreApi &api);

// How the simulated frontend answers the core's requests.
struct FrontendConfig {
    std::string systemDirectory = ".";
    unsigned optionsVersion = 2; // answer to GET_CORE_OPTIONS_VERSION
    unsigned language = RETRO_LANGUAGE_ENGLISH;
    bool offerLog = true;
    bool offerRumble = true;
    bool offerSensors = true;
    bool sensorEnableSucceeds = true;
    bool supportBitmasks = true;
    bool supportVariableStateSize = false; // sets the frontend-variable-size bit in the quirks answer
    bool acceptRgb565 = true;
    bool canDupe = true;  // answer to GET_CAN_DUPE: a null picture repeats the last one
    bool echoLog = false; // also print the core's log lines on stderr
    bool echoWarnings =
        false;          // print the core's warning and error lines on stderr (all of them with echoLog)
    unsigned ports = 1; // ports given the joypad device after a load
};

// One environment request as the core made it.
struct EnvCall {
    unsigned cmd;
    uint64_t value; // the scalar the core passed (pixel format, bool, quirks, display flag), else 0
    bool answered;  // what the frontend returned
};

struct SensorCall {
    unsigned port;
    int action;
    unsigned rate;
};

struct RumbleCall {
    unsigned port;
    int effect;
    uint16_t strength;
};

// One core option as registered, with the frontend's current value.
struct OptionEntry {
    std::string value;
    std::vector<std::string> values;
    bool visible = true;
};

// A memory descriptor copied out of SET_MEMORY_MAPS.
struct MemoryDescriptor {
    uint64_t flags;
    uint8_t *ptr;
    size_t offset, start, select, disconnect, len;
    std::string addrspace;
};

// The last frame the core presented, converted to packed pixels of its format.
struct Frame {
    unsigned width = 0, height = 0;
    unsigned bytesPerPixel = 2;
    size_t pitch = 0; // bytes per row as the core handed it
    retro_pixel_format format = RETRO_PIXEL_FORMAT_0RGB1555;
    std::vector<uint8_t> pixels; // rows of width * bytesPerPixel bytes
    uint64_t hash() const;       // FNV-1a over the packed rows
    bool valid() const { return width && height && !pixels.empty(); }
    // 8-bit red, green, blue of a pixel.
    void rgb(unsigned x, unsigned y, uint8_t &r, uint8_t &g, uint8_t &b) const;
};

// Buttons of frames first..last (inclusive) on one port, as libretro joypad id bits.
struct ScriptedPress {
    unsigned first, last, port;
    uint16_t buttons;
};
// Parses "a,b,start" style names into joypad bits; false on an unknown name.
bool parseButtons(const std::string &names, uint16_t &bits);

// The simulated frontend. Only one may exist at a time: libretro callbacks carry no context.
class Frontend {
  public:
    Frontend(const CoreApi &api, const FrontendConfig &config = FrontendConfig());
    ~Frontend();
    Frontend(const Frontend &) = delete;
    Frontend &operator=(const Frontend &) = delete;

    // retro_set_environment, retro_init and the callback setters, in a frontend's order.
    void start();
    // Reads the file into memory and loads it with its path; false when the file or the core refuses.
    bool loadContent(const std::string &path, std::string &error);
    // Loads content already in memory under the given path.
    bool loadContentData(const std::string &path, const std::vector<uint8_t> &data);
    void runFrame();
    // Runs frames until `stop` answers true after a frame or `maxFrames` have run; true when it stopped.
    bool runUntil(const std::function<bool()> &stop, unsigned maxFrames);

    bool saveState(std::vector<uint8_t> &out);
    bool loadState(const std::vector<uint8_t> &in);

    void setOption(const std::string &key, const std::string &value); // also flags an option update
    const std::map<std::string, OptionEntry> &options() const { return options_; }
    void press(const ScriptedPress &p) { script_.push_back(p); }
    void setAnalog(unsigned port, unsigned index, unsigned axis, int16_t value);
    void setSensorValue(unsigned id, float value);

    // Reads a byte of the core's address space through the published memory maps.
    bool readMapped(uint64_t address, uint8_t &out) const;

    const CoreApi &api() const { return api_; }
    const FrontendConfig &config() const { return config_; }
    const std::vector<EnvCall> &envCalls() const { return envCalls_; }
    void clearEnvCalls() { envCalls_.clear(); }
    const std::vector<std::string> &logLines() const { return logLines_; }
    // Whether log line `index` was printed on stderr as it came.
    bool logLineEchoed(size_t index) const { return index < logEchoed_.size() && logEchoed_[index]; }
    const std::vector<SensorCall> &sensorCalls() const { return sensorCalls_; }
    const std::vector<RumbleCall> &rumbleCalls() const { return rumbleCalls_; }
    const std::vector<MemoryDescriptor> &memoryMaps() const { return memoryMaps_; }
    const std::vector<int16_t> &audio() const { return audio_; }
    const Frame &lastFrame() const { return frame_; }
    // Hash (as Frame::hash) of the memory the core last handed a picture in, read as it is now: a frontend
    // may show that memory until the next picture call, so the core must leave it alone until then. 0
    // before any picture. Only meaningful while the core keeps that memory, between runs of one game.
    uint64_t heldPictureHashNow() const;
    const retro_system_av_info &avInfo() const { return av_; }
    unsigned framesRun() const { return framesRun_; }
    unsigned framesPresented() const { return framesPresented_; }
    unsigned dupedFrames() const { return dupedFrames_; }
    // Whether the last run handed over a new picture (rather than a repeat, or nothing).
    bool presentedInLastRun() const { return framesPresented_ != presentedBeforeRun_; }
    retro_pixel_format pixelFormat() const { return format_; }
    unsigned inputPolls() const { return inputPolls_; }

    // Callback entry points (public so the C trampolines can reach them).
    bool environment(unsigned cmd, void *data);
    void video(const void *data, unsigned width, unsigned height, size_t pitch);
    size_t audioBatch(const int16_t *data, size_t frames);
    void audioSample(int16_t left, int16_t right);
    void inputPoll();
    int16_t inputState(unsigned port, unsigned device, unsigned index, unsigned id);
    void log(retro_log_level level, const char *text);
    bool rumble(unsigned port, retro_rumble_effect effect, uint16_t strength);
    bool sensorState(unsigned port, retro_sensor_action action, unsigned rate);
    float sensorInput(unsigned port, unsigned id);

  private:
    void registerOption(const char *key, const char *defaultValue, const retro_core_option_value *values);
    uint16_t buttonsFor(unsigned port) const;

    CoreApi api_;
    FrontendConfig config_;
    bool started_ = false;
    bool loaded_ = false;
    std::vector<EnvCall> envCalls_;
    std::vector<std::string> logLines_;
    std::vector<bool> logEchoed_;
    std::vector<SensorCall> sensorCalls_;
    std::vector<RumbleCall> rumbleCalls_;
    std::vector<MemoryDescriptor> memoryMaps_;
    std::map<std::string, OptionEntry> options_;
    std::map<std::string, std::string> overrides_;
    bool optionsUpdated_ = false;
    std::vector<ScriptedPress> script_;
    int16_t analog_[4][2][2] = {};
    float sensorValues_[8] = {};
    std::vector<int16_t> audio_;
    Frame frame_;
    const uint8_t *held_ = nullptr; // the last non-null picture where the core handed it, rows `pitch` apart
    retro_system_av_info av_ = {};
    retro_pixel_format format_ = RETRO_PIXEL_FORMAT_0RGB1555;
    std::string path_;
    std::vector<uint8_t> content_;
    unsigned framesRun_ = 0;
    unsigned framesPresented_ = 0;
    unsigned presentedBeforeRun_ = 0;
    unsigned dupedFrames_ = 0;
    unsigned inputPolls_ = 0;
};

// Reads a whole plain file (not a folder); false when it cannot be read.
bool readFile(const std::string &path, std::vector<uint8_t> &data);

// Output files.
bool writePng(const std::string &path, const Frame &frame, std::string &error);
bool writeWav(const std::string &path, const std::vector<int16_t> &samples, unsigned sampleRate,
              std::string &error);

} // namespace headless
