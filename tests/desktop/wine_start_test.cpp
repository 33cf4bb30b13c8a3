// The Windows program (fvsetup.exe) under Wine, started as from a shortcut
// set to run minimised ("start /min", which passes the show command in the
// start-up information). Windows shows the program's first window minimised
// then, with no client area; Wine 8 shows it normally. Either way the program
// starts without a failure, and once the window has been minimised and the
// user restores it, it shows the folder page pixel for pixel as the Linux
// build draws it. (The start with no client area itself is checked on the
// headless back-end: tests/app/minimised_start_test.cpp.)
//
// The Windows build is named by FVSETUP_WINDOWS_BUILD as for wine_test.cpp
// (scripts/test-windows sets it up); without it the test is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/source_folder.h"
#include "tests/desktop/wine_session.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

class MinimisedWineSetup : public ::testing::Test, protected WineDesktop {
protected:
    void SetUp() override { openWine(); }

    void TearDown() override {
        if (session != nullptr) closeWine();
    }

    ScratchFolder scratch;
};

TEST_F(MinimisedWineSetup, StartedMinimisedItWaitsAndTheRestoredWindowShowsTheFolderPage) {
    const std::string source = scratch.file("source");
    fs::create_directories(source);
    // The folder page as the Linux build's headless back-end draws it.
    ASSERT_TRUE(snapPages(source));
    const std::optional<Image> folderPage = readImage(source + "/pages/folder.png");
    ASSERT_TRUE(folderPage.has_value());

    // The program beside its files, as on the medium: "start" runs it in its
    // own folder. /wait keeps "start" until the program ends, with its exit
    // code.
    fs::copy_file(build + "/fvsetup.exe", source + "/fvsetup.exe");
    program = std::make_unique<Child>(
        std::vector<std::string>{build + "/wine-run", "start", "/wait", "/min", "/unix", source + "/fvsetup.exe"},
        environment, source);
    const unsigned long window = session->waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u) << program->errors() << session->describe();
    const auto iconic = [&] { return session->property(window, "WM_STATE").find("Iconic") != std::string::npos; };
    if (!iconic()) {
        ASSERT_EQ(session->run({"xdotool", "windowminimize", windowId(window)}).exitCode, 0);
    }
    ASSERT_TRUE(eventually(iconic)) << session->property(window, "WM_STATE");
    EXPECT_TRUE(program->running());
    for (const ListedWindow& listed : session->windows()) EXPECT_NE(listed.title, "Error") << "a start-up failure";

    // The user restores it.
    ASSERT_EQ(session->run({"wmctrl", "-i", "-a", windowId(window)}).exitCode, 0);
    EXPECT_EQ(showsPicture(window, *folderPage), "") << program->errors() << session->describe();
    const Geometry client = session->clientGeometry(window);
    EXPECT_EQ(client.width, 640);
    EXPECT_EQ(client.height, 480);

    ASSERT_EQ(session->run({"wmctrl", "-i", "-c", windowId(window)}).exitCode, 0);
    EXPECT_EQ(program->waitForExit(), 0);
}

#endif  // FV_HAVE_FONTS

}  // namespace
