// The objects the program exports to screen readers and their interfaces:
// AtkObject (children, states, relations), AtkComponent (where each one is
// on the screen), AtkAction (a button's press) and AtkValue (the bar's). The
// text interface is in atk_text.cpp.
#include "os/linux/atk/atk_objects.h"

#include <algorithm>
#include <iterator>

using platform::AccessibleNode;
using platform::AccessibleRole;
using platform::AccessibleTree;

namespace atkadapter {

Adapter adapter;

namespace {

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

std::size_t roleEntry(AccessibleRole role) {
    for (std::size_t i = 0; i < std::size(Roles); ++i)
        if (Roles[i].role == role) return i;
    return 0;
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
    // The window's parent and the application (the whole window's box, as
    // a reader may ask any object) are the screen.
    const Kind kind = fv(component)->kind;
    const bool onScreen =
        coordinates == ATK_XY_SCREEN || (coordinates == ATK_XY_PARENT && (kind == Kind::Window || kind == Kind::Application));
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
    return fv(component)->kind == Kind::Node || fv(component)->kind == Kind::Page ? ATK_LAYER_WIDGET : ATK_LAYER_WINDOW;
}

void componentInit(gpointer iface, gpointer) {
    auto* component = static_cast<AtkComponentIface*>(iface);
    component->get_extents = extents;
    component->get_layer = componentLayer;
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

}  // namespace

const AccessibleNode* nodeOf(gpointer object) {
    FvObject* self = fv(object);
    if (self->kind != Kind::Node) return nullptr;
    if (self->detached) return &self->last;
    if (self->index < 0 || self->index >= tree().count) return nullptr;
    return &tree().nodes[self->index];
}

int focusedIndex(const AccessibleTree& described) {
    for (int i = 0; i < described.count; ++i)
        if (described.nodes[i].states & platform::AccessibleFocused) return i;
    return -1;
}

void registerTypes() {
    applicationType = registerType(ATK_TYPE_OBJECT, "FvsetupApplication", objectClassInit);
    // The bridge serves every object's extents as a component's: the
    // application answers with its window's box instead of a GLib warning.
    addInterface(applicationType, ATK_TYPE_COMPONENT, componentInit);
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
            addInterface(nodeTypes[i], ATK_TYPE_TEXT, textInterfaceInit);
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

AtkObject* makeObject(Kind kind, int index, AccessibleRole role, AtkObject* parent) {
    GType type = nodeTypes[roleEntry(role)];
    AtkRole atkRole = Roles[roleEntry(role)].atkRole;
    switch (kind) {
    case Kind::Application:
        type = applicationType;
        atkRole = ATK_ROLE_APPLICATION;
        break;
    case Kind::Window:
        type = windowType;
        atkRole = ATK_ROLE_FRAME;
        break;
    case Kind::Page:
        type = pageType;
        atkRole = ATK_ROLE_PANEL;
        break;
    case Kind::Node:
        break;
    }
    AtkObject* object = ATK_OBJECT(g_object_new(type, nullptr));
    fv(object)->kind = kind;
    fv(object)->index = index;
    atk_object_set_role(object, atkRole);
    if (parent != nullptr) atk_object_set_parent(object, parent);
    return object;
}

}  // namespace atkadapter
