// The program's own images: the window icon and the three cursors, kept as
// text pixel art (one character a pixel, a palette per image) so that they
// can be read and edited in the source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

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

// The football's colours, as the window icon and the busy cursor both draw
// it, lit from the top left.
inline constexpr PaletteEntry FootballColours[] = {
    {'K', 0xFF000000},  // outline
    {'P', 0xFF181818},  // patch in shadow
    {'D', 0xFF404040},  // patch in light
    {'S', 0xFF606060},  // seam
    {'M', 0xFF808080},  // leather in shadow
    {'G', 0xFFA0A0A0},
    {'L', 0xFFD0D0D0},
    {'W', 0xFFFFFFFF},  // leather in light
};

// An image's own colours followed by the football's, in that order (the
// .ico and .cur files number their colours as the palette lists them).
template <std::size_t Own>
constexpr std::array<PaletteEntry, Own + std::size(FootballColours)> withFootballColours(
    const PaletteEntry (&own)[Own]) {
    std::array<PaletteEntry, Own + std::size(FootballColours)> palette{};
    std::size_t next = 0;
    for (const PaletteEntry& entry : own) palette[next++] = entry;
    for (const PaletteEntry& entry : FootballColours) palette[next++] = entry;
    return palette;
}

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
