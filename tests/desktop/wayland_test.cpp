// Both Linux programs (the build's fvsetup and the medium's) on a Wayland
// desktop with no X server: sway headless without XWayland. The window's
// size and place, its pages against the headless back-end's drawing, whole
// installs by keyboard and by mouse, the output scale, a screen reader, the
// medium's program in a root with the Wayland libraries and no X ones, and
// the choice of the display where there is an X display too, or none.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/source_folder.h"
#include "tests/desktop/wayland_session.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    const char* path;
};

const Program Programs[] = {
    {"Fvsetup", FV_SETUP},
#ifdef FV_SETUP_MEDIUM
    {"Medium", FV_SETUP_MEDIUM},
#endif
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

std::string programName(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }

// True while the test may go on: neither skipped nor failed fatally.
bool goingOn() { return !::testing::Test::IsSkipped() && !::testing::Test::HasFatalFailure(); }

#ifdef FV_HAVE_FONTS

// A page as the headless back-end draws it (pagesnap's file name).
std::optional<Image> headlessPage(const std::string& name) {
    ScratchFolder snapFolder;
    if (!snapPages(snapFolder.path())) return std::nullopt;
    return readImage(snapFolder.file("pages/" + name + ".png"));
}

// The focus ring's dots along its top edge start at its corner, three
// pixels inside the button: dark grey (8 of 31 a channel) with face grey
// (25 of 31) between them.
bool isRingDot(const Image::Colour& c) { return c.red > 40 && c.red < 100 && c.red == c.green && c.green == c.blue; }
bool isFace(const Image::Colour& c) { return c.red > 180 && c.red == c.green && c.green == c.blue; }
bool ringAt(const Image& shot, int x, int y) {
    return isRingDot(shot.at(x + 3, y + 3)) && isFace(shot.at(x + 4, y + 3)) && isRingDot(shot.at(x + 5, y + 3)) &&
           isRingDot(shot.at(x + 3, y + 5));
}

// A program on a sway desktop of its own, and what the tests do with it.
class WaylandDesktop {
protected:
    // Skips the test where sway cannot run; else a session at `scale`.
    bool openSession(int scale = 1) {
        session = std::make_unique<WaylandSession>(1024 * scale, 768 * scale, scale);
        if (!session->unavailable().empty()) {
            [&] { GTEST_SKIP() << session->unavailable(); }();
            return false;
        }
        return true;
    }

    bool makeSite() {
        site = std::make_unique<InstallSite>(session->environment());
        [&] { ASSERT_EQ(site->packed.exitCode, 0) << site->packed.errors; }();
        return goingOn();
    }

    // `command` started in `folder`, until sway maps its window.
    bool startProgram(const std::vector<std::string>& command, const Environment& environment,
                      const std::string& folder = "") {
        program = std::make_unique<Child>(command, environment, folder);
        const std::optional<WaylandWindow> found = session->waitForWindow(WindowTitle);
        [&] {
            ASSERT_TRUE(found.has_value()) << "running: " << program->running() << "\n"
                                           << program->errors() << session->describe();
        }();
        if (found) window = *found;
        return goingOn();
    }

    // Waits until the window shows `wanted` (every pixel, at the 5 bits a
    // channel has in the back buffer) and says where it last differed.
    ::testing::AssertionResult shows(const Image& wanted) {
        std::string difference = "no screenshot";
        std::optional<Image> shot;
        const bool same = eventually([&] {
            shot = screenshot();
            difference = shot ? differenceAt5Bits(*shot, wanted) : "no screenshot";
            return difference.empty();
        });
        if (same) return ::testing::AssertionSuccess();
        const Geometry& place = window.geometry;
        std::string seen;
        if (shot && !shot->rgb.empty()) {
            const Image::Colour corner = shot->at(0, 0);
            seen = " (the corner " + std::to_string(corner.red) + "," + std::to_string(corner.green) + "," +
                   std::to_string(corner.blue) + ")";
        }
        return ::testing::AssertionFailure()
               << "differs at " << difference << seen << " in the window at " << place.x << "," << place.y << " "
               << place.width << "x" << place.height << "\n"
               << program->errors() << session->describe();
    }

    // Waits until the window no longer shows `page`.
    bool leaves(const Image& page) {
        return eventually([&] {
            const std::optional<Image> shot = screenshot();
            return shot && shot->rgb != page.rgb;
        });
    }

    // The window's client area where sway has it now.
    std::optional<Image> screenshot() {
        if (const std::optional<WaylandWindow> found = session->findWindow(WindowTitle)) window = *found;
        return session->screenshot(window);
    }

    // From the folder page as the headless program draws it, a whole install
    // with the keyboard alone into `installed` (the host's folder): Tab to
    // Next (the page with its ring, as drawn headless too), Enter, Enter on
    // the ready page, and Enter on Finish once the completed page has it
    // focused; the program then ends with exit code 0.
    void installByKeyboard(const std::string& installed) {
        const std::optional<Image> folderPage = headlessPage("folder");
        const std::optional<Image> focusedFolderPage = headlessPage("folder-focus");
        ASSERT_TRUE(folderPage && focusedFolderPage);
        ASSERT_TRUE(shows(*folderPage));
        ASSERT_TRUE(session->pressKeys({"Tab"}));
        ASSERT_TRUE(shows(*focusedFolderPage));
        ASSERT_TRUE(session->pressKeys({"Return"}));
        ASSERT_TRUE(leaves(*focusedFolderPage)) << program->errors();
        ASSERT_TRUE(session->pressKeys({"Return"}));
        ASSERT_TRUE(eventually([&] { return fs::exists(installed + "/readme.txt"); })) << program->errors();
        const int buttonRowY = desktop::buttonRowY(FV_FONTS_DIR);
        ASSERT_TRUE(eventually([&] {
            const std::optional<Image> shot = screenshot();
            return shot && ringAt(*shot, RightButtonLeft, buttonRowY);
        })) << "the completed page, Finish focused\n" << program->errors();
        ASSERT_TRUE(session->pressKeys({"Return"}));
        EXPECT_EQ(program->waitForExit(), 0) << program->errors();
    }

    ScratchFolder folder;
    std::unique_ptr<WaylandSession> session;
    std::unique_ptr<InstallSite> site;
    std::unique_ptr<Child> program;  // ends before the session
    WaylandWindow window;
};

// One of the programs started from an install site.
class OnWayland : public ::testing::TestWithParam<Program>, protected WaylandDesktop {
protected:
    bool start(int scale = 1) {
        return openSession(scale) && makeSite() &&
               startProgram({GetParam().path}, site->environment, site->source);
    }
};

TEST_P(OnWayland, ShowsTheFolderPageAsTheHeadlessProgramDrawsItInAFloating640By480Window) {
    if (!start()) return;
    EXPECT_TRUE(window.floating) << "a fixed-size window floats in a tiling compositor";
    EXPECT_EQ(window.geometry.width, 640);
    EXPECT_EQ(window.geometry.height, 480);
    const std::optional<Image> folderPage = headlessPage("folder");
    ASSERT_TRUE(folderPage.has_value());
    EXPECT_TRUE(shows(*folderPage));
    EXPECT_TRUE(program->running());
}

TEST_P(OnWayland, InstallsByKeyboardAloneAndEndsOnFinish) {
    if (!start()) return;
    installByKeyboard(site->installed());
    if (HasFatalFailure()) return;
    site->expectInstalledAndReadmeOpened();
}

TEST_P(OnWayland, TakesATypedFolderAndInstallsByMouseAndEndsOnFinish) {
    if (!start()) return;
    const std::optional<Image> folderPage = headlessPage("folder");
    const std::optional<Image> readyPage = headlessPage("ready");
    const std::optional<Image> completedPage = headlessPage("completed");
    ASSERT_TRUE(folderPage && readyPage && completedPage);
    ASSERT_TRUE(shows(*folderPage));
    const int y = buttonRowMiddleY(FV_FONTS_DIR);

    // Typed text reaches the box: c:\fv00demo\wl.
    ASSERT_TRUE(session->type("\\wl"));
    ASSERT_TRUE(leaves(*folderPage)) << program->errors();
    ASSERT_TRUE(session->click(window, RightButtonX, y));
    ASSERT_TRUE(shows(*readyPage));
    ASSERT_TRUE(session->click(window, RightButtonX, y));
    const std::string installed = site->installed() + "/wl";
    ASSERT_TRUE(eventually([&] { return fs::exists(installed + "/readme.txt"); })) << program->errors();
    ASSERT_TRUE(shows(*completedPage));
    ASSERT_TRUE(session->click(window, RightButtonX, y));
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();
    expectInstalledFrom(installed, site->source);
    EXPECT_TRUE(eventually([&] { return fs::exists(site->scratch.file("opened")); }));
    EXPECT_EQ(readFile(site->scratch.file("opened")), installed + "/readme.txt\n");
}

TEST_P(OnWayland, AtOutputScale2ShowsEveryPixelAsA2By2Block) {
    if (!start(2)) return;
    // The compositor's units: the window is 640 by 480 of them, 1280 by 960
    // of the output's pixels.
    EXPECT_TRUE(window.floating);
    EXPECT_EQ(window.geometry.width, 640);
    EXPECT_EQ(window.geometry.height, 480);
    const std::optional<Image> folderPage = headlessPage("folder");
    ASSERT_TRUE(folderPage.has_value());
    EXPECT_TRUE(shows(enlarged(*folderPage, 2)));
    // Clicks land where the page shows the button.
    const std::optional<Image> readyPage = headlessPage("ready");
    ASSERT_TRUE(readyPage.has_value());
    ASSERT_TRUE(session->click(window, RightButtonX, buttonRowMiddleY(FV_FONTS_DIR)));
    EXPECT_TRUE(shows(enlarged(*readyPage, 2)));
}

TEST_P(OnWayland, EscapeEndsItWithExitCodeZero) {
    if (!start()) return;
    ASSERT_TRUE(session->pressKeys({"Escape"}));
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();
    EXPECT_TRUE(eventually([&] { return !session->findWindow(WindowTitle).has_value(); }));
}

TEST_P(OnWayland, TheCompositorsCloseEndsItWithExitCodeZero) {
    if (!start()) return;
    // sway's kill asks the window to close (xdg_toplevel.close).
    ASSERT_EQ(session->run({"swaymsg", "-s", session->ipcSocket(), "[title=\"" + std::string(WindowTitle) + "\"] kill"})
                  .exitCode,
              0);
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();
}

// A screen reader's view over AT-SPI (atspi_client.py on a session bus of
// its own, which starts the program): the folder page reads as on X11, and
// asking the application object for its extents is answered, with no
// warning from the program.
TEST_P(OnWayland, AScreenReaderReadsTheFolderPage) {
    for (const char* needed : {"/usr/bin/dbus-run-session", "/usr/libexec/at-spi-bus-launcher",
                               "/usr/libexec/at-spi2-registryd"})
        if (!fs::exists(needed)) GTEST_SKIP() << needed << " is not installed (dbus, at-spi2-core)";
    Environment plain;
    if (runCommand({"/usr/bin/python3", "-c", "import gi; gi.require_version('Atspi', '2.0')"}, plain).exitCode != 0)
        GTEST_SKIP() << "libatspi's Python binding is not installed (gir1.2-atspi-2.0, python3-gi)";
    if (!openSession() || !makeSite()) return;

    Child client({"dbus-run-session", "--", "/usr/bin/python3", FV_ATSPI_CLIENT, WindowTitle, "dump", "application",
                  "press:Exit", "--", GetParam().path},
                 site->environment, site->source);
    ASSERT_TRUE(eventually([&] { return !client.running(); })) << client.output() << client.errors();
    const std::vector<std::string> lines = client.outputLines();
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_EQ(client.waitForExit(), 0) << client.output() << client.errors();
    const std::string frame = "frame|" + std::string(WindowTitle) + "|";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(frame, 0) == 0; }))
        << client.output();
    bool entry = false, next = false, exit = false, application = false;
    for (const std::string& line : lines) {
        const std::vector<std::string> f = fieldsOf(line, '|');
        if (f.size() >= 4 && f[0] == "entry" && f[3] == "c:\\fv00demo") entry = true;
        if (f.size() >= 2 && f[0] == "push button" && f[1] == "Next >") next = true;
        if (f.size() >= 2 && f[0] == "push button" && f[1] == "Exit") exit = true;
        if (line.rfind("application ", 0) == 0) {
            const std::vector<std::string> box = fieldsOf(line.substr(12), ',');
            application = box.size() == 4 && box[2] == "640" && box[3] == "480";
        }
    }
    EXPECT_TRUE(entry) << "the folder box with c:\\fv00demo\n" << client.output();
    EXPECT_TRUE(next && exit) << client.output();
    EXPECT_TRUE(application) << "the application's extents: the window's box\n" << client.output();
    EXPECT_TRUE(has("pressed Exit") && has("exit 0")) << client.output();
    EXPECT_EQ(client.errors().find("CRITICAL"), std::string::npos) << client.errors();
}

#ifdef FV_SETUP_MEDIUM

// The medium's program in a minimal Debian 12 root with the Wayland client
// libraries and Mesa's EGL but none of the X client libraries SDL's X11
// driver calls (scripts/make-test-roots makes it once, under the user's
// cache folder), sway's runtime folder bound in: it installs by keyboard,
// every file byte for byte, and hands the readme to the root's xdg-open.
// The root is entered with chroot in a private mount namespace, which needs
// root (CI runs as root); elsewhere it skips.
class StockWayland : public ::testing::Test, protected WaylandDesktop {
protected:
    void TearDown() override {
        program.reset();
        for (auto at = mounted.rbegin(); at != mounted.rend(); ++at) umount2(at->c_str(), MNT_DETACH);
    }

    void bind(const std::string& from, const std::string& to) {
        ASSERT_EQ(mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0) << from << " on " << to;
        mounted.push_back(to);
    }

    std::vector<std::string> mounted;
    ScratchFolder scratch;
};

std::string rootsFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string base =
        cache != nullptr && *cache != 0 ? cache : std::string(home != nullptr ? home : "") + "/.cache";
    return base + "/fvsetup/roots";
}

TEST_F(StockWayland, TheMediumProgramInstallsByKeyboardInARootWithTheWaylandLibrariesInsteadOfTheXOnes) {
    const std::string root = rootsFolder() + "/wayland";
    if (!fs::exists(root + "/usr/local/bin/xdg-open"))
        GTEST_SKIP() << root << " is not made (scripts/make-test-roots makes it; scripts/test runs it)";
    if (geteuid() != 0) GTEST_SKIP() << "entering the root needs root (CI runs as root)";
    const std::string libraries = root + "/usr/lib/x86_64-linux-gnu/";
    for (const char* x : {"libXcursor.so.1", "libXi.so.6", "libXrandr.so.2", "libXss.so.1"})
        ASSERT_FALSE(fs::exists(libraries + x)) << "the root has " << x;
    for (const char* wayland : {"libwayland-client.so.0", "libwayland-cursor.so.0", "libxkbcommon.so.0", "libEGL.so.1"})
        ASSERT_TRUE(fs::exists(libraries + wayland)) << "the root lacks " << wayland;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    if (!openSession()) return;

    const InstallSite made(Environment{});
    ASSERT_EQ(made.packed.exitCode, 0) << made.packed.errors;
    fs::copy(made.source, scratch.file("source"), fs::copy_options::recursive);
    fs::copy_file(FV_SETUP_MEDIUM, scratch.file("source/fvsetup"));
    fs::create_directories(scratch.file("drive-c"));
    fs::create_directories(scratch.file("runtime"));
    bind(scratch.path(), root + "/tmp");
    bind(session->runtimeFolder(), root + "/tmp/runtime");
    bind("/proc", root + "/proc");
    bind("/dev", root + "/dev");
    if (HasFatalFailure()) return;

    // No more of this machine than a user's session has.
    Environment environment = session->environment();
    environment.set("XDG_RUNTIME_DIR", "/tmp/runtime");
    environment.set("PATH", "/usr/local/bin:/usr/bin:/bin");
    environment.set("HOME", "/tmp");
    environment.set("FVSETUP_DRIVE_C", "/tmp/drive-c");
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/no-bus-here");
    environment.unset("LD_LIBRARY_PATH");
    if (!startProgram({"/usr/sbin/chroot", root, "/usr/bin/env", "--chdir=/tmp/source", "/tmp/source/fvsetup"},
                      environment))
        return;

    const std::string installed = scratch.file("drive-c/fv00demo");
    installByKeyboard(installed);
    if (HasFatalFailure()) return;
    expectInstalledFrom(installed, scratch.file("source"));
    ASSERT_TRUE(eventually([&] { return fs::exists(scratch.file("opened")); }));
    EXPECT_EQ(readFile(scratch.file("opened")), "/tmp/drive-c/fv00demo/readme.txt\n");
}

#endif  // FV_SETUP_MEDIUM

#endif  // FV_HAVE_FONTS

INSTANTIATE_TEST_SUITE_P(, OnWayland, ::testing::ValuesIn(Programs), programName);

// Which display the program takes: an X display that answers wins (as on a
// desktop with XWayland); a Wayland display alone that answers nothing is
// no display.
class DisplayChoice : public ::testing::TestWithParam<Program> {};

TEST_P(DisplayChoice, WithAnXDisplayBesideWaylandOpensTheWindowOnX) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    WaylandSession wayland;
    if (!wayland.unavailable().empty()) GTEST_SKIP() << wayland.unavailable();
    XSession x;
    ASSERT_EQ(x.failure(), "");
    Environment both = wayland.environment();
    both.set("DISPLAY", x.display());
    InstallSite site(both);
    ASSERT_EQ(site.packed.exitCode, 0) << site.packed.errors;
    Child program({GetParam().path}, site.environment, site.source);
    EXPECT_NE(x.waitForWindow(WindowTitle), 0u) << program.errors() << x.describe();
    EXPECT_FALSE(wayland.findWindow(WindowTitle).has_value());
}

TEST_P(DisplayChoice, WithAWaylandDisplayThatIsNotThereSaysItCannotOpenGraphics) {
    ScratchFolder scratch;
    Environment environment;
    environment.withoutDisplay();
    environment.set("XDG_RUNTIME_DIR", scratch.path());
    environment.set("WAYLAND_DISPLAY", "wayland-absent");
    InstallSite site(environment);
    ASSERT_EQ(site.packed.exitCode, 0) << site.packed.errors;
    Child program({GetParam().path}, site.environment, site.source);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_NE(program.errors().find("Error: Unable to open graphics\n"), std::string::npos) << program.errors();
}

INSTANTIATE_TEST_SUITE_P(, DisplayChoice, ::testing::ValuesIn(Programs), programName);

}  // namespace
