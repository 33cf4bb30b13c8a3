// The Windows program (fvsetup.exe /S under Wine) installing onto a drive
// letter that is a real file system on a loop device: the power goes the
// moment it ends with exit code 0, and the copy of the disk then must hold
// every file whole; on a disk that fails while the data is written back it
// must end with exit code 3.
//
// Run by scripts/test-windows, which names the Windows build
// (FVSETUP_WINDOWS_BUILD); skipped without it, and where loop devices or
// mounts are not available. Wine's server opens the program's files, so it
// must see the disk: it is started here, inside this test's mount namespace
// (the Wine tests run one at a time, each ending its server).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/disk_image.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/wine_session.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

constexpr const char* DriveLetter = "p:";

struct WineCase {
    const char* name;
    DiskKind disk;
};

void PrintTo(const WineCase& c, std::ostream* out) { *out << c.name; }

const WineCase WineCases[] = {
    {"Unattended_ext4", DiskKind::Whole},
    {"FailingDiskUnattended_ext4", DiskKind::FailsAtWriteBack},
};

class PowerCutWine : public ::testing::TestWithParam<WineCase>, protected WineDesktop {
protected:
    void SetUp() override {
        // The mount namespace first: Wine's server, started below, is then in it.
        const std::string missing = diskUnavailable(FileSystem::Ext4);
        if (!missing.empty()) GTEST_SKIP() << "no power-cut test here: " << missing;
        openWine();
    }

    void TearDown() override {
        if (session != nullptr) closeWine();
        std::error_code ignored;
        if (!build.empty()) fs::remove(build + "/wineprefix/dosdevices/" + DriveLetter, ignored);
        disk.reset();
    }

    desktop::ScratchFolder scratch;
    std::unique_ptr<DiskImage> disk;
};

TEST_P(PowerCutWine, UnattendedInstallOntoADriveLetter) {
    const WineCase& c = GetParam();
    const std::string source = scratch.file("source");
    const PackRun packed = makeSourceFolder(source);
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;

    DiskOptions options;
    options.kind = c.disk;
    disk = std::make_unique<DiskImage>(scratch.file("machine"), options);
    if (disk->failedToStart()) GTEST_SKIP() << "the disk could not be made or mounted: " << disk->failure();
    ASSERT_EQ(disk->failure(), "");
    const std::string link = build + "/wineprefix/dosdevices/" + DriveLetter;
    std::error_code ignored;
    fs::remove(link, ignored);  // a mapping an interrupted run left
    fs::create_symlink(disk->mountPoint(), link);

    start(source, {"/S", std::string("/D=") + DriveLetter + "\\fv00demo"});
    const std::optional<int> code = program->waitForExit();
    if (c.disk == DiskKind::FailsAtWriteBack) {
        EXPECT_EQ(code, 3) << "the disk could not hold the files\n" << program->errors();
        return;
    }
    ASSERT_EQ(code, 0) << program->errors();
    // A Wine server of another mount namespace would have written the files
    // beneath the mount, where this test never sees them.
    ASSERT_TRUE(fs::exists(disk->mountPoint() + "/fv00demo/readme.txt")) << "the install is not on the disk";
    ASSERT_TRUE(disk->cutPower()) << disk->failure();
    const std::vector<std::string> damaged = damagedFiles(installedFiles(disk->afterCut() + "/fv00demo", source));
    std::string lines;
    for (const std::string& line : damaged) lines += "  " + line + "\n";
    EXPECT_TRUE(damaged.empty()) << "after the power cut at exit code 0:\n" << lines;
}

INSTANTIATE_TEST_SUITE_P(Wine, PowerCutWine, ::testing::ValuesIn(WineCases),
                         [](const ::testing::TestParamInfo<WineCase>& info) { return std::string(info.param.name); });

#endif  // FV_HAVE_FONTS

}  // namespace
