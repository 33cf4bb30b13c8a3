// When the frame loop waits for a message: only after a frame that showed
// nothing and left no work, never while the install runs, and what a wait
// lets in is handled in the frame that follows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/installer_app.h"
#include "os/headless/headless_backend.h"
#include "platform/keyboard.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"

namespace {

class IdleWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
    }

    // Runs the driver, noting the page of every frame and what it presented.
    void run() {
        std::size_t copiesBefore = 0;
        driver.everyFrame = [&](InstallerApp& app, long frame) {
            // Copies made since the last hook belong to the frame before.
            presented[frame - 1] = headless::copies().size() > copiesBefore;
            copiesBefore = headless::copies().size();
            page[frame] = app.state;
            pending[frame] = runtime.workPending;
        };
        EXPECT_EQ(driver.run(), 0);
        EXPECT_FALSE(driver.overran);
    }

    ScratchFolder folder;
    WizardDriver driver;
    std::map<long, int16_t> page;
    std::map<long, bool> presented;
    std::map<long, bool> pending;  // what the last update said of the next frame
};

// Frames in which the driver does nothing.
void idle(WizardDriver& driver, int frames) {
    for (int i = 0; i < frames; ++i) driver.then([](InstallerApp&) {});
}

TEST_F(IdleWait, WaitsOnlyAfterFramesThatShowedNothingAndNeverDuringTheInstall) {
    driver.waitFor(FolderPage);
    idle(driver, 5);
    driver.click(3).waitFor(ReadyPage);
    idle(driver, 5);
    driver.click(4).waitFor(CompletedPage);
    idle(driver, 5);
    driver.key(VkReturn);
    run();

    const std::vector<long>& waits = headless::waits();
    long installFrames = 0;
    for (const auto& [frame, shown] : page) {
        if (shown != InstallingPage) continue;
        ++installFrames;
        EXPECT_EQ(std::count(waits.begin(), waits.end(), frame), 0) << "waited after install frame " << frame;
    }
    EXPECT_GE(installFrames, 32);
    for (long frame : waits) EXPECT_FALSE(presented[frame]) << "waited right after frame " << frame << " presented";
    // The application says so itself: work is pending while it installs and
    // right after a page change, and never otherwise in this run.
    for (const auto& [frame, shown] : page) {
        if (frame < 2) continue;
        const bool expected = shown == InstallingPage || shown != page[frame - 1];
        EXPECT_EQ(pending[frame], expected) << "frame " << frame << " on page " << shown;
    }
    // The folder, ready and completed pages each waited for their input.
    for (int16_t waitingPage : {FolderPage, ReadyPage, CompletedPage})
        EXPECT_TRUE(std::any_of(waits.begin(), waits.end(), [&](long f) { return page[f] == waitingPage; }))
            << "no wait on page " << waitingPage;
}

// With waits that behave like real ones, a key that arrives while the loop
// sleeps is handled by the update of the frame of its own tick, and shown by
// the next frame's present.
TEST_F(IdleWait, AKeyThatEndsAWaitIsHandledInTheFrameItArrivesIn) {
    headless::waitLikeARealOne(true);
    long tick = 0, keyTick = 0, changedTick = 0, shownTick = 0;
    std::size_t copies = 0;
    driver.waitFor(FolderPage);
    idle(driver, 250);  // longer than two of the loop's waits
    driver.then([&](InstallerApp&) {
        keyTick = tick;
        headless::postKey(VkA + ('x' - 'a'), 'x');
    });
    idle(driver, 5);
    driver.key(VkEscape);
    driver.everyFrame = [&](InstallerApp& app, long frame) {
        tick = frame;
        if (changedTick != 0 && shownTick == 0 && headless::copies().size() > copies) shownTick = frame;
        if (changedTick == 0 && std::string(app.destPath) == "c:\\fv00demox") changedTick = frame;
        copies = headless::copies().size();
    };
    EXPECT_EQ(driver.run(), 0);

    EXPECT_GT(headless::ticksWaited(), 200) << "the idle folder page did not sleep";
    ASSERT_GT(keyTick, 0);
    // The update of the key's own frame typed it: the next tick sees it.
    EXPECT_EQ(changedTick, keyTick + 1);
    // That frame's present showed it: the tick after sees the copy.
    EXPECT_EQ(shownTick, keyTick + 2);
}

}  // namespace
