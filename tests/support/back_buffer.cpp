#include "tests/support/back_buffer.h"

#include "platform/graphics.h"
#include "platform/platform.h"

bool useBackBuffer(int16_t width, int16_t height) {
    if (allocateBackBuffer(width, height) != ResultDone) return false;
    graphics.opening = false;
    dirtyRect = DirtyRect{};
    return true;
}

void releaseBackBuffer() {
    platform::freeMemory(frameBuffer.pixels);
    frameBuffer.pixels = nullptr;
}

uint16_t& pixelAt(int x, int y) { return frameBuffer.pixels[y * (frameBuffer.stride / 2) + x]; }

void paintBackBuffer(uint16_t colour) {
    for (int y = 0; y < frameBuffer.height; ++y)
        for (int x = 0; x < frameBuffer.width; ++x) pixelAt(x, y) = colour;
}
