// The Windows program (fvsetup.exe) under Wine on the test desktop, driven
// with the mouse and keyboard as a person drives it, and compared with what
// the Linux program draws and writes.
//
// The Windows build to run is named by FVSETUP_WINDOWS_BUILD: a build folder
// of scripts/build-windows holding fvsetup.exe and wine-run, whose Wine
// prefix is made already (scripts/test-windows sets all this up). Without it
// the tests are skipped. Each test ends Wine's server (and so every program
// it ran) before its X server goes.
#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/package.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/wine_session.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

class WineSetup : public ::testing::Test, protected WineDesktop {
protected:
    explicit WineSetup(const std::string& screen = "1024x768x24") : screen(screen) {}

    void SetUp() override { openWine(screen); }

    void TearDown() override {
        if (session != nullptr) closeWine();
    }

    // Drive M: as a new scratch folder, whose host path is returned.
    std::string mapDriveM() { return mapDrive("m:", scratch.file("drive-m")); }

    // The folder page with `text` typed over the default folder, as the
    // Linux build's headless program draws it from a script: its last frame.
    std::optional<Image> typedFolderPage(const std::string& folder, const std::string& text) {
        fs::create_directories(folder + "/frames");
        copyFonts(folder);
        std::string script = "wait 3\n";
        for (int i = 0; i < 11; ++i) script += "key 8\n";
        script += "type " + text + "\nwait 3\nexit 0\n";
        writeFile(folder + "/script.txt", script);
        Environment environment;
        environment.withoutDisplay();
        environment.set("FVSETUP_HEADLESS_INPUT", folder + "/script.txt");
        environment.set("FVSETUP_HEADLESS_FRAMES", folder + "/frames");
        Child headless({FV_SETUP_HEADLESS}, environment, folder);
        if (headless.waitForExit() != 0) return std::nullopt;
        std::string last;
        for (const auto& entry : fs::directory_iterator(folder + "/frames"))
            last = std::max(last, entry.path().string());
        return last.empty() ? std::nullopt : readImage(last);
    }

    // The source folder: the fonts, the loose files, their package packed
    // by the Linux program, and the readme.
    bool makeSource() { return makeSourceFolder(source).exitCode == 0; }
    // The pages as the Linux build's headless back-end draws them, in
    // `snaps`/pages.
    bool snapLinuxPages() {
        fs::create_directories(snaps);
        return snapPages(snaps);
    }

    std::string screen;
    ScratchFolder scratch;
    const std::string source = scratch.file("source");
    const std::string snaps = scratch.file("snaps");
};

TEST_F(WineSetup, PagesMatchTheLinuxDrawingAndAnInstallByMouseFillsAMappedDrive) {
    ASSERT_TRUE(makeSource());
    ASSERT_TRUE(snapLinuxPages());

    // Drive M: is a scratch folder; .txt files open in a stand-in viewer
    // that notes what it was asked to open.
    const std::string drive = mapDriveM();
    const std::string opened = scratch.file("opened");
    writeFile(scratch.file("viewer"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >>" + opened + "\n", true);
    ASSERT_TRUE(openTextFilesWith(scratch.file("viewer")));

    start(source);
    const unsigned long window = session->waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u) << program->errors() << session->describe();
    const Geometry client = session->clientGeometry(window);
    EXPECT_EQ(client.width, 640);
    EXPECT_EQ(client.height, 480);

    // The folder text, typed anew: "m:\fv00demo".
    std::vector<std::string> keys(11, "BackSpace");
    for (const char* key : {"m", "colon", "backslash", "f", "v", "0", "0", "d", "e", "m", "o"}) keys.push_back(key);
    const std::optional<Image> typedPage = typedFolderPage(scratch.file("typed"), "m:\\fv00demo");
    ASSERT_TRUE(typedPage.has_value());
    const auto page = [&](const char* name) { return readImage(snaps + "/pages/" + name + ".png"); };
    const auto pressRightButton = [&] { return session->click(window, RightButtonX, buttonRowMiddleY(source)); };

    // What is done, then the page the window must show, exactly as the Linux
    // build draws it. Every key has reached the page before the click: a
    // frame keeps only its last key, so keys still waiting would be lost to
    // the click's frame.
    struct Step {
        const char* name;
        std::function<bool()> act;  // nothing: the page as the program starts
        std::optional<Image> wanted;
        bool fatal;  // nothing after it makes sense without it
    };
    const Step steps[] = {
        {"folder", nullptr, page("folder"), true},
        {"folder typed anew", [&] { return session->sendKeys(window, keys); }, typedPage, true},
        {"ready", pressRightButton, page("ready"), false},
        {"completed", pressRightButton, page("completed"), false},
    };
    for (const Step& step : steps) {
        if (step.act) {
            ASSERT_TRUE(step.act()) << step.name;
        }
        EXPECT_TRUE(step.wanted.has_value()) << step.name;
        const std::string difference = step.wanted ? showsPicture(window, *step.wanted) : "no picture";
        if (step.fatal) {
            ASSERT_EQ(difference, "") << step.name;
        } else {
            EXPECT_EQ(difference, "") << step.name << "\n" << program->errors();
        }
    }
    ASSERT_TRUE(pressRightButton());
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();

    expectInstalledFrom(drive + "/fv00demo", source);
    EXPECT_TRUE(eventually([&] { return fs::exists(opened); }));
    EXPECT_EQ(readFile(opened), "m:\\fv00demo\\readme.txt\n");  // the folder text as typed
}

// Started as automation starts it, with the folder as one argument with a
// space in it, which Wine (as CreateProcess callers do) puts in quotes on the
// program's command line. A /D= word that cannot be read installs nothing.
TEST_F(WineSetup, UnattendedInstallTakesAQuotedFolderWithSpaces) {
    ASSERT_TRUE(makeSource());
    const std::string drive = mapDriveM();

    start(source, {"/S", "/D=m:\\fv \"demo"});  // a quote in the folder
    EXPECT_EQ(program->waitForExit(), 1) << program->errors();
    EXPECT_TRUE(fs::is_empty(drive));

    start(source, {"/S", "/D=m:\\fv demo"});
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();
    std::vector<std::string> expected;
    for (int entry = 0; entry < FileTableSize; ++entry)
        expected.push_back(std::string("m:\\fv demo") + FileTable[entry].subfolder + FileTable[entry].name);
    std::vector<std::string> lines = program->outputLines();
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();  // the Windows runtime's line ends
    EXPECT_EQ(lines, expected);
    expectInstalledFrom(drive + "/fv demo", source);
    EXPECT_FALSE(fs::exists(build + "/wineprefix/drive_c/fv00demo")) << "installed into the default folder";
}

// A held key under Wine: the system's auto-repeat comes as key-downs with
// bit 30 of lParam set. A held letter keeps typing into the folder; held
// Enter presses Next once and stops at the ready page, whose Next waits for
// a new press.
TEST_F(WineSetup, AHeldLetterRepeatsButHeldEnterPressesOnce) {
    ASSERT_TRUE(makeSource());
    const std::string drive = mapDriveM();
    start(source);
    const unsigned long window = session->waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u) << program->errors() << session->describe();

    // The folder becomes m:\fv and a held x: many x, made by Next.
    std::vector<std::string> keys(11, "BackSpace");
    for (const char* key : {"m", "colon", "backslash", "f", "v"}) keys.push_back(key);
    ASSERT_TRUE(session->sendKeys(window, keys));
    auto hold = [&](const std::string& key) {
        return session->run({"xdotool", "windowactivate", "--sync", windowId(window)}).exitCode == 0 &&
               session->run({"xdotool", "keydown", key, "sleep", "1.5", "keyup", key}).exitCode == 0;
    };
    ASSERT_TRUE(hold("x"));
    ASSERT_TRUE(session->sendKeys(window, {"Tab"}));
    ASSERT_TRUE(hold("Return"));
    std::string made;
    ASSERT_TRUE(eventually([&] {
        for (const auto& entry : fs::directory_iterator(drive))
            if (entry.path().filename().string().rfind("fvxxx", 0) == 0) made = entry.path().string();
        return !made.empty();
    })) << "no folder with the repeated letter\n" << program->errors();
    ASSERT_EQ(session->run({"sleep", "1"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(made + "/data")) << "held Enter started the install";
    EXPECT_FALSE(fs::exists(made + "/readme.txt"));

    ASSERT_TRUE(session->sendKeys(window, {"Return"}));
    EXPECT_TRUE(eventually([&] { return fs::exists(made + "/readme.txt"); })) << program->errors();
    ASSERT_TRUE(session->sendKeys(window, {"Escape"}));
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();
}

TEST_F(WineSetup, TheCloseButtonEndsItWithExitCodeZero) {
    copyFonts(scratch.path());
    start(scratch.path());
    const unsigned long window = session->waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u) << program->errors() << session->describe();
    ASSERT_EQ(session->run({"wmctrl", "-i", "-c", windowId(window)}).exitCode, 0);
    EXPECT_EQ(program->waitForExit(), 0);
    EXPECT_TRUE(session->waitForWindowGone(WindowTitle));
}

TEST_F(WineSetup, PackMakesTheLinuxBuildsPackageAndShowsTheSetupBox) {
    const std::string linuxFolder = scratch.file("linux"), windows = scratch.file("windows");
    writeSourceFiles(windows);
    ASSERT_EQ(makeSourceFolder(linuxFolder).exitCode, 0);

    start(windows, {"-pack"});
    const unsigned long box = session->waitForWindow("Setup");
    ASSERT_NE(box, 0u) << program->errors() << session->describe();
    ASSERT_TRUE(session->sendKeys(box, {"Return"}));
    EXPECT_EQ(program->waitForExit(), 0);
    const std::string package = readFile(windows + "/update.dat");
    EXPECT_EQ(package.size(), fs::file_size(linuxFolder + "/update.dat"));
    EXPECT_TRUE(package == readFile(linuxFolder + "/update.dat"));
    // None of the packer's temporary files is left, in any letter case.
    const std::string prefix = PackageTemporaryPrefix;
    for (const auto& entry : fs::directory_iterator(windows))
        EXPECT_NE(::strncasecmp(entry.path().filename().c_str(), prefix.c_str(), prefix.size()), 0) << entry.path();
}

TEST_F(WineSetup, MissingFontsShowTheErrorBoxAndEndWithZero) {
    start(scratch.path());
    const unsigned long box = session->waitForWindow("Error");
    ASSERT_NE(box, 0u) << program->errors() << session->describe();
    EXPECT_TRUE(program->running());
    ASSERT_TRUE(session->sendKeys(box, {"Return"}));
    EXPECT_EQ(program->waitForExit(), 0);
    EXPECT_TRUE(session->waitForWindowGone(WindowTitle));
}

// The program at FVSETUP_SCALE=2 on a screen where the doubled window fits.
class ScaledWineSetup : public WineSetup {
protected:
    ScaledWineSetup() : WineSetup("1600x1200x24") {}
};

TEST_F(ScaledWineSetup, ScaleTwoShowsTheDoubledPagesAndTakesClicksInScreenPixels) {
    ASSERT_TRUE(makeSource());
    ASSERT_TRUE(snapLinuxPages());
    const std::optional<Image> folderPage = readImage(snaps + "/pages/folder.png");
    const std::optional<Image> readyPage = readImage(snaps + "/pages/ready.png");
    ASSERT_TRUE(folderPage.has_value() && readyPage.has_value());

    // Next on the folder page makes the default folder in the root of drive
    // C:; whatever this test adds there goes again.
    restoreDriveCAtClose();

    environment.set("FVSETUP_SCALE", "2");
    start(source);
    const unsigned long window = session->waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u) << program->errors() << session->describe();
    const Geometry client = session->clientGeometry(window);
    EXPECT_EQ(client.width, 1280);
    EXPECT_EQ(client.height, 960);

    const auto showsDoubled = [&](const Image& page) { return showsPicture(window, enlarged(page, 2)); };
    ASSERT_EQ(showsDoubled(*folderPage), "");

    // Next, in back-buffer pixels as the layout puts it, clicked in screen
    // pixels: taken as they are, the position would lie right of the picture.
    const int buttonY = buttonRowMiddleY(source);
    const int nextX = RightButtonX;
    ASSERT_TRUE(session->click(window, 2 * nextX + 1, 2 * buttonY + 1));
    EXPECT_EQ(showsDoubled(*readyPage), "") << program->errors();
}

#endif  // FV_HAVE_FONTS

}  // namespace
