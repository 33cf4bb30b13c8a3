// What the headless back-end lets a test see and steer. The back-end is a
// complete platform: messages come from postMessage, the window has a pixel
// surface of its own that stretchBits copies into, and message boxes, cursor
// changes and shell requests are recorded instead of shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/platform.h"

namespace headless {

struct RecordedMessageBox {
    std::string caption;
    std::string text;
};

struct RecordedCopy {
    int destX, destY, width, height, sourceX, sourceY;
};

struct ShellRequest {
    std::string verb;
    std::string path;
    int showCommand;
};

// --- steering, before the program opens its window
void setWorkArea(platform::Rect area);                 // default 0,0,1024,768
void setFrameMetrics(int frameWidth, int frameHeight, int captionHeight);  // default 3,3,19
void failWindowCreation(bool fail);
// The allocation made `countdown` allocations from now fails (0: the next
// one); -1 (the default) fails none.
void failAllocation(int countdown);
// Blocks obtained from allocateMemory and not yet freed (leak checks).
long liveAllocations();
void setCursorResourcesAvailable(bool available);      // default true
// The program's first window is shown minimised, as a system shows it for a
// program started so: no client area until restoreWindow().
// FVSETUP_HEADLESS_SHOW=minimised sets it for a whole run.
void startMinimised(bool minimised);
// Write every presented frame as a PNG into this host folder ("" to stop).
void saveFramesTo(const std::string& hostFolder);
// Called at the start of every message pump, numbered from 1, before the
// queue is looked at: a test posts the input of that frame here. While a
// wait behaves like a real one, also for every tick that passes in it.
void onFrame(std::function<void(long frame)> hook);
// false (the default): waitMessage returns at once, as if the loop never
// waited. true: a wait lets the frame clock tick on without frames, one tick
// a millisecond of its timeout, until input comes (from onFrame or the
// script), which the next frame then handles at that input's tick. A loop
// that waits only when nothing could change presents the same frames at the
// same ticks either way. FVSETUP_HEADLESS_WAIT=1 sets it for a whole run.
void waitLikeARealOne(bool real);
// How long a frame waits for the install's worker
// (platform::workerWaitMilliseconds). Without bound by default, so that the
// frames are the same whatever the machine's load; a bound lets the frames
// go on while the worker works, as on a desktop.
void setWorkerWait(uint32_t milliseconds);
// The frame after which each call of waitMessage came, in order (the
// first RecordedWaits of them).
constexpr std::size_t RecordedWaits = 1 << 16;
const std::vector<long>& waits();
// Ticks that passed inside waits without a frame.
long ticksWaited();

// --- input, as the system would queue it
void postKey(int32_t virtualKey, uint8_t character = 0);  // key down, then its character if any
// An auto-repeat of a held key: the key-down (and its character, if any)
// with bit 30 of lParam set, as the system sends while a key stays down.
void postRepeatedKey(int32_t virtualKey, uint8_t character = 0);
void postKeyUp(int32_t virtualKey);
void postChar(uint8_t character);
void postMouseMove(int x, int y);
void postLeftButton(bool down);
// A click as a person makes it: the pointer moves there and the button goes
// down in one frame, and comes up in the next (widgets follow the button from
// frame to frame, so a press and release within one frame is no click).
void postPress(int x, int y);
void postPaint();
void postSize(platform::SizeType type, int width, int height);
void postClose();
// The window is no longer active and has lost the keyboard (another window
// took it): the deactivation, then the focus loss.
void postFocusLoss();
// A restore of the window: a window shown minimised gets back its outer size,
// within the limits the program pins, and so a client area; then the restore
// size message follows (the script's "restore").
void restoreWindow();

// --- records
platform::WindowHandle window();  // nullptr when none exists
bool windowVisible();
std::string windowTitle();
std::string windowClassName();
platform::Rect windowOuterRect();  // screen position and outer size
uint32_t windowStyle();
int windowsCreated();
int windowsDestroyed();
int invalidations();
// The messages the program handed to the default window procedure, in order.
const std::vector<uint32_t>& defaultProcedureMessages();

int surfaceWidth();
int surfaceHeight();
uint16_t surfacePixel(int x, int y);
const std::vector<RecordedCopy>& copies();
int deviceContextsTaken();
int deviceContextsReleased();

const std::vector<RecordedMessageBox>& messageBoxes();
const std::vector<ShellRequest>& shellRequests();
platform::CursorHandle currentCursor();
int cursorDisplayCount();
int cursorShapeChanges();
// Which cursor a handle is: "arrow", "ball", "hand" (resources 101-103),
// "system-arrow", "system-wait", "outside" (the cursor showing before the
// program started) or "none".
std::string cursorName(platform::CursorHandle cursor);

// --- accessibility: what a screen reader would find
// Write the accessible tree as JSON (UTF-8) into this host folder after every
// frame in which it changed, as tree-NNNNN.json with N the frame (counted as
// onFrame counts), with the events that the change gives ("" to stop).
// FVSETUP_HEADLESS_ACCESSIBILITY=folder does the same for a whole run.
void saveAccessibleTreesTo(const std::string& hostFolder);
// Follow the tree after every frame and record its events (also on while
// trees are saved).
void watchAccessibility(bool watch);
struct RecordedAccessibleEvent {
    long frame;
    platform::AccessibleEventKind kind;
    int node;                     // -1: none (a focus that left every node)
    platform::AccessibleNode at;  // the node as it was then; empty for -1
};
const std::vector<RecordedAccessibleEvent>& accessibleEvents();
// The tree as the application describes it now; empty without a provider.
platform::AccessibleTree accessibleTree();
// The JSON saved for a tree seen at `frame` and the events that led to it.
std::string accessibleTreeJson(const platform::AccessibleTree& tree, const platform::AccessibleEvent* events,
                               int eventCount, long frame);

}  // namespace headless
