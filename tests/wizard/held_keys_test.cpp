// A held key: the keyboard's auto-repeat (a key-down that says the key was
// already down) presses a button once, at the first key-down, and never
// again; it never counts as Enter or Escape. Tab, Backspace and typed
// characters repeat as they always do.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "os/headless/headless_backend.h"
#include "platform/keyboard.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"

namespace {

class HeldKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
    }
    std::string installed() const { return folder.inDriveC("fv00demo"); }
    ScratchFolder folder;
};

constexpr int AnyFocus = -99;

TEST_F(HeldKeys, RepeatsPressNothingButTabBackspaceAndLettersRepeat) {
    auto held = [](int32_t vk, int times, uint8_t ch = 0) {
        return [=](WizardDriver& d) {
            for (int i = 0; i < times; ++i) d.repeat(vk, ch);
        };
    };
    struct Case {
        const char* name;
        std::function<void(WizardDriver&)> before;  // from the folder page on
        std::function<void(WizardDriver&)> repeats;
        int16_t page;          // where the run stands after the repeats
        std::string destPath;  // the folder text then
        int focus;             // the focused slot then, or AnyFocus
        bool created;          // the destination folder exists
        bool filesInstalled;   // the installed readme exists
    };
    const Case cases[] = {
        {"held Enter after Next neither starts the install nor finishes it",
         [](WizardDriver& d) { d.click(3).waitFor(ReadyPage); }, held(VkReturn, 40), ReadyPage, "c:\\fv00demo",
         AnyFocus, true, false},
        {"held Enter on the completed page does not finish",
         [](WizardDriver& d) { d.click(3).waitFor(ReadyPage).click(4).waitFor(CompletedPage); },
         held(VkReturn, 5), CompletedPage, "c:\\fv00demo", AnyFocus, true, true},
        {"held Escape does not end the program", [](WizardDriver&) {}, held(VkEscape, 5), FolderPage,
         "c:\\fv00demo", AnyFocus, false, false},
        {"held Enter on the focused Next does not press it", [](WizardDriver& d) { d.key(VkTab); },
         held(VkReturn, 5), FolderPage, "c:\\fv00demo", 3, false, false},
        {"held Space on the focused Next neither presses it nor types",
         [](WizardDriver& d) { d.key(VkTab); }, held(VkSpace, 5, ' '), FolderPage, "c:\\fv00demo", 3, false,
         false},
        {"held Tab walks on: Next, then Exit, then the text box", [](WizardDriver& d) { d.key(VkTab); },
         held(VkTab, 2), FolderPage, "c:\\fv00demo", 2, false, false},
        {"a held letter keeps typing", [](WizardDriver& d) { d.type("x"); }, held(VkA + 23, 2, 'x'), FolderPage,
         "c:\\fv00demoxxx", AnyFocus, false, false},
        {"held Space in the text box keeps typing", [](WizardDriver& d) { d.key(VkSpace, ' '); },
         held(VkSpace, 2, ' '), FolderPage, "c:\\fv00demo   ", AnyFocus, false, false},
        {"held Backspace keeps deleting", [](WizardDriver& d) { d.key(VkBack); }, held(VkBack, 2), FolderPage,
         "c:\\fv00d", AnyFocus, false, false},
        {"a new press after the repeats presses again",
         [](WizardDriver& d) { d.click(3).waitFor(ReadyPage); },
         [](WizardDriver& d) { d.repeat(VkReturn).repeat(VkReturn).key(VkReturn).waitFor(CompletedPage); },
         CompletedPage, "c:\\fv00demo", AnyFocus, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(installed());
        WizardDriver driver;
        driver.waitFor(FolderPage);
        c.before(driver);
        c.repeats(driver);
        int16_t page = -1;
        std::string text;
        int focus = AnyFocus;
        driver.then([&](InstallerApp& app) {
            page = app.state;
            text = app.destPath;
            focus = app.focusSlot;
        });
        driver.key(VkEscape);
        EXPECT_EQ(driver.run(), 0);
        EXPECT_TRUE(driver.finished()) << "the program ended before the repeats were done";
        EXPECT_FALSE(driver.overran);
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(text, c.destPath);
        if (c.focus != AnyFocus) {
            EXPECT_EQ(focus, c.focus);
        }
        EXPECT_EQ(scratch::isFolder(installed()), c.created);
        EXPECT_EQ(scratch::exists(installed() + "/readme.txt"), c.filesInstalled);
        EXPECT_TRUE(headless::shellRequests().empty()) << "the readme was opened";
    }
}

}  // namespace
