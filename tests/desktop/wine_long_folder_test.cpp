// The Windows program under Wine started from a source folder of 250 and of
// 258 characters (within Windows' limit) in another script, whose UTF-8 takes up to
// three bytes a letter: the wizard shows its folder page (its fonts open in
// that folder) rather than "Unable to open graphics", /S installs from it, and
// without update.dat /S's message names the whole folder. On the Western
// code page (1252), which has none of these letters but the Latin ones.
//
// The Windows build is named by FVSETUP_WINDOWS_BUILD as for wine_test.cpp
// (scripts/test-windows sets it up); without it the test is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/unattended.h"
#include "files/package.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/wine_session.h"
#include "tests/desktop/x_session.h"
#include "tests/support/long_names.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

// 250, and 258: the longest current directory Windows takes (MAX_PATH
// less the terminator and the trailing backslash it keeps).
constexpr std::size_t FolderCharacters[] = {250, 258};

std::vector<std::string> linesOf(std::vector<std::string> lines) {
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();  // the Windows runtime's line ends
    return lines;
}

class WineLongSourceFolder : public ::testing::TestWithParam<longnames::Script>, protected WineDesktop {
protected:
    void SetUp() override {
        openWine();
        if (session == nullptr) return;
        drive = mapDrive("m:", scratch.file("drive-m"));
    }

    void TearDown() override {
        if (session != nullptr) closeWine();
    }

    ScratchFolder scratch;
    std::string drive;
};

TEST_P(WineLongSourceFolder, WizardStartsAndUnattendedInstallNamesTheWholeFolder) {
    const std::string snaps = scratch.file("snaps");
    fs::create_directories(snaps);
    ASSERT_TRUE(snapPages(snaps));
    const std::optional<Image> folderPage = readImage(snaps + "/pages/folder.png");
    ASSERT_TRUE(folderPage.has_value());

    for (const std::size_t characters : FolderCharacters) {
        SCOPED_TRACE(characters);
        // The source folder, "Z:\tmp\..." as Wine names it.
        const std::string base = scratch.file(std::to_string(characters) + "/");
        const std::size_t prefix = std::string("Z:").size() + base.size();
        const std::string source = base + longnames::pathOfLetters(GetParam().letters, characters - prefix, '/');
        std::string sourceText = "Z:" + source;
        std::replace(sourceText.begin(), sourceText.end(), '/', '\\');
        ASSERT_EQ(longnames::charactersOf(sourceText).size(), characters);
        fs::create_directories(source);
        ASSERT_EQ(makeSourceFolder(source).exitCode, 0);

        start(source);
        const unsigned long window = session->waitForWindow(WindowTitle);
        ASSERT_NE(window, 0u) << program->errors() << session->describe();
        EXPECT_EQ(showsPicture(window, *folderPage), "") << program->errors();
        for (const ListedWindow& listed : session->windows()) EXPECT_NE(listed.title, "Error") << "a message box";
        ASSERT_EQ(session->run({"wmctrl", "-i", "-c", windowId(window)}).exitCode, 0);
        EXPECT_EQ(program->waitForExit(), 0);

        start(source, {"/S", "/D=m:\\fv"});
        EXPECT_EQ(program->waitForExit(), 0) << program->errors();
        std::vector<std::string> expected;
        for (int entry = 0; entry < FileTableSize; ++entry)
            expected.push_back(std::string("m:\\fv") + FileTable[entry].subfolder + FileTable[entry].name);
        EXPECT_EQ(linesOf(program->outputLines()), expected);
        expectInstalledFrom(drive + "/fv", source);
        fs::remove_all(drive + "/fv");

        fs::remove(source + "/" + PackageFileName);
        start(source, {"/S", "/D=m:\\fv"});
        EXPECT_EQ(program->waitForExit(), UnattendedSourceFault);
        std::string errors = program->errors();
        errors.erase(std::remove(errors.begin(), errors.end(), '\r'), errors.end());
        EXPECT_EQ(errors, "Source file missing: " + sourceText + "\\update.dat\n");
    }
}

INSTANTIATE_TEST_SUITE_P(, WineLongSourceFolder, ::testing::ValuesIn(longnames::Scripts),
                         [](const auto& info) { return std::string(info.param.label); });

#endif  // FV_HAVE_FONTS

}  // namespace
