// The whole-number scale at which a desktop back-end shows the program's
// picture on a dense screen: every back-buffer pixel becomes an N by N block
// of screen pixels, and pointer positions are divided by N again. Everything
// the core sees (work area, client size, metrics, messages) stays in
// back-buffer pixels.
//
// The rule, the same on every desktop back-end:
//  1. FVSETUP_SCALE set to exactly "1", "2", "3" or "4" gives that scale, as
//     the user asked, even where the window then does not fit; any other
//     value counts as unset.
//  2. Otherwise the display's DPI asks for DPI / 96, rounded down (96 DPI is
//     1; unknown counts as 96), and the scale is the largest N, at most that
//     and at most 4, at which N times the window's outer size (the picture
//     with its frame and caption, in back-buffer pixels) fits the work area.
//  3. Never below 1.
#pragma once

namespace display {

constexpr int MaxScale = 4;
constexpr int BaseDpi = 96;
// The picture the program opens its window for, the size to fit.
constexpr int PictureWidth = 640;
constexpr int PictureHeight = 480;

// 1 to 4 for a valid FVSETUP_SCALE value, 0 for anything else (or none).
int requestedScale(const char* value);

// The scale by the rule above; `requested` is FVSETUP_SCALE's value or null,
// dpi the display's horizontal DPI (0 or less when unknown).
int chooseScale(const char* requested, float dpi, int workWidth, int workHeight, int outerWidth, int outerHeight);

}  // namespace display
