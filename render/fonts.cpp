// Anti-aliased bitmap fonts: loading the seven font files into their slots,
// measuring text and blending glyphs into the back buffer.
#include "render/fonts.h"

#include <cstddef>
#include <limits>
#include <new>

#include "files/data_file.h"
#include "files/source_check.h"
#include "platform/graphics.h"
#include "platform/platform.h"
#include "render/primitives.h"

const char* const FontFiles[FontCount] = {
    "arial_narrow_10.fnt",    "arial_narrow_11.fnt",    "arial_14.fnt", "arial_16.fnt", "arial_18.fnt",
    "trade_cond_24_bold.fnt", "trade_cond_28_bold.fnt",
};

BitmapFont** fontSlots = nullptr;

namespace {

constexpr int FirstStoredCode = 32;
constexpr int SpaceCode = 32;

const BitmapFont* fontIn(int fontIndex) {
    if (fontSlots == nullptr || fontIndex < 0 || fontIndex >= FontCount) return nullptr;
    return fontSlots[fontIndex];
}

int32_t clampToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int16_t clampToInt16(int64_t value) {
    if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (value < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(value);
}

// Reads the glyph records of an open font file into font. unread is what is
// left of the file: every size field is checked against it before anything
// is allocated, so a damaged or hostile file is refused instead of making us
// allocate for, or read past, an image that is not there.
int32_t readFontBody(DataFile& file, BitmapFont& font) {
    int64_t unread = file.remaining();
    if (unread < 0) return ResultFontReadFailed;

    if (!file.readInt32(font.height)) return ResultFontReadFailed;
    unread -= 4;
    if (font.height < 0) return ResultFontReadFailed;

    for (int code = FirstStoredCode; code < 256; ++code) {
        Glyph& glyph = font.glyphs[code];
        if (!file.readInt32(glyph.width) || !file.readInt32(glyph.bytesPerRow) ||
            !file.readInt32(glyph.leftBearing) || !file.readInt32(glyph.rightBearing))
            return ResultFontReadFailed;
        unread -= 16;
        // A negative width would move the pen backwards.
        if (glyph.width < 0 || glyph.bytesPerRow < 0) return ResultFontReadFailed;
        if (glyph.bytesPerRow == 0) continue;

        // A row must hold every pixel of the glyph, or drawing would read
        // past the image.
        if (glyph.bytesPerRow < (static_cast<int64_t>(glyph.width) + 1) / 2) return ResultFontReadFailed;
        const int64_t size = static_cast<int64_t>(font.height) * glyph.bytesPerRow;  // cannot overflow
        if (size > unread || size > std::numeric_limits<int32_t>::max()) return ResultFontReadFailed;
        if (size == 0) continue;  // no rows: nothing to keep

        glyph.image = static_cast<uint8_t*>(platform::allocateMemory(static_cast<std::size_t>(size)));
        if (glyph.image == nullptr) return ResultNoGlyphMemory;
        if (!file.readBlock(glyph.image, static_cast<int32_t>(size))) return ResultFontReadFailed;
        unread -= size;
    }
    return ResultDone;
}

// The last background pixel that blending decoded, with its channels: a run
// of equal background pixels is decoded once.
struct BlendCache {
    uint16_t pixel = 0;
    int red = 0;
    int green = 0;
    int blue = 0;

    void decode(uint16_t value) {
        if (value == pixel) return;
        pixel = value;
        red = (value >> 7) & 0xF8;
        green = (value >> 2) & 0xF8;
        blue = (value << 3) & 0xF8;
    }
};

struct TextColour {
    uint16_t value;
    int red;
    int green;
    int blue;
};

// Blends one glyph with the top-left corner of its box at (left, top). Text
// keeps off the buffer's last column and last row.
void drawGlyph(int64_t left, int top, int32_t height, const Glyph& glyph, const TextColour& colour,
               BlendCache& cache) {
    const int64_t width = glyph.width;
    if (width <= 0 || height <= 0) return;
    const int64_t right = left + width - 1;
    const int64_t bottom = static_cast<int64_t>(top) + height - 1;
    if (right < 0 || left >= frameBuffer.width || bottom < 0 || top >= frameBuffer.height) return;

    int16_t x1 = clampToInt16(left), y1 = static_cast<int16_t>(top);
    int16_t x2 = clampToInt16(right), y2 = clampToInt16(bottom);
    clipToBuffer(x1, y1, x2, y2);

    const int64_t firstColumn = left < 0 ? -left : 0;
    const int64_t endColumn = width < frameBuffer.width - 1 - left ? width : frameBuffer.width - 1 - left;
    const int64_t firstRow = top < 0 ? -static_cast<int64_t>(top) : 0;
    const int64_t endRow = height < frameBuffer.height - 1 - top ? height : frameBuffer.height - 1 - top;
    const std::ptrdiff_t pitch = frameBuffer.stride / 2;

    for (int64_t j = firstRow; j < endRow; ++j) {
        const uint8_t* source = glyph.image + j * glyph.bytesPerRow;
        // Indexed from the first visible column: an address left of the
        // buffer is never formed.
        uint16_t* target = frameBuffer.pixels + (top + j) * pitch + (left + firstColumn);
        for (int64_t i = firstColumn; i < endColumn; ++i) {
            const uint8_t packed = source[i >> 1];
            const int coverage = (i & 1) ? (packed & 0x0F) : (packed >> 4);
            uint16_t& pixel = target[i - firstColumn];
            if (coverage == 0) continue;
            if (coverage == 15) {
                pixel = colour.value;
                continue;
            }
            cache.decode(pixel);
            const int keep = 15 - coverage;
            const int red = (cache.red * keep + colour.red * coverage) / 15;
            const int green = (cache.green * keep + colour.green * coverage) / 15;
            const int blue = (cache.blue * keep + colour.blue * coverage) / 15;
            pixel = static_cast<uint16_t>(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
        }
    }
}

}  // namespace

int32_t loadFont(const BaseDirectory& base, int fontIndex) {
    if (fontIndex < 0 || fontIndex >= FontCount) return ResultFontNotOpened;
    if (fontSlots == nullptr) return ResultNoFontTable;
    freeFont(fontIndex);  // a font loaded twice must not leak the first

    // A font the medium's SHA256SUMS lists must be the one it lists: one
    // that is not is a font that cannot be read.
    switch (checkDataFile(base, FontFiles[fontIndex]).verdict) {
    case SourceVerdict::Unchecked:
    case SourceVerdict::Whole: break;
    case SourceVerdict::Missing: return ResultFontNotOpened;
    default: return ResultFontReadFailed;
    }

    DataFile file;
    if (!file.open(base, FontFiles[fontIndex], 0, 2)) return ResultFontNotOpened;

    void* memory = platform::allocateMemory(sizeof(BitmapFont));
    if (memory == nullptr) {
        file.close();
        return ResultNoFontMemory;
    }
    fontSlots[fontIndex] = new (memory) BitmapFont{};

    const int32_t code = readFontBody(file, *fontSlots[fontIndex]);
    file.close();
    if (code != ResultDone) freeFont(fontIndex);
    return code;
}

void freeFont(int fontIndex) {
    if (fontSlots == nullptr || fontIndex < 0 || fontIndex >= FontCount) return;
    BitmapFont* font = fontSlots[fontIndex];
    if (font == nullptr) return;
    for (Glyph& glyph : font->glyphs)
        if (glyph.image != nullptr) platform::freeMemory(glyph.image);
    font->~BitmapFont();
    platform::freeMemory(font);
    fontSlots[fontIndex] = nullptr;
}

int32_t fontHeight(int fontIndex) {
    if (!graphicsReady()) return ResultNotReady;
    const BitmapFont* font = fontIn(fontIndex);
    return font ? font->height : 0;
}

int32_t charSpacing(int fontIndex, const char* text, int position) {
    const BitmapFont* font = fontIn(fontIndex);
    if (font == nullptr || text == nullptr || position < 1) return 0;
    const auto next = static_cast<unsigned char>(text[position]);
    if (next == 0) return 0;
    const auto previous = static_cast<unsigned char>(text[position - 1]);
    const int64_t gap = 3 * static_cast<int64_t>(font->glyphs[SpaceCode].width) / 4 -
                        font->glyphs[previous].rightBearing - font->glyphs[next].leftBearing;
    return gap < 0 ? 0 : clampToInt32(gap);
}

int32_t textWidth(int fontIndex, const char* text) {
    if (!graphicsReady()) return ResultNotReady;
    const BitmapFont* font = fontIn(fontIndex);
    if (font == nullptr || text == nullptr) return 0;
    int64_t width = 0;
    for (int i = 0; text[i] != 0; ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        if (code < FirstStoredCode) continue;
        // Summed in 64 bits: a width and a spacing may each come close to the 32-bit limit.
        width += static_cast<int64_t>(font->glyphs[code].width) + charSpacing(fontIndex, text, i + 1);
    }
    return clampToInt32(width);
}

int32_t drawText(int16_t x, int16_t y, int fontIndex, uint16_t colour, const char* text) {
    if (!graphicsReady()) return ResultNotReady;
    if (text == nullptr) return ResultNoText;
    const BitmapFont* font = fontIn(fontIndex);
    if (font == nullptr) return ResultFontSlotEmpty;

    const TextColour textColour{colour, (colour >> 7) & 0xF8, (colour >> 2) & 0xF8, (colour << 3) & 0xF8};
    BlendCache cache;
    int64_t pen = x;  // widths are never negative, so the pen only moves right
    for (int i = 0; text[i] != 0 && pen < frameBuffer.width; ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        if (code < FirstStoredCode) continue;
        const Glyph& glyph = font->glyphs[code];
        if (code != SpaceCode && glyph.image != nullptr) drawGlyph(pen, y, font->height, glyph, textColour, cache);
        pen += static_cast<int64_t>(glyph.width) + charSpacing(fontIndex, text, i + 1);
    }
    return ResultDone;
}
