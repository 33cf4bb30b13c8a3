// The SDL back-end's screen-reader side on the Linux desktop: the page's
// accessible tree (platform/accessibility.h) as ATK objects, which the AT-SPI
// bridge exports on the accessibility bus, and the GLib main context the
// bridge runs on, served from the back-end's message loop.
//
// Nothing starts without a session bus (DBUS_SESSION_BUS_ADDRESS or
// AT_SPI_BUS_ADDRESS), or with NO_AT_BRIDGE=1 as with GTK; then every
// function here returns at once and the program runs exactly as without it.
#pragma once

#include <poll.h>

#include <cstdint>

namespace atkadapter {

// Where the window stands, as the back-end knows it.
struct WindowPlacement {
    bool exists = false;  // the program's window has been made
    bool shown = false;
    bool active = false;  // it has the keyboard focus
    int x = 0;            // the client area's top left corner on the screen
    int y = 0;
    int scale = 1;        // screen pixels per window pixel
    const char* title = "";  // UTF-8, for the time before the tree names the window
};
using PlacementQuery = WindowPlacement (*)();

// After every frame: starts the bridge once the window exists (so the time
// to the first window stays as it is), then compares the tree with the last
// one and sends the events.
void frame(PlacementQuery placement);

// A key as the window system reported it (X11's key event).
struct KeyReport {
    bool pressed = false;
    uint32_t state = 0;    // the modifier mask before the key
    uint32_t keysym = 0;   // the key's symbol in the layout
    uint16_t keycode = 0;  // the hardware key
    uint32_t time = 0;     // the window system's milliseconds
    // UTF-8: the character typed, or the symbol's whole name; the longest
    // name X defines ("ISO_Discontinuous_Underline") is 27 bytes.
    char text[28] = {};
};

// Hands a key to the readers listening through the bridge before the
// program sees it. True when one of them consumed it: the program must then
// act as if the key (and the character it types) never came. False at once
// when the bridge is not running.
bool keyEvent(const KeyReport& key);

// Dispatches what the bridge has pending, without waiting.
void serve();

// Polls `fds` (may be none) together with the bridge's file descriptors for
// at most `timeoutMilliseconds` and dispatches the bridge's ready sources.
// Returns the number of `fds` with events as poll() does, or -1 when the
// bridge is not running (nothing was polled: the caller waits as it would
// without it). `served` tells whether a request was handled, after which
// the caller lets a frame run (a button may have been pressed).
int pollWithBridge(pollfd* fds, int count, int timeoutMilliseconds, bool& served);

}  // namespace atkadapter
