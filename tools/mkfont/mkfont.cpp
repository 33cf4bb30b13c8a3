// mkfont: renders a TrueType face into the program's bitmap font format.
//
//   mkfont FACE.ttf PIXEL-SIZE OUT.fnt
//   mkfont --all FACE-FOLDER OUT-FOLDER    the seven fonts of font_set.h and
//                                          a manifest naming their sources
//
// Output: int32 height, then for the Windows-1252 codes 32 to 255 a record of
// int32 width, bytesPerRow, leftBearing, rightBearing followed by height rows
// of bytesPerRow bytes, two 4-bit coverage values a byte (high nibble first).
// All integers little-endian.
//
// Metrics. Every glyph image spans the whole line, the face's line height
// grown where needed so that no ink is cut off (baseline below the tallest
// ink), and is cut to the columns its ink covers. The reader puts two glyphs
//   max(0, G - rightBearing(P) - leftBearing(N))
// pixels apart, G being three quarters of the space's width. The real face
// puts (right side bearing of P) + (left side bearing of N) between the two
// inks, so with G split into a left and a right half,
//   leftBearing = left half - left side bearing,
//   rightBearing = right half - right side bearing
// gives back the face's own distances, except where two inks would overlap
// (the reader never lets images overlap). Overlaps come mostly from faint
// anti-aliased columns hanging over the pen origin or past the advance; such
// columns are dropped. Hinted rendering keeps advances and bitmap positions
// on whole pixels, so no rounding enters.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "tools/mkfont/font_set.h"

namespace {

constexpr int FirstCode = 32;
constexpr int CodeCount = 256 - FirstCode;

// The character a font code draws; 0 for none: DEL (0x7F) is a control
// code, and the five codes Windows-1252 leaves undefined are no characters
// (their glyphs stay empty rather than showing U+FFFD).
uint32_t unicodeOf(int code) {
    if (code == 0x7F) return 0;
    const uint16_t unicode = platform::windows1252ToUnicode(static_cast<uint8_t>(code));
    return unicode == 0xFFFD ? 0 : unicode;
}

struct Glyph {
    int32_t width = 0;
    int32_t bytesPerRow = 0;
    int32_t leftBearing = 0;
    int32_t rightBearing = 0;
    std::vector<uint8_t> image;
    // Ink position relative to the pen, before the bearings are settled.
    int32_t leftSide = 0;   // pen to the first ink column
    int32_t rightSide = 0;  // last ink column to the next pen position
    bool defined = false;
};

struct Font {
    int32_t height = 0;
    Glyph glyphs[CodeCount];
};

// A rendered glyph in 4-bit coverage, trimmed to its ink.
struct Ink {
    bool defined = false;  // the code is a character the face has
    int advance = 0;
    int columns = 0, rows = 0;
    int left = 0;          // pen to the first column
    int top = 0;           // baseline to the top row (upwards)
    std::vector<uint8_t> cells;  // rows * columns
};

int coverage4(int grey) { return (grey * 15 + 127) / 255; }

// The highest coverage (of 15) of a fringe column that may be dropped: under
// half, so no stroke is cut, only the anti-aliasing that a neighbour's ink
// would stand on.
constexpr int FringeCoverage = 6;

bool renderInk(FT_Face face, int code, Ink& ink) {
    const uint32_t unicode = unicodeOf(code);
    if (unicode == 0) return true;  // not a character: an empty glyph
    const FT_UInt index = FT_Get_Char_Index(face, unicode);
    if (index == 0) {
        std::fprintf(stderr, "mkfont: no glyph for code 0x%02X, left empty\n", code);
        return true;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_RENDER) != 0) {
        std::fprintf(stderr, "mkfont: cannot render code 0x%02X\n", code);
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    ink.defined = true;
    ink.advance = static_cast<int>((slot->advance.x + 32) >> 6);

    // The box of the cells that keep some coverage at 4 bits.
    const int width = static_cast<int>(bitmap.width);
    std::vector<int> columnPeak(static_cast<size_t>(width), 0);
    for (int r = 0; r < static_cast<int>(bitmap.rows); ++r) {
        const unsigned char* source = bitmap.buffer + static_cast<long>(r) * bitmap.pitch;
        for (int c = 0; c < width; ++c) columnPeak[c] = std::max(columnPeak[c], coverage4(source[c]));
    }
    // A faint fringe that reaches over the pen origin or past the advance
    // would make the reader's gap negative, which it cannot be: that fringe
    // is dropped, so the glyphs keep the face's spacing.
    int firstColumn = 0, lastColumn = width - 1;
    while (firstColumn <= lastColumn &&
           (columnPeak[firstColumn] == 0 ||
            (slot->bitmap_left + firstColumn < 0 && columnPeak[firstColumn] <= FringeCoverage)))
        ++firstColumn;
    while (lastColumn >= firstColumn &&
           (columnPeak[lastColumn] == 0 ||
            (slot->bitmap_left + lastColumn >= ink.advance && columnPeak[lastColumn] <= FringeCoverage)))
        --lastColumn;
    if (lastColumn < firstColumn) lastColumn = -1;
    int firstRow = INT32_MAX, lastRow = -1;
    for (int r = 0; r < static_cast<int>(bitmap.rows) && lastColumn >= 0; ++r) {
        const unsigned char* source = bitmap.buffer + static_cast<long>(r) * bitmap.pitch;
        for (int c = firstColumn; c <= lastColumn; ++c) {
            if (coverage4(source[c]) == 0) continue;
            firstRow = std::min(firstRow, r);
            lastRow = std::max(lastRow, r);
        }
    }
    if (lastColumn < 0) return true;  // no ink: the glyph only moves the pen
    ink.columns = lastColumn - firstColumn + 1;
    ink.rows = lastRow - firstRow + 1;
    ink.left = slot->bitmap_left + firstColumn;
    ink.top = slot->bitmap_top - firstRow;
    ink.cells.resize(static_cast<size_t>(ink.rows) * ink.columns);
    for (int r = 0; r < ink.rows; ++r) {
        const unsigned char* source = bitmap.buffer + static_cast<long>(firstRow + r) * bitmap.pitch + firstColumn;
        for (int c = 0; c < ink.columns; ++c)
            ink.cells[static_cast<size_t>(r) * ink.columns + c] = static_cast<uint8_t>(coverage4(source[c]));
    }
    return true;
}

// Places an ink on the line, baseline at row `ascent`, and packs it.
void makeGlyph(const Ink& ink, int ascent, int height, Glyph& glyph) {
    glyph.defined = ink.defined;
    if (!ink.defined) return;
    if (ink.columns == 0) {
        glyph.width = ink.advance;
        return;
    }
    glyph.width = ink.columns;
    glyph.bytesPerRow = (glyph.width + 1) / 2;
    glyph.leftSide = ink.left;
    glyph.rightSide = ink.advance - ink.left - ink.columns;
    glyph.image.assign(static_cast<size_t>(height) * glyph.bytesPerRow, 0);
    for (int r = 0; r < ink.rows; ++r) {
        const int row = ascent - ink.top + r;
        for (int i = 0; i < ink.columns; ++i) {
            const uint8_t value = ink.cells[static_cast<size_t>(r) * ink.columns + i];
            uint8_t& byte = glyph.image[static_cast<size_t>(row) * glyph.bytesPerRow + i / 2];
            byte = static_cast<uint8_t>(byte | ((i % 2 == 0) ? value << 4 : value));
        }
    }
}

bool buildFont(const std::string& facePath, int pixelSize, Font& font) {
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "mkfont: FreeType does not start\n");
        return false;
    }
    FT_Face face = nullptr;
    bool ok = FT_New_Face(library, facePath.c_str(), 0, &face) == 0;
    if (!ok) std::fprintf(stderr, "mkfont: cannot open %s\n", facePath.c_str());
    if (ok && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        std::fprintf(stderr, "mkfont: %s has no size %d\n", facePath.c_str(), pixelSize);
        ok = false;
    }
    std::vector<Ink> inks(CodeCount);
    for (int code = FirstCode; code < 256 && ok; ++code) ok = renderInk(face, code, inks[code - FirstCode]);
    if (ok) {
        // The line: the face's line height, grown where some glyph's ink
        // (an accent over a capital, a cedilla) would not fit in it.
        int ascent = 0, descent = 0;
        for (const Ink& ink : inks) {
            if (ink.columns == 0) continue;
            ascent = std::max(ascent, ink.top);
            descent = std::max(descent, ink.rows - ink.top);
        }
        const int lineHeight = static_cast<int>((face->size->metrics.height + 32) >> 6);
        font.height = std::max(lineHeight, ascent + descent);
        for (int code = FirstCode; code < 256; ++code)
            makeGlyph(inks[code - FirstCode], ascent, font.height, font.glyphs[code - FirstCode]);

        // Settle the bearings: the nominal gap G, split in two halves.
        const int32_t gap = 3 * font.glyphs[0].width / 4;
        const int32_t leftHalf = gap / 2;
        const int32_t rightHalf = gap - leftHalf;
        for (Glyph& glyph : font.glyphs) {
            if (!glyph.defined) continue;
            glyph.leftBearing = leftHalf - glyph.leftSide;
            glyph.rightBearing = rightHalf - glyph.rightSide;
        }
    }
    FT_Done_FreeType(library);  // also releases the face
    return ok;
}

void appendInt32(std::vector<uint8_t>& bytes, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(bits >> shift));
}

bool writeFont(const Font& font, const std::string& outPath) {
    std::vector<uint8_t> bytes;
    appendInt32(bytes, font.height);
    for (const Glyph& glyph : font.glyphs) {
        appendInt32(bytes, glyph.width);
        appendInt32(bytes, glyph.bytesPerRow);
        appendInt32(bytes, glyph.leftBearing);
        appendInt32(bytes, glyph.rightBearing);
        bytes.insert(bytes.end(), glyph.image.begin(), glyph.image.end());
    }
    std::FILE* file = std::fopen(outPath.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "mkfont: cannot write %s\n", outPath.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) std::fprintf(stderr, "mkfont: writing %s failed\n", outPath.c_str());
    return written && closed;
}

bool makeFont(const std::string& facePath, int pixelSize, const std::string& outPath) {
    static Font font;  // large; one at a time
    font = Font{};
    if (!buildFont(facePath, pixelSize, font)) return false;
    if (!writeFont(font, outPath)) return false;
    std::printf("%s: %s at %d px, height %d\n", outPath.c_str(), facePath.c_str(), pixelSize, font.height);
    return true;
}

bool makeAll(const std::string& faceFolder, const std::string& outFolder) {
    std::string manifest;
    for (const mkfont::FontRecipe& recipe : mkfont::FontRecipes) {
        const std::string facePath = faceFolder + "/" + recipe.face;
        if (!makeFont(facePath, recipe.pixelSize, outFolder + "/" + recipe.file)) return false;
        manifest += std::string(recipe.file) + " " + facePath + " " + std::to_string(recipe.pixelSize) + "\n";
    }
    const std::string manifestPath = outFolder + "/" + mkfont::ManifestName;
    std::FILE* file = std::fopen(manifestPath.c_str(), "w");
    if (!file) return false;
    const bool written = std::fputs(manifest.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
}

int usage() {
    std::fprintf(stderr,
                 "usage: mkfont FACE.ttf PIXEL-SIZE OUT.fnt\n"
                 "       mkfont --all FACE-FOLDER OUT-FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    const std::string first = argv[1];
    if (first == "--all") return makeAll(argv[2], argv[3]) ? 0 : 1;
    char* end = nullptr;
    const long pixelSize = std::strtol(argv[2], &end, 10);
    if (!end || *end != 0 || pixelSize < 4 || pixelSize > 255) return usage();
    return makeFont(first, static_cast<int>(pixelSize), argv[3]) ? 0 : 1;
}
