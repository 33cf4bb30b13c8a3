// Folder names beyond ASCII, in every way a name reaches the program on
// Linux: typed into the folder box (UTF-8 in the input script, each letter
// mapped to Windows-1252; the letters that code page lacks are ignored), the
// folder of /S "/D=...", and the source folder the program is started from
// (the wizard and /S). The headless program runs as a process of its own;
// the files land under the same letters, UTF-8 on disk. Also: how the input
// script's text is read, and a path's limit counted in characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/unattended.h"
#include "files/package.h"
#include "platform/text_encoding.h"
#include "tests/support/app_fixture.h"
#include "tests/support/headless_process.h"
#include "tests/support/long_names.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"
#include "wizard/language_tables.h"

namespace {

namespace fs = std::filesystem;

struct Name {
    const char* label;
    const char* name;   // UTF-8
    const char* typed;  // UTF-8: what typing the name leaves in the box
};

void PrintTo(const Name& n, std::ostream* os) { *os << n.label; }

// The Japanese names hold letters whose second Shift-JIS byte is 0x5C, the
// backslash (表 0x95 0x5C, ソ 0x83 0x5C); the Latin ones letters of
// Windows-1252's 0x80-0x9F (Œ 0x8C, € 0x80, Ž 0x8E, š 0x9A).
const Name Names[] = {
    {"LatinAccents", "Demonstração", "Demonstração"},
    {"LatinAccentsWithSpaces", "Übung Démo Œ€ Žš", "Übung Démo Œ€ Žš"},
    {"Cyrillic", "Демо", ""},
    {"CyrillicWithSpaces", "Игры Демо", " "},
    {"Japanese", "表示", ""},
    {"JapaneseWithSpaces", "ゲーム ソフト 表", "  "},
};

// Next, Next, and Finish once the thirty files are in, through the
// buttons' default actions; the language first where the build offers
// several. Ends the run with 99 should the wizard not have finished.
std::string installScript(const std::string& typed) {
    std::string script = "wait 2\n";
    if (LanguageCount > 1) script += "press Install in English\nwait 2\n";
    if (!typed.empty()) script += "type " + typed + "\n";
    return script + "press Next >\nwait 2\npress Next >\nwait 60\npress Finish\nwait 20\nexit 99\n";
}

// The path the program names, with its backslashes, as a host path below
// drive C:'s folder.
std::string onDriveC(const ScratchFolder& folder, const std::string& path) {
    std::string host = path.substr(3);
    std::replace(host.begin(), host.end(), '\\', '/');
    return folder.inDriveC(host);
}

std::vector<std::string> installedLines(const std::string& folderText) {
    std::vector<std::string> lines;
    for (int entry = 0; entry < FileTableSize; ++entry)
        lines.push_back(folderText + FileTable[entry].subfolder + FileTable[entry].name);
    return lines;
}

class FolderNames : public ::testing::TestWithParam<Name> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
    }

    void expectInstalledIn(const std::string& folderText) {
        std::string problem;
        EXPECT_TRUE(demo::installedCorrectly(onDriveC(folder, folderText), problem)) << problem;
    }

    ScratchFolder folder;
};

TEST_P(FolderNames, TypedIntoTheFolderBox) {
    const Name& n = GetParam();
    const ProcessResult run = runHeadless(folder, {}, installScript(std::string("\\") + n.name));
    EXPECT_EQ(run.exitCode, 0);
    const std::string folderText = std::string("c:\\fv00demo\\") + n.typed;
    expectInstalledIn(folderText);
    EXPECT_EQ(run.errors, std::vector<std::string>{"shell: open " + folderText + "\\readme.txt"});
}

TEST_P(FolderNames, GivenToUnattendedInstall) {
    const Name& n = GetParam();
    const std::string folderText = std::string("c:\\") + n.name;
    const ProcessResult run = runHeadless(folder, {"/S", "/D=" + folderText});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, installedLines(folderText));
    EXPECT_TRUE(run.errors.empty());
    expectInstalledIn(folderText);
    EXPECT_EQ(scratch::list(folder.driveC()), std::vector<std::string>{n.name});
}

TEST_P(FolderNames, AsTheSourceFolder) {
    const Name& n = GetParam();
    // The source folder's files move to a folder of that name, which
    // becomes the current folder.
    const std::string source = folder.makeFolder(n.name);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.work()))
        fs::rename(entry.path(), source + "/" + entry.path().filename().string());
    fs::current_path(source);

    const ProcessResult wizard = runHeadless(folder, {}, installScript(""));
    EXPECT_EQ(wizard.exitCode, 0);
    EXPECT_EQ(wizard.errors, std::vector<std::string>{"shell: open c:\\fv00demo\\readme.txt"});
    expectInstalledIn("c:\\fv00demo");

    fs::remove_all(folder.inDriveC("fv00demo"));
    const ProcessResult unattended = runHeadless(folder, {"/S"});
    EXPECT_EQ(unattended.exitCode, 0);
    EXPECT_EQ(unattended.output, installedLines("c:\\fv00demo"));
    expectInstalledIn("c:\\fv00demo");

    // A message names the source folder with its letters.
    fs::remove(source + "/" + PackageFileName);
    const ProcessResult missing = runHeadless(folder, {"/S"});
    EXPECT_EQ(missing.exitCode, UnattendedSourceFault);
    std::string sourceText = "Z:" + source;
    std::replace(sourceText.begin(), sourceText.end(), '/', '\\');
    EXPECT_EQ(missing.errors, std::vector<std::string>{"Source file missing: " + sourceText + "\\update.dat"});
}

// A source folder of many characters in another script, as Windows names it
// ("Z:\tmp\..."): 250 (within Windows' limit of 259) and 450 (far beyond
// 500 bytes in UTF-8, within the 499 characters of a font's path): the
// wizard starts (its fonts open there) and installs, /S installs, and
// without update.dat /S names the whole folder.
class LongSourceFolders : public ::testing::TestWithParam<longnames::Script> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
    }
    void expectInstalled() {
        std::string problem;
        EXPECT_TRUE(demo::installedCorrectly(folder.inDriveC("fv00demo"), problem)) << problem;
    }
    ScratchFolder folder;
};

TEST_P(LongSourceFolders, StartTheWizardAndUnattendedInstall) {
    const std::size_t prefix = std::string("Z:").size() + folder.root().size() + 1;
    std::string from = folder.work();
    for (const std::size_t characters : {250u, 450u}) {
        SCOPED_TRACE(characters);
        // The source folder's files move to a folder of that length, which
        // becomes the current folder.
        const std::string source =
            folder.makeFolder(longnames::pathOfLetters(GetParam().letters, characters - prefix, '/'));
        for (const fs::directory_entry& entry : fs::directory_iterator(from))
            fs::rename(entry.path(), source + "/" + entry.path().filename().string());
        from = source;
        fs::current_path(source);
        std::string sourceText = "Z:" + source;
        std::replace(sourceText.begin(), sourceText.end(), '/', '\\');
        ASSERT_EQ(platform::utf8CharacterCount(sourceText), characters);

        const ProcessResult wizard = runHeadless(folder, {}, installScript(""));
        EXPECT_EQ(wizard.exitCode, 0);
        EXPECT_EQ(wizard.errors, std::vector<std::string>{"shell: open c:\\fv00demo\\readme.txt"});
        expectInstalled();

        fs::remove_all(folder.inDriveC("fv00demo"));
        const ProcessResult unattended = runHeadless(folder, {"/S"});
        EXPECT_EQ(unattended.exitCode, 0);
        EXPECT_EQ(unattended.output, installedLines("c:\\fv00demo"));
        expectInstalled();
        fs::remove_all(folder.inDriveC("fv00demo"));

        const std::string aside = folder.root() + "/package-aside";
        fs::rename(source + "/" + PackageFileName, aside);
        const ProcessResult missing = runHeadless(folder, {"/S"});
        EXPECT_EQ(missing.exitCode, UnattendedSourceFault);
        EXPECT_EQ(missing.errors, std::vector<std::string>{"Source file missing: " + sourceText + "\\update.dat"});
        fs::rename(aside, source + "/" + PackageFileName);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, LongSourceFolders, ::testing::ValuesIn(longnames::Scripts),
                         [](const auto& info) { return std::string(info.param.label); });

// The script's text is UTF-8; a byte that starts no UTF-8 character is the
// Windows-1252 byte it was in scripts written before (0xE9 é), and a
// character that code page lacks is dropped.
TEST(ScriptTyping, Utf8TextAndRawBytesTypeTheirWindows1252Letters) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(demo::makeSourceFolder(folder));
    std::string script = "wait 2\n";
    if (LanguageCount > 1) script += "press Install in English\nwait 2\n";
    script += "type \\d\xE9j\xC3\xA0 \xE2\x82\xAC\xD0\x96\xE8\xA1\xA8x\npress Next >\nwait 2\nexit 0\n";
    const ProcessResult run = runHeadless(folder, {}, script);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(scratch::list(folder.inDriveC("fv00demo")), std::vector<std::string>{"déjà €x"});
}

class FolderLimit : public AppFixture {};

// The limit counts characters, not the bytes of their UTF-8: a path of 199
// characters, 195 of them é (two bytes each on disk), is made; one more is
// refused, and nothing of it is made.
TEST_F(FolderLimit, CountsCharactersWhateverTheirBytes) {
    ASSERT_NE(startApp(), nullptr);
    const std::string first(97, '\xE9'), second(98, '\xE9');  // Windows-1252 é
    std::string utf8First, utf8Second;
    for (int i = 0; i < 97; ++i) utf8First += "é";
    for (int i = 0; i < 98; ++i) utf8Second += "é";
    const std::string path = "c:\\" + first + "\\" + second;  // 199 characters
    EXPECT_TRUE(app->createFolderPath(path.c_str()));
    EXPECT_TRUE(scratch::isFolder(folder.inDriveC(utf8First + "/" + utf8Second)));
    const std::string longer = "c:\\" + first + "\\" + second + "\\" + "e";  // 201
    EXPECT_FALSE(app->createFolderPath((path + "e").c_str()));
    EXPECT_FALSE(app->createFolderPath(longer.c_str()));
    EXPECT_EQ(scratch::list(folder.inDriveC(utf8First)), std::vector<std::string>{utf8Second});
    EXPECT_TRUE(scratch::list(folder.inDriveC(utf8First + "/" + utf8Second)).empty());
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNames, ::testing::ValuesIn(Names),
                         [](const ::testing::TestParamInfo<Name>& info) { return std::string(info.param.label); });

}  // namespace
