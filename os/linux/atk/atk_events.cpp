// Keeping the objects up with the page: after every frame the tree is
// described anew, and the core's comparison with the last one
// (platform::compareAccessibleTrees) is told to the readers as ATK's
// signals: children added and removed, names, states, the focus, the text
// box's text and caret, the bar's value; and the window's own changes
// (shown, activated).
#include "os/linux/atk/atk_objects.h"

#include <algorithm>
#include <cstring>
#include <string>

using platform::AccessibleEvent;
using platform::AccessibleEventKind;
using platform::AccessibleNode;
using platform::AccessibleRole;
using platform::AccessibleTree;

namespace atkadapter {

namespace {

void emitChildrenChanged(AtkObject* parent, const char* change, int index, AtkObject* child) {
    g_signal_emit_by_name(parent, change, index, child);
}

// Takes an object out of the page; it keeps what it last showed.
void detach(AtkObject* object, const AccessibleNode* showed) {
    FvObject* self = fv(object);
    if (showed != nullptr) self->last = *showed;
    self->detached = true;
    adapter.detached.push_back(object);
}

// Drops the page's children from `first` on, last first.
void removeNodes(int first, const AccessibleTree& showed) {
    while (adapter.nodeCount > first) {
        const int index = --adapter.nodeCount;
        AtkObject* node = adapter.nodes[index];
        adapter.nodes[index] = nullptr;
        detach(node, index < showed.count ? &showed.nodes[index] : nullptr);
        emitChildrenChanged(adapter.page, "children-changed::remove", index, node);
    }
}

// A new child is made with its drawn name (which ATK sets without telling);
// its heard name follows with the others' (setHeardNames).
void addNodes(int count) {
    const AccessibleTree& now = tree();
    while (adapter.nodeCount < count) {
        const int index = adapter.nodeCount;
        const AccessibleNode& node = now.nodes[index];
        AtkObject* object = makeObject(Kind::Node, index, node.role, adapter.page);
        fv(object)->pageSerial = now.pageSerial;
        atk_object_set_name(object, Utf8(node.name).bytes);
        adapter.nodes[index] = object;
        ++adapter.nodeCount;
        emitChildrenChanged(adapter.page, "children-changed::add", index, object);
    }
}

// ATK tells every name and description it is given, also one the object
// already has: only a new one is given.
void setNameIfChanged(AtkObject* object, const char* name) {
    const char* was = atk_object_get_name(object);
    if (was == nullptr || std::strcmp(was, name) != 0) atk_object_set_name(object, name);
}

void setDescriptionIfChanged(AtkObject* object, const char* description) {
    const char* was = atk_object_get_description(object);
    if (was == nullptr || std::strcmp(was, description) != 0) atk_object_set_description(object, description);
}

// A new page: the old one leaves with all its children, and a panel named
// by the new page's announcement takes its place.
void replacePage(const AccessibleTree& showed) {
    if (adapter.page != nullptr) {
        for (int i = 0; i < adapter.nodeCount; ++i) detach(adapter.nodes[i], i < showed.count ? &showed.nodes[i] : nullptr);
        adapter.nodeCount = 0;
        AtkObject* old = adapter.page;
        adapter.page = nullptr;
        detach(old, nullptr);
        emitChildrenChanged(adapter.window, "children-changed::remove", 0, old);
    }
    adapter.page = makeObject(Kind::Page, 0, AccessibleRole::StaticText, adapter.window);
    atk_object_set_name(adapter.page, Utf8(tree().announcement).bytes);
    emitChildrenChanged(adapter.window, "children-changed::add", 0, adapter.page);
}

// UTF-8 of `count` characters of a Windows-1252 text from character `at`.
std::string utf8Part(const char* text, int at, int count) {
    const std::string part(text + at, static_cast<std::size_t>(count));
    return Utf8(part.c_str()).bytes;
}

// The text box's change as the comparison gives it: only the characters
// that went and came, where they stand, and the caret after them.
void textChanged(AtkObject* object, const AccessibleEvent& change, const AccessibleNode& was,
                 const AccessibleNode& now) {
    if (change.removed > 0)
        g_signal_emit_by_name(object, "text-remove", static_cast<gint>(change.at), static_cast<gint>(change.removed),
                              utf8Part(was.text, change.at, change.removed).c_str());
    if (change.inserted > 0)
        g_signal_emit_by_name(object, "text-insert", static_cast<gint>(change.at), static_cast<gint>(change.inserted),
                              utf8Part(now.text, change.at, change.inserted).c_str());
    g_signal_emit_by_name(object, "text-caret-moved", static_cast<gint>(now.caret));
}

void valueChanged(const AccessibleEvent& change, const AccessibleNode& was, const AccessibleNode& now) {
    AtkObject* object = adapter.nodes[change.node];
    if (now.role == AccessibleRole::ProgressBar) {
        AtkPropertyValues values{};
        values.property_name = "accessible-value";
        g_value_init(&values.old_value, G_TYPE_DOUBLE);
        g_value_set_double(&values.old_value, was.value);
        g_value_init(&values.new_value, G_TYPE_DOUBLE);
        g_value_set_double(&values.new_value, now.value);
        g_signal_emit_by_name(object, "property-change::accessible-value", &values);
        g_value_unset(&values.old_value);
        g_value_unset(&values.new_value);
        g_signal_emit_by_name(object, "value-changed", static_cast<gdouble>(now.value), nullptr);
    } else if (now.role == AccessibleRole::EditableText) {
        textChanged(object, change, was, now);
    }
}

}  // namespace

AtkObject* focusedObject() {
    const int index = focusedIndex(tree());
    if (index >= 0 && index < adapter.nodeCount) return adapter.nodes[index];
    return adapter.page;
}

void announceFocus(AtkObject* object) {
    if (object == nullptr) return;
    atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    atk_focus_tracker_notify(object);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void followTree() {
    const AccessibleTree& before = adapter.trees[adapter.shown];
    AccessibleTree& after = adapter.trees[1 - adapter.shown];
    platform::describeAccessibleTree(after);
    AccessibleEvent events[platform::MaxAccessibleEvents];
    const int eventCount = platform::compareAccessibleTrees(before, after, events);

    // Which objects stay: none on a new page; within the page those before
    // the first node the comparison says is new.
    bool newPage = adapter.page == nullptr;
    int kept = adapter.nodeCount;
    const AccessibleEvent* focusMoved = nullptr;
    for (int e = 0; e < eventCount; ++e) {
        if (events[e].kind == AccessibleEventKind::PageChanged) newPage = true;
        if (events[e].kind == AccessibleEventKind::ChildrenReplaced) kept = std::min(kept, events[e].node);
        if (events[e].kind == AccessibleEventKind::FocusChanged) focusMoved = &events[e];
    }
    if (newPage) kept = 0;
    adapter.shown = 1 - adapter.shown;
    const AccessibleTree& now = tree();
    if (now.page < 0 && adapter.page == nullptr) return;  // nothing drawn yet
    if (newPage) {
        replacePage(before);
    } else {
        removeNodes(kept, before);
    }
    if (now.windowName[0] != 0) setNameIfChanged(adapter.window, Utf8(now.windowName).bytes);
    setDescriptionIfChanged(adapter.window, Utf8(now.windowDescription).bytes);
    addNodes(now.count);

    // The names: those of the kept objects the comparison says changed, in
    // order, then the heard names of the new ones.
    for (int e = 0; e < eventCount; ++e)
        if (events[e].kind == AccessibleEventKind::NameChanged && events[e].node < kept)
            setNameIfChanged(adapter.nodes[events[e].node], Utf8(now.nodes[events[e].node].heardName).bytes);
    for (int i = kept; i < adapter.nodeCount; ++i) setNameIfChanged(adapter.nodes[i], Utf8(now.nodes[i].heardName).bytes);

    for (int e = 0; e < eventCount; ++e) {
        const int index = events[e].node;
        if (events[e].kind != AccessibleEventKind::StateChanged || index < 0 || index >= kept) continue;
        const bool available = (now.nodes[index].states & platform::AccessibleUnavailable) == 0;
        atk_object_notify_state_change(adapter.nodes[index], ATK_STATE_ENABLED, available);
        atk_object_notify_state_change(adapter.nodes[index], ATK_STATE_SENSITIVE, available);
    }

    // The focus is told only once the window's activation has been: a
    // reader then hears the window, then the page and its control. On a new
    // page it goes to the page's focused control, or to the page itself.
    if ((newPage || focusMoved != nullptr) && adapter.announcedActive) {
        if (!newPage && focusMoved->from >= 0 && focusMoved->from < kept)
            atk_object_notify_state_change(adapter.nodes[focusMoved->from], ATK_STATE_FOCUSED, FALSE);
        if (!newPage && focusMoved->from < 0) atk_object_notify_state_change(adapter.page, ATK_STATE_FOCUSED, FALSE);
        announceFocus(focusedObject());
    }

    for (int e = 0; e < eventCount; ++e) {
        const int index = events[e].node;
        if (events[e].kind == AccessibleEventKind::ValueChanged && index >= 0 && index < kept)
            valueChanged(events[e], before.nodes[index], now.nodes[index]);
    }
}

void followWindow(const WindowPlacement& placement) {
    const WindowPlacement was = adapter.placement;
    adapter.placement = placement;
    if (was.shown != placement.shown) {
        atk_object_notify_state_change(adapter.window, ATK_STATE_VISIBLE, placement.shown);
        atk_object_notify_state_change(adapter.window, ATK_STATE_SHOWING, placement.shown);
    }
    const bool active = placement.active && adapter.page != nullptr;
    if (active != adapter.announcedActive) {
        adapter.announcedActive = active;
        atk_object_notify_state_change(adapter.window, ATK_STATE_ACTIVE, active);
        g_signal_emit_by_name(adapter.window, active ? "activate" : "deactivate");
        if (active) announceFocus(focusedObject());
    }
}

}  // namespace atkadapter
