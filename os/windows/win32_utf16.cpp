#include "os/windows/win32_utf16.h"

#include <cstdint>
#include <cstring>

#include "platform/text_encoding.h"

namespace wide {

namespace {

constexpr uint32_t SurrogateFirst = 0xD800, LowSurrogateFirst = 0xDC00, SurrogateLast = 0xDFFF;

bool isSurrogate(uint32_t code) { return code >= SurrogateFirst && code <= SurrogateLast; }

// A lone surrogate's three-byte form (ED A0..BF 80..BF), which strict UTF-8
// refuses: 0 when `p` does not start one.
std::size_t readSurrogate(const char* p, const char* end, uint32_t& code) {
    if (end - p < 3) return 0;
    const auto b0 = static_cast<unsigned char>(p[0]), b1 = static_cast<unsigned char>(p[1]),
               b2 = static_cast<unsigned char>(p[2]);
    if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
    code = 0xD000 | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    return 3;
}

}  // namespace

bool fromUtf8(const char* text, Unit* out, std::size_t size) {
    if (text == nullptr || out == nullptr || size == 0) return false;
    const char* end = text + std::strlen(text);
    std::size_t length = 0;
    for (const char* p = text; p < end;) {
        uint32_t code = 0;
        std::size_t n = readSurrogate(p, end, code);
        if (n == 0) n = platform::decodeUtf8(p, end, code);
        if (n == 0) return false;
        p += n;
        const std::size_t units = code >= 0x10000 ? 2 : 1;
        if (length + units >= size) return false;
        if (units == 2) {
            code -= 0x10000;
            out[length++] = static_cast<Unit>(SurrogateFirst + (code >> 10));
            out[length++] = static_cast<Unit>(LowSurrogateFirst + (code & 0x3FF));
        } else {
            out[length++] = static_cast<Unit>(code);
        }
    }
    out[length] = 0;
    return true;
}

bool toUtf8(const Unit* text, char* out, std::size_t size) {
    if (text == nullptr || out == nullptr || size == 0) return false;
    std::size_t length = 0;
    for (const Unit* p = text; *p != 0; ++p) {
        uint32_t code = static_cast<uint16_t>(*p);
        const uint32_t next = static_cast<uint16_t>(p[1]);
        if (code < LowSurrogateFirst && isSurrogate(code) && next >= LowSurrogateFirst && next <= SurrogateLast) {
            code = 0x10000 + ((code - SurrogateFirst) << 10) + (next - LowSurrogateFirst);
            ++p;
        }
        char bytes[4];
        std::size_t n;
        if (isSurrogate(code)) {  // a lone one keeps its three-byte form
            bytes[0] = static_cast<char>(0xED);
            bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
            n = 3;
        } else {
            n = platform::encodeUtf8(code, bytes);
        }
        if (length + n >= size) return false;
        std::memcpy(out + length, bytes, n);
        length += n;
    }
    out[length] = '\0';
    return true;
}

void fromWindows1252(const char* text, Unit* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    std::size_t length = 0;
    for (const char* p = text; p != nullptr && *p != '\0' && length + 1 < size; ++p)
        out[length++] = static_cast<Unit>(platform::windows1252ToUnicode(static_cast<uint8_t>(*p)));
    out[length] = 0;
}

const Unit* afterProgramName(const Unit* commandLine) {
    const Unit* p = commandLine;
    if (p == nullptr) return nullptr;
    if (*p == u'"') {
        ++p;
        while (*p != 0 && *p != u'"') ++p;
        if (*p == u'"') ++p;
    } else {
        while (*p != 0 && *p != u' ' && *p != u'\t') ++p;
    }
    while (*p == u' ' || *p == u'\t') ++p;
    return p;
}

}  // namespace wide
