// The Windows back-end's UTF-16 at the wide calls (os/windows/win32_utf16.h):
// names in any script reach the system whole and come back unchanged.
#include "os/windows/win32_utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Units = std::basic_string<wide::Unit>;

// Each char16_t is converted on its own, so the u"" literals can be compared with what the wide
// calls write, lone surrogates included.
Units units(const std::u16string& text) { return Units(text.begin(), text.end()); }

struct Name {
    const char* label;
    const char* utf8;
    std::u16string utf16;
};

// Written twice by the compiler, once in each encoding.
const Name Names[] = {
    {"ascii", "c:\\fv00demo", u"c:\\fv00demo"},
    {"latin", "c:\\Jogos\\Demonstra\xC3\xA7\xC3\xA3o", u"c:\\Jogos\\Demonstração"},
    {"cyrillic", "c:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B \xD0\x94\xD0\xB5\xD0\xBC\xD0\xBE",
     u"c:\\Игры Демо"},
    {"japanese", "c:\\\xE8\xA1\xA8 \xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88", u"c:\\表 ソフト"},
    {"beyond the basic plane", "c:\\\xF0\x9F\x98\x80", u"c:\\\U0001F600"},
};

class Utf16Names : public ::testing::TestWithParam<Name> {};

TEST_P(Utf16Names, ConvertBothWaysUnchanged) {
    const Name& name = GetParam();
    wide::Unit wideText[64];
    ASSERT_TRUE(wide::fromUtf8(name.utf8, wideText, 64));
    EXPECT_EQ(Units(wideText), units(name.utf16));
    char back[64];
    ASSERT_TRUE(wide::toUtf8(wideText, back, sizeof back));
    EXPECT_EQ(std::string(back), name.utf8);
}

INSTANTIATE_TEST_SUITE_P(Scripts, Utf16Names, ::testing::ValuesIn(Names),
                         [](const auto& info) {
                             std::string label = info.param.label;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "beyond the basic plane" becomes
                             // "beyond_the_basic_plane".
                             for (char& c : label)
                                 if (c == ' ') c = '_';
                             return label;
                         });

TEST(Utf16, ALoneSurrogateKeepsItsThreeByteFormBothWays) {
    // The b keeps the high surrogate from joining the low one as a pair, so each must be encoded
    // alone: 0xD800 gives ED A0 80.
    const wide::Unit lone[] = {u'a', 0xD800, u'b', 0xDC01, 0};
    char utf8[16];
    ASSERT_TRUE(wide::toUtf8(lone, utf8, sizeof utf8));
    // The literal is split because b is also a hex digit and would be read as part of the \x80
    // escape.
    EXPECT_EQ(std::string(utf8), "a\xED\xA0\x80" "b\xED\xB0\x81");
    wide::Unit back[8];
    ASSERT_TRUE(wide::fromUtf8(utf8, back, 8));
    EXPECT_EQ(Units(back), Units(lone));
}

TEST(Utf16, MalformedUtf8NamesNothing) {
    // In turn: a lead byte with nothing after it, a byte UTF-8 never uses, an overlong slash, a
    // three-byte sequence without its last byte, and a continuation byte without a lead.
    for (const char* text : {"\xC3", "a\xFF", "\xC0\xAF", "\xE8\xA1", "\x80"}) {
        wide::Unit out[8];
        EXPECT_FALSE(wide::fromUtf8(text, out, 8)) << text;
    }
}

TEST(Utf16, ATextThatDoesNotFitWholeIsRefusedNotCut) {
    wide::Unit out[4];
    // The size counts the terminating zero: "abcd" needs five units and is refused, "abc" fills
    // the four exactly.
    EXPECT_FALSE(wide::fromUtf8("abcd", out, 4));
    EXPECT_TRUE(wide::fromUtf8("abc", out, 4));
    EXPECT_FALSE(wide::fromUtf8("ab\xF0\x9F\x98\x80", out, 4));  // the pair needs two units
    const Units cedilla = units(u"ç");
    char bytes[3];
    EXPECT_FALSE(wide::toUtf8(cedilla.c_str(), bytes, 2));
    EXPECT_TRUE(wide::toUtf8(cedilla.c_str(), bytes, 3));
    EXPECT_EQ(std::string(bytes), "\xC3\xA7");
}

TEST(Utf16, TheProgramsOwnTextsGoThroughTheWindows1252Table) {
    wide::Unit out[64];
    wide::fromWindows1252("Fieldvane 00/01 - Demonstra\xE7\xE3o", out, 64);
    EXPECT_EQ(Units(out), units(u"Fieldvane 00/01 - Demonstração"));
    wide::fromWindows1252("\x80\x8A\x9F\xFF", out, 64);
    EXPECT_EQ(Units(out), units(u"€ŠŸÿ"));
    // Unlike fromUtf8, this conversion cuts: four units hold three letters and the terminator.
    wide::fromWindows1252("abcdef", out, 4);
    EXPECT_EQ(Units(out), units(u"abc"));
}

TEST(Utf16, TheArgumentsFollowTheProgramsName) {
    const struct {
        std::u16string line, arguments;
    } lines[] = {
        {u"\"C:\\Program Files\\fvsetup.exe\" /S /D=c:\\表", u"/S /D=c:\\表"},
        {u"fvsetup.exe  \t/S \"/D=c:\\Игры Демо\"", u"/S \"/D=c:\\Игры Демо\""},
        {u"\"c:\\a b\\fvsetup.exe\"", u""},
        {u"fvsetup.exe", u""},
        {u"\"c:\\left open", u""},
    };
    for (const auto& line : lines) {
        // A quoted name runs to its closing quote, blanks included; an unquoted one ends at the
        // first blank. Blanks and tabs before the arguments are skipped, quotes inside them stay,
        // and an unclosed quote leaves no arguments.
        const Units whole = units(line.line);
        EXPECT_EQ(Units(wide::afterProgramName(whole.c_str())), units(line.arguments));
    }
}

}  // namespace
