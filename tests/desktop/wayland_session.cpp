/*
 * Runs a private headless sway and drives it from outside with command-line tools. The constructor
 * goes step by step and stops at the first failure with the reason in unavailable_; if all goes
 * well, sway and two helper clients stay running until the destructor. Later calls go through
 * run(), whose environment is built from runtime_ and the display_ name found during start-up.
 * findWindow() or waitForWindow() must come first, because screenshot() and click() work from the
 * geometry they return.
 */
#include "tests/desktop/wayland_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace desktop {

namespace {

namespace fs = std::filesystem;

// sway's own user when the tests run as root: it refuses to run as root.
constexpr uid_t SwayUser = 65534;  // nobody

// Empty PATH entries are skipped, so the current folder is not searched by way of them.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Reads sway's tree and prints "x y width height floating" for the view with
// the title: its client area (the container's place plus the window's place
// in it), in the compositor's units.
constexpr const char* TreeReader = R"(import json, subprocess, sys
tree = json.loads(subprocess.run(["swaymsg", "-s", sys.argv[1], "-r", "-t", "get_tree"],
                                 capture_output=True, check=True).stdout)
def walk(node):
    if node.get("name") == sys.argv[2] and node.get("pid") and node.get("visible"):
        box, inner = node["rect"], node["window_rect"]
        print(box["x"] + inner["x"], box["y"] + inner["y"], inner["width"], inner["height"],
              1 if node.get("type") == "floating_con" else 0)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(tree)
)";

// Prints the types of the seat's input devices, one a line.
constexpr const char* InputReader = R"(import json, subprocess, sys
for device in json.loads(subprocess.run(["swaymsg", "-s", sys.argv[1], "-r", "-t", "get_inputs"],
                                        capture_output=True, check=True).stdout):
    print(device["type"])
)";

}  // namespace

WaylandSession::WaylandSession(int width, int height, int scale) : width_(width), height_(height), scale_(scale) {
    for (const char* tool : {"sway", "swaymsg", "grim", "wtype"})
        if (!onPath(tool)) {
            unavailable_ = std::string(tool) + " is not installed (scripts/install-deps)";
            return;
        }
    if (folder_.path().empty()) {
        unavailable_ = "no scratch folder";
        return;
    }
    // As root, only sway changes user. The clients started later stay root and so can still reach
    // the sockets in sway's 0700 runtime folder.
    const bool root = geteuid() == 0;
    // The runtime folder is sway's own; the config and the helpers' scripts
    // are readable by it.
    chmod(folder_.path().c_str(), 0755);
    runtime_ = folder_.file("runtime");
    mkdir(runtime_.c_str(), 0700);
    if (root && chown(runtime_.c_str(), SwayUser, SwayUser) != 0) {
        unavailable_ = "cannot give sway its runtime folder";
        return;
    }
    // The resolution is in pixels and sway divides it by the scale: 1280x960 at scale 2 is a
    // layout of 640x480 units, the same division click() makes.
    writeFile(folder_.file("config"), "xwayland disable\noutput HEADLESS-1 resolution " + std::to_string(width) + "x" +
                                          std::to_string(height) + " position 0 0 scale " + std::to_string(scale) +
                                          "\n");
    writeFile(folder_.file("tree.py"), TreeReader);
    writeFile(folder_.file("inputs.py"), InputReader);

    Environment swayEnvironment;
    swayEnvironment.withoutDisplay();
    swayEnvironment.set("HOME", folder_.path());
    swayEnvironment.set("XDG_RUNTIME_DIR", runtime_);
    // The headless back-end provides the HEADLESS-1 output that the config names, pixman draws
    // without a GPU, and the libinput setting lets sway start with no input device.
    swayEnvironment.set("WLR_BACKENDS", "headless");
    swayEnvironment.set("WLR_RENDERER", "pixman");
    swayEnvironment.set("WLR_LIBINPUT_NO_DEVICES", "1");
    swayEnvironment.unset("SWAYSOCK");
    std::vector<std::string> command;
    // These ids must equal SwayUser, which owns the runtime folder. setpriv replaces itself with
    // sway, so the child process is sway itself.
    if (root) command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    command.insert(command.end(), {"sway", "-c", folder_.file("config")});
    sway_ = std::make_unique<Child>(command, swayEnvironment, folder_.path());

    // sway names its display and its IPC socket in the runtime folder when
    // it is ready for clients.
    const bool up = eventually([&] {
        // A sway that has exited ends the wait at once; the check after the loop tells this from
        // success.
        if (!sway_->running()) return true;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtime_, error)) {
            const std::string name = entry.path().filename().string();
            // "wayland-1" is taken and "wayland-1.lock" is not. The display is kept as a bare
            // name, which clients look up under XDG_RUNTIME_DIR, but the IPC socket as a full path
            // for swaymsg -s.
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) display_ = name;
            if (name.rfind("sway-ipc.", 0) == 0) ipcSocket_ = entry.path().string();
        }
        return !display_.empty() && !ipcSocket_.empty();
    });
    if (!up || !sway_->running()) {
        unavailable_ = "sway could not start here: " + sway_->errors();
        return;
    }
    // Sleeps for 24 hours (86400000 ms), so the seat keeps a keyboard between the short wtype
    // calls instead of gaining and losing one with each.
    keyboard_ = std::make_unique<Child>(std::vector<std::string>{"wtype", "-s", "86400000"}, environment());
    pointer_ = std::make_unique<Child>(std::vector<std::string>{FV_POINTER, "hold"}, environment());
    // Both helpers connect in their own time, so sway is asked until it lists both device types.
    const bool devices = eventually([&] {
        const std::string types = run({"/usr/bin/python3", folder_.file("inputs.py"), ipcSocket_}).output;
        return types.find("keyboard") != std::string::npos && types.find("pointer") != std::string::npos;
    });
    if (!devices)
        unavailable_ = "sway took no virtual keyboard or pointer: " + keyboard_->errors() + pointer_->errors();
}

// The helpers are sway's clients and go before it. All three go before the members are destroyed,
// the scratch folder among them.
WaylandSession::~WaylandSession() {
    pointer_.reset();
    keyboard_.reset();
    sway_.reset();
}

Environment WaylandSession::environment() const {
    Environment environment;
    environment.withoutDisplay();
    environment.set("XDG_RUNTIME_DIR", runtime_);
    environment.set("WAYLAND_DISPLAY", display_);
    return environment;
}

CommandResult WaylandSession::run(const std::vector<std::string>& arguments) const {
    return runCommand(arguments, environment());
}

// The script prints nothing when no visible view has the title, so the first read fails and gives
// nullopt. "102 80 640 480 1" is a floating window at 102,80. If several views match, the first
// counts.
std::optional<WaylandWindow> WaylandSession::findWindow(const std::string& title) const {
    std::istringstream line(run({"/usr/bin/python3", folder_.file("tree.py"), ipcSocket_, title}).output);
    WaylandWindow window;
    int floating = 0;
    if (!(line >> window.geometry.x >> window.geometry.y >> window.geometry.width >> window.geometry.height >>
          floating))
        return std::nullopt;
    window.floating = floating != 0;
    return window;
}

std::optional<WaylandWindow> WaylandSession::waitForWindow(const std::string& title) const {
    std::optional<WaylandWindow> found;
    // Each try overwrites found, so after a timeout it is empty.
    eventually([&] { return (found = findWindow(title)).has_value(); });
    return found;
}

// grim takes the region in layout units, as "102,80 640x480", but the image is in pixels: 1280x960
// at scale 2. Each call overwrites the same file.
std::optional<Image> WaylandSession::screenshot(const WaylandWindow& window) const {
    const std::string file = folder_.file("screenshot.ppm");
    const Geometry& place = window.geometry;
    const std::string region = std::to_string(place.x) + "," + std::to_string(place.y) + " " +
                               std::to_string(place.width) + "x" + std::to_string(place.height);
    if (run({"grim", "-t", "ppm", "-g", region, file}).exitCode != 0) return std::nullopt;
    return readPortablePixmap(readFile(file));
}

// {"Tab", "Return"} becomes "-k Tab -k Return", sent in that order to whichever window has the
// focus.
bool WaylandSession::pressKeys(const std::vector<std::string>& keys) const {
    std::vector<std::string> command{"wtype", "-d", "20"};
    for (const std::string& key : keys) command.insert(command.end(), {"-k", key});
    return run(command).exitCode == 0;
}

// The "--" keeps text that begins with a dash from being read as an option.
bool WaylandSession::type(const std::string& text) const { return run({"wtype", "-d", "20", "--", text}).exitCode == 0; }

// x and y count from the client area's corner in layout units. The window's place is the one last
// looked up, so find it again after it moves.
bool WaylandSession::click(const WaylandWindow& window, int x, int y, int heldMilliseconds) const {
    return run({FV_POINTER, "click", std::to_string(window.geometry.x + x), std::to_string(window.geometry.y + y),
                std::to_string(width_ / scale_), std::to_string(height_ / scale_), std::to_string(heldMilliseconds)})
               .exitCode == 0;
}

// Also works after a failed start, when sway_ may be null or the socket not yet known.
std::string WaylandSession::describe() const {
    std::string text = "sway's log:\n" + (sway_ ? sway_->errors() : std::string());
    if (!ipcSocket_.empty()) text += "tree:\n" + run({"swaymsg", "-s", ipcSocket_, "-t", "get_tree"}).output;
    return text;
}

}  // namespace desktop
