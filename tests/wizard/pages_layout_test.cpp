// The layout of every page: which widget each slot holds, where, with what
// caption, kind, target and look, in every language and at two buffer sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "app/installer_app.h"
#include "platform/graphics.h"
#include "os/headless/headless_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/wizard/pages_expectations.h"
#include "wizard/language_tables.h"

namespace {

using pagetest::currentGeometry;
using pagetest::expectedLayout;
using pagetest::expectLayout;

constexpr int16_t LaidOutPages[] = {FolderPage, ReadyPage, InstallingPage, CompletedPage, SourceErrorPage,
                                    FolderErrorPage};

class PageLayout : public PageFixture {
protected:
    // Shows a page in a language as a page change does.
    void show(int16_t page, int language) {
        app->state = page;
        app->language = language;
        app->drawnState = -1;
        app->redraw();
        ASSERT_EQ(app->drawnState, page);
    }

    void expectEveryPageInEveryLanguage() {
        for (int language = 0; language < LanguageTableSize; ++language) {
            for (int16_t page : LaidOutPages) {
                SCOPED_TRACE("page " + std::to_string(page) + ", language " + std::to_string(language));
                show(page, language);
                expectLayout(*app, expectedLayout(page, language, currentGeometry(), app->destPath));
            }
        }
    }
};

// The worked numbers of the geometry at 640 by 480 and 594 by 375 are one
// table in tests/wizard/pinned_pages_test.cpp.

TEST_F(PageLayout, EveryPageInEveryLanguageAt640By480) { expectEveryPageInEveryLanguage(); }

TEST_F(PageLayout, FolderPageShowsTheFolderWithACaretAndLeavesSlot4Empty) {
    show(FolderPage, English);
    ASSERT_NE(app->widgets[2], nullptr);
    EXPECT_STREQ(app->widgets[2]->text, "c:\\fv00demo|");
    EXPECT_EQ(app->widgets[4], nullptr);
    const pagetest::Geometry g = currentGeometry();
    EXPECT_EQ(app->boxX, 117);
    EXPECT_EQ(app->boxWidth, 406);
    EXPECT_EQ(app->boxY, (480 - g.titleHeight) / 2 + 40);
    ASSERT_NE(app->widgets[3], nullptr);
    EXPECT_EQ(app->widgets[3]->x, 443);
}

TEST_F(PageLayout, FolderPageRepaintShowsTheEditedFolderInNewWidgets) {
    show(FolderPage, English);
    const Widget* before = app->widgets[2];
    std::strcpy(app->destPath, "d:\\games\\fv");
    app->redraw();  // as after a typed key: no page change
    ASSERT_NE(app->widgets[2], nullptr);
    EXPECT_NE(app->widgets[2], before);
    EXPECT_STREQ(app->widgets[2]->text, "d:\\games\\fv|");
    app->destPath[0] = '\0';
    app->redraw();
    EXPECT_STREQ(app->widgets[2]->text, "|");
}

TEST_F(PageLayout, InstallingPageSetsTheProgressFrame) {
    show(InstallingPage, English);
    const pagetest::Geometry g = currentGeometry();
    EXPECT_EQ(app->boxX, 107);
    EXPECT_EQ(app->boxWidth, 426);
    EXPECT_EQ(app->boxY, (480 - g.titleHeight) / 2);
}

TEST_F(PageLayout, SourceErrorTextsStand17PixelsApart) {
    show(SourceErrorPage, English);
    ASSERT_NE(app->widgets[5], nullptr);
    ASSERT_NE(app->widgets[6], nullptr);
    EXPECT_STREQ(app->widgets[5]->text, "Unable to find a source file");
    EXPECT_STREQ(app->widgets[6]->text, "The demo file is corrupt");
    EXPECT_EQ(app->widgets[6]->y - app->widgets[5]->y, 17);
    EXPECT_EQ(app->widgets[5]->x, app->widgets[6]->x);
}

// A work area smaller than 640 by 480 plus the frame makes the window, and
// so the back buffer, smaller; the layout follows the buffer.
class SmallBufferLayout : public PageLayout {
protected:
    void SetUp() override {
        headless::setWorkArea({0, 0, 600, 400});  // frame 3, 3 and caption 19: client 594 by 375
        PageLayout::SetUp();
    }
};

TEST_F(SmallBufferLayout, EveryPageInEveryLanguage) { expectEveryPageInEveryLanguage(); }

TEST_F(PageLayout, RepaintAfterABufferResizeFollowsTheNewSizeButKeepsTheExitButton) {
    show(ReadyPage, English);
    ASSERT_EQ(allocateBackBuffer(594, 375), ResultDone);  // what a size message does
    app->redraw();
    ASSERT_NE(app->widgets[0], nullptr);
    EXPECT_EQ(app->widgets[0]->x, 540);  // slot 0 moves only with a page change
    EXPECT_EQ(app->widgets[0]->y, 440);
    ASSERT_NE(app->widgets[3], nullptr);
    EXPECT_EQ(app->widgets[3]->x, 315);
    EXPECT_EQ(app->widgets[4]->x, 405);
}

TEST_F(PageLayout, WrappedTextLeavesNoStaleLinesWhenTheBufferWidens) {
    // Narrow: the folder-error text needs more lines than at full width.
    ASSERT_EQ(allocateBackBuffer(300, 480), ResultDone);
    show(FolderErrorPage, English);
    int narrowLines = 0;
    for (int slot = 5; slot < WidgetSlotCount; ++slot) narrowLines += app->widgets[slot] != nullptr;
    ASSERT_EQ(allocateBackBuffer(640, 480), ResultDone);
    app->redraw();
    int wideLines = 0;
    for (int slot = 5; slot < WidgetSlotCount; ++slot) wideLines += app->widgets[slot] != nullptr;
    EXPECT_LT(wideLines, narrowLines);
    pagetest::Layout layout = expectedLayout(FolderErrorPage, English, currentGeometry(), app->destPath);
    layout.slots[0].x = 300 - 100;  // slot 0 keeps its place from the narrow buffer
    expectLayout(*app, layout);
}

}  // namespace
