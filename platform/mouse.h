// The mouse device: the cursor shape over the window, the pointer position
// and the left button, as the window procedure last recorded them.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum CursorMode : int32_t { CursorNormal = 0, CursorBusy = 1, CursorHand = 2 };

enum CursorResource : int { CursorResourceNormal = 101, CursorResourceBusy = 102, CursorResourceHand = 103 };

class MOUSE {
public:
    MOUSE();
    ~MOUSE();
    MOUSE(const MOUSE&) = delete;
    MOUSE& operator=(const MOUSE&) = delete;

    void setCursorMode(int32_t mode);
    void refreshCursor();
    void getPosition(int16_t& x, int16_t& y) const;
    void getLeftButton(bool& down) const;
    void clearButtons();

    int32_t mode = -1;
};

struct MouseState {
    MOUSE* current = nullptr;
    platform::CursorHandle savedCursor = nullptr;
    platform::CursorHandle normalCursor = nullptr;
    platform::CursorHandle busyCursor = nullptr;
    platform::CursorHandle handCursor = nullptr;
    int16_t x = 0;
    int16_t y = 0;
    bool leftButton = false;
};
extern MouseState mouseState;
