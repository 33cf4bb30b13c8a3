// What the Wayland desktop tests need around a program with a real window: a
// private sway in its headless mode with no XWayland, started as an
// unprivileged user (sway refuses to run as root), grim for screenshots,
// wtype for the keys and the tests' own virtual pointer (fvpointer) for the
// mouse.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/x_session.h"

namespace desktop {

// The window's client area in the compositor's units (the output's pixels
// at output scale 1), and whether sway floats it.
struct WaylandWindow {
    Geometry geometry;
    bool floating = false;
};

class WaylandSession {
public:
    // One headless output of `width` by `height` pixels at `scale`.
    explicit WaylandSession(int width = 1024, int height = 768, int scale = 1);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Why there is no session here (a tool missing, sway could not start);
    // empty when it runs.
    const std::string& unavailable() const { return unavailable_; }
    // The environment of a program on this desktop: no X display, the
    // session's Wayland display and runtime folder.
    Environment environment() const;
    CommandResult run(const std::vector<std::string>& arguments) const;
    // sway's runtime folder, which holds the display's socket.
    const std::string& runtimeFolder() const { return runtime_; }
    // sway's IPC socket, for swaymsg -s.
    const std::string& ipcSocket() const { return ipcSocket_; }

    // The window with this exact title, once sway maps it.
    std::optional<WaylandWindow> waitForWindow(const std::string& title) const;
    std::optional<WaylandWindow> findWindow(const std::string& title) const;
    // What grim captures of the window's client area, at the output's scale.
    std::optional<Image> screenshot(const WaylandWindow& window) const;
    // Key presses by xkb name ("Tab", "Return"), one after the other, to the
    // window with the keyboard focus.
    bool pressKeys(const std::vector<std::string>& keys) const;
    // UTF-8 text typed as keys.
    bool type(const std::string& text) const;
    // A left click at a point of the window's client area, in the
    // compositor's units, held `heldMilliseconds`.
    bool click(const WaylandWindow& window, int x, int y, int heldMilliseconds = 200) const;
    // sway's log and what it shows, for failure messages.
    std::string describe() const;

private:
    int width_;
    int height_;
    int scale_;
    std::string unavailable_;
    ScratchFolder folder_;
    std::string runtime_;
    std::string display_;
    std::string ipcSocket_;
    std::unique_ptr<Child> sway_;
    // A keyboard and a pointer for as long as the session lasts: a seat
    // without them has none to offer the window, and one that appears for
    // a single key reaches the window only after its key.
    std::unique_ptr<Child> keyboard_;
    std::unique_ptr<Child> pointer_;
};

}  // namespace desktop
