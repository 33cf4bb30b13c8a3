#include "platform/accessibility.h"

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
    const int focusAfter = focusedNode(after);
    if (before.page != after.page || before.pageSerial != after.pageSerial) {
        const bool hasStart = after.pageStart >= 0 && after.pageStart < after.count;
        events[count++] = {AccessibleEventKind::PageChanged, hasStart ? after.pageStart : -1};
        if (focusAfter >= 0) events[count++] = {AccessibleEventKind::FocusChanged, focusAfter};
        return count;
    }
    if (focusedNode(before) != focusAfter) events[count++] = {AccessibleEventKind::FocusChanged, focusAfter};
    for (int i = 0; i < after.count && count < MaxAccessibleEvents; ++i) {
        const AccessibleNode& now = after.nodes[i];
        if (i >= before.count || !sameNode(before.nodes[i], now)) {
            events[count++] = {AccessibleEventKind::NameChanged, i};
            continue;
        }
        const AccessibleNode& was = before.nodes[i];
        if (std::strcmp(was.name, now.name) != 0) {
            events[count++] = {AccessibleEventKind::NameChanged, i};
        } else if (was.value != now.value || std::strcmp(was.text, now.text) != 0) {
            events[count++] = {AccessibleEventKind::ValueChanged, i};
        }
    }
    return count;
}

}  // namespace platform
