// fvprobe: drives the desktop back-end through the platform layer alone, so
// that the desktop tests can watch what it does with a real display.
//
//   fvprobe window        opens a 640x480 window, copies a test picture into
//                         it, then prints one line per message until closed
//   fvprobe box CAPTION TEXT
//                         shows a message box, prints "box done"
//   fvprobe shell PATH    opens PATH with the shell, prints whether a child
//                         process is left to wait for
//   fvprobe accessible    the window of "window", described to screen readers
//                         as a small fixed page (probe_picture.h); prints
//                         "press N" for each pressed node; on SIGUSR1
//                         "é" arrives as an input method sends its text (an
//                         SDL text event of no key), and "committed" is
//                         printed
//
// Exit codes: 0 done, 2 bad arguments, 3 no window.
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/accessibility.h"
#include "platform/platform.h"
#include "tests/desktop/probe_picture.h"

using namespace platform;

namespace {

bool closed = false;

intptr_t probeProcedure(WindowHandle, uint32_t id, uintptr_t wParam, intptr_t lParam) {
    const int x = static_cast<int16_t>(lowWord(lParam));
    const int y = static_cast<int16_t>(highWord(lParam));
    switch (id) {
    case MsgKeyDown:
        std::printf("key %u\n", static_cast<unsigned>(wParam));
        break;
    case MsgChar:
        std::printf("char %u\n", static_cast<unsigned>(wParam));
        break;
    case MsgKeyUp:
        std::printf("release %u\n", static_cast<unsigned>(wParam));
        break;
    case MsgMouseMove:
        std::printf("move %d %d\n", x, y);
        break;
    case MsgLeftButtonDown:
        std::printf("down %d %d\n", x, y);
        break;
    case MsgLeftButtonUp:
        std::printf("up %d %d\n", x, y);
        break;
    case MsgPaint:
        std::printf("paint\n");
        break;
    case MsgSize:
        std::printf("size %u %d %d\n", static_cast<unsigned>(wParam), x, y);
        break;
    case MsgClose:
        std::printf("close\n");
        closed = true;
        break;
    default:
        return defaultWindowProcedure(nullptr, id, wParam, lParam);
    }
    return 0;
}

// Copies a rectangle of the picture the way the runtime presents its dirty
// rectangle: the source y of a top-down image counts from its bottom edge.
void copyRectangle(WindowHandle window, const std::vector<uint16_t>& pixels, int left, int top, int right,
                   int bottom) {
    BitmapHeader header;
    header.width = probe::Width;
    header.height = -probe::Height;
    DeviceContext context = getDeviceContext(window);
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    stretchBits(context, left, top, w, h, left, probe::Height - 1 - bottom, w, h, pixels.data(), header,
                DibRgbColours, RopSourceCopy);
    releaseDeviceContext(window, context);
}

// The accessible page: pressing the available button moves the bar on by
// ten and the focus from the button to the folder box and back.
int barValue = probe::StartValue;
bool folderFocused = false;

void describeProbe(AccessibleTree& tree) {
    std::snprintf(tree.windowName, sizeof tree.windowName, "%s", probe::Title);
    tree.windowWidth = probe::Width;
    tree.windowHeight = probe::Height;
    tree.page = 1;
    tree.pageSerial = 1;
    for (const probe::AccessibleProbeNode& entry : probe::AccessibleNodes) {
        AccessibleNode& node = tree.nodes[tree.count++];
        node.role = static_cast<AccessibleRole>(entry.role);
        node.states = entry.states;
        node.bounds = Rect{entry.left, entry.top, entry.right, entry.bottom};
        std::snprintf(node.name, sizeof node.name, "%s", entry.name);
        std::snprintf(node.text, sizeof node.text, "%s", entry.text);
        std::snprintf(node.heardName, sizeof node.heardName, "%s", entry.name);
        if (node.role == AccessibleRole::ProgressBar) node.value = barValue;
        if (node.role == AccessibleRole::EditableText) node.caret = static_cast<int32_t>(std::strlen(node.text));
    }
    // The page has one text of its own, its first node, and no title block.
    std::snprintf(tree.announcement, sizeof tree.announcement, "%s", tree.nodes[0].name);
    tree.announcementBounds = tree.nodes[0].bounds;
    tree.nodes[probe::PressableNode].states |= folderFocused ? 0u : uint32_t{AccessibleFocused};
    tree.nodes[probe::FolderNode].states |= folderFocused ? uint32_t{AccessibleFocused} : 0u;
}

bool pressProbe(uint32_t pageSerial, int index) {
    std::printf("press %d\n", index);
    if (pageSerial != 1) return false;
    if (index != probe::PressableNode) return false;
    barValue += 10;
    folderFocused = !folderFocused;
    return true;
}

const AccessibilityProvider ProbeProvider{describeProbe, pressProbe};

volatile std::sig_atomic_t commitAsked = 0;

void askCommit(int) { commitAsked = 1; }

// What an input method commits (IBus, Fcitx over D-Bus): text alone, with
// no key event of its own, to the window with the keyboard focus.
void commitText() {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    SDL_Window* focused = SDL_GetKeyboardFocus();
    event.text.windowID = focused != nullptr ? SDL_GetWindowID(focused) : 0;
    std::snprintf(event.text.text, sizeof event.text.text, "%s", "\xC3\xA9");
    SDL_PushEvent(&event);
    std::printf("committed\n");
}

int runWindow(bool accessible) {
    WindowClass windowClass;
    windowClass.name = "main";
    windowClass.procedure = probeProcedure;
    windowClass.iconResource = 100;
    registerWindowClass(nullptr, windowClass);

    const int outerWidth = probe::Width + 2 * getSystemMetric(MetricDialogFrameWidth);
    const int outerHeight =
        probe::Height + getSystemMetric(MetricCaptionHeight) + 2 * getSystemMetric(MetricDialogFrameHeight);
    WindowHandle window = createWindow("main", probe::Title, StyleCaption | StyleSystemMenu | StyleMinimizeBox, 40,
                                       30, outerWidth, outerHeight, nullptr);
    if (window == nullptr) {
        std::printf("no window\n");
        return 3;
    }
    showWindow(window, ShowShow);
    setCursor(loadCursorResource(nullptr, 103));

    std::vector<uint16_t> pixels(static_cast<std::size_t>(probe::Width) * probe::Height);
    probe::drawQuadrants(pixels.data());
    copyRectangle(window, pixels, 0, 0, probe::Width - 1, probe::Height - 1);
    // Both marks go into the picture; only the first is copied.
    probe::drawMark(pixels.data(), probe::CopiedMark);
    probe::drawMark(pixels.data(), probe::UncopiedMark);
    copyRectangle(window, pixels, probe::CopiedMark.left, probe::CopiedMark.top, probe::CopiedMark.right,
                  probe::CopiedMark.bottom);
    std::printf("ready\n");

    if (accessible) {
        setAccessibilityProvider(&ProbeProvider);
        std::signal(SIGUSR1, askCommit);
    }
    while (!closed) {
        if (commitAsked != 0) {
            commitAsked = 0;
            commitText();
        }
        while (!closed && peekMessage()) {
            Message message;
            if (!takeMessage(message)) break;
            translateMessage(message);
            dispatchMessage(message);
        }
        if (accessible) {
            // As the program's frame loop: the tree after each frame, and
            // waiting for messages or a screen reader's request.
            accessibilityFrame();
            waitMessage(100);
        } else {
            usleep(2000);
        }
    }
    destroyWindow(window);
    return 0;
}

int runShell(const char* path) {
    shellOpen("open", path, ShowNormal);
    int status = 0;
    const bool childLeft = waitpid(-1, &status, WNOHANG) >= 0 || errno != ECHILD;
    std::printf("children %s\n", childLeft ? "left" : "none");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 2 && std::strcmp(argv[1], "window") == 0) return runWindow(false);
    if (argc == 2 && std::strcmp(argv[1], "accessible") == 0) return runWindow(true);
    if (argc == 4 && std::strcmp(argv[1], "box") == 0) {
        messageBox(argv[2], argv[3]);
        std::printf("box done\n");
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "shell") == 0) return runShell(argv[2]);
    std::fprintf(stderr, "usage: fvprobe window | accessible | box CAPTION TEXT | shell PATH\n");
    return 2;
}
