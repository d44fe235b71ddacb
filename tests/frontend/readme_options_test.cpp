// The README's table of core options says what the option table in the code says: every option in the same
// order, with its category, description, values (and their labels) and default. Players copy keys and values
// from it into their configuration files, so a drift there is a fault.
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "frontend/option_texts.h"

namespace {

// This reads the whole README. An unreadable file gives an empty string, which the test stops on.
std::string readme() {
    std::ifstream in(TOVRIK_SOURCE_DIR "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An empty label stands for a value that has no label.
struct Value {
    std::string value, label; // an empty label: the frontend shows the value itself
    bool operator==(const Value &) const = default;
};

// This renders values for failure messages, for example `gbc "Game Boy Color", sgb`.
std::string describe(const std::vector<Value> &values) {
    std::string out;
    for (const Value &v : values)
        out += (out.empty() ? "" : ", ") + v.value + (v.label.empty() ? "" : " \"" + v.label + "\"");
    return out;
}

// A values cell: "`a` to `b` in steps of n", or a list of "`value`" each with an optional "\"label\"".
bool parseValues(const std::string &cell, std::vector<Value> &out) {
    std::smatch m;
    // A range cell expands to every value from `from` to `to` with no labels, so "`1` to `15` in
    // steps of 1" gives the 15 strings "1" to "15".
    if (std::regex_match(cell, m, std::regex("`(-?[0-9]+)` to `(-?[0-9]+)` in steps of ([0-9]+)"))) {
        const int from = std::stoi(m[1]), to = std::stoi(m[2]), step = std::stoi(m[3]);
        // A step of zero or less, or a reversed range, is rejected rather than looped over.
        if (step <= 0 || to < from) return false;
        for (int v = from; v <= to; v += step)
            out.push_back({std::to_string(v), ""});
        return true;
    }
    // Each item must be followed by ", " or the end of the cell, and match_continuous makes it
    // start exactly where the last item ended, so any stray text makes the parse fail.
    static const std::regex item("`([^`]*)`(?: \"([^\"]*)\")?(, |$)");
    auto at = cell.cbegin();
    while (at != cell.cend()) {
        if (!std::regex_search(at, cell.cend(), m, item, std::regex_constants::match_continuous))
            return false;
        out.push_back({m[1], m[2]});
        at = m[0].second;
    }
    // An empty cell counts as not understood.
    return !out.empty();
}

std::vector<std::string> cells(const std::string &row) {
    std::vector<std::string> out;
    // This assumes the row starts with "| " and ends with " |". A cell that contains " | " would
    // be split in two.
    std::string inner = row.substr(2, row.size() - 4); // without the outer "| " and " |"
    for (size_t start = 0;;) {
        const size_t bar = inner.find(" | ", start);
        out.push_back(inner.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 3;
    }
    return out;
}

// An unknown category gives "?", which never equals a README cell.
std::string categoryName(const char *key) {
    for (const auto *c = option_cats_us; c->key; ++c)
        if (std::string(c->key) == key) return c->desc;
    return "?";
}

// Every way the README's option table differs from the code's, one line each; none when they agree.
std::vector<std::string> differences(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    std::string line;
    const std::string header = "| category | option | key | values | default |";
    // Lines are skipped up to the exact header line.
    while (std::getline(lines, line) && line != header) {
    }
    if (line != header) return {"the README has no option table (its header: " + header + ")"};
    std::getline(lines, line); // the |---| line
    int i = 0;
    // The table ends at the first line that does not start with "| ".
    while (std::getline(lines, line) && line.rfind("| ", 0) == 0) {
        const std::vector<std::string> c = cells(line);
        // Rows beyond the option count are each reported and then skipped.
        if (i >= kOptionCount) {
            out.push_back("an option the code does not have: " + line);
            continue;
        }
        // Row i is compared with option i, so one missing or moved row also shifts every row after
        // it.
        const retro_core_option_v2_definition &d = option_defs_us[i++];
        const std::string key = d.key;
        if (c.size() != 5) {
            out.push_back(key + ": the row has " + std::to_string(c.size()) + " cells, not 5: " + line);
            continue;
        }
        if (c[2] != "`" + key + "`") out.push_back(key + ": the README names it " + c[2]);
        if (c[0] != categoryName(d.category_key)) out.push_back(key + ": category " + c[0]);
        if (c[1] != d.desc)
            out.push_back(key + ": description \"" + c[1] + "\", the code has \"" + d.desc + "\"");
        if (c[4] != "`" + std::string(d.default_value) + "`")
            out.push_back(key + ": default " + c[4] + ", the code has `" + d.default_value + "`");
        std::vector<Value> code, written;
        // A value with a null label counts as unlabelled, to match an unlabelled README item.
        for (int v = 0; v < RETRO_NUM_CORE_OPTION_VALUES_MAX && d.values[v].value; ++v)
            code.push_back({d.values[v].value, d.values[v].label ? d.values[v].label : ""});
        if (!parseValues(c[3], written))
            out.push_back(key + ": values cell not understood: " + c[3]);
        else if (written != code)
            out.push_back(key + ": values " + describe(written) + "; the code has " + describe(code));
    }
    // Options left over after the last row are missing from the README.
    for (; i < kOptionCount; ++i)
        out.push_back(std::string(option_defs_us[i].key) + ": not in the README's table");
    return out;
}

TEST(ReadmeOptions, TheTableMatchesTheOptionsInTheCode) {
    const std::string text = readme();
    ASSERT_FALSE(text.empty()) << "cannot read " TOVRIK_SOURCE_DIR "/README.md";
    for (const std::string &d : differences(text))
        ADD_FAILURE() << d;
}

// The comparison itself: each kind of drift in the README is found.
TEST(ReadmeOptions, EachKindOfDriftIsFound) {
    // Each case changes one spot of the real README and expects the comparison to report
    // something.
    const std::string text = readme();
    struct Case {
        const char *what, *from, *to;
    };
    const Case cases[] = {
        {"a default", "| `tovrik_turbodelay` | `1` to `15` in steps of 1 | `3` |",
         "| `tovrik_turbodelay` | `1` to `15` in steps of 1 | `4` |"},
        {"a range", "`tovrik_turbodelay` | `1` to `15` in steps of 1",
         "`tovrik_turbodelay` | `1` to `16` in steps of 1"},
        {"a value", "`sRGB`, `DCI`, `Rec2020`", "`sRGB`, `DCI`"},
        {"a value's spelling", "`wierd colors`", "`weird colors`"},
        {"a label", "`gbc` \"Game Boy Color\"", "`gbc` \"Game Boy Colour\""},
        {"a missing label", "`null` \"None (timer paced)\"", "`null`"},
        {"a key", "`tovrik_swap_astick`", "`tovrik_swap_sticks`"},
        {"a description", "| Force-Enable RTC |", "| Force-Enable Clock |"},
        {"a category", "| Input | Enable Turbo Buttons |", "| System | Enable Turbo Buttons |"},
        {"a missing row",
         "| Advanced options | Show Sprite Window Layer | `tovrik_layer_8` | `disabled`, `enabled` | "
         "`enabled` |\n",
         ""},
    };
    for (const Case &c : cases) {
        std::string changed = text;
        const size_t at = changed.find(c.from);
        // If the original text is gone, the case would test nothing, so it stops here instead.
        ASSERT_NE(at, std::string::npos) << c.what << ": the README no longer has " << c.from;
        // Only the first occurrence is replaced.
        changed.replace(at, std::strlen(c.from), c.to);
        EXPECT_FALSE(differences(changed).empty()) << c.what;
    }
}

} // namespace
