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
constexpr PaletteEntry BallPalette[] = {
    {'.', 0x00000000},  // transparent
    {'K', 0xFF000000},  // outline
    {'P', 0xFF181818},  // patch in shadow
    {'D', 0xFF404040},  // patch in light
    {'S', 0xFF606060},  // seam
    {'M', 0xFF808080},  // leather in shadow
    {'G', 0xFFA0A0A0},
    {'L', 0xFFD0D0D0},
    {'W', 0xFFFFFFFF},  // leather in light
};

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

const PixelArt ArrowCursorArt = {ArrowCursorResource, 32, 32, 0, 0, TwoColourPalette, static_cast<int>(std::size(TwoColourPalette)), ArrowRows};
const PixelArt BallCursorArt = {BallCursorResource, 32, 32, 0, 0, BallPalette, static_cast<int>(std::size(BallPalette)), BallRows};
const PixelArt HandCursorArt = {HandCursorResource, 32, 32, 0, 0, TwoColourPalette, static_cast<int>(std::size(TwoColourPalette)), HandRows};

}  // namespace resources
