#include "platform/accessibility.h"

#include <cstring>

namespace platform {

namespace {

const AccessibilityProvider* currentProvider = nullptr;

// Windows-1252's 0x80-0x9F; 0 marks the five bytes the code page leaves out.
constexpr uint16_t HighControlRow[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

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

bool pressAccessibleNode(int index) {
    if (currentProvider == nullptr || currentProvider->press == nullptr) return false;
    return currentProvider->press(index);
}

int compareAccessibleTrees(const AccessibleTree& before, const AccessibleTree& after, AccessibleEvent* events) {
    int count = 0;
    const int focusAfter = focusedNode(after);
    if (before.page != after.page) {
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

uint16_t windows1252ToUnicode(uint8_t byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    const uint16_t code = HighControlRow[byte - 0x80];
    return code != 0 ? code : 0xFFFD;
}

std::size_t windows1252ToUtf8(const char* text, char* out, std::size_t size) {
    if (size == 0) return 0;
    std::size_t length = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        const uint16_t code = windows1252ToUnicode(static_cast<uint8_t>(*p));
        char bytes[3];
        std::size_t n = 0;
        if (code < 0x80) {
            bytes[n++] = static_cast<char>(code);
        } else if (code < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | (code >> 6));
            bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes[n++] = static_cast<char>(0xE0 | (code >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
        }
        if (length + n >= size) break;
        std::memcpy(out + length, bytes, n);
        length += n;
    }
    out[length] = '\0';
    return length;
}

}  // namespace platform
