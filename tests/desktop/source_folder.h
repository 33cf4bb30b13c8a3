// The source folder and its surroundings that the desktop tests start the
// program in: the fonts, the demo's loose files and readme, update.dat packed
// from them by the program itself, a folder for drive C: and a stand-in for
// the desktop's viewer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/x_session.h"

namespace desktop {

constexpr const char* WindowTitle = "Fieldvane 00/01 Demo";

// The top of the button row at 640 by 480, which the layout puts from the
// title block's height (the fonts in `fontFolder`).
int buttonRowY(const std::string& fontFolder);

// The y of a point inside the row's buttons (20 high).
int buttonRowMiddleY(const std::string& fontFolder);

// The left edge of the right-hand button of the row (Next, Next, Finish) at
// 640 by 480: 90 in from the panel's right edge; the panel is two thirds of
// the width, centred.
constexpr int RightButtonLeft = (640 - 2 * 640 / 3) / 2 + 2 * 640 / 3 - 90;
// The x of a point inside that button (80 wide).
constexpr int RightButtonX = RightButtonLeft + 40;

// The seven font files of the build, copied into `folder`.
void copyFonts(const std::string& folder);

// The fonts, the demo's other loose files (distinct bytes each) and
// readme_eng.txt, in `folder`, made if missing.
void writeSourceFiles(const std::string& folder);

// Bytes of a length and a pattern of the entry's own: the loose file of that
// entry of the file table in a source folder.
std::string looseContent(int entry);

// The pages as the Linux build's headless back-end draws them (pagesnap), in
// `folder`/pages, the fonts copied into `folder`; false if that failed.
bool snapPages(const std::string& folder);

// One page as the headless back-end draws it ("folder", "ready",
// "completed", ...: pagesnap's names), from pages snapped into a folder of
// its own; nothing if that failed.
std::optional<Image> headlessPage(const std::string& name);

// Makes the package at `package` hold `bytes` zeros as its first entry,
// the other payloads unchanged after it: a hole in the file, made at once
// (the installed fv0001.exe is then that many zeros). False on failure.
bool enlargeFirstEntry(const std::string& package, int32_t bytes);
// The same for the last entry (kio.rgn): the install then shows every step
// of its bar but the last while that entry is written.
bool enlargeLastEntry(const std::string& package, int32_t bytes);

struct PackRun {
    std::optional<int> exitCode;
    std::string errors;  // the program's standard error: its "Setup" box, without a display
};

// writeSourceFiles, then update.dat packed from them by the program itself,
// started without a display.
PackRun makeSourceFolder(const std::string& folder);

// What a whole install needs around the source folder, below `scratch`:
// the folder "drive-c" as drive C:, and the desktop's viewer standing in
// (bin/xdg-open first on the PATH), which notes in the file "opened" what it
// was asked to open. The environment gets both.
void prepareInstall(const ScratchFolder& scratch, Environment& environment);

// Every file of the file table below `installed` holds what its source holds:
// the loose file of that name, or the readme, in `source`. `sourceOf`, when
// given, names another source file for an entry.
void expectInstalledFrom(const std::string& installed, const std::string& source,
                         const std::function<std::string(int entry)>& sourceOf = nullptr);

// What a whole install from a made source folder needs, below a scratch
// folder of its own: the source folder "source" (makeSourceFolder; how it
// went in `packed`) and prepareInstall's drive C: and viewer, in
// `environment` (the given one with them).
struct InstallSite {
    explicit InstallSite(const Environment& base, const std::string& sourceName = "source");

    // The default folder on drive C:.
    std::string installed() const { return drive + "/fv00demo"; }
    // Every file installed there holds what its source holds
    // (expectInstalledFrom), and the viewer was asked to open the readme.
    void expectInstalledAndReadmeOpened() const;

    ScratchFolder scratch;
    const std::string source;
    const std::string drive = scratch.file("drive-c");
    Environment environment;
    PackRun packed;
};

// The program as a user starts it on a desktop, up to its first page: an X
// session, the program's folder (an InstallSite unless the test makes its
// own), the program started there, its window, and the folder page drawn.
// Held by a test fixture, whose SetUp takes the steps it needs; each step
// returns false once the test is skipped or has failed, and the SetUp then
// returns (gtest runs no test body after that).
class StartedProgram {
protected:
    // All of it: the session, an InstallSite in its environment, the program
    // started in the site's source folder, its window and the first page.
    bool startFromSite(const std::string& screen = "1024x768x24");

    // Skips the test without Xvfb; else an X server with this screen.
    bool openSession(const std::string& screen = "1024x768x24");
    // An InstallSite in the session's environment, its source folder named
    // `sourceName`; fails when the program could not pack it.
    bool makeSite(const std::string& sourceName = "source");
    // `command` (the program when empty) started in `folder`, and its
    // window; fails when no window with the program's title appears.
    bool startProgram(const Environment& environment, const std::string& folder,
                      const std::vector<std::string>& command = {});
    // Waits until the folder page is drawn (the grey panel stands in the
    // middle of the blue) and keeps its picture in `firstPage`.
    bool waitForFirstPage();
    // A click on the right-hand button of the row (Next, Next, Finish), the
    // left button held for `held` (xdotool's sleep, in seconds).
    bool clickRightButton(const std::string& held = "0.2") const;
    // Waits until the window shows the completed page as the headless
    // program draws it (every pixel `scale` times as large): the last
    // file's name on the disk comes before the final flush, and a key
    // pressed on the installing page presses nothing.
    bool waitForCompletedPage(int scale = 1);

    // A folder of the test's own, removed after the program has ended.
    ScratchFolder folder;
    std::unique_ptr<XSession> session;
    std::unique_ptr<InstallSite> site;
    std::unique_ptr<Child> program;  // ends before the session and the folders
    unsigned long window = 0;
    std::optional<Image> firstPage;
};

// The fixture of a test that begins on the first page of the program
// started from an InstallSite.
class ProgramOnFirstPage : public ::testing::Test, protected StartedProgram {
protected:
    void SetUp() override { startFromSite(); }
};

}  // namespace desktop
