// The seven font files the program draws with, and what each is made from:
// a free TrueType face and a pixel size (the em square in pixels).
#pragma once

namespace mkfont {

struct FontRecipe {
    const char* file;      // the name the program loads
    const char* face;      // a TrueType file of the fonts-liberation set
    int pixelSize;
};

// The narrow face at 12 and 13 pixels: font 1 is the text of every widget and
// must stay within about 16 rows to sit centred in a 20-row button and to fit
// a 17-row line pitch.
constexpr FontRecipe FontRecipes[] = {
    {"arial_narrow_10.fnt", "LiberationSansNarrow-Regular.ttf", 12},
    {"arial_narrow_11.fnt", "LiberationSansNarrow-Regular.ttf", 13},
    {"arial_14.fnt", "LiberationSans-Regular.ttf", 14},
    {"arial_16.fnt", "LiberationSans-Regular.ttf", 16},
    {"arial_18.fnt", "LiberationSans-Regular.ttf", 18},
    {"trade_cond_24_bold.fnt", "LiberationSansNarrow-Bold.ttf", 24},
    {"trade_cond_28_bold.fnt", "LiberationSansNarrow-Bold.ttf", 28},
};

// Written beside the fonts: one line per font, "file face-path pixel-size".
constexpr const char* ManifestName = "fonts.txt";

}  // namespace mkfont
