#include "wizard/accessible_tree.h"

#include <algorithm>
#include <cstring>

#include "app/installer_app.h"
#include "app/zeio.h"
#include "files/package.h"
#include "platform/graphics.h"
#include "render/fonts.h"
#include "wizard/language_tables.h"

using platform::AccessibleNode;
using platform::AccessibleRole;
using platform::AccessibleTree;

namespace {

InstallerApp* offeredApp = nullptr;

void describeOffered(AccessibleTree& tree) {
    if (offeredApp != nullptr) accessible::describe(*offeredApp, tree);
}

bool pressOffered(uint32_t pageSerial, int index) {
    return offeredApp != nullptr && accessible::press(*offeredApp, pageSerial, index);
}

const platform::AccessibilityProvider Provider{describeOffered, pressOffered};

void copyText(char (&to)[platform::AccessibleTextSize], const char* text) {
    const std::size_t length = std::min<std::size_t>(std::strlen(text), platform::AccessibleTextSize - 1);
    std::memcpy(to, text, length);
    to[length] = '\0';
}

// A box covers x to x + width and y to y + height inclusive.
platform::Rect boxOf(const Widget& w) { return {w.x, w.y, w.x + w.width + 1, w.y + w.height + 1}; }

// A drawn text covers its advance and the font's line height.
platform::Rect textBounds(int x, int y, int font, const char* text) {
    return {x, y, x + textWidth(font, text), y + fontHeight(font)};
}

// Anything with a caption that the reader should hear among the controls:
// the text box, the buttons, and the inert boxes drawn as buttons.
bool isControl(const Widget* widget) {
    return takesFocus(widget) || (widget != nullptr && widget->kind == Panel && widget->text[0] != '\0');
}

// The bar's value, 0 to 100. Step 0 checks the sources; each step after it
// installs one file and widens the bar by one part in FileTableSize.
int32_t progressPercent(int16_t progress) {
    const int32_t installed = std::clamp<int32_t>(progress - 1, 0, FileTableSize);
    return installed * 100 / FileTableSize;
}

// The text box is introduced by the page's first paragraph: its own first
// text and the lines that follow it at the wrap pitch, up to the empty line.
void labelByIntroduction(const AccessibleTree& tree, AccessibleNode& box) {
    int count = 0;
    for (int i = tree.pageStart; i < tree.count && tree.nodes[i].role == AccessibleRole::StaticText; ++i) {
        if (count > 0 && tree.nodes[i].bounds.top != tree.nodes[i - 1].bounds.top + WrapLinePitch) break;
        ++count;
    }
    if (count == 0) return;
    box.labelFirst = tree.pageStart;
    box.labelCount = count;
}

// Whole lines of the texts among nodes first to first + count - 1, joined by
// blanks as one paragraph is read, as many as fit.
void joinLines(const AccessibleTree& tree, int first, int count, char (&to)[platform::AccessibleLinesSize]) {
    std::size_t length = 0;
    to[0] = '\0';
    for (int i = std::max(first, 0); i < std::min(first + count, tree.count); ++i) {
        const AccessibleNode& line = tree.nodes[i];
        if (line.role != AccessibleRole::StaticText || line.name[0] == '\0') continue;
        const std::size_t size = std::strlen(line.name);
        const std::size_t blank = length > 0 ? 1 : 0;
        if (length + blank + size >= sizeof to) break;
        if (blank != 0) to[length++] = ' ';
        std::memcpy(to + length, line.name, size + 1);
        length += size;
    }
}

// Where the page's own texts are drawn; the whole window when it has none.
platform::Rect pageTextBounds(const AccessibleTree& tree) {
    platform::Rect area{0, 0, tree.windowWidth, tree.windowHeight};
    bool any = false;
    for (int i = tree.pageStart; i >= 0 && i < tree.count; ++i) {
        if (tree.nodes[i].role != AccessibleRole::StaticText) continue;
        const platform::Rect& b = tree.nodes[i].bounds;
        area = any ? platform::Rect{std::min(area.left, b.left), std::min(area.top, b.top),
                                    std::max(area.right, b.right), std::max(area.bottom, b.bottom)}
                   : b;
        any = true;
    }
    return area;
}

// What a reader hears, from the nodes as laid out: each node's name (the
// text box's, the lines that introduce it) and the caret, the window's
// description (the title block after the title) and the page's
// announcement (its own texts).
void completeHeardTexts(AccessibleTree& tree) {
    for (int i = 0; i < tree.count; ++i) {
        AccessibleNode& node = tree.nodes[i];
        if (node.role == AccessibleRole::EditableText) {
            node.caret = static_cast<int32_t>(std::strlen(node.text));  // typing goes to the end
            if (node.labelCount > 0) {
                joinLines(tree, node.labelFirst, node.labelCount, node.heardName);
                continue;
            }
        }
        std::memcpy(node.heardName, node.name, sizeof node.name);
    }
    joinLines(tree, 1, tree.pageStart - 1, tree.windowDescription);
    joinLines(tree, tree.pageStart, tree.count - tree.pageStart, tree.announcement);
    tree.announcementBounds = pageTextBounds(tree);
}

class TreeBuilder {
public:
    TreeBuilder(AccessibleTree& tree, int8_t* slots) : tree_(tree), slots_(slots) {}

    AccessibleNode* add(AccessibleRole role, platform::Rect bounds, int slot) {
        if (tree_.count >= platform::MaxAccessibleNodes) return nullptr;
        if (slots_ != nullptr) slots_[tree_.count] = static_cast<int8_t>(slot);
        AccessibleNode& node = tree_.nodes[tree_.count++];
        node.role = role;
        node.bounds = bounds;
        return &node;
    }

    void addText(int x, int y, int font, const char* text, int slot = -1) {
        if (AccessibleNode* node = add(AccessibleRole::StaticText, textBounds(x, y, font, text), slot))
            copyText(node->name, text);
    }

private:
    AccessibleTree& tree_;
    int8_t* slots_;
};

// The page's nodes as laid out, in reading order.
void describeNodes(const InstallerApp& app, AccessibleTree& tree, int8_t* nodeSlots) {
    copyText(tree.windowName, WindowTitleText[app.language]);
    if (!graphicsReady()) return;
    tree.windowWidth = bufferWidth();
    tree.windowHeight = bufferHeight();
    tree.page = app.drawnState;
    tree.pageSerial = app.pageSerial;
    if (app.drawnState < 0) return;  // nothing laid out or drawn yet

    TreeBuilder builder(tree, nodeSlots);
    builder.addText(TitleX, 0, TitleFont, WindowTitleText[app.language]);
    builder.addText(TitleX, fontHeight(TitleFont), VersionFont, VersionText);

    // A language page with one button clicks it at the next widget pass and
    // draws no widget at all.
    int languageButtons = 0;
    for (const Widget* widget : app.widgets)
        if (widget != nullptr && widget->kind == LanguageButton) ++languageButtons;
    tree.pageStart = tree.count;
    if (app.drawnState == LanguagePage && languageButtons == 1) return;

    for (int slot = 0; slot < WidgetSlotCount; ++slot) {
        const Widget* widget = app.widgets[slot];
        if (widget != nullptr && widget->kind == Label && widget->text[0] != '\0')
            builder.addText(widget->x, widget->y, WidgetFont, widget->text, slot);
    }

    if (app.drawnState == InstallingPage) {
        // Drawn at the panel's left edge, which is the progress frame's.
        builder.addText(app.boxX, app.boxY - InstallingTextRise, VersionFont, InstallingText[app.language]);
        if (const Widget* trough = app.widgets[ProgressTroughSlot]) {
            if (AccessibleNode* bar = builder.add(AccessibleRole::ProgressBar, boxOf(*trough), ProgressTroughSlot))
                bar->value = progressPercent(app.progress);
        }
    }

    // Until the first Tab the focus is not drawn, but the page's starting
    // focus is where typing and Enter go, so it is reported all the same.
    const int focused = app.focusSlot >= 0 && app.focusSlot < WidgetSlotCount && takesFocus(app.widgets[app.focusSlot])
                            ? app.focusSlot
                            : -1;
    int controls[WidgetSlotCount];
    const int count = app.slotsInReadingOrder(isControl, controls);
    for (int i = 0; i < count; ++i) {
        const int slot = controls[i];
        const Widget& widget = *app.widgets[slot];
        const AccessibleRole role = widget.kind == TextBox ? AccessibleRole::EditableText : AccessibleRole::PushButton;
        AccessibleNode* node = builder.add(role, boxOf(widget), slot);
        if (node == nullptr) break;
        if (!takesFocus(&widget)) {
            node->states = platform::AccessibleUnavailable;
        } else {
            node->states = platform::AccessibleFocusable | (slot == focused ? platform::AccessibleFocused : 0u);
        }
        if (role == AccessibleRole::EditableText) {
            copyText(node->text, app.destPath);  // the folder, without the caret bar
            labelByIntroduction(tree, *node);
        } else {
            copyText(node->name, widget.text);
        }
    }
}

}  // namespace

namespace accessible {

void offer(InstallerApp* app) {
    if (app != nullptr) {
        offeredApp = app;
        platform::setAccessibilityProvider(&Provider);
    } else if (offeredApp != nullptr) {
        offeredApp = nullptr;
        platform::setAccessibilityProvider(nullptr);
    }
}

void describe(const InstallerApp& app, AccessibleTree& tree, int8_t* nodeSlots) {
    tree = AccessibleTree{};
    describeNodes(app, tree, nodeSlots);
    completeHeardTexts(tree);
}

bool press(InstallerApp& app, uint32_t pageSerial, int index) {
    AccessibleTree tree;
    int8_t slots[platform::MaxAccessibleNodes];
    describe(app, tree, slots);
    // The index counts in the tree of the page the request was made on: on
    // another page it would be some other button (Next of the ready page for
    // Next of the folder page, Exit or Finish for others).
    if (pageSerial == 0 || pageSerial != tree.pageSerial) return false;
    if (index < 0 || index >= tree.count) return false;
    const AccessibleNode& node = tree.nodes[index];
    if (node.role != AccessibleRole::PushButton || (node.states & platform::AccessibleUnavailable) != 0) return false;
    app.widgets[slots[index]]->forceClick = 1;
    // The next frame has work to do: the loop does not wait for a message.
    runtime.workPending = true;
    return true;
}

}  // namespace accessible
