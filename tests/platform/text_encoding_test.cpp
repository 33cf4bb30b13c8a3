#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::decodeUtf8;
using platform::encodeUtf8;
using platform::unicodeToWindows1252;
using platform::utf8CharacterCount;
using platform::utf8ToWindows1252;
using platform::windows1252ToUnicode;

// Windows-1252's row 0x80-0x9F as the code page defines it (five holes).
TEST(TextEncoding, Windows1252RowBothWays) {
    struct Case {
        int byte;
        uint32_t code;
    };
    const Case cases[] = {{0x41, 0x41},     {0x80, 0x20AC}, {0x8A, 0x0160}, {0x8C, 0x0152}, {0x8E, 0x017D},
                          {0x9A, 0x0161},   {0x9C, 0x0153}, {0x9E, 0x017E}, {0x9F, 0x0178}, {0xA0, 0xA0},
                          {0xC7, 0xC7},     {0xE3, 0xE3},   {0xFF, 0xFF},   {0x85, 0x2026}, {0x96, 0x2013}};
    for (const Case& c : cases) {
        EXPECT_EQ(windows1252ToUnicode(static_cast<uint8_t>(c.byte)), c.code) << c.byte;
        EXPECT_EQ(unicodeToWindows1252(c.code), c.byte) << c.byte;
    }
    for (int hole : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(windows1252ToUnicode(static_cast<uint8_t>(hole)), 0xFFFD);
    // Not in the code page: C1 controls, Cyrillic, kana, CJK, emoji, and 0.
    for (uint32_t code : {0x0u, 0x81u, 0x9Fu, 0x0416u, 0x30B2u, 0x8868u, 0x1F600u, 0xFFFDu})
        EXPECT_EQ(unicodeToWindows1252(code), -1) << code;
}

// The wizard's language tables are converted while compiling: the table and
// the UTF-8 coder must answer in constant expressions.
constexpr uint32_t decodedAtCompileTime(const char* bytes, std::size_t size) {
    uint32_t code = 0;
    return decodeUtf8(bytes, bytes + size, code) == size ? code : 0;
}
constexpr bool encodesAtCompileTime(uint32_t code, const char* bytes, std::size_t size) {
    char out[4]{};
    if (encodeUtf8(code, out) != size) return false;
    for (std::size_t i = 0; i < size; ++i)
        if (out[i] != bytes[i]) return false;
    return true;
}
static_assert(windows1252ToUnicode(0x99) == 0x2122 && windows1252ToUnicode(0x8D) == 0xFFFD);
static_assert(unicodeToWindows1252(0x2122) == 0x99 && unicodeToWindows1252(0x8D) == -1);
static_assert(decodedAtCompileTime("\xC3\xA5", 2) == 0xE5 && decodedAtCompileTime("\xC3", 1) == 0);
static_assert(encodesAtCompileTime(0x20AC, "\xE2\x82\xAC", 3));

TEST(TextEncoding, Utf8DecodesWholeCharactersAndRefusesMalformedOnes) {
    struct Case {
        std::string bytes;
        std::size_t length;  // 0: refused
        uint32_t code;
    };
    const Case cases[] = {
        {"A", 1, 0x41},
        {"\xC3\xA7", 2, 0xE7},                 // ç
        {"\xE2\x82\xAC", 3, 0x20AC},           // €
        {"\xE8\xA1\xA8", 3, 0x8868},           // 表
        {"\xF0\x9F\x98\x80", 4, 0x1F600},      // an emoji
        {"\xC0\xAF", 0, 0},                    // overlong '/'
        {"\xE0\x80\xAF", 0, 0},                // overlong '/'
        {"\xED\xA0\x80", 0, 0},                // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},            // above U+10FFFF
        {"\x80", 0, 0},                        // a stray continuation
        {"\xC3", 0, 0},                        // cut off
        {"\xE2\x82", 0, 0},                    // cut off
        {"\xC3(", 0, 0},                       // no continuation
    };
    for (const Case& c : cases) {
        uint32_t code = 0;
        EXPECT_EQ(decodeUtf8(c.bytes.data(), c.bytes.data() + c.bytes.size(), code), c.length) << c.bytes;
        if (c.length != 0) {
            EXPECT_EQ(code, c.code) << c.bytes;
            char out[4];
            ASSERT_EQ(encodeUtf8(code, out), c.length);
            EXPECT_EQ(std::string(out, c.length), c.bytes);
        }
    }
    char out[4];
    EXPECT_EQ(encodeUtf8(0xD800, out), 0u);
    EXPECT_EQ(encodeUtf8(0x110000, out), 0u);
}

// A character is one whatever its bytes; a byte that belongs to no
// character (continues nothing, or starts nothing) is one of its own.
TEST(TextEncoding, Utf8CharacterCountCountsCharactersAndStrayBytes) {
    struct Case {
        std::string bytes;
        std::size_t characters;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA7" "a", 2},                      // ça
        {"\xE8\xA1\xA8\xE2\x82\xAC", 2},         // 表€
        {"\xF0\x9F\x98\x80x", 2},                // an emoji and x
        {"\xED\xA0\x80", 1},                     // a lone surrogate as Windows names keep it
        {"\x80", 1},                              // a continuation byte with nothing before it
        {"a\xBF\x80", 3},                         // ... after an ASCII letter
        {"\xC3\xA7\xA9", 2},                      // ... after a whole character
        {"\xE2\x82(", 2},                          // a character cut short, then '('
        {"\xF8\x80\xFF", 3},                      // bytes that start nothing
    };
    for (const Case& c : cases) EXPECT_EQ(utf8CharacterCount(c.bytes), c.characters) << c.bytes;
}

TEST(TextEncoding, Utf8ToWindows1252ReplacesOrDropsWhatTheCodePageLacks) {
    char out[64];
    EXPECT_EQ(utf8ToWindows1252("Demonstra\xC3\xA7\xC3\xA3o \xE2\x82\xAC", out, sizeof out, '?'), 14u);
    EXPECT_EQ(std::string(out), "Demonstra\xE7\xE3o \x80");
    utf8ToWindows1252("c:\\\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", out, sizeof out, '?');  // c:\Иван
    EXPECT_EQ(std::string(out), "c:\\????");
    utf8ToWindows1252("a\xD0\x98" "b\xC3", out, sizeof out, 0);
    EXPECT_EQ(std::string(out), "ab");
    EXPECT_EQ(utf8ToWindows1252("\xC3\xA7\xC3\xA7\xC3\xA7", out, 3, '?'), 2u);  // room for two and the NUL
    EXPECT_EQ(std::string(out), "\xE7\xE7");
    char byte[2];
    platform::windows1252ToUtf8("\xE7", byte, sizeof byte);  // no room for the two bytes of ç
    EXPECT_EQ(std::string(byte), "");
}

}  // namespace
