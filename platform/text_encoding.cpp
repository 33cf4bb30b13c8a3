#include "platform/text_encoding.h"

#include <cstring>

namespace platform {

namespace {

// Windows-1252's 0x80-0x9F; 0 marks the five bytes the code page leaves out.
constexpr uint16_t HighControlRow[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

uint16_t windows1252ToUnicode(uint8_t byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    const uint16_t code = HighControlRow[byte - 0x80];
    return code != 0 ? code : 0xFFFD;
}

int unicodeToWindows1252(uint32_t code) {
    if (code == 0) return -1;  // it would end the text
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
    for (int i = 0; i < 32; ++i)
        if (HighControlRow[i] != 0 && HighControlRow[i] == code) return 0x80 + i;
    return -1;
}

std::size_t encodeUtf8(uint32_t code, char* out) {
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

std::size_t decodeUtf8(const char* p, const char* end, uint32_t& code) {
    if (p >= end) return 0;
    const auto lead = static_cast<unsigned char>(*p);
    std::size_t length;
    uint32_t value;
    uint32_t smallest;  // below it the form is overlong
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
                n = 1;  // skip the one byte that cannot start a character
            } else {
                byte = unicodeToWindows1252(code);
            }
            p += n;
            if (byte < 0) byte = static_cast<unsigned char>(replacement);
            if (byte != 0) out[length++] = static_cast<char>(byte);
        }
    }
    out[length] = '\0';
    return length;
}

}  // namespace platform
