// Core option registration through each generation of the option interface, and the tables themselves.
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>
#include "frontend/adapter_fixture.h"
#include "frontend/frontend.h"
#include "frontend/option_texts.h"
#include "frontend/recording_env.h"

namespace {

using recording_env::current;

// This turns a null text into "(null)", so comparisons and failure messages never build a string
// from a null pointer.
std::string str(const char *s) {
    return s ? s : "(null)";
}

// This collects the value strings up to the first null entry, and never past
// RETRO_NUM_CORE_OPTION_VALUES_MAX.
std::vector<std::string> valuesOf(const retro_core_option_value *values) {
    std::vector<std::string> out;
    for (int i = 0; i < RETRO_NUM_CORE_OPTION_VALUES_MAX && values[i].value; ++i)
        out.push_back(values[i].value);
    return out;
}

// This returns the English definition for the key, or nullptr when the table has no such key.
const retro_core_option_v2_definition *english(const std::string &key) {
    for (const auto *d = option_defs_us; d->key; ++d)
        if (key == d->key) return d;
    return nullptr;
}

class FrontendOptionRegistration : public AdapterTest {};

} // namespace

// The English definitions are checked first: each key starts with "tovrik_", each has a known
// category and texts, none has categorized texts, and each has at least one value.
TEST(FrontendOptionTables, FortyKeysFiveCategoriesAndATurkishSubsetInEnglishOrder) {
    int count = 0;
    std::set<std::string> categories;
    for (const auto *c = option_cats_us; c->key; ++c)
        categories.insert(c->key);
    EXPECT_EQ(categories, (std::set<std::string>{"system", "video", "audio", "input", "advanced"}));
    for (const auto *d = option_defs_us; d->key; ++d, ++count) {
        EXPECT_EQ(std::string(d->key).rfind("tovrik_", 0), 0u) << d->key;
        // A null category becomes "(null)", which is not a category, so a missing category fails
        // here as well.
        EXPECT_TRUE(categories.count(str(d->category_key))) << d->key;
        EXPECT_NE(d->desc, nullptr);
        EXPECT_NE(d->info, nullptr);
        EXPECT_EQ(d->desc_categorized, nullptr);
        EXPECT_EQ(d->info_categorized, nullptr);
        EXPECT_NE(d->values[0].value, nullptr);
    }
    EXPECT_EQ(count, kOptionCount);

    // Turkish: same keys, categories, values and defaults, in English order; the rest untranslated.
    int englishIndex = 0, turkish = 0;
    std::set<std::string> translated;
    // englishIndex only moves forward, so each Turkish key must come after the previous one in the
    // English table. A key found out of order runs the search to the terminator and stops the
    // test.
    for (const auto *t = option_defs_tr; t->key; ++t, ++turkish) {
        while (option_defs_us[englishIndex].key && std::strcmp(option_defs_us[englishIndex].key, t->key) != 0)
            ++englishIndex;
        ASSERT_NE(option_defs_us[englishIndex].key, nullptr) << t->key << " is out of English order";
        const auto &e = option_defs_us[englishIndex];
        EXPECT_STREQ(t->category_key, e.category_key);
        EXPECT_STREQ(t->default_value, e.default_value);
        EXPECT_EQ(valuesOf(t->values), valuesOf(e.values));
        // A description that equals the English one would be a copy rather than a translation, so
        // it fails here.
        EXPECT_STRNE(t->desc, e.desc) << t->key;
        translated.insert(t->key);
    }
    EXPECT_EQ(turkish, kTurkishOptionCount);
    std::set<std::string> untranslated;
    for (const auto *d = option_defs_us; d->key; ++d)
        if (!translated.count(d->key)) untranslated.insert(d->key);
    // The Turkish table must cover every English option except exactly these keys.
    EXPECT_EQ(untranslated,
              (std::set<std::string>{
                  "tovrik_lcdfilter", "tovrik_lcdfilter_type", "tovrik_lcdfilter_gba_panel",
                  "tovrik_lcdfilter_gbc_panel", "tovrik_color_change", "tovrik_interframeblending",
                  "tovrik_audio_driver", "tovrik_gb_effects_enabled", "tovrik_gb_effects_echo_enabled",
                  "tovrik_gb_effects_stereo_enabled", "tovrik_gb_effects_surround_enabled"}));
    // Turkish categories carry no texts of their own.
    for (const auto *c = option_cats_tr; c->key; ++c) {
        EXPECT_EQ(c->desc, nullptr);
        EXPECT_EQ(c->info, nullptr);
    }
}

// Spot checks of texts a copying slip would change: labels, generated ranges, UTF-8 and odd spellings.
TEST(FrontendOptionTables, TextsAndValueListsAreExact) {
    struct Case {
        const char *key, *desc, *defaultValue, *firstValue, *firstLabel, *lastValue;
        int valueCount;
    };
    // valueCount counts the listed values: turbo delay has 15 (1 to 15), colour change 21, gyro 23
    // and dead zone 7.
    const Case cases[] = {
        {"tovrik_gbHardware", "(GB) Emulated Hardware (Needs Restart)", "gbc", "gbc", "Game Boy Color",
         "sgb2", 6},
        {"tovrik_palettes", "(GB) Color Palette", "standard", "black and white", nullptr, "gba sp", 9},
        {"tovrik_color_change", "LCD Color Lighten/Darken", "0", "0", nullptr, "100", 21},
        {"tovrik_gyro_sensitivity", "Sensor Sensitivity (Gyroscope) (%)", "100", "10", nullptr, "120", 23},
        {"tovrik_astick_deadzone", "Sensors Deadzone (%)", "15", "0", nullptr, "30", 7},
        {"tovrik_turbodelay", "Turbo Delay (in frames)", "3", "1", nullptr, "15", 15},
        {"tovrik_audio_driver", "Audio Driver", "normal", "normal", "Normal", "null", 2},
        {"tovrik_interframeblending", "Interframe Blending", "disabled", "disabled", nullptr, "motion blur",
         3},
    };
    for (const Case &c : cases) {
        const auto *d = english(c.key);
        ASSERT_NE(d, nullptr) << c.key;
        EXPECT_STREQ(d->desc, c.desc);
        EXPECT_STREQ(d->default_value, c.defaultValue);
        const auto values = valuesOf(d->values);
        ASSERT_EQ(static_cast<int>(values.size()), c.valueCount) << c.key;
        EXPECT_EQ(values.front(), c.firstValue);
        EXPECT_EQ(str(d->values[0].label), str(c.firstLabel));
        EXPECT_EQ(values.back(), c.lastValue);
    }
    // The misspelled value is checked on its own, because configurations written earlier store
    // this exact string.
    EXPECT_EQ(valuesOf(english("tovrik_palettes")->values)[6], "wierd colors"); // stored configs rely on it
    EXPECT_STREQ(
        english("tovrik_gb_effects_stereo_enabled")->info,
        "Adjusts stereo effect strength \u2014 higher values widen left/right placement (0 = none, 10 = "
        "maximum)");
    EXPECT_STREQ(
        english("tovrik_audio_driver")->info,
        "Selects the audio output backend. \"None\" outputs no audio and only paces emulation with a "
        "timer; it is also used automatically if the normal driver fails to initialize. Core needs to be "
        "restarted for changes to apply.");
    // The first and last Turkish entries are checked for their non-ASCII letters, written as
    // escapes.
    EXPECT_STREQ(option_defs_tr[0].desc, "Resmi BIOS'u kullan\u0131n (Varsa)");
    EXPECT_STREQ(option_defs_tr[kTurkishOptionCount - 1].info,
                 "Sprite pencere katman\u0131n\u0131 g\u00f6sterir veya gizler.");
}

// With the categorised interface, registration makes exactly one call. That call always carries
// the English table, carries a local table only for Turkish, and never falls back to
// SET_VARIABLES.
TEST_F(FrontendOptionRegistration, OptionsRegisterThroughTheCategorisedInterfaceWithTheLocalTable) {
    struct Case {
        unsigned language;
        const retro_core_options_v2 *local;
    };
    const Case cases[] = {
        {RETRO_LANGUAGE_TURKISH, &options_tr},
        {RETRO_LANGUAGE_GERMAN, nullptr},
        {RETRO_LANGUAGE_ENGLISH, nullptr}, // English needs no local table
        {200, nullptr},                    // no such language
    };
    for (const Case &c : cases) {
        // Each language gets a fresh environment, so the call counts start at zero.
        retro_environment_t cb = recording_env::install();
        current().language = c.language;
        retro_set_environment(cb);
        EXPECT_EQ(current().v2Calls, 1);
        EXPECT_EQ(current().v2Us, &options_us);
        EXPECT_EQ(current().v2Local, c.local) << "language " << c.language;
        EXPECT_EQ(recording_env::count(RETRO_ENVIRONMENT_SET_VARIABLES), 0u);
    }
    EXPECT_EQ(options_us.definitions, option_defs_us);
    EXPECT_EQ(options_us.categories, option_cats_us);
}

// The flat interface gets a copy of every English entry followed by one entry with a null key as
// the terminator, so the sizes are kOptionCount + 1. A local copy is given only for Turkish.
TEST_F(FrontendOptionRegistration, OptionsRegisterThroughTheFlatInterfaceWithoutCategories) {
    for (unsigned language : {RETRO_LANGUAGE_TURKISH, RETRO_LANGUAGE_FRENCH}) {
        retro_environment_t cb = recording_env::install();
        current().optionsVersion = 1;
        current().language = language;
        retro_set_environment(cb);
        ASSERT_EQ(current().v1Calls, 1);
        const auto &us = current().v1Us;
        ASSERT_EQ(us.size(), static_cast<size_t>(kOptionCount + 1));
        EXPECT_EQ(us.back().key, nullptr);
        for (int i = 0; i < kOptionCount; ++i) {
            EXPECT_STREQ(us[i].key, option_defs_us[i].key);
            EXPECT_STREQ(us[i].desc, option_defs_us[i].desc);
            EXPECT_STREQ(us[i].info, option_defs_us[i].info);
            EXPECT_STREQ(us[i].default_value, option_defs_us[i].default_value);
            EXPECT_EQ(valuesOf(us[i].values), valuesOf(option_defs_us[i].values));
        }
        EXPECT_EQ(current().v1LocalGiven, language == RETRO_LANGUAGE_TURKISH);
        if (language == RETRO_LANGUAGE_TURKISH) {
            ASSERT_EQ(current().v1Local.size(), static_cast<size_t>(kTurkishOptionCount + 1));
            EXPECT_STREQ(current().v1Local[0].desc, option_defs_tr[0].desc);
        }
    }
}

// The oldest interface gets one "description; values" string per option, with the default first
// and the other values after it. Turbo delay shows this as "3|1|2|4|…". A version query that fails
// takes this same path.
TEST_F(FrontendOptionRegistration, OldestInterfaceGetsDescriptionDefaultAndValueStrings) {
    for (bool versionAnswered : {true, false}) {
        retro_environment_t cb = recording_env::install();
        current().optionsVersion = 0;
        current().answerVersion = versionAnswered; // a failed version query counts as the oldest interface
        retro_set_environment(cb);
        const auto &v0 = current().v0;
        ASSERT_EQ(v0.size(), static_cast<size_t>(kOptionCount));
        EXPECT_TRUE(current().v0Terminated);
        std::map<std::string, std::string> texts(v0.begin(), v0.end());
        EXPECT_EQ(texts["tovrik_showborders"], "(GB) Show Borders; disabled|enabled|auto");
        EXPECT_EQ(texts["tovrik_lcdfilter_type"], "LCD Color Filter Type; sRGB|DCI|Rec2020");
        EXPECT_EQ(texts["tovrik_turbodelay"], "Turbo Delay (in frames); 3|1|2|4|5|6|7|8|9|10|11|12|13|14|15");
        EXPECT_EQ(texts["tovrik_palettes"],
                  "(GB) Color Palette; black and white|blue sea|dark knight|green forest|"
                  "hot desert|pink dreams|wierd colors|original gameboy|gba sp");
        // Only the prefix is compared, to check the default 100 comes before the first listed
        // value 10.
        EXPECT_EQ(texts["tovrik_gyro_sensitivity"].substr(0, 42),
                  "Sensor Sensitivity (Gyroscope) (%); 100|10");
        // The strings follow table order, and neither newer interface may also be called.
        EXPECT_EQ(v0.front().first, "tovrik_usebios");
        EXPECT_EQ(current().v2Calls + current().v1Calls, 0);
    }
}
