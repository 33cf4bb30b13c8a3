// The SDL back-end seen from outside: fvprobe drives it through the platform
// layer, X tools act on its window as a user would and look at the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/desktop/probe_picture.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

// What the window should show: the quadrants with the copied mark on top.
Image::Colour expectedColour(int x, int y) {
    const auto widen = [](uint16_t channel) { return channel == 31 ? 255 : channel * 255 / 31; };
    uint16_t colour = 0;
    for (const probe::Box& box : probe::Quadrants)
        if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) colour = box.colour;
    const probe::Box& mark = probe::CopiedMark;
    if (x >= mark.left && x <= mark.right && y >= mark.top && y <= mark.bottom) colour = mark.colour;
    return Image::Colour{widen((colour >> 10) & 31), widen((colour >> 5) & 31), widen(colour & 31)};
}

// Every pixel of the window against the picture; the first difference, or "".
std::string differenceFromPicture(const Image& shot) {
    if (shot.width != probe::Width || shot.height != probe::Height)
        return "size " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const Image::Colour seen = shot.at(x, y);
            const Image::Colour wanted = expectedColour(x, y);
            if (seen.red != wanted.red || seen.green != wanted.green || seen.blue != wanted.blue)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(seen.red) +
                       "," + std::to_string(seen.green) + "," + std::to_string(seen.blue) + ", not " +
                       std::to_string(wanted.red) + "," + std::to_string(wanted.green) + "," +
                       std::to_string(wanted.blue);
        }
    return "";
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        for (const std::string& prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) kept.push_back(line);
    return kept;
}

class ProbeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
        session = std::make_unique<XSession>();
        ASSERT_EQ(session->failure(), "");
        probe = std::make_unique<Child>(std::vector<std::string>{FV_PROBE, "window"}, session->environment());
        ASSERT_TRUE(probe->waitForLine("ready")) << probe->output() << probe->errors() << session->describe();
        window = session->waitForWindow(probe::TitleUtf8);
        ASSERT_NE(window, 0u) << "no window titled " << probe::TitleUtf8;
    }

    // The key and character messages once `count` of them have arrived.
    std::vector<std::string> typed(std::size_t count) {
        std::vector<std::string> lines;
        eventually([&] {
            lines = linesStartingWith(probe->outputLines(), {"key ", "char "});
            return lines.size() >= count;
        });
        return lines;
    }

    std::unique_ptr<XSession> session;
    std::unique_ptr<Child> probe;  // ends before the session
    unsigned long window = 0;
};

TEST_F(ProbeWindow, HasTheClientSizeAndCannotBeResized) {
    const Geometry client = session->clientGeometry(window);
    EXPECT_EQ(client.width, 640);
    EXPECT_EQ(client.height, 480);
    const std::string hints = session->property(window, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 640 by 480"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 640 by 480"), std::string::npos) << hints;
}

TEST_F(ProbeWindow, CarriesTheClassIcon) {
    const std::string icon = session->property(window, "_NET_WM_ICON");
    EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);
}

TEST_F(ProbeWindow, ShowsExactlyTheCopiedRectangles) {
    const std::optional<Image> shot = session->screenshot(window);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(differenceFromPicture(*shot), "");
}

TEST_F(ProbeWindow, TypedKeysBecomeKeyAndCharacterMessages) {
    struct Stroke {
        const char* key;  // as xdotool names it
        std::vector<std::string> messages;
    };
    const std::vector<Stroke> strokes = {
        {"a", {"key 65", "char 97"}},
        {"shift+a", {"key 16", "key 65", "char 65"}},
        {"5", {"key 53", "char 53"}},
        {"space", {"key 32", "char 32"}},
        {"semicolon", {"key 186", "char 59"}},
        {"Return", {"key 13", "char 13"}},
        {"KP_Enter", {"key 13", "char 13"}},
        {"BackSpace", {"key 8", "char 8"}},
        {"Tab", {"key 9", "char 9"}},
        {"Escape", {"key 27", "char 27"}},
        {"Delete", {"key 46"}},
        {"Left", {"key 37"}},
        {"F1", {"key 112"}},
        {"KP_Add", {"key 107", "char 43"}},
        {"KP_Subtract", {"key 109", "char 45"}},
    };
    std::vector<std::string> keys;
    std::vector<std::string> expected;
    for (const Stroke& stroke : strokes) {
        keys.push_back(stroke.key);
        expected.insert(expected.end(), stroke.messages.begin(), stroke.messages.end());
    }
    ASSERT_TRUE(session->sendKeys(window, keys));
    EXPECT_EQ(typed(expected.size()), expected);
}

// Typed text reaches the program as Windows-1252 characters. The C1
// controls of the five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) are no character of it: typed, they give no character
// message, between letters that do.
TEST(ProbeTyping, CharactersWithoutAWindows1252ByteGiveNoCharacterMessage) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    XSession session;
    ASSERT_EQ(session.failure(), "");
    Environment environment = session.environment();
    environment.set("LC_ALL", "C.UTF-8");  // xdotool reads its text in the locale's encoding
    const std::string typed = "\u00E9\u0081\u008D\u008F\u0090\u009D\u20AC" "z";
    ASSERT_TRUE(session.bindKeysFor(typed));
    Child probe({FV_PROBE, "window"}, environment);
    ASSERT_TRUE(probe.waitForLine("ready")) << probe.output() << probe.errors() << session.describe();
    const unsigned long window = session.waitForWindow(probe::TitleUtf8);
    ASSERT_NE(window, 0u);

    ASSERT_EQ(runCommand({"xdotool", "windowactivate", "--sync", windowId(window)}, environment).exitCode, 0);
    ASSERT_EQ(runCommand({"xdotool", "type", "--delay", "30", typed}, environment).exitCode, 0);
    std::vector<std::string> characters;
    eventually([&] {
        characters = linesStartingWith(probe.outputLines(), {"char "});
        return std::find(characters.begin(), characters.end(), "char 122") != characters.end();
    });
    EXPECT_EQ(characters, (std::vector<std::string>{"char 233", "char 128", "char 122"})) << probe.output();
}

TEST_F(ProbeWindow, EveryKeyIsReleasedAndShiftTabComesBetweenShiftsPressAndRelease) {
    ASSERT_TRUE(session->sendKeys(window, {"shift+Tab", "a"}));
    std::vector<std::string> lines;
    eventually([&] {
        lines = linesStartingWith(probe->outputLines(), {"key ", "char ", "release "});
        return std::find(lines.begin(), lines.end(), "release 65") != lines.end();
    });
    // The typing tool lets go of the keys in an order of its own; what counts
    // is that Tab goes down while Shift is held.
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    const std::vector<std::string> all = {"key 16", "key 9", "char 9", "release 9", "release 16",
                                          "key 65", "char 97", "release 65"};
    for (const std::string& line : all) EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    EXPECT_LT(at("key 16"), at("key 9"));
    EXPECT_LT(at("key 9"), at("release 16"));
    EXPECT_LT(at("key 9"), at("release 9"));
    EXPECT_LT(at("release 16"), at("key 65"));
    EXPECT_LT(at("key 65"), at("release 65"));
    EXPECT_EQ(lines.size(), all.size());
}

TEST_F(ProbeWindow, PointerAndLeftButtonArriveInClientCoordinates) {
    ASSERT_EQ(session->run({"xdotool", "mousemove", "--window", windowId(window), "100", "200"}).exitCode, 0);
    ASSERT_EQ(session->run({"xdotool", "click", "1"}).exitCode, 0);
    ASSERT_TRUE(probe->waitForLine("up 100 200")) << probe->output();
    const std::vector<std::string> mouse = linesStartingWith(probe->outputLines(), {"move ", "down ", "up "});
    ASSERT_GE(mouse.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(mouse.end() - 3, mouse.end()),
              (std::vector<std::string>{"move 100 200", "down 100 200", "up 100 200"}));
}

TEST_F(ProbeWindow, MinimiseAndRestoreAreSizeMessagesAndThePictureComesBack) {
    ASSERT_EQ(session->run({"xdotool", "windowminimize", windowId(window)}).exitCode, 0);
    ASSERT_TRUE(probe->waitForLine("size 1 0 0")) << probe->output();
    ASSERT_EQ(session->run({"wmctrl", "-i", "-a", windowId(window)}).exitCode, 0);
    ASSERT_TRUE(probe->waitForLine("size 0 640 480")) << probe->output();

    const bool repainted = eventually([&] {
        const std::vector<std::string> lines = probe->outputLines();
        const auto restored = std::find(lines.begin(), lines.end(), "size 0 640 480");
        return std::find(restored, lines.end(), "paint") != lines.end();
    });
    EXPECT_TRUE(repainted) << "a paint follows the restore\n" << probe->output();
    EXPECT_TRUE(probe->running());
    const std::optional<Image> shot = session->screenshot(window);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(differenceFromPicture(*shot), "");
}

TEST_F(ProbeWindow, ClosingTheWindowIsACloseMessage) {
    ASSERT_EQ(session->run({"wmctrl", "-i", "-c", windowId(window)}).exitCode, 0);
    EXPECT_TRUE(probe->waitForLine("close")) << probe->output();
    EXPECT_EQ(probe->waitForExit(), 0);
    EXPECT_TRUE(session->waitForWindowGone(probe::TitleUtf8));
}

// ---------------------------------------------------------------- without a window

TEST(ProbeWithoutDisplay, CreatingTheWindowFails) {
    Environment environment;
    environment.withoutDisplay();
    Child probe({FV_PROBE, "window"}, environment);
    EXPECT_EQ(probe.waitForExit(), 3);
    EXPECT_EQ(probe.outputLines(), std::vector<std::string>{"no window"});
}

TEST(ProbeWithoutDisplay, AnUnreachableDisplayMeansNoWindowRatherThanAnInvisibleOne) {
    Environment environment;
    environment.withoutDisplay();
    environment.set("DISPLAY", ":9999");  // no server: SDL would fall back to drawing off-screen
    Child probe({FV_PROBE, "window"}, environment);
    EXPECT_EQ(probe.waitForExit(), 3);
    EXPECT_EQ(probe.outputLines(), std::vector<std::string>{"no window"});
}

TEST(ProbeWithoutDisplay, ADriverTheUserChoseIsUsedEvenIfItShowsNothing) {
    Environment environment;
    environment.withoutDisplay();
    environment.set("SDL_VIDEODRIVER", "dummy");
    Child probe({FV_PROBE, "window"}, environment);
    EXPECT_TRUE(probe.waitForLine("ready")) << probe.output() << probe.errors();
}

TEST(ProbeWithoutDisplay, MessageBoxesGoToStandardError) {
    Environment environment;
    environment.withoutDisplay();
    Child probe({FV_PROBE, "box", "Setup", "Instalaci\xF3n completa"}, environment);
    EXPECT_EQ(probe.waitForExit(), 0);
    EXPECT_EQ(probe.outputLines(), std::vector<std::string>{"box done"});
    const std::string errors = probe.errors();
    EXPECT_NE(errors.find("Setup: Instalaci\xC3\xB3n completa\n"), std::string::npos) << errors;
}

TEST(ProbeMessageBox, WaitsForTheUserUnderX) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    XSession session;
    ASSERT_EQ(session.failure(), "");
    Child probe({FV_PROBE, "box", "Setup", "Packed files successfully !"}, session.environment());
    const unsigned long box = session.waitForWindow("Setup");
    ASSERT_NE(box, 0u) << probe.errors();
    EXPECT_TRUE(probe.running());
    EXPECT_EQ(probe.output(), "") << "the call returns only when the box is closed";
    ASSERT_TRUE(session.sendKeys(box, {"Return"}));
    EXPECT_EQ(probe.waitForExit(), 0);
    EXPECT_EQ(probe.outputLines(), std::vector<std::string>{"box done"});
}

TEST(ProbeShell, OpensTheHostPathAsOneArgumentWithoutLeavingAChild) {
    ScratchFolder scratch;
    const std::string drive = scratch.file("drive-c");
    std::filesystem::create_directories(drive + "/fv00demo");
    writeFile(drive + "/fv00demo/read me.txt", "readme\n");
    const std::string tools = scratch.file("bin");
    std::filesystem::create_directories(tools);
    const std::string record = scratch.file("opened");
    // Records its arguments, one a line, then the end.
    writeFile(tools + "/xdg-open",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".part'\nmv '" + record +
                  ".part' '" + record + "'\n",
              true);

    Environment environment;
    environment.withoutDisplay();
    environment.set("PATH", tools + ":/usr/bin:/bin");
    environment.set("FVSETUP_DRIVE_C", drive);
    Child probe({FV_PROBE, "shell", "C:\\FV00DEMO\\Read Me.txt"}, environment);
    EXPECT_EQ(probe.waitForExit(), 0);
    EXPECT_EQ(probe.outputLines(), std::vector<std::string>{"children none"});

    std::string opened;
    eventually([&] { return !(opened = readFile(record)).empty(); });
    const std::string expected = std::filesystem::canonical(drive).string() + "/fv00demo/read me.txt\n";
    EXPECT_EQ(opened, expected);
}

}  // namespace
