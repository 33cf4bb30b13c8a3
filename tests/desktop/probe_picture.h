// The picture fvprobe copies into its window, shared with the tests that
// check the screenshot of it.
#pragma once

#include <cstdint>

namespace probe {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr const char* Title = "Probe Instalaci\xF3n";  // Windows-1252
constexpr const char* TitleUtf8 = "Probe Instalaci\xC3\xB3n";

struct Box {
    int left, top, right, bottom;  // inclusive
    uint16_t colour;               // Rgb555
};

constexpr Box Quadrants[] = {
    {0, 0, Width / 2 - 1, Height / 2 - 1, 0x7C00},          // red
    {Width / 2, 0, Width - 1, Height / 2 - 1, 0x03E0},      // green
    {0, Height / 2, Width / 2 - 1, Height - 1, 0x001F},     // blue
    {Width / 2, Height / 2, Width - 1, Height - 1, 0x7FFF}, // white
};
// Yellow with bit 15 set: that bit carries no colour.
constexpr Box CopiedMark{300, 50, 339, 69, 0xFFE0};
// Drawn into the picture but never copied: must not reach the window.
constexpr Box UncopiedMark{300, 400, 339, 419, 0x0000};

inline void drawBox(uint16_t* pixels, const Box& box) {
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x) pixels[y * Width + x] = box.colour;
}

inline void drawQuadrants(uint16_t* pixels) {
    for (const Box& box : Quadrants) drawBox(pixels, box);
}

inline void drawMark(uint16_t* pixels, const Box& mark) { drawBox(pixels, mark); }

// The page "fvprobe accessible" describes to screen readers, in reading
// order; roles and states as platform/accessibility.h numbers them.
struct AccessibleProbeNode {
    int role;  // 0 text, 1 button, 2 text box, 3 progress bar
    uint32_t states;  // 1 focusable, 2 focused, 4 unavailable
    int left, top, right, bottom;  // window pixels, right and bottom exclusive
    const char* name;  // Windows-1252
    const char* text;
};
constexpr AccessibleProbeNode AccessibleNodes[] = {
    {0, 0, 20, 10, 300, 34, "Instalaci\xF3n completa", ""},
    {3, 0, 20, 200, 620, 220, "", ""},
    {2, 1, 20, 100, 400, 120, "", "c:\\fv00demo"},
    {1, 5, 300, 400, 380, 420, "< Back", ""},
    {1, 1, 400, 400, 480, 420, "Next >", ""},
};
constexpr int FolderNode = 2;
constexpr int PressableNode = 4;  // focused until pressed
constexpr int StartValue = 40;

}  // namespace probe
