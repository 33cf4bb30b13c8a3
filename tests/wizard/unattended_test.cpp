// Installs without the wizard (/S, /D=folder), run as an administrator runs
// them: fvsetup_headless as a process of its own, from its source folder.
//
// Each row of the table runs twice from the same source folder, made afresh
// with the same fault: once unattended, once through the wizard (in this
// process, with the same folder text, Next, Next). The unattended run must end
// with the row's exit code, print one line per installed file and the row's
// one line of error, leave its source folder as it was, and leave on drive C:
// exactly the tree the wizard leaves there; the wizard must end on the page
// that the exit code stands for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/unattended.h"
#include "files/package.h"
#include "os/headless/headless_backend.h"
#include "platform/keyboard.h"
#include "tests/support/headless_process.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"

namespace {

namespace fs = std::filesystem;
using Snapshot = std::vector<std::pair<std::string, scratch::Bytes>>;

constexpr const char* DefaultFolder = "c:\\fv00demo";
constexpr long FrameLimit = 600;  // a whole install takes about fifty frames

// Everything below drive C:, with paths relative to it.
Snapshot driveTree(const ScratchFolder& folder) {
    Snapshot tree = demo::snapshot(folder.driveC());
    for (auto& [path, bytes] : tree) path.erase(0, folder.driveC().size());
    return tree;
}

// The current folder as the program names it: below the root drive Z:.
std::string sourceFolderText(const ScratchFolder& folder) {
    std::string text = "Z:" + folder.work();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string targetText(const std::string& folderText, int entry) {
    return folderText + FileTable[entry].subfolder + FileTable[entry].name;
}

// ---------------------------------------------------------------- faults

using Fault = std::function<void(ScratchFolder&)>;

Fault removeFromSource(std::string name) {
    return [=](ScratchFolder& f) { ASSERT_TRUE(fs::remove(f.inWork(name))); };
}

// The package ends in the middle of an entry's payload.
Fault packageCutInside(int entry) {
    return [=](ScratchFolder& f) {
        const scratch::Bytes bytes = scratch::readFile(f.inWork(PackageFileName));
        ASSERT_GE(bytes.size(), static_cast<std::size_t>(PackageHeaderSize));
        PackageHeader header;
        decodePackageHeader(bytes.data(), header);
        const int64_t offset = payloadOffset(header, entry);
        ASSERT_GT(offset, 0);
        fs::resize_file(f.inWork(PackageFileName), static_cast<uintmax_t>(offset + header.lengths[entry] / 2));
    };
}

// The destination on a disk of 64 KiB, too small for the install.
void smallDiskAsDestination(ScratchFolder& f) {
    ASSERT_TRUE(scratch::makeFolders(f.inDriveC("fv00demo")));
    if (!f.smallTmpfs(f.inDriveC("fv00demo"), "64k")) GTEST_SKIP() << "tmpfs mounts are not permitted here";
}

// What the install needs on a disk that allocates 4 KiB units: every file
// rounded up to whole units, and a unit for each subfolder to be made
// (data, qstart).
uint64_t bytesNeeded(const ScratchFolder& f) {
    constexpr uint64_t Unit = 4096;
    uint64_t needed = 2 * Unit;
    for (int entry = 0; entry < FileTableSize; ++entry) {
        std::error_code missing;
        const uint64_t size =
            fs::file_size(f.inWork(isReadmeEntry(entry) ? "readme_eng.txt" : FileTable[entry].name), missing);
        if (!missing) needed += (size + Unit - 1) / Unit * Unit;
    }
    return needed;
}

uint64_t bytesFree(const std::string& hostFolder) {
    struct statvfs disk {};
    if (::statvfs(hostFolder.c_str(), &disk) != 0) return 0;
    return uint64_t{disk.f_bavail} * disk.f_frsize;
}

void readOnlyDriveC(ScratchFolder& f) {
    if (!f.readOnly(f.driveC())) GTEST_SKIP() << "read-only mounts are not permitted here";
}

void readOnlyExistingFolder(ScratchFolder& f) {
    ASSERT_TRUE(scratch::makeFolders(f.inDriveC("fv00demo")));
    if (!f.readOnly(f.inDriveC("fv00demo"))) GTEST_SKIP() << "read-only mounts are not permitted here";
}

// ---------------------------------------------------------------- the table

struct Row {
    const char* name;
    const char* folderArgument;  // after /D=; nullptr: no /D=
    Fault fault;                 // applied to each fresh source folder and drive
    int exitCode;
    int installed;  // entries installed, in table order
    // The one line on standard error, "" for none; %SOURCE% stands for the
    // source folder as the program names it.
    std::string error;
    int16_t pageAfterNext;  // what Next on the wizard's folder page leads to
    int16_t wizardEnd;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// "c:\fv00demo\aaa...\bbb..." of exactly `length` characters.
std::string longFolder(std::size_t length) {
    std::string text = DefaultFolder;
    for (char letter = 'a'; text.size() < length; letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1))
        text += "\\" + std::string(std::min<std::size_t>(length - text.size() - 1, 19), letter);
    return text;
}

// The number of entries whose paths fit the program's 200 bytes below
// `folder`, up to the first that does not.
int entriesThatFit(const std::string& folder) {
    int entry = 0;
    while (entry < FileTableSize && targetText(folder, entry).size() < 200) ++entry;
    return entry;
}

const std::vector<Row>& rows() {
    static const std::string deep = longFolder(180);
    static const int fitting = entriesThatFit(deep);
    static const std::vector<Row> table = {
        {"DefaultFolder", nullptr, nullptr, 0, FileTableSize, "", ReadyPage, CompletedPage},
        {"FolderWithSpacesThreeLevelsDeep", "c:\\Program Files\\Field Vane\\Demo 00 01", nullptr, 0, FileTableSize,
         "", ReadyPage, CompletedPage},
        // An argument with spaces reaches the program quoted, as launchers
        // quote it; a backslash before the closing quote is doubled there.
        {"FolderWithSpacesEndingInABackslash", "c:\\games\\fv demo\\", nullptr, 0, FileTableSize, "", ReadyPage,
         CompletedPage},
        {"PackageMissing", nullptr, removeFromSource(PackageFileName), UnattendedSourceFault, 0,
         "Source file missing: %SOURCE%\\update.dat", ReadyPage, SourceErrorPage},
        // Found before anything is written: no file installed.
        {"PackageCutShort", nullptr, packageCutInside(15), UnattendedSourceFault, 0,
         "Source file damaged: %SOURCE%\\update.dat", ReadyPage, SourceErrorPage},
        {"DiskTooSmall", nullptr, smallDiskAsDestination, UnattendedFolderFault, 0,
         "Not enough free space in c:\\fv00demo: %NEEDED% bytes needed, %FREE% bytes free", ReadyPage,
         FolderErrorPage},
        {"ReadmeMissing", nullptr, removeFromSource("readme_eng.txt"), UnattendedSourceFault, 0,
         "Source file missing: %SOURCE%\\readme_eng.txt", ReadyPage, SourceErrorPage},
        {"BareName", "plain", nullptr, UnattendedFolderFault, 0, "Cannot make the folder: plain", FolderErrorPage,
         FolderErrorPage},
        {"ReadOnlyMount", nullptr, readOnlyDriveC, UnattendedFolderFault, 0, "Cannot make the folder: c:\\fv00demo",
         FolderErrorPage, FolderErrorPage},
        {"ExistingFolderOnAReadOnlyMount", nullptr, readOnlyExistingFolder, UnattendedFolderFault, 0,
         std::string("Cannot write the file: c:\\fv00demo") + FileTable[0].subfolder + FileTable[0].name, ReadyPage,
         FolderErrorPage},
        {"FilePathsThatDoNotFit", deep.c_str(), nullptr, UnattendedFolderFault, fitting,
         "Path too long: " + targetText(deep, fitting), ReadyPage, FolderErrorPage},
    };
    return table;
}

class Unattended : public ::testing::TestWithParam<Row> {};

TEST_P(Unattended, EndsAsTheWizardEndsAndInstallsTheSameTree) {
    const Row& row = GetParam();
    const std::string folderText = row.folderArgument ? row.folderArgument : DefaultFolder;

    Snapshot unattendedTree;
    {
        ScratchFolder folder;
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
        if (row.fault) row.fault(folder);
        if (IsSkipped() || HasFatalFailure()) return;
        const Snapshot sourceBefore = demo::snapshot(folder.work());
        const uint64_t free = bytesFree(fs::exists(folder.inDriveC("fv00demo")) ? folder.inDriveC("fv00demo") : folder.driveC());

        std::vector<std::string> arguments{"/S"};
        if (row.folderArgument) arguments.push_back(std::string("/D=") + row.folderArgument);
        const ProcessResult run = runHeadless(folder, arguments);

        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_FALSE(run.presentedAFrame) << "a window was drawn";
        std::vector<std::string> expectedOutput;
        for (int entry = 0; entry < row.installed; ++entry) expectedOutput.push_back(targetText(folderText, entry));
        EXPECT_EQ(run.output, expectedOutput);
        std::vector<std::string> expectedErrors;
        if (!row.error.empty()) {
            std::string line = row.error;
            const std::pair<std::string, std::string> fields[] = {
                {"%SOURCE%", sourceFolderText(folder)},
                {"%NEEDED%", std::to_string(bytesNeeded(folder))},
                {"%FREE%", std::to_string(free)},
            };
            for (const auto& [field, text] : fields) {
                const std::size_t at = line.find(field);
                if (at != std::string::npos) line.replace(at, field.size(), text);
            }
            expectedErrors.push_back(line);
        }
        EXPECT_EQ(run.errors, expectedErrors);
        EXPECT_TRUE(demo::snapshot(folder.work()) == sourceBefore) << "the source folder changed";
        unattendedTree = driveTree(folder);
    }

    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(demo::makeSourceFolder(folder));
    if (row.fault) row.fault(folder);
    if (IsSkipped() || HasFatalFailure()) return;
    WizardDriver driver;
    int16_t endPage = -1;
    driver.everyFrame = [&](InstallerApp& app, long) { endPage = app.state; };
    driver.waitFor(FolderPage).then([&](InstallerApp& app) {
        ASSERT_LT(folderText.size(), sizeof app.destPath);
        std::memcpy(app.destPath, folderText.c_str(), folderText.size() + 1);
    });
    driver.click(3).waitFor(row.pageAfterNext);
    if (row.pageAfterNext == ReadyPage) driver.click(4).waitFor(row.wizardEnd);
    driver.key(VkReturn);
    EXPECT_EQ(driver.run("", FrameLimit), 0);
    EXPECT_FALSE(driver.overran);
    EXPECT_EQ(endPage, row.wizardEnd);

    EXPECT_TRUE(driveTree(folder) == unattendedTree) << "the wizard installed another tree";
    if (row.exitCode == 0) {
        std::string problem;
        std::string host = folderText.substr(3);
        std::replace(host.begin(), host.end(), '\\', '/');
        EXPECT_TRUE(demo::installedCorrectly(folder.inDriveC(host), problem)) << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Unattended, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the rest of the line

class UnattendedLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(demo::makeSourceFolder(folder));
    }
    ScratchFolder folder;
};

TEST_F(UnattendedLine, UsageTextForEitherHelpSwitchWithoutInstalling) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/?"}, {"--help"}, {"/S", "/?"}, {"/S", "/?", "/D=c:\\elsewhere"}}) {
        const ProcessResult run = runHeadless(folder, arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments[0];
        EXPECT_FALSE(run.presentedAFrame);
        ASSERT_FALSE(run.output.empty());
        EXPECT_EQ(run.output[0], "Usage: fvsetup [/S] [/D=folder]");
        std::string text;
        for (const std::string& line : run.output) text += line + "\n";
        EXPECT_EQ(text, UsageText);
        EXPECT_TRUE(run.errors.empty());
    }
    EXPECT_TRUE(scratch::list(folder.driveC()).empty());
}

// "-pack" anywhere selects pack mode, also inside a /D= folder's name.
TEST_F(UnattendedLine, PackAnywhereOnTheLinePacksInstead) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-pack", "/S"}, {"/S", "/D=c:\\my-packages"}}) {
        ASSERT_TRUE(fs::remove(folder.inWork(PackageFileName)));
        const ProcessResult run = runHeadless(folder, arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.output.empty());
        // No fonts are wanted for packing; the window that opens after it
        // finds them, and no page is drawn.
        EXPECT_EQ(run.errors, std::vector<std::string>{"Setup: Packed files successfully !"}) << arguments[1];
        EXPECT_TRUE(scratch::exists(folder.inWork(PackageFileName)));
    }
    EXPECT_TRUE(scratch::list(folder.driveC()).empty());
}

// Without /S the line is the wizard's, as it always was: /D= alone or a
// lower-case /s opens the wizard.
TEST_F(UnattendedLine, WithoutSTheWizardOpens) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/D=c:\\elsewhere"}, {"/s"}, {"/D=c:\\x", "/S"}}) {
        const ProcessResult run = runHeadless(folder, arguments, "wait 10\nclose\n");
        EXPECT_EQ(run.exitCode, 0) << arguments[0];
        EXPECT_TRUE(run.presentedAFrame) << arguments[0];
        EXPECT_TRUE(run.output.empty());
    }
    EXPECT_TRUE(scratch::list(folder.driveC()).empty());
}

// A /D= word that cannot be read installs nothing, anywhere: the line that
// names it, the usage text, exit code 1.
TEST_F(UnattendedLine, UnreadableFolderWordInstallsNothing) {
    struct Case {
        std::vector<std::string> arguments;
        const char* word;  // as the line shows it
    };
    const Case cases[] = {
        {{"/S", "/D=\"c:\\games\\fv demo"}, "\"/D=\\\"c:\\games\\fv demo\""},  // a quote left open
        {{"/S", "/D=c:\\games\\fv demo", "/S"}, "\"/D=c:\\games\\fv demo\" /S"},    // more after the word
        {{"/S", "/D=\"c:\\games\""}, "/D=\\\"c:\\games\\\""},                    // a quote in the folder
    };
    for (const Case& c : cases) {
        const ProcessResult run = runHeadless(folder, c.arguments);
        EXPECT_EQ(run.exitCode, UnattendedBadFolder) << c.word;
        EXPECT_FALSE(run.presentedAFrame);
        EXPECT_TRUE(run.output.empty());
        std::string text;
        for (const std::string& line : run.errors) text += line + "\n";
        EXPECT_EQ(text, std::string("Cannot read the folder: ") + c.word + "\n\n" + UsageText);
    }
    EXPECT_TRUE(scratch::list(folder.driveC()).empty());
}

// The wizard's text holds at most 199 characters; a longer folder is refused
// before anything is made.
TEST_F(UnattendedLine, FolderNameTooLongForTheWizardIsRefused) {
    const std::string folderText = "c:\\" + std::string(197, 'f');
    const ProcessResult run = runHeadless(folder, {"/S", "/D=" + folderText});
    EXPECT_EQ(run.exitCode, UnattendedFolderFault);
    EXPECT_TRUE(run.output.empty());
    EXPECT_EQ(run.errors, std::vector<std::string>{"Folder name too long: " + folderText});
    EXPECT_TRUE(scratch::list(folder.driveC()).empty());

    // One character less is taken and the folder made; then the first file's
    // path does not fit.
    const std::string fits = folderText.substr(0, 199);
    const ProcessResult shorter = runHeadless(folder, {"/S", "/D=" + fits});
    EXPECT_EQ(shorter.exitCode, UnattendedFolderFault);
    EXPECT_EQ(shorter.errors, std::vector<std::string>{"Path too long: " + targetText(fits, 0)});
    EXPECT_TRUE(scratch::isFolder(folder.inDriveC(fits.substr(3))));
}

// ---------------------------------------------------------------- reading the line

TEST(CommandLine, Table) {
    struct Case {
        const char* line;
        StartMode mode;
        bool folderGiven;
        const char* folder;  // nullptr: not looked at (the wizard ignores it, or it cannot be read)
    };
    const Case cases[] = {
        {"", StartMode::Wizard, false, ""},
        {"/S", StartMode::Unattended, false, ""},
        {"/S /D=c:\\games", StartMode::Unattended, true, "c:\\games"},
        {"/D=c:\\a b\\c d /S", StartMode::Wizard, true, "c:\\a b\\c d /S"},  // /D= takes the rest
        {"/S /D=c:\\a b /D=c d", StartMode::Unattended, true, "c:\\a b /D=c d"},
        {"/S /D=c:\\games  ", StartMode::Unattended, true, "c:\\games"},
        {"/S /D=", StartMode::Unattended, true, ""},
        {"/S x/D=c:\\y", StartMode::Unattended, false, ""},  // /D= starts a word
        {"/s", StartMode::Wizard, false, ""},
        {"/Silent", StartMode::Wizard, false, ""},
        {"extra /S words", StartMode::Unattended, false, ""},
        {"/?", StartMode::Usage, false, ""},
        {"--help /S", StartMode::Usage, false, ""},
        {"/S /D=c:\\what /?", StartMode::Unattended, true, "c:\\what /?"},
        {"-pack", StartMode::Pack, false, ""},
        {"/S -pack", StartMode::Pack, false, ""},
        {"/S /D=c:\\my-packages", StartMode::Pack, false, ""},
        {"/? -packing", StartMode::Pack, false, ""},
        {"-PACK /S", StartMode::Unattended, false, ""},
        // Quoted as launchers quote an argument with spaces: the whole word,
        // or the folder after /D=.
        {"/S \"/D=c:\\games\\fv demo\"", StartMode::Unattended, true, "c:\\games\\fv demo"},
        {"/S /D=\"c:\\games\\fv demo\"", StartMode::Unattended, true, "c:\\games\\fv demo"},
        {"/S \"/D=c:\\games\\fv demo\"  \t", StartMode::Unattended, true, "c:\\games\\fv demo"},
        {"/S \"/D=c:\\games\"", StartMode::Unattended, true, "c:\\games"},
        {"\"/D=c:\\x y\"", StartMode::Wizard, true, nullptr},
        {"/S \"/D=c:\\x y\\\\\"", StartMode::Unattended, true, "c:\\x y\\"},  // doubled before the quote
        {"/S \"/D=c:\\x y\\\\\\\\\"", StartMode::Unattended, true, "c:\\x y\\\\"},
        {"/S \"/D=\\\\server\\x y\"", StartMode::Unattended, true, "\\\\server\\x y"},  // not before a quote: as written
        {"/S \"/D=\"", StartMode::Unattended, true, ""},
        {"/S x\"/D=c:\\y z\"", StartMode::Unattended, false, ""},
        {"/S \"/D=c:\\my-packages\"", StartMode::Pack, false, ""},
        {"/? \"/D=c:\\x y", StartMode::Usage, true, nullptr},
        // Quoted words that cannot be read: never the default folder instead.
        {"/S \"/D=c:\\x y", StartMode::BadFolder, true, nullptr},  // the quote left open
        {"/S /D=\"c:\\x y", StartMode::BadFolder, true, nullptr},
        {"/S \"/D=c:\\x y\\\"", StartMode::BadFolder, true, nullptr},  // \" keeps it open
        {"/S \"/D=c:\\x y\" /S", StartMode::BadFolder, true, nullptr},  // more after the word
        {"/S \"/D=c:\\x y\"z", StartMode::BadFolder, true, nullptr},
        {"/S \"/D=c:\\x \\\"y\\\" z\"", StartMode::BadFolder, true, nullptr},  // a quote in the folder
        {"/S /D=c:\\x\" y\"", StartMode::BadFolder, true, nullptr},
        {"/S /D=c:\\x\"", StartMode::BadFolder, true, nullptr},
        {"/S \"/D=\"c:\\x y\"\"", StartMode::BadFolder, true, nullptr},
        {"\"/D=c:\\x y\" /S", StartMode::Wizard, true, nullptr},  // /S counts only before /D=
    };
    for (const Case& c : cases) {
        const StartRequest request = readCommandLine(c.line);
        EXPECT_EQ(request.mode, c.mode) << c.line;
        EXPECT_EQ(request.folderGiven, c.folderGiven) << c.line;
        if (c.folder != nullptr) {
            EXPECT_EQ(std::string(request.folder), c.folder) << c.line;
        }
    }
    EXPECT_EQ(readCommandLine(nullptr).mode, StartMode::Wizard);
}

}  // namespace
