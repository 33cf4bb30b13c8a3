// A package entry larger than one frame's slice is copied over several
// frames, so that the window keeps answering while it is written: the bar
// still grows once per entry, the file arrives whole, and Escape in the
// middle of it ends the program in that frame, leaving nothing open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/package.h"
#include "os/headless.h"
#include "platform/keyboard.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"
#include "wizard/install_steps.h"

namespace {

// Two and a half slices: three frames for the first entry.
constexpr int64_t LargeEntryBytes = install::InstallSliceBytes * 5 / 2;
constexpr int LargeEntryIndex = 0;  // fv0001.exe, the first file installed

class LargeEntry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
        // The loose file grows (its own bytes, then zeros) and is packed again.
        ASSERT_TRUE(scratch::setFileSize(folder.inWork(FileTable[LargeEntryIndex].name), LargeEntryBytes));
        ASSERT_TRUE(packFiles());
    }
    std::string installed() const { return folder.inDriveC("fv00demo"); }
    ScratchFolder folder;
};

#if defined(__linux__)
long openDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}
#endif

TEST_F(LargeEntry, IsCopiedOverSeveralFramesAndTheBarGrowsOncePerEntry) {
    std::vector<int> progressAfterFrames;  // on the installing page
    WizardDriver driver;
    driver.everyFrame = [&](InstallerApp& app, long) {
        if (app.state == InstallingPage) progressAfterFrames.push_back(app.progress);
    };
    driver.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(CompletedPage).key(VkEscape);
    EXPECT_EQ(driver.run(), 0);
    EXPECT_TRUE(driver.finished());

    // everyFrame looks before each frame's work: the first look on the
    // installing page sees progress 0 (the checks to come). Step 0 leaves 1;
    // the large entry then takes three frames, the bar growing only in the
    // last; every other entry takes one frame, as before.
    std::vector<int> expected = {0, 1, 1, 1};
    for (int p = 2; p <= 31; ++p) expected.push_back(p);
    EXPECT_EQ(progressAfterFrames, expected);

    std::string problem;
    EXPECT_TRUE(demo::installedCorrectly(installed(), problem)) << problem;
}

TEST_F(LargeEntry, EscapeInTheMiddleOfAnEntryEndsAtOnceAndClosesItsFiles) {
#if defined(__linux__)
    const long descriptorsBefore = openDescriptors();
#endif
    WizardDriver driver;
    // The frame after the page shows runs the checks; the next writes the
    // first slice; Escape comes in the one after, whose step (the second
    // slice) still runs before the program ends.
    driver.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(InstallingPage);
    driver.then([](InstallerApp&) {});
    driver.then([](InstallerApp& app) { EXPECT_EQ(app.progress, 1) << "the checks did not run"; });
    driver.key(VkEscape).then([](InstallerApp&) {});
    EXPECT_EQ(driver.run(), 0);
    EXPECT_FALSE(driver.finished()) << "the program went on after Escape";
    EXPECT_FALSE(driver.overran);

    const std::string target = installed() + "/" + FileTable[LargeEntryIndex].name;
    ASSERT_TRUE(scratch::exists(target));
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(target)), 2 * install::InstallSliceBytes)
        << "not two slices: the entry went on after Escape, or was copied whole at once";
#if defined(__linux__)
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "the package or the entry was left open";
#endif
}

}  // namespace
