// The whole-number scale at which a desktop back-end shows the program's
// picture on a dense screen: every back-buffer pixel becomes an N by N block
// of screen pixels, and pointer positions are divided by N again. Everything
// the core sees (work area, client size, metrics, messages) stays in
// back-buffer pixels; the window's frame and caption keep their size.
//
// The rule, the same on every desktop back-end:
//  1. FVSETUP_SCALE set to exactly "1", "2", "3" or "4" gives that scale, as
//     the user asked, even where the window then does not fit; any other
//     value counts as unset.
//  2. Otherwise the display's DPI asks for DPI / 96 rounded to the nearest
//     whole number, halves up: below 144 DPI (150%) 1, from 144 to below 240
//     2, from 240 to below 336 3, from 336 on 4; unknown counts as 96. The
//     scale is the largest N, at most that and at most 4, at which the window
//     fits the work area: N times the picture, plus the frame and caption
//     once.
//  3. Never below 1.
//
// A window the program centres on the work area it sees in back-buffer
// pixels is centred exactly on the screen's work area at every scale, as at
// scale 1 (positionOnScreen).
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
// dpi the display's horizontal DPI (0 or less when unknown); the frame sizes
// are what the frame and caption add to the picture across and down (twice
// the frame width; the caption and twice the frame height).
int chooseScale(const char* requested, float dpi, int workWidth, int workHeight, int frameWidth, int frameHeight);

// A window length the program gives in back-buffer pixels (the picture plus
// `frame`, the frame's part of it) as screen pixels: the picture N times,
// the frame once.
constexpr int outerOnScreen(int outer, int frame, int scale) { return scale * (outer - frame) + frame; }

// Where on the screen, along one axis, a window goes that the program puts
// at `position` with outer length `outer` (both in back-buffer pixels), in a
// work area that is `workOnScreen` screen pixels long and that the program
// saw as `workSeen` back-buffer pixels. The program's distance from the
// centred position it computes ((work - outer) / 2) becomes N times as far
// from the centred position on the screen, so a centred window is centred
// exactly; at scale 1 the position is unchanged.
int positionOnScreen(int position, int outer, int frame, int workOnScreen, int workSeen, int scale);

}  // namespace display
