// Shift released while another window has the keyboard: this window never
// sees the release, so losing the keyboard forgets Shift, and a later Tab
// goes forward. The folder page's order is the text box, Next, Exit.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "os/headless/headless_backend.h"
#include "platform/keyboard.h"
#include "tests/support/font_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"
#include "wizard/language_tables.h"
#include "wizard/pages.h"

namespace {

constexpr int ExitSlot = 0;
constexpr int NextSlot = 3;

struct Case {
    const char* name;
    std::function<void()> between;  // after Shift went down, before the next Tab
    int focusAfterTab;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FocusLoss : public ::testing::TestWithParam<Case> {};

TEST_P(FocusLoss, DecidesWhereTheNextTabGoes) {
    const Case& c = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(fontfixture::copyFontFiles(FV_GENERATED_FONT_DIR, folder.work()));
    int focusBefore = -1, focusAfter = -1;
    WizardDriver driver;
    driver.waitFor(FolderPage)
        .key(VkTab)
        .key(VkShift)
        .then([&](InstallerApp& app) {
            focusBefore = app.focusSlot;
            c.between();
        })
        .key(VkTab)
        .then([&](InstallerApp& app) { focusAfter = app.focusSlot; })
        .key(VkEscape);
    EXPECT_EQ(driver.run(), 0);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(focusBefore, NextSlot);
    EXPECT_EQ(focusAfter, c.focusAfterTab);
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, FocusLoss,
    ::testing::Values(
        // Shift still held here: Shift+Tab goes back to the text box.
        Case{"ShiftStillHeld", [] {}, FolderTextBoxSlot},
        // Another window took the keyboard (and Shift was let go there).
        Case{"FocusLost", [] { headless::postFocusLoss(); }, ExitSlot},
        Case{"KeyboardFocusOnlyLost",
             [] { platform::postMessage(headless::window(), platform::MsgKillFocus, 0, 0); }, ExitSlot},
        // Shift's own release, seen here.
        Case{"ShiftReleased", [] { headless::postKeyUp(VkShift); }, ExitSlot}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
