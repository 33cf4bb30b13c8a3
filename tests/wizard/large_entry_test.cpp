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

// Larger than one frame takes whole: whole slices, then one half full.
constexpr int64_t LargeEntryBytes = install::WholeEntryBytes + install::InstallSliceBytes * 3 / 2;
constexpr int LargeEntryIndex = 0;  // fv0001.exe, the first file installed

class LargeEntry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
        resize(LargeEntryBytes);
    }
    // The loose file grows (its own bytes, then zeros) and is packed again.
    void resize(int64_t bytes) {
        ASSERT_TRUE(scratch::setFileSize(folder.inWork(FileTable[LargeEntryIndex].name), bytes));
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
    constexpr int64_t Whole = install::WholeEntryBytes, Slice = install::InstallSliceBytes;
    struct Case {
        const char* name;
        int64_t bytes;
        int64_t frames;  // that the first entry takes
    };
    const Case cases[] = {
        {"as large as one frame takes whole: one frame, as every entry of the demo", Whole, 1},
        {"one byte more: a slice a frame, the last one byte", Whole + 1, Whole / Slice + 1},
        {"the last slice half full", Whole + Slice * 3 / 2, Whole / Slice + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resize(c.bytes);
        std::filesystem::remove_all(installed());
        std::vector<int> progressBeforeFrames;  // on the installing page
        WizardDriver driver;
        driver.everyFrame = [&](InstallerApp& app, long) {
            if (app.state == InstallingPage) progressBeforeFrames.push_back(app.progress);
        };
        driver.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(CompletedPage).key(VkEscape);
        EXPECT_EQ(driver.run(), 0);
        EXPECT_TRUE(driver.finished());

        // everyFrame looks before each frame's work. The first frame on the
        // installing page runs the checks (progress 0 to 1); the first entry
        // then takes its frames, the bar growing only in the last; every
        // other entry takes one frame, as ever.
        std::vector<int> expected = {0};
        expected.insert(expected.end(), static_cast<std::size_t>(c.frames), 1);
        for (int p = 2; p <= 31; ++p) expected.push_back(p);
        EXPECT_EQ(progressBeforeFrames, expected);

        std::string problem;
        EXPECT_TRUE(demo::installedCorrectly(installed(), problem)) << problem;
    }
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
