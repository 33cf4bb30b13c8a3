#include "app/unattended.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/installer_app.h"
#include "app/zeio.h"
#include "files/carried_files.h"
#include "files/package.h"
#include "platform/platform.h"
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
    "              spaces allowed, in double quotes or not (\"/D=c:\\my games\")\n"
    "  -pack       build update.dat from the loose files in the current folder;\n"
    "              found anywhere on the line, even inside a /D= folder\n"
    "  /?, --help  this text\n"
    "\n"
    "Exit codes of /S: 0 installed, every file on the disk, 1 the /D= folder\n"
    "cannot be read (a quote left open, more after a quoted folder), 2 a source\n"
    "file missing or damaged, 3 the folder cannot be made or written, or its\n"
    "disk has too little free space.\n";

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

// Where the /D= word starts: at the start of the line or after a space,
// written plainly or with the opening quote of a quoted word; npos if none.
std::size_t folderWordAt(std::string_view line) {
    std::size_t at = 0;
    while (true) {
        const std::string_view word = line.substr(at);
        if (word.starts_with(FolderSwitch) || (word.starts_with('"') && word.substr(1).starts_with(FolderSwitch)))
            return at;
        at = line.find(' ', at);
        if (at == std::string_view::npos) return at;
        ++at;
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The folder of a /D= word that runs to the end of the line. Plain
// (/D=c:\x y): the rest of the line without the blanks that end it. Quoted
// ("/D=c:\x y" or /D="c:\x y"): up to the closing quote, whose run of
// backslashes in front is halved (a launcher doubles it so that the quote
// still closes: "/D=c:\x\\" for c:\x\); blanks only may follow. False when
// the word cannot be read: a quote left open, escaped or in a plain folder,
// or more after the closing quote. No folder on the platform holds a quote,
// so none of these can name one.
bool readFolderWord(std::string_view word, std::string_view& folder) {
    const bool wordQuoted = word.starts_with('"');
    std::string_view text = word.substr(FolderSwitch.size() + (wordQuoted ? 1 : 0));
    const bool folderQuoted = !wordQuoted && text.starts_with('"');
    if (folderQuoted) text.remove_prefix(1);
    if (!wordQuoted && !folderQuoted) {
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        folder = text;
        return text.find('"') == std::string_view::npos;
    }
    const std::size_t close = text.find('"');
    if (close == std::string_view::npos) return false;
    std::size_t backslashes = 0;
    while (backslashes < close && text[close - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 != 0) return false;  // \" is a quote inside the folder
    for (const char c : text.substr(close + 1))
        if (!isBlank(c)) return false;
    folder = text.substr(0, close - backslashes / 2);
    return true;
}

// A line for standard output or error, whole however long (a folder word
// from the command line may be). Paths are UTF-8 and reach a console as the
// letters they are (platform::writeText).
[[gnu::format(printf, 2, 3)]] void say(std::FILE* stream, const char* format, ...) {
    char line[1024];
    std::va_list arguments, again;
    va_start(arguments, format);
    va_copy(again, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    char* longLine = nullptr;
    if (length >= static_cast<int>(sizeof line)) {
        longLine = static_cast<char*>(platform::allocateMemory(static_cast<std::size_t>(length) + 1));
        if (longLine != nullptr) std::vsnprintf(longLine, static_cast<std::size_t>(length) + 1, format, again);
    }
    va_end(again);
    if (length >= 0) platform::writeText(stream, longLine != nullptr ? longLine : line);
    platform::freeMemory(longLine);
}

// "Z:\src\update.dat" for a source named in the current folder, then
// `more` (what the user can do about it, or nothing).
void reportSource(const char* cause, const char* name, const char* more = "") {
    // A carried source lies in the program's own file.
    if (sourcesCarried()) {
        say(stderr, "%s: %s in %s%s\n", cause, name, carriedFiles().program, more);
        return;
    }
    char folder[platform::CurrentDirectorySize];
    if (platform::currentDirectory(folder, sizeof folder))
        say(stderr, "%s: %s\\%s%s\n", cause, folder, name, more);
    else
        say(stderr, "%s: %s%s\n", cause, name, more);
}

// A byte count in decimal, written out here: the C runtime Windows XP ships
// (msvcrt) knows no %llu.
struct Decimal {
    explicit Decimal(uint64_t value) {
        char* at = text + sizeof text - 1;
        *at = '\0';
        do {
            *--at = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        first = static_cast<int>(at - text);
    }
    const char* str() const { return text + first; }
    char text[21];
    int first;
};

// A source the check before writing refused: which file and how, and what
// the user can do about it.
void reportChecked(const SourceReport& report) {
    if (report.verdict == SourceVerdict::Missing) {
        reportSource("Source file missing", report.name);
        return;
    }
    if (report.verdict == SourceVerdict::ArchiveDamaged) {
        say(stderr,
            "Source file damaged: %s (the files it carries are cut short or their archive is damaged); a new copy "
            "of the download is needed\n",
            report.name);
        return;
    }
    char how[160];
    switch (report.verdict) {
    case SourceVerdict::CutShort:
        std::snprintf(how, sizeof how, "cut short: %s of %s%s bytes arrived", Decimal(static_cast<uint64_t>(report.arrived)).str(),
                      report.atLeast ? "at least " : "", Decimal(static_cast<uint64_t>(report.expected)).str());
        break;
    case SourceVerdict::Changed: std::snprintf(how, sizeof how, "changed: its SHA-256 is not the one %s lists", SourceListName); break;
    case SourceVerdict::ListDamaged: std::snprintf(how, sizeof how, "cannot be read"); break;
    default: std::snprintf(how, sizeof how, "a read failed"); break;
    }
    char more[256];
    std::snprintf(more, sizeof more, " (%s); a new copy of the download or disc is needed", how);
    reportSource("Source file damaged", report.name, more);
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
    const std::size_t wordAt = folderWordAt(line);
    bool readable = true;
    if (wordAt != std::string_view::npos) {
        words = line.substr(0, wordAt);
        request.folderGiven = true;
        readable = readFolderWord(line.substr(wordAt), request.folder);
    }
    if (hasWord(words, "/?") || hasWord(words, "--help")) request.mode = StartMode::Usage;
    else if (hasWord(words, "/S")) request.mode = readable ? StartMode::Unattended : StartMode::BadFolder;
    return request;
}

int runUnattended(std::string_view folder) {
    char destPath[install::PathSize];
    if (!install::pathFits(folder)) {
        say(stderr, "Folder name too long: %.*s\n", static_cast<int>(folder.size()), folder.data());
        return finish(UnattendedFolderFault);
    }
    std::memcpy(destPath, folder.data(), folder.size());
    destPath[folder.size()] = '\0';

    // The language the wizard starts with.
    const int32_t language = English;

    // The sources against their checksums, before anything is made.
    SourceReport checked;
    if (install::checkSourceDigests(language, checked) != install::Fault::None) {
        reportChecked(checked);
        return finish(UnattendedSourceFault);
    }

    // What Next on the folder page does.
    install::InstallLedger ledger;
    if (!install::createFolderPath(destPath, ledger.made)) {
        say(stderr, "Cannot make the folder: %s\n", destPath);
        return finish(UnattendedFolderFault);
    }

    // What can be known before anything is written is found first.
    install::SpaceCheck space;
    switch (install::checkBeforeWriting(destPath, language, space)) {
    case install::Fault::SourceDamaged:
        reportSource("Source file damaged", PackageFileName);
        return finish(UnattendedSourceFault);
    case install::Fault::NoSpace:
        say(stderr, "Not enough free space in %s: %s bytes needed, %s bytes free\n", destPath,
            Decimal(space.needed).str(), Decimal(space.free).str());
        return finish(UnattendedFolderFault);
    default: break;
    }

    const char* failedSource = nullptr;
    if (install::checkSources(destPath, language, failedSource, ledger.made) != install::Fault::None) {
        reportSource("Source file missing", failedSource);
        return finish(UnattendedSourceFault);
    }

    for (int entry = 0; entry < FileTableSize; ++entry) {
        char target[install::PathSize];
        const install::Fault fault = install::installEntry(destPath, language, entry, target, ledger);
        const char* source = isReadmeEntry(entry) ? ReadmeNameByLanguage[language] : PackageFileName;
        if (fault != install::Fault::None) install::closeInstalledFiles(ledger);
        switch (fault) {
        case install::Fault::None:
            say(stdout, "%s\n", target);
            continue;
        case install::Fault::SourceMissing:
            reportSource("Source file missing", source);
            return finish(UnattendedSourceFault);
        case install::Fault::SourceDamaged:
            reportSource("Source file damaged", source);
            return finish(UnattendedSourceFault);
        case install::Fault::CannotWrite:
        case install::Fault::NoSpace:
            say(stderr, "Cannot write the file: %s\n", target);
            return finish(UnattendedFolderFault);
        case install::Fault::PathTooLong:
            say(stderr, "Path too long: %s%s%s\n", destPath, FileTable[entry].subfolder, FileTable[entry].name);
            return finish(UnattendedFolderFault);
        }
    }

    // Installed only once every file and folder is on stable storage.
    install::FlushFailure failure;
    if (install::flushInstall(ledger, destPath, install::WholeFlush, failure) != install::FlushProgress::Done) {
        say(stderr, "Cannot write the %s: %s\n", failure.folder ? "folder" : "file", failure.path);
        return finish(UnattendedFolderFault);
    }
    return finish(UnattendedInstalled);
}

int startSetup(platform::InstanceHandle instance, const char* commandLine) {
    const StartRequest request = readCommandLine(commandLine);
    // The sources of an install: the files the program carries in its own
    // file where it carries any, else the current folder's. -pack always
    // packs the current folder.
    if (request.mode == StartMode::Unattended || request.mode == StartMode::Wizard) {
        static CarriedFiles carried;
        static char program[platform::CurrentDirectorySize];
        if (platform::programFile(program, sizeof program)) findCarriedFiles(program, carried);
        useCarriedFiles(carried);
    }
    switch (request.mode) {
    case StartMode::Usage:
        platform::writeText(stdout, UsageText);
        return finish(0);
    case StartMode::Unattended:
        return runUnattended(request.folderGiven ? request.folder : std::string_view(DefaultDestPath));
    case StartMode::BadFolder:
        say(stderr, "Cannot read the folder: %s\n\n", commandLine + folderWordAt(commandLine));
        platform::writeText(stderr, UsageText);
        return finish(UnattendedBadFolder);
    case StartMode::Wizard:
    case StartMode::Pack:
        break;
    }
    return runProgram(instance, commandLine);
}
