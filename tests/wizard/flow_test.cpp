// The whole wizard, end to end, in-process on the headless back-end: the
// default install, typed folders, the error pages, re-installs, ending early.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "files/package.h"
#include "platform/graphics.h"
#include "os/headless/headless_backend.h"
#include "platform/keyboard.h"
#include "render/fonts.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"

namespace {

namespace fs = std::filesystem;

// The right end of the progress bar on the trough's middle row; boxX + 9
// when no bar is drawn.
int barRightEdge(const InstallerApp& app) {
    const int y = app.boxY + 20;
    int x = app.boxX + 10;
    while (x < frameBuffer.width && frameBuffer.pixels[y * (frameBuffer.stride / 2) + x] == BlueColour) ++x;
    return x - 1;
}

class Flow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
        sourceBefore = demo::snapshot(folder.work());
    }

    std::string installed() const { return folder.inDriveC("fv00demo"); }

    // Folder page, Next, ready page, Next, completed page.
    WizardDriver& toCompleted() {
        return driver.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(CompletedPage);
    }

    void expectSourceUnchanged() { EXPECT_EQ(demo::snapshot(folder.work()), sourceBefore); }

    ScratchFolder folder;
    WizardDriver driver;
    std::vector<std::pair<std::string, scratch::Bytes>> sourceBefore;
};

TEST_F(Flow, DefaultInstallPutsEveryFileInPlaceAndFinishOpensTheReadme) {
    std::map<int, int> barAfterStep;
    int boxX = 0, boxWidth = 0;
    driver.everyFrame = [&](InstallerApp& app, long) {
        if (app.state == InstallingPage && app.progress > 0) {
            barAfterStep[app.progress - 1] = barRightEdge(app);
            boxX = app.boxX;
            boxWidth = app.boxWidth;
        }
    };
    toCompleted().click(4);
    EXPECT_EQ(driver.run(), 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_FALSE(driver.overran);

    std::string problem;
    EXPECT_TRUE(demo::installedCorrectly(installed(), problem)) << problem;
    EXPECT_TRUE(scratch::isFolder(installed() + "/data"));
    EXPECT_TRUE(scratch::isFolder(installed() + "/qstart"));
    EXPECT_EQ(scratch::readFile(installed() + "/readme.txt"),
              scratch::Bytes(demo::ReadmeText, demo::ReadmeText + std::strlen(demo::ReadmeText)));

    ASSERT_EQ(barAfterStep.size(), 31u);
    for (const auto& [step, right] : barAfterStep)
        EXPECT_EQ(right, boxX + 10 + step * (boxWidth - 20) / 30) << "after step " << step;
    EXPECT_EQ(barAfterStep[30], boxX + boxWidth - 10);

    ASSERT_EQ(headless::shellRequests().size(), 1u);
    EXPECT_EQ(headless::shellRequests()[0].verb, "open");
    EXPECT_EQ(headless::shellRequests()[0].path, "c:\\fv00demo\\readme.txt");
    EXPECT_EQ(headless::shellRequests()[0].showCommand, 1);
    // The readme was copied: a second install from this folder still works.
    expectSourceUnchanged();
}

// Frames are counted where the driver looks, at the start of each frame:
// the first look at the installing page is the frame after the one whose
// update took Next. Each look then sees the step count of the frames before.
TEST_F(Flow, AnInstallTakes32FramesAfterNextAndItsLastFrameDrawsNoBar) {
    long firstInstalling = -1, firstCompleted = -1;
    std::vector<int> progressSeen;
    std::vector<uint16_t> completedAsShown, completedRedrawn;
    int progressAtTheEnd = -1;
    driver.everyFrame = [&](InstallerApp& app, long frame) {
        if (app.state == InstallingPage) {
            if (firstInstalling < 0) firstInstalling = frame;
            progressSeen.push_back(app.progress);
        }
        if (app.state == CompletedPage && firstCompleted < 0) {
            firstCompleted = frame;
            progressAtTheEnd = app.progress;
            // What the last step left in the back buffer, against the
            // completed page drawn on its own.
            const std::size_t pixels = static_cast<std::size_t>(frameBuffer.stride / 2) * frameBuffer.height;
            completedAsShown.assign(frameBuffer.pixels, frameBuffer.pixels + pixels);
            app.drawnState = -1;
            app.redraw();
            completedRedrawn.assign(frameBuffer.pixels, frameBuffer.pixels + pixels);
        }
    };
    toCompleted().click(4);
    EXPECT_EQ(driver.run(), 0);
    EXPECT_TRUE(driver.finished());

    ASSERT_GE(firstInstalling, 0);
    EXPECT_EQ(firstCompleted - firstInstalling, 32);
    std::vector<int> steps(32);
    for (int k = 0; k < 32; ++k) steps[k] = k;
    EXPECT_EQ(progressSeen, steps);
    EXPECT_EQ(progressAtTheEnd, 31);  // the last frame raises nothing
    EXPECT_FALSE(completedAsShown.empty());
    EXPECT_TRUE(completedAsShown == completedRedrawn) << "the last frame drew over the completed page";
}

TEST_F(Flow, InstallingTwiceFromOneFolderReplacesReadOnlyFiles) {
    toCompleted().click(4);
    ASSERT_EQ(driver.run(), 0);
    // Spoil the first install: stale bytes, read-only.
    for (const char* name : {"/fv0001.exe", "/data/euro.cfg", "/readme.txt"}) {
        ASSERT_TRUE(scratch::writeText(installed() + name, "stale"));
        ::chmod((installed() + name).c_str(), 0444);
    }
    WizardDriver again;
    again.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(CompletedPage).click(4);
    EXPECT_EQ(again.run(), 0);
    EXPECT_TRUE(again.finished());
    std::string problem;
    EXPECT_TRUE(demo::installedCorrectly(installed(), problem)) << problem;
    expectSourceUnchanged();
}

TEST_F(Flow, TypedFolderThreeLevelsDeepIsCreatedWithItsParents) {
    driver.waitFor(FolderPage).type("\\games\\football\\demo").click(3).waitFor(ReadyPage).click(4).waitFor(
        CompletedPage);
    driver.then([](InstallerApp& app) { EXPECT_STREQ(app.destPath, "c:\\fv00demo\\games\\football\\demo"); });
    driver.click(4);
    EXPECT_EQ(driver.run(), 0);
    EXPECT_TRUE(driver.finished());
    std::string problem;
    EXPECT_TRUE(demo::installedCorrectly(installed() + "/games/football/demo", problem)) << problem;
    EXPECT_EQ(headless::shellRequests().back().path, "c:\\fv00demo\\games\\football\\demo\\readme.txt");
}

// Which folders are refused, and which faulty sources and destinations end
// on which error page, is the fault matrix's (tests/wizard/fault_matrix_test.cpp).
TEST_F(Flow, BackFromTheFolderErrorPageKeepsTheTypedText) {
    ASSERT_TRUE(scratch::writeText(folder.inDriveC("blocker"), "a file"));
    driver.waitFor(FolderPage);
    for (int i = 0; i < 11; ++i) driver.key(VkBack);
    driver.type("c:\\blocker\\sub").click(3).waitFor(FolderErrorPage).click(3).waitFor(FolderPage);
    std::string text;
    driver.then([&](InstallerApp& app) { text = app.destPath; });
    driver.key(VkEscape);
    EXPECT_EQ(driver.run(), 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(text, "c:\\blocker\\sub");
    EXPECT_FALSE(scratch::exists(folder.inDriveC("fv00demo")));
}

TEST_F(Flow, EscapeOrCloseDuringTheInstallEndsAfterThatFramesStep) {
    for (const bool useEscape : {true, false}) {
        SCOPED_TRACE(useEscape ? "escape" : "close");
        fs::remove_all(installed());
        WizardDriver d;
        d.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(InstallingPage);
        d.everyFrame = [&](InstallerApp& app, long) {
            if (app.state == InstallingPage && app.progress == 5) {
                if (useEscape) headless::postKey(VkEscape);
                else headless::postClose();
            }
        };
        EXPECT_EQ(d.run(), 0);
        // Steps 1 to 4 ran before the key, the fifth in its frame.
        for (int entry = 0; entry < 6; ++entry) {
            std::string sub = FileTable[entry].subfolder;
            std::replace(sub.begin(), sub.end(), '\\', '/');
            EXPECT_EQ(scratch::exists(installed() + sub + FileTable[entry].name), entry < 5) << entry;
        }
        EXPECT_TRUE(headless::shellRequests().empty());
    }
}

// The same without mounts: a folder where the fourth file goes stops the
// first install on the folder-error page after three files.
TEST_F(Flow, AfterAnInstallStoppedByAFolderInTheWayANewFolderGetsTheWholeInstall) {
    ASSERT_TRUE(scratch::makeFolders(folder.inDriveC("first/hall_of_fame.bin")));
    int lastStepOfTheFirstInstall = -1;
    bool firstVisit = true;
    driver.everyFrame = [&](InstallerApp& app, long) {
        if (app.state == InstallingPage && firstVisit) lastStepOfTheFirstInstall = app.progress;
        if (app.state == FolderErrorPage) firstVisit = false;
    };
    driver.waitFor(FolderPage);
    for (int i = 0; i < 11; ++i) driver.key(VkBack);
    driver.type("c:\\first").click(3).waitFor(ReadyPage).click(4).waitFor(FolderErrorPage).click(3).waitFor(FolderPage);
    for (int i = 0; i < 8; ++i) driver.key(VkBack);
    driver.type("c:\\again").click(3).waitFor(ReadyPage).click(4).waitFor(CompletedPage).click(4);
    EXPECT_EQ(driver.run(), 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(lastStepOfTheFirstInstall, 4);  // entries 0 to 2 installed, entry 3 refused
    for (const char* name : {"fv0001.exe", "ip.exe", "data/cpuinf32.dll"})
        EXPECT_TRUE(scratch::exists(folder.inDriveC(std::string("first/") + name))) << name;
    std::string problem;
    EXPECT_TRUE(demo::installedCorrectly(folder.inDriveC("again"), problem)) << problem;
    EXPECT_EQ(headless::shellRequests().back().path, "c:\\again\\readme.txt");
    expectSourceUnchanged();
}

TEST_F(Flow, AfterAnErrorANewFolderGetsTheWholeInstall) {
    if (!folder.smallTmpfs(folder.makeFolder("small"), "256k")) GTEST_SKIP() << "mounting is not permitted here";
    headless::failAllocation(-1);
    // D: is a small full disc; the install stops, Back, a folder on C:.
    scratch::setEnvironment("FVSETUP_DRIVE_D", (folder.root() + "/small").c_str());
    driver.waitFor(FolderPage);
    for (int i = 0; i < 11; ++i) driver.key(VkBack);
    driver.type("d:\\demo").click(3).waitFor(ReadyPage).click(4).waitFor(FolderErrorPage).click(3).waitFor(FolderPage);
    for (int i = 0; i < 7; ++i) driver.key(VkBack);
    driver.type("c:\\again").click(3).waitFor(ReadyPage).click(4).waitFor(CompletedPage).click(4);
    EXPECT_EQ(driver.run(), 0);
    EXPECT_TRUE(driver.finished());
    std::string problem;
    EXPECT_TRUE(demo::installedCorrectly(folder.inDriveC("again"), problem)) << problem;
    scratch::setEnvironment("FVSETUP_DRIVE_D", nullptr);
}

}  // namespace
