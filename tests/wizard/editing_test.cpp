// Keys on the wizard's pages: editing the folder text, Enter and Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/headless/headless_backend.h"
#include "tests/support/app_fixture.h"
#include "platform/keyboard.h"
#include "render/fonts.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"

namespace {

class Editing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(demo::makeSourceFolder(folder)); }

    // Runs: folder page, the given steps, Escape. The folder text at the end.
    std::string edit(const std::function<void(WizardDriver&)>& steps) {
        WizardDriver driver;
        driver.waitFor(FolderPage);
        steps(driver);
        std::string text;
        driver.then([&](InstallerApp& app) { text = app.destPath; }).key(VkEscape);
        EXPECT_EQ(driver.run(), 0);
        EXPECT_TRUE(driver.finished());
        return text;
    }

    ScratchFolder folder;
};

TEST_F(Editing, TypingAndBackspace) {
    struct Case {
        const char* name;
        std::function<void(WizardDriver&)> steps;
        std::string expected;
    };
    const Case cases[] = {
        {"printable characters append", [](WizardDriver& d) { d.type("\\x y~"); }, "c:\\fv00demo\\x y~"},
        {"backspace drops the last", [](WizardDriver& d) { d.key(VkBack).key(VkBack); }, "c:\\fv00de"},
        {"backspace on empty changes nothing",
         [](WizardDriver& d) {
             for (int i = 0; i < 15; ++i) d.key(VkBack);
         },
         ""},
        {"accented letters, the euro sign and the letters of 0x80 to 0x9F are typed",
         [](WizardDriver& d) { d.key(0, 0xE9).key(0, 0x80).key(0, 0x8C).key(0, 0x9F).key(0, 0xFF); },
         "c:\\fv00demo\xE9\x80\x8C\x9F\xFF"},
        // Tab comes last: it moves the focus to Next, and keys after it would
        // no longer reach the folder text.
        {"control characters are ignored",
         [](WizardDriver& d) { d.key(0, 0x01).key(0, 0x1F).key(VkDelete).key(0, 0x09).key(VkTab); },
         "c:\\fv00demo"},
        {"0x20 is typed, DEL (0x7F) is a control character",
         [](WizardDriver& d) { d.key(0, 0x20).key(0, 0x7F); }, "c:\\fv00demo "},
        {"Enter does nothing on the folder page", [](WizardDriver& d) { d.key(VkReturn); }, "c:\\fv00demo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edit(c.steps), c.expected);
    }
}

// Every byte a character message can carry, typed alone (without a key of
// its own) after the default folder: the folder text takes the printable
// Windows-1252 characters, the ones its fonts draw, and nothing else.
TEST_F(Editing, EveryByteIsTakenOrIgnoredByTheCodePage) {
    // Not characters: the controls, DEL, and the five bytes Windows-1252
    // leaves undefined.
    const std::vector<int> ignored = {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D};
    std::vector<int> taken, dropped;
    edit([&](WizardDriver& d) {
        for (int byte = 1; byte <= 0xFF; ++byte) {
            d.key(0, static_cast<uint8_t>(byte)).then([&, byte](InstallerApp& app) {
                const std::string text = app.destPath;
                if (text == std::string("c:\\fv00demo") + static_cast<char>(byte)) {
                    taken.push_back(byte);
                    app.destPath[text.size() - 1] = '\0';
                } else {
                    EXPECT_EQ(text, "c:\\fv00demo") << "byte " << byte;
                    dropped.push_back(byte);
                }
            });
        }
    });
    std::vector<int> expectedTaken, expectedDropped;
    for (int byte = 1; byte <= 0xFF; ++byte) {
        const bool character = byte >= 0x20 && std::find(ignored.begin(), ignored.end(), byte) == ignored.end();
        (character ? expectedTaken : expectedDropped).push_back(byte);
    }
    EXPECT_EQ(taken, expectedTaken);
    EXPECT_EQ(dropped, expectedDropped);
    EXPECT_EQ(taken.size(), 95u + 27u + 96u);  // ASCII, the letters of 0x80-0x9F, 0xA0-0xFF
}

TEST_F(Editing, EveryKeyButEnterRedrawsThePage) {
    // The folder page lays out a new text box on every redraw.
    const Widget* before = nullptr;
    bool redrawnByBackspaceOnEmpty = false, redrawnByEnter = true;
    edit([&](WizardDriver& d) {
        for (int i = 0; i < 11; ++i) d.key(VkBack);
        d.then([&](InstallerApp& app) { before = app.widgets[2]; }).key(VkBack);
        d.then([&](InstallerApp& app) {
            redrawnByBackspaceOnEmpty = app.widgets[2] != before;
            before = app.widgets[2];
        });
        d.key(VkReturn).then([&](InstallerApp& app) { redrawnByEnter = app.widgets[2] != before; });
    });
    EXPECT_TRUE(redrawnByBackspaceOnEmpty);
    EXPECT_FALSE(redrawnByEnter);
}

TEST_F(Editing, TheTextNeverPassesTheBoxOr199Characters) {
    int32_t width = 0, widthWithOneMore = 0, boxWidth = 0;
    const std::string wide = edit([&](WizardDriver& d) {
        d.type(std::string(120, 'W')).then([&](InstallerApp& app) {
            width = textWidth(1, app.destPath);
            widthWithOneMore = textWidth(1, (std::string(app.destPath) + "W").c_str());
            boxWidth = app.boxWidth;
        });
    });
    EXPECT_LT(wide.size(), 120u);
    EXPECT_LE(width, boxWidth);
    EXPECT_GT(widthWithOneMore, boxWidth);

    const std::string full(199, '.');
    const std::string kept = edit([&](WizardDriver& d) {
        d.then([&](InstallerApp& app) { std::strcpy(app.destPath, full.c_str()); }).type("x");
    });
    EXPECT_EQ(kept, full);
}

TEST_F(Editing, EnterPressesTheRightHandButton) {
    // Ready page: Enter starts the install; completed page: Enter finishes.
    WizardDriver driver;
    driver.waitFor(FolderPage).click(3).waitFor(ReadyPage).key(VkReturn).waitFor(InstallingPage).waitFor(
        CompletedPage).key(VkReturn);
    EXPECT_EQ(driver.run(), 0);
    EXPECT_TRUE(driver.finished());
    ASSERT_EQ(headless::shellRequests().size(), 1u);
    EXPECT_EQ(headless::shellRequests()[0].path, "c:\\fv00demo\\readme.txt");
}

// Enter presses nothing on the language page and on the installing page,
// not even a button someone left in the right-hand slot.
class EnterElsewhere : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(demo::makeSourceFolder(folder));
        ASSERT_NE(startApp(), nullptr);
        ASSERT_TRUE(runFrame());  // the first paint
    }
};

TEST_F(EnterElsewhere, PressesNothingOnTheLanguageAndInstallingPages) {
    for (const int16_t page : {LanguagePage, InstallingPage}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(app->createFolderPath(app->destPath));
        app->state = page;
        app->progress = 0;
        app->redraw();
        for (Widget* widget : app->widgets)
            if (widget != nullptr) widget->forceClick = 0;  // the page's own forced language
        if (app->widgets[4] == nullptr)
            app->setSlot(4, app->createWidget(443, 300, 80, 20, "Exit", QuitButton, 0, 0));
        const Widget* right = app->widgets[4];
        const int32_t language = app->language;

        headless::postKey(VkReturn);
        EXPECT_TRUE(runFrame());
        EXPECT_FALSE(app->quit);
        EXPECT_EQ(app->state, page);
        EXPECT_EQ(app->widgets[4], right) << "the page was laid out again";
        EXPECT_EQ(app->widgets[4]->forceClick, 0);
        EXPECT_EQ(app->language, language);
        if (page == InstallingPage) {
            EXPECT_EQ(app->progress, 1);  // the frame's step still ran
        }
    }
}

TEST_F(Editing, ExitOpensTheReadmeOnlyOnTheCompletedPage) {
    struct Case {
        const char* name;
        std::function<void(WizardDriver&)> steps;  // ending with a click on Exit (slot 0)
        size_t readmesOpened;
    };
    const Case cases[] = {
        {"on the completed page",
         [](WizardDriver& d) { d.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(CompletedPage).click(0); },
         1},
        {"on the folder page", [](WizardDriver& d) { d.waitFor(FolderPage).click(0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = headless::shellRequests().size();
        WizardDriver driver;
        c.steps(driver);
        EXPECT_EQ(driver.run(), 0);
        EXPECT_TRUE(driver.finished());
        EXPECT_EQ(headless::shellRequests().size() - before, c.readmesOpened);
    }
}

}  // namespace
