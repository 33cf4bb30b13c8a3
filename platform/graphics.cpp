#include "platform/graphics.h"

#include <algorithm>
#include <cstring>

#include "app/zeio.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "render/fonts.h"

FrameBuffer frameBuffer;
DirtyRect dirtyRect;
GraphicsState graphics;

namespace {

constexpr const char* WindowClassName = "main";
constexpr int IconResource = 100;
constexpr uint32_t WindowStyle = platform::StyleCaption | platform::StyleSystemMenu | platform::StyleMinimizeBox;

// The client size the window keeps: the back buffer's. A buffer without
// pixels (the window was first shown minimised, with no client area) keeps
// the size openGraphics chose instead, so that a restore brings that back.
bool bufferIsEmpty() { return frameBuffer.width <= 0 || frameBuffer.height <= 0; }
int16_t clientWidth() { return bufferIsEmpty() ? graphics.chosenWidth : frameBuffer.width; }
int16_t clientHeight() { return bufferIsEmpty() ? graphics.chosenHeight : frameBuffer.height; }

int16_t outerWidth() { return static_cast<int16_t>(clientWidth() + 2 * graphics.frameWidth); }
int16_t outerHeight() {
    return static_cast<int16_t>(clientHeight() + graphics.captionHeight + 2 * graphics.frameHeight);
}

void pinWindowSize(platform::MinMaxInfo& info) {
    const platform::Rect work = platform::getWorkArea();
    const int32_t workWidth = work.right - work.left;
    const int32_t workHeight = work.bottom - work.top;
    const int32_t width = outerWidth();
    const int32_t height = outerHeight();
    info.maxSize = {width, height};
    info.maxPosition = {(workWidth - width) / 2, (workHeight - height) / 2};
    info.minTrackSize = {width, height};
    info.maxTrackSize = {width, height};
}

}  // namespace

int32_t openGraphics(int16_t width, int16_t height, const char* title, const BaseDirectory& baseDirectory) {
    graphics.opening = true;

    graphics.frameWidth = static_cast<int16_t>(platform::getSystemMetric(platform::MetricDialogFrameWidth));
    graphics.frameHeight = static_cast<int16_t>(platform::getSystemMetric(platform::MetricDialogFrameHeight));
    graphics.captionHeight = static_cast<int16_t>(platform::getSystemMetric(platform::MetricCaptionHeight));

    const platform::Rect work = platform::getWorkArea();
    const int32_t workWidth = work.right - work.left;
    const int32_t workHeight = work.bottom - work.top;

    // The window never grows past the usable desktop; the layout follows.
    width = static_cast<int16_t>(std::min<int32_t>(width, workWidth - 2 * graphics.frameWidth));
    height = static_cast<int16_t>(
        std::min<int32_t>(height, workHeight - graphics.captionHeight - 2 * graphics.frameHeight));
    frameBuffer.width = width;
    frameBuffer.height = height;
    graphics.chosenWidth = width;
    graphics.chosenHeight = height;

    platform::WindowClass windowClass;
    windowClass.name = WindowClassName;
    windowClass.style = platform::ClassHorizontalRedraw | platform::ClassVerticalRedraw;
    windowClass.procedure = windowProc;
    windowClass.iconResource = IconResource;
    platform::registerWindowClass(runtime.instance, windowClass);

    const int32_t outerW = outerWidth();
    const int32_t outerH = outerHeight();
    const int32_t x = (workWidth - outerW) / 2;
    const int32_t y = (workHeight - outerH) / 2;
    graphics.window = platform::createWindow(WindowClassName, title, WindowStyle, x, y, outerW, outerH,
                                             runtime.instance);
    if (graphics.window == nullptr) return ResultWindowFailed;

    // The system shows the first window of a process as it was started
    // (a shortcut set to run minimised, "start /min"): minimised, the window
    // has no client area and the back buffer below has no pixels until a
    // restore makes it again at the window's size.
    platform::showWindow(graphics.window, platform::ShowShow);

    platform::Rect client;
    platform::getClientRect(graphics.window, client);
    const int32_t code = allocateBackBuffer(static_cast<int16_t>(client.right - client.left),
                                            static_cast<int16_t>(client.bottom - client.top));
    if (code != ResultDone) return code;

    graphics.opening = false;

    if (fontSlots == nullptr) {
        fontSlots = static_cast<BitmapFont**>(platform::allocateMemory(sizeof(BitmapFont*) * FontCount));
        if (fontSlots == nullptr) return ResultNoFontTable;
        for (int i = 0; i < FontCount; ++i) fontSlots[i] = nullptr;
    }
    for (int i = 0; i < FontCount; ++i) {
        if (fontSlots[i] != nullptr) continue;
        const int32_t fontCode = loadFont(baseDirectory, i);
        if (fontCode != ResultDone) return fontCode;
    }
    return ResultDone;
}

void closeGraphics() {
    if (graphics.window != nullptr) {
        platform::showWindow(graphics.window, platform::ShowHide);
        platform::destroyWindow(graphics.window);
        graphics.window = nullptr;
    }
    platform::freeMemory(frameBuffer.pixels);
    frameBuffer.pixels = nullptr;
    if (fontSlots != nullptr) {
        for (int i = 0; i < FontCount; ++i)
            if (fontSlots[i] != nullptr) freeFont(i);
        platform::freeMemory(fontSlots);
        fontSlots = nullptr;
    }
}

bool graphicsReady() { return !graphics.opening && frameBuffer.pixels != nullptr; }

int16_t bufferWidth() { return frameBuffer.width; }

int16_t bufferHeight() { return frameBuffer.height; }

int32_t allocateBackBuffer(int16_t width, int16_t height) {
    platform::freeMemory(frameBuffer.pixels);
    frameBuffer.pixels = nullptr;

    // An empty client area gives a buffer of no bytes, which is no failure:
    // there is simply nothing to draw until the area has a size again.
    width = std::max<int16_t>(width, 0);
    height = std::max<int16_t>(height, 0);
    const int32_t stride = (width * 2 + 3) & ~3;
    frameBuffer.stride = stride;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    frameBuffer.pixels = static_cast<uint16_t*>(platform::allocateMemory(bytes));
    if (frameBuffer.pixels == nullptr) return ResultNoBackBuffer;
    std::memset(frameBuffer.pixels, 0, bytes);

    frameBuffer.width = width;
    frameBuffer.height = height;
    dirtyRect = {0, static_cast<int16_t>(width - 1), 0, static_cast<int16_t>(height - 1)};
    return ResultDone;
}

bool presentPending() {
    return dirtyRect.left != -1 && dirtyRect.right != -1 && dirtyRect.top != -1 && dirtyRect.bottom != -1 &&
           frameBuffer.pixels != nullptr;
}

void present() {
    if (!presentPending()) return;

    platform::DeviceContext context = platform::getDeviceContext(graphics.window);

    platform::BitmapHeader header;
    header.width = frameBuffer.width;
    header.height = -frameBuffer.height;  // rows run top to bottom

    platform::setMapMode(context, platform::MapModeText);
    platform::setStretchMode(context, platform::StretchColourOnColour);

    const int w = dirtyRect.right - dirtyRect.left + 1;
    const int h = dirtyRect.bottom - dirtyRect.top + 1;
    // The copy counts a top-down image's source rows from its bottom edge.
    const int sourceY = frameBuffer.height - 1 - dirtyRect.bottom;
    platform::stretchBits(context, dirtyRect.left, dirtyRect.top, w, h, dirtyRect.left, sourceY, w, h,
                          frameBuffer.pixels, header, platform::DibRgbColours, platform::RopSourceCopy);

    platform::releaseDeviceContext(graphics.window, context);
    dirtyRect = {-1, -1, -1, -1};
}

void setWindowTitle(const char* text) {
    if (graphics.window != nullptr) platform::setWindowText(graphics.window, text);
}

intptr_t windowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case platform::MsgSize:
        if ((wParam == platform::SizeRestored || wParam == platform::SizeMaximized) && frameBuffer.pixels != nullptr) {
            allocateBackBuffer(static_cast<int16_t>(platform::lowWord(lParam)),
                               static_cast<int16_t>(platform::highWord(lParam)));
            platform::invalidateClient(window, false);
        }
        return 0;
    case platform::MsgPaint:
        platform::beginPaint(window);
        if (!graphics.painting && runtime.running) {
            graphics.painting = true;
            if (runtime.current != nullptr) runtime.current->redraw();
            if (keyboardState.current != nullptr) keyboardState.current->clearKeys();
            if (mouseState.current != nullptr) mouseState.current->clearButtons();
            graphics.painting = false;
        }
        platform::endPaint(window);
        return 0;
    case platform::MsgClose:
        runtime.closeRequested = true;
        return 0;
    case platform::MsgGetMinMaxInfo:
        if (lParam != 0) pinWindowSize(*reinterpret_cast<platform::MinMaxInfo*>(lParam));
        return 0;
    case platform::MsgKeyDown:
        if (wParam == VkShift) keyboardState.shiftHeld = true;
        keyboardState.lastKey = static_cast<int32_t>(wParam);
        keyboardState.lastKeyShifted = keyboardState.shiftHeld;
        keyboardState.lastKeyRepeated = (lParam & platform::KeyWasDown) != 0;
        return 0;
    case platform::MsgKeyUp:
        // Noted, then the system's as any other message.
        if (wParam == VkShift) keyboardState.shiftHeld = false;
        return platform::defaultWindowProcedure(window, message, wParam, lParam);
    case platform::MsgKillFocus:
    case platform::MsgActivate:
        // A Shift released while another window has the keyboard is never
        // seen here: it counts as up once the keyboard goes elsewhere.
        if (message == platform::MsgKillFocus ||
            platform::lowWord(static_cast<intptr_t>(wParam)) == platform::ActivateInactive)
            keyboardState.shiftHeld = false;
        return platform::defaultWindowProcedure(window, message, wParam, lParam);
    case platform::MsgChar:
        keyboardState.lastChar = static_cast<uint8_t>(wParam & 0xFF);
        return 0;
    case platform::MsgMouseMove:
        if (mouseState.current != nullptr) mouseState.current->refreshCursor();
        mouseState.x = static_cast<int16_t>(platform::lowWord(lParam));
        mouseState.y = static_cast<int16_t>(platform::highWord(lParam));
        return 0;
    case platform::MsgLeftButtonDown:
        mouseState.leftButton = true;
        return 0;
    case platform::MsgLeftButtonUp:
        mouseState.leftButton = false;
        return 0;
    default:
        return platform::defaultWindowProcedure(window, message, wParam, lParam);
    }
}
