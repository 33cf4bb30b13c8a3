// A source folder with a SHA256SUMS beside update.dat, as `fvpack medium`
// writes it, made here by the real sha256sum: one byte of the package, the
// readme or a font changed, or the file cut short. Each row runs from a
// fresh folder twice: /S (fvsetup_headless as a process) and the wizard in
// this process (Next, Next). A damaged package or readme is refused before
// anything is written (/S: exit code 2 and a line naming the file and the
// damage; the wizard: the source-error page), a damaged font keeps the
// wizard from starting ("Unable to open graphics"; /S reads no font); the
// folder as sha256sum -c passes it installs. sha256sum -c agrees with each
// row first, so every damage is one the peers' tool sees.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/unattended.h"
#include "files/package.h"
#include "os/headless/headless_backend.h"
#include "platform/keyboard.h"
#include "render/fonts.h"
#include "tests/support/headless_process.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"

namespace {

namespace fs = std::filesystem;

constexpr long FrameLimit = 600;
constexpr const char* GraphicsFailed = "Error: Unable to open graphics";
constexpr const char* NewCopy = "; a new copy of the download or disc is needed";

// The shell's status of a command run in the current folder.
int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string sourceFolderText(const ScratchFolder& folder) {
    std::string text = "Z:" + folder.work();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

enum class Damage { None, FlipByte, CutTo };
enum class ListForm { Gnu, Tag, OthersOnly };

struct Row {
    const char* name;
    const char* file;  // the file damaged
    Damage damage;
    // FlipByte: the byte's offset; CutTo: the length left. Negative counts
    // from the end.
    int64_t at;
    ListForm list;
    // What the /S line says after the file's path: "" for an install; for a
    // cut that the package's header tells, "cut short: %LEFT% of %WHOLE%".
    const char* says;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const char* const Fonts[] = {"arial_14.fnt", "trade_cond_28_bold.fnt"};

const Row Rows[] = {
    {"Unchanged", nullptr, Damage::None, 0, ListForm::Gnu, ""},
    {"UnchangedWithTaggedList", nullptr, Damage::None, 0, ListForm::Tag, ""},
    {"PackageByteInFirstPayload", PackageFileName, Damage::FlipByte, PackageHeaderSize + 5, ListForm::Gnu, "changed"},
    {"PackageByteInTheMiddle", PackageFileName, Damage::FlipByte, -40000, ListForm::Gnu, "changed"},
    {"PackageLastByte", PackageFileName, Damage::FlipByte, -1, ListForm::Gnu, "changed"},
    {"PackageByteWithTaggedList", PackageFileName, Damage::FlipByte, -1, ListForm::Tag, "changed"},
    {"PackageCutInItsHeader", PackageFileName, Damage::CutTo, 100, ListForm::Gnu, "cut short: 100 of at least 120"},
    {"PackageCutInTheMiddle", PackageFileName, Damage::CutTo, -40000, ListForm::Gnu, "cut short: %LEFT% of %WHOLE%"},
    {"PackageCutByOneByte", PackageFileName, Damage::CutTo, -1, ListForm::Gnu, "cut short: %LEFT% of %WHOLE%"},
    {"ReadmeFirstByte", "readme_eng.txt", Damage::FlipByte, 0, ListForm::Gnu, "changed"},
    {"ReadmeCutByOneByte", "readme_eng.txt", Damage::CutTo, -1, ListForm::Gnu, "changed"},
    {"FontByteInTheMiddle", Fonts[0], Damage::FlipByte, -3000, ListForm::Gnu, ""},
    {"FontCutShort", Fonts[1], Damage::CutTo, -1, ListForm::Gnu, ""},
    // A list that names neither: both are taken as they are.
    {"ListOfOtherFilesOnly", nullptr, Damage::None, 0, ListForm::OthersOnly, ""},
};

bool isFont(const char* name) {
    return name != nullptr && std::any_of(FontFiles, FontFiles + FontCount, [&](const char* f) { return std::strcmp(f, name) == 0; });
}

// The source folder with its list, then the row's damage. The lengths of
// the damaged file before and after, for the line that names them.
struct Made {
    int64_t whole = 0, left = 0;
    scratch::Bytes original;  // the damaged file as it was
};

void makeFolder(ScratchFolder& folder, const Row& row, Made& made) {
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(demo::makeSourceFolder(folder));
    std::string names = std::string(PackageFileName) + " readme_eng.txt";
    for (const char* font : FontFiles) names += std::string(" ") + font;
    ASSERT_TRUE(scratch::writeText(folder.inWork("autorun.inf"), "[autorun]\r\nopen=fvsetup.exe\r\n"));
    const std::string listed = row.list == ListForm::OthersOnly ? "autorun.inf" : names;
    ASSERT_EQ(shell(std::string("sha256sum ") + (row.list == ListForm::Tag ? "--tag " : "") + listed + " > SHA256SUMS"), 0);
    ASSERT_EQ(shell("sha256sum --strict --quiet -c SHA256SUMS"), 0);
    if (row.damage == Damage::None) return;

    const std::string path = folder.inWork(row.file);
    scratch::Bytes bytes = scratch::readFile(path);
    made.original = bytes;
    made.whole = static_cast<int64_t>(bytes.size());
    const int64_t at = row.at < 0 ? made.whole + row.at : row.at;
    ASSERT_TRUE(at >= 0 && at < made.whole) << row.name;
    if (row.damage == Damage::FlipByte) {
        bytes[static_cast<std::size_t>(at)] ^= 0x10;
        made.left = made.whole;
    } else {
        bytes.resize(static_cast<std::size_t>(at));
        made.left = at;
    }
    ASSERT_TRUE(scratch::writeFile(path, bytes));
    // The peers' tool sees the damage.
    ASSERT_EQ(shell("sha256sum --quiet -c SHA256SUMS > /dev/null 2>&1"), 1) << row.name;
}

std::string expectedLine(const Row& row, const Made& made, const ScratchFolder& folder) {
    std::string says = row.says;
    if (says == "changed") says = "changed: its SHA-256 is not the one SHA256SUMS lists";
    for (const auto& [field, value] : {std::pair<std::string, int64_t>{"%LEFT%", made.left}, {"%WHOLE%", made.whole}}) {
        const std::size_t at = says.find(field);
        if (at != std::string::npos) says.replace(at, field.size(), std::to_string(value));
    }
    if (says.rfind("cut short", 0) == 0) says += " bytes arrived";
    return "Source file damaged: " + sourceFolderText(folder) + "\\" + row.file + " (" + says + ")" + NewCopy;
}

// Drive C: holds no file, and no folder but the destination the folder
// page's Next made (the wizard) or none at all (/S).
std::string writtenOnDriveC(const ScratchFolder& folder) {
    std::string written;
    for (const auto& [path, bytes] : demo::snapshot(folder.driveC())) {
        const std::string relative = path.substr(folder.driveC().size());
        if (relative != "/fv00demo/") written += relative + "; ";
    }
    return written;
}

class CheckedSources : public ::testing::TestWithParam<Row> {};

TEST_P(CheckedSources, DamageIsRefusedBeforeAnythingIsWritten) {
    const Row& row = GetParam();
    const bool refused = *row.says != '\0';
    {
        ScratchFolder folder;
        Made made;
        makeFolder(folder, row, made);
        if (HasFatalFailure()) return;
        const auto sourceBefore = demo::snapshot(folder.work());
        const ProcessResult run = runHeadless(folder, {"/S"});
        EXPECT_FALSE(run.presentedAFrame);
        if (refused) {
            EXPECT_EQ(run.exitCode, UnattendedSourceFault);
            EXPECT_EQ(run.errors, std::vector<std::string>{expectedLine(row, made, folder)});
            EXPECT_TRUE(run.output.empty());
            EXPECT_TRUE(scratch::list(folder.driveC()).empty()) << "something was written";
        } else {
            // No font is read by /S: a damaged one changes nothing there.
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_TRUE(run.errors.empty()) << run.errors.front();
            EXPECT_EQ(run.output.size(), static_cast<std::size_t>(FileTableSize));
        }
        EXPECT_TRUE(demo::snapshot(folder.work()) == sourceBefore) << "the source folder changed";
        if (!refused) {
            // The installed fonts are the package's, compared with the loose
            // files as they were.
            if (row.file != nullptr) {
                ASSERT_TRUE(scratch::writeFile(folder.inWork(row.file), made.original));
            }
            std::string problem;
            EXPECT_TRUE(demo::installedCorrectly(folder.inDriveC("fv00demo"), problem)) << problem;
        }
    }

    ScratchFolder folder;
    Made made;
    makeFolder(folder, row, made);
    if (HasFatalFailure()) return;
    const std::size_t boxesBefore = headless::messageBoxes().size();
    WizardDriver driver;
    int16_t endPage = -1;
    driver.everyFrame = [&](InstallerApp& app, long) { endPage = app.drawnState >= 0 ? app.state : -1; };
    const int16_t end = refused ? SourceErrorPage : CompletedPage;
    if (!isFont(row.file)) driver.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(end).key(VkEscape);
    EXPECT_EQ(driver.run("", FrameLimit), 0);
    EXPECT_FALSE(driver.overran);
    std::vector<std::string> boxes;
    for (std::size_t i = boxesBefore; i < headless::messageBoxes().size(); ++i)
        boxes.push_back(headless::messageBoxes()[i].caption + ": " + headless::messageBoxes()[i].text);
    if (isFont(row.file)) {
        // A font that is not the one listed is one that cannot be read.
        EXPECT_EQ(boxes, std::vector<std::string>{GraphicsFailed});
        EXPECT_EQ(endPage, -1) << "a page was drawn";
        EXPECT_TRUE(scratch::list(folder.driveC()).empty());
    } else if (refused) {
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(endPage, SourceErrorPage);
        EXPECT_EQ(writtenOnDriveC(folder), "");
    } else {
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(endPage, CompletedPage);
        std::string problem;
        EXPECT_TRUE(demo::installedCorrectly(folder.inDriveC("fv00demo"), problem)) << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, CheckedSources, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
