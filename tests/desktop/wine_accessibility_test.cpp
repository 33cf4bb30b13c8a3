// The Windows program (fvsetup.exe) under Wine as a screen reader finds it:
// msaa_client.exe, a program of the Windows build, reads the window's
// client object through Active Accessibility from its own process, and a
// whole install is done through default actions alone.
//
// Like wine_test.cpp, the Windows build is named by FVSETUP_WINDOWS_BUILD
// (built with --tests, so that it holds tests/desktop/msaa_client.exe);
// without it the tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop/busy_disk.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/wine_session.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

// The system's numbers, as MSAA defines them.
constexpr long RoleClient = 10, RoleStaticText = 41, RolePushButton = 43, RoleText = 42, RoleAlert = 8;
constexpr long StateUnavailable = 0x1, StateFocused = 0x4, StateReadOnly = 0x40, StateFocusable = 0x100000;
constexpr long EventAlert = 0x0002, EventValueChange = 0x800E;

struct Box {
    long left = 0, top = 0, width = 0, height = 0;
};

struct Element {
    long id = 0;
    long role = -1;
    long state = 0;
    std::string name, value, action;
    Box where;
    long hit = -1;
};

struct Tree {
    Element client;
    Box clientArea;  // the window's client rectangle on the screen
    std::vector<Element> children;
    long focus = -1;       // get_accFocus: a child id, 0 the client itself
    std::string order;     // the child ids by NAVDIR_FIRSTCHILD, then NAVDIR_NEXT
    std::string reverse;   // by NAVDIR_LASTCHILD, then NAVDIR_PREVIOUS

    const Element* named(const std::string& name, long role) const {
        for (const Element& child : children)
            if (child.name == name && child.role == role) return &child;
        return nullptr;
    }
    std::string describe() const {
        std::string out = client.name + "\n";
        for (const Element& child : children)
            out += "  " + std::to_string(child.role) + " " + std::to_string(child.state) + " '" + child.name + "' '" +
                   child.value + "'\n";
        return out;
    }
};

Box boxOf(const std::string& text) {
    Box box;
    std::istringstream(text) >> box.left >> box.top >> box.width >> box.height;
    return box;
}

// msaa_client's lines without the carriage returns Wine's C runtime adds.
std::vector<std::string> linesOf(const std::string& output) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(output);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool parseTree(const std::string& output, Tree& tree) {
    tree = Tree{};
    bool haveClient = false;
    for (const std::string& line : linesOf(output)) {
        const std::vector<std::string> f = fieldsOf(line, '\t');
        if (f.size() == 6 && f[0] == "client") {
            tree.client.role = std::stol(f[1]);
            tree.client.state = std::stol(f[2]);
            tree.client.name = f[3];
            tree.client.where = boxOf(f[4]);
            tree.clientArea = boxOf(f[5]);
            haveClient = true;
        } else if (f.size() == 9 && f[0] == "child") {
            Element child;
            child.id = std::stol(f[1]);
            child.role = std::stol(f[2]);
            child.state = std::stol(f[3]);
            child.name = f[4];
            child.value = f[5];
            child.action = f[6];
            child.where = boxOf(f[7]);
            child.hit = std::stol(f[8]);
            tree.children.push_back(child);
        } else if (f.size() == 2 && f[0] == "focus") {
            tree.focus = std::stol(f[1]);
        } else if (f.size() == 2 && f[0] == "order") {
            tree.order = f[1];
        } else if (f.size() == 2 && f[0] == "reverse") {
            tree.reverse = f[1];
        } else {
            return false;
        }
    }
    return haveClient;
}

struct Event {
    long event = 0, child = 0, role = -1;
    std::string name, value;
};

std::vector<Event> eventsOf(const std::string& output) {
    std::vector<Event> events;
    for (const std::string& line : linesOf(output)) {
        const std::vector<std::string> f = fieldsOf(line, '\t');
        if (f.size() != 6 || f[0] != "event") continue;
        events.push_back(Event{std::stol(f[1]), std::stol(f[2]), std::stol(f[3]), f[4], f[5]});
    }
    return events;
}

class WineAccessibility : public ::testing::Test, protected WineDesktop {
protected:
    explicit WineAccessibility(const std::string& screen = "1024x768x24") : screen(screen) {}

    void SetUp() override {
        openWine(screen);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(fs::exists(build + "/tests/desktop/msaa_client.exe")) << "the Windows build has no test programs";
        // Whatever the install adds to drive C: goes again at the end.
        restoreDriveCAtClose();
    }

    void TearDown() override {
        if (session != nullptr) closeWine();
    }


    // A source folder: the fonts, the loose files, their package and the
    // readme.
    std::string makeSource() {
        const std::string source = scratch.file("source");
        EXPECT_EQ(makeSourceFolder(source).exitCode, 0);
        return source;
    }

    // The program's window once it is up, made the active one (a screen
    // reader finds the focus only in the foreground window).
    unsigned long start(const std::string& folder) {
        WineDesktop::start(folder);
        const unsigned long window = session->waitForWindow(WindowTitle);
        if (window != 0) session->run({"wmctrl", "-i", "-a", windowId(window)});
        return window;
    }

    CommandResult client(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{build + "/tests/desktop/msaa_client.exe"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return wine(command);
    }

    // The tree once `ready` holds for it (the program's pages change in
    // their own time).
    Tree treeWhen(const std::function<bool(const Tree&)>& ready) {
        Tree tree;
        std::string last;
        const bool seen = eventually([&] {
            const CommandResult result = client({"tree"});
            last = result.output;
            return result.exitCode == 0 && parseTree(result.output, tree) && ready(tree);
        });
        EXPECT_TRUE(seen) << last;
        return tree;
    }

    std::string screen;
    ScratchFolder scratch;
};

// What holds on every page: the client object is the window's client area
// named by the title, and each child lies inside it, is found again by a hit
// test at its centre, and has the states of its role.
void expectWellFormed(const Tree& tree) {
    EXPECT_EQ(tree.client.role, RoleClient);
    EXPECT_EQ(tree.client.name, WindowTitle);
    EXPECT_EQ(tree.client.where.left, tree.clientArea.left);
    EXPECT_EQ(tree.client.where.top, tree.clientArea.top);
    EXPECT_EQ(tree.client.where.width, tree.clientArea.width);
    EXPECT_EQ(tree.client.where.height, tree.clientArea.height);
    ASSERT_FALSE(tree.children.empty());
    EXPECT_EQ(tree.children.front().role, RoleStaticText) << "a page starts with its title";
    // Navigation walks the children in reading order, both ways; the focus
    // is the focused child, or the client itself where no child has it.
    std::string forward, backward;
    long focused = 0;
    for (std::size_t i = 0; i < tree.children.size(); ++i) {
        const std::string id = std::to_string(tree.children[i].id);
        forward += (i == 0 ? "" : " ") + id;
        backward = id + (i == 0 ? "" : " ") + backward;
        if (tree.children[i].state & StateFocused) focused = tree.children[i].id;
    }
    EXPECT_EQ(tree.order, forward);
    EXPECT_EQ(tree.reverse, backward);
    EXPECT_EQ(tree.focus, focused);
    // The last child is the alert a page change is announced on: the page's
    // own lines after the title block, in one text.
    const Element& alert = tree.children.back();
    EXPECT_EQ(alert.role, RoleAlert);
    EXPECT_EQ(alert.state, StateReadOnly);
    std::string pageText;
    for (std::size_t i = 2; i + 1 < tree.children.size(); ++i)
        if (tree.children[i].role == RoleStaticText)
            pageText += (pageText.empty() ? "" : " ") + tree.children[i].name;
    EXPECT_EQ(alert.name, pageText);
    // The ids follow one another from the page's first (AccessibleChildren
    // gives them), a first of each page's own.
    EXPECT_GT(tree.children.front().id, 0);
    for (std::size_t i = 0; i < tree.children.size(); ++i) {
        const Element& child = tree.children[i];
        SCOPED_TRACE(child.name);
        EXPECT_EQ(child.id, tree.children.front().id + static_cast<long>(i));
        EXPECT_GE(child.where.left, tree.clientArea.left);
        EXPECT_GE(child.where.top, tree.clientArea.top);
        EXPECT_GT(child.where.width, 0);
        EXPECT_GT(child.where.height, 0);
        EXPECT_LE(child.where.left + child.where.width, tree.clientArea.left + tree.clientArea.width);
        EXPECT_LE(child.where.top + child.where.height, tree.clientArea.top + tree.clientArea.height);
        if (child.role == RoleStaticText) {
            EXPECT_EQ(child.state, StateReadOnly);
            EXPECT_EQ(child.action, "");
        }
        if (child.role == RolePushButton) {
            EXPECT_EQ(child.action, "Press");
            EXPECT_EQ(child.hit, child.id);
        }
    }
}

TEST_F(WineAccessibility, AScreenReaderReadsEachPageAndInstallsThroughDefaultActionsAlone) {
    const std::string source = makeSource();
    // .txt files open in a stand-in viewer that notes what it was asked to
    // open, instead of a window that would outlive the test.
    const std::string opened = scratch.file("opened");
    writeFile(scratch.file("viewer"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >>" + opened + "\n", true);
    ASSERT_TRUE(openTextFilesWith(scratch.file("viewer")));

    ASSERT_NE(start(source), 0u) << program->errors() << session->describe();

    // The folder page: the folder as focused editable text, Next and Exit.
    const Tree folder = treeWhen([](const Tree& tree) { return tree.named("Next >", RolePushButton) != nullptr; });
    SCOPED_TRACE(folder.describe());
    expectWellFormed(folder);
    EXPECT_EQ(folder.client.where.width, 640);
    EXPECT_EQ(folder.client.where.height, 480);
    const auto box = std::find_if(folder.children.begin(), folder.children.end(),
                                  [](const Element& child) { return child.role == RoleText; });
    ASSERT_NE(box, folder.children.end());
    EXPECT_EQ(box->value, "c:\\fv00demo");
    // Named by the lines that introduce it.
    EXPECT_EQ(box->name,
              "The Fieldvane 00/01 Demo will be installed to the folder below. You may change the folder if you wish.");
    EXPECT_EQ(box->state, StateFocusable | StateFocused);
    EXPECT_EQ(box->hit, box->id);
    const Element* next = folder.named("Next >", RolePushButton);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->state, StateFocusable);
    ASSERT_NE(folder.named("Exit", RolePushButton), nullptr);

    // Next: the ready page, announced by its first text after the title
    // block (the title and the version line every page repeats).
    const CommandResult toReady = client({"press", std::to_string(next->id)});
    ASSERT_EQ(toReady.exitCode, 0) << toReady.output;
    const Tree ready = treeWhen([](const Tree& tree) { return tree.named("< Back", RolePushButton) != nullptr; });
    SCOPED_TRACE(ready.describe());
    expectWellFormed(ready);
    ASSERT_NE(ready.named("Version to install:", RoleStaticText), nullptr);
    ASSERT_GT(ready.children.size(), 2u);
    EXPECT_EQ(ready.children[2].role, RoleStaticText);
    const std::vector<Event> readyEvents = eventsOf(toReady.output);
    // Announced as an alert with the page's whole text, which NVDA reads
    // (it reads alert events only from objects of the alert role).
    EXPECT_TRUE(std::any_of(readyEvents.begin(), readyEvents.end(), [&](const Event& e) {
        return e.event == EventAlert && e.child == ready.children.back().id && e.role == RoleAlert &&
               e.name == "Version to install: Version 3.81 (ENG) Click 'Next' to install";
    })) << toReady.output;
    const Element* install = ready.named("Next >", RolePushButton);
    ASSERT_NE(install, nullptr);

    // Next again: the install, its bar's value announced as it grows, then
    // the completed page.
    const CommandResult toCompleted = client({"press", std::to_string(install->id), "2"});
    ASSERT_EQ(toCompleted.exitCode, 0) << toCompleted.output;
    const Tree completed = treeWhen([](const Tree& tree) { return tree.named("Finish", RolePushButton) != nullptr; });
    SCOPED_TRACE(completed.describe());
    expectWellFormed(completed);
    EXPECT_NE(completed.named("Installation completed", RoleStaticText), nullptr);
    const Element* back = completed.named("< Back", RolePushButton);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->state & StateUnavailable, StateUnavailable) << "an inert button";
    const std::vector<Event> installEvents = eventsOf(toCompleted.output);
    EXPECT_TRUE(std::any_of(installEvents.begin(), installEvents.end(),
                            [](const Event& e) { return e.event == EventValueChange; }))
        << toCompleted.output;
    // Events reach the client after the fact, and it reads role, name and
    // value one call after another while the install goes on: on a busy
    // machine the bar may be gone before any of them is read (the bar's
    // values themselves are checked on the headless back-end). Every value
    // read while the bar stood is a percentage.
    for (const Event& e : installEvents)
        if (e.event == EventValueChange && e.role == 48 && !e.value.empty()) {
            EXPECT_EQ(e.value.back(), '%') << e.value;
            const int percent = std::stoi(e.value);
            EXPECT_TRUE(percent >= 0 && percent <= 100) << e.value;
        }

    // An unavailable button does nothing, and says so.
    EXPECT_NE(client({"press", std::to_string(back->id), "0"}).exitCode, 0);

    // Finish: the readme opens and the program ends.
    const Element* finish = completed.named("Finish", RolePushButton);
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(client({"press", std::to_string(finish->id), "0"}).exitCode, 0);
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();
    EXPECT_TRUE(eventually([&] { return fs::exists(opened); }));
    EXPECT_EQ(readFile(opened), "c:\\fv00demo\\readme.txt\n");

    expectInstalledFrom((driveC() / "fv00demo").string(), source);
}

// The HRESULTs of msaa_client's "pressed" lines, in order.
std::vector<unsigned long> pressAnswers(const std::string& output) {
    std::vector<unsigned long> answers;
    for (const std::string& line : linesOf(output)) {
        const std::vector<std::string> f = fieldsOf(line, '\t');
        if (f.size() == 3 && f[0] == "pressed") answers.push_back(std::stoul(f[2], nullptr, 16));
    }
    return answers;
}

// A child id taken on a page that is gone names no child: its default action
// presses nothing, neither asked again of the client object a reader kept
// (Next pressed twice) nor of a new one (a queued request). In English the
// folder page's Next has the place of the ready page's Next, and the ready
// page's Back that of the completed page's Exit.
TEST_F(WineAccessibility, AChildIdOfAPageThatIsGoneActsOnNothing) {
    constexpr unsigned long Done = 0, NoSuchChild = 0x80070057;  // S_OK, E_INVALIDARG
    const std::string source = makeSource();
    const std::string opened = scratch.file("opened");
    writeFile(scratch.file("viewer"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >>" + opened + "\n", true);
    ASSERT_TRUE(openTextFilesWith(scratch.file("viewer")));
    ASSERT_NE(start(source), 0u) << program->errors() << session->describe();
    auto hasButton = [](const char* name) {
        return [name](const Tree& tree) { return tree.named(name, RolePushButton) != nullptr; };
    };

    const Tree folder = treeWhen(hasButton("Next >"));
    const Element* next = folder.named("Next >", RolePushButton);
    ASSERT_NE(next, nullptr);
    const CommandResult twice = client({"again", std::to_string(next->id)});
    ASSERT_EQ(twice.exitCode, 0) << twice.output;
    EXPECT_EQ(pressAnswers(twice.output), (std::vector<unsigned long>{Done, NoSuchChild})) << twice.output;
    const Tree ready = treeWhen(hasButton("< Back"));
    SCOPED_TRACE(ready.describe());
    expectWellFormed(ready);
    const Element* readyNext = ready.named("Next >", RolePushButton);
    const Element* readyBack = ready.named("< Back", RolePushButton);
    ASSERT_NE(readyNext, nullptr);
    ASSERT_NE(readyBack, nullptr);
    EXPECT_NE(readyNext->id, next->id);
    // Asked anew, the folder page's id is no child either.
    const CommandResult queued = client({"press", std::to_string(next->id), "0"});
    EXPECT_EQ(pressAnswers(queued.output), std::vector<unsigned long>{NoSuchChild}) << queued.output;
    EXPECT_NE(queued.exitCode, 0);
    // Nothing was pressed: the ready page is still there, its Back leads back.
    ASSERT_EQ(client({"press", std::to_string(readyBack->id)}).exitCode, 0);
    const Tree again = treeWhen([](const Tree& tree) {
        return std::any_of(tree.children.begin(), tree.children.end(),
                           [](const Element& child) { return child.role == RoleText; });
    });
    const Element* nextAgain = again.named("Next >", RolePushButton);
    ASSERT_NE(nextAgain, nullptr);
    EXPECT_NE(nextAgain->id, next->id) << "the folder page shown anew has ids of its own";

    // Through the install; then the ready page's Back, kept until now.
    ASSERT_EQ(client({"press", std::to_string(nextAgain->id)}).exitCode, 0);
    const Tree readyAgain = treeWhen(hasButton("< Back"));
    const Element* install = readyAgain.named("Next >", RolePushButton);
    const Element* keptBack = readyAgain.named("< Back", RolePushButton);
    ASSERT_NE(install, nullptr);
    ASSERT_NE(keptBack, nullptr);
    ASSERT_EQ(client({"press", std::to_string(install->id), "2"}).exitCode, 0);
    const Tree completed = treeWhen(hasButton("Finish"));
    const Element* completedFinish = completed.named("Finish", RolePushButton);
    ASSERT_NE(completedFinish, nullptr);
    const CommandResult late = client({"press", std::to_string(keptBack->id), "0"});
    EXPECT_EQ(pressAnswers(late.output), std::vector<unsigned long>{NoSuchChild}) << late.output;
    // Still running, on the completed page: its Finish opens the readme.
    const Tree still = treeWhen(hasButton("Finish"));
    const Element* finish = still.named("Finish", RolePushButton);
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->id, completedFinish->id);
    EXPECT_EQ(client({"press", std::to_string(finish->id), "0"}).exitCode, 0);
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();
    EXPECT_TRUE(eventually([&] { return fs::exists(opened); }));
    EXPECT_EQ(readFile(opened), "c:\\fv00demo\\readme.txt\n");
}

// An install whose first entry is 1 GiB takes seconds under Wine. All the
// while the window answers WM_GETOBJECT, and the client object its children
// and names, within 100 ms: the entry is copied in slices, one a frame, and
// the messages are served between frames.
TEST_F(WineAccessibility, TheWindowAnswersWithin100MsThroughoutALargeInstall) {
    const std::string source = makeSource();
    constexpr int32_t LargeBytes = int32_t{1} << 30;
    ASSERT_TRUE(enlargeFirstEntry(source + "/update.dat", LargeBytes));
    const unsigned long window = start(source);
    ASSERT_NE(window, 0u) << program->errors() << session->describe();

    const Tree folder = treeWhen([](const Tree& tree) { return tree.named("Next >", RolePushButton) != nullptr; });
    const Element* next = folder.named("Next >", RolePushButton);
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(client({"press", std::to_string(next->id)}).exitCode, 0);
    const Tree ready = treeWhen([](const Tree& tree) { return tree.named("< Back", RolePushButton) != nullptr; });
    const Element* install = ready.named("Next >", RolePushButton);
    ASSERT_NE(install, nullptr);
    ASSERT_EQ(client({"press", std::to_string(install->id), "0"}).exitCode, 0);

    const CommandResult polled = client({"poll", "Finish"});
    ASSERT_EQ(polled.exitCode, 0) << polled.output;
    long rounds = 0;
    double worstMilliseconds = 0;
    for (const std::string& line : linesOf(polled.output)) {
        const std::vector<std::string> f = fieldsOf(line, '\t');
        if (f.size() == 3 && f[0] == "poll") {
            rounds = std::stol(f[1]);
            worstMilliseconds = std::stod(f[2]);
        }
    }
    // Asked throughout: copied whole in one frame, the entry would hold the
    // window for the seconds the install takes.
    EXPECT_GT(rounds, 20) << polled.output;
    // Not even when the 1 GiB file is closed: created new rather than
    // truncated, it is not written out to the disk within the close.
    EXPECT_LT(worstMilliseconds, 100.0) << polled.output;
    std::printf("WM_GETOBJECT during a 1 GiB install under Wine: %ld rounds, worst answer %.1f ms\n", rounds,
                worstMilliseconds);
    EXPECT_EQ(fs::file_size(driveC() / "fv00demo" / "fv0001.exe"), static_cast<std::uintmax_t>(LargeBytes));
    ASSERT_EQ(session->run({"wmctrl", "-i", "-c", windowId(window)}).exitCode, 0);
    EXPECT_EQ(program->waitForExit(), 0);
}

// Another program writes GiB to the disk drive C: lies on, from before the
// install to after it (a browser finishing a download, a game client
// updating). All the while the window answers WM_GETOBJECT, and the client
// object its children and names, within 100 ms, and Windows would never
// show it as "Not Responding": SendMessageTimeout with SMTO_ABORTIFHUNG
// gets WM_NULL answered within 100 ms every round, and IsHungAppWindow
// never says hung. Every file is whole.
struct WineBusyCase {
    const char* name;
    int64_t largeBytes;  // a first entry of real data; 0: the demo's own files
};

void PrintTo(const WineBusyCase& busy, std::ostream* out) { *out << busy.name; }

class WineBusyDisk : public WineAccessibility, public ::testing::WithParamInterface<WineBusyCase> {};

TEST_P(WineBusyDisk, TheWindowAnswersWithin100MsAndIsNeverHungWhileAnotherProgramWrites) {
    const std::string source = makeSource();
    if (GetParam().largeBytes > 0) {
        ASSERT_EQ(makeFirstEntryLarge(source, GetParam().largeBytes), "");
    } else {
        ASSERT_EQ(remakeAsDemoSized(source), "");
    }
    DiskWriter writer(scratch.file("another-program"));
    ASSERT_EQ(writer.failure(), "");
    ASSERT_TRUE(sameFileSystem(scratch.file("another-program"), driveC().string()));
    const unsigned long window = start(source);
    ASSERT_NE(window, 0u) << program->errors() << session->describe();

    const Tree folder = treeWhen([](const Tree& tree) { return tree.named("Next >", RolePushButton) != nullptr; });
    const Element* next = folder.named("Next >", RolePushButton);
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(client({"press", std::to_string(next->id)}).exitCode, 0);
    const Tree ready = treeWhen([](const Tree& tree) { return tree.named("< Back", RolePushButton) != nullptr; });
    const Element* install = ready.named("Next >", RolePushButton);
    ASSERT_NE(install, nullptr);
    // Next pressed by the client that polls: a short install would be over
    // before another client started.
    // The install takes longer than one patience while the disk is shared.
    Child poller({build + "/wine-run", build + "/tests/desktop/msaa_client.exe", "poll", "Finish", "120",
                  std::to_string(install->id)},
                 environment);
    std::optional<int> code;
    for (int round = 0; round < 6 && !code && poller.running(); ++round) code = poller.waitForExit();
    if (!code && !poller.running()) code = poller.waitForExit();
    CommandResult polled;
    polled.exitCode = code.value_or(-1);
    polled.output = poller.output();
    ASSERT_EQ(polled.exitCode, 0) << polled.output;
    EXPECT_TRUE(writer.running()) << "the other program stopped writing before the install ended\n"
                                  << writer.errors();
    const long long writtenMiB = writer.writtenMiB();
    std::vector<std::string> poll, hung;
    for (const std::string& line : linesOf(polled.output)) {
        const std::vector<std::string> f = fieldsOf(line, '\t');
        if (f.size() == 3 && f[0] == "poll") poll = f;
        if (f.size() == 4 && f[0] == "hung") hung = f;
    }
    ASSERT_FALSE(poll.empty() || hung.empty()) << polled.output;
    const double worstMs = std::stod(poll[2]), worstNullMs = std::stod(hung[3]);
    const std::string measured = "WM_GETOBJECT round trips: worst " + poll[2] + " ms in " + poll[1] +
                                 " rounds; WM_NULL: worst " + hung[3] + " ms, " + hung[1] +
                                 " rounds unanswered within 100 ms, " + hung[2] + " found hung; " +
                                 std::to_string(writtenMiB) + " MiB flushed by the other program meanwhile";
    EXPECT_LT(worstMs, 100.0) << measured;
    EXPECT_EQ(hung[1], "0") << measured;
    EXPECT_EQ(hung[2], "0") << measured;
    EXPECT_LT(worstNullMs, 100.0) << measured;
    std::printf("Under Wine, %s, another program writing: %s\n", GetParam().name, measured.c_str());

    ASSERT_EQ(session->run({"wmctrl", "-i", "-c", windowId(window)}).exitCode, 0);
    EXPECT_EQ(program->waitForExit(), 0);
    EXPECT_EQ(entriesNotWhole((driveC() / "fv00demo").string(), source, false), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Installs, WineBusyDisk,
                         ::testing::Values(WineBusyCase{"Demo", 0}, WineBusyCase{"LargeRealEntry", int64_t{128} << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// At FVSETUP_SCALE=2 every location is twice as far from the client area's
// corner and twice as large as at scale 1, in screen pixels.
class ScaledWineAccessibility : public WineAccessibility {
protected:
    ScaledWineAccessibility() : WineAccessibility("1600x1200x24") {}
};

TEST_F(ScaledWineAccessibility, LocationsAreScreenPixelsAtEveryScale) {
    const std::string source = makeSource();
    std::vector<Tree> trees;
    for (const char* scale : {"1", "2"}) {
        environment.set("FVSETUP_SCALE", scale);
        const unsigned long window = start(source);
        ASSERT_NE(window, 0u) << program->errors() << session->describe();
        trees.push_back(treeWhen([](const Tree& tree) { return tree.named("Next >", RolePushButton) != nullptr; }));
        expectWellFormed(trees.back());
        ASSERT_EQ(session->run({"wmctrl", "-i", "-c", windowId(window)}).exitCode, 0);
        EXPECT_EQ(program->waitForExit(), 0);
        ASSERT_TRUE(session->waitForWindowGone(WindowTitle));
    }
    const Tree &one = trees[0], &two = trees[1];
    SCOPED_TRACE(two.describe());
    EXPECT_EQ(two.client.where.width, 1280);
    EXPECT_EQ(two.client.where.height, 960);
    ASSERT_EQ(one.children.size(), two.children.size());
    for (std::size_t i = 0; i < one.children.size(); ++i) {
        const Box& a = one.children[i].where;
        const Box& b = two.children[i].where;
        SCOPED_TRACE(one.children[i].name);
        EXPECT_EQ(b.left - two.clientArea.left, 2 * (a.left - one.clientArea.left));
        EXPECT_EQ(b.top - two.clientArea.top, 2 * (a.top - one.clientArea.top));
        EXPECT_EQ(b.width, 2 * a.width);
        EXPECT_EQ(b.height, 2 * a.height);
        EXPECT_EQ(two.children[i].hit, one.children[i].hit);
    }
}

#endif  // FV_HAVE_FONTS

}  // namespace
