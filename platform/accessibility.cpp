#include "platform/accessibility.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

const AccessibilityProvider* currentProvider = nullptr;

int focusedNode(const AccessibleTree& tree) {
    for (int i = 0; i < tree.count; ++i)
        if (tree.nodes[i].states & AccessibleFocused) return i;
    return -1;
}

bool sameNode(const AccessibleNode& a, const AccessibleNode& b) {
    return a.role == b.role && a.bounds.left == b.bounds.left && a.bounds.top == b.bounds.top;
}

// The characters that went and came between two texts (Windows-1252, one
// byte a character): what stays before and after them is kept. Compared as
// the characters a reader is given.
void describeTextChange(const char* was, const char* now, AccessibleEvent& event) {
    const auto character = [](const char* text, std::size_t at) {
        return windows1252ToUnicode(static_cast<uint8_t>(text[at]));
    };
    const std::size_t before = std::strlen(was);
    const std::size_t after = std::strlen(now);
    std::size_t prefix = 0;
    while (prefix < before && prefix < after && character(was, prefix) == character(now, prefix)) ++prefix;
    std::size_t suffix = 0;
    while (suffix < before - prefix && suffix < after - prefix &&
           character(was, before - 1 - suffix) == character(now, after - 1 - suffix))
        ++suffix;
    event.at = static_cast<int>(prefix);
    event.removed = static_cast<int>(before - prefix - suffix);
    event.inserted = static_cast<int>(after - prefix - suffix);
}

}  // namespace

void setAccessibilityProvider(const AccessibilityProvider* provider) { currentProvider = provider; }
const AccessibilityProvider* accessibilityProvider() { return currentProvider; }

bool describeAccessibleTree(AccessibleTree& tree) {
    tree = AccessibleTree{};
    if (currentProvider == nullptr || currentProvider->describe == nullptr) return false;
    currentProvider->describe(tree);
    return true;
}

bool pressAccessibleNode(uint32_t pageSerial, int index) {
    if (currentProvider == nullptr || currentProvider->press == nullptr) return false;
    return currentProvider->press(pageSerial, index);
}

int compareAccessibleTrees(const AccessibleTree& before, const AccessibleTree& after, AccessibleEvent* events) {
    int count = 0;
    const int focusBefore = focusedNode(before);
    const int focusAfter = focusedNode(after);
    if (before.page != after.page || before.pageSerial != after.pageSerial) {
        const bool hasStart = after.pageStart >= 0 && after.pageStart < after.count;
        events[count++] = {AccessibleEventKind::PageChanged, hasStart ? after.pageStart : -1};
        if (focusAfter >= 0) events[count++] = {AccessibleEventKind::FocusChanged, focusAfter};
        return count;
    }
    // A node stays the same one while its role does; from the first that
    // changed role on (and past the end of the shorter tree) the nodes are
    // new ones.
    const int shorter = std::min(before.count, after.count);
    int kept = 0;
    while (kept < shorter && before.nodes[kept].role == after.nodes[kept].role) ++kept;
    const bool replaced = kept < before.count || kept < after.count;
    // The focus moves also when the focused node itself is made anew.
    if (focusBefore != focusAfter || (focusAfter >= kept && replaced)) {
        AccessibleEvent& event = events[count++];
        event = {AccessibleEventKind::FocusChanged, focusAfter};
        event.from = focusBefore;
    }
    if (replaced) events[count++] = {AccessibleEventKind::ChildrenReplaced, kept};
    for (int i = 0; i < after.count && count + 3 <= MaxAccessibleEvents; ++i) {
        const AccessibleNode& now = after.nodes[i];
        if (i < kept && (before.nodes[i].states & AccessibleUnavailable) != (now.states & AccessibleUnavailable))
            events[count++] = {AccessibleEventKind::StateChanged, i};
        if (i >= before.count || !sameNode(before.nodes[i], now)) {
            events[count++] = {AccessibleEventKind::NameChanged, i};
            continue;
        }
        const AccessibleNode& was = before.nodes[i];
        if (std::strcmp(was.name, now.name) != 0 || std::strcmp(was.heardName, now.heardName) != 0)
            events[count++] = {AccessibleEventKind::NameChanged, i};
        if (was.value != now.value || std::strcmp(was.text, now.text) != 0) {
            AccessibleEvent& event = events[count++];
            event = {AccessibleEventKind::ValueChanged, i};
            if (now.role == AccessibleRole::EditableText) describeTextChange(was.text, now.text, event);
        }
    }
    return count;
}

}  // namespace platform
