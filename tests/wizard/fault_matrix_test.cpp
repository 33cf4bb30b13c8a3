// The whole program against everything that can go wrong around it: a
// missing or damaged package, readme or font; destinations that can't be made
// or written, or that hold an earlier install with traps in it; a process
// killed in the middle of the install; packs that fail.
//
// One row per fault. Each row runs the real program end to end on the
// headless back-end (in-process through WizardDriver, or fvsetup_headless as
// a process of its own where a process is needed) and checks three things:
// how the program ended (the page it ended on, its message boxes, its exit
// code), that nothing changed outside the one folder the row lets it write
// to, and that the source folder is byte for byte as it was. A row may add
// checks of what the writable folder holds afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/package.h"
#include "os/headless/headless_backend.h"
#include "platform/keyboard.h"
#include "render/fonts.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"
#include "wizard/language_tables.h"

namespace {

namespace fs = std::filesystem;
using Snapshot = std::vector<std::pair<std::string, scratch::Bytes>>;

constexpr int NoPage = -1;    // the program ended before it drew a page
constexpr int SomePage = -2;  // a separate process drew some page (seen only from outside)
constexpr uid_t NobodyId = 65534;
constexpr long FrameLimit = 600;  // a whole install takes about fifty frames
constexpr const char* HeadlessProgram = FV_BUILD_DIR "/fvsetup_headless";
constexpr const char* SetprivProgram = "/usr/bin/setpriv";
constexpr const char* PackFailed = "Setup: Unable to pack files";
constexpr const char* PackDone = "Setup: Packed files successfully !";
constexpr const char* GraphicsFailed = "Error: Unable to open graphics";
// Below the scratch root: the default destination c:\fv00demo, and the
// folder of this file's own plumbing (scripts, frames, captured output),
// which the program is never pointed at.
constexpr const char* DefaultDestination = "drive_c/fv00demo";
constexpr const char* HarnessFolder = "harness";

struct Outcome {
    int exitCode = 0;
    int endPage = NoPage;
    std::vector<std::string> messages;  // "caption: text" of every message box, in order
    bool overran = false;               // the driver had to close a program that did not end
    long liveBlocks = 0;                // memory still allocated when the program had ended

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{exit " << o.exitCode << ", page " << o.endPage << ", messages [";
    for (const std::string& m : o.messages) *os << '"' << m << "\" ";
    *os << "], overran " << o.overran << ", live blocks " << o.liveBlocks << "}";
}

Outcome endedOnPage(int page) { return Outcome{0, page, {}, false, 0}; }
Outcome endedWithMessage(const char* message) { return Outcome{0, NoPage, {message}, false, 0}; }

class Matrix;

struct Row {
    const char* name;
    std::function<void(Matrix&)> prepare;  // the fault; may skip the row
    std::function<Outcome(Matrix&)> run;
    Outcome expected;
    const char* writable;  // the only folder below the scratch root that may change; nullptr: none
    std::function<void(Matrix&)> verify;  // what the writable folder holds afterwards
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Paths that differ between two snapshots: changed, added or gone.
std::vector<std::string> differences(const Snapshot& before, const Snapshot& after) {
    std::vector<std::string> changed;
    auto a = before.begin(), b = after.begin();
    while (a != before.end() || b != after.end()) {
        if (b == after.end() || (a != before.end() && a->first < b->first)) {
            changed.push_back("gone: " + (a++)->first);
        } else if (a == before.end() || b->first < a->first) {
            changed.push_back("added: " + (b++)->first);
        } else {
            if (a->second != b->second) changed.push_back("changed: " + a->first);
            ++a, ++b;
        }
    }
    return changed;
}

std::string hostSubfolder(int entry) {
    std::string sub = FileTable[entry].subfolder;
    std::replace(sub.begin(), sub.end(), '\\', '/');
    return sub;
}

// The folder text "c:\fv00demo\..." of exactly `length` characters, in
// folders of up to 19 letters each.
std::string longFolderText(std::size_t length) {
    std::string text = "c:\\fv00demo";
    char letter = 'a';
    while (text.size() < length) {
        const std::size_t left = length - text.size();
        if (left == 1) {  // lengthen the last folder rather than end on a backslash
            text += letter;
            break;
        }
        text += '\\';
        text += std::string(std::min<std::size_t>(left - 1, 19), letter);
        letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
    }
    return text;
}

// ---------------------------------------------------------------- processes

// A process of the program's own, ended (killed if need be) and reaped when
// the object goes.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& environment,
          const std::string& outputFile) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ~Child() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    bool running() {
        if (!started() || reaped_) return false;
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
        return !reaped_;
    }
    int wait() {
        while (started() && !reaped_) {
            if (::waitpid(pid_, &status_, 0) == pid_) reaped_ = true;
            else if (errno != EINTR) break;
        }
        return status_;
    }
    void kill() {
        if (running()) ::kill(pid_, SIGKILL);
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Takes one frame picture from a named pipe the headless back-end writes it
// to; the program waits at that frame until it has been taken. False when the
// program ended instead.
bool takeFrame(const std::string& pipePath, Child& child) {
    const int pipe = ::open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0) return false;
    char bytes[65536];
    bool taken = false;
    while (!taken) {
        // The wait is bounded only to notice a program that ended without
        // writing the frame; nothing here depends on how long anything takes.
        pollfd waiting{pipe, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 200);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            // Only read once the writer has come: with none yet, a read
            // would report the end at once.
            const ssize_t got = ::read(pipe, bytes, sizeof bytes);
            if (got == 0) taken = true;
            else if (got < 0 && errno != EAGAIN && errno != EINTR) break;
        } else if (ready == 0 && !child.running()) {
            break;
        }
    }
    ::close(pipe);
    return taken;
}

// Runs `body` in a child process that has given up root for the user
// nobody, and brings its outcome back.
Outcome asNobody(const std::function<Outcome()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        std::ostringstream text;
        if (::setgroups(0, nullptr) == 0 && ::setresgid(NobodyId, NobodyId, NobodyId) == 0 &&
            ::setresuid(NobodyId, NobodyId, NobodyId) == 0) {
            const Outcome o = body();
            text << o.exitCode << '\n' << o.endPage << '\n' << o.overran << '\n' << o.liveBlocks << '\n';
            for (const std::string& m : o.messages) text << m << '\n';
        }
        const std::string bytes = text.str();
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(channel[1], bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string received;
    char bytes[4096];
    ssize_t n;
    while ((n = ::read(channel[0], bytes, sizeof bytes)) > 0) received.append(bytes, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    Outcome o;
    std::istringstream lines(received);
    if (!(lines >> o.exitCode >> o.endPage >> o.overran >> o.liveBlocks)) {
        ADD_FAILURE() << "the child could not become nobody or said nothing";
        return o;
    }
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) o.messages.push_back(line);
    return o;
}

// ---------------------------------------------------------------- the fixture

class Matrix : public ::testing::TestWithParam<Row> {
public:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
        ASSERT_TRUE(scratch::makeFolders(harness()));
    }

    std::string inRoot(const std::string& relative) const { return folder.root() + "/" + relative; }
    std::string harness() const { return inRoot(HarnessFolder); }
    std::string destination() const { return inRoot(DefaultDestination); }
    std::string source(int entry) const {
        return folder.inWork(isReadmeEntry(entry) ? "readme_eng.txt" : FileTable[entry].name);
    }
    std::string installed(int entry, const std::string& hostFolder) const {
        return hostFolder + hostSubfolder(entry) + FileTable[entry].name;
    }
    std::string package() const { return folder.inWork(PackageFileName); }

    PackageHeader header() const {
        const scratch::Bytes bytes = scratch::readFile(package());
        PackageHeader h;
        if (bytes.size() >= PackageHeaderSize) decodePackageHeader(bytes.data(), h);
        return h;
    }
    void writeHeader(const PackageHeader& h) const {
        scratch::Bytes bytes = scratch::readFile(package());
        ASSERT_GE(bytes.size(), static_cast<std::size_t>(PackageHeaderSize));
        encodePackageHeader(h, bytes.data());
        ASSERT_TRUE(scratch::writeFile(package(), bytes));
    }

    // Everything below the scratch root except the writable folder and the
    // harness.
    Snapshot outside(const char* writable) const {
        const std::string harnessPrefix = harness() + "/";
        const std::string writablePrefix = writable ? inRoot(writable) + "/" : std::string();
        Snapshot all = demo::snapshot(folder.root());
        std::erase_if(all, [&](const auto& entry) {
            return entry.first.rfind(harnessPrefix, 0) == 0 ||
                   (!writablePrefix.empty() && entry.first.rfind(writablePrefix, 0) == 0);
        });
        return all;
    }

    // Runs the program in this process; the page showing when it ended.
    Outcome runInProcess(WizardDriver& driver, const char* commandLine = "") {
        Outcome o;
        const std::size_t boxesBefore = headless::messageBoxes().size();
        const auto rowsOwn = driver.everyFrame;
        driver.everyFrame = [&o, rowsOwn](InstallerApp& app, long frame) {
            if (rowsOwn) rowsOwn(app, frame);
            if (app.drawnState >= 0) o.endPage = app.state;
        };
        o.exitCode = driver.run(commandLine, FrameLimit);
        o.overran = driver.overran;
        const auto& boxes = headless::messageBoxes();
        for (std::size_t i = boxesBefore; i < boxes.size(); ++i)
            o.messages.push_back(boxes[i].caption + ": " + boxes[i].text);
        o.liveBlocks = headless::liveAllocations();
        return o;
    }

    // Runs fvsetup_headless in the source folder; a page was drawn when it
    // presented any frame.
    Outcome runProcess(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> environment) {
        const std::string frames = harness() + "/frames";
        const std::string output = harness() + "/output.txt";
        if (!scratch::makeFolders(frames) || ::chmod(frames.c_str(), 0777) != 0) ADD_FAILURE() << "no frames folder";
        environment.push_back({"FVSETUP_HEADLESS_FRAMES", frames});
        Child child(argv, environment, output);
        Outcome o;
        if (!child.started()) {
            ADD_FAILURE() << "could not start " << argv[0];
            return o;
        }
        o.exitCode = exitCodeOf(child.wait());
        o.endPage = scratch::list(frames).empty() ? NoPage : SomePage;
        std::ifstream lines(output);
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty()) o.messages.push_back(line);
        return o;
    }

    // Lets the user nobody into the scratch folder, which only root may
    // enter as made.
    void openScratchToOthers() const { ASSERT_EQ(::chmod(folder.root().c_str(), 0755), 0); }

    ScratchFolder folder;
};

// ---------------------------------------------------------------- runs

// The folder page with its text set as it would have been typed (the text
// box is too narrow for the long ones, so the text is put in place).
void setFolderText(WizardDriver& driver, const std::string& folderText) {
    if (folderText.empty()) return;
    driver.then([folderText](InstallerApp& app) {
        ASSERT_LT(folderText.size(), sizeof app.destPath);
        std::memcpy(app.destPath, folderText.c_str(), folderText.size() + 1);
    });
}

// Folder page, Next, ready page, Next, then the end page, left with Enter.
std::function<Outcome(Matrix&)> install(int16_t endPage, std::string folderText = "") {
    return [=](Matrix& m) {
        WizardDriver driver;
        driver.waitFor(FolderPage);
        setFolderText(driver, folderText);
        driver.click(3).waitFor(ReadyPage).click(4).waitFor(endPage).key(VkReturn);
        return m.runInProcess(driver);
    };
}

// Next on the folder page is refused with the folder-error page.
std::function<Outcome(Matrix&)> folderRefused(std::string folderText) {
    return [=](Matrix& m) {
        WizardDriver driver;
        driver.waitFor(FolderPage);
        setFolderText(driver, folderText);
        driver.click(3).waitFor(FolderErrorPage).key(VkReturn);
        return m.runInProcess(driver);
    };
}

// Start-up only: the program ends before the wizard when it was told to
// pack, or could not start.
std::function<Outcome(Matrix&)> startWith(const char* commandLine) {
    return [=](Matrix& m) {
        WizardDriver driver;
        return m.runInProcess(driver, commandLine);
    };
}

// The same run by the user nobody instead of root.
std::function<Outcome(Matrix&)> byNobody(std::function<Outcome(Matrix&)> run) {
    return [=](Matrix& m) { return asNobody([&] { return run(m); }); };
}

// The entries whose file exists in the destination.
int entriesPresent(const Matrix& m) {
    int present = 0;
    for (int entry = 0; entry < FileTableSize; ++entry)
        if (scratch::exists(m.installed(entry, m.destination()))) ++present;
    return present;
}

// Where a person clicks to leave the folder page: "Next >", and English on
// the language page before it when several languages are offered. Found by
// a run in this process that stops on the folder page.
struct ClickPoints {
    int englishX = 0, englishY = 0, nextX = 0, nextY = 0;
};

ClickPoints clickPoints() {
    ClickPoints p;
    WizardDriver probe;
    // With several languages offered, English is chosen first.
    probe.everyFrame = [&](InstallerApp& app, long) {
        if (app.state == LanguagePage && app.widgets[1] != nullptr) {
            p.englishX = app.widgets[1]->x + app.widgets[1]->width / 2;
            p.englishY = app.widgets[1]->y + app.widgets[1]->height / 2;
        }
    };
    probe.waitFor(FolderPage)
        .then([&](InstallerApp& app) {
            const Widget* next = app.widgets[3];
            ASSERT_NE(next, nullptr);
            p.nextX = next->x + next->width / 2;
            p.nextY = next->y + next->height / 2;
        })
        .key(VkEscape);
    EXPECT_EQ(probe.run("", FrameLimit), 0);
    return p;
}

// The script lines that take fvsetup_headless from its start to "Next >" on
// the folder page, one command a frame.
std::string scriptToNext(const ClickPoints& p) {
    std::ostringstream input;
    if (LanguageCount > 1) input << "wait 2\nclick " << p.englishX << ' ' << p.englishY << '\n';
    input << "wait 3\nclick " << p.nextX << ' ' << p.nextY << '\n';
    return input.str();
}

// fvsetup_headless installs into c:\fv00demo and is killed once a few files
// are in place; then the program is started again and installs to the end.
// The process shows each frame through a named pipe, so it can get no more
// than one file ahead of the test: the kill comes mid-install for certain.
Outcome killedMidInstallThenRunAgain(Matrix& m) {
    constexpr int FilesBeforeTheKill = 3;
    constexpr int FramePipes = 200;
    const ClickPoints points = clickPoints();

    const std::string frames = m.harness() + "/frames";
    const std::string script = m.harness() + "/input.txt";
    EXPECT_TRUE(scratch::makeFolders(frames));
    for (int frame = 0; frame < FramePipes; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05d.png", frame);
        EXPECT_EQ(::mkfifo((frames + name).c_str(), 0600), 0);
    }
    // Next on the folder page, Enter on the ready page. Should the install
    // never start, the program ends by itself.
    EXPECT_TRUE(scratch::writeText(script, scriptToNext(points) + "wait 3\nkey 13\nwait 100000\nexit 3\n"));

    {
        Child child({HeadlessProgram},
                    {{"FVSETUP_HEADLESS_INPUT", script}, {"FVSETUP_HEADLESS_FRAMES", frames}},
                    m.harness() + "/output.txt");
        EXPECT_TRUE(child.started());
        int frame = 0;
        for (; frame < FramePipes && entriesPresent(m) < FilesBeforeTheKill; ++frame) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%05d.png", frame);
            if (!takeFrame(frames + name, child)) break;
        }
        const int before = entriesPresent(m);
        EXPECT_GE(before, FilesBeforeTheKill) << "the install did not get going; frames taken: " << frame;
        child.kill();
        const int status = child.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        const int left = entriesPresent(m);
        EXPECT_GE(left, FilesBeforeTheKill);
        EXPECT_LE(left, before + 1) << "the program got ahead of its frames";
        EXPECT_LT(left, FileTableSize);
    }

    return install(CompletedPage)(m);
}

// fvsetup_headless up to "Next >" on the folder page and on through the
// given script lines. Should the program still run after them, it ends
// itself with exit code 3. A program that hangs is ended by the test
// harness's time limit.
std::function<Outcome(Matrix&)> scriptedProcess(std::string afterNext) {
    return [=](Matrix& m) {
        const std::string script = m.harness() + "/input.txt";
        EXPECT_TRUE(scratch::writeText(script, scriptToNext(clickPoints()) + afterNext + "wait 100\nexit 3\n"));
        return m.runProcess({HeadlessProgram}, {{"FVSETUP_HEADLESS_INPUT", script}});
    };
}

// Next, then the allocator fails the first allocation of the frame that
// installs the readme: the folder-error page.
Outcome installWithoutMemoryForTheReadme(Matrix& m) {
    WizardDriver driver;
    int readmeEntry = -1;
    for (int entry = 0; entry < FileTableSize; ++entry)
        if (isReadmeEntry(entry)) readmeEntry = entry;
    driver.everyFrame = [&](InstallerApp& app, long) {
        if (app.state == InstallingPage && app.progress == readmeEntry + 1) headless::failAllocation(0);
    };
    driver.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(FolderErrorPage).key(VkReturn);
    Outcome o = m.runInProcess(driver);
    headless::failAllocation(-1);
    return o;
}

// ---------------------------------------------------------------- faults

std::function<void(Matrix&)> removeFromSource(std::string name) {
    return [=](Matrix& m) { ASSERT_TRUE(fs::remove(m.folder.inWork(name))); };
}

std::function<void(Matrix&)> cutPackageTo(std::function<uint64_t(const Matrix&)> length) {
    return [=](Matrix& m) {
        const uint64_t size = length(m);
        ASSERT_LT(size, fs::file_size(m.package()));
        fs::resize_file(m.package(), size);
    };
}

// Cut in the middle of an entry's payload.
std::function<void(Matrix&)> cutInside(int entry) {
    return cutPackageTo([entry](const Matrix& m) {
        const PackageHeader h = m.header();
        return static_cast<uint64_t>(payloadOffset(h, entry) + h.lengths[entry] / 2);
    });
}

std::function<void(Matrix&)> setHeaderLengths(std::vector<std::pair<int, int32_t>> lengths) {
    return [=](Matrix& m) {
        PackageHeader h = m.header();
        for (const auto& [entry, length] : lengths) h.lengths[entry] = length;
        m.writeHeader(h);
    };
}

void appendToPackage(Matrix& m) {
    scratch::Bytes bytes = scratch::readFile(m.package());
    const scratch::Bytes tail = scratch::randomBytes(4096, 77);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    ASSERT_TRUE(scratch::writeFile(m.package(), bytes));
}

// The record of character 'A' in a font file: its offset, the font's
// height and the glyph's bytes per row.
struct GlyphRecord {
    std::size_t offset = 0;
    int32_t height = 0;
    int32_t bytesPerRow = 0;
};

int32_t int32At(const scratch::Bytes& bytes, std::size_t at) {
    return static_cast<int32_t>(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                                uint32_t(bytes[at + 3]) << 24);
}

GlyphRecord glyphA(const scratch::Bytes& font) {
    GlyphRecord record;
    record.height = int32At(font, 0);
    std::size_t at = 4;
    for (int code = 32; code < 'A'; ++code) at += 16 + static_cast<std::size_t>(record.height) * int32At(font, at + 4);
    record.offset = at;
    record.bytesPerRow = int32At(font, at + 4);
    return record;
}

std::function<void(Matrix&)> damageFont(const char* name, std::function<void(scratch::Bytes&)> damage) {
    return [=](Matrix& m) {
        scratch::Bytes font = scratch::readFile(m.folder.inWork(name));
        ASSERT_GT(font.size(), 4u);
        damage(font);
        ASSERT_TRUE(scratch::writeFile(m.folder.inWork(name), font));
    };
}

void cutInsideGlyphA(scratch::Bytes& font) {
    const GlyphRecord a = glyphA(font);
    ASSERT_GT(a.height * a.bytesPerRow, 1) << "the glyph has no image to cut";
    font.resize(a.offset + 16 + static_cast<std::size_t>(a.height * a.bytesPerRow) / 2);
}

void hostileGlyphASize(scratch::Bytes& font) {
    const GlyphRecord a = glyphA(font);
    const uint32_t huge = INT32_MAX;
    for (int i = 0; i < 4; ++i) font[a.offset + 4 + i] = static_cast<uint8_t>(huge >> (8 * i));
}

void plantFileWhereTheFolderGoes(Matrix& m) {
    ASSERT_TRUE(scratch::writeText(m.destination(), "a file, not a folder"));
}

void readOnlyDriveC(Matrix& m) {
    if (!m.folder.readOnly(m.folder.driveC())) GTEST_SKIP() << "read-only mounts are not permitted here";
}

void readOnlyExistingDestination(Matrix& m) {
    ASSERT_TRUE(scratch::makeFolders(m.destination()));
    if (!m.folder.readOnly(m.destination())) GTEST_SKIP() << "read-only mounts are not permitted here";
}

// A 64 KiB disk: the first file (70000 bytes) alone would fill it, which the
// check of the free space finds before anything is written.
void smallDiskAsDestination(Matrix& m) {
    ASSERT_TRUE(scratch::makeFolders(m.destination()));
    ASSERT_GT(scratch::readFile(m.source(0)).size(), 65536u);
    if (!m.folder.smallTmpfs(m.destination(), "64k")) GTEST_SKIP() << "tmpfs mounts are not permitted here";
}

// An earlier install, with traps in it: stale read-only files, and symbolic
// links where files will be written, pointing at files that must stay as
// they are (a file elsewhere, the source folder's files, the package itself)
// or at nothing (writing through it would make a file outside).
const char* const StaleReadOnly[] = {"fv0001.exe", "data/euro.cfg", "qstart/ENG.qst", "data/kio.rgn"};
struct PlantedLink {
    const char* at;      // below the destination
    const char* target;  // below the scratch root
};
const PlantedLink PlantedLinks[] = {
    {"ip.exe", "work/ip.exe"},
    {"readme.txt", "work/readme_eng.txt"},
    {"data/weather.cfg", "elsewhere/victim.txt"},
    {"data/large.t2k", "work/update.dat"},
    {"data/pundit.cfg", "elsewhere/not-there.cfg"},
};

void plantEarlierInstall(Matrix& m) {
    const std::string dest = m.destination();
    ASSERT_TRUE(scratch::makeFolders(dest + "/data"));
    ASSERT_TRUE(scratch::makeFolders(dest + "/qstart"));
    for (int entry = 0; entry < FileTableSize; ++entry) {
        if (isReadmeEntry(entry)) {
            ASSERT_TRUE(scratch::writeFile(m.installed(entry, dest), scratch::readFile(m.source(entry))));
            continue;
        }
        const std::string target = std::string("c:\\fv00demo") + FileTable[entry].subfolder + FileTable[entry].name;
        bool sourceFault = false;
        ASSERT_TRUE(extractEntry(entry, target.c_str(), sourceFault)) << FileTable[entry].name;
    }
    for (const char* name : StaleReadOnly) {
        ASSERT_TRUE(scratch::writeText(dest + "/" + name, "stale"));
        ASSERT_EQ(::chmod((dest + "/" + name).c_str(), 0444), 0);
    }
    ASSERT_TRUE(scratch::makeFolders(m.inRoot("elsewhere")));
    ASSERT_TRUE(scratch::writeText(m.inRoot("elsewhere/victim.txt"), "not the installer's to write"));
    for (const PlantedLink& link : PlantedLinks) {
        const std::string at = dest + "/" + link.at;
        ASSERT_EQ(::unlink(at.c_str()), 0);
        ASSERT_EQ(::symlink(m.inRoot(link.target).c_str(), at.c_str()), 0);
    }
}

// A disk that holds an earlier install and less free space than the new one
// takes: it fits only because the files it replaces are removed first.
void earlierInstallOnANearlyFullDisk(Matrix& m) {
    constexpr uint64_t Unit = 4096;  // a tmpfs allocates pages
    auto inUnits = [](uint64_t bytes) { return (bytes + Unit - 1) / Unit * Unit; };
    uint64_t install = 0;
    for (int entry = 0; entry < FileTableSize; ++entry) install += inUnits(fs::file_size(m.source(entry)));
    const std::string dest = m.destination();
    ASSERT_TRUE(scratch::makeFolders(dest));
    if (!m.folder.smallTmpfs(dest, std::to_string(install + 4 * Unit))) GTEST_SKIP() << "tmpfs mounts are not permitted here";
    ASSERT_TRUE(scratch::makeFolders(dest + "/data"));
    ASSERT_TRUE(scratch::makeFolders(dest + "/qstart"));
    for (int entry = 0; entry < FileTableSize; ++entry)
        ASSERT_TRUE(scratch::writeFile(m.installed(entry, dest), scratch::readFile(m.source(entry))));
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(dest.c_str(), &disk), 0);
    ASSERT_LT(uint64_t{disk.f_bavail} * disk.f_frsize, install) << "the new install would fit without the old";
}

// A folder where a file will be written, with a file of its own in it.
void plantFolderWhereAFileGoes(Matrix& m) {
    const std::string folder = m.installed(3, m.destination());
    ASSERT_TRUE(scratch::makeFolders(folder));
    ASSERT_TRUE(scratch::writeText(folder + "/keep.txt", "keep"));
}

// The same, owned by nobody, who will install over it.
void plantEarlierInstallOfNobody(Matrix& m) {
    plantEarlierInstall(m);
    if (::testing::Test::HasFatalFailure()) return;
    m.openScratchToOthers();
    for (const auto& entry : fs::recursive_directory_iterator(m.destination()))
        ASSERT_EQ(::lchown(entry.path().c_str(), NobodyId, NobodyId), 0) << entry.path();
    ASSERT_EQ(::lchown(m.destination().c_str(), NobodyId, NobodyId), 0);
}

// Pack faults. The source folder already holds an update.dat packed from
// the same loose files: a failed pack must leave it as it is.
void looseFileIsAFolder(Matrix& m) {
    ASSERT_TRUE(fs::remove(m.folder.inWork("symbol.ttf")));
    ASSERT_TRUE(scratch::makeFolders(m.folder.inWork("symbol.ttf")));
}

void looseFileUnreadableToNobody(Matrix& m) {
    if (::access(SetprivProgram, X_OK) != 0) GTEST_SKIP() << "no setpriv to run the program as another user";
    m.openScratchToOthers();
    ASSERT_EQ(::chmod(m.folder.inWork("large.t2k").c_str(), 0), 0);
}

// An update.dat that nobody may write, in a folder where anybody may make
// files: a new package could be renamed over it, but must not be.
void packageNobodyMayWrite(Matrix& m) {
    if (::access(SetprivProgram, X_OK) != 0) GTEST_SKIP() << "no setpriv to run the program as another user";
    m.openScratchToOthers();
    ASSERT_EQ(::chmod(m.folder.work().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(m.package().c_str(), 0644), 0);
}

void readOnlySourceFolder(Matrix& m) {
    if (!m.folder.readOnly(m.folder.work())) GTEST_SKIP() << "read-only mounts are not permitted here";
}

// The source folder moved onto a disk with room for half a package more:
// the new package does not fit beside the old one.
void sourceFolderOnASmallDisk(Matrix& m) {
    const std::string work = m.folder.work();
    const std::string staging = m.folder.makeFolder("staging");
    uint64_t bytes = 0;
    for (const std::string& name : scratch::list(work)) {
        fs::copy_file(work + "/" + name, staging + "/" + name);
        bytes += (fs::file_size(work + "/" + name) + 4095) / 4096 * 4096;
    }
    bytes += fs::file_size(m.package()) / 2;
    if (!m.folder.smallTmpfs(work, std::to_string(bytes))) GTEST_SKIP() << "tmpfs mounts are not permitted here";
    ASSERT_EQ(::chdir(work.c_str()), 0);
    for (const std::string& name : scratch::list(staging)) fs::copy_file(staging + "/" + name, work + "/" + name);
    fs::remove_all(staging);
}

// ---------------------------------------------------------------- checks

// Every file installed whole and as a real file, links replaced.
void installedWhole(Matrix& m) {
    std::string problem;
    EXPECT_TRUE(demo::installedCorrectly(m.destination(), problem)) << problem;
    for (int entry = 0; entry < FileTableSize; ++entry)
        EXPECT_FALSE(fs::is_symlink(m.installed(entry, m.destination()))) << FileTable[entry].name;
}

enum class FailedFile { Absent, PrefixIfPresent, PartlyWritten };

// The install stopped at `entry`: every entry before it is in place and
// whole, the entry itself is as `failed` says (a part of what the package
// holds for it, never more), and nothing else was written.
std::function<void(Matrix&)> stoppedAt(int entry, FailedFile failed) {
    return [=](Matrix& m) {
        const std::string dest = m.destination();
        for (int e = 0; e < entry; ++e)
            EXPECT_TRUE(scratch::readFile(m.installed(e, dest)) == scratch::readFile(m.source(e))) << FileTable[e].name;

        const std::string failedPath = m.installed(entry, dest);
        if (failed == FailedFile::Absent) {
            EXPECT_FALSE(scratch::exists(failedPath)) << FileTable[entry].name;
        } else if (scratch::exists(failedPath)) {
            const scratch::Bytes written = scratch::readFile(failedPath);
            const scratch::Bytes package = scratch::readFile(m.package());
            const PackageHeader h = m.header();
            const int64_t offset = payloadOffset(h, entry);
            ASSERT_GE(offset, 0);
            EXPECT_LT(static_cast<int64_t>(written.size()), static_cast<int64_t>(h.lengths[entry]));
            ASSERT_LE(offset + static_cast<int64_t>(written.size()), static_cast<int64_t>(package.size()));
            EXPECT_TRUE(std::equal(written.begin(), written.end(), package.begin() + offset))
                << FileTable[entry].name << " is not what the package holds";
            if (failed == FailedFile::PartlyWritten) {
                EXPECT_FALSE(written.empty()) << FileTable[entry].name << " was created but nothing written";
            }
        } else {
            EXPECT_NE(failed, FailedFile::PartlyWritten) << FileTable[entry].name << " was not written at all";
        }

        std::vector<std::string> allowed;
        for (int e = 0; e <= entry; ++e) allowed.push_back(m.installed(e, dest));
        for (const auto& [path, bytes] : demo::snapshot(dest)) {
            if (path.back() == '/') continue;  // folders
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), path), allowed.end()) << "stray " << path;
        }
    };
}

// Found before anything was written: no file and no subfolder in the
// destination.
void nothingWritten(Matrix& m) {
    for (const auto& [path, bytes] : demo::snapshot(m.destination())) ADD_FAILURE() << "written: " << path;
}

// The host folder of a folder text "c:\...".
std::string hostFolderOf(const Matrix& m, std::string folderText) {
    std::replace(folderText.begin(), folderText.end(), '\\', '/');
    return m.folder.driveC() + "/" + folderText.substr(3);
}

// The install stopped where the first target path would not fit 200 bytes.
std::function<void(Matrix&)> stoppedWhereTheFirstPathDoesNotFit(std::size_t folderLength) {
    int entry = 0;
    while (entry < FileTableSize &&
           folderLength + std::strlen(FileTable[entry].subfolder) + std::strlen(FileTable[entry].name) < 200)
        ++entry;
    return [=](Matrix& m) {
        ASSERT_LT(entry, FileTableSize);
        const std::string host = hostFolderOf(m, longFolderText(folderLength));
        EXPECT_TRUE(scratch::isFolder(host));
        for (int e = 0; e < FileTableSize; ++e)
            EXPECT_EQ(scratch::exists(m.installed(e, host)), e < entry) << FileTable[e].name;
        for (int e = 0; e < entry; ++e)
            EXPECT_TRUE(scratch::readFile(m.installed(e, host)) == scratch::readFile(m.source(e))) << FileTable[e].name;
    };
}

void onlyTheFolderWasMade(Matrix& m) {
    const std::string host = hostFolderOf(m, longFolderText(199));
    EXPECT_TRUE(scratch::isFolder(host));
    EXPECT_TRUE(scratch::list(host).empty());
}

void linksReplacedTargetsUntouched(Matrix& m) {
    installedWhole(m);
    for (const PlantedLink& link : PlantedLinks)
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m.destination() + "/" + link.at))) << link.at;
    EXPECT_FALSE(scratch::exists(m.inRoot("elsewhere/not-there.cfg")));
}

// A network path starts with a backslash, so it is taken from the root of
// the current folder's drive: here the host's root, where nothing may appear.
void nothingOnTheHostRoot(Matrix&) { EXPECT_FALSE(scratch::exists("/server")); }

// The folder planted where entry 3 goes is left as it was; the entries
// before it were installed, nothing after.
void stoppedAtThePlantedFolder(Matrix& m) {
    const std::string dest = m.destination();
    for (int e = 0; e < 3; ++e)
        EXPECT_TRUE(scratch::readFile(m.installed(e, dest)) == scratch::readFile(m.source(e))) << FileTable[e].name;
    const scratch::Bytes keep = {'k', 'e', 'e', 'p'};
    EXPECT_TRUE(scratch::readFile(m.installed(3, dest) + "/keep.txt") == keep);
    for (int e = 4; e < FileTableSize; ++e) EXPECT_FALSE(scratch::exists(m.installed(e, dest))) << FileTable[e].name;
}

// Step 0 stopped on a missing source: the folders it made are those of
// the entries before it.
std::function<void(Matrix&)> onlyTheseSubfolders(std::vector<std::string> names) {
    return [=](Matrix& m) {
        std::vector<std::string> folders;
        for (const std::string& name : scratch::list(m.destination()))
            if (scratch::isFolder(m.destination() + "/" + name)) folders.push_back(name);
        EXPECT_EQ(folders, names);
    };
}

std::function<void(Matrix&)> both(std::function<void(Matrix&)> a, std::function<void(Matrix&)> b) {
    return [=](Matrix& m) {
        a(m);
        b(m);
    };
}

bool isNamedPipe(const std::string& hostPath) {
    struct stat info;
    return ::lstat(hostPath.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A named pipe with no writer where a folder is looked for: opening it for
// reading would wait for a writer for ever.
std::function<void(Matrix&)> namedPipeAt(std::string belowDestination) {
    return [=](Matrix& m) {
        const std::string path = m.destination() + belowDestination;
        ASSERT_TRUE(scratch::makeFolders(path.substr(0, path.rfind('/'))));
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    };
}

// update.dat a named pipe with no writer: opening it for reading would wait
// for a writer for ever.
void packageIsANamedPipe(Matrix& m) {
    ASSERT_TRUE(fs::remove(m.package()));
    ASSERT_EQ(::mkfifo(m.package().c_str(), 0600), 0);
}

// A run that must not hang, bounded by an alarm that ends this process with
// a failure should it hang after all. The bound is generous: nothing here
// depends on how long the run takes.
std::function<Outcome(Matrix&)> neverHanging(std::function<Outcome(Matrix&)> run) {
    return [=](Matrix& m) {
        ::signal(SIGALRM, [](int) {
            constexpr char Said[] = "the run hung: still running when the alarm came\n";
            [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, Said, sizeof Said - 1);
            ::_exit(1);
        });
        ::alarm(60);
        const Outcome o = run(m);
        ::alarm(0);
        return o;
    };
}

std::function<void(Matrix&)> namedPipeStillAt(std::string belowDestination) {
    return [=](Matrix& m) { EXPECT_TRUE(isNamedPipe(m.destination() + belowDestination)); };
}

// No file in the source folder goes by one of the packer's temporary names.
void noTemporaryPackage(Matrix& m) {
    const std::string prefix = PackageTemporaryPrefix;
    for (const std::string& name : scratch::list(m.folder.work()))
        EXPECT_NE(::strncasecmp(name.c_str(), prefix.c_str(), prefix.size()), 0) << name;
}

Outcome packAsNobody(Matrix& m) {
    return m.runProcess({SetprivProgram, "--reuid=65534", "--regid=65534", "--clear-groups", HeadlessProgram, "-pack"},
                        {});
}

// ---------------------------------------------------------------- the matrix

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // The package.
        {"PackageMissing", removeFromSource(PackageFileName), install(SourceErrorPage), endedOnPage(SourceErrorPage),
         DefaultDestination, both(stoppedAt(0, FailedFile::Absent), onlyTheseSubfolders({}))},
        {"PackageShorterThanItsHeader", cutPackageTo([](const Matrix&) { return 60u; }), install(SourceErrorPage),
         endedOnPage(SourceErrorPage), DefaultDestination, stoppedAt(0, FailedFile::Absent)},
        // A package shorter than its header says, or with a length no
        // package can have, is found before anything is written.
        {"PackageCutInsideEntry0", cutInside(0), install(SourceErrorPage), endedOnPage(SourceErrorPage),
         DefaultDestination, nothingWritten},
        {"PackageCutInsideEntry15", cutInside(15), install(SourceErrorPage), endedOnPage(SourceErrorPage),
         DefaultDestination, nothingWritten},
        {"PackageCutInsideTheLastEntry", cutInside(29), install(SourceErrorPage), endedOnPage(SourceErrorPage),
         DefaultDestination, nothingWritten},
        {"PackageHundredBytesShort", cutPackageTo([](const Matrix& m) { return fs::file_size(m.package()) - 100; }),
         install(SourceErrorPage), endedOnPage(SourceErrorPage), DefaultDestination, nothingWritten},
        {"PackageHeaderWithANegativeLength", setHeaderLengths({{4, -1}}), install(SourceErrorPage),
         endedOnPage(SourceErrorPage), DefaultDestination, nothingWritten},
        {"PackageHeaderLengthsPast2GiB", setHeaderLengths({{20, 0x60000000}, {21, 0x60000000}}),
         install(SourceErrorPage), endedOnPage(SourceErrorPage), DefaultDestination, nothingWritten},
        {"PackageIsANamedPipe", packageIsANamedPipe, neverHanging(install(SourceErrorPage)),
         endedOnPage(SourceErrorPage), DefaultDestination, stoppedAt(0, FailedFile::Absent)},
        {"PackageWithBytesAfterTheLastPayload", appendToPackage, install(CompletedPage), endedOnPage(CompletedPage),
         DefaultDestination, installedWhole},

        // The readme and the fonts.
        {"ReadmeMissing", removeFromSource("readme_eng.txt"), install(SourceErrorPage), endedOnPage(SourceErrorPage),
         DefaultDestination, both(stoppedAt(0, FailedFile::Absent), onlyTheseSubfolders({"data", "qstart"}))},
        {"NoMemoryForTheReadmeCopy", nullptr, installWithoutMemoryForTheReadme, endedOnPage(FolderErrorPage),
         DefaultDestination, stoppedAt(19, FailedFile::Absent)},
        {"FontMissing", removeFromSource(FontFiles[2]), startWith(""), endedWithMessage(GraphicsFailed), nullptr,
         nullptr},
        {"FontEmpty", damageFont(FontFiles[6], [](scratch::Bytes& f) { f.clear(); }), startWith(""),
         endedWithMessage(GraphicsFailed), nullptr, nullptr},
        {"FontCutInsideAGlyph", damageFont(FontFiles[1], cutInsideGlyphA), startWith(""),
         endedWithMessage(GraphicsFailed), nullptr, nullptr},
        {"FontWithAHostileGlyphSize", damageFont(FontFiles[0], hostileGlyphASize), startWith(""),
         endedWithMessage(GraphicsFailed), nullptr, nullptr},

        // The destination.
        {"DestinationWithoutADriveLetter", nullptr, folderRefused("plain"), endedOnPage(FolderErrorPage), nullptr,
         nothingOnTheHostRoot},
        {"DestinationOnANetworkPath", nullptr, folderRefused("\\\\server\\share\\demo"), endedOnPage(FolderErrorPage),
         nullptr, nothingOnTheHostRoot},
        {"DestinationIsAnExistingFile", plantFileWhereTheFolderGoes, folderRefused(""), endedOnPage(FolderErrorPage),
         nullptr, nullptr},
        {"DestinationBelowAnExistingFile", plantFileWhereTheFolderGoes, folderRefused("c:\\fv00demo\\sub"),
         endedOnPage(FolderErrorPage), nullptr, nullptr},
        {"DestinationOnADriveThatDoesNotExist", nullptr, folderRefused("q:\\demo"), endedOnPage(FolderErrorPage),
         nullptr, nullptr},
        {"DestinationIsANamedPipe", namedPipeAt(""), scriptedProcess("wait 3\nkey 13\n"),
         Outcome{0, SomePage, {}, false, 0}, nullptr, namedPipeStillAt("")},
        {"NamedPipeWhereASubfolderGoes", namedPipeAt("/data"), scriptedProcess("wait 3\nkey 13\nwait 40\nkey 13\n"),
         Outcome{0, SomePage, {}, false, 0}, DefaultDestination,
         both(stoppedAt(2, FailedFile::Absent), namedPipeStillAt("/data"))},
        {"DestinationOnAReadOnlyMount", readOnlyDriveC, folderRefused(""), endedOnPage(FolderErrorPage), nullptr,
         nullptr},
        {"ExistingDestinationOnAReadOnlyMount", readOnlyExistingDestination, install(FolderErrorPage),
         endedOnPage(FolderErrorPage), DefaultDestination, stoppedAt(0, FailedFile::Absent)},
        {"DestinationDiskFillsUp", smallDiskAsDestination, install(FolderErrorPage), endedOnPage(FolderErrorPage),
         DefaultDestination, nothingWritten},
        {"DestinationDiskNearlyFullHoldingAnEarlierInstall", earlierInstallOnANearlyFullDisk, install(CompletedPage),
         endedOnPage(CompletedPage), DefaultDestination, installedWhole},
        {"DestinationOf199Characters", nullptr, install(FolderErrorPage, longFolderText(199)),
         endedOnPage(FolderErrorPage), DefaultDestination, onlyTheFolderWasMade},
        {"DestinationWhoseFilePathsDoNotFit", nullptr, install(FolderErrorPage, longFolderText(180)),
         endedOnPage(FolderErrorPage), DefaultDestination, stoppedWhereTheFirstPathDoesNotFit(180)},

        // Installing again.
        {"EarlierInstallWithReadOnlyFilesAndPlantedLinks", plantEarlierInstall, install(CompletedPage),
         endedOnPage(CompletedPage), DefaultDestination, linksReplacedTargetsUntouched},
        {"EarlierInstallWithReadOnlyFilesAndPlantedLinksByNobody", plantEarlierInstallOfNobody,
         byNobody(install(CompletedPage)), endedOnPage(CompletedPage), DefaultDestination,
         linksReplacedTargetsUntouched},
        {"FolderWhereAFileWillBeWritten", plantFolderWhereAFileGoes, install(FolderErrorPage),
         endedOnPage(FolderErrorPage), DefaultDestination, stoppedAtThePlantedFolder},
        {"KilledMidInstallThenStartedAgain", nullptr, killedMidInstallThenRunAgain, endedOnPage(CompletedPage),
         DefaultDestination, installedWhole},

        // Packing.
        {"PackRebuildsTheSamePackage", nullptr, startWith("-pack"), endedWithMessage(PackDone), nullptr,
         noTemporaryPackage},
        {"PackWithALooseFileMissing", removeFromSource("game.mbr"), startWith("-pack"), endedWithMessage(PackFailed),
         nullptr, noTemporaryPackage},
        {"PackWithALooseFileUnreadable", looseFileUnreadableToNobody, packAsNobody, endedWithMessage(PackFailed),
         nullptr, noTemporaryPackage},
        {"PackOverAPackageNobodyMayWrite", packageNobodyMayWrite, packAsNobody, endedWithMessage(PackFailed),
         nullptr, noTemporaryPackage},
        {"PackWithAFolderInALooseFilesPlace", looseFileIsAFolder, startWith("-pack"), endedWithMessage(PackFailed),
         nullptr, noTemporaryPackage},
        {"PackIntoAReadOnlyFolder", readOnlySourceFolder, startWith("-pack"), endedWithMessage(PackFailed), nullptr,
         noTemporaryPackage},
        {"PackOntoADiskThatFillsUp", sourceFolderOnASmallDisk, startWith("-pack"), endedWithMessage(PackFailed),
         nullptr, noTemporaryPackage},
    };
    return table;
}

TEST_P(Matrix, EndsAsExpectedAndChangesOnlyItsDestination) {
    const Row& row = GetParam();
    if (row.prepare) row.prepare(*this);
    if (IsSkipped() || HasFatalFailure()) return;

    const Snapshot sourceBefore = demo::snapshot(folder.work());
    const Snapshot outsideBefore = outside(row.writable);

    const Outcome outcome = row.run(*this);
    if (HasFatalFailure()) return;

    EXPECT_EQ(outcome, row.expected);
    EXPECT_EQ(differences(sourceBefore, demo::snapshot(folder.work())), std::vector<std::string>{})
        << "the source folder changed";
    EXPECT_EQ(differences(outsideBefore, outside(row.writable)), std::vector<std::string>{})
        << "written outside " << (row.writable ? row.writable : "(nothing is writable)");
    if (row.verify) row.verify(*this);
}

INSTANTIATE_TEST_SUITE_P(Faults, Matrix, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
