// Screen readers on the Linux desktop: the program's window as an assistive
// technology sees it over AT-SPI, under Xvfb with a private session bus
// (dbus-run-session), at-spi2-core's accessibility bus and registry, and a
// client on libatspi (atspi_client.py) that reads each page and presses the
// buttons through their actions alone (no pointer, no keys), and listens to
// the keys typed as a screen reader does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files/package.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/probe_picture.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

namespace fs = std::filesystem;

constexpr const char* Python = "/usr/bin/python3";

// What is missing for these tests, or "".
std::string atspiMissing() {
    if (!xvfbInstalled()) return "Xvfb is not installed";
    for (const char* program : {"/usr/bin/dbus-run-session", "/usr/libexec/at-spi-bus-launcher",
                                "/usr/libexec/at-spi2-registryd", Python})
        if (!fs::exists(program)) return std::string(program) + " is not installed (dbus, at-spi2-core, python3)";
    Environment environment;
    if (runCommand({Python, "-c", "import gi; gi.require_version('Atspi', '2.0')"}, environment).exitCode != 0)
        return "libatspi's Python binding is not installed (gir1.2-atspi-2.0, python3-gi)";
    return "";
}

// One child of the window as the client prints it.
struct Row {
    std::string role, name, states, text, value, extents, actions;
    bool has(const std::string& state) const { return ("," + states + ",").find("," + state + ",") != std::string::npos; }
};

struct Page {
    std::string frameName, frameStates, frameDescription;
    std::vector<Row> rows;
    const Row* find(const std::string& role, const std::string& name) const {
        for (const Row& row : rows)
            if (row.role == role && row.name == name) return &row;
        return nullptr;
    }
    const Row* findRole(const std::string& role) const {
        for (const Row& row : rows)
            if (row.role == role) return &row;
        return nullptr;
    }
};

// The client's dumps in order.
std::vector<Page> pagesOf(const std::vector<std::string>& lines) {
    std::vector<Page> pages;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line.rfind("frame|", 0) == 0) {
            const std::vector<std::string> f = fieldsOf(line, '|');
            pages.push_back(Page{f.size() > 1 ? f[1] : "", f.size() > 2 ? f[2] : "", f.size() > 3 ? f[3] : "", {}});
            inside = true;
        } else if (line == "end") {
            inside = false;
        } else if (inside) {
            std::vector<std::string> f = fieldsOf(line, '|');
            f.resize(7);
            pages.back().rows.push_back(Row{f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
        }
    }
    return pages;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) kept.push_back(line.substr(prefix.size()));
    return kept;
}

// The client, on a session bus of its own, running `program` in `folder`.
std::vector<std::string> clientCommand(const std::string& title, const std::vector<std::string>& steps,
                                       const std::vector<std::string>& program) {
    std::vector<std::string> command{"dbus-run-session", "--", Python, FV_ATSPI_CLIENT, title};
    command.insert(command.end(), steps.begin(), steps.end());
    command.push_back("--");
    command.insert(command.end(), program.begin(), program.end());
    return command;
}

// Waits for the client longer than one patience: a whole install is several
// steps.
std::optional<int> waitLong(Child& child) {
    std::optional<int> code;
    for (int round = 0; round < 4 && !code && child.running(); ++round) code = child.waitForExit();
    if (!code && !child.running()) code = child.waitForExit();
    return code;
}

std::vector<int> extentsOf(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) numbers.push_back(std::stoi(part));
    return numbers;
}

// ---------------------------------------------------------------- the back-end alone

// fvprobe's fixed page (probe_picture.h) through the bridge: roles, names in
// UTF-8, states, text, value and screen extents, the press action reaching
// the page with the node's index, and the events that follow it.
// At a scale N every window pixel is N screen pixels.
void readAndPressProbe(int scale) {
    const std::string missing = atspiMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    XSession session(scale == 1 ? "1024x768x24" : "2048x1536x24");
    ASSERT_EQ(session.failure(), "");

    Environment environment = session.environment();
    environment.set("FVSETUP_SCALE", std::to_string(scale));
    Child client(clientCommand(probe::TitleUtf8, {"dump", "window", "press:< Back", "press:Next >", "focus:", "dump", "stop"},
                               {FV_PROBE, "accessible"}),
                 environment);
    ASSERT_EQ(waitLong(client), 0) << client.output() << client.errors();
    const std::vector<std::string> lines = client.outputLines();
    const std::vector<Page> pages = pagesOf(lines);
    ASSERT_EQ(pages.size(), 2u) << client.output();

    const Page& first = pages[0];
    EXPECT_EQ(first.frameName, probe::TitleUtf8);
    ASSERT_EQ(first.rows.size(), std::size(probe::AccessibleNodes)) << client.output();
    const std::vector<std::string> window = linesStartingWith(lines, "window ");
    ASSERT_EQ(window.size(), 1u);
    const std::vector<int> frame = extentsOf(window[0]);
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(frame[2], probe::Width * scale);
    EXPECT_EQ(frame[3], probe::Height * scale);

    struct Expected {
        const char* role;
        const char* name;
        const char* states;
        const char* text;
        const char* value;
        const char* actions;
    };
    const Expected expected[] = {
        {"label", "Instalaci\xC3\xB3n completa", "enabled,sensitive,showing,visible", "Instalaci\xC3\xB3n completa", "",
         ""},
        {"progress bar", "", "enabled,sensitive,showing,visible", "", "40", ""},
        {"entry", "", "editable,enabled,focusable,sensitive,showing,single-line,visible", "c:\\fv00demo", "", ""},
        {"push button", "< Back", "focusable,showing,visible", "", "", "press/Press"},
        {"push button", "Next >", "enabled,focusable,focused,sensitive,showing,visible", "", "", "press/Press"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Row& row = first.rows[i];
        const probe::AccessibleProbeNode& node = probe::AccessibleNodes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.role, expected[i].role);
        EXPECT_EQ(row.name, expected[i].name);
        EXPECT_EQ(row.states, expected[i].states);
        EXPECT_EQ(row.text, expected[i].text);
        EXPECT_EQ(row.value, expected[i].value);
        EXPECT_EQ(row.actions, expected[i].actions);
        // Screen pixels: the window's corner plus the node's bounds.
        EXPECT_EQ(extentsOf(row.extents),
                  (std::vector<int>{frame[0] + node.left * scale, frame[1] + node.top * scale,
                                    (node.right - node.left) * scale, (node.bottom - node.top) * scale}));
    }

    // The inert button does nothing; the other is pressed, which moves the
    // bar on and the focus to the folder box.
    EXPECT_EQ(linesStartingWith(lines, "pressed "), (std::vector<std::string>{"< Back", "Next >"}));
    EXPECT_EQ(linesStartingWith(lines, "press "), std::vector<std::string>{std::to_string(probe::PressableNode)});
    const Page& second = pages[1];
    ASSERT_EQ(second.rows.size(), std::size(probe::AccessibleNodes));
    EXPECT_EQ(second.rows[1].value, "50");
    EXPECT_TRUE(second.rows[2].has("focused"));
    EXPECT_FALSE(second.rows[4].has("focused"));
    const std::vector<std::string> events = linesStartingWith(lines, "event ");
    EXPECT_NE(std::find(events.begin(), events.end(), "value progress bar 50"), events.end()) << client.output();
    EXPECT_NE(std::find(events.begin(), events.end(), "focus "), events.end()) << client.output();
}

TEST(AtspiProbe, ThePageReadsAndTheActionPresses) { readAndPressProbe(1); }

TEST(AtspiProbe, ExtentsAreScreenPixelsAtScaleTwo) { readAndPressProbe(2); }

// Keys typed with xdotool reach a reader's key listener first. The keys it
// consumes (KP_Enter, "t", as Orca takes its commands) reach the probe
// neither as keys nor as text, and what comes after them is typed: an input
// method's text that no key brings, a dead key and "e" composed by X's
// input method into "é". The reader hears each key by its whole name.
TEST(AtspiProbe, AReadersKeysAreKeptAndTheTextAfterThemIsTypedAndKeysArriveByWholeNames) {
    const std::string missing = atspiMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    XSession session;
    ASSERT_EQ(session.failure(), "");
    const std::vector<std::string> names{"ISO_Level3_Shift", "ISO_Level5_Shift", "ISO_Discontinuous_Underline",
                                         "dead_doubleacute"};
    std::vector<std::string> bound = names;
    bound.push_back("dead_acute");
    ASSERT_TRUE(session.bindKeysyms(bound));

    Environment environment = session.environment();
    environment.set("LC_ALL", "en_US.UTF-8");  // the dead keys of X's input method
    std::string spoken;
    for (const std::string& name : names) spoken += (spoken.empty() ? "" : " ") + name;
    // The dead key comes last: the key after it would belong to it.
    Child client(clientCommand(probe::TitleUtf8,
                               {"wait:Next >", "listen:KP_Enter,t", "keys:KP_Enter", "commit", "keys:t",
                                "keys:dead_acute e", "keys:" + spoken, "stop"},
                               {FV_PROBE, "accessible"}),
                 environment);
    ASSERT_EQ(waitLong(client), 0) << client.output() << client.errors();
    const std::vector<std::string> lines = client.outputLines();
    ASSERT_EQ(linesStartingWith(lines, "committed"), std::vector<std::string>{""}) << client.output();

    // The probe: "é" twice, nothing of the consumed keys.
    EXPECT_EQ(linesStartingWith(lines, "char "), (std::vector<std::string>{"233", "233"})) << client.output();
    for (const std::string& key : linesStartingWith(lines, "key ")) {
        EXPECT_NE(key, "13") << "KP_Enter reached the probe\n" << client.output();
        EXPECT_NE(key, "84") << "t reached the probe\n" << client.output();
    }
    // The reader: the keys it consumed, and every name whole (a dead key's
    // press goes to the input method alone; its release is heard).
    const std::vector<std::string> released = linesStartingWith(lines, "key release ");
    for (const char* consumed : {"KP_Enter", "t"})
        EXPECT_NE(std::find(released.begin(), released.end(), consumed), released.end()) << consumed;
    for (const std::string& name : names)
        EXPECT_NE(std::find(released.begin(), released.end(), name), released.end()) << name << "\n" << client.output();
    std::vector<std::string> heard = released;
    for (const std::string& pressed : linesStartingWith(lines, "key press ")) heard.push_back(pressed);
    for (const std::string& text : heard)
        for (const std::string& name : names)
            EXPECT_FALSE(!text.empty() && text != name && name.starts_with(text)) << text << " is cut from " << name;
}

#ifdef FV_HAVE_FONTS

// ---------------------------------------------------------------- the program

// A whole install through the buttons' actions alone; the tree of every page
// on the way; every file byte for byte.
// The program's site under a session: the source folder, drive C:, and the
// desktop's viewer standing in, which notes what it was asked to open. The
// client starts the program.
class AtspiProgram : public ::testing::Test, protected StartedProgram {
protected:
    void SetUp() override {
        const std::string missing = atspiMissing();
        if (!missing.empty()) GTEST_SKIP() << missing;
        if (openSession()) makeSite();
    }
};

TEST_F(AtspiProgram, EveryPageReadsAndTheActionsAloneInstall) {
    // The demo's own files install in a few milliseconds, sooner than a
    // reader asks for the bar's value: a last entry of 128 MiB holds the bar
    // short of its end long enough to be heard rising.
    constexpr int32_t LastBytes = int32_t{128} << 20;
    ASSERT_TRUE(enlargeLastEntry(site->source + "/update.dat", LastBytes));

    Child client(clientCommand(WindowTitle,
                               {"dump", "press:Next >", "wait:< Back", "dump", "press:Next >", "wait:Finish", "dump",
                                "press:Finish"},
                               {FV_SETUP}),
                 site->environment, site->source);
    ASSERT_EQ(waitLong(client), 0) << client.output() << client.errors();
    const std::vector<std::string> lines = client.outputLines();
    EXPECT_EQ(linesStartingWith(lines, "exit "), std::vector<std::string>{"0"}) << client.output();
    EXPECT_EQ(linesStartingWith(lines, "pressed "),
              (std::vector<std::string>{"Next >", "Next >", "Finish"}));

    const std::vector<Page> pages = pagesOf(lines);
    ASSERT_EQ(pages.size(), 3u) << client.output();
    for (const Page& page : pages) {
        EXPECT_EQ(page.frameName, WindowTitle);
        ASSERT_FALSE(page.rows.empty());
        // A page change describes the window with a text of the new page.
        EXPECT_NE(page.find("label", page.frameDescription), nullptr) << page.frameDescription << client.output();
        for (const Row& row : page.rows) {
            EXPECT_TRUE(row.has("showing") && row.has("visible")) << row.role << " " << row.name;
            const std::vector<int> box = extentsOf(row.extents);
            EXPECT_TRUE(box.size() == 4 && box[2] > 0 && box[3] > 0) << row.name << " " << row.extents;
            if (row.role == "push button") {
                EXPECT_EQ(row.actions, "press/Press") << row.name;
                // Tab finds every button that does something.
                EXPECT_EQ(row.has("focusable"), row.has("enabled")) << row.name;
            }
        }
    }

    // The folder page: the folder in the focused text box, Next and Exit.
    const Page& folder = pages[0];
    const Row* box = folder.findRole("entry");
    ASSERT_NE(box, nullptr) << client.output();
    EXPECT_EQ(box->text, "c:\\fv00demo");
    EXPECT_TRUE(box->has("focused") && box->has("focusable") && box->has("editable"));
    EXPECT_NE(folder.find("label", "Click 'Next' to continue"), nullptr) << client.output();
    for (const char* name : {"Next >", "Exit"}) {
        const Row* button = folder.find("push button", name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->has("enabled") && button->has("sensitive")) << name;
        EXPECT_FALSE(button->has("focused")) << name;
    }

    // The ready page.
    const Page& ready = pages[1];
    EXPECT_NE(ready.find("label", "Click 'Next' to install"), nullptr) << client.output();
    for (const char* name : {"< Back", "Next >", "Exit"}) EXPECT_NE(ready.find("push button", name), nullptr) << name;
    EXPECT_EQ(ready.findRole("entry"), nullptr);

    // The completed page: Back is shown but does nothing.
    const Page& completed = pages[2];
    EXPECT_NE(completed.find("label", "Installation completed"), nullptr) << client.output();
    const Row* back = completed.find("push button", "< Back");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->has("enabled") || back->has("sensitive"));
    const Row* finish = completed.find("push button", "Finish");
    ASSERT_NE(finish, nullptr);
    EXPECT_TRUE(finish->has("enabled"));

    // The install under way: a progress bar came, and its value rose.
    const std::vector<std::string> events = linesStartingWith(lines, "event ");
    EXPECT_NE(std::find(events.begin(), events.end(), "added progress bar "), events.end()) << client.output();
    std::vector<double> values;
    for (const std::string& value : linesStartingWith(lines, "event value progress bar ")) values.push_back(std::stod(value));
    ASSERT_FALSE(values.empty()) << client.output();
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << client.output();
    EXPECT_GE(values.front(), 0);
    EXPECT_LE(values.back(), 100);
    EXPECT_GT(values.back(), values.front()) << client.output();

    const std::string zeros = site->scratch.file("zeros");
    std::ofstream(zeros).close();
    fs::resize_file(zeros, LastBytes);
    expectInstalledFrom(site->installed(), site->source,
                        [&](int entry) { return entry == FileTableSize - 1 ? zeros : std::string(); });
    EXPECT_TRUE(eventually([&] { return fs::exists(site->scratch.file("opened")); }));
    EXPECT_EQ(readFile(site->scratch.file("opened")), site->installed() + "/readme.txt\n");
}

// A reader that acts on a button it fetched before the page changed (Next
// activated twice, or an object kept by switch access, voice control, a
// queued request) presses nothing: not the button now at the same place in
// the page. In English the folder page's Next is where the ready page's Next
// is, and the ready page's Back where the completed page's Exit is. (The
// bridge answers an action before it is done, so the outcome is what the
// program does next.)
TEST_F(AtspiProgram, AnActionOnAButtonOfAPageThatIsGoneDoesNothing) {

    // Next twice: still the ready page, whose Back then leads back to the
    // folder page (had the install started, there would be no way back).
    // Then the ready page's Back, kept until the install has completed.
    Child client(clientCommand(WindowTitle,
                               {"press:Next >", "wait:< Back", "again:Next >", "press:< Back",
                                "wait:Click 'Next' to continue", "dump", "press:Next >", "keep:< Back", "press:Next >",
                                "wait:Finish", "again:< Back", "dump", "press:Finish"},
                               {FV_SETUP}),
                 site->environment, site->source);
    ASSERT_EQ(waitLong(client), 0) << client.output() << client.errors();
    const std::vector<std::string> lines = client.outputLines();
    EXPECT_EQ(linesStartingWith(lines, "again "), (std::vector<std::string>{"Next >", "< Back"})) << client.output();
    EXPECT_EQ(linesStartingWith(lines, "pressed "),
              (std::vector<std::string>{"Next >", "< Back", "Next >", "Next >", "Finish"}));

    const std::vector<Page> pages = pagesOf(lines);
    ASSERT_EQ(pages.size(), 2u) << client.output();
    EXPECT_NE(pages[0].findRole("entry"), nullptr) << client.output();
    EXPECT_EQ(pages[0].find("label", "Installing..."), nullptr) << client.output();
    // The old Back pressed nothing: Finish is still there to end the run,
    // which opens the readme (Exit would not).
    EXPECT_NE(pages[1].find("label", "Installation completed"), nullptr) << client.output();
    EXPECT_NE(pages[1].find("push button", "Finish"), nullptr) << client.output();
    EXPECT_EQ(linesStartingWith(lines, "exit "), std::vector<std::string>{"0"}) << client.output();
    site->expectInstalledAndReadmeOpened();
}

// An install whose first entry is 1 GiB takes seconds. All the while the
// window answers a screen reader within 100 ms (the entry is copied in
// slices, one a frame, and the bridge is served between frames), and no
// object on screen is ever found defunct.
TEST_F(AtspiProgram, TheWindowAnswersWithin100MsThroughoutALargeInstall) {

    // The package again, its first entry 1 GiB of zeros.
    constexpr int32_t LargeBytes = int32_t{1} << 30;
    ASSERT_TRUE(enlargeFirstEntry(site->source + "/update.dat", LargeBytes));

    Child client(clientCommand(WindowTitle,
                               {"press:Next >", "wait:< Back", "press:Next >", "poll:Finish", "press:Exit"},
                               {FV_SETUP}),
                 site->environment, site->source);
    ASSERT_EQ(waitLong(client), 0) << client.output() << client.errors();
    const std::vector<std::string> lines = client.outputLines();
    EXPECT_EQ(linesStartingWith(lines, "defunct "), std::vector<std::string>{}) << client.output();
    const std::vector<std::string> polled = linesStartingWith(lines, "poll ");
    ASSERT_EQ(polled.size(), 1u) << client.output();
    std::istringstream numbers(polled[0]);
    long rounds = 0;
    double worstMilliseconds = 0;
    numbers >> rounds >> worstMilliseconds;
    // Asked throughout: many rounds while the entry was written.
    EXPECT_GT(rounds, 20) << client.output();
    EXPECT_LT(worstMilliseconds, 100.0) << client.output();
    std::printf("AT-SPI during a 1 GiB install: %ld rounds, worst answer %.1f ms\n", rounds, worstMilliseconds);
    EXPECT_EQ(fs::file_size(site->installed() + "/fv0001.exe"), static_cast<std::uintmax_t>(LargeBytes));
}

#endif  // FV_HAVE_FONTS

}  // namespace
