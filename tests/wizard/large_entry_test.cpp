// A package entry larger than one frame's slice is copied over several
// frames, so that the window keeps answering while it is written: the bar
// still grows once per entry, the file arrives whole, and Escape or a close
// in the middle of it ends the program in that frame, leaving nothing open
// and no partial file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/package.h"
#include "os/headless/headless_backend.h"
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
        // The final step (31) waits for the files to reach the disk; with
        // more to wait for than a frame may write, it may take frames of its
        // own, the bar full.
        std::vector<int> expected = {0};
        expected.insert(expected.end(), static_cast<std::size_t>(c.frames), 1);
        for (int p = 2; p <= 31; ++p) expected.push_back(p);
        ASSERT_GE(progressBeforeFrames.size(), expected.size());
        EXPECT_EQ(std::vector<int>(progressBeforeFrames.begin(), progressBeforeFrames.begin() + expected.size()),
                  expected);
        for (std::size_t frame = expected.size(); frame < progressBeforeFrames.size(); ++frame)
            EXPECT_EQ(progressBeforeFrames[frame], 31) << "frame " << frame << " after the last entry";

        std::string problem;
        EXPECT_TRUE(demo::installedCorrectly(installed(), problem)) << problem;
    }
}

// Escape or the window's close in the middle of a large entry: the program
// ends in that frame, the entry's partial file is removed (never left cut
// short under its real name), the entries before it stay whole, and nothing
// is left open.
struct QuitCase {
    const char* name;
    int entry;   // the large one
    bool close;  // the window's close; else Escape
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitMidEntry : public LargeEntry, public ::testing::WithParamInterface<QuitCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
        ASSERT_TRUE(scratch::setFileSize(folder.inWork(FileTable[GetParam().entry].name), LargeEntryBytes));
        ASSERT_TRUE(packFiles());
    }
};

TEST_P(QuitMidEntry, EndsAtOnceRemovesThePartialFileAndClosesEverything) {
    const QuitCase& c = GetParam();
#if defined(__linux__)
    const long descriptorsBefore = openDescriptors();
#endif
    WizardDriver driver;
    // The frame after the page shows runs the checks; each entry before the
    // large one takes a frame; the large one's first slice takes the next.
    // The quit comes in a frame after that, whose step (another slice)
    // still runs before the program ends.
    driver.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(InstallingPage);
    driver.then([](InstallerApp&) {});
    for (int entry = 0; entry < c.entry; ++entry) driver.then([](InstallerApp&) {});
    driver.then([&](InstallerApp& app) { EXPECT_EQ(app.progress, c.entry + 1) << "not at the large entry"; });
    driver.then([](InstallerApp& app) {
        EXPECT_TRUE(extractionUnderWay(app.extraction)) << "the large entry is not under way";
    });
    if (c.close)
        driver.close().then([](InstallerApp&) {});
    else
        driver.key(VkEscape).then([](InstallerApp&) {});
    EXPECT_EQ(driver.run(), 0);
    EXPECT_FALSE(driver.finished()) << "the program went on after the quit";
    EXPECT_FALSE(driver.overran);

    const std::string target = installed() + "/" + FileTable[c.entry].name;
    EXPECT_FALSE(scratch::exists(target)) << "the partial file was left";
    for (int entry = 0; entry < c.entry; ++entry) {
        std::string path = installed() + FileTable[entry].subfolder + FileTable[entry].name;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_TRUE(scratch::readFile(path) == demo::looseFile(entry)) << FileTable[entry].name << " is not whole";
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(installed()))
        if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, static_cast<std::size_t>(c.entry)) << "other files are there";
#if defined(__linux__)
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "the package or an installed file was left open";
#endif
}

INSTANTIATE_TEST_SUITE_P(Quits, QuitMidEntry,
                         ::testing::Values(QuitCase{"EscapeInTheFirstEntry", 0, false},
                                           QuitCase{"CloseInTheFirstEntry", 0, true},
                                           QuitCase{"EscapeAfterThreeWholeEntries", 3, false},
                                           QuitCase{"CloseAfterThreeWholeEntries", 3, true}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

}  // namespace
