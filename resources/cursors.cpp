// The three cursors, 32 by 32, hot spot at the top-left pixel.
#include <iterator>

#include "resources/resources.h"

namespace resources {

namespace {

// Two colours and a transparent background, as a monochrome cursor has.
constexpr PaletteEntry TwoColourPalette[] = {
    {'.', 0x00000000},  // transparent
    {'X', 0xFF000000},  // black outline
    {'#', 0xFFFFFFFF},  // white fill
};

// The busy cursor's: the football on a transparent background.
constexpr PaletteEntry Transparent[] = {{'.', 0x00000000}};
// Nine entries: '.' at index 0, then the football's eight, from 'K' at 1 to 'W' at 8. It is a
// named object at namespace scope because BallCursorArt keeps only the pointer from data(); an
// array built inside that initialiser would be gone once the initialiser ended.
constexpr auto BallPalette = withFootballColours(Transparent);

// Each string must hold 32 symbols, and all 32 strings must be there. The compiler rejects a 33rd
// row but not a short or missing one, and pixelArgb indexes rows[y][x] on the strength of width
// and height alone. Row 2, for instance, has 'X' at x 0, '#' at 1, 'X' at 2 and '.' from 3 on:
// black, white, black, then transparent.
constexpr const char* ArrowRows[32] = {
    "X...............................",
    "XX..............................",
    "X#X.............................",
    "X##X............................",
    "X###X...........................",
    "X####X..........................",
    "X#####X.........................",
    "X######X........................",
    "X#######X.......................",
    "X########X......................",
    "X#####XXXXX.....................",
    "X##X##X.........................",
    "X#X.X##X........................",
    "XX..X##X........................",
    "X....X##X.......................",
    ".....X##X.......................",
    "......X##X......................",
    "......X##X......................",
    ".......XX.......................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
};

// Drawn in the top-left 16 columns and 21 rows, with '.' filling the rest of the 32 by 32. The
// letters are the arrow's, so both images share TwoColourPalette: a new letter here needs an entry
// there, or pixelArgb returns 0 and the pixel becomes a hole.
constexpr const char* HandRows[32] = {
    ".XX.............................",
    "X##X............................",
    "X##X............................",
    "X##X............................",
    "X##XXX..........................",
    "X##X##XXX.......................",
    "X##X##X##X......................",
    "X##X##X##XXX....................",
    "X##X##X##X##X...................",
    "X##X##X##X##X...................",
    "X###########X...................",
    "X###########XXX.................",
    "X###########X##X................",
    "X##############X................",
    "X#############X.................",
    "X############X..................",
    ".X###########X..................",
    ".X##########X...................",
    "..X#########X...................",
    "..X#########X...................",
    "..XXXXXXXXXXX...................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
};

// The busy cursor: a football, lit from the top left.
constexpr const char* BallRows[32] = {
    "..............KKKK..............",
    "..........KKKKKKKKKKKK..........",
    "........KKKDSSWWWWSSDKKK........",
    ".......KKDDWWSSSSSSWWDDKK.......",
    ".....KKKDDDWWWWSSWWWWDDPKKK.....",
    "....KKDDDDDWWWWSSWWWWDDDPPKK....",
    "....KDDDDDWWWWWSSWWWWWDDPPPK....",
    "...KKDDDDDWWWWWSSWWWWWDDPPPKK...",
    "..KKSWWWWWWWWWWSSWWWWWWWLLLSKK..",
    "..KWSWWWWWWWWWWSSWWWWWWLLLLSGK..",
    ".KKWSWWWWWWWWWWSSWWWWWWLLLLSGKK.",
    ".KWWSWWWWWWWWWWDDWWWWWLLLLLSGGK.",
    ".KWWSSSWWWWWWWDDDDWWWWLLLSSSGGK.",
    ".KWSSWWSSSWWDDDDDDDDWLSSSLLSSGK.",
    "KKSSWWWWWWSDDDDDDDDDDSLLLLGGSSKK",
    "KKSWWWWWWWWDDDDDDDDDPLLLLLGGGSKK",
    "KKWWWWWWWWWWDDDDDDDPLLLLLGGGGGKK",
    "KKDDWWWWWWWWDDDDDDPPLLLLGGGGPPKK",
    ".KDDDWWWWWWWDDDDPPPPLLLGGGGPPPK.",
    ".KDDDDWWWWWWWDDPPPPLLLLGGGPPPPK.",
    ".KDDDDWWWWWWSLLLLLLSLLGGGGPPPPK.",
    ".KKPDWWWWWWSSLLLLLLSSGGGGGGPPKK.",
    "..KPPLLLLLLSLLLLLLLGSGGGGGMPPK..",
    "..KKPLLLLLSLLLLLLLGGGSGGGMMPKK..",
    "...KKSSLLSSLLLLLGGGGGSSGMSSKK...",
    "....KLSSSSLLLGGGGGGGGGSSSSMK....",
    "....KKGGGSGGGGGGGGGGGMSMMMKK....",
    ".....KKKGGSGGGPPPPGMMSMMKKK.....",
    ".......KKGSGGPPPPPPMMSMKK.......",
    "........KKKSPPPPPPPPSKKK........",
    "..........KKKKKKKKKKKK..........",
    "..............KKKK..............",
};

}  // namespace

// The header's extern declaration gives this const object external linkage; without that include
// it would be private to this file and pixel_art.cpp could not link to it. The values fill
// PixelArt by position, and the first five are all ints, so two swapped ones would still compile.
const PixelArt ArrowCursorArt = {ArrowCursorResource, 32, 32, 0, 0, TwoColourPalette, static_cast<int>(std::size(TwoColourPalette)), ArrowRows};
// Row 0 of the ball starts at x 14, so the hot spot (0, 0) falls in the transparent corner,
// outside the drawing.
const PixelArt BallCursorArt = {BallCursorResource, 32, 32, 0, 0, BallPalette.data(), static_cast<int>(BallPalette.size()), BallRows};
// The fingertip's outline starts at x 1, so the hot spot (0, 0) is the transparent pixel just left
// of it.
const PixelArt HandCursorArt = {HandCursorResource, 32, 32, 0, 0, TwoColourPalette, static_cast<int>(std::size(TwoColourPalette)), HandRows};

}  // namespace resources
