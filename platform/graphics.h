// The one window, its back buffer and the copy of the changed part to the
// window. All of it is process-wide state: one window per process.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class BaseDirectory;

// The back buffer: Rgb555 pixels, rows top to bottom; pixel (x, y) is
// pixels[y * (stride / 2) + x]. stride is width * 2 rounded up to a multiple
// of 4, the row alignment of a device-independent bitmap.
struct FrameBuffer {
    uint16_t* pixels = nullptr;
    int16_t width = 0;
    int16_t height = 0;
    int32_t stride = 0;
};

// The part of the back buffer changed since the last present, inclusive;
// all four are -1 when nothing is dirty.
struct DirtyRect {
    int16_t left = -1;
    int16_t right = -1;
    int16_t top = -1;
    int16_t bottom = -1;
};

struct GraphicsState {
    platform::WindowHandle window = nullptr;
    bool opening = false;
    bool painting = false;
    int16_t frameWidth = 0;
    int16_t frameHeight = 0;
    int16_t captionHeight = 0;
    // The client size openGraphics chose (the request limited to the work
    // area), which the window keeps while the back buffer is empty.
    int16_t chosenWidth = 0;
    int16_t chosenHeight = 0;
};

extern FrameBuffer frameBuffer;
extern DirtyRect dirtyRect;
extern GraphicsState graphics;

// Result codes of the runtime and the renderer.
enum GraphicsResult : int32_t {
    ResultDone = 0,
    ResultWindowFailed = 1,
    ResultNoBackBuffer = 2,
    ResultNotReady = 3,
    ResultNoFontTable = 6,
    ResultFontNotOpened = 7,
    ResultNoFontMemory = 8,
    ResultFontReadFailed = 9,
    ResultNoGlyphMemory = 11,
    ResultNoText = 12,
    ResultFontSlotEmpty = 13,
};

int32_t openGraphics(int16_t width, int16_t height, const char* title, const BaseDirectory& baseDirectory);
void closeGraphics();
bool graphicsReady();
int16_t bufferWidth();
int16_t bufferHeight();
void present();
// Whether present would copy anything: part of the back buffer is dirty.
bool presentPending();
void setWindowTitle(const char* text);
int32_t allocateBackBuffer(int16_t width, int16_t height);
intptr_t windowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
