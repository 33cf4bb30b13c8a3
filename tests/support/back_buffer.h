// Graphics without a window, for tests that draw: a back buffer of the
// wanted size, ready for drawing, with nothing dirty yet.
#pragma once

#include <cstdint>

// Allocates the back buffer (black), clears the opening flag so that
// graphicsReady() holds, and empties the dirty rectangle. False when the
// buffer could not be allocated.
bool useBackBuffer(int16_t width, int16_t height);
// Frees the back buffer again; graphicsReady() is false afterwards.
void releaseBackBuffer();
// The pixel at column x, row y of the back buffer.
uint16_t& pixelAt(int x, int y);
// Sets every pixel of the back buffer to colour; the dirty rectangle stays.
void paintBackBuffer(uint16_t colour);
