// What the ATK adapter's parts share: the objects it exports and the state
// they report from. The objects and their interfaces are in atk_objects.cpp,
// the text interface in atk_text.cpp, the events that keep the objects up
// with the page in atk_events.cpp, and the toolkit's side of ATK (the
// bridge, its event and key listeners) in atk_bridge.cpp.
#pragma once

#include <poll.h>

#include <atk/atk.h>

#include <cstdint>
#include <vector>

#include "os/linux/atk/atk_adapter.h"
#include "platform/accessibility.h"

namespace atkadapter {

// One instance record for every object the program exports: the
// application (the root), its window, the page shown in it (a panel, made
// anew for every page, named by the page's announcement, so that a screen
// reader reads the new page where the focus enters it), and the page's
// children, one per node of the tree, which read what they report from the
// tree by index.
//
// An object the page has left is detached: it keeps reporting what it last
// showed (not showing, no longer a child) and stays alive for the rest of
// the run, so a reader that reaches it through an event queued before never
// finds it dead or defunct.
enum class Kind : int { Application, Window, Page, Node };

struct FvObject {
    AtkObject parent;
    Kind kind;
    int index;             // Node: its place in the tree
    uint32_t pageSerial;   // Node: the showing of the page it was made for
    bool detached;
    platform::AccessibleNode last;  // Node, once detached: what it showed
};
struct FvObjectClass {
    AtkObjectClass parent;
};

struct Listener {
    guint id;
    guint signal;
    gulong hook;
};

struct KeyListener {
    guint id;
    AtkKeySnoopFunc function;
    gpointer data;
};

struct Adapter {
    bool tried = false;
    bool active = false;
    WindowPlacement placement;
    // The window's activation as told to the readers: only once a page is
    // there to read, whether or not the window already had the focus when
    // the bridge started.
    bool announcedActive = false;
    // Whether the bridge had its event listeners in place at the last frame.
    bool listening = false;
    AtkObject* application = nullptr;
    AtkObject* window = nullptr;
    AtkObject* page = nullptr;
    // The tree the objects report (`trees[shown]`) and the one being described.
    platform::AccessibleTree trees[2];
    int shown = 0;
    AtkObject* nodes[platform::MaxAccessibleNodes] = {};
    int nodeCount = 0;
    std::vector<AtkObject*> detached;
    std::vector<Listener> listeners;
    std::vector<KeyListener> keyListeners;
    guint nextListener = 1;
    std::vector<GPollFD> glibFds;
    std::vector<pollfd> pollSet;
};

extern Adapter adapter;

// The tree the objects report.
inline const platform::AccessibleTree& tree() { return adapter.trees[adapter.shown]; }

inline FvObject* fv(gpointer object) { return reinterpret_cast<FvObject*>(object); }

// The node an object reports: the tree's, or once detached what it last
// showed; null for the application, the window and the page.
const platform::AccessibleNode* nodeOf(gpointer object);

// The focused node of a tree, or -1.
int focusedIndex(const platform::AccessibleTree& described);

// UTF-8 of a Windows-1252 text of the tree.
struct Utf8 {
    char bytes[platform::AccessibleLinesSize * 3 + 1];
    explicit Utf8(const char* text) { platform::windows1252ToUtf8(text, bytes, sizeof bytes); }
};

// atk_objects.cpp: the types, registered once, and an object of one.
void registerTypes();
// An object of `kind`; a node's of the type and role for `role`.
AtkObject* makeObject(Kind kind, int index, platform::AccessibleRole role, AtkObject* parent);

// atk_text.cpp: the text interface of the labels and the text box.
void textInterfaceInit(gpointer iface, gpointer data);

// atk_events.cpp: after every frame, the objects follow the tree and the
// window, and tell the readers what changed.
void followTree();
void followWindow(const WindowPlacement& placement);
// The object that has the focus now: a control, or the page itself while
// none has it.
AtkObject* focusedObject();
void announceFocus(AtkObject* object);

}  // namespace atkadapter
