// Headless back-end: a complete platform without a display, for tests and
// scripted runs.
//
// What it provides:
//  [x] a message queue fed by postMessage (tests) or an input script
//      (FVSETUP_HEADLESS_INPUT, one command a line, run one a frame)
//  [x] waiting for a message: at once by default, so that nothing stalls;
//      with FVSETUP_HEADLESS_WAIT=1 like a real wait, on the script's clock
//      (below); FVSETUP_HEADLESS_TICKS=<file> lists on that clock every
//      presented frame and every wait
//  [x] key translation: Backspace, Tab, Enter, Escape also give 8, 9, 13, 27
//  [x] auto-repeated key-downs (postRepeatedKey, "repeat VK [CHAR]"), bit 30
//      of lParam set as the system sets it for a held key
//  [x] key releases where the test or script posts them (postKeyUp,
//      "keyup VK"); a key posted down stays held until then
//  [x] windows with a pixel surface of their own that stretchBits copies
//      into; every presented frame can be saved as a PNG
//      (FVSETUP_HEADLESS_FRAMES=<folder>)
//  [x] the size pinning message at creation, a size message at show and a
//      paint message whenever the client is invalidated or first shown
//  [x] a start minimised, as a system shows a process's first window when
//      it was started so (FVSETUP_HEADLESS_SHOW=minimised): no client area,
//      until a restore ("restore") gives the window its size again within
//      the limits the program pins
//  [x] messages handed to the default window procedure recorded
//  [x] message boxes, cursor changes and shell requests recorded (and
//      printed to standard error, so a scripted run can be checked)
//  [x] an allocator that can be told to fail
//  [x] the accessible tree after every frame, its events recorded and saved
//      as JSON when it changes (FVSETUP_HEADLESS_ACCESSIBILITY=<folder>); the
//      script's "press N" runs the default action of node N
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "os/headless/headless_backend.h"
#include "os/shared/key_characters.h"
#include "platform/keyboard.h"
#include "platform/accessibility.h"
#include "platform/platform.h"
#include "os/headless/headless_png_file.h"

namespace platform {
struct Cursor {
    const char* name;
};
struct Window {
    std::string className;
    std::string title;
    uint32_t style = 0;
    Rect outer;
    bool visible = false;
    bool minimised = false;  // shown minimised: no client area
    WindowProcedure procedure = nullptr;
    int clientWidth = 0;
    int clientHeight = 0;
    std::vector<uint16_t> surface;
};
struct DeviceContextData {
    Window* window = nullptr;
    int mapMode = 0;
    int stretchMode = 0;
    bool copied = false;
};
}  // namespace platform

using namespace platform;

namespace {

const Cursor OutsideCursor{"outside"};
const Cursor ArrowResource{"arrow"};
const Cursor BallResource{"ball"};
const Cursor HandResource{"hand"};
const Cursor SystemArrow{"system-arrow"};
const Cursor SystemWait{"system-wait"};

struct WindowClassRecord {
    std::string name;
    WindowProcedure procedure;
};

struct ScriptLine {
    std::string command;
    std::string argument;
};

// The script's clock counts frames: a tick starts each message pump, and
// input comes at ticks (onFrame, the script's commands). A wait that behaves
// like a real one lets ticks pass without frames, one for each millisecond
// of its timeout, until some input comes: the tick of that input is then the
// frame that handles it, as it would have been without the wait.
struct HeadlessState {
    std::deque<Message> queue;
    bool lastPeekFoundNothing = true;
    long frame = 0;
    bool realWaits = false;
    std::vector<long> waits;  // the frame after which each wait began
    long ticksWaited = 0;
    std::FILE* ticksLog = nullptr;

    Rect workArea{0, 0, 1024, 768};
    int frameWidth = 3, frameHeight = 3, captionHeight = 19;
    bool failWindow = false;
    long allocationCountdown = -1;
    long liveAllocations = 0;  // blocks handed out and not yet freed
    bool cursorResources = true;
    bool startMinimised = false;
    bool windowShownBefore = false;  // a process's first show follows its start-up
    std::vector<uint32_t> defaultProcedureMessages;
    std::string framesFolder;
    long framesSaved = 0;
    std::string treesFolder;
    bool watchingTrees = false;
    AccessibleTree lastTree;  // as the last frame left it
    std::vector<headless::RecordedAccessibleEvent> accessibleEvents;

    std::vector<WindowClassRecord> classes;
    Window* window = nullptr;  // the latest window; the program has only one
    int created = 0, destroyed = 0, invalidations = 0;
    int contextsTaken = 0, contextsReleased = 0;
    std::vector<headless::RecordedCopy> copies;
    std::vector<headless::RecordedMessageBox> boxes;
    std::vector<headless::ShellRequest> shell;
    CursorHandle cursor = &OutsideCursor;
    int displayCount = 0;
    int shapeChanges = 0;

    std::function<void(long)> frameHook;
    std::deque<ScriptLine> script;
    long scriptWait = 0;
    bool scriptLoaded = false;
    uint32_t workerWait = WaitForever;
};

HeadlessState& state() {
    static HeadlessState s;
    return s;
}

void loadScript() {
    HeadlessState& s = state();
    s.scriptLoaded = true;
    if (const char* folder = std::getenv("FVSETUP_HEADLESS_FRAMES")) s.framesFolder = folder;
    if (const char* folder = std::getenv("FVSETUP_HEADLESS_ACCESSIBILITY")) s.treesFolder = folder;
    if (const char* wait = std::getenv("FVSETUP_HEADLESS_WAIT")) s.realWaits = std::strcmp(wait, "1") == 0;
    if (const char* ticks = std::getenv("FVSETUP_HEADLESS_TICKS")) s.ticksLog = std::fopen(ticks, "w");
    if (const char* show = std::getenv("FVSETUP_HEADLESS_SHOW")) s.startMinimised = std::strcmp(show, "minimised") == 0;
    const char* path = std::getenv("FVSETUP_HEADLESS_INPUT");
    if (path == nullptr) return;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        ScriptLine entry;
        words >> entry.command;
        if (entry.command.empty() || entry.command[0] == '#') continue;
        std::getline(words >> std::ws, entry.argument);
        s.script.push_back(entry);
    }
}

// "press 7" names node 7 of the tree; "press Next >" the first push button
// of that name (UTF-8). -1 when nothing answers.
int accessibleNodeNamed(const AccessibleTree& tree, const std::string& argument) {
    if (!argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::atoi(argument.c_str());
    for (int i = 0; i < tree.count; ++i) {
        char name[AccessibleTextSize * 3];
        windows1252ToUtf8(tree.nodes[i].name, name, sizeof name);
        if (tree.nodes[i].role == AccessibleRole::PushButton && argument == name) return i;
    }
    return -1;
}

// One script command a frame; "wait N" lets N frames pass.
void runScript() {
    HeadlessState& s = state();
    if (s.scriptWait > 0) {
        --s.scriptWait;
        return;
    }
    while (!s.script.empty()) {
        const ScriptLine line = s.script.front();
        s.script.pop_front();
        std::istringstream args(line.argument);
        int a = 0, b = 0;
        if (line.command == "wait") {
            args >> s.scriptWait;
            return;
        } else if (line.command == "key") {
            args >> a;
            headless::postKey(a);
        } else if (line.command == "repeat") {
            // "repeat VK [CHAR]": an auto-repeat of a held key, with the
            // character it types (a byte value) where it types one.
            args >> a;
            if (!(args >> b)) b = 0;
            headless::postRepeatedKey(a, static_cast<uint8_t>(b));
        } else if (line.command == "keyup") {
            args >> a;
            headless::postKeyUp(a);
        } else if (line.command == "type") {
            // One character a frame, as typed: the keyboard keeps only the
            // last key of a frame. The text is UTF-8; each character goes to
            // the window as its Windows-1252 byte, as a desktop's keyboard
            // delivers it, and one the code page lacks is dropped. A byte
            // that starts no UTF-8 character is that Windows-1252 byte itself
            // (the scripts' form before they were UTF-8).
            if (line.argument.empty()) return;
            const char* text = line.argument.data();
            uint32_t code = 0;
            std::size_t length = decodeUtf8(text, text + line.argument.size(), code);
            if (length == 0) length = 1, code = windows1252ToUnicode(static_cast<uint8_t>(text[0]));
            const int byte = unicodeToWindows1252(code);
            if (byte >= 0 && byte < 0x80) {
                const int vk = (byte >= 'a' && byte <= 'z') ? byte - 32 : byte;
                headless::postKey(vk, static_cast<uint8_t>(byte));
            } else if (byte >= 0) {
                headless::postChar(static_cast<uint8_t>(byte));  // a letter without a key of its own
            }
            if (line.argument.size() > length) s.script.push_front({"type", line.argument.substr(length)});
        } else if (line.command == "char") {
            args >> a;
            headless::postChar(static_cast<uint8_t>(a));
        } else if (line.command == "move") {
            args >> a >> b;
            headless::postMouseMove(a, b);
        } else if (line.command == "click") {
            args >> a >> b;
            headless::postPress(a, b);
            s.script.push_front({"release", ""});
        } else if (line.command == "release") {
            headless::postLeftButton(false);
        } else if (line.command == "paint") {
            headless::postPaint();
        } else if (line.command == "minimise") {
            headless::postSize(SizeMinimized, 0, 0);
        } else if (line.command == "restore") {
            headless::restoreWindow();
        } else if (line.command == "unfocus") {
            headless::postFocusLoss();
        } else if (line.command == "press") {
            // On the page as it stands when the line runs.
            AccessibleTree tree;
            describeAccessibleTree(tree);
            const int node = accessibleNodeNamed(tree, line.argument);
            if (!pressAccessibleNode(tree.pageSerial, node)) std::fprintf(stderr, "press: %s has no action\n", line.argument.c_str());
        } else if (line.command == "close") {
            headless::postClose();
        } else if (line.command == "exit") {
            args >> a;
            std::fflush(nullptr);
            std::_Exit(a);
        }
        return;
    }
}

// One line on the script's clock, flushed: a killed run keeps its lines.
void logTick(const char* what, long count) {
    HeadlessState& s = state();
    if (s.ticksLog == nullptr) return;
    std::fprintf(s.ticksLog, "%ld %s %ld\n", s.frame, what, count);
    std::fflush(s.ticksLog);
}

void startTick() {
    HeadlessState& s = state();
    ++s.frame;
    if (s.frameHook) s.frameHook(s.frame);
    runScript();
}

void saveFrame(const Window& window) {
    HeadlessState& s = state();
    if (s.framesFolder.empty()) return;
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%05ld.png", s.framesSaved++);
    writePng555(s.framesFolder + name, window.surface.data(), window.clientWidth, window.clientHeight,
                window.clientWidth);
}

// Gives a window this outer rectangle, within the size limits its procedure
// pins, as the system does whenever a window is sized.
void placeWindow(Window& window, Rect outer) {
    const HeadlessState& s = state();
    int outerWidth = outer.right - outer.left;
    int outerHeight = outer.bottom - outer.top;
    MinMaxInfo limits;
    limits.maxTrackSize = {outerWidth, outerHeight};
    limits.minTrackSize = {0, 0};
    window.procedure(&window, MsgGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&limits));
    outerWidth = std::max(limits.minTrackSize.x, std::min(outerWidth, limits.maxTrackSize.x));
    outerHeight = std::max(limits.minTrackSize.y, std::min(outerHeight, limits.maxTrackSize.y));
    window.outer = {outer.left, outer.top, outer.left + outerWidth, outer.top + outerHeight};
    window.clientWidth = std::max(0, outerWidth - 2 * s.frameWidth);
    window.clientHeight = std::max(0, outerHeight - 2 * s.frameHeight - s.captionHeight);
    window.surface.assign(static_cast<size_t>(window.clientWidth) * window.clientHeight, 0);
}

const char* const RoleNames[] = {"static text", "push button", "editable text", "progress bar"};
const char* const EventNames[] = {"page changed",  "focus changed", "name changed",
                                  "value changed", "state changed", "children replaced"};
const char* const StateNames[] = {"focusable", "focused", "unavailable"};

// A Windows-1252 text as a JSON string in UTF-8.
void appendJsonString(std::string& out, const char* text) {
    char utf8[AccessibleLinesSize * 3 + 1];
    windows1252ToUtf8(text, utf8, sizeof utf8);
    out += '"';
    for (const char* p = utf8; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

std::string boundsJson(const Rect& bounds) {
    return "[" + std::to_string(bounds.left) + ", " + std::to_string(bounds.top) + ", " + std::to_string(bounds.right) +
           ", " + std::to_string(bounds.bottom) + "]";
}

bool sameNodes(const AccessibleNode& a, const AccessibleNode& b) {
    return a.role == b.role && a.states == b.states && a.bounds.left == b.bounds.left &&
           a.bounds.top == b.bounds.top && a.bounds.right == b.bounds.right && a.bounds.bottom == b.bounds.bottom &&
           a.value == b.value && a.caret == b.caret && std::strcmp(a.name, b.name) == 0 &&
           std::strcmp(a.text, b.text) == 0 && std::strcmp(a.heardName, b.heardName) == 0;
}

bool sameTrees(const AccessibleTree& a, const AccessibleTree& b) {
    if (a.page != b.page || a.pageSerial != b.pageSerial || a.count != b.count || a.windowWidth != b.windowWidth ||
        a.windowHeight != b.windowHeight || std::strcmp(a.windowName, b.windowName) != 0 ||
        std::strcmp(a.windowDescription, b.windowDescription) != 0 || std::strcmp(a.announcement, b.announcement) != 0)
        return false;
    for (int i = 0; i < a.count; ++i)
        if (!sameNodes(a.nodes[i], b.nodes[i])) return false;
    return true;
}

void saveTree(const AccessibleTree& tree, const AccessibleEvent* events, int count) {
    HeadlessState& s = state();
    char name[64];
    std::snprintf(name, sizeof name, "/tree-%05ld.json", s.frame);
    std::ofstream out(s.treesFolder + name, std::ios::binary);
    out << headless::accessibleTreeJson(tree, events, count, s.frame);
}

}  // namespace

namespace platform {

bool peekMessage() {
    HeadlessState& s = state();
    if (!s.scriptLoaded) loadScript();
    // A pump starts when the previous look found the queue empty.
    if (s.lastPeekFoundNothing) startTick();
    s.lastPeekFoundNothing = s.queue.empty();
    return !s.queue.empty();
}

void waitMessage(uint32_t timeoutMilliseconds) {
    HeadlessState& s = state();
    if (!s.scriptLoaded) loadScript();
    // A program left idle spins through waits for as long as it runs.
    if (s.waits.size() < headless::RecordedWaits) s.waits.push_back(s.frame);
    long passed = 0;
    if (s.realWaits) {
        while (s.queue.empty() && passed < static_cast<long>(timeoutMilliseconds)) {
            startTick();
            ++passed;
        }
        // The pump that follows belongs to the tick whose input ended the wait.
        if (!s.queue.empty() && passed > 0) s.lastPeekFoundNothing = false;
    }
    s.ticksWaited += passed;
    logTick("wait", passed);
}

// The headless frames stay the same whatever the machine's load: a frame
// waits for the worker's piece until it is done (unless a test sets a
// bound), and waits for messages return at once or tick on by themselves.
void wakeMessageWait() {}
uint32_t workerWaitMilliseconds() { return state().workerWait; }

bool takeMessage(Message& message) {
    HeadlessState& s = state();
    if (s.queue.empty()) return false;
    message = s.queue.front();
    s.queue.pop_front();
    return true;
}

void translateMessage(const Message& message) {
    // The character comes next, before anything already waiting.
    Message character;
    if (backend::characterOfKey(message, character)) state().queue.push_front(character);
}

intptr_t dispatchMessage(const Message& message) {
    Window* window = message.window ? message.window : state().window;
    if (window == nullptr || window->procedure == nullptr) return 0;
    return window->procedure(window, message.id, message.wParam, message.lParam);
}

intptr_t defaultWindowProcedure(WindowHandle, uint32_t id, uintptr_t, intptr_t) {
    state().defaultProcedureMessages.push_back(id);
    return 0;
}

void postMessage(WindowHandle window, uint32_t id, uintptr_t wParam, intptr_t lParam) {
    state().queue.push_back(Message{window, id, wParam, lParam});
}

bool registerWindowClass(InstanceHandle, const WindowClass& windowClass) {
    HeadlessState& s = state();
    for (const WindowClassRecord& record : s.classes)
        if (record.name == windowClass.name) return false;
    s.classes.push_back({windowClass.name, windowClass.procedure});
    return true;
}

WindowHandle createWindow(const char* className, const char* title, uint32_t style, int x, int y, int outerWidth,
                          int outerHeight, InstanceHandle) {
    HeadlessState& s = state();
    if (s.failWindow) return nullptr;
    WindowProcedure procedure = nullptr;
    for (const WindowClassRecord& record : s.classes)
        if (record.name == className) procedure = record.procedure;
    if (procedure == nullptr) return nullptr;

    Window* window = new Window;
    window->className = className;
    window->title = title ? title : "";
    window->style = style;
    window->procedure = procedure;
    placeWindow(*window, {x, y, x + outerWidth, y + outerHeight});
    s.window = window;
    ++s.created;
    return window;
}

void showWindow(WindowHandle window, ShowCommand command) {
    if (window == nullptr) return;
    if (command == ShowHide) {
        window->visible = false;
        return;
    }
    HeadlessState& s = state();
    if (!s.scriptLoaded) loadScript();
    const bool wasVisible = window->visible;
    window->visible = true;
    if (wasVisible) return;
    const bool firstShow = !s.windowShownBefore;
    s.windowShownBefore = true;
    if (firstShow && s.startMinimised) {
        // The window keeps its outer rectangle for the restore; it has no
        // client area, so nothing is painted.
        window->minimised = true;
        window->clientWidth = 0;
        window->clientHeight = 0;
        window->surface.clear();
        window->procedure(window, MsgSize, SizeMinimized, 0);
        return;
    }
    window->procedure(window, MsgSize, SizeRestored, packPoint(window->clientWidth, window->clientHeight));
    postMessage(window, MsgPaint, 0, 0);
}

void destroyWindow(WindowHandle window) {
    HeadlessState& s = state();
    if (window == nullptr) return;
    if (s.window == window) s.window = nullptr;
    // Messages still queued for it go nowhere.
    for (Message& m : s.queue)
        if (m.window == window) m.window = nullptr, m.id = 0;
    delete window;
    ++s.destroyed;
}

bool getClientRect(WindowHandle window, Rect& rect) {
    if (window == nullptr) return false;
    rect = {0, 0, window->clientWidth, window->clientHeight};
    return true;
}

Rect getWorkArea() { return state().workArea; }

int getSystemMetric(Metric metric) {
    HeadlessState& s = state();
    switch (metric) {
    case MetricCaptionHeight: return s.captionHeight;
    case MetricDialogFrameWidth: return s.frameWidth;
    case MetricDialogFrameHeight: return s.frameHeight;
    }
    return 0;
}

void invalidateClient(WindowHandle window, bool) {
    ++state().invalidations;
    postMessage(window, MsgPaint, 0, 0);
}

void setWindowText(WindowHandle window, const char* text) {
    if (window) window->title = text ? text : "";
}

void beginPaint(WindowHandle) {}
void endPaint(WindowHandle) {}

DeviceContext getDeviceContext(WindowHandle window) {
    ++state().contextsTaken;
    return new DeviceContextData{window, 0, 0, false};
}

void releaseDeviceContext(WindowHandle, DeviceContext context) {
    ++state().contextsReleased;
    if (context && context->copied) logTick("present", state().contextsReleased);
    if (context && context->copied && context->window) saveFrame(*context->window);
    delete context;
}

int setMapMode(DeviceContext context, int mode) {
    const int old = context->mapMode;
    context->mapMode = mode;
    return old;
}

int setStretchMode(DeviceContext context, int mode) {
    const int old = context->stretchMode;
    context->stretchMode = mode;
    return old;
}

int stretchBits(DeviceContext context, int destX, int destY, int destWidth, int destHeight, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, const void* bits, const BitmapHeader& header, int,
                uint32_t rasterOperation) {
    HeadlessState& s = state();
    s.copies.push_back({destX, destY, destWidth, destHeight, sourceX, sourceY});
    if (context == nullptr || context->window == nullptr || bits == nullptr) return 0;
    if (header.bitCount != 16 || header.compression != 0 || rasterOperation != RopSourceCopy) return 0;
    if (destWidth != sourceWidth || destHeight != sourceHeight) return 0;  // never stretched here
    Window& window = *context->window;
    const int imageWidth = header.width;
    const int imageHeight = header.height < 0 ? -header.height : header.height;
    const int rowPixels = ((imageWidth * 2 + 3) & ~3) / 2;
    const auto* pixels = static_cast<const uint16_t*>(bits);
    // Source y counts from the image's bottom edge.
    const int firstRow = header.height < 0 ? imageHeight - sourceY - sourceHeight : sourceY;
    int rows = 0;
    for (int j = 0; j < sourceHeight; ++j) {
        const int sy = firstRow + j;
        const int dy = destY + j;
        if (sy < 0 || sy >= imageHeight || dy < 0 || dy >= window.clientHeight) continue;
        const int imageRow = header.height < 0 ? sy : imageHeight - 1 - sy;
        for (int i = 0; i < sourceWidth; ++i) {
            const int sx = sourceX + i, dx = destX + i;
            if (sx < 0 || sx >= imageWidth || dx < 0 || dx >= window.clientWidth) continue;
            window.surface[static_cast<size_t>(dy) * window.clientWidth + dx] =
                pixels[static_cast<size_t>(imageRow) * rowPixels + sx];
        }
        ++rows;
    }
    context->copied = true;
    return rows;
}

void messageBox(const char* caption, const char* text) {
    state().boxes.push_back({caption ? caption : "", text ? text : ""});
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

CursorHandle loadCursorResource(InstanceHandle, int resource) {
    if (!state().cursorResources) return nullptr;
    switch (resource) {
    case 101: return &ArrowResource;
    case 102: return &BallResource;
    case 103: return &HandResource;
    default: return nullptr;
    }
}

CursorHandle loadSystemCursor(SystemCursor which) {
    return which == SystemCursorWait ? &SystemWait : &SystemArrow;
}

CursorHandle getCursor() { return state().cursor; }

CursorHandle setCursor(CursorHandle cursor) {
    HeadlessState& s = state();
    const CursorHandle before = s.cursor;
    s.cursor = cursor;
    ++s.shapeChanges;
    return before;
}

int showCursor(bool show) { return state().displayCount += show ? 1 : -1; }

void shellOpen(const char* verb, const char* path, int showCommand) {
    state().shell.push_back({verb ? verb : "", path ? path : "", showCommand});
    std::fprintf(stderr, "shell: %s %s\n", verb ? verb : "", path ? path : "");
}

void* allocateMemory(std::size_t size) {
    HeadlessState& s = state();
    if (s.allocationCountdown >= 0 && s.allocationCountdown-- == 0) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) ++s.liveAllocations;
    return block;
}

void freeMemory(void* block) {
    if (block != nullptr) --state().liveAllocations;
    std::free(block);
}

// Whoever follows the tree (a test, or the trees saved as files) hears of
// every change; without one the frame costs nothing here.
void accessibilityFrame() {
    HeadlessState& s = state();
    if (!s.scriptLoaded) loadScript();
    if (!s.watchingTrees && s.treesFolder.empty()) return;
    AccessibleTree tree;
    describeAccessibleTree(tree);
    if (sameTrees(tree, s.lastTree)) return;
    AccessibleEvent events[MaxAccessibleEvents];
    const int count = compareAccessibleTrees(s.lastTree, tree, events);
    for (int i = 0; i < count; ++i) {
        const int node = events[i].node;
        s.accessibleEvents.push_back(
            {s.frame, events[i].kind, node, node >= 0 && node < tree.count ? tree.nodes[node] : AccessibleNode{}});
    }
    if (!s.treesFolder.empty()) saveTree(tree, events, count);
    s.lastTree = tree;
}

void exitProcess(int code) {
    std::fflush(nullptr);
    std::exit(code);
}

}  // namespace platform

namespace headless {

void setWorkArea(Rect area) { state().workArea = area; }
void setFrameMetrics(int frameWidth, int frameHeight, int captionHeight) {
    HeadlessState& s = state();
    s.frameWidth = frameWidth;
    s.frameHeight = frameHeight;
    s.captionHeight = captionHeight;
}
void failWindowCreation(bool fail) { state().failWindow = fail; }
void failAllocation(int countdown) { state().allocationCountdown = countdown; }
long liveAllocations() { return state().liveAllocations; }
void setCursorResourcesAvailable(bool available) { state().cursorResources = available; }
void saveFramesTo(const std::string& hostFolder) { state().framesFolder = hostFolder; }
void startMinimised(bool minimised) { state().startMinimised = minimised; }
void onFrame(std::function<void(long frame)> hook) { state().frameHook = std::move(hook); }
void waitLikeARealOne(bool real) { state().realWaits = real; }
void setWorkerWait(uint32_t milliseconds) { state().workerWait = milliseconds; }
const std::vector<long>& waits() { return state().waits; }
long ticksWaited() { return state().ticksWaited; }

void postKey(int32_t virtualKey, uint8_t character) {
    postMessage(state().window, MsgKeyDown, static_cast<uintptr_t>(virtualKey), 0);
    const bool translated =
        virtualKey == VkBack || virtualKey == VkTab || virtualKey == VkReturn || virtualKey == VkEscape;
    if (character != 0 && !translated) postChar(character);
}
void postRepeatedKey(int32_t virtualKey, uint8_t character) {
    // The system's auto-repeat: the key-down and its character say the key
    // was already down.
    postMessage(state().window, MsgKeyDown, static_cast<uintptr_t>(virtualKey), 1 | KeyWasDown);
    const bool translated =
        virtualKey == VkBack || virtualKey == VkTab || virtualKey == VkReturn || virtualKey == VkEscape;
    if (character != 0 && !translated) postMessage(state().window, MsgChar, character, 1 | KeyWasDown);
}
void postKeyUp(int32_t virtualKey) {
    postMessage(state().window, MsgKeyUp, static_cast<uintptr_t>(virtualKey), 0);
}
void postChar(uint8_t character) { postMessage(state().window, MsgChar, character, 0); }
void postMouseMove(int x, int y) { postMessage(state().window, MsgMouseMove, 0, packPoint(x, y)); }
void postLeftButton(bool down) {
    postMessage(state().window, down ? MsgLeftButtonDown : MsgLeftButtonUp, 0, 0);
}
void postPress(int x, int y) {
    postMouseMove(x, y);
    postLeftButton(true);
}
void postPaint() { postMessage(state().window, MsgPaint, 0, 0); }
void postSize(SizeType type, int width, int height) {
    postMessage(state().window, MsgSize, type, packPoint(width, height));
}
void postClose() { postMessage(state().window, MsgClose, 0, 0); }
void postFocusLoss() {
    postMessage(state().window, MsgActivate, ActivateInactive, 0);
    postMessage(state().window, MsgKillFocus, 0, 0);
}
void restoreWindow() {
    Window* window = state().window;
    if (window == nullptr) return;
    if (window->minimised) {
        window->minimised = false;
        placeWindow(*window, window->outer);
    }
    postSize(SizeRestored, window->clientWidth, window->clientHeight);
}

WindowHandle window() { return state().window; }
bool windowVisible() { return state().window && state().window->visible; }
std::string windowTitle() { return state().window ? state().window->title : ""; }
std::string windowClassName() { return state().window ? state().window->className : ""; }
Rect windowOuterRect() { return state().window ? state().window->outer : Rect{}; }
uint32_t windowStyle() { return state().window ? state().window->style : 0; }
int windowsCreated() { return state().created; }
int windowsDestroyed() { return state().destroyed; }
int invalidations() { return state().invalidations; }
const std::vector<uint32_t>& defaultProcedureMessages() { return state().defaultProcedureMessages; }

int surfaceWidth() { return state().window ? state().window->clientWidth : 0; }
int surfaceHeight() { return state().window ? state().window->clientHeight : 0; }
uint16_t surfacePixel(int x, int y) {
    const Window* w = state().window;
    if (!w || x < 0 || y < 0 || x >= w->clientWidth || y >= w->clientHeight) return 0;
    return w->surface[static_cast<size_t>(y) * w->clientWidth + x];
}
const std::vector<RecordedCopy>& copies() { return state().copies; }
int deviceContextsTaken() { return state().contextsTaken; }
int deviceContextsReleased() { return state().contextsReleased; }

const std::vector<RecordedMessageBox>& messageBoxes() { return state().boxes; }
const std::vector<ShellRequest>& shellRequests() { return state().shell; }
CursorHandle currentCursor() { return state().cursor; }
int cursorDisplayCount() { return state().displayCount; }
int cursorShapeChanges() { return state().shapeChanges; }
std::string cursorName(CursorHandle cursor) { return cursor ? cursor->name : "none"; }

void saveAccessibleTreesTo(const std::string& hostFolder) { state().treesFolder = hostFolder; }
void watchAccessibility(bool watch) { state().watchingTrees = watch; }
const std::vector<RecordedAccessibleEvent>& accessibleEvents() { return state().accessibleEvents; }

AccessibleTree accessibleTree() {
    AccessibleTree tree;
    describeAccessibleTree(tree);
    return tree;
}

std::string accessibleTreeJson(const AccessibleTree& tree, const AccessibleEvent* events, int eventCount, long frame) {
    std::string out = "{\n  \"frame\": " + std::to_string(frame) + ",\n  \"window\": {\"name\": ";
    appendJsonString(out, tree.windowName);
    out += ", \"width\": " + std::to_string(tree.windowWidth) + ", \"height\": " + std::to_string(tree.windowHeight) +
           "},\n  \"windowDescription\": ";
    appendJsonString(out, tree.windowDescription);
    out += ",\n  \"page\": " + std::to_string(tree.page) + ",\n  \"pageStart\": " + std::to_string(tree.pageStart) +
           ",\n  \"announcement\": ";
    appendJsonString(out, tree.announcement);
    out += ",\n  \"announcementBounds\": " + boundsJson(tree.announcementBounds) + ",\n  \"nodes\": [";
    for (int i = 0; i < tree.count; ++i) {
        const AccessibleNode& node = tree.nodes[i];
        out += i == 0 ? "\n    {\"role\": \"" : ",\n    {\"role\": \"";
        out += RoleNames[static_cast<int>(node.role)];
        out += "\", \"name\": ";
        appendJsonString(out, node.name);
        out += ", \"states\": [";
        bool first = true;
        for (int bit = 0; bit < 3; ++bit) {
            if ((node.states & (1u << bit)) == 0) continue;
            out += first ? "\"" : ", \"";
            out += StateNames[bit];
            out += '"';
            first = false;
        }
        out += "], \"bounds\": " + boundsJson(node.bounds);
        if (node.role == AccessibleRole::ProgressBar) out += ", \"value\": " + std::to_string(node.value);
        // Where a reader hears another name than the one drawn (the text box).
        if (node.heardName[0] != '\0' && std::strcmp(node.heardName, node.name) != 0) {
            out += ", \"heardName\": ";
            appendJsonString(out, node.heardName);
        }
        if (node.role == AccessibleRole::EditableText) {
            out += ", \"caret\": " + std::to_string(node.caret) + ", \"text\": ";
            appendJsonString(out, node.text);
        }
        out += '}';
    }
    out += tree.count > 0 ? "\n  ],\n  \"events\": [" : "],\n  \"events\": [";
    for (int i = 0; i < eventCount; ++i) {
        out += i == 0 ? "" : ", ";
        out += "{\"kind\": \"";
        out += EventNames[static_cast<int>(events[i].kind)];
        out += "\", \"node\": " + std::to_string(events[i].node);
        const AccessibleEvent& event = events[i];
        if (event.kind == AccessibleEventKind::FocusChanged) out += ", \"from\": " + std::to_string(event.from);
        if (event.removed > 0 || event.inserted > 0)
            out += ", \"at\": " + std::to_string(event.at) + ", \"removed\": " + std::to_string(event.removed) +
                   ", \"inserted\": " + std::to_string(event.inserted);
        out += '}';
    }
    out += "]\n}\n";
    return out;
}

}  // namespace headless
