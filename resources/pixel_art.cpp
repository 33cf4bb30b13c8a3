/*
 * Finds an image by its resource number in a fixed list and turns its symbols into ARGB colours
 * one pixel at a time, giving 0, fully transparent, where there is no colour.
 */
#include "resources/resources.h"

namespace resources {

namespace {
constexpr const PixelArt* AllImages[] = {&IconArt, &ArrowCursorArt, &BallCursorArt, &HandCursorArt};
}

const PixelArt* findPixelArt(int resource) {
    for (const PixelArt* art : AllImages)
        if (art->resource == resource) return art;
    return nullptr;
}

uint32_t pixelArgb(const PixelArt& art, int x, int y) {
    // Checked before the rows are indexed, since a row has no symbols beyond its width.
    if (x < 0 || y < 0 || x >= art.width || y >= art.height) return 0;
    const char symbol = art.rows[y][x];
    for (int i = 0; i < art.paletteSize; ++i)
        if (art.palette[i].symbol == symbol) return art.palette[i].argb;
    return 0;
}

}  // namespace resources
