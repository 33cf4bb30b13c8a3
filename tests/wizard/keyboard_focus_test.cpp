// Keyboard navigation: Tab and Shift+Tab walk a page's buttons (and the
// folder text box) in reading order, Enter and Space press the focused
// button, and a dotted ring shows the focus once Tab has been pressed. Before
// the first Tab nothing differs from a run without the keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/zeio.h"
#include "os/headless/headless_backend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "tests/support/app_fixture.h"
#include "tests/support/back_buffer.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"
#include "wizard/language_tables.h"

namespace {

using Pixel = std::pair<int, int>;  // x, y
using Frame = std::vector<uint16_t>;

Frame backBuffer() {
    Frame frame;
    for (int y = 0; y < bufferHeight(); ++y)
        for (int x = 0; x < bufferWidth(); ++x) frame.push_back(pixelAt(x, y));
    return frame;
}

// The pixels where two frames of the buffer's size differ, each with its
// colour in the second.
std::map<Pixel, uint16_t> changes(const Frame& before, const Frame& after) {
    std::map<Pixel, uint16_t> changed;
    const int width = bufferWidth();
    for (size_t i = 0; i < std::min(before.size(), after.size()); ++i)
        if (before[i] != after[i]) changed[{static_cast<int>(i % width), static_cast<int>(i / width)}] = after[i];
    return changed;
}

// How far inside its outer edge a widget's ring runs: clear of the bevel by
// one pixel, or straight inside it on a box lower than the 20-pixel buttons.
int ringInset(const Widget& w) { return w.height < 20 ? 2 : 3; }

// The ring a focused widget shows: a rectangle inside its outer edge, every
// other pixel set, the top-left corner among them, all dark grey.
std::map<Pixel, uint16_t> ringOf(const Widget& w) {
    const int inset = ringInset(w);
    const int left = w.x + inset, top = w.y + inset, right = w.x + w.width - inset, bottom = w.y + w.height - inset;
    std::map<Pixel, uint16_t> ring;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const bool onEdge = x == left || x == right || y == top || y == bottom;
            if (onEdge && (x - left + y - top) % 2 == 0) ring[{x, y}] = DarkEdgeColour;
        }
    return ring;
}

bool showsRing(const Widget* w) {
    if (w == nullptr) return false;
    const int inset = ringInset(*w);
    return pixelAt(w->x + inset, w->y + inset) == DarkEdgeColour;
}

void postShiftTab() {
    headless::postKey(VkShift);
    headless::postKey(VkTab);
    headless::postKeyUp(VkTab);
    headless::postKeyUp(VkShift);
}

// ---------------------------------------------------------------- pages, in place

class FocusOnAPage : public PageFixture {
protected:
    void frameWith(void (*post)()) {
        post();
        ASSERT_TRUE(runFrame());
    }
    static void postTab() { headless::postKey(VkTab); }

    // Of the page's buttons and text box, only the focused one shows a ring.
    void expectRingOnlyOn(int focused) {
        for (int slot = 0; slot < WidgetSlotCount; ++slot) {
            const Widget* w = app->widgets[slot];
            if (w == nullptr || w->kind == Label || w->kind == Panel) continue;
            EXPECT_EQ(showsRing(w), slot == focused) << "slot " << slot;
        }
    }
};

TEST_F(FocusOnAPage, TabWalksInReadingOrderAndShiftTabWalksBack) {
    struct Case {
        const char* name;
        int16_t page;
        int start;
        std::vector<int> forward;  // slots after each Tab, back at the start
    };
    const Case cases[] = {
        {"folder: text box, Next, Exit", FolderPage, FolderTextBoxSlot, {3, 0, 2}},
        {"ready: Back, Next, Exit", ReadyPage, RightButtonSlot, {0, 3, 4}},
        {"completed: Finish, Exit (Back is inert)", CompletedPage, RightButtonSlot, {0, 4}},
        {"source error: Exit, Exit", SourceErrorPage, RightButtonSlot, {0, 4}},
        {"folder error: Back, Exit, Exit", FolderErrorPage, RightButtonSlot, {0, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.page);
        EXPECT_EQ(app->focusSlot, c.start);
        for (int slot : c.forward) {
            frameWith(postTab);
            EXPECT_EQ(app->focusSlot, slot);
            EXPECT_EQ(app->state, c.page);
            expectRingOnlyOn(slot);
        }
        // Backwards from the start: the same stops the other way round.
        std::vector<int> backward(c.forward.rbegin() + 1, c.forward.rend());
        backward.push_back(c.start);
        for (int slot : backward) {
            frameWith(postShiftTab);
            EXPECT_EQ(app->focusSlot, slot);
            expectRingOnlyOn(slot);
        }
    }
}

TEST_F(FocusOnAPage, ThePageStartsOnItsRightHandButtonAndARepaintKeepsTheFocus) {
    show(ReadyPage);
    frameWith(postTab);
    frameWith(postTab);
    ASSERT_EQ(app->focusSlot, 3);  // Back
    // A repaint lays the page out anew, in the same slots: the ring stays.
    headless::postPaint();
    ASSERT_TRUE(runFrame());
    EXPECT_EQ(app->focusSlot, 3);
    expectRingOnlyOn(3);
    // Another page starts again where Enter presses, ring shown at once.
    show(FolderErrorPage);
    EXPECT_EQ(app->focusSlot, RightButtonSlot);
    expectRingOnlyOn(RightButtonSlot);
    show(FolderPage);
    EXPECT_EQ(app->focusSlot, FolderTextBoxSlot);
    expectRingOnlyOn(FolderTextBoxSlot);
}

TEST_F(FocusOnAPage, TheRingIsDrawnOnlyAfterTheFirstTabAndIsAllThatChanges) {
    show(FolderPage);
    ASSERT_TRUE(runFrame());
    const Frame untouched = backBuffer();
    for (int slot : {0, 2, 3}) EXPECT_FALSE(showsRing(app->widgets[slot])) << slot;

    // Keys other than Tab leave the focus hidden.
    for (int32_t key : {int32_t{VkShift}, int32_t{VkLeft}, int32_t{VkF1}, int32_t{VkReturn}}) {
        headless::postKey(key);
        ASSERT_TRUE(runFrame());
    }
    headless::postKeyUp(VkShift);
    ASSERT_TRUE(runFrame());
    EXPECT_EQ(changes(untouched, backBuffer()), (std::map<Pixel, uint16_t>{}));
    EXPECT_FALSE(app->focusShown);

    frameWith(postTab);
    ASSERT_NE(app->widgets[3], nullptr);
    EXPECT_EQ(changes(untouched, backBuffer()), ringOf(*app->widgets[3]));  // Next

    frameWith(postShiftTab);
    ASSERT_NE(app->widgets[FolderTextBoxSlot], nullptr);
    EXPECT_EQ(changes(untouched, backBuffer()), ringOf(*app->widgets[FolderTextBoxSlot]));

    // What the window shows is what the buffer holds.
    ASSERT_TRUE(runFrame());
    const Frame shown = backBuffer();
    for (int y = 0; y < bufferHeight(); y += 7)
        for (int x = 0; x < bufferWidth(); ++x)
            ASSERT_EQ(headless::surfacePixel(x, y), shown[static_cast<size_t>(y) * bufferWidth() + x]) << x << "," << y;
}

TEST_F(FocusOnAPage, APressedButtonKeepsItsRing) {
    show(ReadyPage);
    frameWith(postTab);
    frameWith(postTab);
    const Widget* back = app->widgets[3];
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(app->focusSlot, 3);
    // The mouse presses Back in: drawn sunken, ring still there.
    headless::postPress(back->x + 40, back->y + 10);
    ASSERT_TRUE(runFrame());
    ASSERT_TRUE(app->widgets[3]->pressed);
    EXPECT_EQ(pixelAt(back->x, back->y), DarkEdgeColour);  // pressed bevel
    EXPECT_TRUE(showsRing(app->widgets[3]));
}

TEST_F(FocusOnAPage, TheLanguageButtonsAreStopsInTheSevenLanguageBuild) {
    if (LanguageCount == 1) GTEST_SKIP() << "this build offers English only";
    ASSERT_TRUE(runFrame());  // the first paint lays out the language page
    ASSERT_EQ(app->state, LanguagePage);
    EXPECT_EQ(app->focusSlot, -1);
    const Frame untouched = backBuffer();

    // Enter presses nothing here until a button has the focus.
    headless::postKey(VkReturn);
    ASSERT_TRUE(runFrame());
    EXPECT_EQ(app->state, LanguagePage);
    EXPECT_EQ(changes(untouched, backBuffer()), (std::map<Pixel, uint16_t>{}));

    for (int k = 1; k <= LanguageCount; ++k) {
        frameWith(postTab);
        ASSERT_EQ(app->focusSlot, k);
        expectRingOnlyOn(k);
    }
    // Back up to the first button and on to the second: its ring is all that
    // differs from the page before the first Tab.
    for (int k = LanguageCount; k > 1; --k) frameWith(postShiftTab);
    ASSERT_EQ(app->focusSlot, 1);
    frameWith(postTab);
    ASSERT_EQ(app->focusSlot, 2);
    EXPECT_EQ(changes(untouched, backBuffer()), ringOf(*app->widgets[2]));
    for (int k = 3; k <= LanguageCount; ++k) frameWith(postTab);
    ASSERT_EQ(app->focusSlot, LanguageCount);
    frameWith(postTab);
    EXPECT_EQ(app->focusSlot, 0);  // Exit, below the buttons
    frameWith(postTab);
    EXPECT_EQ(app->focusSlot, 1);
    frameWith(postShiftTab);
    EXPECT_EQ(app->focusSlot, 0);
    frameWith(postShiftTab);
    frameWith(postShiftTab);
    ASSERT_EQ(app->focusSlot, LanguageCount - 1);
    const int32_t chosen = app->widgets[LanguageCount - 1]->target;

    // Space presses the focused language button.
    headless::postKey(VkSpace, ' ');
    ASSERT_TRUE(runFrame());
    EXPECT_EQ(app->language, chosen);
    EXPECT_EQ(app->state, FolderPage);
    EXPECT_EQ(headless::windowTitle(), WindowTitleText[chosen]);
    EXPECT_STREQ(app->destPath, "c:\\fv00demo");  // the space was not typed
    EXPECT_EQ(app->focusSlot, FolderTextBoxSlot);
    expectRingOnlyOn(FolderTextBoxSlot);
}

TEST_F(FocusOnAPage, ShiftTabFromNothingGoesToTheLastStop) {
    if (LanguageCount == 1) GTEST_SKIP() << "this build offers English only";
    ASSERT_TRUE(runFrame());
    frameWith(postShiftTab);
    EXPECT_EQ(app->focusSlot, 0);
    expectRingOnlyOn(0);
}

// ---------------------------------------------------------------- whole runs

class KeyboardRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
    }

    std::string installed() const { return folder.inDriveC("fv00demo"); }
    bool installedCorrectly() const {
        std::string problem;
        const bool ok = demo::installedCorrectly(installed(), problem);
        EXPECT_TRUE(ok) << problem;
        return ok;
    }

    ScratchFolder folder;
};

TEST_F(KeyboardRun, TabEnterEnterEnterInstallsAndFinishes) {
    WizardDriver driver;
    int focusOnReady = -2, focusWhileInstalling = -2, focusOnCompleted = -2;
    driver.waitFor(FolderPage).key(VkTab).key(VkReturn).waitFor(ReadyPage);
    driver.then([&](InstallerApp& app) { focusOnReady = app.focusSlot; }).key(VkReturn).waitFor(InstallingPage);
    // Enter while installing presses nothing: that page has no focused button.
    driver.then([&](InstallerApp& app) { focusWhileInstalling = app.focusSlot; }).key(VkReturn);
    driver.waitFor(CompletedPage).then([&](InstallerApp& app) { focusOnCompleted = app.focusSlot; });
    driver.key(VkReturn);
    EXPECT_EQ(driver.run(), 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_FALSE(driver.overran);
    EXPECT_EQ(focusOnReady, RightButtonSlot);
    EXPECT_EQ(focusWhileInstalling, -1);
    EXPECT_EQ(focusOnCompleted, RightButtonSlot);
    installedCorrectly();
    ASSERT_EQ(headless::shellRequests().size(), 1u);
    EXPECT_EQ(headless::shellRequests()[0].path, "c:\\fv00demo\\readme.txt");
}

TEST_F(KeyboardRun, SpaceAndEnterPressTheFocusedButton) {
    struct Case {
        const char* name;
        std::function<void(WizardDriver&)> steps;
        bool created;          // the destination folder was made
        bool reachedEnd;       // the steps ran out (else the program ended first)
        std::string destPath;  // at the end, when reached
    };
    const Case cases[] = {
        {"Space on Exit ends the program",
         [](WizardDriver& d) { d.key(VkTab).key(VkTab).key(VkSpace, ' ').waitFor(ReadyPage); }, false, false, ""},
        {"Enter on Exit ends the program", [](WizardDriver& d) { d.shiftTab().key(VkReturn).waitFor(ReadyPage); },
         false, false, ""},
        {"Shift+Tab to Back on the ready page, Enter goes back",
         [](WizardDriver& d) {
             d.key(VkTab).key(VkReturn).waitFor(ReadyPage).shiftTab().key(VkReturn).waitFor(FolderPage);
         },
         true, true, "c:\\fv00demo"},
        {"Space on Next creates the folder",
         [](WizardDriver& d) { d.key(VkTab).key(VkSpace, ' ').waitFor(ReadyPage); }, true, true, "c:\\fv00demo"},
        {"typing goes to the text box only while it has the focus",
         [](WizardDriver& d) { d.key(VkTab).type("ab").key(VkBack).shiftTab().type("cd").key(VkBack); }, false,
         true, "c:\\fv00democ"},
        {"Space in the focused text box is typed, Enter there does nothing",
         [](WizardDriver& d) { d.key(VkTab).key(VkTab).key(VkTab).key(VkSpace, ' ').key(VkReturn); }, false, true,
         "c:\\fv00demo "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(installed());
        WizardDriver driver;
        driver.waitFor(FolderPage);
        c.steps(driver);
        std::string text;
        driver.then([&](InstallerApp& app) { text = app.destPath; }).key(VkEscape);
        EXPECT_EQ(driver.run(), 0);
        EXPECT_FALSE(driver.overran);
        EXPECT_EQ(driver.finished(), c.reachedEnd);
        EXPECT_EQ(scratch::isFolder(installed()), c.created);
        if (c.reachedEnd) {
            EXPECT_EQ(text, c.destPath);
        }
        EXPECT_TRUE(headless::shellRequests().empty());
    }
}

TEST_F(KeyboardRun, WithoutTabEveryPageLooksAsWithTheMouseAndTabAddsOnlyTheRing) {
    struct Pages {
        Frame folder, ready, completed;
        int readyFocus = -2, completedFocus = -2;
    };
    auto keep = [](Frame& into) { return [&into](InstallerApp&) { into = backBuffer(); }; };

    // With the mouse alone.
    Pages mouse;
    {
        WizardDriver d;
        d.waitFor(FolderPage).then(keep(mouse.folder)).click(3);
        d.waitFor(ReadyPage).then(keep(mouse.ready)).click(4);
        d.waitFor(CompletedPage).then(keep(mouse.completed)).click(4);
        ASSERT_EQ(d.run(), 0);
        ASSERT_TRUE(d.finished());
    }
    // Keys that mean something once Tab was pressed, but no Tab: Space and
    // Shift do nothing and Enter presses the right-hand button, as ever.
    Pages keys;
    {
        WizardDriver d;
        d.waitFor(FolderPage).then(keep(keys.folder)).click(3);
        d.waitFor(ReadyPage).key(VkSpace, ' ').key(VkShift).key(VkSpace, ' ');
        d.then([](InstallerApp&) { headless::postKeyUp(VkShift); }).then(keep(keys.ready));
        d.key(VkReturn).waitFor(CompletedPage).key(VkSpace, ' ').then(keep(keys.completed)).key(VkReturn);
        ASSERT_EQ(d.run(), 0);
        ASSERT_TRUE(d.finished());
    }
    EXPECT_EQ(changes(mouse.folder, keys.folder).size(), 0u);
    EXPECT_EQ(changes(mouse.ready, keys.ready).size(), 0u);
    EXPECT_EQ(changes(mouse.completed, keys.completed).size(), 0u);

    // Tab, Enter, Enter, Enter: each page shows its ring and nothing else new.
    Pages tab;
    std::map<Pixel, uint16_t> nextRing, readyRing, finishRing;
    {
        WizardDriver d;
        d.waitFor(FolderPage).key(VkTab).then(keep(tab.folder)).then([&](InstallerApp& app) {
            nextRing = ringOf(*app.widgets[3]);
        });
        d.key(VkReturn).waitFor(ReadyPage).then(keep(tab.ready)).then([&](InstallerApp& app) {
            readyRing = ringOf(*app.widgets[RightButtonSlot]);
        });
        d.key(VkReturn).waitFor(CompletedPage).then(keep(tab.completed)).then([&](InstallerApp& app) {
            finishRing = ringOf(*app.widgets[RightButtonSlot]);
        });
        d.key(VkReturn);
        ASSERT_EQ(d.run(), 0);
        ASSERT_TRUE(d.finished());
    }
    ASSERT_FALSE(nextRing.empty());
    EXPECT_EQ(changes(mouse.folder, tab.folder), nextRing);
    EXPECT_EQ(changes(mouse.ready, tab.ready), readyRing);
    EXPECT_EQ(changes(mouse.completed, tab.completed), finishRing);
    installedCorrectly();
}

TEST_F(KeyboardRun, AScriptedShiftTabReachesExit) {
    // The headless program's script: Shift held over Tab, then released.
    // From the text box backwards is Exit, which Enter then presses; were
    // Shift not seen, Tab would reach Next and Enter would make the folder.
    std::string script;
    if (LanguageCount > 1) script += "key 9\nkey 13\n";  // English, the first button
    script += "wait 2\nkey 16\nkey 9\nkeyup 16\nkey 13\nwait 20\nclose\n";
    const std::string path = folder.inWork("script.txt");
    ASSERT_TRUE(scratch::writeText(path, script));
    scratch::setEnvironment("FVSETUP_HEADLESS_INPUT", path.c_str());
    long lastFrame = 0;
    headless::onFrame([&](long frame) { lastFrame = frame; });
    EXPECT_EQ(runProgram(nullptr, ""), 0);
    headless::onFrame(nullptr);
    scratch::setEnvironment("FVSETUP_HEADLESS_INPUT", nullptr);
    EXPECT_FALSE(scratch::isFolder(installed()));
    EXPECT_LT(lastFrame, 20) << "the program ran until the script closed it";
}

}  // namespace
