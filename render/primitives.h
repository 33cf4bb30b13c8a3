// Drawing into the back buffer. Every call clips its box to the buffer once
// and grows the dirty rectangle; nothing is ever read or written outside it.
#pragma once

#include <cstdint>

// drawRect modes; only the first set bit, in this order, acts.
enum RectMode : uint8_t {
    DashedOutline = 0x01,
    SolidOutline = 0x02,
    Fill = 0x04,
    GradientSecondLeft = 0x08,
    GradientSecondRight = 0x10,
    GradientSecondTop = 0x20,
    GradientSecondBottom = 0x40,
    Tint = 0x80,
};

// In colour2 of a gradient: each pixel's own colour is the second colour.
constexpr uint16_t PixelUnder = 0x8000;

// drawLine style: bit 0 set solid, clear dashed (4 drawn, 2 skipped).
constexpr uint8_t LineSolid = 1;
constexpr uint8_t LineDashed = 2;

void clipToBuffer(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2);
int32_t drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t style, uint16_t colour);
int32_t drawRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t mode, uint16_t colour, uint16_t colour2);
uint16_t scaleColour(uint16_t colour, int16_t percent, bool format565);
