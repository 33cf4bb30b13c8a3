// The medium's Linux program on a Linux desktop as it comes: what it needs
// at load time (glibc alone, and no glibc symbol newer than 2.34), and the
// program started in a minimal Debian 12 root that has only the X client
// libraries every X desktop has (scripts/make-test-roots makes it once,
// under the user's cache folder), its X server bound in from the test's
// Xvfb. In a second root with a session bus, at-spi2-core and pyatspi, the
// project's AT-SPI client reads the folder page.
//
// The roots are entered with chroot in a private mount namespace, which
// needs root (CI runs as root); elsewhere these cases skip.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_SETUP_MEDIUM

namespace fs = std::filesystem;

// ---------------------------------------------------------------- what it needs at load time

std::vector<std::string> outputLines(const std::vector<std::string>& command) {
    Environment environment;
    const CommandResult result = runCommand(command, environment);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The libraries glibc itself is made of.
bool isGlibcLibrary(const std::string& soname) {
    for (const char* glibc : {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "libdl.so.2", "libpthread.so.0",
                              "librt.so.1"})
        if (soname == glibc) return true;
    return false;
}

TEST(MediumProgramLinkage, NamesOnlyGlibcLibrariesAtLoadTime) {
    std::vector<std::string> needed;
    for (const std::string& line : outputLines({"readelf", "-d", "-W", FV_SETUP_MEDIUM})) {
        const std::size_t open = line.find("(NEEDED)");
        if (open == std::string::npos) continue;
        const std::size_t from = line.find('[');
        const std::size_t to = line.find(']');
        ASSERT_TRUE(from != std::string::npos && to > from) << line;
        needed.push_back(line.substr(from + 1, to - from - 1));
    }
    ASSERT_FALSE(needed.empty());
    for (const std::string& soname : needed) EXPECT_TRUE(isGlibcLibrary(soname)) << soname;
}

// The README promises glibc 2.34: the highest GLIBC_ version of a symbol it
// imports.
TEST(MediumProgramLinkage, ImportsNoGlibcSymbolNewerThan2_34) {
    int highestMinor = -1;
    std::string newest;
    for (const std::string& line : outputLines({"objdump", "-T", "-W", FV_SETUP_MEDIUM})) {
        const std::size_t version = line.find("(GLIBC_2.");
        if (version == std::string::npos) continue;
        const int minor = std::atoi(line.c_str() + version + 9);
        if (minor > highestMinor) {
            highestMinor = minor;
            newest = line;
        }
    }
    ASSERT_GE(highestMinor, 0) << "no GLIBC_ symbol versions found";
    EXPECT_LE(highestMinor, 34) << newest;
}

#ifdef FV_HAVE_FONTS
// "fvpack medium" without --linux puts this program on the medium.
TEST(MediumProgramLinkage, FvpackMediumCarriesItByDefault) {
    ScratchFolder scratch;
    const std::string source = scratch.file("source");
    fs::create_directories(source);
    writeSourceFiles(source);
    writeFile(scratch.file("fvsetup.exe"), "MZ, a stand-in");
    Environment environment;
    const CommandResult made = runCommand({FV_FVPACK, "medium", source, scratch.file("medium"), "--exe",
                                           scratch.file("fvsetup.exe"), "--fonts", FV_FONTS_DIR},
                                          environment);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_TRUE(readFile(scratch.file("medium/fvsetup")) == readFile(FV_SETUP_MEDIUM));
}
#endif  // FV_HAVE_FONTS

// ---------------------------------------------------------------- in a minimal Debian 12 root

std::string rootsFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = cache != nullptr && *cache != 0 ? cache : std::string(home != nullptr ? home : "") + "/.cache";
    return base + "/fvsetup/roots";
}

// The folders inside the root: the test's scratch folder is its /tmp.
constexpr const char* SourceInRoot = "/tmp/source";
constexpr const char* DriveInRoot = "/tmp/drive-c";

class StockSystem : public ::testing::Test, protected StartedProgram {
protected:
    // Enters nothing yet: binds the scratch folder, the X socket, /proc and
    // /dev into the root `name`, in this process's own mount namespace.
    void prepare(const std::string& name) {
        root = rootsFolder() + "/" + name;
        if (!fs::exists(root + "/usr/local/bin/xdg-open"))
            GTEST_SKIP() << root << " is not made (scripts/make-test-roots makes it; scripts/test runs it)";
        if (geteuid() != 0) GTEST_SKIP() << "entering the root needs root (CI runs as root)";
        if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no private mount namespace here";

        if (!openSession()) return;
        const InstallSite made(Environment{});
        ASSERT_EQ(made.packed.exitCode, 0) << made.packed.errors;
        fs::copy(made.source, scratch.file("source"), fs::copy_options::recursive);
        fs::copy_file(FV_SETUP_MEDIUM, scratch.file("source/fvsetup"));
        fs::create_directories(scratch.file("drive-c"));
        fs::create_directories(scratch.file(".X11-unix"));

        bind(scratch.path(), root + "/tmp");
        // Read-only: the scratch folder's removal must not reach the server's
        // sockets through it.
        bind("/tmp/.X11-unix", root + "/tmp/.X11-unix");
        ASSERT_EQ(mount(nullptr, (root + "/tmp/.X11-unix").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
        bind("/proc", root + "/proc");
        bind("/dev", root + "/dev");
    }

    // Before the scratch folder goes: nothing of the host stays bound in it.
    void TearDown() override {
        program.reset();
        for (auto at = mounted.rbegin(); at != mounted.rend(); ++at) umount2(at->c_str(), MNT_DETACH);
    }

    void bind(const std::string& from, const std::string& to) {
        ASSERT_EQ(mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0) << from << " on " << to;
        mounted.push_back(to);
    }

    // The environment inside the root: the display, drive C:, and no more
    // of this machine than a user's session has.
    Environment rootEnvironment() const {
        Environment environment = session->environment();
        environment.set("PATH", "/usr/local/bin:/usr/bin:/bin");
        environment.set("HOME", "/tmp");
        environment.set("FVSETUP_DRIVE_C", DriveInRoot);
        environment.unset("XAUTHORITY");
        environment.unset("LD_LIBRARY_PATH");
        return environment;
    }

    // A command inside the root, from the source folder.
    std::vector<std::string> inRoot(const std::vector<std::string>& command) const {
        std::vector<std::string> line{"/usr/sbin/chroot", root, "/usr/bin/env", std::string("--chdir=") + SourceInRoot};
        line.insert(line.end(), command.begin(), command.end());
        return line;
    }

    std::string root;
    std::vector<std::string> mounted;
    ScratchFolder scratch;
};

#ifdef FV_HAVE_FONTS

// A whole install by mouse (Next, Next, Finish), every file byte for byte,
// and the readme handed to the root's xdg-open. A session bus is named but
// the root has no ATK: the program runs without screen-reader support and
// says nothing of it.
TEST_F(StockSystem, TheMediumProgramInstallsEverythingByMouseAndOpensTheReadme) {
    prepare("minimal");
    if (IsSkipped() || HasFatalFailure()) return;
    Environment environment = rootEnvironment();
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/no-bus-here");
    if (!startProgram(environment, "", inRoot({std::string(SourceInRoot) + "/fvsetup"}))) return;

    // The folder page as the headless back-end draws it.
    ScratchFolder snapFolder;
    ASSERT_TRUE(snapPages(snapFolder.path()));
    const std::optional<Image> reference = readImage(snapFolder.file("pages/folder.png"));
    ASSERT_TRUE(reference.has_value());
    std::optional<Image> folderPage;
    eventually([&] {
        folderPage = session->screenshot(window);
        return folderPage.has_value() && differenceAt5Bits(*folderPage, *reference).empty();
    });
    ASSERT_TRUE(folderPage.has_value());
    ASSERT_EQ(differenceAt5Bits(*folderPage, *reference), "");

    ASSERT_TRUE(clickRightButton());  // Next on the folder page
    std::optional<Image> readyPage;
    ASSERT_TRUE(eventually([&] {
        readyPage = session->screenshot(window);
        return readyPage.has_value() && readyPage->rgb != folderPage->rgb;
    })) << program->errors();
    ASSERT_TRUE(clickRightButton());  // Next on the ready page
    const std::string installed = scratch.file("drive-c/fv00demo");
    ASSERT_TRUE(eventually([&] { return fs::exists(installed + "/readme.txt"); })) << program->errors();
    // Finish, once the completed page stands (the last file is the readme).
    ASSERT_TRUE(eventually([&] {
        clickRightButton();
        return !program->running();
    })) << program->errors();
    EXPECT_EQ(program->waitForExit(), 0);

    expectInstalledFrom(installed, scratch.file("source"));
    ASSERT_TRUE(eventually([&] { return fs::exists(scratch.file("opened")); }));
    EXPECT_EQ(readFile(scratch.file("opened")), std::string(DriveInRoot) + "/fv00demo/readme.txt\n");
    EXPECT_EQ(program->errors(), "");
}

// With a session bus, at-spi2-core and pyatspi in the root, the screen-reader
// side loads and the client reads the folder page.
TEST_F(StockSystem, TheAtspiClientReadsTheFolderPage) {
    prepare("atspi");
    if (IsSkipped() || HasFatalFailure()) return;
    fs::copy_file(FV_ATSPI_CLIENT, scratch.file("atspi_client.py"));
    Child client(inRoot({"dbus-run-session", "--", "/usr/bin/python3", "/tmp/atspi_client.py", WindowTitle, "dump",
                         "stop", "--", std::string(SourceInRoot) + "/fvsetup"}),
                 rootEnvironment());
    ASSERT_EQ(client.waitForExit(), 0) << client.output() << client.errors();
    const std::vector<std::string> lines = client.outputLines();
    const auto has = [&](const std::string& prefix) {
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has(std::string("frame|") + WindowTitle + "|")) << client.output();
    EXPECT_TRUE(has("label|Click 'Next' to continue|")) << client.output();
    bool folderRead = false;
    for (const std::string& line : lines) {
        const std::vector<std::string> fields = fieldsOf(line, '|');
        if (fields.size() > 3 && fields[0] == "entry") folderRead = fields[3] == "c:\\fv00demo";
    }
    EXPECT_TRUE(folderRead) << client.output();
    EXPECT_TRUE(has("push button|Next >|")) << client.output();
    EXPECT_TRUE(has("push button|Exit|")) << client.output();
}

// The download's Linux program alone in an empty folder of the root, with
// the root's /tmp an empty read-only mount where nothing may run: /S
// installs every file byte for byte from inside the program, and nothing
// is put in /tmp or beside the program.
TEST_F(StockSystem, TheDownloadAloneInstallsByUnattendedWithTmpEmptyReadOnlyAndNoexec) {
    root = rootsFolder() + "/minimal";
    if (!fs::exists(root + "/usr/bin/env")) GTEST_SKIP() << root << " is not made (scripts/make-test-roots makes it)";
    if (geteuid() != 0) GTEST_SKIP() << "entering the root needs root (CI runs as root)";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    const InstallSite made(Environment{});
    ASSERT_EQ(made.packed.exitCode, 0) << made.packed.errors;
    writeFile(scratch.file("fvsetup.exe"), "MZ, a stand-in");
    const CommandResult download =
        runCommand({FV_FVPACK, "download", made.source, scratch.file("fv00demo"), "--exe", scratch.file("fvsetup.exe"),
                    "--fonts", FV_FONTS_DIR, "--linux", FV_SETUP_MEDIUM},
                   Environment{});
    ASSERT_EQ(download.exitCode, 0) << download.output;
    fs::create_directories(scratch.file("alone"));
    fs::create_directories(scratch.file("drive-c"));
    fs::copy_file(scratch.file("fv00demo.run"), scratch.file("alone/fv00demo.run"));
    fs::permissions(scratch.file("alone/fv00demo.run"), fs::perms::owner_all, fs::perm_options::add);

    bind(scratch.path(), root + "/mnt");
    ASSERT_EQ(mount("tmpfs", (root + "/tmp").c_str(), "tmpfs", MS_RDONLY | MS_NOEXEC | MS_NOSUID | MS_NODEV, "size=64k"),
              0);
    mounted.push_back(root + "/tmp");
    bind("/proc", root + "/proc");
    bind("/dev", root + "/dev");
    Environment environment;
    environment.set("PATH", "/usr/local/bin:/usr/bin:/bin");
    environment.set("HOME", "/mnt");
    environment.set("FVSETUP_DRIVE_C", "/mnt/drive-c");
    environment.unset("DISPLAY");
    const CommandResult run = runCommand(
        {"/usr/sbin/chroot", root, "/usr/bin/env", "--chdir=/mnt/alone", "./fv00demo.run", "/S"}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    expectInstalledFrom(scratch.file("drive-c/fv00demo"), made.source);
    EXPECT_TRUE(fs::is_empty(root + "/tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.file("alone")), fs::directory_iterator{}), 1);
}

#endif  // FV_HAVE_FONTS

#endif  // FV_SETUP_MEDIUM

}  // namespace
