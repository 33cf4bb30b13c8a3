#include "os/accessibility_atk.h"
#include "os/atk_libraries.h"

#include <atk-bridge.h>
#include <atk/atk.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/accessibility.h"

using platform::AccessibleEvent;
using platform::AccessibleEventKind;
using platform::AccessibleNode;
using platform::AccessibleRole;
using platform::AccessibleTree;

namespace {

// ---------------------------------------------------------------- objects

// One instance record for every object the program exports: the
// application (the root), its window, and the window's children, one per
// node of the tree, which read what they report from the tree by index.
enum class Kind : int { Application, Window, Node };

struct FvObject {
    AtkObject parent;
    Kind kind;
    int index;  // Node: its place in the tree; -1 once the page has moved on
};
struct FvObjectClass {
    AtkObjectClass parent;
};

struct RoleEntry {
    AccessibleRole role;
    AtkRole atkRole;
    const char* typeName;
};
constexpr RoleEntry Roles[] = {
    {AccessibleRole::StaticText, ATK_ROLE_LABEL, "FvsetupLabel"},
    {AccessibleRole::PushButton, ATK_ROLE_PUSH_BUTTON, "FvsetupPushButton"},
    {AccessibleRole::EditableText, ATK_ROLE_ENTRY, "FvsetupEntry"},
    {AccessibleRole::ProgressBar, ATK_ROLE_PROGRESS_BAR, "FvsetupProgressBar"},
};

struct Listener {
    guint id;
    guint signal;
    gulong hook;
};

struct Adapter {
    bool tried = false;
    bool active = false;
    atkadapter::WindowPlacement placement;
    AtkObject* application = nullptr;
    AtkObject* window = nullptr;
    // The tree the objects report (`trees[shown]`) and the one being described.
    AccessibleTree trees[2];
    int shown = 0;
    AtkObject* nodes[platform::MaxAccessibleNodes] = {};
    int nodeCount = 0;
    std::vector<Listener> listeners;
    guint nextListener = 1;
    std::vector<GPollFD> glibFds;
    std::vector<pollfd> pollSet;
};

Adapter adapter;

const AccessibleTree& tree() { return adapter.trees[adapter.shown]; }

FvObject* fv(gpointer object) { return reinterpret_cast<FvObject*>(object); }

const AccessibleNode* nodeOf(gpointer object) {
    const FvObject* self = fv(object);
    if (self->kind != Kind::Node || self->index < 0 || self->index >= tree().count) return nullptr;
    return &tree().nodes[self->index];
}

const RoleEntry& roleEntry(AccessibleRole role) {
    for (const RoleEntry& entry : Roles)
        if (entry.role == role) return entry;
    return Roles[0];
}

// UTF-8 of a Windows-1252 text of the tree.
struct Utf8 {
    char bytes[platform::AccessibleTextSize * 3 + 1];
    explicit Utf8(const char* text) { platform::windows1252ToUtf8(text, bytes, sizeof bytes); }
};

// What a node's text interface reads: the text box's folder, a label's line.
const char* textOf(const AccessibleNode& node) {
    return node.role == AccessibleRole::EditableText ? node.text : node.name;
}

// ---- AtkObject

gint childCount(AtkObject* object) {
    switch (fv(object)->kind) {
    case Kind::Application:
        return adapter.window != nullptr ? 1 : 0;
    case Kind::Window:
        return adapter.nodeCount;
    case Kind::Node:
        break;
    }
    return 0;
}

AtkObject* referenceChild(AtkObject* object, gint index) {
    AtkObject* child = nullptr;
    if (fv(object)->kind == Kind::Application && index == 0) child = adapter.window;
    if (fv(object)->kind == Kind::Window && index >= 0 && index < adapter.nodeCount) child = adapter.nodes[index];
    return child != nullptr ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint indexInParent(AtkObject* object) {
    switch (fv(object)->kind) {
    case Kind::Application:
        return -1;
    case Kind::Window:
        return 0;
    case Kind::Node:
        break;
    }
    return fv(object)->index;
}

AtkStateSet* referenceStateSet(AtkObject* object) {
    AtkStateSet* states = atk_state_set_new();
    const FvObject* self = fv(object);
    if (self->kind == Kind::Application) return states;
    if (self->kind == Kind::Node && nodeOf(object) == nullptr) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    if (adapter.placement.shown) {
        atk_state_set_add_state(states, ATK_STATE_VISIBLE);
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    }
    const AccessibleNode* node = nodeOf(object);
    if (node == nullptr || (node->states & platform::AccessibleUnavailable) == 0) {
        atk_state_set_add_state(states, ATK_STATE_ENABLED);
        atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    }
    if (node == nullptr) {
        if (adapter.placement.active) atk_state_set_add_state(states, ATK_STATE_ACTIVE);
        return states;
    }
    if (node->states & platform::AccessibleFocusable) atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    if (node->states & platform::AccessibleFocused) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    if (node->role == AccessibleRole::EditableText) {
        atk_state_set_add_state(states, ATK_STATE_EDITABLE);
        atk_state_set_add_state(states, ATK_STATE_SINGLE_LINE);
    }
    return states;
}

void objectClassInit(gpointer klass, gpointer) {
    AtkObjectClass* object = ATK_OBJECT_CLASS(klass);
    object->get_n_children = childCount;
    object->ref_child = referenceChild;
    object->get_index_in_parent = indexInParent;
    object->ref_state_set = referenceStateSet;
}

// ---- AtkComponent: screen pixels are window pixels times the scale, from
// the client area's corner.

void extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coordinates) {
    const int scale = adapter.placement.scale;
    platform::Rect bounds{0, 0, tree().windowWidth, tree().windowHeight};
    if (const AccessibleNode* node = nodeOf(component)) bounds = node->bounds;
    const bool onScreen = coordinates == ATK_XY_SCREEN || (coordinates == ATK_XY_PARENT && fv(component)->kind == Kind::Window);
    if (x != nullptr) *x = bounds.left * scale + (onScreen ? adapter.placement.x : 0);
    if (y != nullptr) *y = bounds.top * scale + (onScreen ? adapter.placement.y : 0);
    if (width != nullptr) *width = (bounds.right - bounds.left) * scale;
    if (height != nullptr) *height = (bounds.bottom - bounds.top) * scale;
}

AtkLayer componentLayer(AtkComponent* component) {
    return fv(component)->kind == Kind::Window ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void componentInit(gpointer iface, gpointer) {
    auto* component = static_cast<AtkComponentIface*>(iface);
    component->get_extents = extents;
    component->get_layer = componentLayer;
}

// ---- AtkText: a label's line, the text box's folder; the caret stands at
// the end of the folder, where typing goes.

gchar* textBetween(AtkText* text, gint start, gint end) {
    const AccessibleNode* node = nodeOf(text);
    if (node == nullptr) return g_strdup("");
    const Utf8 utf8(textOf(*node));
    const glong length = g_utf8_strlen(utf8.bytes, -1);
    if (end < 0 || end > length) end = static_cast<gint>(length);
    start = std::clamp<gint>(start, 0, end);
    return g_utf8_substring(utf8.bytes, start, end);
}

gint characterCount(AtkText* text) {
    const AccessibleNode* node = nodeOf(text);
    return node != nullptr ? static_cast<gint>(g_utf8_strlen(Utf8(textOf(*node)).bytes, -1)) : 0;
}

gunichar characterAt(AtkText* text, gint offset) {
    const AccessibleNode* node = nodeOf(text);
    if (node == nullptr || offset < 0) return 0;
    const Utf8 utf8(textOf(*node));
    if (offset >= g_utf8_strlen(utf8.bytes, -1)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(utf8.bytes, offset));
}

gint caretOffset(AtkText* text) {
    const AccessibleNode* node = nodeOf(text);
    return node != nullptr && node->role == AccessibleRole::EditableText ? characterCount(text) : 0;
}

void textInit(gpointer iface, gpointer) {
    auto* text = static_cast<AtkTextIface*>(iface);
    text->get_text = textBetween;
    text->get_character_count = characterCount;
    text->get_character_at_offset = characterAt;
    text->get_caret_offset = caretOffset;
}

// ---- AtkAction: a button's one action presses it as a click does.

gint actionCount(AtkAction*) { return 1; }

// An unavailable button is shown but does nothing, as with a click.
gboolean doAction(AtkAction* action, gint index) {
    const AccessibleNode* node = nodeOf(action);
    if (index != 0 || node == nullptr || (node->states & platform::AccessibleUnavailable) != 0) return FALSE;
    return platform::pressAccessibleNode(fv(action)->index);
}

const gchar* actionName(AtkAction*, gint index) { return index == 0 ? "press" : nullptr; }
const gchar* actionLocalizedName(AtkAction*, gint index) { return index == 0 ? "Press" : nullptr; }

void actionInit(gpointer iface, gpointer) {
    auto* action = static_cast<AtkActionIface*>(iface);
    action->get_n_actions = actionCount;
    action->do_action = doAction;
    action->get_name = actionName;
    action->get_localized_name = actionLocalizedName;
}

// ---- AtkValue: the bar's 0 to 100.

constexpr double MaximumValue = 100;

double valueOf(gpointer object) {
    const AccessibleNode* node = nodeOf(object);
    return node != nullptr && node->value >= 0 ? node->value : 0;
}

void currentValue(AtkValue* value, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, valueOf(value));
}
void minimumValue(AtkValue*, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, 0);
}
void maximumValue(AtkValue*, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, MaximumValue);
}
void valueAndText(AtkValue* value, gdouble* number, gchar** text) {
    if (number != nullptr) *number = valueOf(value);
    if (text != nullptr) *text = nullptr;
}
AtkRange* valueRange(AtkValue*) { return atk_range_new(0, MaximumValue, nullptr); }

void valueInit(gpointer iface, gpointer) {
    auto* value = static_cast<AtkValueIface*>(iface);
    value->get_current_value = currentValue;
    value->get_minimum_value = minimumValue;
    value->get_maximum_value = maximumValue;
    value->get_value_and_text = valueAndText;
    value->get_range = valueRange;
}

// ---- types

GType registerType(GType parent, const char* name, GClassInitFunc classInit) {
    return g_type_register_static_simple(parent, name, sizeof(FvObjectClass), classInit, sizeof(FvObject), nullptr,
                                         GTypeFlags(0));
}

void addInterface(GType type, GType iface, GInterfaceInitFunc init) {
    const GInterfaceInfo info{init, nullptr, nullptr};
    g_type_add_interface_static(type, iface, &info);
}

GType applicationType = 0;
GType windowType = 0;
GType nodeTypes[std::size(Roles)] = {};

void registerTypes() {
    applicationType = registerType(ATK_TYPE_OBJECT, "FvsetupApplication", objectClassInit);
    const GType widget = registerType(ATK_TYPE_OBJECT, "FvsetupWidget", objectClassInit);
    addInterface(widget, ATK_TYPE_COMPONENT, componentInit);
    windowType = registerType(widget, "FvsetupWindow", nullptr);
    addInterface(windowType, ATK_TYPE_WINDOW, nullptr);
    for (std::size_t i = 0; i < std::size(Roles); ++i) {
        nodeTypes[i] = registerType(widget, Roles[i].typeName, nullptr);
        switch (Roles[i].role) {
        case AccessibleRole::StaticText:
        case AccessibleRole::EditableText:
            addInterface(nodeTypes[i], ATK_TYPE_TEXT, textInit);
            break;
        case AccessibleRole::PushButton:
            addInterface(nodeTypes[i], ATK_TYPE_ACTION, actionInit);
            break;
        case AccessibleRole::ProgressBar:
            addInterface(nodeTypes[i], ATK_TYPE_VALUE, valueInit);
            break;
        }
    }
}

AtkObject* makeObject(GType type, Kind kind, int index, AtkRole role, AtkObject* parent) {
    AtkObject* object = ATK_OBJECT(g_object_new(type, nullptr));
    fv(object)->kind = kind;
    fv(object)->index = index;
    atk_object_set_role(object, role);
    if (parent != nullptr) atk_object_set_parent(object, parent);
    return object;
}

// ---------------------------------------------------------------- the toolkit's side of ATK

AtkObject* rootObject() { return adapter.application; }
const gchar* toolkitName() { return "fvsetup"; }
const gchar* toolkitVersion() { return "1.0"; }

// The bridge listens to signals named "toolkit:Type:signal[:detail]"; as in
// GTK, each becomes an emission hook on that signal.
guint addEventListener(GSignalEmissionHook hook, const gchar* eventType) {
    gchar** parts = g_strsplit(eventType, ":", 4);
    guint id = 0;
    if (g_strv_length(parts) >= 3) {
        const GType type = g_type_from_name(parts[1]);
        if (type != 0) {
            gpointer reference = G_TYPE_IS_INTERFACE(type) ? g_type_default_interface_ref(type) : g_type_class_ref(type);
            const guint signal = g_signal_lookup(parts[2], type);
            if (signal != 0) {
                const GQuark detail = parts[3] != nullptr ? g_quark_from_string(parts[3]) : 0;
                const gulong hookId = g_signal_add_emission_hook(signal, detail, hook, g_strdup(eventType), g_free);
                id = adapter.nextListener++;
                adapter.listeners.push_back(Listener{id, signal, hookId});
            }
            if (G_TYPE_IS_INTERFACE(type))
                g_type_default_interface_unref(reference);
            else
                g_type_class_unref(reference);
        }
    }
    g_strfreev(parts);
    return id;
}

void removeEventListener(guint id) {
    for (auto it = adapter.listeners.begin(); it != adapter.listeners.end(); ++it) {
        if (it->id != id) continue;
        g_signal_remove_emission_hook(it->signal, it->hook);
        adapter.listeners.erase(it);
        return;
    }
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != 0;
}

// As GTK: the bridge is loaded where a session bus can lead to the
// accessibility bus, unless NO_AT_BRIDGE=1 says otherwise.
bool busConfigured() {
    const char* noBridge = std::getenv("NO_AT_BRIDGE");
    if (noBridge != nullptr && std::strcmp(noBridge, "1") == 0) return false;
    return isSet("AT_SPI_BUS_ADDRESS") || isSet("DBUS_SESSION_BUS_ADDRESS");
}

void start() {
    registerTypes();
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = rootObject;
    util->get_toolkit_name = toolkitName;
    util->get_toolkit_version = toolkitVersion;
    util->add_global_event_listener = addEventListener;
    util->remove_global_event_listener = removeEventListener;

    adapter.application = makeObject(applicationType, Kind::Application, -1, ATK_ROLE_APPLICATION, nullptr);
    atk_object_set_name(adapter.application, "fvsetup");
    adapter.window = makeObject(windowType, Kind::Window, -1, ATK_ROLE_FRAME, adapter.application);
    atk_object_set_name(adapter.window, adapter.placement.title);

    // Fails quickly where no accessibility bus answers; the program then
    // runs as without it.
    adapter.active = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
}

// ---------------------------------------------------------------- keeping up with the page

void emitChildrenChanged(const char* change, int index, AtkObject* child) {
    g_signal_emit_by_name(adapter.window, change, index, child);
}

// Drops the children from `first` on, last first.
void removeNodes(int first) {
    while (adapter.nodeCount > first) {
        const int index = --adapter.nodeCount;
        AtkObject* node = adapter.nodes[index];
        adapter.nodes[index] = nullptr;
        fv(node)->index = -1;
        emitChildrenChanged("children-changed::remove", index, node);
        atk_object_notify_state_change(node, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(node);
    }
}

void addNodes(int count) {
    const AccessibleTree& now = tree();
    while (adapter.nodeCount < count) {
        const int index = adapter.nodeCount;
        const AccessibleNode& node = now.nodes[index];
        const RoleEntry& entry = roleEntry(node.role);
        AtkObject* object = makeObject(nodeTypes[&entry - Roles], Kind::Node, index, entry.atkRole, adapter.window);
        atk_object_set_name(object, Utf8(node.name).bytes);
        adapter.nodes[index] = object;
        ++adapter.nodeCount;
        emitChildrenChanged("children-changed::add", index, object);
    }
}

void setNameIfChanged(AtkObject* object, const char* name) {
    const char* was = atk_object_get_name(object);
    if (was == nullptr || std::strcmp(was, name) != 0) atk_object_set_name(object, name);
}

int focusedIndex(const AccessibleTree& described) {
    for (int i = 0; i < described.count; ++i)
        if (described.nodes[i].states & platform::AccessibleFocused) return i;
    return -1;
}

void valueChanged(int index, const AccessibleNode& was, const AccessibleNode& now) {
    AtkObject* object = adapter.nodes[index];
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
        const Utf8 before(was.text);
        const Utf8 after(now.text);
        const auto removed = static_cast<gint>(g_utf8_strlen(before.bytes, -1));
        const auto inserted = static_cast<gint>(g_utf8_strlen(after.bytes, -1));
        if (removed > 0) g_signal_emit_by_name(object, "text-remove", 0, removed, before.bytes);
        if (inserted > 0) g_signal_emit_by_name(object, "text-insert", 0, inserted, after.bytes);
    }
}

void update() {
    const AccessibleTree& before = adapter.trees[adapter.shown];
    AccessibleTree& after = adapter.trees[1 - adapter.shown];
    platform::describeAccessibleTree(after);
    AccessibleEvent events[platform::MaxAccessibleEvents];
    const int eventCount = platform::compareAccessibleTrees(before, after, events);
    const int focusBefore = focusedIndex(before);

    // Objects stay while their node keeps its role within the page; from the
    // first that does not, they are made anew.
    int kept = 0;
    if (before.page == after.page)
        while (kept < std::min(adapter.nodeCount, after.count) && before.nodes[kept].role == after.nodes[kept].role)
            ++kept;
    removeNodes(kept);
    adapter.shown = 1 - adapter.shown;
    const AccessibleTree& now = tree();
    if (now.windowName[0] != 0) setNameIfChanged(adapter.window, Utf8(now.windowName).bytes);
    addNodes(now.count);

    for (int i = 0; i < kept; ++i) {
        setNameIfChanged(adapter.nodes[i], Utf8(now.nodes[i].name).bytes);
        const bool wasAvailable = (before.nodes[i].states & platform::AccessibleUnavailable) == 0;
        const bool available = (now.nodes[i].states & platform::AccessibleUnavailable) == 0;
        if (wasAvailable != available) {
            atk_object_notify_state_change(adapter.nodes[i], ATK_STATE_ENABLED, available);
            atk_object_notify_state_change(adapter.nodes[i], ATK_STATE_SENSITIVE, available);
        }
    }

    for (int e = 0; e < eventCount; ++e) {
        const int index = events[e].node;
        switch (events[e].kind) {
        case AccessibleEventKind::PageChanged:
            // The new page's first text describes the window, which a screen
            // reader reads with the page's new children.
            atk_object_set_description(adapter.window, index >= 0 ? Utf8(now.nodes[index].name).bytes : "");
            g_signal_emit_by_name(adapter.window, "visible-data-changed");
            break;
        case AccessibleEventKind::FocusChanged:
            if (focusBefore >= 0 && focusBefore < kept)
                atk_object_notify_state_change(adapter.nodes[focusBefore], ATK_STATE_FOCUSED, FALSE);
            if (index >= 0) {
                atk_object_notify_state_change(adapter.nodes[index], ATK_STATE_FOCUSED, TRUE);
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                atk_focus_tracker_notify(adapter.nodes[index]);
                G_GNUC_END_IGNORE_DEPRECATIONS
            }
            break;
        case AccessibleEventKind::NameChanged:
            break;  // the names are set above
        case AccessibleEventKind::ValueChanged:
            if (index < kept) valueChanged(index, before.nodes[index], now.nodes[index]);
            break;
        }
    }
}

void followWindow(const atkadapter::WindowPlacement& placement) {
    const atkadapter::WindowPlacement was = adapter.placement;
    adapter.placement = placement;
    if (was.shown != placement.shown) {
        atk_object_notify_state_change(adapter.window, ATK_STATE_VISIBLE, placement.shown);
        atk_object_notify_state_change(adapter.window, ATK_STATE_SHOWING, placement.shown);
    }
    if (was.active != placement.active) {
        atk_object_notify_state_change(adapter.window, ATK_STATE_ACTIVE, placement.active);
        g_signal_emit_by_name(adapter.window, placement.active ? "activate" : "deactivate");
    }
}

}  // namespace

namespace atkadapter {

void frame(PlacementQuery placement) {
    if (!adapter.active) {
        if (adapter.tried) return;
        const WindowPlacement now = placement();
        if (!now.exists) return;
        adapter.tried = true;
        if (!busConfigured() || !atkadapter::librariesLoaded()) return;
        adapter.placement = now;
        start();
        if (!adapter.active) return;
    }
    followWindow(placement());
    update();
}

void serve() {
    if (!adapter.active) return;
    // Bounded, should a source stay ready: the frame comes first.
    for (int i = 0; i < 64 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

int pollWithBridge(pollfd* fds, int count, int timeoutMilliseconds, bool& served) {
    served = false;
    if (!adapter.active) return -1;
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return -1;
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    gint glibTimeout = -1;
    std::vector<GPollFD>& glibFds = adapter.glibFds;
    gint wanted = 0;
    while ((wanted = g_main_context_query(context, priority, &glibTimeout, glibFds.data(),
                                          static_cast<gint>(glibFds.size()))) > static_cast<gint>(glibFds.size()))
        glibFds.resize(static_cast<std::size_t>(wanted));

    std::vector<pollfd>& set = adapter.pollSet;
    set.assign(fds, fds + count);
    for (gint i = 0; i < wanted; ++i) set.push_back(pollfd{glibFds[i].fd, static_cast<short>(glibFds[i].events), 0});
    const int timeout = glibTimeout < 0 ? timeoutMilliseconds : std::min(timeoutMilliseconds, glibTimeout);
    if (poll(set.data(), set.size(), timeout) < 0)
        for (pollfd& entry : set) entry.revents = 0;  // interrupted: nothing is ready

    int ready = 0;
    for (int i = 0; i < count; ++i) {
        fds[i].revents = set[i].revents;
        if (fds[i].revents != 0) ++ready;
    }
    for (gint i = 0; i < wanted; ++i) glibFds[i].revents = static_cast<gushort>(set[count + i].revents);
    if (g_main_context_check(context, priority, glibFds.data(), wanted)) {
        g_main_context_dispatch(context);
        served = true;
    }
    g_main_context_release(context);
    return ready;
}

}  // namespace atkadapter
