// Orca, the Linux desktop's screen reader, with the program as a blind user
// has it: Debian's orca speaking through speech-dispatcher's espeak-ng (the
// sound to a null device), driven by orca_driver.py, which starts Orca once
// on a private session bus under Xvfb and reports every utterance from
// Orca's debug log. What Orca says is the outcome: each page's text without
// the focus being moved by the user, the folder box with its label and
// folder, the letter typed and the letter erased, the bar's value, Orca's
// own keys kept from the wizard, and no object of the program found dead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/package.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

namespace fs = std::filesystem;

constexpr const char* Python = "/usr/bin/python3";

// Starts with the window already up and with the bridge racing its
// activation: every one must be announced.
constexpr int Openings = 20;

std::string orcaMissing() {
    if (!xvfbInstalled()) return "Xvfb is not installed";
    for (const char* program : {"/usr/bin/dbus-run-session", "/usr/bin/orca", "/usr/bin/speech-dispatcher",
                                "/usr/lib/speech-dispatcher-modules/sd_espeak-ng", "/usr/bin/xdotool", Python})
        if (!fs::exists(program)) return std::string(program) + " is not installed (scripts/install-deps)";
    return "";
}

// The utterances of each step the driver marked, in order.
struct Step {
    std::string name;
    std::vector<std::string> spoken;
    std::string all() const {
        std::string joined;
        for (const std::string& line : spoken) joined += line + "\n";
        return joined;
    }
    bool says(const std::string& text) const {
        for (const std::string& line : spoken)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

std::vector<Step> stepsOf(const std::vector<std::string>& lines) {
    std::vector<Step> steps;
    for (const std::string& line : lines) {
        if (line.rfind("step ", 0) == 0) steps.push_back(Step{line.substr(5), {}});
        if (line.rfind("spoke ", 0) == 0 && !steps.empty()) steps.back().spoken.push_back(line.substr(6));
    }
    return steps;
}

const Step* findStep(const std::vector<Step>& steps, const std::string& name) {
    for (const Step& step : steps)
        if (step.name == name) return &step;
    return nullptr;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) kept.push_back(line.substr(prefix.size()));
    return kept;
}

// Each demo file (not the fonts, not the readme) this large, so that the
// install, one ordinary entry after another, takes seconds: long enough for
// Orca to hear the bar while its page is shown.
constexpr std::size_t LargeEntryBytes = std::size_t{24} << 20;

void writeLargeSourceFiles(const std::string& folder) {
    fs::create_directories(folder);
    for (int entry = 0; entry < FileTableSize; ++entry) {
        const std::string name = FileTable[entry].name;
        if (isReadmeEntry(entry) || name.ends_with(".fnt")) continue;
        const std::string pattern = looseContent(entry);
        std::ofstream file(folder + "/" + name, std::ios::binary);
        for (std::size_t written = 0; written < LargeEntryBytes; written += pattern.size())
            file.write(pattern.data(), static_cast<std::streamsize>(std::min(pattern.size(), LargeEntryBytes - written)));
    }
}

// The folder page's whole text, its wrapped introduction read as one
// paragraph.
const char* const FolderPageText[] = {
    "Version 3.81 (ENG)",
    "The Fieldvane 00/01 Demo will be installed to the folder below. You may change the folder if you wish.",
    "Click 'Next' to continue",
};

#ifdef FV_HAVE_FONTS

TEST(Orca, SpeaksEveryPageAndTheFolderKeepsItsKeysAndFindsNothingDefunct) {
    const std::string missing = orcaMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    XSession session;
    ASSERT_EQ(session.failure(), "");
    ScratchFolder scratch;
    const std::string source = scratch.file("source");
    writeLargeSourceFiles(source);
    const PackRun packed = makeSourceFolder(source);
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    Environment environment = session.environment();
    prepareInstall(scratch, environment);

    std::vector<std::string> command{"dbus-run-session", "--", Python, FV_ORCA_DRIVER, scratch.file("orca"),
                                     "control", "mark:control"};
    for (int i = 0; i < Openings; ++i)
        for (const std::string& step : {std::string("start"), std::string("until:c:\\fv00demo"), std::string("settle"),
                                        "mark:opening " + std::to_string(i),
                                        std::string("key:Escape"), std::string("exit")})
            command.push_back(step);
    for (const char* step : {"start", "settle", "mark:open", "key:Insert+t", "settle", "mark:time", "key:KP_Enter",
                             "settle", "mark:where am I", "key:x", "settle", "mark:typed", "key:BackSpace", "settle",
                             "mark:erased", "key:Tab", "settle", "mark:tab", "key:Return", "settle", "mark:ready",
                             "key:Return", "until:Installation completed", "settle", "mark:install", "key:Return",
                             "exit",
                             // A folder that cannot be made: a file of the install stands in its way.
                             "start", "until:c:\\fv00demo", "settle", "mark:again",
                             "key:backslash r e a d m e period t x t backslash x", "key:Tab", "settle", "mark:typed path",
                             "key:Return", "settle", "mark:folder error", "key:Escape", "exit",
                             // The package gone: the source-error page.
                             "move:update.dat:update.gone", "start", "until:c:\\fv00demo", "settle", "key:Tab",
                             "key:Return", "settle", "mark:ready again", "key:Return", "settle", "mark:source error",
                             "key:Escape", "exit", "move:update.gone:update.dat"})
        command.push_back(step);
    command.push_back("--");
    command.push_back(FV_SETUP);
    fs::create_directories(scratch.file("orca"));

    Child driver(command, environment, source);
    std::optional<int> code;
    for (int round = 0; round < 40 && !code && driver.running(); ++round) code = driver.waitForExit();
    if (!code && !driver.running()) code = driver.waitForExit();
    ASSERT_EQ(code, 0) << driver.output() << driver.errors();
    const std::vector<std::string> lines = driver.outputLines();
    const std::vector<Step> steps = stepsOf(lines);

    // The set-up speaks: a GTK window is heard.
    const Step* control = findStep(steps, "control");
    ASSERT_NE(control, nullptr) << driver.output();
    ASSERT_TRUE(control->says("Orca control")) << control->all();

    // Every start: the title, then the folder page's every line.
    for (int i = 0; i < Openings; ++i) {
        const Step* opening = findStep(steps, "opening " + std::to_string(i));
        ASSERT_NE(opening, nullptr) << driver.output();
        SCOPED_TRACE(opening->name);
        EXPECT_TRUE(opening->says(WindowTitle)) << opening->all();
        for (const char* text : FolderPageText) EXPECT_TRUE(opening->says(text)) << text << "\n" << opening->all();
        EXPECT_TRUE(opening->says("c:\\fv00demo")) << opening->all();
    }

    const Step* open = findStep(steps, "open");
    ASSERT_NE(open, nullptr) << driver.output();
    // Orca's own keys: the time is told, and the folder keeps its "t".
    const Step* time = findStep(steps, "time");
    ASSERT_NE(time, nullptr);
    EXPECT_FALSE(time->spoken.empty()) << "Insert+T said nothing";
    EXPECT_FALSE(time->says("c:\\fv00demot")) << time->all();
    // Where am I: the focused box, its label and its folder.
    const Step* whereAmI = findStep(steps, "where am I");
    ASSERT_NE(whereAmI, nullptr);
    EXPECT_TRUE(whereAmI->says("c:\\fv00demo")) << whereAmI->all();
    EXPECT_TRUE(whereAmI->says("You may change the folder if you wish.")) << whereAmI->all();
    EXPECT_FALSE(whereAmI->says("c:\\fv00demot")) << whereAmI->all();
    // A letter typed and erased is that letter, not the whole folder.
    for (const char* name : {"typed", "erased"}) {
        const Step* step = findStep(steps, name);
        ASSERT_NE(step, nullptr) << name;
        EXPECT_TRUE(step->says("x")) << name << "\n" << step->all();
        EXPECT_FALSE(step->says("fv00demo")) << name << "\n" << step->all();
    }
    // Tab reaches Next; Enter brings the ready page, whose text is heard.
    const Step* tab = findStep(steps, "tab");
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->says("Next >")) << tab->all();
    const Step* ready = findStep(steps, "ready");
    ASSERT_NE(ready, nullptr);
    EXPECT_TRUE(ready->says("Click 'Next' to install")) << ready->all();
    EXPECT_TRUE(ready->says("Version to install:")) << ready->all();
    // The install: its page, the bar's value at least once, the end.
    const Step* install = findStep(steps, "install");
    ASSERT_NE(install, nullptr);
    EXPECT_TRUE(install->says("Installing...")) << install->all();
    EXPECT_TRUE(install->says("percent")) << install->all();
    EXPECT_TRUE(install->says("Installation completed")) << install->all();
    // The error pages: each one's text, without the user moving the focus.
    const Step* folderError = findStep(steps, "folder error");
    ASSERT_NE(folderError, nullptr);
    EXPECT_TRUE(folderError->says("Unable to create folder, please re-enter and try again")) << folderError->all();
    const Step* sourceError = findStep(steps, "source error");
    ASSERT_NE(sourceError, nullptr);
    EXPECT_TRUE(sourceError->says("Unable to find a source file")) << sourceError->all();
    EXPECT_TRUE(sourceError->says("The demo file is corrupt")) << sourceError->all();
    EXPECT_EQ(linesStartingWith(lines, "exit "), std::vector<std::string>(Openings + 3, "0")) << driver.output();

    // Nothing of the program was found dead or defunct.
    EXPECT_EQ(linesStartingWith(lines, "defunct "), std::vector<std::string>{});

    // Orca's keys never reached the wizard: the folder is the default one.
    expectInstalledFrom(scratch.file("drive-c/fv00demo"), source);
}

#endif  // FV_HAVE_FONTS

}  // namespace
