#include "tests/support/font_fixture.h"

#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "render/fonts.h"

namespace fontfixture {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

GlyphSpec glyphFromRows(const std::vector<std::string>& rows, int32_t leftBearing, int32_t rightBearing) {
    GlyphSpec glyph;
    glyph.width = rows.empty() ? 0 : static_cast<int32_t>(rows.front().size());
    glyph.bytesPerRow = (glyph.width + 1) / 2;
    glyph.leftBearing = leftBearing;
    glyph.rightBearing = rightBearing;
    for (const std::string& row : rows) {
        for (int32_t k = 0; k < glyph.bytesPerRow; ++k) {
            const int high = hexDigit(row[2 * k]);
            const int low = 2 * k + 1 < static_cast<int32_t>(row.size()) ? hexDigit(row[2 * k + 1]) : 0;
            glyph.image.push_back(static_cast<uint8_t>(high << 4 | low));
        }
    }
    return glyph;
}

GlyphSpec blankGlyph(int32_t width, int32_t leftBearing, int32_t rightBearing) {
    GlyphSpec glyph;
    glyph.width = width;
    glyph.leftBearing = leftBearing;
    glyph.rightBearing = rightBearing;
    return glyph;
}

void appendInt32(Bytes& bytes, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(bits >> shift));
}

Bytes fontFileBytes(const FontSpec& font) {
    Bytes bytes;
    appendInt32(bytes, font.height);
    for (int code = 32; code < 256; ++code) {
        const GlyphSpec& glyph = font.glyphs[code];
        appendInt32(bytes, glyph.width);
        appendInt32(bytes, glyph.bytesPerRow);
        appendInt32(bytes, glyph.leftBearing);
        appendInt32(bytes, glyph.rightBearing);
        bytes.insert(bytes.end(), glyph.image.begin(), glyph.image.end());
    }
    return bytes;
}

bool writeFontFile(const std::string& hostPath, const FontSpec& font) {
    const Bytes bytes = fontFileBytes(font);
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool createFontSlots() {
    if (fontSlots != nullptr) return true;
    fontSlots = static_cast<BitmapFont**>(platform::allocateMemory(sizeof(BitmapFont*) * FontCount));
    if (fontSlots == nullptr) return false;
    for (int i = 0; i < FontCount; ++i) fontSlots[i] = nullptr;
    return true;
}

void destroyFontSlots() {
    if (fontSlots == nullptr) return;
    for (int i = 0; i < FontCount; ++i) freeFont(i);
    platform::freeMemory(fontSlots);
    fontSlots = nullptr;
}

bool copyFontFiles(const std::string& fromHostFolder, const std::string& toHostFolder) {
    for (const char* name : FontFiles) {
        std::ifstream in(fromHostFolder + "/" + name, std::ios::binary);
        if (!in) return false;
        std::ofstream out(toHostFolder + "/" + name, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        if (!out) return false;
    }
    return true;
}

}  // namespace fontfixture
