// The program's own images: the window icon and the three cursors, kept as
// text pixel art (one character a pixel, a palette per image) so that they
// can be read and edited in the source.
#pragma once

#include <cstdint>

namespace resources {

enum : int {
    IconResource = 100,
    ArrowCursorResource = 101,
    BallCursorResource = 102,
    HandCursorResource = 103,
};

struct PaletteEntry {
    char symbol;
    uint32_t argb;  // alpha 0: transparent
};

struct PixelArt {
    int resource;
    int width;
    int height;
    int hotSpotX;
    int hotSpotY;
    const PaletteEntry* palette;
    int paletteSize;
    const char* const* rows;  // `height` rows of `width` symbols each
};

extern const PixelArt IconArt;
extern const PixelArt ArrowCursorArt;
extern const PixelArt BallCursorArt;
extern const PixelArt HandCursorArt;

// nullptr when the program has no image with this number.
const PixelArt* findPixelArt(int resource);
// The colour of one pixel; transparent for a symbol missing from the palette.
uint32_t pixelArgb(const PixelArt& art, int x, int y);

}  // namespace resources
