// What a redraw paints and keeps: the background, the title block, the
// language page answering itself, repaints without a page change, and the
// "Installing..." text.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "app/installer_app.h"
#include "platform/graphics.h"
#include "os/headless/headless_backend.h"
#include "render/fonts.h"
#include "tests/support/app_fixture.h"
#include "tests/support/back_buffer.h"
#include "tests/wizard/pages_expectations.h"
#include "wizard/language_tables.h"

namespace {

using pagetest::currentGeometry;

constexpr uint16_t Yellow = 0xffe0;

uint16_t backgroundAt(int y, int height) { return static_cast<uint16_t>(31 - (23 * y) / height); }

// The smallest box around the pixels of one colour within some rows.
struct Box {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

Box boxOfColour(uint16_t colour, int fromRow, int toRow) {
    Box box;
    for (int y = std::max(fromRow, 0); y < std::min<int>(toRow, bufferHeight()); ++y)
        for (int x = 0; x < bufferWidth(); ++x)
            if (pixelAt(x, y) == colour) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

class PageRedraw : public PageFixture {};

TEST_F(PageRedraw, BackgroundDarkensFromBlue31To9AndCoversTheWholeBuffer) {
    dirtyRect = DirtyRect{};
    show(ReadyPage);
    EXPECT_EQ(dirtyRect.left, 0);
    EXPECT_EQ(dirtyRect.top, 0);
    EXPECT_EQ(dirtyRect.right, 639);
    EXPECT_EQ(dirtyRect.bottom, 479);
    // Columns 0 and 639 carry no text and no widget.
    for (int y = 0; y < 480; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        ASSERT_EQ(pixelAt(0, y), backgroundAt(y, 480));
        ASSERT_EQ(pixelAt(639, y), backgroundAt(y, 480));
    }
    for (int y = 0; y <= 20; ++y) EXPECT_EQ(pixelAt(0, y), 31) << y;
    EXPECT_EQ(pixelAt(0, 21), 30);
    EXPECT_EQ(pixelAt(0, 479), 9);
}

TEST_F(PageRedraw, TitleBlockIsYellowFromColumn10) {
    show(ReadyPage);
    const int titleFont = fontHeight(5), versionFont = fontHeight(2);
    const Box title = boxOfColour(Yellow, 0, titleFont);
    const Box version = boxOfColour(Yellow, titleFont, titleFont + versionFont);
    ASSERT_FALSE(title.empty());
    ASSERT_FALSE(version.empty());
    EXPECT_GE(title.left, 10);
    EXPECT_GE(version.left, 10);
    EXPECT_LT(title.left, 16);
    EXPECT_LT(version.left, 16);
    // The title of 20 characters in the large font is wider than the version line.
    EXPECT_GT(title.right, version.right);
    for (int y = 0; y < titleFont + versionFont; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(pixelAt(x, y), backgroundAt(y, 480)) << x << "," << y;
}

TEST_F(PageRedraw, TitleFollowsTheLanguage) {
    app->language = Portuguese;
    show(CompletedPage);
    const Box portuguese = boxOfColour(Yellow, 0, fontHeight(5));
    app->language = English;
    show(CompletedPage);
    const Box english = boxOfColour(Yellow, 0, fontHeight(5));
    // "Fieldvane 00/01 - Demonstração" is longer than "Fieldvane 00/01 Demo".
    EXPECT_GT(portuguese.right, english.right);
}

TEST_F(PageRedraw, SingleLanguageClicksItselfAndDrawsNothingButBackgroundAndTitle) {
    if (LanguageCount != 1) GTEST_SKIP() << "this build offers several languages";
    ASSERT_EQ(app->state, LanguagePage);
    ASSERT_EQ(app->drawnState, -1);
    app->redraw();
    EXPECT_EQ(app->drawnState, LanguagePage);

    const pagetest::Geometry g = currentGeometry();
    pagetest::expectSlot(app->widgets[0], pagetest::exitSlot(g, English));
    const Widget* button = app->widgets[1];
    ASSERT_NE(button, nullptr);
    const int fh = fontHeight(2);
    const int buttonWidth = textWidth(2, "Install in English") + 20;
    EXPECT_EQ(button->kind, LanguageButton);
    EXPECT_STREQ(button->text, "Install in English");
    EXPECT_EQ(button->target, English);
    EXPECT_EQ(button->x, (640 - buttonWidth) / 2);
    EXPECT_EQ(button->y, (480 - fh - g.titleHeight) / 2 + g.titleHeight - 15);
    EXPECT_EQ(button->width, buttonWidth);
    EXPECT_EQ(button->height, fh - 2);
    EXPECT_TRUE(button->forceClick);
    for (int slot = 2; slot < WidgetSlotCount; ++slot) EXPECT_EQ(app->widgets[slot], nullptr) << slot;

    // Below the title block only the background: not even Exit is drawn.
    for (int y = g.titleHeight; y < 480; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(pixelAt(x, y), backgroundAt(y, 480)) << x << "," << y;

    // A repaint of the same page keeps its widgets and draws them.
    app->redraw();
    EXPECT_EQ(app->widgets[1], button);
    EXPECT_EQ(pixelAt(540, 440), LightEdgeColour);  // Exit's top-left bevel
    EXPECT_EQ(pixelAt(620, 460), DarkEdgeColour);
    EXPECT_EQ(pixelAt(button->x, button->y), LightEdgeColour);
}

TEST_F(PageRedraw, FirstFrameChoosesTheOnlyLanguageAndShowsTheFolderPage) {
    if (LanguageCount != 1) GTEST_SKIP() << "this build offers several languages";
    EXPECT_TRUE(runFrame());  // the paint of the new window, then the forced click
    EXPECT_EQ(app->state, FolderPage);
    EXPECT_EQ(app->drawnState, FolderPage);
    EXPECT_EQ(app->language, English);
    EXPECT_EQ(headless::windowTitle(), "Fieldvane 00/01 Demo");
    ASSERT_NE(app->widgets[2], nullptr);
    EXPECT_STREQ(app->widgets[2]->text, "c:\\fv00demo|");
}

TEST_F(PageRedraw, SeveralLanguagesStackTheirButtonsAndForceNothing) {
    if (LanguageCount == 1) GTEST_SKIP() << "this build offers English only";
    app->redraw();
    const pagetest::Geometry g = currentGeometry();
    const int fh = fontHeight(2);
    int widest = 0;
    for (int i = 0; i < LanguageCount; ++i) widest = std::max(widest, textWidth(2, InstallInLanguageText[i]));
    const int firstY = (480 - fh * LanguageCount - g.titleHeight) / 2 + g.titleHeight - 15;
    for (int i = 0; i < LanguageCount; ++i) {
        SCOPED_TRACE("language " + std::to_string(i));
        const Widget* button = app->widgets[i + 1];
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->kind, LanguageButton);
        EXPECT_STREQ(button->text, InstallInLanguageText[i]);
        EXPECT_EQ(button->target, i);
        EXPECT_EQ(button->x, (640 - widest - 20) / 2);
        EXPECT_EQ(button->y, firstY + i * fh);
        EXPECT_EQ(button->width, widest + 20);
        EXPECT_EQ(button->height, fh - 2);
        EXPECT_FALSE(button->forceClick);
        EXPECT_EQ(pixelAt(button->x, button->y), LightEdgeColour);  // drawn
    }
    EXPECT_EQ(app->widgets[8], nullptr);
    EXPECT_EQ(pixelAt(540, 440), LightEdgeColour);
}

TEST_F(PageRedraw, RepaintOfAPageKeepsExitAndRenewsTheRest) {
    show(ReadyPage);
    Widget* before[WidgetSlotCount];
    std::copy(std::begin(app->widgets), std::end(app->widgets), before);
    app->widgets[0]->pressed = 1;  // held down when the repaint comes
    app->widgets[3]->pressed = 1;
    app->redraw();
    EXPECT_EQ(app->widgets[0], before[0]);
    EXPECT_TRUE(app->widgets[0]->pressed);
    for (int slot = 1; slot <= 7; ++slot) {
        ASSERT_NE(app->widgets[slot], nullptr) << slot;
        EXPECT_NE(app->widgets[slot], before[slot]) << slot;
    }
    EXPECT_FALSE(app->widgets[3]->pressed);  // back to its raised look
    EXPECT_EQ(pixelAt(app->widgets[3]->x, app->widgets[3]->y), LightEdgeColour);
    EXPECT_EQ(app->widgets[8], nullptr);
    EXPECT_EQ(app->widgets[9], nullptr);
}

TEST_F(PageRedraw, PageChangeRenewsExitInTheNewLanguage) {
    show(ReadyPage);
    // Marked, so that a widget made anew tells itself apart even where the
    // allocator hands out the freed block again.
    app->widgets[0]->pressed = true;
    app->language = Spanish;
    app->state = FolderErrorPage;
    app->redraw();
    ASSERT_NE(app->widgets[0], nullptr);
    EXPECT_FALSE(app->widgets[0]->pressed);
    EXPECT_STREQ(app->widgets[0]->text, "Salir");
}

TEST_F(PageRedraw, SunkenBoxesAreDrawnPressedIn) {
    show(ReadyPage);
    const Widget* outer = app->widgets[1];
    const Widget* inner = app->widgets[2];
    EXPECT_EQ(pixelAt(outer->x, outer->y), LightEdgeColour);
    EXPECT_EQ(pixelAt(outer->x + outer->width, outer->y + outer->height), DarkEdgeColour);
    EXPECT_EQ(pixelAt(inner->x, inner->y), DarkEdgeColour);
    EXPECT_EQ(pixelAt(inner->x + inner->width, inner->y + inner->height), LightEdgeColour);
    // The blue version line sits inside the sunken panel.
    const Box blue = boxOfColour(31, inner->y + 2, inner->y + inner->height - 1);
    ASSERT_FALSE(blue.empty());
    EXPECT_GE(blue.left, inner->x + 30 - 10);
    EXPECT_GE(blue.top, app->widgets[6]->y);
}

TEST_F(PageRedraw, InstallingTextStands40PixelsAboveTheFrame) {
    show(InstallingPage);
    const pagetest::Geometry g = currentGeometry();
    const Box text = boxOfColour(Yellow, g.titleHeight, 480);
    // The frame is drawn after the text, raised, with the trough sunken in it.
    EXPECT_EQ(pixelAt(app->boxX, app->boxY), LightEdgeColour);
    EXPECT_EQ(pixelAt(app->boxX + 10, app->boxY + 10), DarkEdgeColour);

    // The same text drawn at (0, 0) on black tells where its ink lies.
    paintBackBuffer(0);
    ASSERT_EQ(drawText(0, 0, 2, Yellow, "Installing..."), 0);
    const Box reference = boxOfColour(Yellow, 0, 480);
    ASSERT_FALSE(reference.empty());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.left, g.panelX + reference.left);
    EXPECT_EQ(text.right, g.panelX + reference.right);
    EXPECT_EQ(text.top, app->boxY - 40 + reference.top);
    EXPECT_EQ(text.bottom, app->boxY - 40 + reference.bottom);
}

TEST_F(PageRedraw, NothingHappensWhileGraphicsAreNotReady) {
    app->state = ReadyPage;
    paintBackBuffer(0x1234);
    graphics.opening = true;  // as while the window is being opened
    app->redraw();
    EXPECT_EQ(app->drawnState, -1);
    for (const Widget* widget : app->widgets) EXPECT_EQ(widget, nullptr);
    EXPECT_EQ(pixelAt(320, 240), 0x1234);

    graphics.opening = false;  // the next ready call carries the page change out
    app->redraw();
    EXPECT_EQ(app->drawnState, ReadyPage);
    EXPECT_NE(app->widgets[0], nullptr);
    EXPECT_EQ(pixelAt(0, 479), 9);
}

TEST_F(PageRedraw, WidgetsThatCannotBeCreatedLeaveTheirSlotsEmpty) {
    app->state = ReadyPage;
    headless::failAllocation(2);  // Exit and the outer panel come, the sunken panel does not
    app->redraw();
    headless::failAllocation(-1);
    EXPECT_NE(app->widgets[0], nullptr);
    EXPECT_NE(app->widgets[1], nullptr);
    EXPECT_EQ(app->widgets[2], nullptr);
    EXPECT_NE(app->widgets[3], nullptr);
    EXPECT_EQ(app->drawnState, ReadyPage);
}

}  // namespace
