// A scriptable environment callback for tests that drive the linked adapter directly: it answers
// option, language and version queries from a store and keeps copies of what the adapter hands over.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include <libretro.h>

namespace recording_env {

struct Env {
    // Answers.
    bool answerVersion = true;
    unsigned optionsVersion = 2;
    bool answerLanguage = true;
    unsigned language = RETRO_LANGUAGE_ENGLISH;
    std::map<std::string, std::string> values; // GET_VARIABLE answers; a missing key is refused

    // What the adapter handed over.
    std::vector<unsigned> commands;
    const retro_core_options_v2 *v2Us = nullptr, *v2Local = nullptr;
    int v2Calls = 0;
    std::vector<retro_core_option_definition> v1Us, v1Local; // copied up to and with the terminator
    bool v1LocalGiven = false;
    int v1Calls = 0;
    std::vector<std::pair<std::string, std::string>> v0; // key, value text (copied)
    bool v0Terminated = false;
    std::map<std::string, bool> visible; // last SET_CORE_OPTIONS_DISPLAY per key
    std::vector<retro_memory_descriptor> memoryMaps;
    std::vector<std::vector<std::pair<std::string, unsigned>>> controllers; // per port: (name, id)
    std::vector<retro_input_descriptor> inputs;                             // without the terminator
    std::vector<std::string> inputTexts;
    bool inputsTerminated = false;
};

// The live Env; install() makes a fresh one current and returns the callback to pass to the adapter.
Env &current();
retro_environment_t install();
size_t count(unsigned cmd);

} // namespace recording_env
