// What an assistive technology (a screen reader) finds in the window: one
// description of the page, made by the application from the widgets it
// already has, that each back-end translates into its system's accessibility
// interface (MSAA on Windows, AT-SPI through ATK on the Linux desktop, a file
// on the headless back-end).
//
// Nothing here runs until a back-end is asked: the frame loop calls
// accessibilityFrame() once per frame, and a back-end that no assistive
// technology has reached returns from it at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/text_encoding.h"  // the names and texts are Windows-1252

namespace platform {

enum class AccessibleRole : uint8_t {
    StaticText = 0,    // a line of text as the page draws it
    PushButton = 1,    // named by its caption; its default action presses it
    EditableText = 2,  // the folder text box; its value is the folder
    ProgressBar = 3,   // the install's bar; its value 0 to 100
};

enum AccessibleState : uint32_t {
    AccessibleFocusable = 1u << 0,
    AccessibleFocused = 1u << 1,
    AccessibleUnavailable = 1u << 2,  // shown as a button but does nothing
};

constexpr int AccessibleTextSize = 200;
// A text joined from a page's lines (a name made of the lines that
// introduce a control, a page's announcement): whole lines, joined by blanks,
// as many as fit. The pages' longest is well under half of it.
constexpr int AccessibleLinesSize = 2 * AccessibleTextSize;
constexpr int MaxAccessibleNodes = 40;

struct AccessibleNode {
    AccessibleRole role = AccessibleRole::StaticText;
    uint32_t states = 0;                // AccessibleState bits
    Rect bounds;                        // window pixels; right and bottom are one past the last pixel
    int32_t value = -1;                 // ProgressBar: 0..100; otherwise -1
    char name[AccessibleTextSize] = {};  // Windows-1252, as drawn (the text box draws none)
    char text[AccessibleTextSize] = {};  // EditableText: the folder; otherwise empty
    // EditableText: the static texts that introduce it, labelCount nodes from
    // node labelFirst on (a label relation). -1/0: none.
    int32_t labelFirst = -1;
    int32_t labelCount = 0;
    // The name a reader hears (Windows-1252): `name`, or for the text box
    // the lines that introduce it, joined.
    char heardName[AccessibleLinesSize] = {};
    // EditableText: where the caret stands, in characters of `text` (typing
    // goes to its end); otherwise -1.
    int32_t caret = -1;
};

// The window's children in reading order.
struct AccessibleTree {
    char windowName[AccessibleTextSize] = {};  // the window title, Windows-1252
    // The window's description: the title block's lines after the title,
    // joined (Windows-1252).
    char windowDescription[AccessibleLinesSize] = {};
    int32_t windowWidth = 0;                   // window pixels
    int32_t windowHeight = 0;
    int32_t page = -1;  // tells a page change apart from a change within the page
    // Which showing of a page the tree describes: every page laid out anew
    // (another one, or the same one again) takes a number no page in the
    // process had before; 0 while none is laid out. A node is named by this
    // and its index, so that one taken from a page that is gone names no
    // node of the page shown now.
    uint32_t pageSerial = 0;
    // The page's own first node, after the title block every page repeats:
    // what a page change announces.
    int32_t pageStart = 0;
    // What a page change announces (Windows-1252): the page's own lines,
    // every text from pageStart on, joined; and where they are drawn (the
    // whole window when the page has none).
    char announcement[AccessibleLinesSize] = {};
    Rect announcementBounds;
    int count = 0;
    AccessibleNode nodes[MaxAccessibleNodes];
};

// The application's side, registered once it can describe itself.
struct AccessibilityProvider {
    // Fills the tree with the page as it stands.
    void (*describe)(AccessibleTree& tree) = nullptr;
    // The default action ("Press") of node `index` of the page showing
    // `pageSerial`: the button answers in the next frame exactly as a
    // click. False when that page is no longer the one shown, or the node
    // has no action (not a button, or unavailable).
    bool (*press)(uint32_t pageSerial, int index) = nullptr;
};

void setAccessibilityProvider(const AccessibilityProvider* provider);  // nullptr: none
const AccessibilityProvider* accessibilityProvider();
// The tree as the provider describes it now; false (and an empty tree) when
// there is no provider.
bool describeAccessibleTree(AccessibleTree& tree);
// A back-end passes the serial of the tree it took the node from: a request
// that comes after the page changed (a reader acting twice, or on an object
// it kept) then does nothing.
bool pressAccessibleNode(uint32_t pageSerial, int index);

// What changed between two descriptions, for the events a back-end sends.
enum class AccessibleEventKind : uint8_t {
    PageChanged,   // node: the new page's first text of its own (pageStart), -1 if none
    FocusChanged,  // node: the focused node now (or -1: none); `from`: the one before
    NameChanged,   // node: a node whose heard name changed within the page
    ValueChanged,  // node: the text box's text or the bar's value changed
    StateChanged,  // node: a node kept within the page became available or unavailable
    ChildrenReplaced,  // node: within the page, the nodes from this one on are new ones
};
struct AccessibleEvent {
    AccessibleEventKind kind;
    int node;
    // FocusChanged: the node that had the focus before, -1 none (or on a
    // page change, where every node is new).
    int from = -1;
    // ValueChanged of the text box: `removed` characters of the text before
    // and `inserted` of the text now, at character `at`; the rest is kept.
    int at = 0;
    int removed = 0;
    int inserted = 0;
};
constexpr int MaxAccessibleEvents = 3 * MaxAccessibleNodes + 2;
// Fills `events` (at most MaxAccessibleEvents) and returns how many. A page
// change (another page, or another showing of the same one) is one event,
// followed by the focus on the new page when there is one: every node is
// new. Within a page: a changed focus (also when the focused node is made
// anew), where the nodes are made anew (from the first whose role changed,
// or where nodes came or went at the end), and for each node: its heard
// name, value and availability. A node whose role or place changed counts
// as renamed.
int compareAccessibleTrees(const AccessibleTree& before, const AccessibleTree& after, AccessibleEvent* events);

// Back-end: called by the frame loop after every frame. Where an assistive
// technology listens, the back-end compares the tree with the last one it
// saw and sends the events; otherwise it returns at once.
void accessibilityFrame();

}  // namespace platform
