// The core option tables: categories, the English and Turkish definitions, and the per-language index.
#pragma once
#include <libretro.h>

constexpr int kOptionCount = 40;        // English definitions, all keys prefixed "tovrik_"
constexpr int kTurkishOptionCount = 29; // definitions with a Turkish text; the rest fall back to English
constexpr int kOptionLanguages = 36;    // entries of options_intl, indexed by the frontend's language

extern const retro_core_option_v2_category option_cats_us[6];
extern const retro_core_option_v2_definition option_defs_us[kOptionCount + 1];
extern const retro_core_option_v2_category option_cats_tr[6];
extern const retro_core_option_v2_definition option_defs_tr[kTurkishOptionCount + 1];
// The libretro option records take non-const pointers, so the pairs themselves are mutable objects.
extern retro_core_options_v2 options_us;
extern retro_core_options_v2 options_tr;
extern retro_core_options_v2 *const options_intl[kOptionLanguages]; // 0 English, 18 Turkish, others null

// Options shown only while a game of that machine is loaded.
extern const char *const gbOnlyOptionKeys[8];
extern const char *const gbaOnlyOptionKeys[4];
