// Runs the whole program in-process on the headless back-end, driven frame
// by frame like a person at the window: wait for a page, press and release a
// widget, type, close.
//
//   WizardDriver driver;
//   driver.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4)
//         .waitFor(CompletedPage).click(4);
//   EXPECT_EQ(driver.run(), 0);
//
// At most one action runs a frame (waiting for a page ends in the frame the
// page shows and lets the next action run in the same frame). Every frame,
// before the actions, `everyFrame` may look at the application.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/installer_app.h"
#include "tests/support/scratch.h"

class WizardDriver {
public:
    // With several languages offered, the driver first chooses English on
    // the language page, as a person would; with one the page answers itself.
    WizardDriver();

    WizardDriver& waitFor(int16_t page);
    // Presses the widget in a slot at its centre, releases it next frame.
    WizardDriver& click(int slot);
    WizardDriver& pressAt(int x, int y);
    WizardDriver& release();
    WizardDriver& key(int32_t virtualKey, uint8_t character = 0);
    // An auto-repeat of a held key (the key-down says it was down already).
    WizardDriver& repeat(int32_t virtualKey, uint8_t character = 0);
    // Shift+Tab as a quick hand types it: Shift down, Tab, Shift up, all
    // within one frame.
    WizardDriver& shiftTab();
    // One key per frame, as typed: letters, digits and punctuation.
    WizardDriver& type(const std::string& text);
    WizardDriver& close();
    WizardDriver& then(std::function<void(InstallerApp&)> action);

    std::function<void(InstallerApp&, long frame)> everyFrame;

    // Runs the program with this command line; the exit code. A run that
    // goes past frameLimit frames is closed and marked `overran`.
    int run(const char* commandLine = "", long frameLimit = 3000);

    bool finished() const { return next_ == steps_.size(); }
    bool overran = false;
    long frames = 0;

private:
    // True when the action is done and the driver may go on.
    using Action = std::function<bool(InstallerApp&)>;
    struct Step {
        Action action;
        bool isWait;
    };
    WizardDriver& add(Action action, bool isWait = false);
    std::vector<Step> steps_;
    size_t next_ = 0;
};

InstallerApp& currentApp();

namespace demo {

// The loose files the test source folder holds, one per non-readme entry
// of the file table, with sizes around the copy block edges.
scratch::Bytes looseFile(int entry);
constexpr const char* ReadmeText = "Fieldvane 00/01 Demo\r\nThank you for trying the demo.\r\n";

// Fills the current folder (a ScratchFolder's work()) as the distributor
// ships it: the fonts, the loose files, readme_eng.txt and update.dat
// packed from them. false when something could not be made.
bool makeSourceFolder(const ScratchFolder& folder, bool keepLooseFiles = true);

// Whether the host folder holds the installed demo, every file
// byte-identical; the first difference in `problem`.
bool installedCorrectly(const std::string& hostFolder, std::string& problem);

// Every file below a host folder, path -> bytes.
std::vector<std::pair<std::string, scratch::Bytes>> snapshot(const std::string& hostFolder);

}  // namespace demo
