#include "os/accessibility_atk.h"
#include "os/atk_libraries.h"

#include <atk-bridge.h>
#include <atk/atk.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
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
// application (the root), its window, the page shown in it (a panel, made
// anew for every page, named by the page's own text, so that a screen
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
    AccessibleNode last;  // Node, once detached: what it showed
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

struct KeyListener {
    guint id;
    AtkKeySnoopFunc function;
    gpointer data;
};

struct Adapter {
    bool tried = false;
    bool active = false;
    atkadapter::WindowPlacement placement;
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
    AccessibleTree trees[2];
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

Adapter adapter;

const AccessibleTree& tree() { return adapter.trees[adapter.shown]; }

FvObject* fv(gpointer object) { return reinterpret_cast<FvObject*>(object); }

const AccessibleNode* nodeOf(gpointer object) {
    FvObject* self = fv(object);
    if (self->kind != Kind::Node) return nullptr;
    if (self->detached) return &self->last;
    if (self->index < 0 || self->index >= tree().count) return nullptr;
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

int focusedIndex(const AccessibleTree& described) {
    for (int i = 0; i < described.count; ++i)
        if (described.nodes[i].states & platform::AccessibleFocused) return i;
    return -1;
}

// The lines of nodes first to first + count - 1 that are texts, joined by
// blanks as one paragraph is read (UTF-8).
std::string joinedLines(const AccessibleTree& described, int first, int count) {
    std::string joined;
    for (int i = std::max(first, 0); i < std::min(first + count, described.count); ++i) {
        if (described.nodes[i].role != AccessibleRole::StaticText || described.nodes[i].name[0] == 0) continue;
        if (!joined.empty()) joined += ' ';
        joined += Utf8(described.nodes[i].name).bytes;
    }
    return joined;
}

// ---- AtkObject

gint childCount(AtkObject* object) {
    const FvObject* self = fv(object);
    switch (self->kind) {
    case Kind::Application:
        return adapter.window != nullptr ? 1 : 0;
    case Kind::Window:
        return adapter.page != nullptr ? 1 : 0;
    case Kind::Page:
        return self->detached ? 0 : adapter.nodeCount;
    case Kind::Node:
        break;
    }
    return 0;
}

AtkObject* referenceChild(AtkObject* object, gint index) {
    AtkObject* child = nullptr;
    const FvObject* self = fv(object);
    if (self->kind == Kind::Application && index == 0) child = adapter.window;
    if (self->kind == Kind::Window && index == 0) child = adapter.page;
    if (self->kind == Kind::Page && !self->detached && index >= 0 && index < adapter.nodeCount)
        child = adapter.nodes[index];
    return child != nullptr ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint indexInParent(AtkObject* object) {
    const FvObject* self = fv(object);
    switch (self->kind) {
    case Kind::Application:
        return -1;
    case Kind::Window:
        return 0;
    case Kind::Page:
        return self->detached ? -1 : 0;
    case Kind::Node:
        break;
    }
    return self->detached ? -1 : self->index;
}

AtkStateSet* referenceStateSet(AtkObject* object) {
    AtkStateSet* states = atk_state_set_new();
    const FvObject* self = fv(object);
    if (self->kind == Kind::Application) return states;
    const AccessibleNode* node = nodeOf(object);
    if (adapter.placement.shown && !self->detached) {
        atk_state_set_add_state(states, ATK_STATE_VISIBLE);
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    }
    if (node == nullptr || (node->states & platform::AccessibleUnavailable) == 0) {
        atk_state_set_add_state(states, ATK_STATE_ENABLED);
        atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    }
    if (self->kind == Kind::Window) {
        if (adapter.announcedActive) atk_state_set_add_state(states, ATK_STATE_ACTIVE);
        return states;
    }
    if (self->kind == Kind::Page) {
        // While no control has it, the page itself holds the focus.
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
        if (!self->detached && focusedIndex(tree()) < 0) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
        return states;
    }
    if (node == nullptr) return states;
    if (node->states & platform::AccessibleFocusable) atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    if ((node->states & platform::AccessibleFocused) && !self->detached)
        atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    if (node->role == AccessibleRole::EditableText) {
        atk_state_set_add_state(states, ATK_STATE_EDITABLE);
        atk_state_set_add_state(states, ATK_STATE_SINGLE_LINE);
    }
    return states;
}

void addRelation(AtkRelationSet* set, AtkRelationType type, AtkObject** targets, int count) {
    if (count <= 0) return;
    AtkRelation* relation = atk_relation_new(targets, count, type);
    atk_relation_set_add(set, relation);
    g_object_unref(relation);
}

// The window is labelled by the title line and described by the rest of the
// title block; the text box by the lines that introduce it. Readers tell
// these lines apart from the page's own text by the relations.
AtkRelationSet* referenceRelationSet(AtkObject* object) {
    AtkRelationSet* set = atk_relation_set_new();
    const FvObject* self = fv(object);
    if (self->detached || self->kind == Kind::Application || self->kind == Kind::Page) return set;
    const AccessibleTree& now = tree();
    const int titleBlock = std::min({now.pageStart, adapter.nodeCount, now.count});
    if (self->kind == Kind::Window) {
        if (titleBlock > 0) addRelation(set, ATK_RELATION_LABELLED_BY, &adapter.nodes[0], 1);
        if (titleBlock > 1) addRelation(set, ATK_RELATION_DESCRIBED_BY, &adapter.nodes[1], titleBlock - 1);
        return set;
    }
    const int index = self->index;
    if (index == 0 && titleBlock > 0) addRelation(set, ATK_RELATION_LABEL_FOR, &adapter.window, 1);
    if (index > 0 && index < titleBlock) addRelation(set, ATK_RELATION_DESCRIPTION_FOR, &adapter.window, 1);
    for (int i = 0; i < std::min(now.count, adapter.nodeCount); ++i) {
        const AccessibleNode& labelled = now.nodes[i];
        if (labelled.labelCount <= 0 || labelled.labelFirst < 0) continue;
        const int first = labelled.labelFirst;
        const int count = std::min(labelled.labelCount, adapter.nodeCount - first);
        if (i == index) addRelation(set, ATK_RELATION_LABELLED_BY, &adapter.nodes[first], count);
        if (index >= first && index < first + count) addRelation(set, ATK_RELATION_LABEL_FOR, &adapter.nodes[i], 1);
    }
    return set;
}

void objectClassInit(gpointer klass, gpointer) {
    AtkObjectClass* object = ATK_OBJECT_CLASS(klass);
    object->get_n_children = childCount;
    object->get_index_in_parent = indexInParent;
    object->ref_child = referenceChild;
    object->ref_state_set = referenceStateSet;
    object->ref_relation_set = referenceRelationSet;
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
    // Once the page has left it, the same box just off the screen's corner:
    // a reader never takes it for the control now in its place (same role,
    // name and box), and its last events (the bar's) still count.
    if (fv(component)->detached) {
        if (x != nullptr) *x = -(bounds.right - bounds.left) * scale;
        if (y != nullptr) *y = -(bounds.bottom - bounds.top) * scale;
    }
}

AtkLayer componentLayer(AtkComponent* component) {
    return fv(component)->kind == Kind::Window ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void componentInit(gpointer iface, gpointer) {
    auto* component = static_cast<AtkComponentIface*>(iface);
    component->get_extents = extents;
    component->get_layer = componentLayer;
}

// ---- AtkText: a label's line, the text box's folder, each one line; the
// caret stands at the end of the folder, where typing goes. Readers read by
// character, word and line at an offset, as in a toolkit's entry.

// A node's text as Unicode characters.
struct Characters {
    gunichar* text = nullptr;
    glong length = 0;
    explicit Characters(gpointer object) {
        if (const AccessibleNode* node = nodeOf(object))
            text = g_utf8_to_ucs4_fast(Utf8(textOf(*node)).bytes, -1, &length);
    }
    ~Characters() { g_free(text); }
    Characters(const Characters&) = delete;
    Characters& operator=(const Characters&) = delete;
    bool blank(glong at) const { return g_unichar_isspace(text[at]); }
    // A word starts at a non-blank after a blank (or at the start), and ends
    // at a blank after a non-blank (or at the end).
    bool wordStart(glong at) const { return at < length && !blank(at) && (at == 0 || blank(at - 1)); }
    bool wordEnd(glong at) const { return at > 0 && !blank(at - 1) && (at == length || blank(at)); }
};

struct Span {
    gint start;
    gint end;
};

// The unit of `boundary` at `offset`; empty at the end of the text.
Span spanAt(const Characters& text, gint offset, AtkTextBoundary boundary) {
    const auto length = static_cast<gint>(text.length);
    offset = std::clamp<gint>(offset, 0, length);
    switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
        return offset < length ? Span{offset, offset + 1} : Span{length, length};
    case ATK_TEXT_BOUNDARY_WORD_START: {
        gint start = offset;
        while (start > 0 && !text.wordStart(start)) --start;
        gint end = offset + 1;
        while (end < length && !text.wordStart(end)) ++end;
        return offset < length ? Span{start, std::min(end, length)} : Span{start, length};
    }
    case ATK_TEXT_BOUNDARY_WORD_END: {
        gint start = offset;
        while (start > 0 && !text.wordEnd(start)) --start;
        gint end = std::max(offset, start + 1);
        while (end < length && !text.wordEnd(end)) ++end;
        return Span{start, std::min(end, length)};
    }
    default:  // sentences and lines: every text here is one line
        return Span{0, length};
    }
}

gchar* substring(const Characters& text, Span span) {
    if (text.text == nullptr || span.end <= span.start) return g_strdup("");
    return g_ucs4_to_utf8(text.text + span.start, span.end - span.start, nullptr, nullptr, nullptr);
}

gchar* answer(const Characters& text, Span span, gint* start, gint* end) {
    if (start != nullptr) *start = span.start;
    if (end != nullptr) *end = span.end;
    return substring(text, span);
}

gchar* textAtOffset(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const Characters text(object);
    return answer(text, spanAt(text, offset, boundary), start, end);
}

gchar* textBeforeOffset(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const Characters text(object);
    const Span at = spanAt(text, offset, boundary);
    return answer(text, at.start > 0 ? spanAt(text, at.start - 1, boundary) : Span{0, 0}, start, end);
}

gchar* textAfterOffset(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const Characters text(object);
    const auto length = static_cast<gint>(text.length);
    const Span at = spanAt(text, offset, boundary);
    return answer(text, at.end < length ? spanAt(text, at.end, boundary) : Span{length, length}, start, end);
}

AtkTextBoundary boundaryOf(AtkTextGranularity granularity) {
    switch (granularity) {
    case ATK_TEXT_GRANULARITY_CHAR:
        return ATK_TEXT_BOUNDARY_CHAR;
    case ATK_TEXT_GRANULARITY_WORD:
        return ATK_TEXT_BOUNDARY_WORD_START;
    case ATK_TEXT_GRANULARITY_SENTENCE:
        return ATK_TEXT_BOUNDARY_SENTENCE_START;
    default:
        return ATK_TEXT_BOUNDARY_LINE_START;
    }
}

gchar* stringAtOffset(AtkText* object, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    return textAtOffset(object, offset, boundaryOf(granularity), start, end);
}

gchar* textBetween(AtkText* object, gint start, gint end) {
    const Characters text(object);
    const auto length = static_cast<gint>(text.length);
    if (end < 0 || end > length) end = length;
    return substring(text, Span{std::clamp<gint>(start, 0, end), end});
}

gint characterCount(AtkText* object) { return static_cast<gint>(Characters(object).length); }

gunichar characterAt(AtkText* object, gint offset) {
    const Characters text(object);
    return offset >= 0 && offset < text.length ? text.text[offset] : 0;
}

gint caretOffset(AtkText* object) {
    const AccessibleNode* node = nodeOf(object);
    return node != nullptr && node->role == AccessibleRole::EditableText ? characterCount(object) : 0;
}

// The caret cannot leave the end of the folder: only that place is taken.
gboolean setCaretOffset(AtkText* object, gint offset) { return offset == caretOffset(object); }

// One run of plain text: no attributes, from the start to the end.
AtkAttributeSet* runAttributes(AtkText* object, gint, gint* start, gint* end) {
    if (start != nullptr) *start = 0;
    if (end != nullptr) *end = characterCount(object);
    return nullptr;
}

AtkAttributeSet* defaultAttributes(AtkText*) { return nullptr; }

gint selectionCount(AtkText*) { return 0; }

gchar* selection(AtkText*, gint, gint* start, gint* end) {
    if (start != nullptr) *start = 0;
    if (end != nullptr) *end = 0;
    return nullptr;
}

// A character's box: the node's box cut into equal parts, which is as near
// as a reader needs to show where it is.
void characterExtents(AtkText* object, gint offset, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coordinates) {
    gint left = 0, top = 0, boxWidth = 0, boxHeight = 0;
    atk_component_get_extents(ATK_COMPONENT(object), &left, &top, &boxWidth, &boxHeight, coordinates);
    const gint count = std::max(characterCount(object), 1);
    const gint each = boxWidth / count;
    if (x != nullptr) *x = left + each * std::clamp(offset, 0, count);
    if (y != nullptr) *y = top;
    if (width != nullptr) *width = each;
    if (height != nullptr) *height = boxHeight;
}

void textInit(gpointer iface, gpointer) {
    auto* text = static_cast<AtkTextIface*>(iface);
    text->get_text = textBetween;
    text->get_text_at_offset = textAtOffset;
    text->get_text_before_offset = textBeforeOffset;
    text->get_text_after_offset = textAfterOffset;
    text->get_string_at_offset = stringAtOffset;
    text->get_character_count = characterCount;
    text->get_character_at_offset = characterAt;
    text->get_caret_offset = caretOffset;
    text->set_caret_offset = setCaretOffset;
    text->get_run_attributes = runAttributes;
    text->get_default_attributes = defaultAttributes;
    text->get_n_selections = selectionCount;
    text->get_selection = selection;
    text->get_character_extents = characterExtents;
}

// ---- AtkAction: a button's one action presses it as a click does.

gint actionCount(AtkAction*) { return 1; }

// An unavailable button is shown but does nothing, as with a click; so does
// one the page has left (its index is another node's now). A button is
// pressed on the page it was made for only: the application refuses the
// request once that page has gone, even before the objects here follow.
gboolean doAction(AtkAction* action, gint index) {
    const FvObject* self = fv(action);
    const AccessibleNode* node = nodeOf(action);
    if (index != 0 || node == nullptr || self->detached || (node->states & platform::AccessibleUnavailable) != 0)
        return FALSE;
    return platform::pressAccessibleNode(self->pageSerial, self->index);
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
GType pageType = 0;
GType nodeTypes[std::size(Roles)] = {};

void registerTypes() {
    applicationType = registerType(ATK_TYPE_OBJECT, "FvsetupApplication", objectClassInit);
    const GType widget = registerType(ATK_TYPE_OBJECT, "FvsetupWidget", objectClassInit);
    addInterface(widget, ATK_TYPE_COMPONENT, componentInit);
    windowType = registerType(widget, "FvsetupWindow", nullptr);
    addInterface(windowType, ATK_TYPE_WINDOW, nullptr);
    pageType = registerType(widget, "FvsetupPage", nullptr);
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

// Every key the window receives goes to these first (the bridge's passes it
// to the readers through the registry); a key one of them consumes never
// reaches the program.
guint addKeyListener(AtkKeySnoopFunc function, gpointer data) {
    const guint id = adapter.nextListener++;
    adapter.keyListeners.push_back(KeyListener{id, function, data});
    return id;
}

void removeKeyListener(guint id) {
    std::erase_if(adapter.keyListeners, [id](const KeyListener& listener) { return listener.id == id; });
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
    util->add_key_event_listener = addKeyListener;
    util->remove_key_event_listener = removeKeyListener;

    adapter.application = makeObject(applicationType, Kind::Application, -1, ATK_ROLE_APPLICATION, nullptr);
    atk_object_set_name(adapter.application, "fvsetup");
    adapter.window = makeObject(windowType, Kind::Window, -1, ATK_ROLE_FRAME, adapter.application);
    atk_object_set_name(adapter.window, adapter.placement.title);

    // Fails quickly where no accessibility bus answers; the program then
    // runs as without it.
    adapter.active = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
}

// ---------------------------------------------------------------- keeping up with the page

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

void addNodes(int count) {
    const AccessibleTree& now = tree();
    while (adapter.nodeCount < count) {
        const int index = adapter.nodeCount;
        const AccessibleNode& node = now.nodes[index];
        const RoleEntry& entry = roleEntry(node.role);
        AtkObject* object = makeObject(nodeTypes[&entry - Roles], Kind::Node, index, entry.atkRole, adapter.page);
        fv(object)->pageSerial = now.pageSerial;
        atk_object_set_name(object, Utf8(node.name).bytes);
        adapter.nodes[index] = object;
        ++adapter.nodeCount;
        emitChildrenChanged(adapter.page, "children-changed::add", index, object);
    }
}

void setNameIfChanged(AtkObject* object, const char* name) {
    const char* was = atk_object_get_name(object);
    if (was == nullptr || std::strcmp(was, name) != 0) atk_object_set_name(object, name);
}

void setDescriptionIfChanged(AtkObject* object, const char* description) {
    const char* was = atk_object_get_description(object);
    if (was == nullptr || std::strcmp(was, description) != 0) atk_object_set_description(object, description);
}

// A node's accessible name: its own, or for the text box the lines that
// introduce it.
std::string nameOf(const AccessibleTree& described, int index) {
    const AccessibleNode& node = described.nodes[index];
    if (node.role == AccessibleRole::EditableText && node.labelCount > 0)
        return joinedLines(described, node.labelFirst, node.labelCount);
    return Utf8(node.name).bytes;
}

// A new page: the old one leaves with all its children, and a panel named
// by the new page's own text takes its place.
void replacePage(const AccessibleTree& showed) {
    if (adapter.page != nullptr) {
        for (int i = 0; i < adapter.nodeCount; ++i) detach(adapter.nodes[i], i < showed.count ? &showed.nodes[i] : nullptr);
        adapter.nodeCount = 0;
        AtkObject* old = adapter.page;
        adapter.page = nullptr;
        detach(old, nullptr);
        emitChildrenChanged(adapter.window, "children-changed::remove", 0, old);
    }
    adapter.page = makeObject(pageType, Kind::Page, 0, ATK_ROLE_PANEL, adapter.window);
    const AccessibleTree& now = tree();
    atk_object_set_name(adapter.page, joinedLines(now, now.pageStart, now.count).c_str());
    emitChildrenChanged(adapter.window, "children-changed::add", 0, adapter.page);
}

// What has the focus now: a control, or the page itself while none has it.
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

// Characters of a Windows-1252 text, for the text box's changes.
std::u32string charactersOf(const char* text) {
    std::u32string characters;
    for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(text); *byte != 0; ++byte)
        characters += static_cast<char32_t>(platform::windows1252ToUnicode(*byte));
    return characters;
}

std::string utf8Of(const std::u32string& characters) {
    std::string utf8;
    for (char32_t character : characters) {
        char bytes[8];
        utf8.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(character, bytes)));
    }
    return utf8;
}

// The text box's change as a reader hears it: only the characters that
// went and came, where they stand, and the caret after them.
void textChanged(AtkObject* object, const char* was, const char* now) {
    const std::u32string before = charactersOf(was);
    const std::u32string after = charactersOf(now);
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const std::u32string removed = before.substr(prefix, before.size() - prefix - suffix);
    const std::u32string inserted = after.substr(prefix, after.size() - prefix - suffix);
    const auto at = static_cast<gint>(prefix);
    if (!removed.empty())
        g_signal_emit_by_name(object, "text-remove", at, static_cast<gint>(removed.size()), utf8Of(removed).c_str());
    if (!inserted.empty())
        g_signal_emit_by_name(object, "text-insert", at, static_cast<gint>(inserted.size()), utf8Of(inserted).c_str());
    g_signal_emit_by_name(object, "text-caret-moved", static_cast<gint>(after.size()));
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
        textChanged(object, was.text, now.text);
    }
}

void update() {
    const AccessibleTree& before = adapter.trees[adapter.shown];
    AccessibleTree& after = adapter.trees[1 - adapter.shown];
    platform::describeAccessibleTree(after);
    AccessibleEvent events[platform::MaxAccessibleEvents];
    const int eventCount = platform::compareAccessibleTrees(before, after, events);
    const int focusBefore = focusedIndex(before);
    AtkObject* focusedBefore = focusedObject();

    // Objects stay while their node keeps its role within the page; from the
    // first that does not, they are made anew.
    int kept = 0;
    const bool newPage =
        adapter.page == nullptr || before.page != after.page || before.pageSerial != after.pageSerial;
    if (!newPage)
        while (kept < std::min(adapter.nodeCount, after.count) && before.nodes[kept].role == after.nodes[kept].role)
            ++kept;
    adapter.shown = 1 - adapter.shown;
    const AccessibleTree& now = tree();
    if (now.page < 0 && adapter.page == nullptr) return;  // nothing drawn yet
    if (newPage) {
        replacePage(before);
    } else {
        removeNodes(kept, before);
    }
    if (now.windowName[0] != 0) setNameIfChanged(adapter.window, Utf8(now.windowName).bytes);
    setDescriptionIfChanged(adapter.window, joinedLines(now, 1, now.pageStart - 1).c_str());
    addNodes(now.count);

    for (int i = 0; i < adapter.nodeCount; ++i) setNameIfChanged(adapter.nodes[i], nameOf(now, i).c_str());
    for (int i = 0; i < kept; ++i) {
        const bool wasAvailable = (before.nodes[i].states & platform::AccessibleUnavailable) == 0;
        const bool available = (now.nodes[i].states & platform::AccessibleUnavailable) == 0;
        if (wasAvailable != available) {
            atk_object_notify_state_change(adapter.nodes[i], ATK_STATE_ENABLED, available);
            atk_object_notify_state_change(adapter.nodes[i], ATK_STATE_SENSITIVE, available);
        }
    }

    // The focus is told only once the window's activation has been: a
    // reader then hears the window, then the page and its control.
    AtkObject* focusedNow = focusedObject();
    if (focusedNow != focusedBefore && adapter.announcedActive) {
        if (!newPage && focusBefore >= 0 && focusBefore < kept)
            atk_object_notify_state_change(adapter.nodes[focusBefore], ATK_STATE_FOCUSED, FALSE);
        if (!newPage && focusedBefore == adapter.page)
            atk_object_notify_state_change(adapter.page, ATK_STATE_FOCUSED, FALSE);
        announceFocus(focusedNow);
    }

    for (int e = 0; e < eventCount; ++e) {
        const int index = events[e].node;
        if (events[e].kind == AccessibleEventKind::ValueChanged && index < kept)
            valueChanged(index, before.nodes[index], now.nodes[index]);
    }
}

void followWindow(const atkadapter::WindowPlacement& placement) {
    const atkadapter::WindowPlacement was = adapter.placement;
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
    // The bridge adds its event listeners only once the registry has told
    // it that a reader listens, a round trip after it starts (and again
    // when a reader comes back after none was left). What was emitted
    // before went nowhere: a window already active then has its activation
    // and focus told anew, or the reader never hears that it opened.
    const bool listening = !adapter.listeners.empty();
    if (listening && !adapter.listening) adapter.announcedActive = false;
    adapter.listening = listening;
    update();
    followWindow(placement());
}

bool keyEvent(const KeyReport& key) {
    if (!adapter.active || adapter.keyListeners.empty()) return false;
    char text[sizeof key.text];
    std::memcpy(text, key.text, sizeof text);
    text[sizeof text - 1] = 0;
    AtkKeyEventStruct event{};
    event.type = key.pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
    event.state = key.state;
    event.keyval = key.keysym;
    event.length = static_cast<gint>(std::strlen(text));
    event.string = text;
    event.keycode = key.keycode;
    event.timestamp = key.time;
    // A listener may leave the list while it runs (the bridge serves the
    // bus while it waits for the registry's answer): go over a copy.
    const std::vector<KeyListener> listeners = adapter.keyListeners;
    bool consumed = false;
    for (const KeyListener& listener : listeners)
        if (listener.function(&event, listener.data) != 0) consumed = true;
    return consumed;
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
