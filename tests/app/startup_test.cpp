// Start-up, the frame loop and shutdown of the whole program, headless.
#include <gtest/gtest.h>

#include "app/installer_app.h"
#include "platform/graphics.h"
#include "os/headless/headless_backend.h"
#include "render/fonts.h"
#include "tests/support/exit_status.h"
#include "tests/support/font_fixture.h"
#include "tests/support/scratch.h"

namespace {

// Joins each recorded box into "caption: text", in recorded order, so that a test can compare a
// whole run's boxes with one list.
std::vector<std::string> boxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : headless::messageBoxes()) texts.push_back(box.caption + ": " + box.text);
    return texts;
}

// A failed ASSERT returns from this helper only; the calling test is marked failed but carries on.
void copyFonts(const ScratchFolder& folder) {
    ASSERT_TRUE(fontfixture::copyFontFiles(FV_GENERATED_FONT_DIR, folder.work()));
}

TEST(Startup, ConstructionSetsTheFieldsAndSelectsTheArrow) {
    ScratchFolder folder;
    copyFonts(folder);
    runtime.commandLine = "-x";
    auto* app = static_cast<InstallerApp*>(createApplication());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(runtime.current, app);
    EXPECT_EQ(app->state, 0);
    EXPECT_EQ(app->drawnState, -1);
    EXPECT_EQ(app->progress, 0);
    EXPECT_EQ(app->language, 0);
    EXPECT_FALSE(app->quit);
    EXPECT_STREQ(app->destPath, "c:\\fv00demo");
    for (Widget* slot : app->widgets) EXPECT_EQ(slot, nullptr);
    ASSERT_NE(app->mouse, nullptr);
    EXPECT_EQ(app->mouse->mode, CursorNormal);
    EXPECT_NE(app->keyboard, nullptr);
    EXPECT_TRUE(graphicsReady());
    for (int i = 0; i < FontCount; ++i) EXPECT_NE(fontSlots[i], nullptr);
    EXPECT_TRUE(headless::messageBoxes().empty());

    // From here on the test looks only at globals and the back-end's records, not at app. Shutdown
    // has to clear runtime.current and fontSlots, which the construction above had filled.
    destroyApplication(app);
    EXPECT_EQ(runtime.current, nullptr);
    EXPECT_EQ(headless::windowsDestroyed(), 1);
    EXPECT_EQ(fontSlots, nullptr);
    EXPECT_EQ(headless::cursorName(headless::currentCursor()), "outside");
    // Passes by returning: a null application must be accepted.
    destroyApplication(nullptr);
}

// "/q-pack" counts although the switch sits inside a word, while "- pack" does not, because the
// space breaks the substring.
TEST(Startup, PackSwitchIsACaseSensitiveSubstring) {
    struct Case {
        const char* commandLine;
        bool packs;
    };
    for (const Case c : {Case{"-pack", true}, Case{"x -packing y", true}, Case{"/q-pack", true},
                         Case{"-PACK", false}, Case{"- pack", false}, Case{"", false}}) {
        SCOPED_TRACE(c.commandLine);
        ScratchFolder folder;  // no loose files and no fonts
        // The cases share one test, so boxes of earlier runs may still be recorded. Each case
        // compares only what lies beyond this count: with 2 recorded before, the comparison starts
        // at index 2.
        const size_t before = headless::messageBoxes().size();
        runProgram(nullptr, c.commandLine);
        std::vector<std::string> expected;
        // The pack failure comes first and does not stop the start, so the missing fonts are
        // reported after it. Without the switch the graphics box stands alone.
        if (c.packs) expected.push_back("Setup: Unable to pack files");
        expected.push_back("Error: Unable to open graphics");
        const std::vector<std::string> all = boxTexts();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), expected);
    }
}

// Start-ups that fail: every failing step is shown in its own message box,
// the later steps still run, the run ends with exit code 0 and no frame runs.
struct FailedStart {
    const char* name;
    bool fonts;                // the generated fonts are in the folder
    int failedAllocation;      // counted from 0: the application, the base directory's state, the mouse,
                               // the keyboard; -1: none fails
    std::vector<std::string> boxes;
    // Also the number of windows that must be destroyed by the end of the run.
    int windowsCreated;
    int cursorShapeChanges;    // -1: not looked at
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in FailedStart's namespace.
// It makes a failure message show the case's name instead of the object's bytes.
void PrintTo(const FailedStart& c, std::ostream* out) { *out << c.name; }

class FailedStarts : public ::testing::TestWithParam<FailedStart> {};

TEST_P(FailedStarts, ShowEachFailureAndEndWithExitCodeZero) {
    const FailedStart& c = GetParam();
    ScratchFolder folder;
    if (c.fonts) copyFonts(folder);
    // Set after the folder and fonts are ready and right before the run, because allocation 0 is
    // meant to be the application's own.
    if (c.failedAllocation >= 0) headless::failAllocation(c.failedAllocation);
    EXPECT_EQ(runProgram(nullptr, ""), 0);
    // Comparing the whole list catches an extra box or a wrong order as well as a missing box.
    EXPECT_EQ(boxTexts(), c.boxes);
    EXPECT_TRUE(headless::copies().empty());  // no frame ran
    EXPECT_EQ(headless::windowsCreated(), c.windowsCreated);
    EXPECT_EQ(headless::windowsDestroyed(), c.windowsCreated);
    if (c.cursorShapeChanges >= 0) {
        EXPECT_EQ(headless::cursorShapeChanges(), c.cursorShapeChanges);
    }
    EXPECT_FALSE(runtime.running);
}

// NoMemoryForTheMouse also lacks fonts, so its two boxes show that start-up goes on after the
// first failure. NoMemoryForTheApplication expects neither a box nor a window. The last argument
// names each test after its row; GoogleTest needs these names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedStarts,
    ::testing::Values(
        FailedStart{"MissingFonts", false, -1, {"Error: Unable to open graphics"}, 1, -1},
        FailedStart{"NoMemoryForTheMouse", false, 2,
                    {"Error: Unable to create mouse", "Error: Unable to open graphics"}, 1, 0},
        FailedStart{"NoMemoryForTheKeyboard", true, 3, {"Error: Unable to create keyboard"}, 1, -1},
        FailedStart{"NoMemoryForTheApplication", false, 0, {}, 0, -1}),
    [](const ::testing::TestParamInfo<FailedStart>& info) { return std::string(info.param.name); });

TEST(FrameLoop, FirstUpdateRunsBeforeAnyMessageAndCloseEndsTheLoop) {
    ScratchFolder folder;
    copyFonts(folder);
    long frames = 0;
    headless::onFrame([&](long frame) {
        frames = frame;
        if (frame == 1) {
            // The first update has run: no page drawn, no widgets yet.
            auto* app = static_cast<InstallerApp*>(runtime.current);
            EXPECT_EQ(app->drawnState, -1);
            for (Widget* slot : app->widgets) EXPECT_EQ(slot, nullptr);
            EXPECT_TRUE(runtime.running);
        }
        if (frame == 3) headless::postClose();
    });
    EXPECT_EQ(runProgram(nullptr, ""), 0);
    // The hook stores every frame number it is given, so a fourth call would have left 4 here.
    EXPECT_EQ(frames, 3);  // the close is seen before the next pump
    EXPECT_TRUE(runtime.closeRequested);
    EXPECT_EQ(headless::windowsDestroyed(), 1);
    EXPECT_FALSE(runtime.running);
}

TEST(FrameLoop, TheFirstFramePaintsAndPresentsTheWholeWindow) {
    ScratchFolder folder;
    copyFonts(folder);
    // Starts at 0, not 31, so a run that never reaches frame 2 fails the last check.
    uint16_t topRight = 0;
    headless::onFrame([&](long frame) {
        // Frame 1 is too early: as the test above shows, no page has been drawn by then. The pixel
        // is read here, inside the run, because the window is destroyed before runProgram returns.
        if (frame != 2) return;
        // The page background reached the window: pure blue at the top.
        topRight = headless::surfacePixel(600, 0);
        headless::postClose();
    });
    runProgram(nullptr, "");
    // Has to be fatal, as the next line takes element 0.
    ASSERT_FALSE(headless::copies().empty());
    const headless::RecordedCopy first = headless::copies()[0];
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    // 31 is 0x001F: the five low bits, blue, all set and every other bit clear.
    EXPECT_EQ(topRight, 31);
}

TEST(StartupDeathTest, SecondApplicationEndsTheProcess) {
    // The block runs in a child process, so its exit does not end the test program and the
    // application it creates leaves this process's runtime untouched. The last argument is a
    // pattern matched against the child's stderr, which is why the full stop is escaped.
    EXPECT_EXIT(
        {
            ScratchFolder folder;
            createApplication();
            createApplication();
        },
        testing::ExitedWithCode(ExitStatusOfMinusOne), "Error: Second ZEIO class declared\\.");
}

}  // namespace
