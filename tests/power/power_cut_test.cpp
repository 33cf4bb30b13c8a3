// The power goes the moment the program says it is done: /S has ended with
// exit code 0, the wizard shows "Installation completed", -pack has said
// "Packed files successfully !". The disk is a real file system (ext4, xfs,
// btrfs) in an image on a loop device; its image file is copied at that
// moment without any sync, and the copy, mounted, must hold every file whole.
// On a disk that fails while the data is written back the program must
// report the failure, never success.
//
// The controls run the same through the fault-injection build with the
// flushes of its file services turned into no-ops (FVSETUP_FAULT_NO_FLUSH):
// their copies must lose files, and on the failing disk they report success,
// so each check shows it would catch a program that does not flush.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/package.h"
#include "tests/desktop/disk_image.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace desktop {
void PrintTo(FileSystem fileSystem, std::ostream* out) { *out << nameOf(fileSystem); }
}  // namespace desktop

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

enum class Program {
    Unattended,                   // fvsetup /S
    UnattendedOverSyncedInstall,  // /S again over a whole install already on the disk
    HeadlessWizard,               // the wizard driven by its accessibility actions
    DesktopWizard,                // the SDL program under Xvfb, driven by mouse and keys
    Pack,                         // -pack, the first package in the folder
    PackOverOlder,                // -pack over an older package already on the disk
};

enum class Build {
    Shipped,
    WithoutFlushes,  // the control: fvsetup_faulty, FVSETUP_FAULT_NO_FLUSH=1
};

struct Case {
    const char* name;
    Program program;
    FileSystem fileSystem;
    DiskKind disk;
    Build build;
    const char* mountOptions = "";
};

constexpr DiskKind Whole = DiskKind::Whole, Failing = DiskKind::FailsAtWriteBack;
constexpr Build Shipped = Build::Shipped, Control = Build::WithoutFlushes;
constexpr FileSystem Ext4 = FileSystem::Ext4, Xfs = FileSystem::Xfs, Btrfs = FileSystem::Btrfs;

const Case Cases[] = {
    {"Unattended_ext4", Program::Unattended, Ext4, Whole, Shipped},
    {"Unattended_xfs", Program::Unattended, Xfs, Whole, Shipped},
    {"Unattended_btrfs", Program::Unattended, Btrfs, Whole, Shipped},
    {"UnattendedOverSyncedInstall_ext4", Program::UnattendedOverSyncedInstall, Ext4, Whole, Shipped},
    {"HeadlessWizard_ext4", Program::HeadlessWizard, Ext4, Whole, Shipped},
    {"HeadlessWizard_btrfs", Program::HeadlessWizard, Btrfs, Whole, Shipped},
    {"DesktopWizard_ext4", Program::DesktopWizard, Ext4, Whole, Shipped},
    {"DesktopWizard_xfs", Program::DesktopWizard, Xfs, Whole, Shipped},
    {"Pack_ext4", Program::Pack, Ext4, Whole, Shipped},
    {"Pack_xfs", Program::Pack, Xfs, Whole, Shipped},
    {"Pack_btrfs", Program::Pack, Btrfs, Whole, Shipped},
    {"PackOverOlder_ext4_noauto_da_alloc", Program::PackOverOlder, Ext4, Whole, Shipped, "noauto_da_alloc"},
    {"FailingDiskUnattended_ext4", Program::Unattended, Ext4, Failing, Shipped},
    {"FailingDiskHeadlessWizard_ext4", Program::HeadlessWizard, Ext4, Failing, Shipped},
    {"FailingDiskDesktopWizard_ext4", Program::DesktopWizard, Ext4, Failing, Shipped},
    {"FailingDiskPack_ext4", Program::Pack, Ext4, Failing, Shipped},

    {"WithoutFlushesUnattended_ext4", Program::Unattended, Ext4, Whole, Control},
    {"WithoutFlushesUnattended_xfs", Program::Unattended, Xfs, Whole, Control},
    {"WithoutFlushesUnattended_btrfs", Program::Unattended, Btrfs, Whole, Control},
    {"WithoutFlushesUnattendedOverSyncedInstall_ext4", Program::UnattendedOverSyncedInstall, Ext4, Whole, Control},
    {"WithoutFlushesWizard_ext4", Program::HeadlessWizard, Ext4, Whole, Control},
    {"WithoutFlushesPack_ext4", Program::Pack, Ext4, Whole, Control},
    {"WithoutFlushesPackOverOlder_ext4_noauto_da_alloc", Program::PackOverOlder, Ext4, Whole, Control,
     "noauto_da_alloc"},
    {"WithoutFlushesFailingDiskUnattended_ext4", Program::Unattended, Ext4, Failing, Control},
    {"WithoutFlushesFailingDiskWizard_ext4", Program::HeadlessWizard, Ext4, Failing, Control},
    {"WithoutFlushesFailingDiskPack_ext4", Program::Pack, Ext4, Failing, Control},
};

// The texts by which each end shows itself.
constexpr const char* CompletedText = "Installation completed";
constexpr const char* FolderErrorText = "Unable to create folder, please re-enter and try again";
constexpr const char* Packed = "Setup: Packed files successfully !";
constexpr const char* NotPacked = "Setup: Unable to pack files";

// How a run ended, as the program told it.
enum class Told { Success, Failure, Neither };

const char* nameOf(Told told) {
    switch (told) {
    case Told::Success: return "success";
    case Told::Failure: return "failure";
    case Told::Neither: return "neither success nor failure";
    }
    return "";
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A loose file that is neither a font nor the readme: the one an older
// package holds other bytes of.
std::string changedLooseFile() {
    for (int entry = 0; entry < FileTableSize; ++entry) {
        const std::string name = FileTable[entry].name;
        if (!isReadmeEntry(entry) && name.find(".fnt") == std::string::npos) return name;
    }
    return "";
}

std::string summary(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

class PowerCut : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        const std::string missing = diskUnavailable(c.fileSystem);
        if (!missing.empty()) GTEST_SKIP() << "no power-cut test here: " << missing;
        if (c.program == Program::DesktopWizard && !xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    }

    // The program of the case, with the environment for this build.
    std::string program() const { return GetParam().build == Build::Shipped ? FV_SETUP : FV_FAULTY_PROGRAM; }
    std::string headlessProgram() const {
        return GetParam().build == Build::Shipped ? FV_SETUP_HEADLESS : FV_FAULTY_PROGRAM;
    }
    Environment baseEnvironment() const {
        Environment environment;
        environment.withoutDisplay();
        if (GetParam().build == Build::WithoutFlushes) environment.set("FVSETUP_FAULT_NO_FLUSH", "1");
        // Finish would open the readme: a stand-in that opens nothing.
        fs::create_directories(scratch.file("bin"));
        writeFile(scratch.file("bin/xdg-open"), "#!/bin/sh\nexit 0\n", true);
        const char* path = std::getenv("PATH");
        environment.set("PATH", scratch.file("bin") + ":" + (path ? path : ""));
        return environment;
    }

    // /S into c:\fv00demo, drive C: the disk.
    Told runUnattended(const std::string& executable, const std::string& source, const std::function<void()>& atSuccess) {
        Environment environment = baseEnvironment();
        environment.set("FVSETUP_DRIVE_C", disk->mountPoint());
        Child run({executable, "/S"}, environment, source);
        const std::optional<int> code = run.waitForExit();
        said = run.errors();
        if (code == 0) {
            atSuccess();
            return Told::Success;
        }
        return code == 3 ? Told::Failure : Told::Neither;
    }

    // The headless wizard: the shipped program pressed through by its
    // accessible buttons, the fault-injection build pressing them itself.
    // The page is read from the accessible tree it writes after every
    // frame that changed it.
    Told runHeadlessWizard(const std::string& source, const std::function<void()>& atSuccess) {
        Environment environment = baseEnvironment();
        environment.set("FVSETUP_DRIVE_C", disk->mountPoint());
        const std::string trees = scratch.file("trees");
        fs::create_directories(trees);
        environment.set("FVSETUP_HEADLESS_ACCESSIBILITY", trees);
        if (GetParam().build == Build::Shipped) {
            // The script ends on the completed page, which then waits.
            writeFile(scratch.file("script.txt"), "wait 2\npress Next >\nwait 2\npress Next >\n");
            environment.set("FVSETUP_HEADLESS_INPUT", scratch.file("script.txt"));
        }
        Child run({headlessProgram()}, environment, source);
        Told told = Told::Neither;
        const auto look = [&] {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(trees, ignored)) {
                const std::string tree = readFile(entry.path().string());
                if (tree.find(std::string("\"") + CompletedText + "\"") != std::string::npos) told = Told::Success;
                if (tree.find(std::string("\"") + FolderErrorText + "\"") != std::string::npos) told = Told::Failure;
            }
            return told != Told::Neither;
        };
        const bool ended = eventually([&] { return look() || !run.running(); });
        if (ended && told == Told::Neither) look();  // the trees of its last frames
        if (told == Told::Success) atSuccess();
        said = run.errors();
        return told;
    }

    // The SDL program under Xvfb: Next clicked on the folder page, Enter on
    // the ready page; the page it shows then is compared with the headless
    // drawing of the completed and the folder-error pages.
    Told runDesktopWizard(const std::string& source, const std::function<void()>& atSuccess) {
        XSession session;
        EXPECT_EQ(session.failure(), "");
        if (!session.failure().empty()) return Told::Neither;
        const std::string snaps = scratch.file("snaps");
        fs::create_directories(snaps);
        EXPECT_TRUE(snapPages(snaps));
        const auto page = [&](const char* name) { return readImage(snaps + "/pages/" + name + ".png"); };
        const std::optional<Image> folder = page("folder"), ready = page("ready"), completed = page("completed"),
                                   folderError = page("folder-error");
        EXPECT_TRUE(folder && ready && completed && folderError);
        if (!folder || !ready || !completed || !folderError) return Told::Neither;

        Environment environment = session.environment();
        for (const std::string& entry : baseEnvironment().entries())
            if (entry.rfind("PATH=", 0) == 0) environment.set("PATH", entry.substr(5));
        environment.set("FVSETUP_DRIVE_C", disk->mountPoint());
        Child run({FV_SETUP}, environment, source);
        const unsigned long window = session.waitForWindow(WindowTitle);
        EXPECT_NE(window, 0u) << run.errors() << session.describe();
        if (window == 0) return Told::Neither;
        const auto shows = [&](const Image& wanted) {
            const std::optional<Image> shot = session.screenshot(window);
            return shot.has_value() && differenceAt5Bits(*shot, wanted).empty();
        };
        EXPECT_TRUE(eventually([&] { return shows(*folder); })) << "the folder page";
        EXPECT_TRUE(session.click(window, RightButtonX, buttonRowMiddleY(source)));
        EXPECT_TRUE(eventually([&] { return shows(*ready); })) << "the ready page";
        EXPECT_TRUE(session.sendKeys(window, {"Return"}));
        Told told = Told::Neither;
        eventually([&] {
            const std::optional<Image> shot = session.screenshot(window);
            if (!shot) return false;
            if (differenceAt5Bits(*shot, *completed).empty()) told = Told::Success;
            if (differenceAt5Bits(*shot, *folderError).empty()) told = Told::Failure;
            return told != Told::Neither;
        });
        if (told == Told::Success) atSuccess();
        said = run.errors();
        return told;
    }

    // -pack in `folder`, without a display: its box is a line on standard
    // error, which is returned.
    std::string packedBy(const std::string& executable, const std::string& folder) const {
        Child run({executable, "-pack"}, baseEnvironment(), folder);
        run.waitForExit();
        return run.errors();
    }
    Told runPack(const std::string& folder, const std::function<void()>& atSuccess) {
        said = packedBy(program(), folder);
        if (said.find(Packed) != std::string::npos) {
            atSuccess();
            return Told::Success;
        }
        return said.find(NotPacked) != std::string::npos ? Told::Failure : Told::Neither;
    }

    desktop::ScratchFolder scratch;
    std::unique_ptr<DiskImage> disk;
    std::string said;  // the program's standard error
};

TEST_P(PowerCut, AtTheMomentItSaysDone) {
    const Case& c = GetParam();
    const bool failing = c.disk == DiskKind::FailsAtWriteBack;
    const bool installs = c.program != Program::Pack && c.program != Program::PackOverOlder;

    // The loose files, and the packages made of them elsewhere: what the
    // disk must hold.
    const std::string source = scratch.file("source");
    const PackRun packed = makeSourceFolder(source);
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    ASSERT_NE(packed.errors.find(Packed), std::string::npos) << packed.errors;
    const std::string package = readFile(source + "/update.dat");
    int64_t looseBytes = 0;
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.path().filename() != "update.dat") looseBytes += static_cast<int64_t>(entry.file_size());

    DiskOptions options;
    options.fileSystem = c.fileSystem;
    options.kind = c.disk;
    options.mountOptions = c.mountOptions;
    // A failing disk for -pack holds the loose files, not their package too.
    if (failing && !installs) options.room = looseBytes + (1 << 20);
    disk = std::make_unique<DiskImage>(scratch.file("machine"), options);
    if (disk->failedToStart()) GTEST_SKIP() << "the disk could not be made or mounted: " << disk->failure();
    ASSERT_EQ(disk->failure(), "");

    // What is on the disk before the program runs, written to it whole.
    std::string packFolder;
    std::vector<ExpectedFile> expected;
    if (installs) {
        if (c.program == Program::UnattendedOverSyncedInstall) {
            // An older install, whole on the disk, every file of it holding
            // other bytes than the new one: what the power cut must not
            // bring back.
            const std::string older = scratch.file("older");
            fs::create_directories(older);
            for (const auto& entry : fs::directory_iterator(source))
                if (entry.path().filename() != "update.dat")
                    writeFile(older + "/" + entry.path().filename().string(), "older " + readFile(entry.path()));
            const std::string olderPacked = packedBy(FV_SETUP, older);
            ASSERT_NE(olderPacked.find(Packed), std::string::npos) << olderPacked;
            ASSERT_EQ(runUnattended(FV_SETUP, older, [] {}), Told::Success) << said;
        }
    } else {
        packFolder = disk->mountPoint() + "/source";
        writeSourceFiles(packFolder);
        if (c.program == Program::PackOverOlder) {
            // An older package: one loose file then held other bytes.
            const std::string older = scratch.file("older");
            writeSourceFiles(older);
            writeFile(older + "/" + changedLooseFile(), "an older version of this file\n");
            const std::string olderPacked = packedBy(FV_SETUP, older);
            ASSERT_NE(olderPacked.find(Packed), std::string::npos) << olderPacked;
            ASSERT_NE(readFile(older + "/update.dat"), package);
            fs::copy_file(older + "/update.dat", packFolder + "/update.dat");
        }
    }
    ASSERT_TRUE(disk->settle());

    bool cut = false;
    const auto cutPower = [&] { cut = disk->cutPower(); };
    Told told = Told::Neither;
    switch (c.program) {
    case Program::Unattended:
    case Program::UnattendedOverSyncedInstall: told = runUnattended(program(), source, cutPower); break;
    case Program::HeadlessWizard: told = runHeadlessWizard(source, cutPower); break;
    case Program::DesktopWizard: told = runDesktopWizard(source, cutPower); break;
    case Program::Pack:
    case Program::PackOverOlder: told = runPack(packFolder, cutPower); break;
    }

    if (failing) {
        // The disk cannot hold the files: success would be a lie.
        if (c.build == Build::Shipped) {
            EXPECT_STREQ(nameOf(told), nameOf(Told::Failure)) << said;
        } else {
            EXPECT_STREQ(nameOf(told), nameOf(Told::Success))
                << "without flushes the program cannot know the disk failed\n" << said;
        }
        return;
    }
    ASSERT_STREQ(nameOf(told), nameOf(Told::Success)) << said;
    ASSERT_TRUE(cut) << disk->failure();

    const std::string after = disk->afterCut();
    if (installs) {
        expected = installedFiles(after + "/fv00demo", source);
    } else {
        for (const auto& entry : fs::directory_iterator(source))
            expected.push_back({after + "/source/" + entry.path().filename().string(), readFile(entry.path())});
    }
    const std::vector<std::string> damaged = damagedFiles(expected);
    if (c.build == Build::Shipped) {
        EXPECT_TRUE(damaged.empty()) << "after the power cut at the moment the program said it was done:\n"
                                     << summary(damaged);
    } else {
        EXPECT_FALSE(damaged.empty()) << "without flushes, the copy still held every file whole: the check "
                                         "cannot tell a durable program from one that does not flush";
    }
}

// The harness itself: files written and flushed as a durable program
// flushes them (each file's data, then its folder) are whole after the cut,
// on every file system; the same files unflushed are not.
class PowerCutHarness : public ::testing::TestWithParam<FileSystem> {};

TEST_P(PowerCutHarness, KeepsWhatWasFlushedAndLosesWhatWasNot) {
    const std::string missing = diskUnavailable(GetParam());
    if (!missing.empty()) GTEST_SKIP() << "no power-cut test here: " << missing;
    desktop::ScratchFolder scratch;
    DiskOptions options;
    options.fileSystem = GetParam();
    DiskImage disk(scratch.file("machine"), options);
    if (disk.failedToStart()) GTEST_SKIP() << "the disk could not be made or mounted: " << disk.failure();
    const auto write = [&](const std::string& folder, bool flush) {
        std::vector<std::string> names;
        EXPECT_EQ(::mkdir((disk.mountPoint() + "/" + folder).c_str(), 0755), 0);
        for (int entry = 0; entry < 3; ++entry) {
            const std::string name = folder + "/file" + std::to_string(entry);
            const int file = ::open((disk.mountPoint() + "/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            const std::string bytes = looseContent(entry);
            EXPECT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            if (flush) {
                EXPECT_EQ(::fdatasync(file), 0);
            }
            ::close(file);
            names.push_back(name);
        }
        if (flush)
            for (const std::string& each : {disk.mountPoint() + "/" + folder, disk.mountPoint()}) {
                const int handle = ::open(each.c_str(), O_RDONLY | O_DIRECTORY);
                EXPECT_EQ(::fsync(handle), 0);
                ::close(handle);
            }
        return names;
    };
    const std::vector<std::string> unflushed = write("unflushed", false), flushed = write("flushed", true);
    ASSERT_TRUE(disk.cutPower()) << disk.failure();
    const auto expected = [&](const std::vector<std::string>& names) {
        std::vector<ExpectedFile> files;
        for (std::size_t i = 0; i < names.size(); ++i)
            files.push_back({disk.afterCut() + "/" + names[i], looseContent(static_cast<int>(i))});
        return files;
    };
    EXPECT_TRUE(damagedFiles(expected(flushed)).empty()) << summary(damagedFiles(expected(flushed)));
    // Written before the flushed ones: a journal that commits all it holds
    // at a flush may bring their names back, never their bytes.
    EXPECT_EQ(damagedFiles(expected(unflushed)).size(), unflushed.size());
}

INSTANTIATE_TEST_SUITE_P(Disk, PowerCutHarness, ::testing::Values(Ext4, Xfs, Btrfs),
                         [](const ::testing::TestParamInfo<FileSystem>& info) {
                             return std::string(desktop::nameOf(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Disk, PowerCut, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

#endif  // FV_HAVE_FONTS

}  // namespace
