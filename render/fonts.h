// Anti-aliased bitmap fonts: seven slots, one per font file, each glyph a
// 4-bit coverage image. Text is Windows-1252; codes below 32 are never drawn.
#pragma once

#include <cstdint>

class BaseDirectory;

constexpr int FontCount = 7;
extern const char* const FontFiles[FontCount];

// Image rows top to bottom, bytesPerRow bytes each; pixel k of a row is the
// high nibble of byte k / 2 when k is even, the low nibble when odd.
struct Glyph {
    int32_t width = 0;         // image width, also the base advance
    int32_t bytesPerRow = 0;   // 0: no image
    int32_t leftBearing = 0;   // taken off the gap in front
    int32_t rightBearing = 0;  // taken off the gap behind
    uint8_t* image = nullptr;  // height * bytesPerRow bytes, owned
};

struct BitmapFont {
    int32_t height = 0;  // rows of every glyph image; the line height
    Glyph glyphs[256];   // codes 0 to 31 stay zero
};

// The seven slots, created by openGraphics; nullptr while closed.
extern BitmapFont** fontSlots;

int32_t loadFont(const BaseDirectory& base, int fontIndex);
void freeFont(int fontIndex);
int32_t fontHeight(int fontIndex);
int32_t textWidth(int fontIndex, const char* text);
int32_t charSpacing(int fontIndex, const char* text, int position);
int32_t drawText(int16_t x, int16_t y, int fontIndex, uint16_t colour, const char* text);
