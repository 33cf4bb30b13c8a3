// How the program starts: the wizard, pack mode, or an install without a
// window. The switches follow the widespread installer convention:
//   /S          install without the wizard into the default folder
//   /D=folder   the folder; last on the line, spaces allowed. The whole word
//               or the folder may also stand in double quotes, as launchers
//               quote an argument with spaces ("/D=c:\x y", /D="c:\x y"):
//               backslashes before the closing quote are halved, as the
//               Windows command line's rules have it, and only blanks may
//               follow the closing quote.
//   /? --help   the usage text
// "-pack" anywhere in the line selects pack mode before anything else, so a
// /D= folder whose name holds "-pack" packs. Other words are ignored, as the
// wizard always ignored them.
#pragma once

#include <string_view>

#include "platform/platform.h"

// BadFolder: /S with a /D= word that cannot be read (a quote left open,
// more words after a quoted word, a quote inside the folder). Nothing is
// installed then: never another folder than the one asked for.
enum class StartMode { Wizard, Pack, Usage, Unattended, BadFolder };

struct StartRequest {
    StartMode mode = StartMode::Wizard;
    bool folderGiven = false;
    std::string_view folder;  // the folder after /D=, without its quotes, when given
};

// Exit codes of an unattended install.
constexpr int UnattendedInstalled = 0;
constexpr int UnattendedBadFolder = 1;    // the /D= folder cannot be read
constexpr int UnattendedSourceFault = 2;  // a source file missing or damaged
constexpr int UnattendedFolderFault = 3;  // the folder cannot be made or written

extern const char* const UsageText;

StartRequest readCommandLine(const char* commandLine);

// Installs into `folder` as the wizard would: the folder with its parents, the sources
// checked and the subfolders made, the thirty entries in order, the readme
// copied. One line per installed file on standard output, one line with the
// cause and the path on standard error when it fails; the exit code.
int runUnattended(std::string_view folder);

// The program's start from any entry point: the usage text, an unattended
// install, or the runtime's frame loop with the application (wizard or pack).
int startSetup(platform::InstanceHandle instance, const char* commandLine);
