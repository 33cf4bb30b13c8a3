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

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

constexpr const char* WindowTitle = "Fieldvane 00/01 Demo";

// The first pixel where two pictures differ in the 5 bits a back-buffer
// channel has; "" if none.
std::string differenceAt5Bits(const Image& seen, const Image& wanted) {
    if (seen.width != wanted.width || seen.height != wanted.height)
        return "size " + std::to_string(seen.width) + "x" + std::to_string(seen.height);
    for (std::size_t i = 0; i < seen.rgb.size(); ++i)
        if ((seen.rgb[i] >> 3) != (wanted.rgb[i] >> 3)) {
            const std::size_t pixel = i / 3;
            return "pixel " + std::to_string(pixel % seen.width) + "," + std::to_string(pixel / seen.width);
        }
    return "";
}

class MinimisedWineSetup : public ::testing::Test {
protected:
    void SetUp() override {
        const char* folder = std::getenv("FVSETUP_WINDOWS_BUILD");
        build = folder != nullptr ? folder : "";
        if (build.empty()) GTEST_SKIP() << "no Windows build named (FVSETUP_WINDOWS_BUILD; scripts/test-windows)";
        if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(fs::exists(build + "/fvsetup.exe")) << build;
        ASSERT_TRUE(fs::exists(build + "/wineprefix/system.reg")) << "the Wine prefix is not made";
        session = std::make_unique<XSession>();
        ASSERT_EQ(session->failure(), "");
        environment = session->environment();
        environment.set("WINEPREFIX", build + "/wineprefix");
        environment.set("WINEDEBUG", "-all");
    }

    void TearDown() override {
        if (session == nullptr) return;
        program.reset();
        runCommand({"/usr/lib/wine/wineserver", "-w"}, environment);  // every program Wine ran has ended
    }

    std::string build;
    std::unique_ptr<XSession> session;
    Environment environment;
    ScratchFolder scratch;
    std::unique_ptr<Child> program;  // ends before the session
};

TEST_F(MinimisedWineSetup, StartedMinimisedItWaitsAndTheRestoredWindowShowsTheFolderPage) {
    const std::string source = scratch.file("source");
    fs::create_directories(source);
    for (const auto& entry : fs::directory_iterator(FV_FONTS_DIR))
        if (entry.path().extension() == ".fnt") fs::copy_file(entry.path(), fs::path(source) / entry.path().filename());
    // The folder page as the Linux build's headless back-end draws it.
    fs::create_directories(source + "/pages");
    {
        Environment noDisplay;
        noDisplay.withoutDisplay();
        Child snap({FV_PAGESNAP, "pages"}, noDisplay, source);
        ASSERT_EQ(snap.waitForExit(), 0);
    }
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
    if (!iconic()) ASSERT_EQ(session->run({"xdotool", "windowminimize", windowId(window)}).exitCode, 0);
    ASSERT_TRUE(eventually(iconic)) << session->property(window, "WM_STATE");
    EXPECT_TRUE(program->running());
    for (const ListedWindow& listed : session->windows()) EXPECT_NE(listed.title, "Error") << "a start-up failure";

    // The user restores it.
    ASSERT_EQ(session->run({"wmctrl", "-i", "-a", windowId(window)}).exitCode, 0);
    std::optional<Image> shot;
    eventually([&] {
        shot = session->screenshot(window);
        return shot.has_value() && differenceAt5Bits(*shot, *folderPage).empty();
    });
    ASSERT_TRUE(shot.has_value()) << session->describe();
    EXPECT_EQ(differenceAt5Bits(*shot, *folderPage), "") << program->errors();
    const Geometry client = session->clientGeometry(window);
    EXPECT_EQ(client.width, 640);
    EXPECT_EQ(client.height, 480);

    ASSERT_EQ(session->run({"wmctrl", "-i", "-c", windowId(window)}).exitCode, 0);
    EXPECT_EQ(program->waitForExit(), 0);
}

#endif  // FV_HAVE_FONTS

}  // namespace
