// The distribution medium as a user meets it: made by "fvpack medium" from a
// folder of loose files, its image mounted read-only (a loop mount where the
// kernel reads ISO 9660, else the image's extracted tree bound read-only),
// and the setup started from it: the Linux program under Xvfb, and the
// Windows program under Wine with the medium as CD-ROM drive D:. Every file
// installed must equal its loose file, and the medium must stay as it was.
//
// Read-only mounts need root (CI runs as root); the mounts are made in a
// private mount namespace, so nothing shows outside the test's process and
// the programs it starts. The Wine cases need FVSETUP_WINDOWS_BUILD, as the
// other Wine tests (scripts/test-windows).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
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

constexpr const char* Readme = "The demo's readme\r\nfrom the disc\r\n";

// The Linux program the medium carries: the one that needs only glibc,
// where the build makes it.
#ifdef FV_SETUP_MEDIUM
constexpr const char* LinuxProgram = FV_SETUP_MEDIUM;
#else
constexpr const char* LinuxProgram = FV_SETUP;
#endif

// Every file below a folder, by relative path, with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? readFile(entry.path()) : "/";
    return files;
}

// The medium's image, mounted read-only at `point` for the life of the
// object: a loop mount, or else its tree extracted by xorriso and bound
// read-only.
class ReadOnlyMedium {
public:
    ReadOnlyMedium(const std::string& image, const std::string& point, const std::string& extractTo) : point_(point) {
        if (geteuid() != 0) {
            failure_ = "a read-only mount needs root (CI runs as root)";
            return;
        }
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure_ = "no private mount namespace here";
            return;
        }
        fs::create_directories(point);
        Environment environment;
        if (runCommand({"mount", "-o", "loop,ro", image, point}, environment).exitCode == 0) {
            mounted_ = true;
            how_ = "loop mount";
            return;
        }
        if (runCommand({"xorriso", "-osirrox", "on", "-indev", image, "-extract", "/", extractTo}, environment)
                .exitCode != 0) {
            failure_ = "xorriso could not extract " + image;
            return;
        }
        if (mount(extractTo.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            failure_ = "no bind mount here";
            return;
        }
        mounted_ = true;
        if (mount(nullptr, point.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            failure_ = "the bind mount cannot be made read-only here";
            return;
        }
        how_ = "extracted tree bound read-only";
    }
    ~ReadOnlyMedium() {
        if (mounted_) umount2(point_.c_str(), MNT_DETACH);
    }
    ReadOnlyMedium(const ReadOnlyMedium&) = delete;
    ReadOnlyMedium& operator=(const ReadOnlyMedium&) = delete;

    // Empty once mounted read-only, else why the test cannot run here.
    const std::string& failure() const { return failure_; }
    const std::string& how() const { return how_; }

private:
    std::string point_, failure_, how_;
    bool mounted_ = false;
};

// A source folder of loose files and readme, its medium made by fvpack with
// the given Windows program and fonts, and mounted read-only at disc().
class MediumFixture : public ::testing::Test {
protected:
    void makeMountedMedium(const std::string& windowsProgram, const std::string& fonts) {
        fs::create_directories(source);
        for (int entry = 0; entry < FileTableSize; ++entry)
            if (!isReadmeEntry(entry)) writeFile(source + "/" + FileTable[entry].name, looseContent(entry));
        writeFile(source + "/readme_eng.txt", Readme);
        Environment environment;
        const CommandResult made = runCommand({FV_FVPACK, "medium", source, scratch.file("medium"), "--exe",
                                               windowsProgram, "--fonts", fonts, "--linux", LinuxProgram},
                                              environment);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        medium = std::make_unique<ReadOnlyMedium>(scratch.file("medium.iso"), disc(), scratch.file("extracted"));
        if (!medium->failure().empty()) GTEST_SKIP() << medium->failure();
        std::ofstream probe(disc() + "/probe");
        ASSERT_FALSE(probe.is_open()) << "the medium is writable";
        before = snapshot(disc());
        ASSERT_EQ(before.size(), 13u);  // two programs, seven fonts, package, readme, autorun.inf, SHA256SUMS
        // The disc's own checksums verify it, as a user checks a copy.
        const CommandResult checked =
            runCommand({"sh", "-c", "cd \"$1\" && sha256sum --strict -c SHA256SUMS", "sh", disc()}, environment);
        ASSERT_EQ(checked.exitCode, 0) << checked.output;
    }

    std::string disc() const { return scratch.file("disc"); }

    // Every file installed below `installed` holds what its loose file holds.
    void expectInstalledFromMedium(const std::string& installed) {
        SCOPED_TRACE("medium: " + medium->how());
        expectInstalledFrom(installed, source);
    }

    // A stand-in for the desktop's viewer that notes what it was asked to open.
    std::string viewer() {
        writeFile(scratch.file("viewer"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >>" + scratch.file("opened") + "\n", true);
        return scratch.file("viewer");
    }

    ScratchFolder scratch;
    std::string source = scratch.file("source");
    std::unique_ptr<ReadOnlyMedium> medium;  // unmounted before the scratch folder goes
    std::map<std::string, std::string> before;
};

class MediumSetup : public MediumFixture, protected StartedProgram {
protected:
    void SetUp() override {
        // The Linux cases do not run the Windows program: a stand-in for it.
        writeFile(scratch.file("fvsetup.exe"), "MZ, a stand-in");
        makeMountedMedium(scratch.file("fvsetup.exe"), FV_FONTS_DIR);
    }
};

TEST_F(MediumSetup, TheLinuxProgramInstallsEverythingFromTheReadOnlyDiscAndWritesNothingThere) {
    if (!openSession()) return;
    const std::string drive = scratch.file("drive-c");
    Environment environment = session->environment();
    prepareInstall(scratch, environment);

    // As the README tells: the disc's folder is the current directory.
    if (!startProgram(environment, disc(), {disc() + "/fvsetup"}) || !waitForFirstPage()) return;
    ASSERT_TRUE(clickRightButton());
    ASSERT_TRUE(eventually([&] {
        const std::optional<Image> shot = session->screenshot(window);
        return shot.has_value() && shot->rgb != firstPage->rgb;
    })) << program->errors();
    ASSERT_TRUE(session->sendKeys(window, {"Return"}));  // Next on the ready page
    const std::string installed = drive + "/fv00demo";
    ASSERT_TRUE(eventually([&] { return fs::exists(installed + "/data/kio.rgn"); })) << program->errors();
    ASSERT_TRUE(waitForCompletedPage());
    ASSERT_TRUE(session->sendKeys(window, {"Return"}));  // Finish
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();

    expectInstalledFromMedium(installed);
    EXPECT_TRUE(eventually([&] { return fs::exists(scratch.file("opened")); }));
    EXPECT_EQ(readFile(scratch.file("opened")), installed + "/readme.txt\n");
    EXPECT_TRUE(snapshot(disc()) == before);
}

TEST_F(MediumSetup, PackOnTheReadOnlyDiscIsUnableToPackAndChangesNothing) {
    Environment environment;
    environment.withoutDisplay();  // the "Setup" box is then a line on stderr
    Child packer({disc() + "/fvsetup", "-pack"}, environment, disc());
    EXPECT_EQ(packer.waitForExit(), 0);
    EXPECT_NE(packer.errors().find("Setup: Unable to pack files"), std::string::npos) << packer.errors();
    EXPECT_TRUE(snapshot(disc()) == before);
}

// Loose files that are all there but on a read-only medium: the package
// cannot be written beside them.
TEST_F(MediumSetup, PackAmongLooseFilesOnAReadOnlyMountIsUnableToPack) {
    const std::string loose = scratch.file("loose");
    fs::copy(source, loose);
    fs::copy(disc(), loose, fs::copy_options::skip_existing | fs::copy_options::recursive);  // the program, the package
    ASSERT_EQ(mount(loose.c_str(), loose.c_str(), nullptr, MS_BIND, nullptr), 0);
    struct Unmount {
        std::string point;
        ~Unmount() { umount2(point.c_str(), MNT_DETACH); }
    } unmount{loose};
    ASSERT_EQ(mount(nullptr, loose.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const std::map<std::string, std::string> looseBefore = snapshot(loose);

    Environment environment;
    environment.withoutDisplay();
    Child packer({loose + "/fvsetup", "-pack"}, environment, loose);
    EXPECT_EQ(packer.waitForExit(), 0);
    EXPECT_NE(packer.errors().find("Setup: Unable to pack files"), std::string::npos) << packer.errors();
    EXPECT_TRUE(snapshot(loose) == looseBefore);
}

// ---------------------------------------------------------------- Wine

// The medium made with the real fvsetup.exe, mapped in the Windows build's
// Wine prefix as CD-ROM drive D:.
// The wizard under Wine once its window shows: Next (the default folder
// c:\fv00demo), Next, and Finish once the completed page shows as the Linux
// build draws it (the last file's name comes before the final flush); each
// click once the page before it has gone.
void nextNextFinishUnderWine(XSession& session, const Child& program, unsigned long window) {
    std::optional<Image> page;
    ASSERT_TRUE(
        eventually([&] { return (page = session.screenshot(window)).has_value() && page->at(320, 200).red > 150; }));
    const int y = buttonRowMiddleY(FV_FONTS_DIR);
    for (int press = 0; press < 2; ++press) {
        const std::optional<Image> shown = session.screenshot(window);
        ASSERT_TRUE(shown.has_value());
        ASSERT_TRUE(session.click(window, RightButtonX, y));
        ASSERT_TRUE(eventually([&] {
            const std::optional<Image> now = session.screenshot(window);
            return now.has_value() && now->rgb != shown->rgb;
        })) << program.errors();
    }
    const std::optional<Image> completed = headlessPage("completed");
    ASSERT_TRUE(completed.has_value());
    ASSERT_TRUE(eventually([&] {
        const std::optional<Image> now = session.screenshot(window);
        return now.has_value() && differenceAt5Bits(*now, *completed).empty();
    })) << program.errors();
    ASSERT_TRUE(session.click(window, RightButtonX, y));
}

class WineMediumSetup : public MediumFixture, protected WineDesktop {
protected:
    void SetUp() override {
        openWine();
        if (IsSkipped() || HasFatalFailure()) return;
        // Wine's server opens the files: the one that starts next must start
        // inside this test's mount namespace, not one still ending.
        waitForWineServer();
        makeMountedMedium(build + "/fvsetup.exe", build + "/fonts");
        if (IsSkipped() || HasFatalFailure()) return;

        fs::remove_all(installed());  // what an interrupted run left
        restoreDriveCAtClose();
        mapDrive("d:", disc());
        mapped = true;
        ASSERT_EQ(wine({"reg", "add", "HKLM\\Software\\Wine\\Drives", "/v", "d:", "/d", "cdrom", "/f"}).exitCode, 0);
        ASSERT_TRUE(openTextFilesWith(viewer()));
    }

    void TearDown() override {
        if (session == nullptr) return;
        program.reset();
        if (mapped) wine({"reg", "delete", "HKLM\\Software\\Wine\\Drives", "/v", "d:", "/f"});
        closeWine();
        session.reset();
    }

    std::string installed() const { return (driveC() / "fv00demo").string(); }

    // fvsetup.exe started from d:\ (its current directory the disc's root).
    void start(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> command{build + "/wine-run", "d:\\fvsetup.exe"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        program = std::make_unique<Child>(command, environment, disc());
    }

    bool mapped = false;
};

TEST_F(WineMediumSetup, TheWizardStartedFromDriveDInstallsIntoDriveCAndWritesNothingOnTheDisc) {
    start();
    const unsigned long window = session->waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u) << program->errors() << session->describe();
    ASSERT_NO_FATAL_FAILURE(nextNextFinishUnderWine(*session, *program, window));
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();

    expectInstalledFromMedium(installed());
    EXPECT_TRUE(eventually([&] { return fs::exists(scratch.file("opened")); }));
    EXPECT_EQ(readFile(scratch.file("opened")), "c:\\fv00demo\\readme.txt\n");
    EXPECT_TRUE(snapshot(disc()) == before);
}

TEST_F(WineMediumSetup, SilentInstallFromDriveDInstallsTheSame) {
    start({"/S"});
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();
    EXPECT_EQ(program->outputLines().size(), static_cast<std::size_t>(FileTableSize)) << program->output();
    expectInstalledFrom(installed(), source);
    EXPECT_TRUE(snapshot(disc()) == before);
}

TEST_F(WineMediumSetup, PackFromDriveDShowsUnableToPackAndChangesNothing) {
    start({"-pack"});
    const unsigned long box = session->waitForWindow("Setup");
    ASSERT_NE(box, 0u) << program->errors() << session->describe();
    ASSERT_TRUE(session->sendKeys(box, {"Return"}));
    EXPECT_EQ(program->waitForExit(), 0);
    EXPECT_TRUE(snapshot(disc()) == before);
}

// ---------------------------------------------------------------- the download under Wine

// fvpack download with the real fvsetup.exe: OUT.exe alone in an empty
// folder installs from inside itself by /S, every file its loose file, and
// nothing is written beside it; cut short, it installs nothing.
class WineDownload : public ::testing::Test, protected WineDesktop {
protected:
    void SetUp() override {
        openWine();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(source);
        for (int entry = 0; entry < FileTableSize; ++entry)
            if (!isReadmeEntry(entry)) writeFile(source + "/" + FileTable[entry].name, looseContent(entry));
        writeFile(source + "/readme_eng.txt", Readme);
        const CommandResult made = runCommand({FV_FVPACK, "download", source, scratch.file("fv00demo"), "--exe",
                                               build + "/fvsetup.exe", "--fonts", build + "/fonts", "--linux",
                                               LinuxProgram},
                                              Environment{});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        fs::create_directories(alone);
        fs::remove_all(installed());  // what an interrupted run left
        restoreDriveCAtClose();
    }
    void TearDown() override {
        if (session == nullptr) return;
        closeWine();
        session.reset();
    }
    std::string installed() const { return (driveC() / "fv00demo").string(); }

    // OUT.exe (its first `length` bytes; all with -1) in the empty folder,
    // started there by /S.
    std::unique_ptr<Child> startAlone(int64_t length = -1) {
        std::string bytes = readFile(scratch.file("fv00demo.exe"));
        if (length >= 0) bytes.resize(static_cast<std::size_t>(length));
        writeFile(alone + "/setup.exe", bytes);
        return std::make_unique<Child>(std::vector<std::string>{build + "/wine-run", "setup.exe", "/S"}, environment,
                                       alone);
    }

    // The wizard of `command` started in `folder`: Next, Next, and Finish
    // once the completed page shows, as the Linux build draws it; every
    // file installed from inside the program, the readme opened.
    void installThroughTheWizard(const std::vector<std::string>& command, const std::string& folder) {
        writeFile(scratch.file("viewer"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >>" + scratch.file("opened") + "\n", true);
        ASSERT_TRUE(openTextFilesWith(scratch.file("viewer")));
        program = std::make_unique<Child>(command, environment, folder);
        const unsigned long window = session->waitForWindow(WindowTitle);
        ASSERT_NE(window, 0u) << program->errors() << session->describe();
        ASSERT_NO_FATAL_FAILURE(nextNextFinishUnderWine(*session, *program, window));
        EXPECT_EQ(program->waitForExit(), 0) << program->errors();
        expectInstalledFrom(installed(), source);
        EXPECT_TRUE(eventually([&] { return fs::exists(scratch.file("opened")); }));
    }

    ScratchFolder scratch;
    std::string source = scratch.file("source");
    std::string alone = scratch.file("alone");
};

TEST_F(WineDownload, TheWindowsProgramAloneInAnEmptyFolderInstallsBySilentInstall) {
    std::unique_ptr<Child> setup = startAlone();
    EXPECT_EQ(setup->waitForExit(), 0) << setup->errors();
    EXPECT_EQ(setup->outputLines().size(), static_cast<std::size_t>(FileTableSize)) << setup->output();
    expectInstalledFrom(installed(), source);
    EXPECT_EQ(std::distance(fs::directory_iterator(alone), fs::directory_iterator{}), 1) << "written beside it";
}

TEST_F(WineDownload, TheWindowsProgramCutShortInstallsNothing) {
    const int64_t program = static_cast<int64_t>(fs::file_size(build + "/fvsetup.exe"));
    const int64_t whole = static_cast<int64_t>(fs::file_size(scratch.file("fv00demo.exe")));
    for (const int64_t length : {whole - 1, whole - 200, program + 10}) {
        std::unique_ptr<Child> setup = startAlone(length);
        EXPECT_EQ(setup->waitForExit(), 2) << length << ": " << setup->errors();
        EXPECT_NE(setup->errors().find("Source file damaged: "), std::string::npos) << setup->errors();
        EXPECT_NE(setup->errors().find("setup.exe"), std::string::npos) << setup->errors();
        EXPECT_FALSE(fs::exists(installed())) << length;
    }
}

// The wizard of OUT.exe alone in an empty folder: Next, Next and Finish
// install every file from inside the program.
TEST_F(WineDownload, TheWindowsProgramAloneInAnEmptyFolderInstallsThroughTheWizard) {
    writeFile(alone + "/setup.exe", readFile(scratch.file("fv00demo.exe")));
    installThroughTheWizard({build + "/wine-run", "setup.exe"}, alone);
    EXPECT_EQ(std::distance(fs::directory_iterator(alone), fs::directory_iterator{}), 1) << "written beside it";
}

// OUT.exe alone on a read-only CD-ROM drive D: (an image of a folder that
// holds only it, mounted read-only), started there by /S and then through
// the wizard: it installs from inside itself and the disc stays as it was.
TEST_F(WineDownload, TheWindowsProgramAloneOnAReadOnlyDriveInstallsBySilentInstallAndThroughTheWizard) {
    const std::string folder = scratch.file("disc-tree");
    fs::create_directories(folder);
    writeFile(folder + "/setup.exe", readFile(scratch.file("fv00demo.exe")));
    const CommandResult imaged = runCommand({"xorriso", "-as", "mkisofs", "-r", "-J", "-V", "FV00DEMO", "-o",
                                             scratch.file("disc.iso"), folder},
                                            Environment{});
    ASSERT_EQ(imaged.exitCode, 0) << imaged.output;
    // Wine's server opens the files: the one that starts next must start
    // inside this test's mount namespace.
    waitForWineServer();
    const std::string disc = scratch.file("disc");
    ReadOnlyMedium medium(scratch.file("disc.iso"), disc, scratch.file("extracted"));
    if (!medium.failure().empty()) GTEST_SKIP() << medium.failure();
    std::ofstream probe(disc + "/probe");
    ASSERT_FALSE(probe.is_open()) << "the disc is writable";
    const std::map<std::string, std::string> before = snapshot(disc);
    mapDrive("d:", disc);
    ASSERT_EQ(wine({"reg", "add", "HKLM\\Software\\Wine\\Drives", "/v", "d:", "/d", "cdrom", "/f"}).exitCode, 0);
    Child setup({build + "/wine-run", "d:\\setup.exe", "/S"}, environment, disc);
    EXPECT_EQ(setup.waitForExit(), 0) << setup.errors();
    expectInstalledFrom(installed(), source);
    EXPECT_TRUE(snapshot(disc) == before);
    fs::remove_all(installed());
    installThroughTheWizard({build + "/wine-run", "d:\\setup.exe"}, disc);
    EXPECT_TRUE(snapshot(disc) == before);
    wine({"reg", "delete", "HKLM\\Software\\Wine\\Drives", "/v", "d:", "/f"});
    closeWine();  // before the disc is unmounted
    session.reset();
}

// Signed with Authenticode by a code-signing certificate of a test CA that
// openssl makes here: osslsigncode verifies the signature against the CA,
// the signed program still finds the files it carries (before the
// certificate table) and installs them, and one carried byte changed fails
// both the signature and the program's own check.
TEST_F(WineDownload, TheSignedWindowsProgramVerifiesInstallsAndTellsAChangedByte) {
    const std::string ca = scratch.file("ca");
    fs::create_directories(ca);
    writeFile(ca + "/signing.cnf", "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n");
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + "/ca.key", "-out", ca + "/ca.pem",
         "-days", "2", "-subj", "/CN=Fieldvane Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign"},
        {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + "/signing.key", "-out", ca + "/signing.csr",
         "-subj", "/CN=Fieldvane Test Publisher"},
        {"openssl", "x509", "-req", "-in", ca + "/signing.csr", "-CA", ca + "/ca.pem", "-CAkey", ca + "/ca.key",
         "-CAcreateserial", "-out", ca + "/signing.pem", "-days", "2", "-extfile", ca + "/signing.cnf"},
        {FV_FVPACK, "download", source, scratch.file("signed"), "--exe", build + "/fvsetup.exe", "--fonts",
         build + "/fonts", "--linux", LinuxProgram, "--sign", ca + "/signing.pem", ca + "/signing.key", "--name",
         "Fieldvane 00/01 Demo", "--url", "https://example.org/fieldvane"},
    };
    for (const std::vector<std::string>& step : steps) {
        const CommandResult done = runCommand(step, Environment{});
        ASSERT_EQ(done.exitCode, 0) << step[0] << ": " << done.output;
    }
    const std::string signedFile = scratch.file("signed.exe");
    const CommandResult verified = runCommand({"osslsigncode", "verify", "-CAfile", ca + "/ca.pem", signedFile}, Environment{});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_NE(verified.output.find("Succeeded"), std::string::npos) << verified.output;
    EXPECT_NE(verified.output.find("Message digest algorithm  : SHA256"), std::string::npos) << verified.output;
    EXPECT_NE(verified.output.find("Text description: Fieldvane 00/01 Demo"), std::string::npos) << verified.output;
    EXPECT_NE(verified.output.find("URL description: https://example.org/fieldvane"), std::string::npos)
        << verified.output;
    const CommandResult sum =
        runCommand({"sh", "-c", "cd \"$1\" && sha256sum -c signed.exe.sha256", "sh", scratch.path()}, Environment{});
    EXPECT_EQ(sum.exitCode, 0) << sum.output;
    const CommandResult listed = runCommand({"unzip", "-tq", signedFile}, Environment{});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;

    writeFile(scratch.file("fv00demo.exe"), readFile(signedFile));
    std::unique_ptr<Child> setup = startAlone();
    EXPECT_EQ(setup->waitForExit(), 0) << setup->errors();
    expectInstalledFrom(installed(), source);

    // One byte of the package's payload, inside the signed file.
    fs::remove_all(installed());
    std::string bytes = readFile(signedFile);
    bytes[fs::file_size(build + "/fvsetup.exe") + 1000] ^= 0x01;
    writeFile(scratch.file("changed.exe"), bytes);
    const CommandResult refused =
        runCommand({"osslsigncode", "verify", "-CAfile", ca + "/ca.pem", scratch.file("changed.exe")}, Environment{});
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    writeFile(scratch.file("fv00demo.exe"), bytes);
    setup = startAlone();
    EXPECT_EQ(setup->waitForExit(), 2) << setup->errors();
    EXPECT_NE(setup->errors().find("Source file damaged: "), std::string::npos) << setup->errors();
    EXPECT_FALSE(fs::exists(installed()));
}

#endif  // FV_HAVE_FONTS

}  // namespace
