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

// Windows-1252 to Unicode. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD.
uint16_t windows1252ToUnicode(uint8_t byte);
// The Windows-1252 byte of a Unicode character, or -1 when the code page has
// none for it.
int unicodeToWindows1252(uint32_t code);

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
std::size_t decodeUtf8(const char* p, const char* end, uint32_t& code);
// How many characters a UTF-8 text holds, as a limit in characters counts
// them: a lead byte (or an ASCII one) and the continuation bytes it calls for
// are one, and so is every byte that starts no character and continues none
// (a continuation byte after a whole character or at the start, 0xF8-0xFF).
// Lone surrogates in their three-byte form count one, like any character.
std::size_t utf8CharacterCount(std::string_view text);
// Writes `code` as UTF-8 into `out` (up to four bytes, no NUL); returns how
// many bytes, 0 for a surrogate or a value above U+10FFFF.
std::size_t encodeUtf8(uint32_t code, char* out);

}  // namespace platform
