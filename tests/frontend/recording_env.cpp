// The scriptable environment callback (see recording_env.h).
#include "frontend/recording_env.h"

namespace recording_env {

namespace {
// The one Env the callback writes into and current() exposes; install() replaces it, so the
// recordings of one test never reach the next.
Env env;

std::vector<retro_core_option_definition> copyFlat(const retro_core_option_definition *defs) {
    std::vector<retro_core_option_definition> out;
    if (!defs) return out;
    for (;; ++defs) {
        out.push_back(*defs);
        // The terminator entry (null key) is pushed before the loop stops, so two options give
        // three entries.
        if (!defs->key) break;
    }
    return out;
}

bool callback(unsigned cmd, void *data) {
    // Every command is recorded before it is handled, including the ones the default case refuses,
    // so count() sees them all.
    env.commands.push_back(cmd);
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
        if (!env.answerVersion) return false;
        *static_cast<unsigned *>(data) = env.optionsVersion;
        return true;
    case RETRO_ENVIRONMENT_GET_LANGUAGE:
        if (!env.answerLanguage) return false;
        *static_cast<unsigned *>(data) = env.language;
        return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2_INTL: {
        const auto *intl = static_cast<const retro_core_options_v2_intl *>(data);
        // Only the pointers are kept, not copies, so they stay valid only as long as the adapter's
        // tables do.
        env.v2Us = intl->us;
        env.v2Local = intl->local;
        ++env.v2Calls;
        return true;
    }
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL: {
        const auto *intl = static_cast<const retro_core_options_intl *>(data);
        env.v1Us = copyFlat(intl->us);
        env.v1Local = copyFlat(intl->local);
        // Tells a null local table apart from an empty one, because copyFlat returns an empty
        // vector for null.
        env.v1LocalGiven = intl->local != nullptr;
        ++env.v1Calls;
        return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLES: {
        env.v0.clear();
        const auto *v = static_cast<const retro_variable *>(data);
        for (; v->key; ++v)
            env.v0.emplace_back(v->key, v->value ? v->value : "(null)");
        // The loop stops at the first null key, so v now points at the terminator, and this
        // records whether its value is null too.
        env.v0Terminated = v->value == nullptr;
        return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto *var = static_cast<retro_variable *>(data);
        // A null key is looked up as the empty string, because a std::string cannot be built from
        // null.
        auto it = env.values.find(var->key ? var->key : "");
        if (it == env.values.end()) return false;
        var->value = it->second.c_str();
        return true;
    }
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY: {
        const auto *d = static_cast<const retro_core_option_display *>(data);
        env.visible[d->key] = d->visible;
        return true;
    }
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
        const auto *m = static_cast<const retro_memory_map *>(data);
        env.memoryMaps.assign(m->descriptors, m->descriptors + m->num_descriptors);
        return true;
    }
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO: {
        env.controllers.clear();
        // The port list ends at the first entry whose types is null, and each port keeps num_types
        // (name, id) pairs.
        for (const auto *p = static_cast<const retro_controller_info *>(data); p->types; ++p) {
            std::vector<std::pair<std::string, unsigned>> port;
            for (unsigned i = 0; i < p->num_types; ++i)
                port.emplace_back(p->types[i].desc, p->types[i].id);
            env.controllers.push_back(port);
        }
        return true;
    }
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: {
        env.inputs.clear();
        env.inputTexts.clear();
        const auto *d = static_cast<const retro_input_descriptor *>(data);
        for (; d->description; ++d) {
            env.inputs.push_back(*d);
            env.inputTexts.push_back(d->description);
        }
        // The entry that ended the loop has a null description, and it counts as a terminator only
        // if its port, device, index and id are all zero.
        env.inputsTerminated = d->port == 0 && d->device == 0 && d->index == 0 && d->id == 0;
        return true;
    }
    default: return false;
    }
}
} // namespace

Env &current() {
    return env;
}

retro_environment_t install() {
    env = Env();
    return callback;
}

// Counts matching recorded commands, so commands {A, B, A} give count(A) == 2.
size_t count(unsigned cmd) {
    size_t n = 0;
    for (unsigned c : env.commands)
        n += c == cmd;
    return n;
}

} // namespace recording_env
