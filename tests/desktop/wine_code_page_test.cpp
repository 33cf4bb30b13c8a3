// The Windows program under Wine on three system code pages: Western (1252),
// Cyrillic (1251) and Japanese (932), each a Wine prefix of the Windows build
// made with that locale (scripts/test-windows makes them) and reused by every
// test here. One table of folder names in other scripts meets each way a name
// arrives: the folder the program is started from, /S /D=, and typing into
// the folder box (which keeps only the letters Windows-1252 has). Names are
// written here in UTF-8, as Wine hands them to the Linux file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <filesystem>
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

struct CodePage {
    const char* label;
    unsigned number;     // what GetACP answers there
    const char* locale;  // Wine takes the code page from it
    const char* prefix;  // in the Windows build's folder
};

void PrintTo(const CodePage& codePage, std::ostream* out) { *out << codePage.label; }

const CodePage CodePages[] = {
    {"Western", 1252, "en_US.UTF-8", "wineprefix"},
    {"Cyrillic", 1251, "ru_RU.UTF-8", "wineprefix-1251"},
    {"Japanese", 932, "ja_JP.UTF-8", "wineprefix-932"},
};

struct FolderName {
    std::string name;
    // The folder box after "m:\" and the name and "-fv" are typed: the
    // letters Windows-1252 lacks are not taken.
    std::string typed;
};

// Latin letters with accents and a space; Cyrillic without one; Japanese
// with "表", whose Shift-JIS second byte is the backslash 0x5C, and a space.
const FolderName Names[] = {
    {"Demonstração Jogos", "m:\\Demonstração Jogos-fv"},
    {"Игры", "m:\\-fv"},
    {"表 ソフト", "m:\\ -fv"},
};

// The host folder of a folder on drive M:.
std::string onDriveM(const std::string& drive, const std::string& folder) {
    std::string path = folder.substr(3);  // after "m:\"
    std::replace(path.begin(), path.end(), '\\', '/');
    return drive + "/" + path;
}

// A host path as Wine names it on drive Z:.
std::string onDriveZ(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::vector<std::string> linesOf(std::vector<std::string> lines) {
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();  // the Windows runtime's line ends
    return lines;
}

class WineCodePage : public ::testing::TestWithParam<CodePage>, protected WineDesktop {
protected:
    void SetUp() override {
        openWine();
        if (session == nullptr) return;
        const std::string codePagePrefix = build + "/" + GetParam().prefix;
        ASSERT_TRUE(fs::exists(codePagePrefix + "/system.reg")) << "the Wine prefix " << codePagePrefix << " is not made";
        usePrefix(codePagePrefix);
        environment.set("FVSETUP_WINE_PREFIX", prefix);
        environment.set("LANG", GetParam().locale);
        environment.set("LC_ALL", GetParam().locale);
        drive = mapDrive("m:", scratch.file("drive-m"));
    }

    void TearDown() override {
        if (session != nullptr) closeWine();
    }

    bool bindLetters(const std::string& text) { return session->bindKeysFor(text); }

    // xdotool types the UTF-8 text into the window, as a keyboard with those
    // letters would.
    bool typeText(unsigned long window, const std::string& text) {
        return session->run({"xdotool", "windowactivate", "--sync", windowId(window)}).exitCode == 0 &&
               session->run({"xdotool", "type", "--delay", "20", text}).exitCode == 0;
    }

    // True once the program has written this line (its carriage return aside).
    bool waitForLine(const std::string& wanted) {
        return eventually([&] {
            const std::vector<std::string> lines = linesOf(program->outputLines());
            return std::find(lines.begin(), lines.end(), wanted) != lines.end();
        });
    }

    ScratchFolder scratch;
    std::string drive;
};

// The caption of the seven-language build's Portuguese page, and typed
// letters, through the back-end on this code page; the code page is the one
// the locale asks for.
TEST_P(WineCodePage, CaptionAndTypedLettersKeepTheirLettersOnThisCodePage) {
    const std::string probe = build + "/tests/desktop/caption_probe.exe";
    ASSERT_TRUE(fs::exists(probe)) << "the Windows build has no test programs";
    const std::string typed = "xçЖ€表a";
    ASSERT_TRUE(bindLetters(typed));
    program = std::make_unique<Child>(std::vector<std::string>{build + "/wine-run", probe}, environment, scratch.path());
    const std::string caption = "Fieldvane 00/01 - Demonstração";
    ASSERT_TRUE(waitForLine("caption " + caption)) << program->output() << program->errors();
    EXPECT_EQ(linesOf(program->outputLines()).front(), "acp " + std::to_string(GetParam().number));
    const unsigned long window = session->waitForWindow(caption);  // as the desktop shows it
    ASSERT_NE(window, 0u) << session->describe();

    // ç and € are Windows-1252's (0xE7, 0x80); Ж and 表 are not, and are
    // left out; a plain letter ends the run.
    ASSERT_TRUE(typeText(window, typed));
    ASSERT_TRUE(waitForLine("char 61")) << program->output();
    std::vector<std::string> characters;
    for (const std::string& line : linesOf(program->outputLines()))
        if (line.starts_with("char ")) characters.push_back(line);
    EXPECT_EQ(characters, (std::vector<std::string>{"char 78", "char e7", "char 80", "char 61"}));

    ASSERT_EQ(session->run({"wmctrl", "-i", "-c", windowId(window)}).exitCode, 0);
    EXPECT_EQ(program->waitForExit(), 0);
}

// /S from a source folder named in another script, into a folder of that
// name: exactly that folder, its lines naming it (redirected to a file, in
// UTF-8); the sources' message names the source folder as it is, also on a
// console; a /D= word it cannot read installs nothing and names the folder.
TEST_P(WineCodePage, UnattendedInstallTakesEveryFolderNameAsItIs) {
    for (const FolderName& folder : Names) {
        SCOPED_TRACE(folder.name);
        const std::string source = scratch.file(folder.name);
        ASSERT_EQ(makeSourceFolder(source).exitCode, 0);
        const std::string target = "m:\\" + folder.name;

        start(source, {"/S", "/D=" + target + " \"x"});
        EXPECT_EQ(program->waitForExit(), 1);
        EXPECT_TRUE(program->errors().starts_with("Cannot read the folder: \"/D=" + target + " \\\"x\""))
            << program->errors();
        EXPECT_TRUE(fs::is_empty(drive));

        start(source, {"/S", "/D=" + target});
        EXPECT_EQ(program->waitForExit(), 0) << program->errors();
        std::vector<std::string> expected;
        for (int entry = 0; entry < FileTableSize; ++entry)
            expected.push_back(target + FileTable[entry].subfolder + FileTable[entry].name);
        EXPECT_EQ(linesOf(program->outputLines()), expected);
        expectInstalledFrom(onDriveM(drive, target), source);

        // Started from a console (cmd on a terminal, which script(1) gives
        // it), the program writes to the console: the line reaches the
        // terminal with the source folder's letters, which a console on the
        // system code page alone would lose.
        fs::remove(source + "/update.dat");
        const std::string terminal = scratch.file("terminal.txt");
        program = std::make_unique<Child>(
            std::vector<std::string>{"script", "-qc",
                                     "'" + build + "/wine-run' cmd /c '" + build + "/fvsetup.exe' /S '/D=m:\\fv'",
                                     terminal},
            environment, source);
        EXPECT_EQ(program->waitForExit(), 0);
        EXPECT_NE(readFile(terminal).find("Source file missing: " + onDriveZ(source) + "\\update.dat"),
                  std::string::npos)
            << readFile(terminal);
        fs::remove_all(onDriveM(drive, target));
        fs::remove_all(drive + "/fv");
    }
}

// The wizard started from a source folder named in another script opens,
// installs into the folder typed into its box and opens the readme there.
TEST_P(WineCodePage, WizardFromANamedFolderInstallsTheTypedFolderAndOpensItsReadme) {
    const std::string snaps = scratch.file("snaps");
    fs::create_directories(snaps);
    ASSERT_TRUE(snapPages(snaps));
    const std::optional<Image> readyPage = readImage(snaps + "/pages/ready.png");
    const std::optional<Image> completedPage = readImage(snaps + "/pages/completed.png");
    ASSERT_TRUE(readyPage && completedPage);
    // The viewer notes what it opens and the folder it was started in.
    const std::string opened = scratch.file("opened");
    writeFile(scratch.file("viewer"), "#!/bin/sh\nprintf '%s\\n' \"$*\" \"$(pwd)\" >" + opened + "\n", true);
    ASSERT_TRUE(openTextFilesWith(scratch.file("viewer")));
    std::string allNames;
    for (const FolderName& folder : Names) allNames += folder.name;
    ASSERT_TRUE(bindLetters(allNames));

    for (const FolderName& folder : Names) {
        SCOPED_TRACE(folder.name);
        const std::string source = scratch.file(folder.name);
        ASSERT_EQ(makeSourceFolder(source).exitCode, 0);
        std::error_code ignored;
        fs::remove(opened, ignored);

        start(source);
        const unsigned long window = session->waitForWindow(WindowTitle);
        ASSERT_NE(window, 0u) << program->errors() << session->describe();
        ASSERT_TRUE(session->sendKeys(window, std::vector<std::string>(11, "BackSpace")));
        ASSERT_TRUE(typeText(window, "m:\\" + folder.name + "-fv"));
        const int buttonY = buttonRowMiddleY(source);
        ASSERT_TRUE(session->click(window, RightButtonX, buttonY));
        ASSERT_EQ(showsPicture(window, *readyPage), "") << program->errors();
        ASSERT_TRUE(session->click(window, RightButtonX, buttonY));
        ASSERT_EQ(showsPicture(window, *completedPage), "") << program->errors();
        ASSERT_TRUE(session->click(window, RightButtonX, buttonY));
        EXPECT_EQ(program->waitForExit(), 0) << program->errors();

        const std::string installed = onDriveM(drive, folder.typed);
        expectInstalledFrom(installed, source);
        EXPECT_TRUE(eventually([&] { return fs::exists(opened); }));
        EXPECT_EQ(readFile(opened), folder.typed + "\\readme.txt\n" + installed + "\n");
        fs::remove_all(installed);
    }
}

INSTANTIATE_TEST_SUITE_P(, WineCodePage, ::testing::ValuesIn(CodePages),
                         [](const auto& info) { return std::string(info.param.label); });

#endif  // FV_HAVE_FONTS

}  // namespace
