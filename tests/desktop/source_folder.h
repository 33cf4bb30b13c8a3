// The source folder and its surroundings that the desktop tests start the
// program in: the fonts, the demo's loose files and readme, update.dat packed
// from them by the program itself, a folder for drive C: and a stand-in for
// the desktop's viewer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tests/desktop/x_session.h"

namespace desktop {

constexpr const char* WindowTitle = "Fieldvane 00/01 Demo";

// The top of the button row at 640 by 480, which the layout puts from the
// title block's height (the fonts in `fontFolder`).
int buttonRowY(const std::string& fontFolder);

// The x of a point inside the right-hand button of the row (Next, Next,
// Finish).
constexpr int RightButtonX = 483;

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
    explicit InstallSite(const Environment& base);

    // The default folder on drive C:.
    std::string installed() const { return drive + "/fv00demo"; }
    // Every file installed there holds what its source holds
    // (expectInstalledFrom), and the viewer was asked to open the readme.
    void expectInstalledAndReadmeOpened() const;

    ScratchFolder scratch;
    const std::string source = scratch.file("source");
    const std::string drive = scratch.file("drive-c");
    Environment environment;
    PackRun packed;
};

}  // namespace desktop
