// The whole program started minimised (the system shows its first window so
// when it was started so: a shortcut set to run minimised, "start /min"),
// headless: it opens without a client area, waits without drawing, and once
// restored shows the page exactly as a normal start shows it.
#include <gtest/gtest.h>

#include <vector>

#include "app/installer_app.h"
#include "app/zeio.h"
#include "os/headless/headless_backend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "tests/support/font_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"
#include "wizard/language_tables.h"

namespace {

// What the window shows: its whole client area.
std::vector<uint16_t> windowPicture() {
    std::vector<uint16_t> picture;
    for (int y = 0; y < headless::surfaceHeight(); ++y)
        for (int x = 0; x < headless::surfaceWidth(); ++x) picture.push_back(headless::surfacePixel(x, y));
    return picture;
}

// Runs the program to its folder page and returns what the window shows
// once that page has been presented; Escape ends the run. `restoreAfter`
// frames into the run the window is restored (0: never).
std::vector<uint16_t> folderPageShown(long restoreAfter, std::vector<long>* framesPresentedBeforeRestore) {
    std::vector<uint16_t> shown;
    long first = 0;
    WizardDriver driver;
    driver.everyFrame = [&](InstallerApp&, long frame) {
        if (first == 0) first = frame;
        if (restoreAfter == 0 || frame - first != restoreAfter) return;
        if (framesPresentedBeforeRestore != nullptr)
            framesPresentedBeforeRestore->push_back(static_cast<long>(headless::copies().size()));
        headless::restoreWindow();
    };
    driver.waitFor(FolderPage)
        .then([](InstallerApp&) {})  // the frame that presents the page
        .then([&](InstallerApp&) { shown = windowPicture(); })
        .key(VkEscape);
    EXPECT_EQ(driver.run(), 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_FALSE(driver.overran);
    return shown;
}

TEST(MinimisedStart, WaitsWithoutAPageAndOnRestoreShowsTheFolderPageOfANormalStart) {
    ScratchFolder folder;
    ASSERT_TRUE(fontfixture::copyFontFiles(FV_GENERATED_FONT_DIR, folder.work()));
    headless::startMinimised(true);

    // Ten frames minimised: nothing is laid out, drawn or copied, and no
    // message box says anything failed.
    std::vector<long> presented;
    const std::vector<uint16_t> restored = folderPageShown(10, &presented);
    EXPECT_EQ(presented, std::vector<long>{0});
    EXPECT_TRUE(headless::messageBoxes().empty());
    EXPECT_EQ(headless::windowsCreated(), 1);

    // The same process again: a later window is shown normally.
    const std::vector<uint16_t> normal = folderPageShown(0, nullptr);
    ASSERT_EQ(normal.size(), 640u * 480u);
    EXPECT_EQ(normal[0], 31);  // the page is there: the background's top row is pure blue
    ASSERT_EQ(restored.size(), normal.size());
    size_t differing = 0;
    for (size_t i = 0; i < normal.size(); ++i) differing += restored[i] != normal[i];
    EXPECT_EQ(differing, 0u);
}

TEST(MinimisedStart, EscapeWhileMinimisedEndsTheRunAsEver) {
    ScratchFolder folder;
    ASSERT_TRUE(fontfixture::copyFontFiles(FV_GENERATED_FONT_DIR, folder.work()));
    headless::startMinimised(true);
    long frames = 0;
    headless::onFrame([&](long) {
        if (++frames == 3) headless::postKey(VkEscape);
        if (frames > 100) headless::postClose();  // ends a run that missed the key
    });
    EXPECT_EQ(runProgram(nullptr, ""), 0);
    headless::onFrame(nullptr);
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(headless::copies().empty());
    EXPECT_TRUE(headless::messageBoxes().empty());
}

}  // namespace
