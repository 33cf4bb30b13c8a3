// Text encodings at the program's edges. The program's own texts (language
// tables, captions, the folder typed into the text box) are Windows-1252, as
// its fonts are indexed; the system speaks Unicode: UTF-8 on POSIX and in
// the file services' paths everywhere, UTF-16 on Windows. These convert with
// the Windows-1252 table itself, never through the system's code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

namespace text_encoding_detail {

// Windows-1252's 0x80-0x9F; 0 marks the five bytes the code page leaves out.
inline constexpr uint16_t HighControlRow[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

}  // namespace text_encoding_detail

// The table and the UTF-8 coder are constexpr: the wizard's language tables
// are turned into Windows-1252 with them while compiling.

// Windows-1252 to Unicode. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD.
constexpr uint16_t windows1252ToUnicode(uint8_t byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    const uint16_t code = text_encoding_detail::HighControlRow[byte - 0x80];
    return code != 0 ? code : 0xFFFD;
}

// The Windows-1252 byte of a Unicode character, or -1 when the code page has
// none for it.
constexpr int unicodeToWindows1252(uint32_t code) {
    if (code == 0) return -1;  // it would end the text
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
    for (int i = 0; i < 32; ++i)
        if (text_encoding_detail::HighControlRow[i] != 0 && text_encoding_detail::HighControlRow[i] == code)
            return 0x80 + i;
    return -1;
}

// Writes a NUL-terminated UTF-8 string into `out` (at most `size` bytes,
// cutting at a whole character); returns its length without the NUL.
std::size_t windows1252ToUtf8(const char* text, char* out, std::size_t size);
// Writes a NUL-terminated Windows-1252 string into `out` (at most `size`
// bytes); a character the code page lacks, or a malformed sequence, becomes
// `replacement`, or is left out when `replacement` is 0. Returns the length.
std::size_t utf8ToWindows1252(const char* text, char* out, std::size_t size, char replacement);

// Reads one UTF-8 character from [p, end): returns how many bytes it takes
// and sets `code`; 0 for a malformed, overlong or cut-off sequence or a
// surrogate (then `code` is left as it was).
constexpr std::size_t decodeUtf8(const char* p, const char* end, uint32_t& code) {
    if (p >= end) return 0;
    const auto lead = static_cast<unsigned char>(*p);
    std::size_t length = 0;
    uint32_t value = 0;
    uint32_t smallest = 0;  // below it the form is overlong
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;  // a stray continuation byte or an invalid lead
    }
    if (static_cast<std::size_t>(end - p) < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(p[i]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code = value;
    return length;
}

// How many characters a UTF-8 text holds, as a limit in characters counts
// them: a lead byte (or an ASCII one) and the continuation bytes it calls for
// are one, and so is every byte that starts no character and continues none
// (a continuation byte after a whole character or at the start, 0xF8-0xFF).
// Lone surrogates in their three-byte form count one, like any character.
std::size_t utf8CharacterCount(std::string_view text);
// Writes `code` as UTF-8 into `out` (up to four bytes, no NUL); returns how
// many bytes, 0 for a surrogate or a value above U+10FFFF.
constexpr std::size_t encodeUtf8(uint32_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    if (code > 0x10FFFF) return 0;
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

}  // namespace platform
