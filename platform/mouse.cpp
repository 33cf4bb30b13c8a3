#include "platform/mouse.h"

#include "app/zeio.h"

MouseState mouseState;

namespace {

platform::CursorHandle cursorFor(int32_t mode) {
    switch (mode) {
    case CursorNormal: return mouseState.normalCursor;
    case CursorBusy: return mouseState.busyCursor;
    case CursorHand: return mouseState.handCursor;
    default: return nullptr;
    }
}

// The shape is swapped while the cursor is hidden, so it never flickers.
void showShape(platform::CursorHandle shape) {
    platform::showCursor(false);
    platform::setCursor(shape);
    platform::showCursor(true);
}

}  // namespace

MOUSE::MOUSE() {
    if (mouseState.current != nullptr) {
        showMessage("Error", "Second MOUSE class declared.");
        platform::exitProcess(-1);
    }
    mouseState.current = this;
    mouseState.savedCursor = platform::getCursor();

    mouseState.busyCursor = platform::loadCursorResource(runtime.instance, CursorResourceBusy);
    mouseState.normalCursor = platform::loadCursorResource(runtime.instance, CursorResourceNormal);
    mouseState.handCursor = platform::loadCursorResource(runtime.instance, CursorResourceHand);
    if (mouseState.busyCursor == nullptr) mouseState.busyCursor = platform::loadSystemCursor(platform::SystemCursorWait);
    if (mouseState.handCursor == nullptr) mouseState.handCursor = platform::loadSystemCursor(platform::SystemCursorArrow);
    if (mouseState.normalCursor == nullptr)
        mouseState.normalCursor = platform::loadSystemCursor(platform::SystemCursorArrow);

    mode = -1;
    setCursorMode(CursorBusy);
}

MOUSE::~MOUSE() {
    if (mouseState.savedCursor != nullptr) {
        platform::setCursor(mouseState.savedCursor);
        mouseState.savedCursor = nullptr;
    }
    mouseState.busyCursor = nullptr;
    mouseState.normalCursor = nullptr;
    mouseState.handCursor = nullptr;
    if (mouseState.current == this) mouseState.current = nullptr;
}

void MOUSE::setCursorMode(int32_t requested) {
    if (requested == mode) return;
    mode = requested;
    showShape(cursorFor(requested));
}

void MOUSE::refreshCursor() {
    if (mode < CursorNormal || mode > CursorHand) return;
    const platform::CursorHandle shape = cursorFor(mode);
    if (platform::getCursor() != shape) showShape(shape);
}

void MOUSE::getPosition(int16_t& x, int16_t& y) const {
    x = mouseState.x;
    y = mouseState.y;
}

void MOUSE::getLeftButton(bool& down) const { down = mouseState.leftButton; }

void MOUSE::clearButtons() { mouseState.leftButton = false; }
