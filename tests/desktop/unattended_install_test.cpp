// The desktop program installs without the wizard where no window could
// open: no display, and no font files beside the package.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/package.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

TEST(FvsetupUnattended, InstallsWithoutDisplayOrFonts) {
    ScratchFolder scratch;
    const std::string source = scratch.file("source");
    fs::create_directories(source);
    for (const auto& entry : fs::directory_iterator(FV_FONTS_DIR))
        if (entry.path().extension() == ".fnt") fs::copy_file(entry.path(), fs::path(source) / entry.path().filename());
    for (int entry = 0; entry < FileTableSize; ++entry) {
        const std::string name = FileTable[entry].name;
        if (isReadmeEntry(entry) || fs::exists(source + "/" + name)) continue;
        writeFile(source + "/" + name, std::string(500 + 313 * entry, static_cast<char>('A' + entry % 26)));
    }
    writeFile(source + "/readme_eng.txt", "Fieldvane 00/01 Demo readme\n");

    Environment environment;
    environment.withoutDisplay();
    {
        Child packer({FV_SETUP, "-pack"}, environment, source);
        ASSERT_EQ(packer.waitForExit(), 0) << packer.errors();
    }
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

    for (int entry = 0; entry < FileTableSize; ++entry) {
        std::string sub = FileTable[entry].subfolder;
        for (char& c : sub)
            if (c == '\\') c = '/';
        const std::string name = FileTable[entry].name;
        const std::string installed = drive + "/Games/Field Vane" + sub + name;
        const bool font = fs::exists(kept + "/" + name);
        const std::string from = isReadmeEntry(entry) ? source + "/readme_eng.txt"
                                 : font              ? kept + "/" + name
                                                     : source + "/" + name;
        EXPECT_EQ(readFile(installed), readFile(from)) << installed;
    }
    EXPECT_TRUE(fs::exists(source + "/readme_eng.txt"));
}

#endif  // FV_HAVE_FONTS

}  // namespace
