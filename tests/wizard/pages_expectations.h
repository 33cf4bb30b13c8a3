// What the page layouts should hold, worked out here from the buffer size and
// the loaded fonts, for the page tests to compare slot by slot.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/installer_app.h"
#include "platform/graphics.h"
#include "render/fonts.h"
#include "wizard/language_tables.h"

namespace pagetest {

// Works out which widgets each wizard page should hold and compares them with those the app really
// has. currentGeometry turns the buffer size and font heights into panel and button positions,
// expectedLayout turns these into a Layout for one page and language, and expectLayout checks the
// app's slots against it. The fonts must be loaded and the buffer sized before the geometry is
// taken, and the app must already have built the page. Both sides must use the same fonts, since
// wrapped lines are measured again during the comparison.
struct Geometry {
    int width, height;
    int titleHeight, panelWidth, panelHeight, panelX, panelY, buttonRowY, leftButtonX, rightButtonX;
};

// With a 640 by 480 buffer and a title height of 40, the panel is 426 by 293 at (107, 93), the
// button row is at y 366, and the buttons start at x 353 and 443.
inline Geometry currentGeometry() {
    Geometry g{};
    g.width = bufferWidth();
    g.height = bufferHeight();
    g.titleHeight = fontHeight(5) + fontHeight(2);
    // Multiplying before dividing matters to the pixel: a width of 800 gives 1600 / 3 = 533,
    // whereas 2 * (800 / 3) would give 532.
    g.panelWidth = 2 * g.width / 3;
    g.panelHeight = 2 * (g.height - g.titleHeight) / 3;
    g.panelX = (g.width - g.panelWidth) / 2;
    // The title height makes the panel smaller but does not shift it: the panel is centred in the
    // whole buffer.
    g.panelY = (g.height - g.panelHeight) / 2;
    g.buttonRowY = g.panelY + g.panelHeight - 20;
    // Buttons are 80 wide, so these offsets leave 10 pixels between the two and 10 between the
    // right one and the panel's edge.
    g.leftButtonX = g.panelX + g.panelWidth - 180;
    g.rightButtonX = g.panelX + g.panelWidth - 90;
    return g;
}

struct Slot {
    int slot;
    int16_t kind;
    std::string caption;
    int x, y, width, height;
    // Rows that stop before these fields expect no target, not pressed and colour 0. The defaults
    // are compared like any other value, so a leftover target on a plain label fails.
    int32_t target = 0;
    bool pressed = false;
    uint16_t colour = 0;
};

// Lines of text wrapped into the slots from 5 on: the texts in order, the
// first line's position, the line width, and whether an empty line parts
// the texts.
struct Wrapped {
    std::vector<std::string> texts;
    int x, y, width;
};

struct Layout {
    std::vector<Slot> slots;
    // When empty, slots 5 and up are ordinary: each is either listed in slots or must be unused.
    std::optional<Wrapped> wrapped;
};

// Placed from the buffer's lower right corner and not from the panel, so it stays put from page to
// page.
inline Slot exitSlot(const Geometry& g, int language) {
    return {0, QuitButton, ExitButtonText[language], g.width - 100, g.height - 40, 80, 20};
}

// The sunken inner panel ends 10 pixels above the button row, and the outer one 10 pixels below
// the buttons, which is why its height is panelHeight + 10.
inline std::vector<Slot> commonFrame(const Geometry& g) {
    return {{1, Panel, "", g.panelX, g.panelY, g.panelWidth, g.panelHeight + 10},
            {2, Panel, "", g.panelX + 10, g.panelY + 10, g.panelWidth - 20, g.panelHeight - 40, 0, true}};
}

inline Layout expectedLayout(int page, int language, const Geometry& g, const std::string& destPath) {
    Layout layout;
    auto& s = layout.slots;
    s.push_back(exitSlot(g, language));
    const int boxX = g.panelX + 10, boxWidth = g.panelWidth - 20;
    switch (page) {
    case FolderPage:
        s.push_back({1, Panel, "", g.panelX, g.panelY, g.panelWidth, g.panelHeight + 10});
        // The caption is the path with a bar after it, so destPath must be passed without the bar.
        s.push_back({2, TextBox, destPath + "|", boxX, (g.height - g.titleHeight) / 2 + 40, boxWidth, 25, 0, true});
        s.push_back({3, PageButton, NextButtonText[language], g.rightButtonX, g.buttonRowY, 80, 20, ReadyPage});
        // This page has no Back button, so slot 4 stays out of the list and expectLayout requires
        // it to be empty.
        layout.wrapped = Wrapped{{FolderIntroText[language], ContinueHintText[language]}, boxX, g.panelY + 10,
                                 boxWidth};
        break;
    case ReadyPage:
        for (const Slot& frame : commonFrame(g)) s.push_back(frame);
        s.push_back({3, PageButton, BackButtonText[language], g.leftButtonX, g.buttonRowY, 80, 20, FolderPage});
        s.push_back({4, PageButton, NextButtonText[language], g.rightButtonX, g.buttonRowY, 80, 20, InstallingPage});
        s.push_back({5, Label, VersionLabelText[language], g.panelX + 17, g.panelY + 15, g.panelWidth, 0});
        // The same English text is expected in every language, and 31 is the only colour here
        // other than the default 0.
        s.push_back({6, Label, "Version 3.81 (ENG)", g.panelX + 30, g.panelY + 32, g.panelWidth, 0, 0, false, 31});
        s.push_back({7, Label, InstallHintText[language], g.panelX + 17, g.panelY + 66, g.panelWidth, 0});
        break;
    case InstallingPage: {
        // Halves the height left after the title, unlike panelY: for 480 and 40 this gives 220,
        // not 93.
        const int boxY = (g.height - g.titleHeight) / 2;
        s.push_back({1, Panel, "", g.panelX, boxY, g.panelWidth, 40});
        s.push_back({2, Panel, "", g.panelX + 10, boxY + 10, g.panelWidth - 20, 20, 0, true});
        break;
    }
    case CompletedPage:
        for (const Slot& frame : commonFrame(g)) s.push_back(frame);
        // Back is a plain Panel with no target here, not a PageButton, so the page is expected to
        // offer no way back.
        s.push_back({3, Panel, BackButtonText[language], g.leftButtonX, g.buttonRowY, 80, 20});
        s.push_back({4, QuitButton, FinishButtonText[language], g.rightButtonX, g.buttonRowY, 80, 20});
        s.push_back({5, Label, CompletedText[language], g.panelX + 17, g.panelY + 15, g.panelWidth, 0});
        break;
    case SourceErrorPage:
        for (const Slot& frame : commonFrame(g)) s.push_back(frame);
        s.push_back({3, Panel, BackButtonText[language], g.leftButtonX, g.buttonRowY, 80, 20});
        s.push_back({4, QuitButton, ExitButtonText[language], g.rightButtonX, g.buttonRowY, 80, 20});
        s.push_back({5, Label, SourceMissingText[language], g.panelX + 17, g.panelY + 15, g.panelWidth, 0});
        s.push_back({6, Label, CorruptText[language], g.panelX + 17, g.panelY + 32, g.panelWidth, 0});
        break;
    case FolderErrorPage:
        for (const Slot& frame : commonFrame(g)) s.push_back(frame);
        s.push_back({3, PageButton, BackButtonText[language], g.leftButtonX, g.buttonRowY, 80, 20, FolderPage});
        s.push_back({4, QuitButton, ExitButtonText[language], g.rightButtonX, g.buttonRowY, 80, 20});
        // The width leaves a margin of 17 pixels on both sides of the panel.
        layout.wrapped = Wrapped{{FolderErrorText[language]}, g.panelX + 17, g.panelY + 15, g.panelWidth - 34};
        break;
    // An unknown page expects the exit button and nothing else.
    default:
        break;
    }
    return layout;
}

inline void expectSlot(const Widget* widget, const Slot& e) {
    SCOPED_TRACE("slot " + std::to_string(e.slot));
    // A missing widget ends only this function; expectLayout goes on to the next slot.
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->kind, e.kind);
    EXPECT_EQ(std::string(widget->text), e.caption);
    EXPECT_EQ(widget->x, e.x);
    EXPECT_EQ(widget->y, e.y);
    EXPECT_EQ(widget->width, e.width);
    EXPECT_EQ(widget->height, e.height);
    EXPECT_EQ(widget->target, e.target);
    EXPECT_EQ(widget->pressed != 0, e.pressed);
    EXPECT_EQ(widget->textColour, e.colour);
    EXPECT_FALSE(widget->forceClick);
}

// The wrapped lines from slot 5 on, read back: each a black Label of the line
// width, 17 pixels below the one before, one empty line between two texts,
// each line narrower than the width, and all of every text there, in order.
inline void expectWrapped(InstallerApp& app, const Wrapped& e) {
    // slot and y run on across the texts. Where each line breaks is not predicted: the lines are
    // joined again and must give back the whole text.
    int slot = 5;
    int y = e.y;
    for (size_t t = 0; t < e.texts.size(); ++t) {
        SCOPED_TRACE("wrapped text " + std::to_string(t));
        // The gap moves the position but uses no slot. If the first text takes two lines at y 103
        // and 120, the second starts at 154.
        if (t > 0) y += 17;
        std::string joined;
        while (joined.size() < e.texts[t].size()) {
            // Keeps the loop from reading past the slot array when text is missing or wraps into
            // too many lines.
            ASSERT_LT(slot, WidgetSlotCount) << "the text needs more lines than slots 5 to 9 hold; shown: " << joined;
            const Widget* line = app.widgets[slot];
            ASSERT_NE(line, nullptr) << "slot " << slot;
            EXPECT_EQ(line->kind, Label);
            EXPECT_EQ(line->x, e.x);
            EXPECT_EQ(line->y, y);
            EXPECT_EQ(line->width, e.width);
            EXPECT_EQ(line->height, 0);
            EXPECT_EQ(line->textColour, 0);
            EXPECT_LT(textWidth(1, line->text), e.width) << line->text;
            ASSERT_GT(std::string(line->text).size(), 0u);
            // The space at a line break belongs to neither line, so it is put back before
            // comparing.
            if (!joined.empty()) joined += ' ';
            joined += line->text;
            ++slot;
            y += 17;
        }
        EXPECT_EQ(joined, e.texts[t]);
    }
    // Lines left over from a longer text or an earlier page would show up here.
    for (; slot < WidgetSlotCount; ++slot) EXPECT_EQ(app.widgets[slot], nullptr) << "slot " << slot;
}

// Every slot of the page as expected, and no other slot used.
inline void expectLayout(InstallerApp& app, const Layout& layout) {
    std::vector<bool> used(WidgetSlotCount, false);
    for (const Slot& e : layout.slots) {
        expectSlot(app.widgets[e.slot], e);
        used[e.slot] = true;
    }
    // With wrapped text, the slots from 5 on are left to expectWrapped, which alone knows how many
    // lines there are.
    const int last = layout.wrapped ? 4 : WidgetSlotCount - 1;
    for (int slot = 0; slot <= last; ++slot) {
        if (!used[slot]) {
            EXPECT_EQ(app.widgets[slot], nullptr) << "slot " << slot;
        }
    }
    if (layout.wrapped) expectWrapped(app, *layout.wrapped);
}

}  // namespace pagetest
