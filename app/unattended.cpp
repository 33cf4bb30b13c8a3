#include "app/unattended.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/installer_app.h"
#include "app/zeio.h"
#include "files/package.h"
#include "wizard/install_steps.h"
#include "wizard/language_tables.h"

const char* const UsageText =
    "Usage: fvsetup [/S] [/D=folder]\n"
    "       fvsetup -pack\n"
    "\n"
    "  (nothing)   the setup wizard\n"
    "  /S          install without the wizard: no window, one line per installed\n"
    "              file on standard output, the cause of a failure on standard\n"
    "              error\n"
    "  /D=folder   where /S installs (default c:\\fv00demo); last on the line,\n"
    "              spaces allowed, no quotes\n"
    "  -pack       build update.dat from the loose files in the current folder;\n"
    "              found anywhere on the line, even inside a /D= folder\n"
    "  /?, --help  this text\n"
    "\n"
    "Exit codes of /S: 0 installed, 2 a source file missing or damaged,\n"
    "3 the folder cannot be made or written.\n";

namespace {

constexpr std::string_view FolderSwitch = "/D=";

// Whether `word` stands among the words of the line, which are separated by
// single spaces.
bool hasWord(std::string_view words, std::string_view word) {
    std::size_t at = 0;
    while (at < words.size()) {
        const std::size_t end = std::min(words.find(' ', at), words.size());
        if (words.substr(at, end - at) == word) return true;
        at = end + 1;
    }
    return false;
}

// "Z:\src\update.dat" for a source named in the current folder.
void reportSource(const char* cause, const char* name) {
    char folder[DestPathSize];
    if (platform::currentDirectory(folder, sizeof folder))
        std::fprintf(stderr, "%s: %s\\%s\n", cause, folder, name);
    else
        std::fprintf(stderr, "%s: %s\n", cause, name);
}

int finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}

}  // namespace

StartRequest readCommandLine(const char* commandLine) {
    StartRequest request;
    if (commandLine == nullptr) return request;
    const std::string_view line = commandLine;
    // Pack mode is the program's first decision, as it always was.
    if (line.find("-pack") != std::string_view::npos) {
        request.mode = StartMode::Pack;
        return request;
    }
    // /D= starts a word and takes the rest of the line; the switches are the
    // words before it.
    std::string_view words = line;
    std::size_t folderAt = 0;
    if (!line.starts_with(FolderSwitch)) {
        folderAt = line.find(" /D=");
        if (folderAt != std::string_view::npos) ++folderAt;  // past the space
    }
    if (folderAt != std::string_view::npos) {
        words = line.substr(0, folderAt);
        request.folderGiven = true;
        request.folder = line.substr(folderAt + FolderSwitch.size());
        // A line may end in blanks; no folder name does.
        while (!request.folder.empty() && request.folder.back() == ' ') request.folder.remove_suffix(1);
    }
    if (hasWord(words, "/?") || hasWord(words, "--help")) request.mode = StartMode::Usage;
    else if (hasWord(words, "/S")) request.mode = StartMode::Unattended;
    return request;
}

int runUnattended(std::string_view folder) {
    char destPath[DestPathSize];
    if (folder.size() >= sizeof destPath) {
        std::fprintf(stderr, "Folder name too long: %.*s\n", static_cast<int>(folder.size()), folder.data());
        return finish(UnattendedFolderFault);
    }
    std::memcpy(destPath, folder.data(), folder.size());
    destPath[folder.size()] = '\0';

    // The language the wizard starts with.
    const int32_t language = English;

    // What Next on the folder page does.
    if (!install::createFolderPath(destPath)) {
        std::fprintf(stderr, "Cannot make the folder: %s\n", destPath);
        return finish(UnattendedFolderFault);
    }

    const char* failedSource = nullptr;
    if (install::checkSources(destPath, language, failedSource) != install::Fault::None) {
        reportSource("Source file missing", failedSource);
        return finish(UnattendedSourceFault);
    }

    for (int entry = 0; entry < FileTableSize; ++entry) {
        char target[DestPathSize];
        const install::Fault fault = install::installEntry(destPath, language, entry, target);
        const char* source = isReadmeEntry(entry) ? ReadmeNameByLanguage[language] : PackageFileName;
        switch (fault) {
        case install::Fault::None:
            std::printf("%s\n", target);
            continue;
        case install::Fault::SourceMissing:
            reportSource("Source file missing", source);
            return finish(UnattendedSourceFault);
        case install::Fault::SourceDamaged:
            reportSource("Source file damaged", source);
            return finish(UnattendedSourceFault);
        case install::Fault::CannotWrite:
            std::fprintf(stderr, "Cannot write the file: %s\n", target);
            return finish(UnattendedFolderFault);
        case install::Fault::PathTooLong:
            std::fprintf(stderr, "Path too long: %s%s%s\n", destPath, FileTable[entry].subfolder,
                         FileTable[entry].name);
            return finish(UnattendedFolderFault);
        }
    }
    return finish(UnattendedInstalled);
}

int startSetup(platform::InstanceHandle instance, const char* commandLine) {
    const StartRequest request = readCommandLine(commandLine);
    switch (request.mode) {
    case StartMode::Usage:
        std::fputs(UsageText, stdout);
        return finish(0);
    case StartMode::Unattended:
        return runUnattended(request.folderGiven ? request.folder : std::string_view(DefaultDestPath));
    case StartMode::Wizard:
    case StartMode::Pack:
        break;
    }
    return runProgram(instance, commandLine);
}
