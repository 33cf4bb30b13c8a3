// The install's worker with frames that do not wait for it, as on a busy
// desktop disk: the window's thread runs frame after frame while the worker
// copies, and the install still ends as it does when every piece is done in
// its frame (each entry once, in order, the bar growing once per entry, every
// file whole). The sanitizer builds run these with the worker's handover.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/package.h"
#include "os/headless/headless_backend.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"
#include "wizard/install_steps.h"
#include "wizard/install_worker.h"

namespace {

struct WorkerWaitCase {
    const char* name;
    uint32_t milliseconds;
    int64_t largeEntryBytes;  // the first entry's size; 0: the test source's own
};
void PrintTo(const WorkerWaitCase& c, std::ostream* os) { *os << c.name; }

const WorkerWaitCase WorkerWaitCases[] = {
    {"NoWait", 0, 0},
    {"OneMillisecond", 1, 0},
    {"NoWaitWithALargeEntry", 0, install::WholeEntryBytes + install::InstallSliceBytes * 5 / 2},
};

class FramesNotWaitingForTheWorker : public ::testing::TestWithParam<WorkerWaitCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
        if (GetParam().largeEntryBytes > 0) {
            ASSERT_TRUE(scratch::setFileSize(folder.inWork(FileTable[0].name), GetParam().largeEntryBytes));
            ASSERT_TRUE(packFiles());
        }
    }
    ScratchFolder folder;
};

TEST_P(FramesNotWaitingForTheWorker, InstallEveryEntryOnceInOrderAndEndCompleted) {
    headless::setWorkerWait(GetParam().milliseconds);
    WizardDriver driver;
    std::vector<int> progressSeen;  // on the installing page, frame by frame
    long framesWithAPieceUnderWay = 0;
    driver.everyFrame = [&](InstallerApp& app, long) {
        if (app.state != InstallingPage) return;
        if (progressSeen.empty() || progressSeen.back() != app.progress) progressSeen.push_back(app.progress);
        if (install::pieceUnderWay()) ++framesWithAPieceUnderWay;
    };
    driver.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(CompletedPage).click(4);
    EXPECT_EQ(driver.run("", 1000000), 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_FALSE(driver.overran);

    // The counter steps from 0 to 31 one at a time: each entry installed
    // once, in table order, whatever the frames did meanwhile.
    std::vector<int> expected;
    for (int step = 0; step <= FileTableSize + 1; ++step) expected.push_back(step);
    EXPECT_EQ(progressSeen, expected);
    EXPECT_GT(framesWithAPieceUnderWay, 0) << "no frame went on while the worker worked";

    std::string problem;
    if (GetParam().largeEntryBytes == 0) {
        EXPECT_TRUE(demo::installedCorrectly(folder.inDriveC("fv00demo"), problem)) << problem;
    } else {
        const scratch::Bytes large = scratch::readFile(folder.inWork(FileTable[0].name));
        EXPECT_TRUE(scratch::readFile(folder.inDriveC(std::string("fv00demo/") + FileTable[0].name)) == large);
    }
    ASSERT_EQ(headless::shellRequests().size(), 1u);
    EXPECT_EQ(headless::shellRequests()[0].path, "c:\\fv00demo\\readme.txt");
}

// The sources are checked against a SHA256SUMS (made here by the real
// sha256sum) from the language's choice on, while the folder page waits for
// the user: by the time Next is pressed there the verdict is in, and a
// damaged package ends the install at its first step with nothing written.
struct CheckCase {
    const char* name;
    uint32_t workerWait;
    bool damaged;  // a byte of update.dat changed after the list was made
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
const CheckCase CheckCases[] = {
    {"WholeFramesWaiting", platform::WaitForever, false},
    {"WholeFramesNotWaiting", 0, false},
    {"DamagedFramesWaiting", platform::WaitForever, true},
    {"DamagedFramesNotWaiting", 0, true},
};

class SourcesChecked : public ::testing::TestWithParam<CheckCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
        const std::string work = folder.work();
        ASSERT_EQ(std::system(("cd '" + work + "' && sha256sum update.dat readme_eng.txt > SHA256SUMS").c_str()), 0);
        if (GetParam().damaged) {
            scratch::Bytes package = scratch::readFile(folder.inWork(PackageFileName));
            ASSERT_GT(package.size(), 5000u);
            package[5000] ^= 0x01;
            ASSERT_TRUE(scratch::writeFile(folder.inWork(PackageFileName), package));
        }
    }
    ScratchFolder folder;
};

TEST_P(SourcesChecked, WhileTheFolderPageWaitsAndBeforeAnythingIsWritten) {
    const CheckCase& c = GetParam();
    headless::setWorkerWait(c.workerWait);
    WizardDriver driver;
    bool checkedByTheReadyPage = false;
    // The folder page shows a while, as a person reads it.
    driver.waitFor(FolderPage);
    for (int frame = 0; frame < 20; ++frame) driver.then([](InstallerApp&) {});
    driver.click(3).waitFor(ReadyPage).then([&](InstallerApp& app) {
        checkedByTheReadyPage = app.sourcesChecked && !install::sourceCheckUnderWay();
    });
    driver.click(4).waitFor(c.damaged ? SourceErrorPage : CompletedPage).key(VkEscape);
    EXPECT_EQ(driver.run("", 100000), 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(checkedByTheReadyPage) << "the check was not done while the pages waited";

    const std::string installed = folder.inDriveC("fv00demo");
    if (c.damaged) {
        // The folder page's Next made the folder; the install wrote nothing.
        EXPECT_TRUE(std::filesystem::is_directory(installed));
        EXPECT_TRUE(std::filesystem::is_empty(installed));
    } else {
        std::string problem;
        EXPECT_TRUE(demo::installedCorrectly(installed, problem)) << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, SourcesChecked, ::testing::ValuesIn(CheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Waits, FramesNotWaitingForTheWorker, ::testing::ValuesIn(WorkerWaitCases),
                         [](const ::testing::TestParamInfo<WorkerWaitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
