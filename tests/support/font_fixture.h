// Hand-made font files for tests, in the ".fnt" layout the font loader reads:
// int32 height, then for codes 32 to 255 a record of int32 width,
// bytesPerRow, leftBearing, rightBearing and height * bytesPerRow image bytes
// (the image only when bytesPerRow is not 0); all integers little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fontfixture {

using Bytes = std::vector<uint8_t>;

struct GlyphSpec {
    int32_t width = 0;
    int32_t bytesPerRow = 0;  // 0: no image
    int32_t leftBearing = 0;
    int32_t rightBearing = 0;
    Bytes image;              // written as it is, whatever its length
};

struct FontSpec {
    int32_t height = 0;
    GlyphSpec glyphs[256];  // codes 32 to 255 are written
};

// A glyph drawn as rows of hex digits, one coverage nibble per pixel
// ({"0F", "8F"} is 2 by 2); width and bytesPerRow follow from the rows.
GlyphSpec glyphFromRows(const std::vector<std::string>& rows, int32_t leftBearing = 0, int32_t rightBearing = 0);
// A glyph without an image: it only advances the pen.
GlyphSpec blankGlyph(int32_t width, int32_t leftBearing = 0, int32_t rightBearing = 0);

void appendInt32(Bytes& bytes, int32_t value);
Bytes fontFileBytes(const FontSpec& font);
bool writeFontFile(const std::string& hostPath, const FontSpec& font);

// The table of seven font slots, empty, as openGraphics makes it; and its
// release (fonts in it are freed first).
bool createFontSlots();
void destroyFontSlots();

// Copies the font files of a folder (e.g. the generated ones) into another.
bool copyFontFiles(const std::string& fromHostFolder, const std::string& toHostFolder);

}  // namespace fontfixture

// The folder the build generates the seven font files into; available in the
// test programs, which know their build folder.
#ifdef FV_BUILD_DIR
#define FV_GENERATED_FONT_DIR FV_BUILD_DIR "/fonts"
#endif
