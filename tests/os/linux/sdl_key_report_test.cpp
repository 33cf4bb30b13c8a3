// What the screen readers' key listeners are told a key is: the character it
// typed, or its symbol's name, whole. Readers match the names (Orca's
// bindings, "ISO_Level3_Shift" for AltGr); a cut name is another key.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "os/linux/sdl_backend.h"

namespace {

namespace fs = std::filesystem;

struct NamedKey {
    const char* what;
    uint32_t keysym;
    const char* typed;  // what Xlib typed for it
    const char* text;   // what the readers get
};

const NamedKey NamedKeys[] = {
    {"AltGr", 0xFE03, "", "ISO_Level3_Shift"},
    {"the level-five shift", 0xFE11, "", "ISO_Level5_Shift"},
    {"a dead key", 0xFE59, "", "dead_doubleacute"},
    {"the longest names X defines", 0xFE31, "", "ISO_Discontinuous_Underline"},
    {"the other one of 27 bytes", 0x07BA, "", "Greek_upsilonaccentdieresis"},
    {"a vendor's key", 0x1008FF07, "", "XF86MonBrightnessCycle"},
    {"Enter, whose character is a control", 0xFF0D, "\r", "Return"},
    {"a letter", 0x0061, "a", "a"},
    {"a Latin-1 letter, in UTF-8", 0x00E9, "\xE9", "\xC3\xA9"},
    {"a Unicode symbol", 0x010020AC, "", "\xE2\x82\xAC"},
    {"a symbol without a name", 0x0FFFFFF0, "", ""},
};

TEST(KeyReportNames, EachKeyIsItsCharacterOrItsWholeName) {
    for (const NamedKey& entry : NamedKeys) {
        atkadapter::KeyReport key;
        key.keysym = entry.keysym;
        // What a shorter name left behind must not show through.
        std::memset(key.text, 'x', sizeof key.text);
        sdlbackend::nameKey(key, entry.typed, static_cast<int>(std::strlen(entry.typed)));
        EXPECT_STREQ(key.text, entry.text) << entry.what << " " << std::hex << entry.keysym;
    }
}

// Every symbol X's keysym headers define, by the names Xlib gives them: the
// header's name without its "XK_" (XK_Return is "Return", XF86XK_Mail
// "XF86Mail", hpXK_mute_acute "hpmute_acute").
std::map<uint32_t, std::set<std::string>> keysymsOfHeaders(std::string& longest) {
    std::map<uint32_t, std::set<std::string>> names;
    const std::regex definition(R"(^#define\s+(\w+)\s+0x([0-9A-Fa-f]+)\b)");
    for (const fs::directory_entry& file : fs::directory_iterator(FV_KEYSYM_HEADERS)) {
        const std::string filename = file.path().filename().string();
        if (filename.find("keysym") == std::string::npos || file.path().extension() != ".h") continue;
        std::ifstream header(file.path());
        std::string line;
        std::smatch match;
        while (std::getline(header, line)) {
            if (!std::regex_search(line, match, definition)) continue;
            std::string name = match[1];
            const std::size_t prefix = name.find("XK_");
            if (prefix == std::string::npos) continue;
            name.erase(prefix, 3);
            names[static_cast<uint32_t>(std::stoul(match[2], nullptr, 16))].insert(name);
            if (name.size() > longest.size()) longest = name;
        }
    }
    return names;
}

TEST(KeyReportNames, TheLongestNameOfTheKeysymHeadersFitsAndEveryNameArrivesWhole) {
    std::string longest;
    const std::map<uint32_t, std::set<std::string>> names = keysymsOfHeaders(longest);
    // keysymdef.h alone defines over two thousand.
    ASSERT_GT(names.size(), 2000u) << FV_KEYSYM_HEADERS;
    EXPECT_LT(longest.size(), sizeof atkadapter::KeyReport::text) << longest;

    for (const auto& [keysym, aliases] : names) {
        // Those stand for their letters (checked above).
        if ((keysym & 0xFF000000) == 0x01000000) continue;
        atkadapter::KeyReport key;
        key.keysym = keysym;
        sdlbackend::nameKey(key, "", 0);
        // Xlib names every symbol but Apollo's (ap_keysym.h), each by one
        // of its names, never by a part of one.
        if (key.text[0] == 0) {
            for (const std::string& alias : aliases) EXPECT_EQ(alias.rfind("ap", 0), 0u) << alias << " has no name";
            continue;
        }
        EXPECT_EQ(aliases.count(key.text), 1u) << std::hex << keysym << " arrived as " << key.text;
    }
}

}  // namespace
