// The desktop back-end of the platform layer, on SDL2.
//
// Supports:
//  [x] Window classes and windows: fixed client size, hidden until shown, the
//      class's icon, titles in Windows-1252.
//  [x] Messages from SDL events, in arrival order: key down with virtual-key
//      codes (table), typed text as Windows-1252 characters, mouse moves and
//      the left button in client coordinates, paint on exposure and on
//      invalidation (one pending paint per window), minimise and restore as
//      size messages, close.
//  [x] Key up with the same codes (Shift+Tab reads Shift from it).
//  [x] translateMessage: the characters of Backspace, Tab, Enter and Escape,
//      for which SDL sends no text (os/shared/key_characters.h, shared with
//      headless).
//  [x] Waiting for the next event with a timeout, without spinning: on X11
//      and Wayland the wait wakes as soon as the display connection has input.
//  [x] The X11 driver where an X display answers (XWayland included), else
//      SDL's Wayland driver: there the window surface comes through SDL's
//      renderer, the window's minimum and maximum size are its size (so a
//      tiling compositor floats it at that size), it is painted when shown
//      and after every size event, and the compositor's output scale counts
//      as the display's density.
//  [x] A batch of input that arrived during one frame reaches the program
//      over several frames, one key, character and button change a frame
//      (FrameInput in os/shared/frame_input.h), so no key or click is lost.
//  [x] Bitmap copy of 16-bit 5-5-5 device-independent bitmaps, top-down and
//      bottom-up, through the window surface; only the copied rectangle is
//      sent to the display.
//  [x] Message boxes (SDL's own; one line on standard error when none can be
//      shown); the program's cursors 101-103 and icon 100 from resources/;
//      the system arrow and wait cursors; the cursor display count.
//  [x] Shell open with xdg-open, in the opened file's folder, neither waited
//      for nor left as a zombie.
//  [x] Whole-number scaling on dense screens (os/shared/display_scale.h): the
//      window shows each back-buffer pixel as an N by N block; work area,
//      client size and pointer positions reach the core divided by N.
//  [x] Screen readers over AT-SPI (os/linux/atk/atk_adapter.h): the page's
//      accessible tree as ATK objects, where a session bus is configured;
//      the bridge's GLib context served in peekMessage and the wait; on
//      X11 every key goes to the readers' key listeners first, and a key
//      they consume (a screen reader's command) never reaches the program.
// Missing:
//  [ ] Stretching a bottom-up bitmap; raster operations other than a plain
//      source copy; colour tables.
//  [ ] Right and middle buttons, the wheel (the program uses none).
//  [ ] Input-method composition: only committed text arrives.
//  [ ] Characters of Control+letter combinations (SDL sends no text for them).
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY) there is no window,
// and a driver SDL falls back to that draws nowhere counts as none too,
// unless the user chose the driver (SDL_VIDEODRIVER).
#include <SDL.h>
#include <fcntl.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "os/linux/atk/atk_adapter.h"
#include "os/linux/sdl_backend.h"
#include "os/shared/display_scale.h"
#include "os/shared/frame_input.h"
#include "os/shared/key_characters.h"
#include "platform/accessibility.h"
#include "platform/platform.h"
#include "resources/resources.h"

namespace platform {

struct DeviceContextData {
    Window* window = nullptr;
    int mapMode = MapModeText;
    int stretchMode = 1;  // the platform's default, black-on-white
};

struct Window {
    WindowProcedure procedure = nullptr;
    SDL_Window* sdl = nullptr;
    uint32_t sdlId = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    DeviceContextData context;
};

// One record per cursor shape, made into an SDL cursor when first shown.
struct Cursor {
    int resource;  // 0 for a system cursor
    SDL_SystemCursor system;
    mutable SDL_Cursor* sdl = nullptr;
};

}  // namespace platform

using namespace platform;

namespace {

// The metrics of a dialog-frame window as the core asks for them; the
// back-end turns the outer size back into the client size with the same
// values, so the client area is exactly what the core computed.
struct MetricValue {
    Metric metric;
    int value;
};
constexpr MetricValue Metrics[] = {
    {MetricDialogFrameWidth, 3},
    {MetricDialogFrameHeight, 3},
    {MetricCaptionHeight, 19},
};

int metricValue(Metric metric) {
    for (const MetricValue& entry : Metrics)
        if (entry.metric == metric) return entry.value;
    return 0;
}

// What the frame and caption add to the client size, across and down.
int frameWidth() { return 2 * metricValue(MetricDialogFrameWidth); }
int frameHeight() { return metricValue(MetricCaptionHeight) + 2 * metricValue(MetricDialogFrameHeight); }

// Drivers that show nothing to anyone.
constexpr const char* InvisibleDrivers[] = {"offscreen", "dummy", "evdev"};

constexpr uintptr_t LeftButtonFlag = 0x0001;  // wParam of mouse messages
constexpr intptr_t RepeatedKeyFlag = intptr_t{1} << 30;  // the key was down before
constexpr intptr_t ReleasedKeyFlag = intptr_t{1} << 31;

// The system shape stands in should SDL be unable to make the drawn one.
const Cursor ProgramCursors[] = {
    {resources::ArrowCursorResource, SDL_SYSTEM_CURSOR_ARROW},
    {resources::BallCursorResource, SDL_SYSTEM_CURSOR_WAIT},
    {resources::HandCursorResource, SDL_SYSTEM_CURSOR_HAND},
};
const Cursor SystemArrow{0, SDL_SYSTEM_CURSOR_ARROW};
const Cursor SystemWait{0, SDL_SYSTEM_CURSOR_WAIT};

struct RegisteredClass {
    std::string name;
    WindowProcedure procedure;
    int iconResource;
};

// The wrapped back buffer: SDL's view of the bitmap last copied.
struct SourceBitmap {
    SDL_Surface* surface = nullptr;
    const void* bits = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

struct BackEnd {
    bool videoTried = false;
    bool videoReady = false;
    std::vector<RegisteredClass> classes;
    std::vector<std::unique_ptr<Window>> windows;
    std::deque<Message> queue;
    // Before the program sets one, the cursor showing is the system arrow.
    const Cursor* cursor = &SystemArrow;
    int cursorDisplayCount = 0;
    SourceBitmap source;
    // What the program has taken in the frame under way.
    backend::FrameInput frameInput;
    // The X11 or Wayland display connection, for the wait; -1 where there
    // is none.
    int displayDescriptor = -1;
    // Screen pixels per back-buffer pixel, chosen once the display is known.
    // On Wayland the pixels the program draws, in the compositor's units.
    int scale = 1;
    // SDL runs its Wayland driver.
    bool onWayland = false;
    // On Wayland, the window takes the output's scale (SDL's high-density
    // window): each pixel drawn becomes an output-scale-by-output-scale
    // block of the output, on top of `scale`.
    bool highDensity = false;
    // What the screen readers made of the event just translated: a key
    // they consumed reaches the program neither as a key nor as the text it
    // types. SDL hands on the window system's key event, its own key event
    // and the key's text one straight after the other, so a verdict holds
    // for the next event alone. Text that comes later or by itself (an
    // input method's, a dead key's) is no consumed key's and is typed.
    enum class ReaderVerdict { None, KeyConsumed, TextConsumed };
    ReaderVerdict verdict = ReaderVerdict::None;
};

BackEnd backEnd;

// How long a frame waits for the install's worker (platform.h): a disk that
// keeps up finishes the demo's every piece in far less.
constexpr uint32_t WorkerFrameWaitMilliseconds = 20;

// What the install's worker writes to when it hands a piece back, so that a
// wait for messages ends then (an eventfd, made by the window's thread before
// any worker starts); -1 where the system has none, and the wait then ends
// within its 20 ms slice.
std::atomic<int> wakeFd{-1};
int wakeDescriptor() {
    int fd = wakeFd.load(std::memory_order_acquire);
    if (fd >= 0) return fd;
    fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int expected = -1;
    if (fd >= 0 && !wakeFd.compare_exchange_strong(expected, fd, std::memory_order_acq_rel)) {
        ::close(fd);
        fd = expected;
    }
    return fd;
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != 0;
}

bool invisibleDriver(const char* driver) {
    if (driver == nullptr) return true;
    for (const char* name : InvisibleDrivers)
        if (SDL_strcasecmp(driver, name) == 0) return true;
    return false;
}

void applyCursor();

// A screen position in back-buffer pixels (rounded down, also left of or
// above the window).
int toBuffer(int screen) {
    return screen >= 0 ? screen / backEnd.scale : -((-screen + backEnd.scale - 1) / backEnd.scale);
}

// The scale for the display the window opens on; 1 when it cannot be told.
int scaleForDisplay() {
    SDL_Rect usable{0, 0, 0, 0};  // unknown: nothing fits, so only a requested scale is above 1
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
    float dpi = 0;
    if (SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0) dpi = 0;
    return display::chooseScale(std::getenv("FVSETUP_SCALE"), dpi, usable.w, usable.h, frameWidth(), frameHeight());
}

// The whole-number scale of the output a new window opens on, as the
// compositor tells SDL: the pixels a high-density window has per unit.
int waylandOutputScale() {
    constexpr int Probe = 64;
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, Probe, Probe, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (probe == nullptr) return 1;
    int pixels = 0, ignored = 0;
    SDL_GetWindowSizeInPixels(probe, &pixels, &ignored);
    SDL_DestroyWindow(probe);
    return std::clamp((pixels + Probe / 2) / Probe, 1, display::MaxScale);
}

// On Wayland the rule's density is the output scale's (96 DPI a unit of
// it) and its work area the output's pixels. A scale that is a multiple of
// the output's is drawn as the output's by SDL and the rest by the
// back-end, so that the compositor shows the window's pixels as they are;
// any other (a requested one) is drawn whole by the back-end and the
// compositor enlarges it as it does any window of scale 1.
int scaleForWayland() {
    const int output = waylandOutputScale();
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
    const int wanted = display::chooseScale(std::getenv("FVSETUP_SCALE"), static_cast<float>(display::BaseDpi * output),
                                            usable.w * output, usable.h * output, frameWidth(), frameHeight());
    if (wanted % output != 0) return wanted;
    backEnd.highDensity = output > 1;
    return wanted / output;
}

// SDL's video is started on first need: the core loads cursors and reads the
// work area before it creates the window.
bool ensureVideo() {
    if (backEnd.videoTried) return backEnd.videoReady;
    backEnd.videoTried = true;
    // The plain window surface is the exact copy the program needs, and the
    // cheapest one where there is no GPU.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Ctrl+C ends the program as usual instead of becoming an event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window does not capture the mouse: a release outside it is not seen.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    const bool driverChosen = isSet("SDL_VIDEODRIVER");
    // Without a display to name there is nothing to show a window on.
    if (!driverChosen && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) return false;
#if defined(__SANITIZE_ADDRESS__)
    // Under the leak checker: SDL's Wayland driver, xkbcommon and Mesa's EGL
    // keep blocks of theirs for the life of the process, and the EGL drivers
    // SDL unloads at the end leave theirs with no library to name. What this
    // thread allocates from SDL's start on is not counted where SDL is to
    // take its Wayland driver (X11 keeps the check).
    const char* named = std::getenv("SDL_VIDEODRIVER");
    const bool leaksUncounted = driverChosen ? SDL_strcasestr(named, "wayland") != nullptr
                                             : isSet("WAYLAND_DISPLAY") && !isSet("DISPLAY");
    if (leaksUncounted) __lsan_disable();
#endif
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    if (!driverChosen && invisibleDriver(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    std::atexit(SDL_Quit);
    backEnd.onWayland = SDL_strcasecmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
    // SDL's Wayland driver has no plain window surface: it offers one only
    // as a texture its renderer draws. Each pixel is still copied as it is.
    if (backEnd.onWayland) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
#if defined(__SANITIZE_ADDRESS__)
    if (leaksUncounted && !backEnd.onWayland) __lsan_enable();
#endif
    SDL_StartTextInput();
    // The window system's own key events, for the screen readers' key
    // listeners (os/linux/atk/atk_adapter.h).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    backEnd.scale = backEnd.onWayland ? scaleForWayland() : scaleForDisplay();
    backEnd.videoReady = true;
    wakeDescriptor();  // before any worker can look for it
    applyCursor();
    return true;
}

Window* findWindow(WindowHandle handle) {
    for (const auto& window : backEnd.windows)
        if (window.get() == handle) return window.get();
    return nullptr;
}

Window* findWindowById(uint32_t sdlId) {
    for (const auto& window : backEnd.windows)
        if (window->sdlId == sdlId) return window.get();
    return nullptr;
}

const RegisteredClass* findClass(const char* name) {
    if (name == nullptr) return nullptr;
    for (const RegisteredClass& entry : backEnd.classes)
        if (entry.name == name) return &entry;
    return nullptr;
}

// An ARGB image of a resource, for icons and cursors; nullptr on failure.
SDL_Surface* surfaceOf(const resources::PixelArt& art) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, art.width, art.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return nullptr;
    for (int y = 0; y < art.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < art.width; ++x) row[x] = resources::pixelArgb(art, x, y);
    }
    return surface;
}

SDL_Cursor* realise(const Cursor& cursor) {
    if (cursor.sdl != nullptr) return cursor.sdl;
    if (cursor.resource != 0) {
        if (const resources::PixelArt* art = resources::findPixelArt(cursor.resource)) {
            if (SDL_Surface* image = surfaceOf(*art)) {
                cursor.sdl = SDL_CreateColorCursor(image, art->hotSpotX, art->hotSpotY);
                SDL_FreeSurface(image);
            }
        }
    }
    if (cursor.sdl == nullptr) cursor.sdl = SDL_CreateSystemCursor(cursor.system);
    return cursor.sdl;
}

// Shows the selected shape, or none, as the display count says.
void applyCursor() {
    if (!backEnd.videoReady) return;
    SDL_Cursor* shape = backEnd.cursor != nullptr ? realise(*backEnd.cursor) : nullptr;
    if (shape != nullptr) SDL_SetCursor(shape);
    const bool visible = backEnd.cursorDisplayCount >= 0 && backEnd.cursor != nullptr;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void queueMessage(Window* window, uint32_t id, uintptr_t wParam, intptr_t lParam) {
    backEnd.queue.push_back(Message{window, id, wParam, lParam});
}

// A window has at most one paint waiting, as on the original platform.
void queuePaint(Window* window) {
    for (const Message& waiting : backEnd.queue)
        if (waiting.window == window && waiting.id == MsgPaint) return;
    queueMessage(window, MsgPaint, 0, 0);
}

void windowEvent(Window* window, const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
        // The display keeps no copy of the window: put back what was last
        // copied at once, and let the program paint anew.
        SDL_UpdateWindowSurface(window->sdl);
        queuePaint(window);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        queueMessage(window, MsgSize, SizeMinimized, 0);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        queueMessage(window, MsgSize, SizeRestored, packPoint(window->clientWidth, window->clientHeight));
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        queueMessage(window, MsgSize, SizeMaximized, packPoint(window->clientWidth, window->clientHeight));
        break;
    case SDL_WINDOWEVENT_SHOWN:
        // A compositor sends no exposure: the window is painted once it has
        // a place, and its surface shows nothing until then.
        if (backEnd.onWayland) {
            SDL_UpdateWindowSurface(window->sdl);
            queuePaint(window);
        }
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // On Wayland each configuration makes the surface anew, blank.
        if (backEnd.onWayland) queuePaint(window);
        // Only a window manager that overrides the fixed size gets here.
        if (toBuffer(event.data1) != window->clientWidth || toBuffer(event.data2) != window->clientHeight) {
            window->clientWidth = toBuffer(event.data1);
            window->clientHeight = toBuffer(event.data2);
            queueMessage(window, MsgSize, SizeRestored, packPoint(window->clientWidth, window->clientHeight));
        }
        break;
    case SDL_WINDOWEVENT_CLOSE:
        queueMessage(window, MsgClose, 0, 0);
        break;
    default:
        break;
    }
}

void translateEvent(const SDL_Event& event) {
    using Verdict = BackEnd::ReaderVerdict;
    const Verdict previous = backEnd.verdict;
    backEnd.verdict = Verdict::None;
    switch (event.type) {
    case SDL_SYSWMEVENT: {
        atkadapter::KeyReport key;
        if (event.syswm.msg != nullptr && sdlbackend::keyReportOf(*event.syswm.msg, key) &&
            atkadapter::keyEvent(key))
            backEnd.verdict = Verdict::KeyConsumed;
        break;
    }
    case SDL_KEYDOWN:
        if (previous == Verdict::KeyConsumed) {
            backEnd.verdict = Verdict::TextConsumed;
            break;
        }
        if (Window* window = findWindowById(event.key.windowID)) {
            const SDL_Keysym& key = event.key.keysym;
            const int32_t virtualKey = sdlbackend::virtualKeyFor(key.scancode, key.sym, (key.mod & KMOD_NUM) != 0);
            if (virtualKey != 0)
                queueMessage(window, MsgKeyDown, static_cast<uintptr_t>(virtualKey),
                             1 | (event.key.repeat != 0 ? RepeatedKeyFlag : 0));
        }
        break;
    case SDL_KEYUP:
        if (previous == Verdict::KeyConsumed) break;
        if (Window* window = findWindowById(event.key.windowID)) {
            const SDL_Keysym& key = event.key.keysym;
            const int32_t virtualKey = sdlbackend::virtualKeyFor(key.scancode, key.sym, (key.mod & KMOD_NUM) != 0);
            if (virtualKey != 0)
                queueMessage(window, MsgKeyUp, static_cast<uintptr_t>(virtualKey),
                             1 | RepeatedKeyFlag | ReleasedKeyFlag);
        }
        break;
    case SDL_TEXTINPUT:
        if (previous == Verdict::TextConsumed) break;
        if (Window* window = findWindowById(event.text.windowID))
            for (char byte : sdlbackend::utf8ToWindows1252(event.text.text))
                queueMessage(window, MsgChar, static_cast<uint8_t>(byte), 1);
        break;
    case SDL_MOUSEMOTION:
        if (Window* window = findWindowById(event.motion.windowID)) {
            const uintptr_t buttons = (event.motion.state & SDL_BUTTON_LMASK) != 0 ? LeftButtonFlag : 0;
            queueMessage(window, MsgMouseMove, buttons, packPoint(toBuffer(event.motion.x), toBuffer(event.motion.y)));
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT) break;
        if (Window* window = findWindowById(event.button.windowID)) {
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            queueMessage(window, down ? MsgLeftButtonDown : MsgLeftButtonUp, down ? LeftButtonFlag : 0,
                         packPoint(toBuffer(event.button.x), toBuffer(event.button.y)));
        }
        break;
    case SDL_WINDOWEVENT:
        if (Window* window = findWindowById(event.window.windowID)) windowEvent(window, event.window);
        break;
    default:
        break;  // SDL_QUIT among them: closing is the window's close message
    }
}

// Everything SDL has read, as messages at the end of the queue.
void pumpEvents() {
    if (!backEnd.videoReady) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) translateEvent(event);
}

// SDL's view of a 16-bit 5-5-5 bitmap, made again only when the buffer moved
// or changed size (a restore reallocates the back buffer).
SDL_Surface* wrapBitmap(const void* bits, int width, int height, int pitch) {
    SourceBitmap& source = backEnd.source;
    if (source.surface != nullptr && source.bits == bits && source.width == width && source.height == height &&
        source.pitch == pitch)
        return source.surface;
    SDL_FreeSurface(source.surface);
    source = SourceBitmap{};
    source.surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(bits), width, height, 16, pitch,
                                                        SDL_PIXELFORMAT_RGB555);
    if (source.surface == nullptr) return nullptr;
    SDL_SetSurfaceBlendMode(source.surface, SDL_BLENDMODE_NONE);
    source.bits = bits;
    source.width = width;
    source.height = height;
    source.pitch = pitch;
    return source.surface;
}

// Copies a rectangle of the bitmap to the window surface with every pixel an
// N by N block. The colours are converted exactly as an unscaled copy
// converts them, into a picture of the rectangle, which is then widened.
bool copyScaled(SDL_Window* window, SDL_Surface* source, SDL_Rect from, SDL_Surface* target, int destX, int destY) {
    const int scale = backEnd.scale;
    // Only the part of the rectangle inside the picture is copied.
    const SDL_Rect image{0, 0, source->w, source->h};
    SDL_Rect inside;
    if (SDL_IntersectRect(&from, &image, &inside) == SDL_FALSE) return true;
    destX += inside.x - from.x;
    destY += inside.y - from.y;
    from = inside;
    SDL_Surface* converted =
        SDL_CreateRGBSurfaceWithFormat(0, from.w, from.h, target->format->BitsPerPixel, target->format->format);
    if (converted == nullptr) return false;
    bool copied = SDL_BlitSurface(source, &from, converted, nullptr) == 0;
    // The part of the widened rectangle that lies on the window.
    SDL_Rect sent{destX * scale, destY * scale, from.w * scale, from.h * scale};
    const SDL_Rect bounds{0, 0, target->w, target->h};
    if (copied && SDL_IntersectRect(&sent, &bounds, &sent) == SDL_TRUE) {
        if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
        const int bytes = target->format->BytesPerPixel;
        for (int y = sent.y; y < sent.y + sent.h; ++y) {
            const auto* row = static_cast<const uint8_t*>(converted->pixels) + (y / scale - destY) * converted->pitch;
            auto* out = static_cast<uint8_t*>(target->pixels) + y * target->pitch;
            if (y > sent.y && y % scale != 0) {  // the same picture row as the line above
                std::memcpy(out + sent.x * bytes, out - target->pitch + sent.x * bytes,
                            static_cast<size_t>(sent.w) * bytes);
                continue;
            }
            if (bytes == 4) {  // the usual window surface: one word a pixel
                const auto* from32 = reinterpret_cast<const uint32_t*>(row);
                auto* out32 = reinterpret_cast<uint32_t*>(out);
                for (int x = sent.x; x < sent.x + sent.w; ++x) out32[x] = from32[x / scale - destX];
            } else {
                for (int x = sent.x; x < sent.x + sent.w; ++x)
                    std::memcpy(out + x * bytes, row + (x / scale - destX) * bytes, static_cast<size_t>(bytes));
            }
        }
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        SDL_UpdateWindowSurfaceRects(window, &sent, 1);
    }
    SDL_FreeSurface(converted);
    return copied;
}

}  // namespace

namespace platform {

// ---------------------------------------------------------------- messages

// The program takes every message that waits, frame by frame: the queue
// counts as empty, and the frame ends, before the first message that is to
// wait for the next frame.
bool peekMessage() {
    atkadapter::serve();
    pumpEvents();
    if (backEnd.queue.empty() || backEnd.frameInput.waitsForNextFrame(backEnd.queue.front().id)) {
        backEnd.frameInput.clear();
        return false;
    }
    return true;
}

void waitMessage(uint32_t timeoutMilliseconds) {
    if (!backEnd.queue.empty() || !backEnd.videoReady) return;
    // Never SDL's own timed wait: on X11 that wakes itself by sending an
    // event to the window over a second display connection, which the server
    // may handle after the window is destroyed (a close during the wait), and
    // the BadWindow error ends the process. Instead the wait sleeps in the
    // display connection's descriptor and wakes as soon as the server sends
    // anything; SDL then reads it as every poll does. It sleeps in slices of
    // 20 ms with SDL's events read between them, for what comes another way
    // (an input method's text) or was read off the connection by a call in
    // between; without the descriptor the slices are plain sleeps. Either
    // way it costs well under 1% of a core.
    constexpr uint32_t SliceMilliseconds = 20;
    const uint32_t start = SDL_GetTicks();
    for (;;) {
        pumpEvents();
        if (!backEnd.queue.empty()) return;
        const uint32_t waited = SDL_GetTicks() - start;
        if (waited >= timeoutMilliseconds) return;
        const int slice = static_cast<int>(std::min(SliceMilliseconds, timeoutMilliseconds - waited));
        // The display connection, where there is one, and the worker's wake.
        pollfd waitedOn[2];
        int count = 0;
        if (backEnd.displayDescriptor >= 0) waitedOn[count++] = pollfd{backEnd.displayDescriptor, POLLIN, 0};
        const int wake = wakeDescriptor();
        if (wake >= 0) waitedOn[count++] = pollfd{wake, POLLIN, 0};
        // Where a screen reader is served, its requests end the slice at
        // once too, and the frame that follows carries out a pressed button.
        bool served = false;
        int ready = atkadapter::pollWithBridge(waitedOn, count, slice, served);
        if (ready < 0 && count > 0) ready = poll(waitedOn, static_cast<nfds_t>(count), slice);
        bool slept = ready >= 0;
        bool woken = false;
        for (int i = 0; i < count; ++i) {
            if ((waitedOn[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) slept = false;
            if (waitedOn[i].fd == wake && (waitedOn[i].revents & POLLIN) != 0) woken = true;
        }
        if (count == 0) slept = ready >= 0;
        if (!slept) SDL_Delay(static_cast<uint32_t>(slice));
        if (woken) {
            uint64_t wakes = 0;
            (void)!::read(wake, &wakes, sizeof wakes);
            return;
        }
        if (served) return;
    }
}

void wakeMessageWait() {
    const int wake = wakeDescriptor();
    if (wake < 0) return;
    const uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
}

uint32_t workerWaitMilliseconds() { return WorkerFrameWaitMilliseconds; }

bool takeMessage(Message& message) {
    if (backEnd.queue.empty()) return false;
    message = backEnd.queue.front();
    backEnd.queue.pop_front();
    backEnd.frameInput.take(message.id);
    return true;
}

void translateMessage(const Message& message) {
    // SDL sends no text for these keys. The character comes next, before
    // anything queued after the key.
    Message character;
    if (backend::characterOfKey(message, character)) backEnd.queue.push_front(character);
}

intptr_t dispatchMessage(const Message& message) {
    Window* window = findWindow(message.window);
    if (window == nullptr || window->procedure == nullptr) return 0;
    if (message.id == MsgGetMinMaxInfo && message.lParam == 0) {
        // The window is fixed-size; a procedure asked without a record gets
        // one filled with the present size, which nothing reads back.
        MinMaxInfo info;
        const int outerWidth = window->clientWidth + frameWidth();
        const int outerHeight = window->clientHeight + frameHeight();
        info.maxSize = info.minTrackSize = info.maxTrackSize = {outerWidth, outerHeight};
        return window->procedure(window, message.id, message.wParam, reinterpret_cast<intptr_t>(&info));
    }
    return window->procedure(window, message.id, message.wParam, message.lParam);
}

// The window manager draws the frame and handles moving and minimising, and
// SDL keeps the size fixed, so nothing is left for the default handling.
intptr_t defaultWindowProcedure(WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

void postMessage(WindowHandle window, uint32_t id, uintptr_t wParam, intptr_t lParam) {
    backEnd.queue.push_back(Message{window, id, wParam, lParam});
}

// ---------------------------------------------------------------- windows

bool registerWindowClass(InstanceHandle, const WindowClass& windowClass) {
    if (windowClass.name == nullptr || findClass(windowClass.name) != nullptr) return false;
    backEnd.classes.push_back(RegisteredClass{windowClass.name, windowClass.procedure, windowClass.iconResource});
    return true;
}

WindowHandle createWindow(const char* className, const char* title, uint32_t style, int x, int y, int outerWidth,
                          int outerHeight, InstanceHandle) {
    const RegisteredClass* windowClass = findClass(className);
    if (windowClass == nullptr || !ensureVideo()) return nullptr;

    const int clientWidth = outerWidth - frameWidth();
    const int clientHeight = outerHeight - frameHeight();
    if (clientWidth <= 0 || clientHeight <= 0) return nullptr;

    // Not resizable, so the window manager offers no sizing and no maximise.
    // The position is the outer frame's, as a window manager places it.
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if ((style & StyleCaption) == 0) flags |= SDL_WINDOW_BORDERLESS;
    if (backEnd.highDensity) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    const std::string utf8Title = sdlbackend::windows1252ToUtf8(title);
    const int scale = backEnd.scale;
    if (scale > 1) {
        const Rect seen = getWorkArea();
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
            usable = SDL_Rect{0, 0, (seen.right - seen.left) * scale, (seen.bottom - seen.top) * scale};
        x = display::positionOnScreen(x, outerWidth, frameWidth(), usable.w, seen.right - seen.left, scale);
        y = display::positionOnScreen(y, outerHeight, frameHeight(), usable.h, seen.bottom - seen.top, scale);
    }
    SDL_Window* sdl =
        SDL_CreateWindow(utf8Title.c_str(), x, y, clientWidth * scale, clientHeight * scale, flags);
    if (sdl == nullptr) return nullptr;
    // A window that could never show a picture is no window: the program
    // says so instead of running unseen. The X11 driver always has one.
    const char* driver = SDL_GetCurrentVideoDriver();
    if ((driver == nullptr || SDL_strcasecmp(driver, "x11") != 0) && SDL_GetWindowSurface(sdl) == nullptr) {
        SDL_DestroyWindow(sdl);
        return nullptr;
    }

    if (const resources::PixelArt* art = resources::findPixelArt(windowClass->iconResource)) {
        if (SDL_Surface* icon = surfaceOf(*art)) {
            SDL_SetWindowIcon(sdl, icon);
            SDL_FreeSurface(icon);
        }
    }

    auto window = std::make_unique<Window>();
    window->procedure = windowClass->procedure;
    window->sdl = sdl;
    window->sdlId = SDL_GetWindowID(sdl);
    int screenWidth = 0, screenHeight = 0;
    SDL_GetWindowSize(sdl, &screenWidth, &screenHeight);
    window->clientWidth = toBuffer(screenWidth);
    window->clientHeight = toBuffer(screenHeight);
    window->context.window = window.get();
    if (backEnd.displayDescriptor < 0) backEnd.displayDescriptor = sdlbackend::displayDescriptor(sdl);
    if (backEnd.displayDescriptor < 0) backEnd.displayDescriptor = sdlbackend::waylandDescriptor(sdl);
    backEnd.windows.push_back(std::move(window));
    return backEnd.windows.back().get();
}

// On Wayland the window's minimum and maximum size are its size, told the
// compositor once the window has its role (SDL keeps them until then) and
// before its first picture: a tiling compositor then floats it at that size.
void pinWaylandSize(const Window& window) {
    if (!backEnd.onWayland) return;
    const int width = window.clientWidth * backEnd.scale;
    const int height = window.clientHeight * backEnd.scale;
    SDL_SetWindowMinimumSize(window.sdl, width, height);
    SDL_SetWindowMaximumSize(window.sdl, width, height);
}

void showWindow(WindowHandle handle, ShowCommand command) {
    Window* window = findWindow(handle);
    if (window == nullptr) return;
    switch (command) {
    case ShowHide:
        SDL_HideWindow(window->sdl);
        break;
    case ShowNormal:
        SDL_ShowWindow(window->sdl);
        pinWaylandSize(*window);
        SDL_RestoreWindow(window->sdl);
        break;
    default:
        SDL_ShowWindow(window->sdl);
        pinWaylandSize(*window);
        break;
    }
}

void destroyWindow(WindowHandle handle) {
    Window* window = findWindow(handle);
    if (window == nullptr) return;
    // Nothing may reach the window after this.
    std::erase_if(backEnd.queue, [window](const Message& message) { return message.window == window; });
    SDL_DestroyWindow(window->sdl);
    std::erase_if(backEnd.windows, [window](const auto& entry) { return entry.get() == window; });
}

bool getClientRect(WindowHandle handle, Rect& rect) {
    Window* window = findWindow(handle);
    if (window == nullptr) return false;
    rect = Rect{0, 0, window->clientWidth, window->clientHeight};
    return true;
}

Rect getWorkArea() {
    SDL_Rect usable;
    if (ensureVideo() && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        const int scale = backEnd.scale;
        return Rect{usable.x / scale, usable.y / scale, (usable.x + usable.w) / scale, (usable.y + usable.h) / scale};
    }
    return Rect{0, 0, 1024, 768};  // no display: a size any window fits
}

int getSystemMetric(Metric metric) { return metricValue(metric); }

void invalidateClient(WindowHandle handle, bool) {
    if (Window* window = findWindow(handle)) queuePaint(window);
}

void setWindowText(WindowHandle handle, const char* text) {
    if (Window* window = findWindow(handle))
        SDL_SetWindowTitle(window->sdl, sdlbackend::windows1252ToUtf8(text).c_str());
}

void beginPaint(WindowHandle) {}
void endPaint(WindowHandle) {}

// ---------------------------------------------------------------- bitmap copy

DeviceContext getDeviceContext(WindowHandle handle) {
    Window* window = findWindow(handle);
    return window != nullptr ? &window->context : nullptr;
}

void releaseDeviceContext(WindowHandle, DeviceContext) {}

int setMapMode(DeviceContext context, int mode) {
    if (context == nullptr) return 0;
    const int previous = context->mapMode;
    context->mapMode = mode;
    return previous;
}

int setStretchMode(DeviceContext context, int mode) {
    if (context == nullptr) return 0;
    const int previous = context->stretchMode;
    context->stretchMode = mode;
    return previous;
}

int stretchBits(DeviceContext context, int destX, int destY, int destWidth, int destHeight, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, const void* bits, const BitmapHeader& header, int usage,
                uint32_t rasterOperation) {
    Window* window = context != nullptr ? findWindow(context->window) : nullptr;
    if (window == nullptr || bits == nullptr) return 0;
    if (header.size < sizeof(BitmapHeader) || header.planes != 1 || header.bitCount != 16 ||
        header.compression != 0 || header.width <= 0 || header.height == 0)
        return 0;
    if (usage != DibRgbColours || rasterOperation != RopSourceCopy) return 0;
    if (destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return 0;

    const bool topDown = header.height < 0;
    const int imageHeight = topDown ? -header.height : header.height;
    const int pitch = (header.width * 2 + 3) & ~3;  // rows are 4-byte aligned
    const bool stretched = destWidth != sourceWidth || destHeight != sourceHeight;
    if (stretched && !topDown) return 0;

    SDL_Surface* target = SDL_GetWindowSurface(window->sdl);  // made anew after a size change
    SDL_Surface* source = wrapBitmap(bits, header.width, imageHeight, pitch);
    if (target == nullptr || source == nullptr) return 0;

    // Source y counts from the image's bottom edge; this is the top row of
    // the rectangle in the picture.
    const int topRow = imageHeight - sourceY - sourceHeight;
    if (backEnd.scale > 1) {
        if (!topDown || stretched) return 0;  // the core copies its top-down buffer as it is
        SDL_Rect from{sourceX, topRow, sourceWidth, sourceHeight};
        return copyScaled(window->sdl, source, from, target, destX, destY) ? sourceHeight : 0;
    }
    SDL_Rect sent{destX, destY, destWidth, destHeight};
    if (topDown) {
        SDL_Rect from{sourceX, topRow, sourceWidth, sourceHeight};
        const int result = stretched ? SDL_BlitScaled(source, &from, target, &sent)
                                     : SDL_BlitSurface(source, &from, target, &sent);
        if (result != 0) return 0;
    } else {
        // Bottom-up rows lie in memory from the picture's last row upwards.
        for (int row = 0; row < sourceHeight; ++row) {
            SDL_Rect from{sourceX, imageHeight - 1 - (topRow + row), sourceWidth, 1};
            SDL_Rect to{destX, destY + row, sourceWidth, 1};
            if (SDL_BlitSurface(source, &from, target, &to) != 0) return 0;
        }
        SDL_Rect bounds{0, 0, target->w, target->h};
        if (SDL_IntersectRect(&sent, &bounds, &sent) == SDL_FALSE) sent = SDL_Rect{0, 0, 0, 0};
    }
    if (sent.w > 0 && sent.h > 0) SDL_UpdateWindowSurfaceRects(window->sdl, &sent, 1);
    return sourceHeight;
}

// ---------------------------------------------------------------- dialogs, cursors, shell

static bool videoOnScreen() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

// Whether a box can be shown: SDL hands it to zenity where that is installed,
// and reports success even when zenity finds no display, so the display is
// asked for first, as the program's window would ask for it.
static bool displayForBox() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return videoOnScreen();
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == 0) && (wayland == nullptr || *wayland == 0)) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const bool onScreen = videoOnScreen();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return onScreen;
}

void messageBox(const char* caption, const char* text) {
    const std::string utf8Caption = sdlbackend::windows1252ToUtf8(caption);
    const std::string utf8Text = sdlbackend::windows1252ToUtf8(text);
    if (!displayForBox() ||
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, utf8Caption.c_str(), utf8Text.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", utf8Caption.c_str(), utf8Text.c_str());
        std::fflush(stderr);
    }
}

CursorHandle loadCursorResource(InstanceHandle, int resource) {
    for (const Cursor& cursor : ProgramCursors)
        if (cursor.resource == resource) return &cursor;
    return nullptr;
}

CursorHandle loadSystemCursor(SystemCursor which) {
    switch (which) {
    case SystemCursorArrow:
        return &SystemArrow;
    case SystemCursorWait:
        return &SystemWait;
    }
    return nullptr;
}

CursorHandle getCursor() { return backEnd.cursor; }

CursorHandle setCursor(CursorHandle cursor) {
    const CursorHandle previous = backEnd.cursor;
    backEnd.cursor = cursor;
    if (cursor != previous) applyCursor();
    return previous;
}

int showCursor(bool show) {
    const bool wasVisible = backEnd.cursorDisplayCount >= 0;
    backEnd.cursorDisplayCount += show ? 1 : -1;
    if ((backEnd.cursorDisplayCount >= 0) != wasVisible) applyCursor();
    return backEnd.cursorDisplayCount;
}

void shellOpen(const char* verb, const char* path, int) {
    if (verb != nullptr && *verb != 0 && std::strcmp(verb, "open") != 0) return;
    char host[4096];
    if (path == nullptr || !hostPath(path, host, sizeof host)) return;

    // Everything the children need is made before forking; the path is one
    // argument, with no shell to split or expand it. The viewer starts in
    // the file's own folder (the destination), not in the setup's, which
    // may be a disc to be ejected or a Downloads folder.
    char program[] = "xdg-open";
    char* arguments[] = {program, host, nullptr};
    char folder[sizeof host];
    std::memcpy(folder, host, sizeof folder);
    char* cut = std::strrchr(folder, '/');  // host paths are absolute
    if (cut == folder) ++cut;               // a file in the root: the folder "/"
    if (cut != nullptr) *cut = '\0';
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        // The grandchild runs the opener; the child ends at once, so the
        // opener belongs to init and never becomes our zombie.
        const pid_t opener = fork();
        if (opener == 0) {
            const int nothing = open("/dev/null", O_RDONLY);
            if (nothing >= 0) dup2(nothing, STDIN_FILENO);
            closefrom(STDERR_FILENO + 1);
            if (cut != nullptr && chdir(folder) != 0) _exit(126);
            execvp(program, arguments);
            _exit(127);
        }
        _exit(opener < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// ---------------------------------------------------------------- memory, process

void* allocateMemory(std::size_t size) { return std::malloc(size != 0 ? size : 1); }

void freeMemory(void* block) { std::free(block); }

// The window as the screen-reader side reports it.
static atkadapter::WindowPlacement windowPlacement() {
    atkadapter::WindowPlacement placement;
    if (backEnd.windows.empty()) return placement;
    SDL_Window* sdl = backEnd.windows.front()->sdl;
    const uint32_t flags = SDL_GetWindowFlags(sdl);
    placement.exists = true;
    placement.shown = (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_MINIMIZED) == 0;
    placement.active = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    SDL_GetWindowPosition(sdl, &placement.x, &placement.y);
    placement.scale = backEnd.scale;
    placement.title = SDL_GetWindowTitle(sdl);
    return placement;
}

void accessibilityFrame() { atkadapter::frame(windowPlacement); }

void exitProcess(int code) {
    std::fflush(nullptr);
    std::exit(code);
}

}  // namespace platform

// For builds with the leak sanitizer: SDL's D-Bus connection (screen saver,
// input methods) keeps a buffer of libdbus's for the life of the process.
// The same holds for the accessibility bridge's connection and the GLib
// types and objects it keeps while the program runs.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libatk-bridge-2.0.so\nleak:libatspi.so\nleak:libatk-1.0.so\n"
           "leak:libgobject-2.0.so\nleak:libglib-2.0.so\n";
}
