// The limit of a composed path: 199 characters, whatever bytes their UTF-8
// takes, with every byte that belongs to no character counted as one.
#include <gtest/gtest.h>

#include <string>

#include "wizard/install_steps.h"

namespace {

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

TEST(PathLimit, CountsCharactersAndStrayBytes) {
    struct Case {
        const char* label;
        std::string path;
        bool fits;
    };
    const std::string drive = "c:\\";  // three characters
    const Case cases[] = {
        {"199 ASCII", drive + std::string(196, 'a'), true},
        {"200 ASCII", drive + std::string(197, 'a'), false},
        {"199 with two-byte letters", drive + repeated("\xC3\xA7", 196), true},
        {"199 with three-byte letters", drive + repeated("\xE8\xA1\xA8", 196), true},
        {"199 with four-byte letters", drive + repeated("\xF0\x9F\x98\x80", 196), true},
        {"200 with four-byte letters", drive + repeated("\xF0\x9F\x98\x80", 197), false},
        {"199 with lone surrogates", drive + repeated("\xED\xA0\x80", 196), true},
        // A continuation byte that follows no lead byte is a character.
        {"198 and a stray byte", drive + std::string(195, 'a') + "\x80", true},
        {"199 and a stray byte", drive + std::string(196, 'a') + "\x80", false},
        {"199 and a stray byte after a whole letter", drive + std::string(195, 'a') + "\xC3\xA7\xA9", false},
        {"200 stray bytes", std::string(200, '\xBF'), false},
        {"199 stray bytes", std::string(199, '\xBF'), true},
        // A letter cut short is still one.
        {"199 with a letter cut short", drive + std::string(194, 'a') + "\xE8\xA1" + "b", true},
    };
    for (const Case& c : cases) EXPECT_EQ(install::pathFits(c.path), c.fits) << c.label;
}

}  // namespace
