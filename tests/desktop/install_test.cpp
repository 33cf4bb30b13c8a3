// A whole install through the real program on a desktop, driven with the
// mouse and keyboard as a person drives it: Next on the folder page, Enter on
// the ready page, Enter (Finish) on the completed page.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "files/package.h"
#include "tests/desktop/demo_source.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

constexpr const char* WindowTitle = "Fieldvane 00/01 Demo";

// A font file's first four bytes are its line height, little-endian.
int fontHeightOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
}

TEST(FvsetupInstall, NextEnterEnterInstallsEveryFileAndOpensTheReadme) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    XSession session;
    ASSERT_EQ(session.failure(), "");

    // The source folder: fonts, loose files, readme, and update.dat packed by
    // the program itself (no display: its "Setup" box goes to stderr).
    ScratchFolder scratch;
    const std::string source = scratch.file("source");
    ASSERT_EQ(makeDemoSource(FV_SETUP, FV_FONTS_DIR, source, "Fieldvane 00/01 Demo readme\n"), "");

    // The desktop's viewer, standing in: it notes what it was asked to open.
    const std::string drive = scratch.file("drive-c");
    const Environment environment = installEnvironment(session.environment(), scratch);

    Child program({FV_SETUP}, environment, source);
    const unsigned long window = session.waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u) << program.errors() << session.describe();

    // Next sits in the right-hand slot of the button row, which the layout
    // puts from the title block's height at 640 by 480.
    const int titleHeight = fontHeightOf(source + "/trade_cond_24_bold.fnt") + fontHeightOf(source + "/arial_14.fnt");
    const int panelHeight = 2 * (480 - titleHeight) / 3;
    const int buttonRowY = (480 - panelHeight) / 2 + panelHeight - 20;
    const std::string id = windowId(window);
    const std::optional<Image> folderPage = [&] {
        std::optional<Image> shot;
        // Drawn once the grey panel stands in the middle of the blue.
        eventually([&] { return (shot = session.screenshot(window)).has_value() && shot->at(320, 200).red > 150; });
        return shot;
    }();
    ASSERT_TRUE(folderPage.has_value());
    ASSERT_EQ(session.run({"xdotool", "mousemove", "--window", id, "483", std::to_string(buttonRowY + 10), "mousedown",
                           "1", "sleep", "0.2", "mouseup", "1"})
                  .exitCode,
              0);
    // The ready page: the picture is no longer the folder page.
    ASSERT_TRUE(eventually([&] {
        const std::optional<Image> shot = session.screenshot(window);
        return shot.has_value() && shot->rgb != folderPage->rgb;
    })) << program.errors();

    ASSERT_TRUE(session.sendKeys(window, {"Return"}));
    const std::string installed = drive + "/fv00demo";
    ASSERT_TRUE(eventually([&] { return fs::exists(installed + "/data/kio.rgn"); })) << program.errors();
    ASSERT_TRUE(session.sendKeys(window, {"Return"}));
    EXPECT_EQ(program.waitForExit(), 0) << program.errors();

    EXPECT_EQ(filesDiffering(source, installed), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(source + "/readme_eng.txt"));
    EXPECT_TRUE(eventually([&] { return fs::exists(scratch.file("opened")); }));
    EXPECT_EQ(readFile(scratch.file("opened")), installed + "/readme.txt\n");
}

#endif  // FV_HAVE_FONTS

}  // namespace
