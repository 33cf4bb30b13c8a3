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

// The program on its folder page, started in a source folder of fonts, loose
// files, readme, and update.dat packed by the program itself (no display:
// its "Setup" box goes to stderr).
class FvsetupInstall : public ProgramOnFirstPage {};

TEST_F(FvsetupInstall, NextEnterEnterInstallsEveryFileAndOpensTheReadme) {
    ASSERT_NE(site->packed.errors.find("Setup: Packed files successfully !"), std::string::npos) << site->packed.errors;

    // Next sits in the right-hand slot of the button row.
    ASSERT_TRUE(clickRightButton());
    // The ready page: the picture is no longer the folder page.
    ASSERT_TRUE(eventually([&] {
        const std::optional<Image> shot = session->screenshot(window);
        return shot.has_value() && shot->rgb != firstPage->rgb;
    })) << program->errors();

    ASSERT_TRUE(session->sendKeys(window, {"Return"}));
    const std::string installed = site->installed();
    ASSERT_TRUE(eventually([&] { return fs::exists(installed + "/data/kio.rgn"); })) << program->errors();
    ASSERT_TRUE(waitForCompletedPage());
    ASSERT_TRUE(session->sendKeys(window, {"Return"}));
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();

    site->expectInstalledAndReadmeOpened();
    EXPECT_TRUE(fs::exists(site->source + "/readme_eng.txt"));
}

#endif  // FV_HAVE_FONTS

}  // namespace
