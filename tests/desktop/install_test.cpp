// A whole install through the real program on a desktop, driven with the
// mouse and keyboard as a person drives it: Next on the folder page, Enter on
// the ready page, Enter (Finish) on the completed page.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

TEST(FvsetupInstall, NextEnterEnterInstallsEveryFileAndOpensTheReadme) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    XSession session;
    ASSERT_EQ(session.failure(), "");

    // The source folder: fonts, loose files, readme, and update.dat packed by
    // the program itself (no display: its "Setup" box goes to stderr).
    const InstallSite site(session.environment());
    ASSERT_EQ(site.packed.exitCode, 0);
    ASSERT_NE(site.packed.errors.find("Setup: Packed files successfully !"), std::string::npos) << site.packed.errors;

    Child program({FV_SETUP}, site.environment, site.source);
    const unsigned long window = session.waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u) << program.errors() << session.describe();

    // Next sits in the right-hand slot of the button row, which the layout
    // puts from the title block's height at 640 by 480.
    const int buttonRowY = desktop::buttonRowY(site.source);
    const std::string id = windowId(window);
    const std::optional<Image> folderPage = [&] {
        std::optional<Image> shot;
        // Drawn once the grey panel stands in the middle of the blue.
        eventually([&] { return (shot = session.screenshot(window)).has_value() && shot->at(320, 200).red > 150; });
        return shot;
    }();
    ASSERT_TRUE(folderPage.has_value());
    ASSERT_EQ(session.run({"xdotool", "mousemove", "--window", id, std::to_string(RightButtonX), std::to_string(buttonRowY + 10), "mousedown",
                           "1", "sleep", "0.2", "mouseup", "1"})
                  .exitCode,
              0);
    // The ready page: the picture is no longer the folder page.
    ASSERT_TRUE(eventually([&] {
        const std::optional<Image> shot = session.screenshot(window);
        return shot.has_value() && shot->rgb != folderPage->rgb;
    })) << program.errors();

    ASSERT_TRUE(session.sendKeys(window, {"Return"}));
    const std::string installed = site.installed();
    ASSERT_TRUE(eventually([&] { return fs::exists(installed + "/data/kio.rgn"); })) << program.errors();
    ASSERT_TRUE(session.sendKeys(window, {"Return"}));
    EXPECT_EQ(program.waitForExit(), 0) << program.errors();

    site.expectInstalledAndReadmeOpened();
    EXPECT_TRUE(fs::exists(site.source + "/readme_eng.txt"));
}

#endif  // FV_HAVE_FONTS

}  // namespace
