// Waiting for input loses and adds no frame: the whole program, run as a
// process from one input script twice, once with waits that return at once
// (as if the loop never waited) and once with waits that behave like real
// ones (the script's clock runs on while the program sleeps), presents the
// same pictures at the same ticks. A wait where something was still under
// way would shift what follows against the script's input and show here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/package.h"
#include "os/headless/headless_backend.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"
#include "wizard/language_tables.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* HeadlessProgram = FV_BUILD_DIR "/fvsetup_headless";

// Where the buttons the scripts click sit, from the program's own layout.
struct Places {
    int englishX = 0, englishY = 0;  // the language page's English button (several languages)
    int nextX = 0, nextY = 0;        // "Next >" on the folder page
    int backX = 0, backY = 0;        // "< Back" on the folder-error page
};

Places findPlaces() {
    Places p;
    WizardDriver probe;
    probe.everyFrame = [&](InstallerApp& app, long) {
        if (app.state == LanguagePage && app.widgets[1] != nullptr) {
            p.englishX = app.widgets[1]->x + app.widgets[1]->width / 2;
            p.englishY = app.widgets[1]->y + app.widgets[1]->height / 2;
        }
    };
    auto centre = [](const Widget* w, int& x, int& y) {
        ASSERT_NE(w, nullptr);
        x = w->x + w->width / 2;
        y = w->y + w->height / 2;
    };
    // A folder without a drive letter is refused without touching anything.
    probe.waitFor(FolderPage)
        .then([&](InstallerApp& app) {
            centre(app.widgets[3], p.nextX, p.nextY);
            std::snprintf(app.destPath, sizeof app.destPath, "plain");
        })
        .click(3)
        .waitFor(FolderErrorPage)
        .then([&](InstallerApp& app) { centre(app.widgets[3], p.backX, p.backY); })
        .key(VkEscape);
    EXPECT_EQ(probe.run("", 600), 0);
    return p;
}

struct RunRecord {
    int exitCode = -1;
    std::vector<long> presentTicks;
    std::vector<scratch::Bytes> frames;
    long waits = 0;
    long ticksWaited = 0;
};

// Runs the program in the current folder with the script; its frames go to
// `folder`/frames, its ticks to `folder`/ticks.txt.
RunRecord runHeadless(const std::string& folder, const std::string& script, bool realWaits) {
    const std::string frames = folder + "/frames";
    const std::string ticks = folder + "/ticks.txt";
    const std::string input = folder + "/input.txt";
    RunRecord run;
    if (!scratch::makeFolders(frames) || !scratch::writeText(input, script)) {
        ADD_FAILURE() << "no harness folder " << folder;
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("FVSETUP_HEADLESS_INPUT", input.c_str(), 1);
        ::setenv("FVSETUP_HEADLESS_FRAMES", frames.c_str(), 1);
        ::setenv("FVSETUP_HEADLESS_TICKS", ticks.c_str(), 1);
        ::setenv("FVSETUP_HEADLESS_WAIT", realWaits ? "1" : "0", 1);
        const int output = ::open((folder + "/output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
        }
        ::execl(HeadlessProgram, HeadlessProgram, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    std::ifstream lines(ticks);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        long tick = 0, count = 0;
        std::string what;
        words >> tick >> what >> count;
        if (what == "present") run.presentTicks.push_back(tick);
        if (what == "wait") ++run.waits, run.ticksWaited += count;
    }
    for (const std::string& name : scratch::list(frames)) run.frames.push_back(scratch::readFile(frames + "/" + name));
    return run;
}

struct Case {
    const char* name;
    std::function<void(ScratchFolder&)> prepare;  // run before each of the two runs
    std::function<std::string(const Places&)> script;  // after the folder page has shown
    std::function<void(ScratchFolder&)> verify;   // after the run with real waits
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// Every run ends by itself; "exit 3" marks a script that ran out instead.
constexpr const char* Ending = "wait 100000\nexit 3\n";

void freshDestination(ScratchFolder& folder) { fs::remove_all(folder.inDriveC("fv00demo")); }

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // The folder page, ready page and completed page each sit idle for
        // longer than a wait's timeout.
        {"WholeInstall", freshDestination,
         [](const Places& p) {
             return "wait 250\nclick " + at(p.nextX, p.nextY) + "\nwait 250\nkey 13\nwait 300\nkey 13\n" + Ending;
         },
         [](ScratchFolder& folder) {
             std::string problem;
             EXPECT_TRUE(demo::installedCorrectly(folder.inDriveC("fv00demo"), problem)) << problem;
         }},
        // Typing on the folder page; a repaint, and a minimise and restore,
        // on the idle ready page; Escape in the middle of the install.
        {"TypingRepaintsAndEscapeMidInstall", freshDestination,
         [](const Places& p) {
             return "wait 120\ntype ab\nwait 150\nkey 8\nwait 3\nkey 8\nwait 50\nclick " + at(p.nextX, p.nextY) +
                    "\nwait 120\npaint\nwait 130\nminimise\nwait 110\nrestore\nwait 140\nkey 13\nwait 12\nkey 27\n" +
                    Ending;
         },
         [](ScratchFolder& folder) {
             // Escape came a dozen frames into the install: part of it is there.
             std::size_t files = 0;
             for (const auto& entry : fs::recursive_directory_iterator(folder.inDriveC("fv00demo")))
                 if (entry.is_regular_file()) ++files;
             EXPECT_GT(files, 5u);
             EXPECT_LT(files, 25u);
         }},
        {"SourceErrorPage",
         [](ScratchFolder& folder) {
             freshDestination(folder);
             fs::remove(folder.inWork(PackageFileName));
         },
         [](const Places& p) {
             return "wait 200\nclick " + at(p.nextX, p.nextY) + "\nwait 200\nkey 13\nwait 400\nkey 13\n" + Ending;
         },
         nullptr},
        {"FolderErrorPageAndBack",
         [](ScratchFolder& folder) {
             freshDestination(folder);
             EXPECT_TRUE(scratch::writeText(folder.inDriveC("fv00demo"), "a file where the folder goes"));
         },
         [](const Places& p) {
             return "wait 150\nclick " + at(p.nextX, p.nextY) + "\nwait 300\nclick " + at(p.backX, p.backY) +
                    "\nwait 150\nclick " + at(p.nextX, p.nextY) + "\nwait 200\nkey 13\n" + Ending;
         },
         nullptr},
    };
    return table;
}

class IdleFrames : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
    }
    ScratchFolder folder;
};

TEST_P(IdleFrames, WaitingPresentsTheSameFramesAtTheSameTicks) {
    const Case& c = GetParam();
    const Places places = findPlaces();
    if (HasFatalFailure()) return;
    std::string script;
    if (LanguageCount > 1) script += "wait 2\nclick " + at(places.englishX, places.englishY) + "\n";
    script += c.script(places);

    c.prepare(folder);
    const RunRecord spinning = runHeadless(folder.makeFolder("spinning"), script, false);
    c.prepare(folder);
    const RunRecord waiting = runHeadless(folder.makeFolder("waiting"), script, true);

    EXPECT_EQ(spinning.exitCode, 0);
    EXPECT_EQ(waiting.exitCode, 0);
    // The loop asked to wait in both runs; only the real waits let ticks pass.
    EXPECT_GT(spinning.waits, 0);
    EXPECT_EQ(spinning.ticksWaited, 0);
    EXPECT_GT(waiting.ticksWaited, 300) << "the program hardly slept";

    ASSERT_FALSE(spinning.frames.empty());
    EXPECT_EQ(waiting.presentTicks, spinning.presentTicks);
    ASSERT_EQ(waiting.frames.size(), spinning.frames.size());
    for (std::size_t i = 0; i < spinning.frames.size(); ++i)
        EXPECT_TRUE(waiting.frames[i] == spinning.frames[i]) << "frame " << i << " differs";
    if (c.verify) c.verify(folder);
}

INSTANTIATE_TEST_SUITE_P(Runs, IdleFrames, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
