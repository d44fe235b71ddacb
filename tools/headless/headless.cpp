// The headless frontend: core loading, the environment answers, option store, input script and capture.
#include "headless/headless.h"
#include <dlfcn.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace headless {

// ---- Core library ----

namespace {
// Looks up one symbol and stores it as the function pointer type of `fn`. On a miss it leaves `fn`
// untouched and writes the symbol's name into `error`, which is the message `openCore` reports.
template <typename F> bool resolve(void *handle, const char *name, F &fn, std::string &error) {
    void *sym = dlsym(handle, name);
    if (!sym) {
        error = std::string("missing entry point ") + name;
        return false;
    }
    fn = reinterpret_cast<F>(sym);
    return true;
}
} // namespace

bool openCore(const std::string &path, CoreApi &api, std::string &error) {
    // Reset first, so every pointer is null if any step below fails.
    api = CoreApi();
    // RTLD_NOW resolves all of the library's own dependencies here, so a broken core fails at open
    // rather than partway through a run. RTLD_LOCAL keeps its symbols out of the global namespace.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char *why = dlerror();
        error = why ? why : "dlopen failed";
        return false;
    }
    // The && chain stops at the first missing entry point, so `error` names only that one.
    bool ok = resolve(h, "retro_api_version", api.api_version, error) &&
              resolve(h, "retro_set_environment", api.set_environment, error) &&
              resolve(h, "retro_set_video_refresh", api.set_video_refresh, error) &&
              resolve(h, "retro_set_audio_sample", api.set_audio_sample, error) &&
              resolve(h, "retro_set_audio_sample_batch", api.set_audio_sample_batch, error) &&
              resolve(h, "retro_set_input_poll", api.set_input_poll, error) &&
              resolve(h, "retro_set_input_state", api.set_input_state, error) &&
              resolve(h, "retro_set_controller_port_device", api.set_controller_port_device, error) &&
              resolve(h, "retro_get_system_info", api.get_system_info, error) &&
              resolve(h, "retro_get_system_av_info", api.get_system_av_info, error) &&
              resolve(h, "retro_init", api.init, error) && resolve(h, "retro_deinit", api.deinit, error) &&
              resolve(h, "retro_reset", api.reset, error) && resolve(h, "retro_run", api.run, error) &&
              resolve(h, "retro_serialize_size", api.serialize_size, error) &&
              resolve(h, "retro_serialize", api.serialize, error) &&
              resolve(h, "retro_unserialize", api.unserialize, error) &&
              resolve(h, "retro_cheat_reset", api.cheat_reset, error) &&
              resolve(h, "retro_cheat_set", api.cheat_set, error) &&
              resolve(h, "retro_load_game", api.load_game, error) &&
              resolve(h, "retro_load_game_special", api.load_game_special, error) &&
              resolve(h, "retro_unload_game", api.unload_game, error) &&
              resolve(h, "retro_get_region", api.get_region, error) &&
              resolve(h, "retro_get_memory_data", api.get_memory_data, error) &&
              resolve(h, "retro_get_memory_size", api.get_memory_size, error);
    // A partly resolved table is not kept: the library is closed and the table reset, so the
    // caller never holds dangling pointers.
    if (!ok) {
        dlclose(h);
        api = CoreApi();
        return false;
    }
    // The handle is set only on full success; `closeCore` relies on it being null for a linked
    // core.
    api.handle = h;
    return true;
}

void closeCore(CoreApi &api) {
    // A linked core has no handle, so only the table is reset.
    if (api.handle) dlclose(api.handle);
    api = CoreApi();
}

// ---- Callback trampolines: libretro callbacks carry no context, so they reach the one live frontend ----

namespace {
// The one Frontend the C callbacks forward to. It is set by the constructor and cleared by the
// destructor of that same object, so a second Frontend takes it over.
Frontend *active = nullptr;

// With no live Frontend, each trampoline answers false or 0, or ignores the call.
bool envTrampoline(unsigned cmd, void *data) {
    return active && active->environment(cmd, data);
}
void videoTrampoline(const void *data, unsigned w, unsigned h, size_t pitch) {
    if (active) active->video(data, w, h, pitch);
}
size_t audioBatchTrampoline(const int16_t *data, size_t frames) {
    return active ? active->audioBatch(data, frames) : 0;
}
void audioSampleTrampoline(int16_t l, int16_t r) {
    if (active) active->audioSample(l, r);
}
void inputPollTrampoline() {
    if (active) active->inputPoll();
}
int16_t inputStateTrampoline(unsigned port, unsigned device, unsigned index, unsigned id) {
    return active ? active->inputState(port, device, index, id) : 0;
}
void logTrampoline(retro_log_level level, const char *fmt, ...) {
    if (!active || !fmt) return;
    // Messages longer than the buffer are cut off by vsnprintf, which still ends the text with a
    // terminator.
    char text[8192];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    active->log(level, text);
}
bool rumbleTrampoline(unsigned port, retro_rumble_effect effect, uint16_t strength) {
    return active && active->rumble(port, effect, strength);
}
bool sensorStateTrampoline(unsigned port, retro_sensor_action action, unsigned rate) {
    return active && active->sensorState(port, action, rate);
}
float sensorInputTrampoline(unsigned port, unsigned id) {
    return active ? active->sensorInput(port, id) : 0.0f;
}

struct ButtonName {
    const char *name;
    unsigned id;
};
// Maps script names to libretro joypad ids; `parseButtons` uses each id as a bit position, so "a"
// sets bit RETRO_DEVICE_ID_JOYPAD_A.
constexpr ButtonName kButtons[] = {
    {"b", RETRO_DEVICE_ID_JOYPAD_B},           {"y", RETRO_DEVICE_ID_JOYPAD_Y},
    {"select", RETRO_DEVICE_ID_JOYPAD_SELECT}, {"start", RETRO_DEVICE_ID_JOYPAD_START},
    {"up", RETRO_DEVICE_ID_JOYPAD_UP},         {"down", RETRO_DEVICE_ID_JOYPAD_DOWN},
    {"left", RETRO_DEVICE_ID_JOYPAD_LEFT},     {"right", RETRO_DEVICE_ID_JOYPAD_RIGHT},
    {"a", RETRO_DEVICE_ID_JOYPAD_A},           {"x", RETRO_DEVICE_ID_JOYPAD_X},
    {"l", RETRO_DEVICE_ID_JOYPAD_L},           {"r", RETRO_DEVICE_ID_JOYPAD_R},
    {"l2", RETRO_DEVICE_ID_JOYPAD_L2},         {"r2", RETRO_DEVICE_ID_JOYPAD_R2},
    {"l3", RETRO_DEVICE_ID_JOYPAD_L3},         {"r3", RETRO_DEVICE_ID_JOYPAD_R3},
};
} // namespace

// Splits on commas and ORs one bit per name. For example, "a,start" sets the A and START bits. A
// repeated name just sets the same bit again. An empty string, an empty item ("a,,b") or a
// trailing comma gives an empty name that matches nothing, so the result is false.
bool parseButtons(const std::string &names, uint16_t &bits) {
    bits = 0;
    size_t pos = 0;
    // Using <= lets the last item, which has no comma after it, be handled. After it, `pos`
    // becomes size+1 and the loop ends.
    while (pos <= names.size()) {
        size_t comma = names.find(',', pos);
        if (comma == std::string::npos) comma = names.size();
        const std::string name = names.substr(pos, comma - pos);
        bool found = false;
        for (const ButtonName &b : kButtons)
            if (name == b.name) {
                bits = static_cast<uint16_t>(bits | (1u << b.id));
                found = true;
            }
        if (!found) return false;
        pos = comma + 1;
    }
    return true;
}

// ---- Frames ----

namespace {

constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;

// One FNV-1a step per byte, chained through `h`. Hashing rows one after another therefore gives
// the same value as hashing them as one block.
uint64_t fnv1a(uint64_t h, const uint8_t *bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

} // namespace

// Only the packed rows are hashed, so padding in the core's pitch never affects the value.
uint64_t Frame::hash() const {
    return fnv1a(kFnvBasis, pixels.data(), pixels.size());
}

// x must be below width and y below height; the offset is computed from the packed rows with no
// check.
void Frame::rgb(unsigned x, unsigned y, uint8_t &r, uint8_t &g, uint8_t &b) const {
    const uint8_t *p = pixels.data() + (static_cast<size_t>(y) * width + x) * bytesPerPixel;
    // In XRGB8888, red, green and blue are the low three bytes of the 32-bit word; the top byte is
    // ignored.
    if (format == RETRO_PIXEL_FORMAT_XRGB8888) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        r = static_cast<uint8_t>(v >> 16);
        g = static_cast<uint8_t>(v >> 8);
        b = static_cast<uint8_t>(v);
        return;
    }
    uint16_t v;
    std::memcpy(&v, p, 2);
    unsigned r5, g6, b5;
    if (format == RETRO_PIXEL_FORMAT_RGB565) {
        r5 = (v >> 11) & 0x1F;
        g6 = (v >> 5) & 0x3F;
        b5 = v & 0x1F;
    } else {
        r5 = (v >> 10) & 0x1F;
        // 0RGB1555 has five green bits at bits 5..9. Shifting them left and copying the top green
        // bit (bit 9) into the low bit makes a 6-bit value. For example, 31 becomes 63 and 16
        // becomes 33, so green goes through the same 6-bit expansion as RGB565.
        g6 = ((v >> 5) & 0x1F) << 1 | ((v >> 9) & 1);
        b5 = v & 0x1F;
    }
    // Repeating the high bits into the low bits spreads the range to 0..255. For example, r5=31
    // gives 248|7=255 and r5=16 gives 128|4=132.
    r = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
    g = static_cast<uint8_t>(g6 << 2 | g6 >> 4);
    b = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
}

// ---- Frontend ----

Frontend::Frontend(const CoreApi &api, const FrontendConfig &config) : api_(api), config_(config) {
    // Registers this object with the trampolines; any earlier Frontend stops getting callbacks.
    active = this;
}

Frontend::~Frontend() {
    // The game is unloaded before deinit, and each step runs only if it was reached, so destroying
    // a Frontend that never started calls nothing in the core.
    if (loaded_) api_.unload_game();
    if (started_) api_.deinit();
    if (active == this) active = nullptr;
}

void Frontend::start() {
    // The environment callback is installed before `init`, so requests the core makes during
    // `init` are answered and recorded.
    api_.set_environment(envTrampoline);
    api_.init();
    api_.set_video_refresh(videoTrampoline);
    api_.set_audio_sample(audioSampleTrampoline);
    api_.set_audio_sample_batch(audioBatchTrampoline);
    api_.set_input_poll(inputPollTrampoline);
    api_.set_input_state(inputStateTrampoline);
    // Queried here and again after a load; the later answer replaces this one.
    api_.get_system_av_info(&av_);
    started_ = true;
}

bool readFile(const std::string &path, std::vector<uint8_t> &data) {
    // A folder opens as a stream, and reading it then throws: only plain files are content.
    std::error_code ec;
    // `ec` absorbs filesystem errors, so a missing path simply gives false rather than throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching end of file sets eof and fail but not bad, so only a real read error counts as a
    // failure.
    return !in.bad();
}

bool Frontend::loadContent(const std::string &path, std::string &error) {
    std::vector<uint8_t> data;
    if (!readFile(path, data)) {
        error = "cannot read " + path;
        return false;
    }
    if (!loadContentData(path, data)) {
        error = "the core refused " + path;
        return false;
    }
    return true;
}

bool Frontend::loadContentData(const std::string &path, const std::vector<uint8_t> &data) {
    // The path and bytes are kept in members so the pointers placed in `info` stay valid for as
    // long as this Frontend lives, not just during the call.
    path_ = path;
    content_ = data;
    retro_game_info info = {};
    info.path = path_.c_str();
    info.data = content_.data();
    info.size = content_.size();
    // On refusal, `loaded_` stays false, so the destructor will not unload.
    if (!api_.load_game(&info)) return false;
    loaded_ = true;
    api_.get_system_av_info(&av_);
    // Ports from 0 up to `config_.ports` - 1 get the joypad device; the default of 1 sets port 0
    // only.
    for (unsigned port = 0; port < config_.ports; ++port)
        api_.set_controller_port_device(port, RETRO_DEVICE_JOYPAD);
    return true;
}

void Frontend::runFrame() {
    // The snapshot taken before the run is what `presentedInLastRun` compares against.
    presentedBeforeRun_ = framesPresented_;
    api_.run();
    // Counted after the run, so during the run `buttonsFor` sees the index of the frame being run:
    // 0 for the first frame.
    ++framesRun_;
}

bool Frontend::runUntil(const std::function<bool()> &stop, unsigned maxFrames) {
    // `stop` is checked only after a frame. With maxFrames 0, nothing runs and the result is
    // false.
    for (unsigned i = 0; i < maxFrames; ++i) {
        runFrame();
        if (stop()) return true;
    }
    return false;
}

bool Frontend::saveState(std::vector<uint8_t> &out) {
    const size_t size = api_.serialize_size();
    // A core that reports size 0 cannot save, so nothing is serialized and `out` is left
    // unchanged.
    if (size == 0) return false;
    out.assign(size, 0);
    return api_.serialize(out.data(), out.size());
}

bool Frontend::loadState(const std::vector<uint8_t> &in) {
    return api_.unserialize(in.data(), in.size());
}

void Frontend::setOption(const std::string &key, const std::string &value) {
    // The override is kept even for keys not yet registered, so a later registration or a
    // GET_VARIABLE picks it up.
    overrides_[key] = value;
    auto it = options_.find(key);
    if (it != options_.end()) it->second.value = value;
    // Raised even when the value is unchanged; GET_VARIABLE_UPDATE reports it once and then clears
    // it.
    optionsUpdated_ = true;
}

void Frontend::setAnalog(unsigned port, unsigned index, unsigned axis, int16_t value) {
    // Indices out of range are ignored without notice; the same bounds apply when `inputState`
    // reads the array.
    if (port < 4 && index < 2 && axis < 2) analog_[port][index][axis] = value;
}

void Frontend::setSensorValue(unsigned id, float value) {
    if (id < 8) sensorValues_[id] = value;
}

bool Frontend::readMapped(uint64_t address, uint8_t &out) const {
    for (const MemoryDescriptor &d : memoryMaps_) {
        // Descriptors without memory or length are skipped. The first descriptor that matches
        // answers the read.
        if (!d.ptr || !d.len) continue;
        uint64_t local;
        // With select 0, the descriptor covers the plain range start..start+len-1.
        if (d.select == 0) {
            if (address < d.start || address >= d.start + d.len) continue;
            local = address - d.start;
        } else {
            // With select, the address must agree with start on the select bits. For example,
            // start=0x100, select=0xF00, len=0x40 and address=0x150 match, and local is (0x50 &
            // ~0xF00) % 0x40 = 0x10.
            if ((address & d.select) != (d.start & d.select)) continue;
            local = ((address - d.start) & ~static_cast<uint64_t>(d.select)) % d.len;
        }
        out = d.ptr[d.offset + local];
        return true;
    }
    return false;
}

void Frontend::registerOption(const char *key, const char *defaultValue,
                              const retro_core_option_value *values) {
    // Options without a key are dropped.
    if (!key) return;
    OptionEntry entry;
    // Values are read up to the first null value, capped at the libretro maximum.
    for (size_t i = 0; values && i < RETRO_NUM_CORE_OPTION_VALUES_MAX && values[i].value; ++i)
        entry.values.push_back(values[i].value);
    // The default comes from the explicit default, else the first listed value, else the value
    // stays empty. An override set through `setOption` beats either.
    if (defaultValue)
        entry.value = defaultValue;
    else if (!entry.values.empty())
        entry.value = entry.values.front();
    auto over = overrides_.find(key);
    if (over != overrides_.end()) entry.value = over->second;
    // Registering the same key again replaces the whole entry, including a visibility set earlier.
    options_[key] = entry;
}

bool Frontend::environment(unsigned cmd, void *data) {
    uint64_t value = 0;
    bool ok = false;
    // Every request but the bitmask query carries data; a core that passes none gets a refusal, not a crash.
    if (!data && cmd != RETRO_ENVIRONMENT_GET_INPUT_BITMASKS) {
        // Refused requests are still logged, with value 0.
        envCalls_.push_back({cmd, 0, false});
        return false;
    }
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        if (config_.offerLog && data) {
            static_cast<retro_log_callback *>(data)->log = logTrampoline;
            ok = true;
        }
        break;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
        if (data) {
            *static_cast<const char **>(data) = config_.systemDirectory.c_str();
            ok = true;
        }
        break;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
        const auto fmt = *static_cast<const retro_pixel_format *>(data);
        value = fmt;
        // RGB565 depends on the config; XRGB8888 and 0RGB1555 are always accepted. A refused
        // format leaves `format_` as it was, but `value` still records what was asked for.
        ok = fmt == RETRO_PIXEL_FORMAT_RGB565
                 ? config_.acceptRgb565
                 : (fmt == RETRO_PIXEL_FORMAT_XRGB8888 || fmt == RETRO_PIXEL_FORMAT_0RGB1555);
        if (ok) format_ = fmt;
        break;
    }
    case RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS:
        value = *static_cast<const bool *>(data);
        ok = true;
        break;
    case RETRO_ENVIRONMENT_GET_RUMBLE_INTERFACE:
        if (config_.offerRumble && data) {
            static_cast<retro_rumble_interface *>(data)->set_rumble_state = rumbleTrampoline;
            ok = true;
        }
        break;
    case RETRO_ENVIRONMENT_GET_SENSOR_INTERFACE:
        if (config_.offerSensors && data) {
            auto *s = static_cast<retro_sensor_interface *>(data);
            s->set_sensor_state = sensorStateTrampoline;
            s->get_sensor_input = sensorInputTrampoline;
            ok = true;
        }
        break;
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS: ok = config_.supportBitmasks; break;
    case RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS: {
        auto *quirks = static_cast<uint64_t *>(data);
        // The core's quirk bits are recorded before the frontend adds its own bit to the reply.
        value = *quirks;
        if (config_.supportVariableStateSize) *quirks |= RETRO_SERIALIZATION_QUIRK_FRONT_VARIABLE_SIZE;
        ok = true;
        break;
    }
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
        *static_cast<bool *>(data) = config_.canDupe;
        ok = true;
        break;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
        *static_cast<unsigned *>(data) = config_.optionsVersion;
        ok = true;
        break;
    case RETRO_ENVIRONMENT_GET_LANGUAGE:
        *static_cast<unsigned *>(data) = config_.language;
        ok = true;
        break;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2_INTL:
        if (config_.optionsVersion >= 2 && data) {
            const auto *intl = static_cast<const retro_core_options_v2_intl *>(data);
            // Only the `us` table is registered; for `local`, only whether it exists is recorded
            // in `value`.
            if (intl->us && intl->us->definitions)
                for (const retro_core_option_v2_definition *d = intl->us->definitions; d->key; ++d)
                    registerOption(d->key, d->default_value, d->values);
            value = intl->local != nullptr;
            ok = true;
        }
        break;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2:
        if (config_.optionsVersion >= 2 && data) {
            const auto *opts = static_cast<const retro_core_options_v2 *>(data);
            if (opts->definitions)
                for (const retro_core_option_v2_definition *d = opts->definitions; d->key; ++d)
                    registerOption(d->key, d->default_value, d->values);
            ok = true;
        }
        break;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL:
        if (config_.optionsVersion >= 1 && data) {
            const auto *intl = static_cast<const retro_core_options_intl *>(data);
            if (intl->us)
                for (const retro_core_option_definition *d = intl->us; d->key; ++d)
                    registerOption(d->key, d->default_value, d->values);
            value = intl->local != nullptr;
            ok = true;
        }
        break;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS:
        if (config_.optionsVersion >= 1 && data) {
            for (const auto *d = static_cast<const retro_core_option_definition *>(data); d->key; ++d)
                registerOption(d->key, d->default_value, d->values);
            ok = true;
        }
        break;
    case RETRO_ENVIRONMENT_SET_VARIABLES:
        if (data) {
            // "Description; first|second|..." with the first value the default.
            for (const auto *v = static_cast<const retro_variable *>(data); v->key; ++v) {
                std::vector<retro_core_option_value> values;
                std::vector<std::string> texts;
                if (v->value) {
                    const char *list = std::strstr(v->value, "; ");
                    // Without "; " there is no list, so the option gets no values and an empty
                    // current value. For example, "Speed; normal|fast" gives "normal" and "fast",
                    // and "normal" becomes the default.
                    std::string rest = list ? list + 2 : "";
                    size_t pos = 0;
                    // A trailing bar, as in "a|", ends with an empty item, because `pos` reaches
                    // size and the loop runs once more.
                    while (!rest.empty() && pos <= rest.size()) {
                        size_t bar = rest.find('|', pos);
                        if (bar == std::string::npos) bar = rest.size();
                        texts.push_back(rest.substr(pos, bar - pos));
                        pos = bar + 1;
                    }
                }
                // `texts` is complete before any c_str is taken, so these pointers stay valid;
                // `registerOption` copies them into strings.
                for (const std::string &t : texts)
                    values.push_back({t.c_str(), nullptr});
                // The null entry ends the list, which is where `registerOption` stops.
                values.push_back({nullptr, nullptr});
                registerOption(v->key, nullptr, values.data());
            }
            ok = true;
        }
        break;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto *var = static_cast<retro_variable *>(data);
        // Cleared first, so a miss answers false with a null value.
        var->value = nullptr;
        auto it = var->key ? options_.find(var->key) : options_.end();
        // An unregistered key still answers if `setOption` set it, so a core can read a key it
        // never declared.
        if (it == options_.end() && var->key) {
            auto over = overrides_.find(var->key);
            if (over != overrides_.end()) {
                var->value = over->second.c_str();
                ok = true;
            }
        } else if (it != options_.end()) {
            var->value = it->second.value.c_str();
            ok = true;
        }
        break;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool *>(data) = optionsUpdated_;
        value = optionsUpdated_;
        optionsUpdated_ = false;
        ok = true;
        break;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY: {
        const auto *disp = static_cast<const retro_core_option_display *>(data);
        if (disp && disp->key) {
            value = disp->visible;
            auto it = options_.find(disp->key);
            if (it != options_.end()) it->second.visible = disp->visible;
            // Accepted even for a key that is not registered; the flag is then only recorded.
            ok = true;
        }
        break;
    }
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
        const auto *mmap = static_cast<const retro_memory_map *>(data);
        // Each call replaces the previous maps. The descriptors point into the core's memory, so
        // `readMapped` reads it live.
        memoryMaps_.clear();
        for (unsigned i = 0; mmap && i < mmap->num_descriptors; ++i) {
            const retro_memory_descriptor &d = mmap->descriptors[i];
            memoryMaps_.push_back({d.flags, static_cast<uint8_t *>(d.ptr), d.offset, d.start, d.select,
                                   d.disconnect, d.len, d.addrspace ? d.addrspace : ""});
        }
        value = memoryMaps_.size();
        ok = true;
        break;
    }
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
    // Accepted without reading the data.
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: ok = true; break;
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
        av_ = *static_cast<const retro_system_av_info *>(data);
        ok = true;
        break;
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
        // Only the geometry changes; timing keeps the last full av info.
        av_.geometry = *static_cast<const retro_game_geometry *>(data);
        ok = true;
        break;
    // Unknown commands are refused but still logged.
    default: break;
    }
    envCalls_.push_back({cmd, value, ok});
    return ok;
}

void Frontend::video(const void *data, unsigned width, unsigned height, size_t pitch) {
    // A null picture is a repeat: `frame_` and `held_` keep the previous picture and only the dupe
    // count grows.
    if (!data) {
        ++dupedFrames_;
        return;
    }
    ++framesPresented_;
    held_ = static_cast<const uint8_t *>(data);
    frame_.format = format_;
    // Only XRGB8888 uses 4 bytes per pixel; the other accepted formats use 2.
    frame_.bytesPerPixel = format_ == RETRO_PIXEL_FORMAT_XRGB8888 ? 4 : 2;
    frame_.width = width;
    frame_.height = height;
    frame_.pitch = pitch;
    const size_t row = static_cast<size_t>(width) * frame_.bytesPerPixel;
    // Resized, not refilled: every byte is written below, so a frame costs one copy and no clearing.
    frame_.pixels.resize(row * height);
    // For example, width 320 at 2 bytes gives row=640. With pitch 1024, each row copies 640 bytes
    // and skips 384 bytes of the core's padding. With pitch 512, each row copies 512 bytes and
    // zero-fills the last 128.
    const size_t copy = pitch < row ? pitch : row;
    for (unsigned y = 0; y < height; ++y) {
        uint8_t *dst = frame_.pixels.data() + y * row;
        std::memcpy(dst, static_cast<const uint8_t *>(data) + y * pitch, copy);
        if (copy < row) std::memset(dst + copy, 0, row - copy);
    }
}

uint64_t Frontend::heldPictureHashNow() const {
    if (!held_) return 0;
    // The bytes Frame::hash reads in the copy, where a row of the pitch holds the whole width.
    const size_t row = static_cast<size_t>(frame_.width) * frame_.bytesPerPixel;
    const size_t used = frame_.pitch < row ? frame_.pitch : row;
    uint64_t h = kFnvBasis;
    for (unsigned y = 0; y < frame_.height; ++y)
        h = fnv1a(h, held_ + y * frame_.pitch, used);
    return h;
}

size_t Frontend::audioBatch(const int16_t *data, size_t frames) {
    // Samples are interleaved stereo, so `frames` frames are `frames` * 2 values. All frames are
    // reported as taken, even when `data` is null.
    if (data) audio_.insert(audio_.end(), data, data + frames * 2);
    return frames;
}

void Frontend::audioSample(int16_t left, int16_t right) {
    // Stored left then right, the same layout `audioBatch` uses.
    audio_.push_back(left);
    audio_.push_back(right);
}

void Frontend::inputPoll() {
    ++inputPolls_;
}

uint16_t Frontend::buttonsFor(unsigned port) const {
    uint16_t bits = 0;
    // Every press covering the current frame on this port is ORed, so overlapping presses combine.
    for (const ScriptedPress &p : script_)
        if (p.port == port && framesRun_ >= p.first && framesRun_ <= p.last)
            bits = static_cast<uint16_t>(bits | p.buttons);
    return bits;
}

int16_t Frontend::inputState(unsigned port, unsigned device, unsigned index, unsigned id) {
    // Masking strips subclass bits, so a joypad subclass is read as a plain joypad.
    switch (device & RETRO_DEVICE_MASK) {
    case RETRO_DEVICE_JOYPAD: {
        const uint16_t bits = buttonsFor(port);
        if (id == RETRO_DEVICE_ID_JOYPAD_MASK)
            return config_.supportBitmasks ? static_cast<int16_t>(bits) : 0;
        return id < 16 ? static_cast<int16_t>((bits >> id) & 1) : 0;
    }
    // `id` selects the axis here; out-of-range indices give 0.
    case RETRO_DEVICE_ANALOG: return port < 4 && index < 2 && id < 2 ? analog_[port][index][id] : 0;
    default: return 0;
    }
}

void Frontend::log(retro_log_level level, const char *text) {
    // `logLines_` and `logEchoed_` grow together, so the same index refers to the same line in
    // both.
    logLines_.push_back(text);
    const bool echo = config_.echoLog || (config_.echoWarnings && level >= RETRO_LOG_WARN);
    logEchoed_.push_back(echo);
    if (echo) {
        static const char *const kLevels[] = {"debug", "info", "warn", "error"};
        // The core's text is printed as given, so any newline must come from the core. Levels
        // outside debug..error are shown as "?".
        std::fprintf(stderr, "[core %s] %s", level >= 0 && level <= 3 ? kLevels[level] : "?", text);
    }
}

bool Frontend::rumble(unsigned port, retro_rumble_effect effect, uint16_t strength) {
    rumbleCalls_.push_back({port, effect, strength});
    // Every rumble request is recorded and reported as accepted.
    return true;
}

bool Frontend::sensorState(unsigned port, retro_sensor_action action, unsigned rate) {
    sensorCalls_.push_back({port, action, rate});
    return config_.sensorEnableSucceeds;
}

float Frontend::sensorInput(unsigned port, unsigned id) {
    // Only port 0 has sensor values; other ports and ids of 8 or more read 0.
    return port == 0 && id < 8 ? sensorValues_[id] : 0.0f;
}

} // namespace headless
