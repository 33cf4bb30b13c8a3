// The POSIX file services (os/linux/posix_host.cpp): drive table, path forms,
// letter case, "..", and the runtime's results.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "os/linux/posix_letter_case.h"
#include "platform/platform.h"
#include "tests/support/scratch.h"

namespace {

// Runs the file services on a scratch drive C and working folder, and mostly compares the outcome
// with what the host's own paths, modes and folder lists show. The small helpers turn a refused
// call into a marker text or an odd mode, so a failure shows up as a plain mismatch. HostPaths
// supplies the scratch folders, and the parameterised suites derive from it to run one body over a
// table of cases. The environment, the current directory and the last error belong to the whole
// process: tests that set a drive variable for themselves unset it at the end, and lastError is
// read straight after the call that failed.
std::string host(const char* path) {
    char buffer[4096];
    if (!platform::hostPath(path, buffer, sizeof buffer)) return "<none>";
    return buffer;
}

std::string current() {
    char buffer[platform::CurrentDirectorySize];
    if (!platform::currentDirectory(buffer, sizeof buffer)) return "<none>";
    return buffer;
}

// Opens through the service under test, so it takes drive forms and relative paths, and a lookup
// that misses shows as "<cannot open>" instead of the text.
std::string contentOf(const char* path) {
    std::FILE* file = platform::openFile(path, "rb");
    if (!file) return "<cannot open>";
    std::string text;
    // An int, not a char: a byte 0xFF in the file must stay distinct from EOF, or reading would
    // stop early.
    int c;
    while ((c = std::fgetc(file)) != EOF) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

// Takes a host path, not a drive form. lstat reports on a link itself, never on its target. If it
// fails the result is 07777, a mode that no test here expects, so the comparison fails.
mode_t permissions(const std::string& hostPath) {
    struct stat info;
    if (::lstat(hostPath.c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}

// The form getcwd's path takes on drive Z: ("/tmp/x" -> "Z:\tmp\x").
std::string onDriveZ(const std::string& hostPath) {
    std::string text = "Z:";
    for (char c : hostPath) text += c == '/' ? '\\' : c;
    return text;
}

class HostPaths : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps gtest from running the test body, so nothing is done without
    // a scratch folder. Clearing the variable gives drive Z: its default, the host's root,
    // whatever the caller's environment holds; many expectations below build on that.
    void SetUp() override {
        ASSERT_TRUE(scratch.valid());
        scratch::setEnvironment("FVSETUP_DRIVE_Z", nullptr);
    }
    // gtest builds a new fixture object for each test, so each test works with a ScratchFolder of
    // its own.
    ScratchFolder scratch;
};

// ---------------------------------------------------------------- drive table

struct DriveCase {
    const char* path;
    // An empty text stands for the folder of drive C itself, without a separator at the end: "C:\"
    // gives driveC() and nothing more.
    const char* expected;  // below drive C's folder
};
// gtest finds this by the argument's type and prints the path in a failure instead of the raw
// bytes of the struct.
void PrintTo(const DriveCase& c, std::ostream* out) { *out << c.path; }

// HostPaths already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DriveForms : public HostPaths, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(DriveForms, MapThroughTheDriveTable) {
    EXPECT_EQ(host(GetParam().path), scratch.driveC() + GetParam().expected);
}

// The path is worked off name by name. In "C:\a\..\..\b\.\c" the first ".." removes a, the second
// finds nothing left and is ignored, "." is skipped, and b and c remain: "/b/c". Repeated and
// trailing separators vanish, both kinds of slash count alike, and "C:a" without a separator
// starts at the root of the drive.
INSTANTIATE_TEST_SUITE_P(Forms, DriveForms,
                         ::testing::Values(DriveCase{"C:\\a\\b.txt", "/a/b.txt"}, DriveCase{"c:\\a\\b.txt", "/a/b.txt"},
                                           DriveCase{"C:/a/b.txt", "/a/b.txt"}, DriveCase{"C:\\a/b.txt", "/a/b.txt"},
                                           DriveCase{"C:a", "/a"}, DriveCase{"C:\\", ""}, DriveCase{"C:", ""},
                                           DriveCase{"C:\\\\a\\\\\\b\\", "/a/b"}, DriveCase{"C:\\.\\a\\.", "/a"},
                                           DriveCase{"C:\\..\\..\\x", "/x"}, DriveCase{"C:\\a\\..\\..\\b\\.\\c", "/b/c"},
                                           DriveCase{"C:\\a\\b\\..\\c", "/a/c"}, DriveCase{"C:..", ""}));

// The variable's name ends in the capital letter, and "d:" must lead to the same entry as "D:".
TEST_F(HostPaths, AnyLetterCanBeSetByItsVariable) {
    std::string d = scratch.makeFolder("drive_d");
    scratch::setEnvironment("FVSETUP_DRIVE_D", d.c_str());
    EXPECT_EQ(host("D:\\x\\y"), d + "/x/y");
    // The ".." at the root of D: is dropped. If it were passed on to the host, the result would
    // lie beside drive_d, outside the drive.
    EXPECT_EQ(host("d:\\..\\x"), d + "/x");
    scratch::setEnvironment("FVSETUP_DRIVE_D", nullptr);
}

// With its variable unset, C: falls back to the HOME folder and Z: to "/". HOME is therefore
// pointed at a scratch folder while the test runs.
TEST_F(HostPaths, DefaultTableIsHomeAndRoot) {
    std::string home = scratch.makeFolder("home");
    const char* homeVariable = std::getenv("HOME");
    bool hadHome = homeVariable != nullptr;
    // Copied into a string before HOME is changed, since the pointer from getenv need not survive
    // a change of the environment.
    std::string formerHome = hadHome ? homeVariable : "";
    scratch::setEnvironment("FVSETUP_DRIVE_C", nullptr);
    scratch::setEnvironment("HOME", home.c_str());
    EXPECT_EQ(host("C:\\fv00demo"), home + "/fv00demo");
    // The one folder whose host path keeps its slash: without it nothing would be left of "/".
    EXPECT_EQ(host("Z:\\"), "/");
    EXPECT_EQ(host("Z:\\tmp\\x"), "/tmp/x");
    EXPECT_EQ(host("z:\\..\\..\\etc"), "/etc");
    // nullptr unsets the variable, so a HOME that was absent before is absent again and not merely
    // empty.
    scratch::setEnvironment("HOME", hadHome ? formerHome.c_str() : nullptr);
}

struct MissingDriveCase {
    const char* variable;
    // Three kinds of value count as no drive: unset, empty, and a folder that does not exist.
    // "<missing folder>" is a marker that the test replaces with a real path.
    const char* value;  // nullptr: unset
    const char* path;
};
void PrintTo(const MissingDriveCase& c, std::ostream* out) {
    *out << c.variable << "=" << (c.value ? c.value : "(unset)") << " " << c.path;
}

class MissingDrives : public HostPaths, public ::testing::WithParamInterface<MissingDriveCase> {};

// Opening for reading, opening for writing, making a folder and opening a descriptor must all give
// the same error. Each call is followed at once by its own check of lastError, as the next failure
// would set it anew. Writing is tried too, to show that it does not bring the missing drive into
// being.
TEST_P(MissingDrives, FailWithNoEntry) {
    const MissingDriveCase& c = GetParam();
    // The table of cases is built before a scratch folder exists, so the path of the missing
    // folder can be put together only here, inside the running test.
    std::string value = c.value ? (std::string(c.value) == "<missing folder>" ? scratch.root() + "/nothere" : c.value) : "";
    scratch::setEnvironment(c.variable, c.value ? value.c_str() : nullptr);
    char buffer[256];
    EXPECT_FALSE(platform::hostPath(c.path, buffer, sizeof buffer));
    EXPECT_EQ(platform::openFile(c.path, "rb"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    EXPECT_EQ(platform::openFile(c.path, "wb"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    EXPECT_EQ(platform::makeDirectory(c.path), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    EXPECT_EQ(platform::openDescriptor(c.path, platform::OpenReadOnly), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    scratch::setEnvironment(c.variable, nullptr);
}

// Q: has no default, so leaving its variable unset is enough to make it missing. Z: has one, and
// only a variable that is set but empty takes it away.
INSTANTIATE_TEST_SUITE_P(Drives, MissingDrives,
                         ::testing::Values(MissingDriveCase{"FVSETUP_DRIVE_Q", nullptr, "Q:\\x"},
                                           MissingDriveCase{"FVSETUP_DRIVE_Q", "", "q:\\x"},
                                           MissingDriveCase{"FVSETUP_DRIVE_Q", "<missing folder>", "Q:\\x"},
                                           MissingDriveCase{"FVSETUP_DRIVE_Z", "", "Z:\\tmp"}));

// An empty path is not read as the current directory; both calls refuse it.
TEST_F(HostPaths, EmptyPathNamesNothing) {
    EXPECT_EQ(platform::openFile("", "rb"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    EXPECT_EQ(platform::makeDirectory(""), -1);
}

// The limit is tested from both sides: length plus terminator is just enough, and one byte less is
// refused instead of giving a shortened path, which could name another file.
TEST_F(HostPaths, HostPathThatDoesNotFitIsRefused) {
    std::string expected = scratch.driveC() + "/abc";
    std::vector<char> buffer(expected.size() + 1);
    EXPECT_TRUE(platform::hostPath("C:\\abc", buffer.data(), buffer.size()));
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_FALSE(platform::hostPath("C:\\abc", buffer.data(), buffer.size() - 1));
}

// ---------------------------------------------------------------- relative paths

TEST_F(HostPaths, RelativePathsStartAtTheCurrentDirectory) {
    // The working folder lies outside the folder of drive C, so these names are resolved on Z:,
    // where host path and drive path run in parallel.
    EXPECT_EQ(host("sub\\f.txt"), scratch.work() + "/sub/f.txt");
    EXPECT_EQ(host("./f.txt"), scratch.work() + "/f.txt");
    EXPECT_EQ(host("update.dat"), scratch.work() + "/update.dat");
    ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("a/b")));
    // From here on the current folder belongs to C:, so ".." may climb only as far as that drive's
    // folder. From C:\a\b the path "..\f" drops b and gives a/f.
    ASSERT_EQ(::chdir(scratch.inDriveC("a/b").c_str()), 0);
    EXPECT_EQ(host("f"), scratch.inDriveC("a/b/f"));
    EXPECT_EQ(host("..\\f"), scratch.inDriveC("a/f"));
    // ".." never leaves the drive: C:\a\b plus five levels up is C:\.
    EXPECT_EQ(host("..\\..\\..\\..\\..\\f"), scratch.inDriveC("f"));
    // A leading separator starts at the root of the current drive.
    EXPECT_EQ(host("\\f"), scratch.inDriveC("f"));
    EXPECT_EQ(host("/x/y"), scratch.inDriveC("x/y"));
}

// Here the current folder is on Z:, so the surplus ".." stop at the host's root, and a leading
// separator means that same root.
TEST_F(HostPaths, RelativeDotDotOnDriveZStopsAtTheRoot) {
    EXPECT_EQ(host("..\\..\\..\\..\\..\\..\\..\\..\\..\\etc"), "/etc");
    EXPECT_EQ(host("\\etc"), "/etc");
}

// ---------------------------------------------------------------- current directory

TEST_F(HostPaths, CurrentDirectoryInDriveForm) {
    // Only Z: covers the working folder, so its host path reappears whole behind "Z:".
    EXPECT_EQ(current(), onDriveZ(scratch.work()));
    ASSERT_EQ(::chdir("/"), 0);
    // A drive's root keeps its backslash: "Z:\", not "Z:". BaseDirectory takes it off again, as a
    // later test shows.
    EXPECT_EQ(current(), "Z:\\");
    ASSERT_EQ(::chdir(scratch.driveC().c_str()), 0);
    EXPECT_EQ(current(), "C:\\");
    ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("projects/x")));
    ASSERT_EQ(::chdir(scratch.inDriveC("projects/x").c_str()), 0);
    EXPECT_EQ(current(), "C:\\projects\\x");
}

// The folder games/fv lies below three drives at once: Z: at the root, C: above games, and G: at
// games itself. The drive with the longest host folder wins, so the answer is "G:\fv" and not
// "C:\games\fv".
TEST_F(HostPaths, CurrentDirectoryTakesTheLongestMatchingDrive) {
    ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("games/fv")));
    scratch::setEnvironment("FVSETUP_DRIVE_G", scratch.inDriveC("games").c_str());
    ASSERT_EQ(::chdir(scratch.inDriveC("games/fv").c_str()), 0);
    EXPECT_EQ(current(), "G:\\fv");
    ASSERT_EQ(::chdir(scratch.inDriveC("games").c_str()), 0);
    EXPECT_EQ(current(), "G:\\");
    scratch::setEnvironment("FVSETUP_DRIVE_G", nullptr);
}

// "C:\" is three characters plus the terminator, so four bytes hold it and three do not.
TEST_F(HostPaths, CurrentDirectoryThatDoesNotFitIsRefused) {
    ASSERT_EQ(::chdir(scratch.driveC().c_str()), 0);
    char buffer[4];
    EXPECT_TRUE(platform::currentDirectory(buffer, 4));
    EXPECT_STREQ(buffer, "C:\\");
    EXPECT_FALSE(platform::currentDirectory(buffer, 3));
}

// The longest folder getcwd reports (PATH_MAX bytes with the terminator,
// here in two-byte letters) on drive Z:, whose root adds "Z:": a buffer of
// CurrentDirectorySize takes it whole. A base directory of so many
// characters is too long and stays empty.
TEST_F(HostPaths, CurrentDirectoryOfPathMaxBytesFitsCurrentDirectorySize) {
    // Keeps the host path in step with the folders made below, for comparison at the end. Inside
    // this test the name hides the helper function host.
    std::string host = scratch.root();
    ASSERT_EQ(::chdir(host.c_str()), 0);
    while (host.size() < PATH_MAX - 1) {
        // The path may reach PATH_MAX - 1 characters, and the separator before the new name takes
        // one. With PATH_MAX 4096 and 100 characters so far, room is 4096 - 1 - 100 - 1 = 3994.
        const std::size_t room = PATH_MAX - 1 - host.size() - 1;  // after the "/"
        // A name is filled up to the smaller of room and 240 bytes, which keeps it under the usual
        // limit of 255 bytes for one name.
        std::string part;
        while (part.size() + 2 <= std::min<std::size_t>(room, 240)) part += "\xD0\x96";  // Ж
        // The letters take two bytes each, so an odd number of bytes leaves one over. A room of 7
        // gets three letters and this x; at 240 nothing is left over.
        if (part.size() < std::min<std::size_t>(room, 240)) part += 'x';
        // Made and entered by its short relative name, so no call has to carry the whole long
        // path.
        ASSERT_EQ(::mkdir(part.c_str(), 0777), 0) << host.size();
        ASSERT_EQ(::chdir(part.c_str()), 0);
        host += "/" + part;
    }
    ASSERT_EQ(host.size(), static_cast<std::size_t>(PATH_MAX - 1));
    std::vector<char> buffer(platform::CurrentDirectorySize);
    ASSERT_TRUE(platform::currentDirectory(buffer.data(), buffer.size()));
    EXPECT_EQ(std::string(buffer.data()), onDriveZ(host));
    BaseDirectory base;
    EXPECT_STREQ(base.path(), "");
}

// With Z: switched off, the working folder lies on no drive. The call fails then, and does not
// hand out a host path in place of a drive form.
TEST_F(HostPaths, CurrentDirectoryOutsideEveryDriveCannotBeTold) {
    scratch::setEnvironment("FVSETUP_DRIVE_Z", "");
    char buffer[256];
    EXPECT_FALSE(platform::currentDirectory(buffer, sizeof buffer));
    scratch::setEnvironment("FVSETUP_DRIVE_Z", nullptr);
}

// At a root the base path has no backslash at its end, so adding "\name" gives "Z:\name" with a
// single separator.
TEST_F(HostPaths, BaseDirectoryJoinsAtADriveRoot) {
    ASSERT_EQ(::chdir("/"), 0);
    {
        BaseDirectory base;
        EXPECT_STREQ(base.path(), "Z:");
    }
    ASSERT_EQ(::chdir(scratch.driveC().c_str()), 0);
    BaseDirectory base;
    EXPECT_STREQ(base.path(), "C:");
}

// ---------------------------------------------------------------- letter case

TEST_F(HostPaths, NamesDifferingOnlyInCaseAreFound) {
    // The names on disk have mixed case, and the requests below differ from them in the folders as
    // well as in the file, so the lookup must match each name on the way.
    ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("Data/QStart")));
    ASSERT_TRUE(scratch::writeText(scratch.inDriveC("Data/QStart/eng.qst"), "quick start"));
    EXPECT_EQ(contentOf("C:\\data\\qstart\\ENG.qst"), "quick start");
    EXPECT_EQ(contentOf("C:\\DATA\\QSTART\\Eng.QST"), "quick start");
    // The mapped path has the spelling found on disk, not the one asked for; the host's own calls
    // would not find the latter.
    EXPECT_EQ(host("c:\\DATA\\qSTART\\ENG.QST"), scratch.inDriveC("Data/QStart/eng.qst"));
    int descriptor = platform::openDescriptor("C:\\DATA\\QSTART\\ENG.QST", platform::OpenReadOnly);
    EXPECT_GE(descriptor, 0);
    if (descriptor >= 0) {
        EXPECT_EQ(platform::closeDescriptor(descriptor), 0);
    }
    // A folder that exists in another case is an existing folder.
    EXPECT_EQ(platform::openDescriptor("C:\\data", platform::OpenReadOnly), -1);
    // ErrorAccess, not ErrorNoEntry, shows that "C:\data" was matched to the folder Data.
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
}

// Both files exist side by side, which needs a host file system that tells case apart. The name as
// written must be tried before the search that ignores case, or one of the two could never be
// reached.
TEST_F(HostPaths, TheExactNameIsPreferred) {
    ASSERT_TRUE(scratch::writeText(scratch.inWork("a.txt"), "lower"));
    ASSERT_TRUE(scratch::writeText(scratch.inWork("A.TXT"), "upper"));
    EXPECT_EQ(contentOf("a.txt"), "lower");
    EXPECT_EQ(contentOf("A.TXT"), "upper");
}

// Folders that exist are matched whatever their case, while a last name that is not there yet is
// created just as written: "C:\DEST\data\New.Txt" becomes Dest/Data/New.Txt.
TEST_F(HostPaths, NewFilesKeepTheirCaseInsideExistingFolders) {
    ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("Dest/Data")));
    std::FILE* file = platform::openFile("C:\\DEST\\data\\New.Txt", "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(scratch::list(scratch.inDriveC("Dest/Data")), std::vector<std::string>{"New.Txt"});
    // Writing again under another case replaces that file, as on the
    // original platform, rather than adding a second one.
    file = platform::openFile("c:\\dest\\DATA\\NEW.TXT", "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("x", file);
    std::fclose(file);
    EXPECT_EQ(scratch::list(scratch.inDriveC("Dest/Data")), std::vector<std::string>{"New.Txt"});
    EXPECT_EQ(platform::makeDirectory("C:\\dest\\Fresh"), 0);
    EXPECT_TRUE(scratch::isFolder(scratch.inDriveC("Dest/Fresh")));
    // The request names a folder already made as "Fresh". Without the search that ignores case,
    // the host would make a second folder here.
    EXPECT_EQ(platform::makeDirectory("C:\\DEST\\FRESH"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorExists);
}

// Neither opening for writing nor makeDirectory creates missing parent folders; the last check
// shows that no folder was left behind.
TEST_F(HostPaths, AMissingFolderOnTheWayIsNoEntry) {
    EXPECT_EQ(platform::openFile("C:\\nothere\\x.txt", "wb"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    EXPECT_EQ(platform::makeDirectory("C:\\nothere\\x"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    EXPECT_FALSE(scratch::exists(scratch.inDriveC("nothere")));
}

// Beyond ASCII: Unicode's simple case mapping for Latin-1, Latin
// Extended-A, Greek, Cyrillic and the full-width Latin letters; every other
// character (Japanese among them) only as written; nothing maps into ASCII.
TEST(LetterCase, CapitalOfEachSmallLetter) {
    struct Case {
        uint32_t small, capital;
    };
    // One fixed distance will not do. ÿ (U+00FF) goes to U+0178, far from its neighbours; ā and ĺ
    // go down by one, though the first is odd (U+0101) and the second even (U+013A). ÷ lies 32
    // above ×, as é does above É, yet must stay as it is. ς and σ share one capital, so capitalOf
    // cannot be reversed.
    const Case cases[] = {
        {U'a', U'A'}, {U'z', U'Z'}, {U'A', U'A'}, {U'1', U'1'}, {U'\\', U'\\'},
        {U'à', U'À'}, {U'é', U'É'}, {U'ç', U'Ç'}, {U'ö', U'Ö'}, {U'ø', U'Ø'}, {U'þ', U'Þ'},
        {U'ÿ', U'Ÿ'}, {U'÷', U'÷'}, {U'ß', U'ß'}, {U'µ', U'µ'},
        {U'ā', U'Ā'}, {U'Ā', U'Ā'}, {U'į', U'Į'}, {U'ĳ', U'Ĳ'}, {U'ĺ', U'Ĺ'}, {U'ň', U'Ň'},
        {U'ŋ', U'Ŋ'}, {U'œ', U'Œ'}, {U'š', U'Š'}, {U'ŷ', U'Ŷ'}, {U'ź', U'Ź'}, {U'ž', U'Ž'},
        {U'ı', U'ı'}, {U'İ', U'İ'}, {U'ſ', U'ſ'}, {U'ĸ', U'ĸ'}, {U'ŉ', U'ŉ'},
        {U'α', U'Α'}, {U'ω', U'Ω'}, {U'ς', U'Σ'}, {U'σ', U'Σ'}, {U'ά', U'Ά'}, {U'έ', U'Έ'},
        {U'ί', U'Ί'}, {U'ό', U'Ό'}, {U'ύ', U'Ύ'}, {U'ώ', U'Ώ'}, {U'ϋ', U'Ϋ'},
        {U'а', U'А'}, {U'я', U'Я'}, {U'ё', U'Ё'}, {U'ѐ', U'Ѐ'}, {U'џ', U'Џ'}, {U'ѡ', U'Ѡ'},
        {U'ҁ', U'Ҁ'}, {U'ҋ', U'Ҋ'}, {U'ҿ', U'Ҿ'}, {U'ӂ', U'Ӂ'}, {U'ӎ', U'Ӎ'}, {U'ӏ', U'Ӏ'},
        {U'ӑ', U'Ӑ'}, {U'ԯ', U'Ԯ'}, {U'Я', U'Я'},
        {U'ａ', U'Ａ'}, {U'ｚ', U'Ｚ'},
        {U'表', U'表'}, {U'ゲ', U'ゲ'}, {U'ｶ', U'ｶ'},
    };
    for (const Case& c : cases) EXPECT_EQ(lettercase::capitalOf(c.small), c.capital) << std::hex << c.small;
}

TEST(LetterCase, NamesCompareByTheirCapitals) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // The shorter name must not match as the mere beginning of the longer: "Демо" is not "Демон".
    // In the rows with \xE9 the stray bytes are compared unchanged, so \xE9 and \xC9 differ, while
    // the t between them still matches T.
    const Case cases[] = {
        {"Readme.TXT", "readme.txt", true},
        {"Übung Démo", "übung DÉMO", true},
        {"ŒUVRE Ž", "œuvre ž", true},
        {"Ÿ", "ÿ", true},
        {"Демо Игры", "дЕМО иГРЫ", true},
        {"Ёлка", "ёЛКА", true},
        {"Αθήνα", "ΑΘΉΝΑ", true},
        {"ＡＢＣ", "ａｂｃ", true},
        {"表示", "表示", true},
        {"Übung", "Ubung", false},     // an accent is no case
        {"I", "ı", false},             // nothing maps into ASCII
        {"s", "ſ", false},
        {"Демо", "Демон", false},
        {"表", "示", false},
        {"\xE9t\xE9", "\xC9T\xC9", false},  // bytes that start no character compare as they are
        {"\xE9t\xE9", "\xE9T\xE9", true},
        {"é", "e\xCC\x81", false},   // no normalisation: é and e with a combining accent differ
        {"", "", true},
        {"a", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(lettercase::sameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(HostPaths, NamesBeyondAsciiDifferingOnlyInCaseAreFound) {
    ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("Übung/Демо/Αθήνα/ゲーム")));
    ASSERT_TRUE(scratch::writeText(scratch.inDriveC("Übung/Демо/Αθήνα/ゲーム/Été Œuvre.txt"), "letters"));
    // One path goes through Latin, Cyrillic, Greek and Japanese names. The Japanese one has no
    // case and is written alike on both sides.
    EXPECT_EQ(contentOf("C:\\übung\\ДЕМО\\αθήνα\\ゲーム\\ÉTÉ œUVRE.TXT"), "letters");
    EXPECT_EQ(host("c:\\ÜBUNG\\демо\\ΑΘΉΝΑ\\ゲーム\\été Œuvre.txt"),
              scratch.inDriveC("Übung/Демо/Αθήνα/ゲーム/Été Œuvre.txt"));
    // An accent is not a letter case: a new name, made as written.
    EXPECT_EQ(platform::makeDirectory("C:\\Ubung"), 0);
    // The parentheses around the vector are needed: the macro would take the comma between the
    // braces as the start of another argument.
    EXPECT_EQ(scratch::list(scratch.driveC()), (std::vector<std::string>{"Ubung", "Übung"}));
    // A folder of that name in another case exists.
    EXPECT_EQ(platform::makeDirectory("C:\\übung\\демо"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorExists);
}

// ---------------------------------------------------------------- descriptors and files

TEST_F(HostPaths, FoldersCannotBeOpened) {
    // Linux itself opens a folder for reading without complaint, through open and through fopen
    // with "r", so the service has to find out on its own that the path is a folder. The drive's
    // root is treated like other folders.
    ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("folder")));
    EXPECT_EQ(platform::openDescriptor("C:\\folder", platform::OpenReadOnly), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
    EXPECT_EQ(platform::openDescriptor("C:\\", platform::OpenReadOnly), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
    EXPECT_EQ(platform::openFile("C:\\folder", "r"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
    EXPECT_EQ(platform::openFile("C:\\folder", "wb"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
}

TEST_F(HostPaths, MissingAndExistingFilesByDescriptor) {
    EXPECT_EQ(platform::openDescriptor("C:\\none", platform::OpenReadOnly), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    ASSERT_TRUE(scratch::writeText(scratch.inDriveC("file"), "x"));
    int descriptor = platform::openDescriptor("C:\\file", platform::OpenReadOnly);
    // 0 is a valid descriptor; only a negative number means failure.
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(platform::closeDescriptor(descriptor), 0);
}

// The "t" must be accepted, and it changes nothing in the data: read back in binary, the line
// still ends in a single "\n".
TEST_F(HostPaths, TextModeStreamsOpen) {
    std::FILE* file = platform::openFile("notes.txt", "wt");
    ASSERT_NE(file, nullptr);
    std::fputs("line\n", file);
    std::fclose(file);
    EXPECT_EQ(contentOf("NOTES.TXT"), "line\n");
}

// ---------------------------------------------------------------- change mode

struct ModeCase {
    // before and after are host permission bits in octal; mode is a combination of the platform's
    // own flags, which is why PrintTo shows it in hex.
    mode_t before;
    int mode;
    mode_t after;
};
void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << std::oct << c.before << " with " << std::hex << c.mode << " -> " << std::oct << c.after;
}

class ChangeModes : public HostPaths, public ::testing::WithParamInterface<ModeCase> {};

// The file is addressed in capitals, so changeMode has to go through the same lookup as the other
// services.
TEST_P(ChangeModes, OnlyTheWritePermissionChanges) {
    std::string file = scratch.inDriveC("file.cfg");
    ASSERT_TRUE(scratch::writeText(file, "x"));
    ASSERT_EQ(::chmod(file.c_str(), GetParam().before), 0);
    EXPECT_EQ(platform::changeMode("C:\\FILE.CFG", GetParam().mode), 0);
    EXPECT_EQ(permissions(file), GetParam().after);
}

// ModeWrite adds the owner's write bit alone: 0444 becomes 0644, not 0666. ModeRead by itself
// clears all three write bits: 0664 becomes 0444. Read, execute and set-user-ID bits stay as they
// were, as 04444 to 04644 shows.
INSTANTIATE_TEST_SUITE_P(
    Modes, ChangeModes,
    ::testing::Values(ModeCase{0444, platform::ModeRead | platform::ModeWrite, 0644},
                      ModeCase{0400, platform::ModeRead | platform::ModeWrite, 0600},
                      ModeCase{0555, platform::ModeRead | platform::ModeWrite, 0755},
                      ModeCase{0644, platform::ModeRead | platform::ModeWrite, 0644},
                      ModeCase{04444, platform::ModeRead | platform::ModeWrite, 04644},
                      ModeCase{0664, platform::ModeRead, 0444}, ModeCase{0777, platform::ModeRead, 0555}));

// For a link the call reports success and leaves the target alone. Followed, the first call would
// have turned 0444 into 0644.
TEST_F(HostPaths, ChangeModeDoesNotFollowALink) {
    std::string target = scratch.inWork("target.txt");
    ASSERT_TRUE(scratch::writeText(target, "x"));
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    ASSERT_EQ(::symlink(target.c_str(), scratch.inDriveC("link.txt").c_str()), 0);
    EXPECT_EQ(platform::changeMode("C:\\link.txt", platform::ModeRead | platform::ModeWrite), 0);
    EXPECT_EQ(permissions(target), 0444u);
    EXPECT_EQ(platform::changeMode("C:\\link.txt", platform::ModeRead), 0);
    EXPECT_EQ(permissions(target), 0444u);
}

TEST_F(HostPaths, ChangeModeOfAMissingFileFails) {
    EXPECT_EQ(platform::changeMode("C:\\none", platform::ModeRead | platform::ModeWrite), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
}

// ---------------------------------------------------------------- remove, rename, make directory

TEST_F(HostPaths, RemoveFileRemovesALinkNotItsTarget) {
    // The link lies in drive C and its target in the working folder. Reading the target afterwards
    // shows that only the link went.
    std::string target = scratch.inWork("target.txt");
    ASSERT_TRUE(scratch::writeText(target, "keep me"));
    ASSERT_EQ(::symlink(target.c_str(), scratch.inDriveC("readme.txt").c_str()), 0);
    EXPECT_EQ(platform::removeFile("C:\\README.TXT"), 0);
    EXPECT_FALSE(scratch::exists(scratch.inDriveC("readme.txt")));
    EXPECT_EQ(contentOf("target.txt"), "keep me");
}

TEST_F(HostPaths, RemoveFileResults) {
    ASSERT_TRUE(scratch::writeText(scratch.inDriveC("f"), "x"));
    EXPECT_EQ(platform::removeFile("C:\\F"), 0);
    EXPECT_FALSE(scratch::exists(scratch.inDriveC("f")));
    EXPECT_EQ(platform::removeFile("C:\\f"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("folder")));
    // Linux answers unlink on a folder with an error of its own, EISDIR, which must reach the
    // caller as ErrorAccess.
    EXPECT_EQ(platform::removeFile("C:\\folder"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
    EXPECT_TRUE(scratch::isFolder(scratch.inDriveC("folder")));
}

TEST_F(HostPaths, RenameMovesAndReplaces) {
    ASSERT_TRUE(scratch::writeText(scratch.inWork("readme_eng.txt"), "readme"));
    ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("fv00demo")));
    ASSERT_TRUE(scratch::writeText(scratch.inDriveC("fv00demo/readme.txt"), "old"));
    // The source is relative, in another case and on Z:, and the target on C: already exists. The
    // move must cross the drive letters and replace the old text.
    EXPECT_EQ(platform::renameFile("README_ENG.TXT", "c:\\fv00demo\\readme.txt"), 0);
    EXPECT_FALSE(scratch::exists(scratch.inWork("readme_eng.txt")));
    EXPECT_EQ(contentOf("C:\\fv00demo\\readme.txt"), "readme");
    EXPECT_EQ(platform::renameFile("missing.txt", "C:\\x.txt"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    EXPECT_EQ(platform::renameFile("C:\\fv00demo\\readme.txt", "C:\\nothere\\readme.txt"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
}

// The new name, looked up without regard to case, would find the very file being renamed, and
// nothing would change. The spelling asked for has to win, and just one file may remain.
TEST_F(HostPaths, RenameCanChangeTheLetterCase) {
    ASSERT_TRUE(scratch::writeText(scratch.inDriveC("name.txt"), "x"));
    EXPECT_EQ(platform::renameFile("C:\\name.txt", "C:\\NAME.TXT"), 0);
    EXPECT_EQ(scratch::list(scratch.driveC()), std::vector<std::string>{"NAME.TXT"});
}

TEST_F(HostPaths, MakeDirectoryResults) {
    EXPECT_EQ(platform::makeDirectory("C:\\fv00demo"), 0);
    EXPECT_TRUE(scratch::isFolder(scratch.inDriveC("fv00demo")));
    EXPECT_EQ(platform::makeDirectory("C:\\fv00demo"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorExists);
    EXPECT_EQ(platform::makeDirectory("C:\\a\\b"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    // Both ".." are dropped at the drive's root, so the folder is made inside drive C's own
    // folder.
    EXPECT_EQ(platform::makeDirectory("C:\\..\\..\\clamped"), 0);
    EXPECT_TRUE(scratch::isFolder(scratch.inDriveC("clamped")));
}

TEST_F(HostPaths, ReadOnlyMediumIsAccessDenied) {
    std::string folder = scratch.inDriveC("cdrom");
    ASSERT_TRUE(scratch::makeFolders(folder));
    // Written while the folder can still be changed; the file is needed below for the refused
    // removal and for the read that must go on working.
    ASSERT_TRUE(scratch::writeText(folder + "/file", "x"));
    // Making the folder read-only takes a mount, which not every machine allows, so the test is
    // skipped there instead of failing. The host's error for a read-only file system must come out
    // as ErrorAccess.
    if (!scratch.readOnly(folder)) GTEST_SKIP() << "read-only mounts are not permitted here";
    EXPECT_EQ(platform::makeDirectory("C:\\cdrom\\x"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
    EXPECT_EQ(platform::openFile("C:\\cdrom\\new", "wb"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
    EXPECT_EQ(platform::removeFile("C:\\cdrom\\file"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
    EXPECT_EQ(contentOf("C:\\cdrom\\file"), "x");
}

}  // namespace
