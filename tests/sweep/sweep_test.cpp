// Sweeps of every failure point of a whole install and a whole "-pack".
//
// Each sweep runs fvsetup_faulty (the headless program with its file services
// and allocator wrapped, tests/sweep/fault_injection.h) once to count the
// points of a run, then once per point with that point failing: the k-th
// file-service call (with one of the errors its kind can have, each in
// turn), the k-th allocation,
// or a SIGKILL after the k-th frame or before the k-th call. Every run must
// end by itself with exit code 0 (a crash, a hang or a sanitizer report fails
// it), on the outcome that belongs to the point, with the files to match:
//   install: completed with every file byte-identical, or the error page of
//            the side the failing call touched (the package and the readme
//            in the source folder: the source-error page; the destination:
//            the folder-error page; the fonts and the current folder: the
//            start-up message), every file in the destination a part of what
//            it should be;
//   pack:    "Packed files successfully !" with update.dat the new package,
//            or "Unable to pack files" with the earlier update.dat
//            byte-identical (the new one where only the flush of the folder
//            after the rename failed); the packer's temporary file gone
//            either way; a failing write-back or flush never a success;
// and nothing else changed. A run that changed anything is followed by a
// clean run, which must complete with every file byte-identical.
//
// A sweep is cut into slices, one test case each, so that ctest runs them
// side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/package.h"
#include "render/fonts.h"
#include "tests/support/font_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"
#include "tests/sweep/fault_injection.h"
#include "wizard/pages.h"
#include "wizard/widgets.h"

namespace {

namespace fs = std::filesystem;
using scratch::Bytes;
using Snapshot = std::vector<std::pair<std::string, Bytes>>;
using Environment = std::vector<std::pair<std::string, std::string>>;

constexpr const char* FaultyProgram = FV_FAULTY_PROGRAM;
constexpr int NoPage = -1;
constexpr const char* PackDone = "Setup: Packed files successfully !";
constexpr const char* PackFailed = "Setup: Unable to pack files";
constexpr const char* GraphicsFailed = "Error: Unable to open graphics";
constexpr const char* ReadmeOpened = "shell: open c:\\fv00demo\\readme.txt";
const char* const StartupFailures[] = {"Error: Unable to create mouse", "Error: Unable to create keyboard",
                                       GraphicsFailed};
constexpr const char* ReadmeText = "Fieldvane 00/01 Demo\r\nThank you for trying the demo.\r\n";
constexpr const char* Destination = "drive_c/fv00demo";  // c:\fv00demo below the scratch root
constexpr const char* HarnessFolder = "harness";         // the sweep's own files, never the program's
constexpr const char* SourceList = "SHA256SUMS";          // the sources' SHA-256 list

bool isStartupFailure(const std::string& message) {
    return std::find(std::begin(StartupFailures), std::end(StartupFailures), message) != std::end(StartupFailures);
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && ::strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool isFontFile(const std::string& name) {
    return std::any_of(FontFiles, FontFiles + FontCount, [&](const char* font) { return name == font; });
}

// ---------------------------------------------------------------- the log of a counting run

struct Event {
    bool isCall = false;  // a file-service call; else an allocation
    long number = 0;      // counted from 1, calls and allocations apart
    std::string kind;
    long frame = 0;
    int page = NoPage;
    std::string subject;  // the path, or the size of an allocation
};

std::vector<Event> readLog(const std::string& path) {
    std::vector<Event> events;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string counter;
        Event e;
        if (!(words >> counter >> e.number >> e.kind >> e.frame >> e.page)) continue;
        std::getline(words >> std::ws, e.subject);
        e.isCall = counter == "call";
        events.push_back(e);
    }
    return events;
}

std::string describe(const Event& e) {
    std::ostringstream text;
    text << (e.isCall ? "call " : "allocation ") << e.number << " (" << e.kind << ' ' << e.subject << ", frame "
         << e.frame << ", page " << e.page << ')';
    return text.str();
}

// ---------------------------------------------------------------- one run of the program

struct Ending {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    bool reported = false;
    int page = NoPage;
    long frames = 0, calls = 0, allocations = 0, live = 0;
    bool fired = false, escaped = false, overran = false;
    std::vector<std::string> messages;  // message boxes, "caption: text"
    bool readmeOpened = false;
    std::string output;

    bool killed() const { return !exited && signal == SIGKILL; }
};

std::string describe(const Ending& e) {
    std::ostringstream text;
    if (e.exited)
        text << "exit " << e.exitCode;
    else
        text << "signal " << e.signal;
    text << ", page " << e.page << ", messages [";
    for (const std::string& m : e.messages) text << '"' << m << "\" ";
    text << "], readme " << (e.readmeOpened ? "opened" : "not opened");
    if (e.escaped) text << ", escaped";
    if (e.overran) text << ", overran";
    return text.str();
}

void parseOutput(Ending& e) {
    std::istringstream lines(e.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if (line.rfind("fault-report ", 0) == 0) {
            e.reported = true;
            std::istringstream fields(line.substr(13));
            std::string field;
            while (fields >> field) {
                const std::size_t equals = field.find('=');
                if (equals == std::string::npos) continue;
                const std::string name = field.substr(0, equals);
                const long value = std::strtol(field.c_str() + equals + 1, nullptr, 10);
                if (name == "page")
                    e.page = static_cast<int>(value);
                else if (name == "frames")
                    e.frames = value;
                else if (name == "calls")
                    e.calls = value;
                else if (name == "allocations")
                    e.allocations = value;
                else if (name == "fired")
                    e.fired = value != 0;
                else if (name == "live")
                    e.live = value;
                else if (name == "escaped")
                    e.escaped = value != 0;
                else if (name == "overran")
                    e.overran = value != 0;
            }
        } else if (line == ReadmeOpened) {
            e.readmeOpened = true;
        } else {
            e.messages.push_back(line);  // a sanitizer's report lands here too
        }
    }
}

// ---------------------------------------------------------------- the scratch folders

enum class PackageSize { Small, FewMiB };
enum class Package { Matching, Stale };  // update.dat packed from the loose files as they are, or earlier ones
enum class DestinationHolds { Nothing, EarlierInstall };
enum class Checksums { None, Listed };  // a SHA256SUMS of the package, the readme and the fonts, by sha256sum

// An earlier install in the destination, with traps: read-only files, and
// links where files will be written, to files that must stay as they are
// (the source folder's, one elsewhere) or to nothing.
const char* const StaleReadOnly[] = {"fv0001.exe", "data/euro.cfg", "qstart/ENG.qst", "data/kio.rgn"};
struct PlantedLink {
    const char* at;      // below the destination
    const char* target;  // below the scratch root
};
void PrintTo(const PlantedLink& link, std::ostream* os) { *os << link.at << " -> " << link.target; }

const PlantedLink PlantedLinks[] = {
    {"ip.exe", "work/ip.exe"},
    {"readme.txt", "work/readme_eng.txt"},
    {"data/weather.cfg", "elsewhere/victim.txt"},
    {"data/large.t2k", "work/update.dat"},
    {"data/pundit.cfg", "elsewhere/not-there.cfg"},
};

// The path of an entry's file below the destination, as a relative host path.
std::string installedName(int entry) {
    std::string path = std::string(FileTable[entry].subfolder) + FileTable[entry].name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path.substr(1);
}

// The loose files: small ones (one crosses the extractor's 64 KiB block, one
// is empty), or a few MiB in all for the pack's kill sweep.
std::size_t looseSize(int entry, PackageSize size) {
    if (entry == 0) return size == PackageSize::Small ? 70000 : 1536 * 1024;
    if (size == PackageSize::FewMiB && entry == 1) return 1100 * 1024;
    if (size == PackageSize::FewMiB && entry == 3) return 700 * 1024;
    return static_cast<std::size_t>(entry * 53 % 200);
}

// A source folder as the distributor ships it (the fonts, the loose files,
// readme_eng.txt, update.dat) and the drive C: the install goes to.
class Sandbox {
public:
    Sandbox(PackageSize size, Package package, DestinationHolds destination = DestinationHolds::Nothing,
            Checksums checksums = Checksums::None) {
        if (!folder.valid() || !scratch::makeFolders(harness())) return;
        if (!fontfixture::copyFontFiles(FV_GENERATED_FONT_DIR, folder.work())) return;
        for (int entry = 0; entry < FileTableSize; ++entry) {
            if (isReadmeEntry(entry)) {
                expected[entry] = Bytes(ReadmeText, ReadmeText + std::strlen(ReadmeText));
                continue;
            }
            const std::string path = folder.inWork(FileTable[entry].name);
            if (!isFontFile(FileTable[entry].name) &&
                !scratch::writeFile(path, scratch::randomBytes(looseSize(entry, size), 500u + entry)))
                return;
            expected[entry] = scratch::readFile(path);
        }
        if (!scratch::writeFile(folder.inWork("readme_eng.txt"), expected[19])) return;
        if (!packFiles()) return;
        oldPackage = scratch::readFile(folder.inWork(PackageFileName));
        if (package == Package::Stale) {
            // A loose file changed since update.dat was packed.
            expected[4] = scratch::randomBytes(looseSize(4, size) + 17, 4242);
            if (!scratch::writeFile(folder.inWork(FileTable[4].name), expected[4])) return;
        }
        newPackage = packageOf(expected);
        if (package == Package::Matching && oldPackage != newPackage) return;
        if (checksums == Checksums::Listed) {
            std::string command = "cd '" + folder.work() + "' && sha256sum update.dat readme_eng.txt";
            for (const char* font : FontFiles) command += std::string(" ") + font;
            if (std::system((command + " > " + SourceList).c_str()) != 0) return;
        }
        if (destination == DestinationHolds::EarlierInstall && !plantEarlierInstall()) return;
        initial = everything();
        ready = true;
    }

    // The destination as the sandbox was made: empty, or the earlier install
    // copied back from the harness.
    bool resetDestination() const {
        std::error_code error;
        fs::remove_all(this->destination(), error);
        if (!fs::exists(earlier())) return true;
        fs::copy(earlier(), this->destination(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        return !error;
    }

    // The package the loose files make: the lengths, then the payloads.
    static Bytes packageOf(const Bytes (&files)[FileTableSize]) {
        PackageHeader header;
        Bytes bytes(PackageHeaderSize);
        for (int entry = 0; entry < FileTableSize; ++entry)
            if (!isReadmeEntry(entry)) header.lengths[entry] = static_cast<int32_t>(files[entry].size());
        encodePackageHeader(header, bytes.data());
        for (int entry = 0; entry < FileTableSize; ++entry)
            if (!isReadmeEntry(entry)) bytes.insert(bytes.end(), files[entry].begin(), files[entry].end());
        return bytes;
    }

    std::string inRoot(const std::string& relative) const { return folder.root() + "/" + relative; }
    std::string harness() const { return inRoot(HarnessFolder); }
    std::string earlier() const { return harness() + "/earlier"; }
    std::string destination() const { return inRoot(Destination); }

    // Everything below the scratch root but the harness.
    Snapshot everything() const {
        const std::string harnessPrefix = harness() + "/";
        Snapshot all = demo::snapshot(folder.root());
        std::erase_if(all, [&](const auto& entry) { return entry.first.rfind(harnessPrefix, 0) == 0; });
        return all;
    }

    // Runs the program in the source folder with these additions to the
    // environment.
    Ending run(bool pack, const Environment& environment) const { return run(pack ? "-pack" : nullptr, environment); }

    // The same with one argument of the command line (nullptr: none).
    Ending run(const char* argument, const Environment& environment) const {
        const std::string output = harness() + "/output.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!copyRangeOffered) ::setenv("FVSETUP_NO_COPY_RANGE", "1", 1);
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            const int descriptor = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (descriptor >= 0) {
                ::dup2(descriptor, STDOUT_FILENO);
                ::dup2(descriptor, STDERR_FILENO);
            }
            ::execl(FaultyProgram, FaultyProgram, argument, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        Ending e;
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        e.exited = WIFEXITED(status);
        e.exitCode = e.exited ? WEXITSTATUS(status) : -1;
        e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        std::ifstream in(output);
        std::stringstream text;
        text << in.rdbuf();
        e.output = text.str();
        parseOutput(e);
        return e;
    }

    // The counting run: its events, and how it ended.
    std::vector<Event> count(bool pack, Ending& ending) const { return count(pack ? "-pack" : nullptr, ending); }
    std::vector<Event> count(const char* argument, Ending& ending) const {
        const std::string log = harness() + "/count.log";
        fs::remove(log);
        ending = run(argument, {{"FVSETUP_FAULT_LOG", log}});
        return readLog(log);
    }

    ScratchFolder folder;
    bool ready = false;
    bool copyRangeOffered = true;  // false: every run copies through the program's own buffers

private:
    bool plantEarlierInstall() {
        const std::string at = earlier();
        if (!scratch::makeFolders(at + "/data") || !scratch::makeFolders(at + "/qstart")) return false;
        for (int entry = 0; entry < FileTableSize; ++entry)
            if (!scratch::writeFile(at + "/" + installedName(entry), expected[entry])) return false;
        for (const char* name : StaleReadOnly)
            if (!scratch::writeText(at + "/" + name, "stale") || ::chmod((at + "/" + name).c_str(), 0444) != 0)
                return false;
        if (!scratch::makeFolders(inRoot("elsewhere")) ||
            !scratch::writeText(inRoot("elsewhere/victim.txt"), "not the installer's"))
            return false;
        for (const PlantedLink& link : PlantedLinks) {
            const std::string path = at + "/" + link.at;
            if (::unlink(path.c_str()) != 0 || ::symlink(inRoot(link.target).c_str(), path.c_str()) != 0) return false;
        }
        return resetDestination();
    }

public:
    Bytes expected[FileTableSize];  // each entry's file as installed (the readme too)
    Bytes oldPackage;               // update.dat as the folder holds it at first
    Bytes newPackage;               // update.dat as packing the loose files makes it
    Snapshot initial;
};

// ---------------------------------------------------------------- checks: each returns its problems

// What the destination holds: every file one of the table's, as much of it
// as was written (all of it when `whole`), and no other file or folder.
std::string destinationProblem(const Sandbox& s, bool whole) {
    const std::string prefix = s.destination() + "/";
    std::map<std::string, int> entries;
    for (int entry = 0; entry < FileTableSize; ++entry) entries[installedName(entry)] = entry;
    std::vector<bool> present(FileTableSize, false);
    std::string problems;
    for (const auto& [path, bytes] : demo::snapshot(s.destination())) {
        const std::string relative = path.substr(prefix.size());
        if (relative == "data/" || relative == "qstart/") continue;
        const auto found = entries.find(relative);
        if (found == entries.end()) {
            problems += "stray " + relative + "; ";
            continue;
        }
        const Bytes& want = s.expected[found->second];
        present[found->second] = true;
        const bool prefixOfIt = bytes.size() <= want.size() && std::equal(bytes.begin(), bytes.end(), want.begin());
        if (!prefixOfIt || (whole && bytes.size() != want.size())) problems += "wrong " + relative + "; ";
    }
    for (int entry = 0; whole && entry < FileTableSize; ++entry)
        if (!present[entry]) problems += "missing " + installedName(entry) + "; ";
    return problems;
}

// Changes below the scratch root outside the paths `mayChange` accepts.
std::string changedElsewhere(const Sandbox& s, const std::function<bool(const std::string&)>& mayChange) {
    Snapshot before = s.initial, after = s.everything();
    std::erase_if(before, [&](const auto& entry) { return mayChange(entry.first); });
    std::erase_if(after, [&](const auto& entry) { return mayChange(entry.first); });
    if (before == after) return "";
    std::string problems;
    auto a = before.begin(), b = after.begin();
    while (a != before.end() || b != after.end()) {
        if (b == after.end() || (a != before.end() && a->first < b->first))
            problems += "gone " + (a++)->first + "; ";
        else if (a == before.end() || b->first < a->first)
            problems += "added " + (b++)->first + "; ";
        else {
            if (a->second != b->second) problems += "changed " + a->first + "; ";
            ++a, ++b;
        }
    }
    return problems;
}

std::string outsideTheDestination(const Sandbox& s) {
    const std::string destination = s.destination();
    return changedElsewhere(s, [&](const std::string& path) { return path.rfind(destination, 0) == 0; });
}

enum class PackageState { Old, New, OldOrNew };

// The source folder after a pack: update.dat as `state` says, and besides it
// at most `leftovers` files with the packer's temporary names; nothing else
// changed.
std::string sourceAfterPack(const Sandbox& s, PackageState state, int leftovers) {
    const std::string work = s.folder.work() + "/";
    const std::string package = work + PackageFileName;
    std::string problems = changedElsewhere(s, [&](const std::string& path) {
        return path == package ||
               (path.rfind(work, 0) == 0 && startsWithIgnoringCase(path.substr(work.size()), PackageTemporaryPrefix));
    });
    bool readable = false;
    const Bytes bytes = scratch::readFile(package, &readable);
    const bool isOld = readable && bytes == s.oldPackage, isNew = readable && bytes == s.newPackage;
    if ((state == PackageState::Old && !isOld) || (state == PackageState::New && !isNew) || (!isOld && !isNew))
        problems += std::string("update.dat is ") +
                    (isOld   ? "the earlier package"
                     : isNew ? "the new package"
                             : "neither package") +
                    "; ";
    int found = 0;
    for (const std::string& name : scratch::list(s.folder.work()))
        if (startsWithIgnoringCase(name, PackageTemporaryPrefix)) ++found;
    if (found > leftovers) problems += std::to_string(found) + " temporary files left; ";
    return problems;
}

// ---------------------------------------------------------------- where a failure belongs

enum class Side { Startup, Source, Destination, Interface, Pack, Unknown };

const char* nameOf(Side side) {
    switch (side) {
    case Side::Startup:
        return "start-up";
    case Side::Source:
        return "source";
    case Side::Destination:
        return "destination";
    case Side::Interface:
        return "interface";
    case Side::Pack:
        return "pack";
    default:
        return "unknown";
    }
}

// The fonts are read by their full path in the start-up folder, the packer's
// and the installer's source files by their bare names.
bool isFontPath(const std::string& path) {
    return path.find(":\\") != std::string::npos && path.size() > 4 && path.substr(path.size() - 4) == ".fnt";
}
bool isBareName(const std::string& path) { return !path.empty() && path.find_first_of(":\\/") == std::string::npos; }
// The SHA-256 list beside the sources is read by its bare name for the
// check of the package and the readme (a source), by its full path in the
// start-up folder for the check of the fonts (start-up).
bool isStartupListPath(const std::string& path) {
    const std::string tail = std::string("\\") + SourceList;
    return path.find(":\\") != std::string::npos && path.size() > tail.size() &&
           path.substr(path.size() - tail.size()) == tail;
}

// The program's own file, where it looks for the files a download carries
// (the sweep's program carries none: a failure there changes nothing).
bool isProgramPath(const std::string& path) {
    const std::string tail = "\\fvsetup_faulty";
    return path.size() > tail.size() && path.substr(path.size() - tail.size()) == tail;
}

Side installSideOfCall(const Event& call) {
    if (isProgramPath(call.subject)) return Side::Startup;
    if (startsWithIgnoringCase(call.subject, "c:\\fv00demo")) return Side::Destination;
    // The folders flushed above the destination hold the folders made for it.
    if (call.kind == "flush-folder" && startsWithIgnoringCase(call.subject, "c:\\")) return Side::Destination;
    if (call.kind == "current-directory" || isFontPath(call.subject) || isStartupListPath(call.subject))
        return Side::Startup;
    if (call.subject == PackageFileName || call.subject == "readme_eng.txt" || call.subject == SourceList)
        return Side::Source;
    return Side::Unknown;
}

// Allocations: before the first frame, start-up; the copy buffers of the
// install, the destination (as running out of memory counts for the
// extractor); a widget, the interface.
Side installSideOfAllocation(const Event& allocation) {
    if (allocation.frame == 0) return Side::Startup;
    const long size = std::strtol(allocation.subject.c_str(), nullptr, 10);
    if (size == ExtractBufferSize && allocation.page == InstallingPage) return Side::Destination;
    if (size == static_cast<long>(sizeof(Widget))) return Side::Interface;
    return Side::Unknown;
}

// A completed install: the last page, Finish opened the readme, no message.
bool completed(const Ending& e) { return e.page == CompletedPage && e.readmeOpened && e.messages.empty(); }

// Whether an install that did not complete ended where a failure of `side`
// belongs.
bool endedWhereItBelongs(Side side, const Ending& e) {
    if (e.readmeOpened) return false;
    switch (side) {
    case Side::Startup:
        return e.page == NoPage && e.messages.size() <= 1 && (e.messages.empty() || isStartupFailure(e.messages[0]));
    case Side::Source:
        return e.page == SourceErrorPage && e.messages.empty() && !e.escaped;
    case Side::Destination:
        return e.page == FolderErrorPage && e.messages.empty() && !e.escaped;
    case Side::Interface:
        return e.escaped && e.messages.empty();
    default:
        return false;
    }
}

// ---------------------------------------------------------------- the sweeps

enum class Sweep {
    InstallCalls,        // every file-service call of an install (a kind's calls take its errors in turn)
    InstallAllocations,  // every allocation of an install
    InstallFrameKills,   // SIGKILL after every frame of an install
    InstallCallKills,    // SIGKILL before every file-service call of an install
    ReinstallCalls,      // every file-service call of an install over an earlier one with traps in it
                         // (this one and InstallCallKills copy through the program's buffers, not the system's copy)
    PackCalls,           // every file-service call of a pack
    PackAllocations,     // every allocation of a pack, up to its end
    PackCallKills,       // SIGKILL before every file-service call of a pack
    LargePackKills,      // SIGKILL at evenly spaced calls of a pack of a few MiB
    UnattendedCalls,     // every file-service call of /S from a folder with a SHA256SUMS, through the
                         // program's own buffers (so that every read of the package is a read)
};

// The points of the few-MiB pack that LargePackKills visits.
constexpr long LargePackKillPoints = 48;

struct Slice {
    Sweep sweep;
    int index;
    int count;  // the sweep's slices: slice i visits points i, i + count, ...
};

std::string nameOf(const Slice& slice) {
    static const char* const names[] = {"InstallCalls",     "InstallAllocations", "InstallFrameKills",
                                        "InstallCallKills", "ReinstallCalls",     "PackCalls",
                                        "PackAllocations",  "PackCallKills",      "LargePackKills",
                                        "UnattendedCalls"};
    return std::string(names[static_cast<int>(slice.sweep)]) + "_" + std::to_string(slice.index);
}

void PrintTo(const Slice& slice, std::ostream* os) { *os << nameOf(slice); }

bool isPackSweep(Sweep sweep) { return sweep >= Sweep::PackCalls && sweep <= Sweep::LargePackKills; }
bool isUnattendedSweep(Sweep sweep) { return sweep == Sweep::UnattendedCalls; }

// One failure point: what to set, and what it hits.
struct Point {
    Environment environment;
    std::string description;
    Side side = Side::Unknown;
    bool kill = false;
    bool mustFail = false;      // a failed flush: never a success
    bool afterReplace = false;  // the pack's call after its new package was renamed onto update.dat
    std::string subject = {};   // the path the failing call was given
};

// Runs and judges the points of a sweep.
class SweepFixture : public ::testing::Test {
protected:
    // The install went wrong at a point: the ending, the destination and
    // everything else, then a clean install.
    void judgeInstall(const Point& point, const Ending& e) {
        std::string problems;
        if (point.kill) {
            if (!e.killed()) problems += "not killed: " + describe(e) + "; ";
            if (!overEarlierInstall) problems += destinationProblem(*sandbox, false);
        } else {
            if (!e.exited || e.exitCode != 0 || !e.reported)
                problems += "ended badly: " + describe(e) + "\n" + e.output;
            if (!e.fired) problems += "the fault was not injected; ";
            if (e.overran) problems += "did not end by itself; ";
            if (e.live != 0) problems += std::to_string(e.live) + " blocks left allocated; ";
            // Over an earlier install, files not reached yet are the earlier ones.
            if (completed(e) && point.mustFail)
                problems += "a flush that failed ended as a completed install; ";
            else if (completed(e))
                problems += destinationProblem(*sandbox, true);
            else if (endedWhereItBelongs(point.side, e))
                problems += overEarlierInstall ? "" : destinationProblem(*sandbox, false);
            else
                problems += std::string("ended on ") + describe(e) + ", not where a " + nameOf(point.side) +
                            " failure belongs; ";
        }
        problems += outsideTheDestination(*sandbox);
        EXPECT_EQ(problems, "") << point.description;

        if (needsCleanRun()) {
            const Ending clean = sandbox->run(false, {});
            EXPECT_TRUE(completed(clean) && clean.exitCode == 0)
                << "clean install after " << point.description << ": " << describe(clean);
            EXPECT_EQ(destinationProblem(*sandbox, true) + outsideTheDestination(*sandbox), "")
                << "clean install after " << point.description;
        }
        ASSERT_TRUE(sandbox->resetDestination());
        ASSERT_TRUE(sandbox->everything() == sandbox->initial) << "the scratch folders could not be set back";
    }

    // /S went wrong at a point: exit code 0 with every file installed, or
    // the code of the side the failing call touched with one line that
    // names the file (2, a source: the package, the readme or their list)
    // or the destination's path (3); every file in the destination a part
    // of what it should be; then a clean /S.
    void judgeUnattended(const Point& point, const Ending& e) {
        std::string problems;
        if (!e.exited || !e.reported) problems += "ended badly: " + describe(e) + "\n" + e.output;
        if (!e.fired) problems += "the fault was not injected; ";
        if (e.page != NoPage) problems += "a page was shown; ";
        std::vector<std::string> causes;
        for (const std::string& line : e.messages)
            if (line.rfind("c:\\fv00demo\\", 0) != 0) causes.push_back(line);  // not a file installed
        const std::string cause = causes.size() == 1 ? causes[0] : std::string();
        if (e.exitCode == 0) {
            if (point.mustFail) problems += "a flush that failed ended as installed; ";
            if (!causes.empty()) problems += "installed, yet said: " + causes[0] + "; ";
            problems += destinationProblem(*sandbox, true);
        } else if (point.side == Side::Source) {
            // A copy between streams names its source first ("update.dat -> c:\...").
            const std::string named = "\\" + point.subject.substr(0, point.subject.find(" -> "));
            if (e.exitCode != 2 || cause.rfind("Source file ", 0) != 0 || cause.find(named) == std::string::npos)
                problems += "not exit 2 naming " + point.subject + ": " + describe(e) + "; ";
            problems += destinationProblem(*sandbox, false);
        } else if (point.side == Side::Destination) {
            if (e.exitCode != 3 || cause.find("c:\\") == std::string::npos)
                problems += "not exit 3 naming the destination: " + describe(e) + "; ";
            problems += destinationProblem(*sandbox, false);
        } else {
            problems += "ended with " + describe(e) + ", not where a " + nameOf(point.side) + " failure belongs; ";
        }
        problems += outsideTheDestination(*sandbox);
        EXPECT_EQ(problems, "") << point.description;

        if (needsCleanRun()) {
            const Ending clean = sandbox->run("/S", {});
            EXPECT_EQ(clean.exitCode, 0) << "clean /S after " << point.description << ": " << describe(clean);
            EXPECT_EQ(destinationProblem(*sandbox, true) + outsideTheDestination(*sandbox), "")
                << "clean /S after " << point.description;
        }
        ASSERT_TRUE(sandbox->resetDestination());
        ASSERT_TRUE(sandbox->everything() == sandbox->initial) << "the scratch folders could not be set back";
    }

    // The pack went wrong at a point: its message, update.dat and the rest
    // of the source folder, then a clean pack.
    void judgePack(const Point& point, const Ending& e) {
        std::string problems;
        if (point.kill) {
            if (!e.killed()) problems += "not killed: " + describe(e) + "; ";
            problems += sourceAfterPack(*sandbox, PackageState::OldOrNew, 1);
        } else {
            if (!e.exited || e.exitCode != 0 || !e.reported)
                problems += "ended badly: " + describe(e) + "\n" + e.output;
            if (!e.fired) problems += "the fault was not injected; ";
            if (e.live != 0) problems += std::to_string(e.live) + " blocks left allocated; ";
            if (e.page != NoPage) problems += "a page was shown; ";
            const std::vector<std::string>& m = e.messages;
            // The pack's message, then at most a start-up failure of the
            // wizard's own (the fonts are loaded after the pack).
            const bool startupAfter = m.size() == 1 || (m.size() == 2 && isStartupFailure(m[1]));
            // Once the new package stands at update.dat, a failure can no
            // longer give the old one back.
            if (point.mustFail && !m.empty() && m[0] == PackDone)
                problems += "a flush that failed ended as a pack done; ";
            else if (point.side == Side::Pack && m.size() == 1 && m[0] == PackFailed)
                problems += sourceAfterPack(*sandbox, point.afterReplace ? PackageState::New : PackageState::Old, 0);
            else if ((point.side == Side::Pack ? m.size() == 1 : startupAfter) && !m.empty() && m[0] == PackDone)
                problems += sourceAfterPack(*sandbox, PackageState::New, 0);
            else if (point.side == Side::Startup && m.size() <= 1 && (m.empty() || isStartupFailure(m[0])))
                problems += sourceAfterPack(*sandbox, PackageState::Old, 0);  // ended before it packed
            else
                problems += std::string("ended with ") + describe(e) + ", not where a " + nameOf(point.side) +
                            " failure belongs; ";
        }
        EXPECT_EQ(problems, "") << point.description;

        if (needsCleanRun()) {
            const Ending clean = sandbox->run(true, {});
            EXPECT_TRUE(clean.exitCode == 0 && clean.messages == std::vector<std::string>{PackDone})
                << "clean pack after " << point.description << ": " << describe(clean);
            EXPECT_EQ(sourceAfterPack(*sandbox, PackageState::New, 0), "") << "clean pack after " << point.description;
        }
        // Back to the folder as it was for the next point.
        ASSERT_TRUE(scratch::writeFile(sandbox->folder.inWork(PackageFileName), sandbox->oldPackage));
        for (const std::string& name : scratch::list(sandbox->folder.work()))
            if (startsWithIgnoringCase(name, PackageTemporaryPrefix)) fs::remove(sandbox->folder.inWork(name));
        ASSERT_TRUE(sandbox->everything() == sandbox->initial) << "the source folder could not be set back";
    }

    // A run that changed nothing leaves the state whose clean run the
    // counting run was; a state whose clean run was seen before needs no
    // second one (runs are deterministic).
    bool needsCleanRun() {
        const Snapshot now = sandbox->everything();
        if (now == sandbox->initial) return false;
        uint64_t hash = 14695981039346656037ull;  // FNV-1a over names and bytes
        auto mix = [&hash](const uint8_t* bytes, std::size_t size) {
            for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
        };
        for (const auto& [path, bytes] : now) {
            mix(reinterpret_cast<const uint8_t*>(path.c_str()), path.size() + 1);
            const uint64_t size = bytes.size();
            mix(reinterpret_cast<const uint8_t*>(&size), sizeof size);
            mix(bytes.data(), bytes.size());
        }
        return cleanRunStates.insert(hash).second;
    }

    // How the runs ended: "completed", "page 5", "killed", ...
    std::string outcomeOf(const Ending& e) const {
        if (e.killed()) return "killed";
        if (completed(e)) return "completed";
        if (e.escaped) return "escaped";
        if (!e.messages.empty()) return e.messages.back();
        return "page " + std::to_string(e.page);
    }

    std::unique_ptr<Sandbox> sandbox;
    std::map<std::string, long> outcomes;
    std::set<uint64_t> cleanRunStates;
    bool overEarlierInstall = false;
};

class Sweeps : public SweepFixture, public ::testing::WithParamInterface<Slice> {};

// The points of a sweep, from its counting run.
std::vector<Point> pointsOf(Sweep sweep, const std::vector<Event>& events, const Ending& reference) {
    std::vector<Point> points;
    const bool pack = isPackSweep(sweep);
    // The packer's calls are those with bare names, from its first to its
    // last; allocations between them are the packer's too.
    std::size_t firstPacking = events.size(), lastPacking = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].isCall && isBareName(events[i].subject)) {
            firstPacking = std::min(firstPacking, i);
            lastPacking = i;
        }
    }
    // The rename of the pack's new package onto update.dat.
    std::size_t replacing = events.size();
    for (std::size_t i = firstPacking; i <= lastPacking && i < events.size(); ++i)
        if (events[i].isCall && events[i].kind == "rename" &&
            events[i].subject.size() > std::strlen(PackageFileName) + 4 &&
            events[i].subject.substr(events[i].subject.size() - std::strlen(PackageFileName) - 4) ==
                std::string(" -> ") + PackageFileName)
            replacing = i;
    auto packSide = [&](std::size_t i) {
        const Event& e = events[i];
        if (i >= firstPacking && i <= lastPacking) return Side::Pack;
        if (e.kind == "current-directory" || isFontPath(e.subject) || isStartupListPath(e.subject) || !e.isCall)
            return Side::Startup;
        return Side::Unknown;
    };
    std::map<std::string, int> callsOfKind;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        const std::string number = std::to_string(e.number);
        const Side side = pack ? packSide(i) : e.isCall ? installSideOfCall(e) : installSideOfAllocation(e);
        switch (sweep) {
        case Sweep::InstallCalls:
        case Sweep::ReinstallCalls:
        case Sweep::UnattendedCalls:
        case Sweep::PackCalls: {
            if (!e.isCall) break;
            // The calls of a kind take its errors in turn.
            const faults::KindErrors* errors = faults::errorsOf(e.kind.c_str());
            if (!errors) {
                points.push_back({{}, describe(e) + ": a kind of call the sweep does not know", Side::Unknown, false});
                break;
            }
            int offered = 0;
            while (offered < 3 && errors->errors[offered]) ++offered;
            const char* error = errors->errors[callsOfKind[e.kind]++ % offered];
            // The system's copy fails on the side its error names.
            const Side copySide = std::strcmp(error, "ESPIPE") == 0 ? Side::Source : Side::Destination;
            points.push_back({{{"FVSETUP_FAULT_CALL", number}, {"FVSETUP_FAULT_ERROR", error}},
                              describe(e) + " failing with " + error,
                              e.kind == "copy-range" && !pack ? copySide : side,
                              false,
                              faults::isFlushKind(e.kind.c_str()),
                              pack && i > replacing && side == Side::Pack,
                              e.subject});
            break;
        }
        case Sweep::InstallAllocations:
            if (!e.isCall)
                points.push_back({{{"FVSETUP_FAULT_ALLOCATION", number}}, describe(e) + " failing", side, false});
            break;
        case Sweep::PackAllocations:
            // Up to the end of the pack: what follows it is the wizard's
            // start-up, whose allocations InstallAllocations fails one by
            // one in the same order.
            if (!e.isCall && i < lastPacking)
                points.push_back({{{"FVSETUP_FAULT_ALLOCATION", number}}, describe(e) + " failing", side, false});
            break;
        case Sweep::InstallCallKills:
        case Sweep::PackCallKills:
            if (e.isCall)
                points.push_back({{{"FVSETUP_KILL_CALL", number}}, "killed before " + describe(e), side, true});
            break;
        case Sweep::InstallFrameKills:
        case Sweep::LargePackKills:
            break;
        }
    }
    if (sweep == Sweep::LargePackKills) {
        std::vector<const Event*> calls;
        for (const Event& e : events)
            if (e.isCall) calls.push_back(&e);
        const long count = static_cast<long>(calls.size());
        for (long i = 0; count > 0 && i < LargePackKillPoints; ++i) {
            const Event& e = *calls[static_cast<std::size_t>(i * (count - 1) / (LargePackKillPoints - 1))];
            points.push_back({{{"FVSETUP_KILL_CALL", std::to_string(e.number)}},
                              "killed before " + describe(e),
                              Side::Unknown,
                              true});
        }
    }
    if (sweep == Sweep::InstallFrameKills) {
        for (long frame = 1; frame <= reference.frames; ++frame)
            points.push_back({{{"FVSETUP_KILL_AT_FRAME", std::to_string(frame)}},
                              "killed at the start of frame " + std::to_string(frame),
                              Side::Unknown,
                              true});
    }
    return points;
}

TEST_P(Sweeps, EveryPointEndsWhereItBelongs) {
    const Slice slice = GetParam();
    const bool pack = isPackSweep(slice.sweep);
    const bool unattended = isUnattendedSweep(slice.sweep);
    const char* const argument = pack ? "-pack" : unattended ? "/S" : nullptr;
    const auto started = std::chrono::steady_clock::now();
    overEarlierInstall = slice.sweep == Sweep::ReinstallCalls;
    sandbox =
        std::make_unique<Sandbox>(slice.sweep == Sweep::LargePackKills ? PackageSize::FewMiB : PackageSize::Small,
                                  pack ? Package::Stale : Package::Matching,
                                  overEarlierInstall ? DestinationHolds::EarlierInstall : DestinationHolds::Nothing,
                                  unattended ? Checksums::Listed : Checksums::None);
    ASSERT_TRUE(sandbox->ready);
    sandbox->copyRangeOffered = slice.sweep != Sweep::ReinstallCalls && slice.sweep != Sweep::InstallCallKills &&
                                slice.sweep != Sweep::UnattendedCalls;

    // The counting run: a whole install or pack without faults.
    Ending reference;
    const std::vector<Event> events = sandbox->count(argument, reference);
    ASSERT_TRUE(reference.exited && reference.exitCode == 0 && reference.reported) << reference.output;
    long calls = 0, allocations = 0;
    for (const Event& e : events) (e.isCall ? calls : allocations)++;
    ASSERT_EQ(calls, reference.calls) << "the log holds every call";
    ASSERT_EQ(allocations, reference.allocations) << "the log holds every allocation";
    if (pack) {
        ASSERT_EQ(reference.messages, std::vector<std::string>{PackDone});
        ASSERT_EQ(sourceAfterPack(*sandbox, PackageState::New, 0), "");
        ASSERT_TRUE(scratch::writeFile(sandbox->folder.inWork(PackageFileName), sandbox->oldPackage));
    } else if (unattended) {
        ASSERT_EQ(reference.exitCode, 0) << describe(reference);
        ASSERT_EQ(destinationProblem(*sandbox, true) + outsideTheDestination(*sandbox), "");
        ASSERT_TRUE(sandbox->resetDestination());
        // The package and the readme are read whole by the check before the
        // first write into the destination, and read again after it: the
        // sweep fails both kinds of read.
        std::size_t firstWrite = events.size();
        for (std::size_t i = 0; i < events.size() && firstWrite == events.size(); ++i)
            if (events[i].isCall && events[i].kind == "open" && startsWithIgnoringCase(events[i].subject, "c:\\fv00demo"))
                firstWrite = i;
        for (const char* source : {PackageFileName, "readme_eng.txt"}) {
            long before = 0, after = 0;
            for (std::size_t i = 0; i < events.size(); ++i)
                if (events[i].isCall && events[i].kind == "read" && events[i].subject == source) ++(i < firstWrite ? before : after);
            EXPECT_GT(before, 0) << source << " is not read by the check";
            EXPECT_GT(after, 0) << source << " is not read by the install";
        }
    } else {
        ASSERT_TRUE(completed(reference)) << describe(reference);
        ASSERT_EQ(destinationProblem(*sandbox, true) + outsideTheDestination(*sandbox), "");
        ASSERT_TRUE(sandbox->resetDestination());
    }
    // The wrapper sees every kind of call the run makes.
    std::vector<std::string> kinds;
    for (const Event& e : events)
        if (e.isCall && std::find(kinds.begin(), kinds.end(), e.kind) == kinds.end()) kinds.push_back(e.kind);
    std::sort(kinds.begin(), kinds.end());
    std::vector<std::string> expectedKinds =
        pack ? std::vector<std::string>{"close", "close-descriptor", "copy-range", "current-directory", "flush",
                                        "flush-folder", "open", "open-descriptor", "read", "remove", "rename",
                                        "seek", "start-write-back", "write"}
             : std::vector<std::string>{"change-mode",
                                        "close",
                                        "copy-range",
                                        "current-directory",
                                        "file-space",
                                        "flush",
                                        "flush-folder",
                                        "free-space",
                                        "make-directory",
                                        "open",
                                        "open-descriptor",
                                        "read",
                                        "remove",
                                        "seek",
                                        "start-write-back",
                                        "write"};
    if (unattended) {
        // No start-up folder is asked for, and /S's checks and copies are the wizard's.
        std::erase(expectedKinds, "current-directory");
        expectedKinds.push_back("write");
        std::sort(expectedKinds.begin(), expectedKinds.end());
    }
    if (overEarlierInstall) std::erase(expectedKinds, "make-directory");         // the folders are there
    if (!pack && sandbox->copyRangeOffered) std::erase(expectedKinds, "write");  // all of it copied by the system
    expectedKinds.erase(std::unique(expectedKinds.begin(), expectedKinds.end()), expectedKinds.end());
    ASSERT_EQ(kinds, expectedKinds);

    const std::vector<Point> points = pointsOf(slice.sweep, events, reference);
    ASSERT_FALSE(points.empty());
    long visited = 0;
    for (std::size_t i = static_cast<std::size_t>(slice.index); i < points.size();
         i += static_cast<std::size_t>(slice.count)) {
        const Point& point = points[i];
        ASSERT_NE(point.side == Side::Unknown && !point.kill, true) << point.description << ": which side is it on?";
        const Ending e = sandbox->run(argument, point.environment);
        ++outcomes[outcomeOf(e)];
        if (pack)
            judgePack(point, e);
        else if (unattended)
            judgeUnattended(point, e);
        else
            judgeInstall(point, e);
        if (HasFatalFailure()) return;
        ++visited;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string endings;
    for (const auto& [outcome, times] : outcomes) endings += " [" + outcome + "] " + std::to_string(times);
    std::printf("%s: %ld of %zu points (calls %ld, allocations %ld, frames %ld), %.1f s; endings:%s\n",
                nameOf(slice).c_str(), visited, points.size(), calls, allocations, reference.frames, seconds,
                endings.c_str());
}

// The slices of each sweep, by its number of points.
std::vector<Slice> allSlices() {
    const std::pair<Sweep, int> sweeps[] = {
        {Sweep::InstallCalls, 4},     {Sweep::InstallAllocations, 8}, {Sweep::InstallFrameKills, 1},
        {Sweep::InstallCallKills, 4}, {Sweep::ReinstallCalls, 4},     {Sweep::PackCalls, 2},
        {Sweep::PackAllocations, 1},  {Sweep::PackCallKills, 2},      {Sweep::LargePackKills, 1},
        {Sweep::UnattendedCalls, 4},
    };
    std::vector<Slice> slices;
    for (const auto& [sweep, count] : sweeps)
        for (int i = 0; i < count; ++i) slices.push_back({sweep, i, count});
    return slices;
}

INSTANTIATE_TEST_SUITE_P(Slices, Sweeps, ::testing::ValuesIn(allSlices()),
                         [](const ::testing::TestParamInfo<Slice>& info) { return nameOf(info.param); });

}  // namespace

// ---------------------------------------------------------------- points that found faults

namespace {

// Over an earlier install with links planted where files go: the removal of
// a link fails (as it does in a folder the user may not change). The file
// was then written through the link: into the package, the source readme,
// a file elsewhere, or a new file outside. Now the install stops on the
// folder-error page with everything outside the destination as it was.
class FailedRemovalOfAPlantedLink : public SweepFixture, public ::testing::WithParamInterface<PlantedLink> {};

TEST_P(FailedRemovalOfAPlantedLink, WritesNothingThroughIt) {
    const std::string link = GetParam().at;
    overEarlierInstall = true;
    sandbox = std::make_unique<Sandbox>(PackageSize::Small, Package::Matching, DestinationHolds::EarlierInstall);
    ASSERT_TRUE(sandbox->ready);
    Ending reference;
    const std::vector<Event> events = sandbox->count(false, reference);
    ASSERT_TRUE(completed(reference)) << describe(reference);
    ASSERT_TRUE(sandbox->resetDestination());

    std::string target = "c:\\fv00demo\\" + link;
    std::replace(target.begin(), target.end(), '/', '\\');
    const auto removal = std::find_if(events.begin(), events.end(), [&](const Event& e) {
        return e.isCall && e.kind == "remove" && e.subject == target;
    });
    ASSERT_NE(removal, events.end()) << "no removal of " << target;
    const Point point{{{"FVSETUP_FAULT_CALL", std::to_string(removal->number)}, {"FVSETUP_FAULT_ERROR", "EACCES"}},
                      describe(*removal) + " failing with EACCES",
                      Side::Destination,
                      false};
    const Ending e = sandbox->run(false, point.environment);
    EXPECT_EQ(e.page, FolderErrorPage) << describe(e);
    EXPECT_TRUE(fs::is_symlink(sandbox->destination() + "/" + link)) << "the link is left as it was";
    judgeInstall(point, e);
}

INSTANTIATE_TEST_SUITE_P(Regressions, FailedRemovalOfAPlantedLink, ::testing::ValuesIn(PlantedLinks),
                         [](const ::testing::TestParamInfo<PlantedLink>& info) {
                             std::string name = info.param.at;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

}  // namespace

// ---------------------------------------------------------------- the order of the calls

namespace {

// On the host a removal ignores a file's permissions, so only the order of
// the calls shows that a file left read-only by an earlier install is made
// writable before it is removed: for every target, the call just before
// its first removal is the change of mode to read and write on that same
// path.
class CallOrder : public SweepFixture {};

TEST_F(CallOrder, EveryTargetIsMadeWritableRightBeforeItIsRemoved) {
    overEarlierInstall = true;
    sandbox = std::make_unique<Sandbox>(PackageSize::Small, Package::Matching, DestinationHolds::EarlierInstall);
    ASSERT_TRUE(sandbox->ready);
    Ending ending;
    std::vector<Event> calls = sandbox->count(false, ending);
    ASSERT_TRUE(completed(ending)) << describe(ending);
    std::erase_if(calls, [](const Event& e) { return !e.isCall; });
    for (int entry = 0; entry < FileTableSize; ++entry) {
        std::string target = "c:\\fv00demo\\" + installedName(entry);
        std::replace(target.begin(), target.end(), '/', '\\');
        SCOPED_TRACE(target);
        const auto removal = std::find_if(calls.begin(), calls.end(), [&](const Event& e) {
            return e.kind == "remove" && e.subject == target;
        });
        ASSERT_NE(removal, calls.end()) << "never removed";
        ASSERT_NE(removal, calls.begin());
        const Event& before = *(removal - 1);
        EXPECT_EQ(before.kind, "change-mode") << describe(before);
        EXPECT_EQ(before.subject, target) << describe(before);
    }
}

}  // namespace

// ---------------------------------------------------------------- the pack on stable storage

namespace {

// The position in `calls` of the first call of this kind on this subject
// after `from`; calls.size() when there is none.
std::size_t findCall(const std::vector<Event>& calls, std::size_t from, const std::string& kind,
                     const std::string& subject) {
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].kind == kind && calls[i].subject == subject) return i;
    return calls.size();
}

// The new package is copied by the system where it offers that, its
// write-back started as it goes, flushed before it is closed (a write-back
// error is seen through the stream that wrote) and renamed over update.dat,
// and the folder flushed after the rename: only then the success.
class PackOrder : public SweepFixture {};

TEST_F(PackOrder, TheNewPackageIsFlushedBeforeItReplacesUpdateDatAndTheFolderAfter) {
    sandbox = std::make_unique<Sandbox>(PackageSize::Small, Package::Stale);
    ASSERT_TRUE(sandbox->ready);
    Ending ending;
    std::vector<Event> calls = sandbox->count(true, ending);
    ASSERT_EQ(ending.messages, std::vector<std::string>{PackDone}) << describe(ending);
    std::erase_if(calls, [](const Event& e) { return !e.isCall; });

    const std::string temporary = std::string(PackageTemporaryPrefix) + "0";
    const std::size_t created = findCall(calls, 0, "open", temporary);
    ASSERT_LT(created, calls.size()) << "the new package is never created";
    const std::size_t flushed = findCall(calls, created, "flush", temporary);
    const std::size_t closed = findCall(calls, created, "close", temporary);
    const std::size_t renamed = findCall(calls, created, "rename", temporary + " -> " + PackageFileName);
    const std::size_t folderFlushed = findCall(calls, renamed, "flush-folder", ".");
    ASSERT_LT(renamed, calls.size()) << "never renamed onto update.dat";
    EXPECT_LT(flushed, closed) << "the package is flushed before it is closed";
    EXPECT_LT(closed, renamed);
    EXPECT_LT(folderFlushed, calls.size()) << "the folder is flushed after the rename";

    // Every loose file with bytes is copied by the system, none read by the
    // program, and the package's write-back is started after each.
    int copies = 0, starts = 0;
    for (std::size_t i = created; i < flushed && i < calls.size(); ++i) {
        const Event& e = calls[i];
        if (e.kind == "read") ADD_FAILURE() << "read by the program: " << describe(e);
        if (e.kind == "copy-range") {
            ++copies;
            EXPECT_EQ(e.subject.substr(e.subject.size() - temporary.size()), temporary) << describe(e);
            // (The stream's buffered header goes out within the first copy.)
            std::size_t next = i + 1;
            while (next < calls.size() && calls[next].kind == "write" && calls[next].subject == temporary) ++next;
            ASSERT_LT(next, calls.size());
            EXPECT_EQ(calls[next].kind, "start-write-back") << "after " << describe(e);
        }
        if (e.kind == "start-write-back") {
            ++starts;
            EXPECT_EQ(e.subject, temporary);
        }
    }
    int withBytes = 0;
    for (int entry = 0; entry < FileTableSize; ++entry)
        if (!isReadmeEntry(entry) && !sandbox->expected[entry].empty()) ++withBytes;
    EXPECT_EQ(copies, withBytes);
    EXPECT_EQ(starts, withBytes);
    // Nothing of the pack after the folder's flush: the message follows it.
    for (std::size_t i = folderFlushed + 1; i < calls.size(); ++i)
        EXPECT_FALSE(isBareName(calls[i].subject)) << "after the folder's flush: " << describe(calls[i]);
}

// A flush of the pack that fails: "Unable to pack files", the temporary
// file removed, and the earlier update.dat as it was where the failure came
// before the rename; after it (the folder's flush), the new package stands
// whole at update.dat but the pack is still no success. The control: the
// same run without the fault packs.
struct PackFlushFault {
    const char* kind;
    const char* error;
    PackageState left;
};
void PrintTo(const PackFlushFault& f, std::ostream* os) { *os << f.kind << ' ' << f.error; }

class FailingPackFlush : public SweepFixture, public ::testing::WithParamInterface<PackFlushFault> {};

TEST_P(FailingPackFlush, IsAFailedPack) {
    const PackFlushFault& fault = GetParam();
    sandbox = std::make_unique<Sandbox>(PackageSize::FewMiB, Package::Stale);
    ASSERT_TRUE(sandbox->ready);
    Ending reference;
    const std::vector<Event> events = sandbox->count(true, reference);
    ASSERT_EQ(reference.messages, std::vector<std::string>{PackDone}) << describe(reference);
    ASSERT_EQ(sourceAfterPack(*sandbox, PackageState::New, 0), "");
    ASSERT_TRUE(scratch::writeFile(sandbox->folder.inWork(PackageFileName), sandbox->oldPackage));

    // The last call of the kind: the pack's flush of the package, its last
    // write-back start, the folder's flush.
    const auto call = std::find_if(events.rbegin(), events.rend(),
                                   [&](const Event& e) { return e.isCall && e.kind == fault.kind; });
    ASSERT_NE(call, events.rend()) << "no " << fault.kind << " call";
    const Ending e = sandbox->run(
        true, {{"FVSETUP_FAULT_CALL", std::to_string(call->number)}, {"FVSETUP_FAULT_ERROR", fault.error}});
    EXPECT_TRUE(e.fired);
    EXPECT_EQ(e.exitCode, 0) << describe(e);
    EXPECT_EQ(e.messages, std::vector<std::string>{PackFailed}) << describe(e);
    EXPECT_EQ(sourceAfterPack(*sandbox, fault.left, 0), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingPackFlush,
                         ::testing::Values(PackFlushFault{"flush", "EIO", PackageState::Old},
                                           PackFlushFault{"flush", "ENOSPC", PackageState::Old},
                                           PackFlushFault{"start-write-back", "EIO", PackageState::Old},
                                           PackFlushFault{"flush-folder", "EIO", PackageState::New}),
                         [](const ::testing::TestParamInfo<PackFlushFault>& info) {
                             std::string name = std::string(info.param.kind) + "_" + info.param.error;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

// ---------------------------------------------------------------- the flushes

namespace {

// Nothing is reported installed before it is on stable storage: every
// installed file is flushed once, after the last write of the install, and
// then every folder it wrote into or made a folder in, children before
// parents; all of it in the wizard's last frame on the installing page, or
// in /S before it exits.
class Flushes : public SweepFixture, public ::testing::WithParamInterface<DestinationHolds> {};

void PrintTo(DestinationHolds holds, std::ostream* os) {
    *os << (holds == DestinationHolds::Nothing ? "nothing" : "an earlier install");
}

std::string targetOf(int entry) {
    std::string target = "c:\\fv00demo\\" + installedName(entry);
    std::replace(target.begin(), target.end(), '/', '\\');
    return target;
}

void expectFlushedAfterTheLastWrite(const std::vector<Event>& events, bool fresh, int page) {
    std::vector<Event> calls = events;
    std::erase_if(calls, [](const Event& e) { return !e.isCall; });
    std::size_t lastWrite = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if ((calls[i].kind == "write" || calls[i].kind == "copy-range") && calls[i].subject.find("c:\\fv00demo") != std::string::npos)
            lastWrite = i;
    ASSERT_GT(lastWrite, 0u) << "no write into the destination";

    std::vector<std::string> filesFlushed, foldersFlushed;
    std::size_t lastFileFlush = 0, firstFolderFlush = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Event& e = calls[i];
        if (e.kind != "flush" && e.kind != "flush-folder") continue;
        EXPECT_GT(i, lastWrite) << describe(e) << " comes before the last write, " << describe(calls[lastWrite]);
        EXPECT_EQ(e.page, page) << describe(e);
        if (e.kind == "flush") {
            filesFlushed.push_back(e.subject);
            lastFileFlush = i;
        } else {
            foldersFlushed.push_back(e.subject);
            firstFolderFlush = std::min(firstFolderFlush, i);
        }
    }
    std::vector<std::string> targets;
    for (int entry = 0; entry < FileTableSize; ++entry) targets.push_back(targetOf(entry));
    std::sort(filesFlushed.begin(), filesFlushed.end());
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(filesFlushed, targets) << "every installed file flushed once";
    EXPECT_LT(lastFileFlush, firstFolderFlush) << "a folder flushed before the files in it";
    // The folder made on the folder page is a new entry of drive C:'s root.
    std::vector<std::string> folders = {"c:\\fv00demo\\data", "c:\\fv00demo\\qstart", "c:\\fv00demo"};
    if (fresh) folders.push_back("c:\\");
    EXPECT_EQ(foldersFlushed, folders);
}

TEST_P(Flushes, TheWizardFlushesEveryFileAndFolderBeforeTheCompletedPage) {
    const bool fresh = GetParam() == DestinationHolds::Nothing;
    overEarlierInstall = !fresh;
    sandbox = std::make_unique<Sandbox>(PackageSize::Small, Package::Matching, GetParam());
    ASSERT_TRUE(sandbox->ready);
    Ending ending;
    const std::vector<Event> events = sandbox->count(false, ending);
    ASSERT_TRUE(completed(ending)) << describe(ending);
    expectFlushedAfterTheLastWrite(events, fresh, InstallingPage);
}

TEST_P(Flushes, UnattendedFlushesEveryFileAndFolderBeforeItExits) {
    const bool fresh = GetParam() == DestinationHolds::Nothing;
    sandbox = std::make_unique<Sandbox>(PackageSize::Small, Package::Matching, GetParam());
    ASSERT_TRUE(sandbox->ready);
    Ending ending;
    const std::vector<Event> events = sandbox->count("/S", ending);
    ASSERT_TRUE(ending.exited && ending.exitCode == 0) << describe(ending);
    expectFlushedAfterTheLastWrite(events, fresh, NoPage);
}

// /S with each write-back, flush and folder flush failing in turn (with
// each error its kind can have): exit code 3 and one line naming the file
// or folder, every file in the destination a part of what it should be.
TEST_P(Flushes, UnattendedEveryFailedFlushExitsWithThreeNamingTheFileOrFolder) {
    overEarlierInstall = GetParam() == DestinationHolds::EarlierInstall;
    sandbox = std::make_unique<Sandbox>(PackageSize::Small, Package::Matching, GetParam());
    ASSERT_TRUE(sandbox->ready);
    Ending reference;
    const std::vector<Event> events = sandbox->count("/S", reference);
    ASSERT_TRUE(reference.exited && reference.exitCode == 0) << describe(reference);
    ASSERT_TRUE(sandbox->resetDestination());
    std::map<std::string, int> callsOfKind;
    long visited = 0;
    for (const Event& e : events) {
        if (!e.isCall || !faults::isFlushKind(e.kind.c_str())) continue;
        const faults::KindErrors* errors = faults::errorsOf(e.kind.c_str());
        ASSERT_NE(errors, nullptr);
        int offered = 0;
        while (offered < 3 && errors->errors[offered]) ++offered;
        const char* error = errors->errors[callsOfKind[e.kind]++ % offered];
        const std::string point = describe(e) + " failing with " + error;
        const Ending run =
            sandbox->run("/S", {{"FVSETUP_FAULT_CALL", std::to_string(e.number)}, {"FVSETUP_FAULT_ERROR", error}});
        EXPECT_TRUE(run.fired) << point;
        EXPECT_TRUE(run.exited && run.exitCode == 3) << point << ": " << describe(run);
        std::vector<std::string> causes;
        for (const std::string& line : run.messages)
            if (line.rfind("c:\\fv00demo", 0) != 0) causes.push_back(line);  // not a file installed
        const std::string cause =
            std::string(e.kind == "flush-folder" ? "Cannot write the folder: " : "Cannot write the file: ") + e.subject;
        EXPECT_EQ(causes, std::vector<std::string>{cause}) << point;
        if (!overEarlierInstall) {
            EXPECT_EQ(destinationProblem(*sandbox, false), "") << point;
        }
        EXPECT_EQ(outsideTheDestination(*sandbox), "") << point;
        ASSERT_TRUE(sandbox->resetDestination());
        ++visited;
    }
    // The write-back and the flush of every file, and the folders.
    EXPECT_GE(visited, 2 * FileTableSize + 3) << "the write-back and the flush of every file";
}

INSTANTIATE_TEST_SUITE_P(Destinations, Flushes,
                         ::testing::Values(DestinationHolds::Nothing, DestinationHolds::EarlierInstall),
                         [](const ::testing::TestParamInfo<DestinationHolds>& info) {
                             return std::string(info.param == DestinationHolds::Nothing ? "Fresh"
                                                                                        : "OverAnEarlierInstall");
                         });

}  // namespace

// ---------------------------------------------------------------- drive C: on a file system of its own

namespace {

// With drive C: on a tmpfs of its own, the system refuses its copy from
// update.dat to the installed file (EXDEV, across file systems), and the
// program copies every entry through its own loop from where that copy left
// the streams. Every installed file is then its loose file byte for byte,
// as it is where the system's copy is taken.
struct AcrossFileSystemsCase {
    const char* name;
    const char* argument;  // the program's command line (nullptr: the wizard)
};
void PrintTo(const AcrossFileSystemsCase& c, std::ostream* os) { *os << c.name; }

const AcrossFileSystemsCase AcrossFileSystemsCases[] = {
    {"Unattended", "/S"},
    {"Wizard", nullptr},
};

class DriveCOnItsOwnFileSystem : public SweepFixture,
                                 public ::testing::WithParamInterface<AcrossFileSystemsCase> {};

TEST_P(DriveCOnItsOwnFileSystem, EveryFileIsInstalledByteForByte) {
    const AcrossFileSystemsCase& c = GetParam();
    sandbox = std::make_unique<Sandbox>(PackageSize::Small, Package::Matching);
    ASSERT_TRUE(sandbox->ready);
    if (!sandbox->folder.smallTmpfs(sandbox->folder.driveC(), "4m")) GTEST_SKIP() << "tmpfs mounts are not permitted here";
    const Ending e = sandbox->run(c.argument, {});
    if (c.argument == nullptr)
        EXPECT_TRUE(completed(e)) << describe(e) << "\n" << e.output;
    else {
        EXPECT_TRUE(e.exited && e.exitCode == 0) << describe(e) << "\n" << e.output;
        // /S names each file it installed, and nothing else.
        for (const std::string& line : e.messages) EXPECT_EQ(line.rfind("c:\\fv00demo\\", 0), 0u) << line;
    }
    for (int entry = 0; entry < FileTableSize; ++entry) {
        bool readable = false;
        const Bytes installed = scratch::readFile(sandbox->destination() + "/" + installedName(entry), &readable);
        EXPECT_TRUE(readable) << installedName(entry) << " is not installed";
        EXPECT_TRUE(installed == sandbox->expected[entry])
            << installedName(entry) << ": " << installed.size() << " bytes installed, " << sandbox->expected[entry].size()
            << " expected";
    }
    EXPECT_EQ(outsideTheDestination(*sandbox), "");
}

INSTANTIATE_TEST_SUITE_P(Installs, DriveCOnItsOwnFileSystem, ::testing::ValuesIn(AcrossFileSystemsCases),
                         [](const ::testing::TestParamInfo<AcrossFileSystemsCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- the window's thread

// Which thread made each file-service call (FVSETUP_FAULT_THREAD_LOG).
struct ThreadCall {
    long number = 0;
    std::string kind;
    bool onWindowThread = false;
    bool whileLoopRuns = false;
    std::string path;
};

std::vector<ThreadCall> readThreadLog(const std::string& path) {
    std::vector<ThreadCall> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        ThreadCall call;
        std::string thread, running;
        if (!(words >> call.number >> call.kind >> thread >> running)) continue;
        std::getline(words >> std::ws, call.path);
        call.onWindowThread = thread == "window";
        call.whileLoopRuns = call.onWindowThread && running == "1";
        calls.push_back(call);
    }
    return calls;
}

struct WindowThreadCase {
    const char* name;
    PackageSize size;
    DestinationHolds destination;
    bool readmeMissing;  // the install stops at its checks, on the source-error page
};
const WindowThreadCase WindowThreadCases[] = {
    {"Fresh", PackageSize::Small, DestinationHolds::Nothing, false},
    {"FewMiBOverAnEarlierInstall", PackageSize::FewMiB, DestinationHolds::EarlierInstall, false},
    {"SourceMissing", PackageSize::Small, DestinationHolds::Nothing, true},
};

class WindowThread : public SweepFixture, public ::testing::WithParamInterface<WindowThreadCase> {};

// While the frame loop runs, the window's thread never waits for a disk:
// making the folder, the checks, every entry and every flush are the
// worker's calls. Fonts load before the loop, and the files are closed after
// the window is gone.
TEST_P(WindowThread, MakesNoFileCallWhileTheLoopRuns) {
    const WindowThreadCase& c = GetParam();
    overEarlierInstall = c.destination == DestinationHolds::EarlierInstall;
    sandbox = std::make_unique<Sandbox>(c.size, Package::Matching, c.destination);
    ASSERT_TRUE(sandbox->ready);
    if (c.readmeMissing) {
        ASSERT_TRUE(fs::remove(sandbox->folder.inWork("readme_eng.txt")));
    }
    const std::string log = sandbox->harness() + "/threads.log";
    fs::remove(log);
    const Ending ending = sandbox->run(nullptr, {{"FVSETUP_FAULT_THREAD_LOG", log}});
    if (c.readmeMissing) {
        EXPECT_EQ(ending.page, SourceErrorPage) << describe(ending);
    } else {
        EXPECT_TRUE(completed(ending)) << describe(ending);
    }

    std::map<std::string, int> workerCalls;
    for (const ThreadCall& call : readThreadLog(log)) {
        EXPECT_FALSE(call.whileLoopRuns) << "call " << call.number << " (" << call.kind << " " << call.path
                                         << ") on the window's thread while the window runs";
        if (!call.onWindowThread) ++workerCalls[call.kind];
    }
    EXPECT_GT(workerCalls["make-directory"] + workerCalls["open-descriptor"], 0) << "the folder page's folder";
    if (!c.readmeMissing) {
        EXPECT_GE(workerCalls["flush"], FileTableSize) << "every file's flush";
        EXPECT_GT(workerCalls["flush-folder"], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Installs, WindowThread, ::testing::ValuesIn(WindowThreadCases),
                         [](const ::testing::TestParamInfo<WindowThreadCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
