/*
 * Counts UTF-8 characters and converts text between Windows-1252 and UTF-8, one character at a
 * time through the header's coders, with both converters stopping early when the output buffer is
 * full.
 */
#include "platform/text_encoding.h"

#include <cstring>

namespace platform {

std::size_t utf8CharacterCount(std::string_view text) {
    std::size_t characters = 0;
    int continuationsDue = 0;  // what the last lead byte still calls for
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80 && continuationsDue > 0) {
            --continuationsDue;
            continue;
        }
        ++characters;
        // A new lead byte drops whatever the last one was still owed: E2 82 41 counts 2, E2 82 AC
        // counts 1.
        continuationsDue = byte >= 0xF8 ? 0 : byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    }
    return characters;
}

std::size_t windows1252ToUtf8(const char* text, char* out, std::size_t size) {
    if (size == 0) return 0;
    std::size_t length = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        char bytes[4];
        const std::size_t n = encodeUtf8(windows1252ToUnicode(static_cast<uint8_t>(*p)), bytes);
        // Stopping at equality keeps a byte for the NUL: the three-byte euro sign fits a size of
        // 4, not 3.
        if (length + n >= size) break;
        std::memcpy(out + length, bytes, n);
        length += n;
    }
    out[length] = '\0';
    return length;
}

std::size_t utf8ToWindows1252(const char* text, char* out, std::size_t size, char replacement) {
    if (size == 0) return 0;
    std::size_t length = 0;
    if (text != nullptr) {
        const char* end = text + std::strlen(text);
        for (const char* p = text; p < end && length + 1 < size;) {
            uint32_t code = 0;
            std::size_t n = decodeUtf8(p, end, code);
            int byte = -1;
            if (n == 0) {
                // Keeps the loop moving; a cut-off E2 82 gives two replacements, one per byte.
                n = 1;  // skip the one byte that cannot start a character
            } else {
                byte = unicodeToWindows1252(code);
            }
            p += n;
            if (byte < 0) byte = static_cast<unsigned char>(replacement);
            // Zero can only come from replacement, since unicodeToWindows1252 returns -1 for code
            // 0.
            if (byte != 0) out[length++] = static_cast<char>(byte);
        }
    }
    out[length] = '\0';
    return length;
}

}  // namespace platform
