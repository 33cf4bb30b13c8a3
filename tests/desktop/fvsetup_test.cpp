// The real program on the desktop back-end, run as a user runs it: from its
// source folder, under an X server with a window manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

// The program's environment: the session's (or no) display, and a C: drive
// of its own so that nothing is written outside the test's folder.
Environment programEnvironment(const Environment& base, const ScratchFolder& scratch) {
    // Works on a copy, so the caller's environment, such as the session's, stays as it was.
    Environment environment = base;
    const std::string drive = scratch.file("drive-c");
    // Does nothing if the folder is already there. For the Fvsetup fixture the scratch folder is
    // also the source folder, so drive-c then lies beside the copied fonts.
    std::filesystem::create_directories(drive);
    environment.set("FVSETUP_DRIVE_C", drive);
    return environment;
}

TEST(FvsetupWithoutFonts, ReportsOnStandardErrorWithoutDisplayAndEndsWithZero) {
    ScratchFolder scratch;
    Environment noDisplay;
    noDisplay.withoutDisplay();
    Child program({FV_SETUP}, programEnvironment(noDisplay, scratch), scratch.path());
    EXPECT_EQ(program.waitForExit(), 0);
    const std::string errors = program.errors();
    // Looks for the line anywhere in the output, so other messages on standard error do not fail
    // the test.
    EXPECT_NE(errors.find("Error: Unable to open graphics\n"), std::string::npos) << errors;
}

TEST(FvsetupWithoutFonts, ShowsTheErrorInABoxAndEndsWhenItIsClosed) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    // Declared before the program, so it is destroyed after it: the X server outlives its client,
    // whichever assertion ends the test early.
    XSession session;
    ASSERT_EQ(session.failure(), "");
    ScratchFolder scratch;
    Child program({FV_SETUP}, programEnvironment(session.environment(), scratch), scratch.path());

    // The window is open (fonts are loaded after it) while the box waits.
    const unsigned long box = session.waitForWindow("Error");
    // A window id of 0 stands for no window found.
    ASSERT_NE(box, 0u) << program.errors();
    const unsigned long window = session.waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u);
    const Geometry client = session.clientGeometry(window);
    EXPECT_EQ(client.width, 640);
    EXPECT_EQ(client.height, 480);
    EXPECT_TRUE(program.running());

    // The key goes to the box and not to the main window. Closing the box ends the whole program,
    // and with exit code 0 although it reported an error.
    ASSERT_TRUE(session.sendKeys(box, {"Return"}));
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(session.waitForWindowGone(WindowTitle));
}

#ifdef FV_HAVE_FONTS

// The program started in a folder that holds its fonts alone, its window up.
class Fvsetup : public ::testing::Test, protected StartedProgram {
protected:
    void SetUp() override {
        if (!openSession()) return;
        // The fonts must be in place before the start, since the program runs with this folder as
        // its current directory.
        copyFonts(folder.path());
        startProgram(programEnvironment(session->environment(), folder), folder.path());
    }

    // The window's picture once it has settled to one that `accept` takes.
    std::optional<Image> waitForPicture(const std::function<bool(const Image&)>& accept) {
        // Each try overwrites the picture, so when the time runs out the last one seen is returned
        // even though `accept` refused it. A value therefore does not prove a match, and callers
        // compare once more, which also puts the difference in the failure message.
        std::optional<Image> shot;
        eventually([&] {
            shot = session->screenshot(window);
            return shot.has_value() && accept(*shot);
        });
        return shot;
    }

    // The folder page as the headless back-end draws it.
    std::optional<Image> headlessFolderPage() {
        // Removed on return, by which time the picture has been read into memory.
        ScratchFolder snapFolder;
        if (!snapPages(snapFolder.path())) return std::nullopt;
        return readImage(snapFolder.file("pages/folder.png"));
    }
};

TEST_F(Fvsetup, ShowsTheFolderPageInAFixed640By480Window) {
    const Geometry client = session->clientGeometry(window);
    EXPECT_EQ(client.width, 640);
    EXPECT_EQ(client.height, 480);
    const std::string hints = session->property(window, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("maximum size: 640 by 480"), std::string::npos) << hints;

    const std::optional<Image> reference = headlessFolderPage();
    ASSERT_TRUE(reference.has_value());
    const std::optional<Image> shot =
        waitForPicture([&](const Image& picture) { return differenceAt5Bits(picture, *reference).empty(); });
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(differenceAt5Bits(*shot, *reference), "");
}

TEST_F(Fvsetup, TypedCharactersAndBackspaceReachThePage) {
    const std::optional<Image> reference = headlessFolderPage();
    ASSERT_TRUE(reference.has_value());
    const auto isFolderPage = [&](const Image& picture) { return differenceAt5Bits(picture, *reference).empty(); };
    // The page must have settled before the key is sent: a picture taken while it was still being
    // drawn would differ from the reference too, and would pass for the typed letter below.
    ASSERT_TRUE(waitForPicture(isFolderPage).has_value());

    ASSERT_TRUE(session->sendKeys(window, {"x"}));
    const std::optional<Image> typed = waitForPicture([&](const Image& picture) { return !isFolderPage(picture); });
    ASSERT_TRUE(typed.has_value());
    // Fails if the wait above ran out with the page still unchanged.
    EXPECT_NE(differenceAt5Bits(*typed, *reference), "") << "the folder text did not change";

    ASSERT_TRUE(session->sendKeys(window, {"BackSpace"}));
    // One BackSpace must undo the one letter completely, back to the same reference picture.
    const std::optional<Image> erased = waitForPicture(isFolderPage);
    ASSERT_TRUE(erased.has_value());
    EXPECT_EQ(differenceAt5Bits(*erased, *reference), "");
}

TEST_F(Fvsetup, MinimiseAndRestoreKeepItRunningWithItsPage) {
    const std::optional<Image> reference = headlessFolderPage();
    ASSERT_TRUE(reference.has_value());
    const auto isFolderPage = [&](const Image& picture) { return differenceAt5Bits(picture, *reference).empty(); };
    ASSERT_TRUE(waitForPicture(isFolderPage).has_value());

    // With --sync xdotool returns only once the window is minimised, so the state read next is not
    // the old one.
    ASSERT_EQ(session->run({"xdotool", "windowminimize", "--sync", windowId(window)}).exitCode, 0);
    EXPECT_NE(session->property(window, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN"), std::string::npos);
    EXPECT_TRUE(program->running());
    // Here -i makes wmctrl take the window by its id, and -a activates it, which brings a
    // minimised window back.
    ASSERT_EQ(session->run({"wmctrl", "-i", "-a", windowId(window)}).exitCode, 0);
    const std::optional<Image> restored = waitForPicture(isFolderPage);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(differenceAt5Bits(*restored, *reference), "");
    EXPECT_TRUE(program->running());
}

TEST_F(Fvsetup, ClosingTheWindowEndsItWithExitCodeZero) {
    // With -c wmctrl asks for the window to be closed gracefully and kills nothing, so the exit
    // code is the program's own.
    ASSERT_EQ(session->run({"wmctrl", "-i", "-c", windowId(window)}).exitCode, 0);
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();
    EXPECT_TRUE(session->waitForWindowGone(WindowTitle));
}

#endif  // FV_HAVE_FONTS

}  // namespace
