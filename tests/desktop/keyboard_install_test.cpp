// A whole install through the real program on a desktop with the keyboard
// alone: Tab to Next on the folder page, Enter, Enter on the ready page,
// Enter (Finish) on the completed page. The focus ring is watched on the way.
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

// The ring's dots along its top edge start at its corner, three pixels
// inside the button: dark grey (8 of 31 a channel) with face grey (25 of 31)
// between them.
bool isRingDot(const Image::Colour& c) {
    return c.red > 40 && c.red < 100 && c.red == c.green && c.green == c.blue;
}
bool isFace(const Image::Colour& c) { return c.red > 180 && c.red == c.green && c.green == c.blue; }
bool ringAt(const Image& shot, int x, int y) {
    return isRingDot(shot.at(x + 3, y + 3)) && isFace(shot.at(x + 4, y + 3)) && isRingDot(shot.at(x + 5, y + 3)) &&
           isRingDot(shot.at(x + 3, y + 5));
}

// True when two pictures agree in the 5 bits a channel has in the back
// buffer (displays and files widen them differently).
bool sameAt5Bits(const Image& seen, const Image& wanted) {
    if (seen.width != wanted.width || seen.height != wanted.height || seen.rgb.size() != wanted.rgb.size())
        return false;
    for (std::size_t i = 0; i < seen.rgb.size(); ++i)
        if ((seen.rgb[i] >> 3) != (wanted.rgb[i] >> 3)) return false;
    return true;
}

// The folder page after one Tab as the headless back-end draws it.
std::optional<Image> headlessFocusedFolderPage() {
    ScratchFolder snapFolder;
    if (!snapPages(snapFolder.path())) return std::nullopt;
    return readImage(snapFolder.file("pages/folder-focus.png"));
}

class FvsetupKeyboardInstall : public ProgramOnFirstPage {};

TEST_F(FvsetupKeyboardInstall, TabEnterEnterEnterInstallsEveryFileAndShowsTheRing) {
    // The right-hand button of the row (Next, then Next, then Finish) at 640
    // by 480: the same place on all three pages.
    const int buttonRowY = desktop::buttonRowY(site->source);

    std::optional<Image> shot = firstPage;
    EXPECT_FALSE(ringAt(*shot, RightButtonLeft, buttonRowY)) << "no ring before the first Tab";

    ASSERT_TRUE(session->sendKeys(window, {"Tab"}));
    ASSERT_TRUE(eventually([&] {
        return (shot = session->screenshot(window)).has_value() && ringAt(*shot, RightButtonLeft, buttonRowY);
    })) << "the ring on Next\n" << program->errors();
    const Image folderPage = *shot;
    // Exactly the picture the program's own drawing makes of it.
    const std::optional<Image> reference = headlessFocusedFolderPage();
    ASSERT_TRUE(reference.has_value());
    EXPECT_TRUE(eventually([&] { return (shot = session->screenshot(window)).has_value() && sameAt5Bits(*shot, *reference); }));

    ASSERT_TRUE(session->sendKeys(window, {"Return"}));
    // The ready page, its Next focused in the same place.
    ASSERT_TRUE(eventually([&] {
        return (shot = session->screenshot(window)).has_value() && shot->rgb != folderPage.rgb &&
               ringAt(*shot, RightButtonLeft, buttonRowY);
    })) << program->errors();

    ASSERT_TRUE(session->sendKeys(window, {"Return"}));
    // The completed page: Finish focused where the installing page shows blue.
    const std::string installed = site->installed();
    ASSERT_TRUE(eventually([&] { return fs::exists(installed + "/readme.txt"); })) << program->errors();
    ASSERT_TRUE(eventually([&] {
        return (shot = session->screenshot(window)).has_value() && ringAt(*shot, RightButtonLeft, buttonRowY);
    })) << program->errors();

    ASSERT_TRUE(session->sendKeys(window, {"Return"}));
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();

    site->expectInstalledAndReadmeOpened();
}

#endif  // FV_HAVE_FONTS

}  // namespace
