// The desktop program installs without the wizard where no window could
// open: no display, and no font files beside the package. The folder, with
// spaces, is one argument, as automation passes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/package.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

TEST(FvsetupUnattended, InstallsWithoutDisplayOrFonts) {
    ScratchFolder scratch;
    const std::string source = scratch.file("source");
    {
        const PackRun packed = makeSourceFolder(source);
        ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    }
    Environment environment;
    environment.withoutDisplay();
    // The package holds the fonts the demo needs; the installer's own copies
    // go, so that a program that wanted them would fail.
    const std::string kept = scratch.file("kept");
    fs::create_directories(kept);
    for (const auto& entry : fs::directory_iterator(source)) {
        if (entry.path().extension() != ".fnt") continue;
        fs::copy_file(entry.path(), fs::path(kept) / entry.path().filename());
        fs::remove(entry.path());
    }

    const std::string drive = scratch.file("drive-c");
    fs::create_directories(drive);
    environment.set("FVSETUP_DRIVE_C", drive);
    Child program({FV_SETUP, "/S", "/D=c:\\Games\\Field Vane"}, environment, source);
    EXPECT_EQ(program.waitForExit(), 0) << program.errors();
    EXPECT_EQ(program.errors(), "");

    std::vector<std::string> expected;
    for (int entry = 0; entry < FileTableSize; ++entry)
        expected.push_back(std::string("c:\\Games\\Field Vane") + FileTable[entry].subfolder + FileTable[entry].name);
    EXPECT_EQ(program.outputLines(), expected);

    expectInstalledFrom(drive + "/Games/Field Vane", source, [&](int entry) {
        const std::string font = kept + "/" + FileTable[entry].name;
        return fs::exists(font) ? font : std::string();
    });
    EXPECT_TRUE(fs::exists(source + "/readme_eng.txt"));
}

#endif  // FV_HAVE_FONTS

}  // namespace
