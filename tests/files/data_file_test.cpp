// BaseDirectory and DataFile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "os/headless/headless_backend.h"
#include "platform/platform.h"
#include "tests/support/long_names.h"
#include "tests/support/scratch.h"

namespace {

using scratch::Bytes;

// Runs BaseDirectory and DataFile against real files on a scratch drive C:. SetUp makes the folder
// setup there and makes it the current directory of the process, so a BaseDirectory built
// afterwards captures "C:\setup", while file() gives the host path of a name in that same folder.
// A test writes a file by host path, opens it through DataFile by its DOS name, and often closes
// it and reads the bytes back. The parameterised fixtures derive from this one and run the same
// steps over tables of modes, byte orders and long folder names. The order matters: chdir first,
// then the BaseDirectory, then the open.
class DataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.valid());
        ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("setup")));
        ASSERT_EQ(::chdir(scratch.inDriveC("setup").c_str()), 0);
    }
    // Gives the host form of the path, for the scratch helpers and system calls; DataFile::open
    // takes the bare name instead and joins it to the BaseDirectory. The name may hold further
    // parts, separated by '/'.
    std::string file(const std::string& name) { return scratch.inDriveC("setup/" + name); }
    ScratchFolder scratch;
};

// ---------------------------------------------------------------- base directory

TEST_F(DataFiles, BaseDirectoryIsTheCurrentDirectory) {
    BaseDirectory base;
    EXPECT_STREQ(base.path(), "C:\\setup");
    // The process moves after base was built. The old object must keep its path, and a second one
    // built now must see the new folder.
    ASSERT_EQ(::chdir(scratch.driveC().c_str()), 0);
    EXPECT_STREQ(base.path(), "C:\\setup");  // captured once
    BaseDirectory root;
    // The drive root comes without a trailing backslash, just as a folder does, so one backslash
    // joins a name to either: "C:" gives "C:\arial_14.fnt".
    EXPECT_STREQ(root.path(), "C:");
}

TEST_F(DataFiles, OpensByBareNameInTheStartDirectoryAndAtTheDriveRoot) {
    // The same name exists in both folders with different text, so the text read tells which
    // folder the open used.
    ASSERT_TRUE(scratch::writeText(file("arial_14.fnt"), "in setup"));
    ASSERT_TRUE(scratch::writeText(scratch.inDriveC("arial_14.fnt"), "at root"));
    // Eight characters for "in setup" and a zero behind them, since readBlock is asked for the
    // characters alone and the comparison needs a terminator.
    char text[9] = {};
    {
        BaseDirectory base;
        DataFile data;
        ASSERT_TRUE(data.open(base, "arial_14.fnt", 0, 2));
        ASSERT_TRUE(data.readBlock(text, 8));
        EXPECT_STREQ(text, "in setup");
    }
    ASSERT_EQ(::chdir(scratch.driveC().c_str()), 0);
    BaseDirectory base;
    DataFile data;
    ASSERT_TRUE(data.open(base, "arial_14.fnt", 0, 2));
    // "at root" is one character shorter than "in setup". Without clearing, the old 'p' would stay
    // in the eighth byte and the comparison would see "at rootp".
    std::memset(text, 0, sizeof text);
    ASSERT_TRUE(data.readBlock(text, 7));
    EXPECT_STREQ(text, "at root");
}

TEST_F(DataFiles, NamesMayHoldFurtherParts) {
    ASSERT_TRUE(scratch::makeFolders(file("Fonts")));
    ASSERT_TRUE(scratch::writeText(file("Fonts/A.fnt"), "abcd"));
    BaseDirectory base;
    DataFile data;
    // The name differs from the host's "Fonts/A.fnt" in both case and separator, so the open must
    // match it the way DOS names match.
    ASSERT_TRUE(data.open(base, "fonts\\a.fnt", 0, 2));
    int32_t value = 0;
    EXPECT_TRUE(data.readInt32(value));
}

TEST_F(DataFiles, AFailedDirectoryQueryLeavesThePathEmpty) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows: a process's current directory cannot be removed, so the query does not fail this way";
#endif
    std::string gone = scratch.inDriveC("gone");
    ASSERT_TRUE(scratch::makeFolders(gone));
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    // The folder is removed while it is the current directory, which makes the query for the
    // current directory fail.
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    BaseDirectory base;
    // An empty string reports a failed query. A null path is a different state, that of a
    // BaseDirectory whose allocation failed, as ABaseDirectoryWithoutStateOpensNothing shows.
    ASSERT_NE(base.path(), nullptr);
    EXPECT_STREQ(base.path(), "");
}

// ---------------------------------------------------------------- the modes table

struct ModeCase {
    int32_t mode;
    // Covers readInt32 and readBlock alike; the test expects the same answer from both.
    bool reads;
    bool writes;
    const char* contentAfterWrite;  // the file "01234" after open, a write of 'x' if allowed, close
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << "mode " << c.mode; }

class Modes : public DataFiles, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Modes, AllowWhatTheTableAllows) {
    const ModeCase& c = GetParam();
    ASSERT_TRUE(scratch::writeText(file("data.bin"), "01234"));
    BaseDirectory base;
    DataFile data;
    ASSERT_TRUE(data.open(base, "data.bin", 0, c.mode));
    // In mode 0 this is the value a closed file gives as well, so openMode alone does not tell an
    // open mode 0 file from a closed one.
    EXPECT_EQ(data.openMode(), c.mode);
    int32_t value = 0;
    EXPECT_EQ(data.readInt32(value), c.reads);
    if (c.reads) {
        // With byte order 0 the first byte of the file is the lowest: "0123" is 30 31 32 33 in hex
        // and reads as 0x33323130.
        EXPECT_EQ(value, int32_t('0' | '1' << 8 | '2' << 16 | '3' << 24));
    }
    char block[1] = {};
    EXPECT_EQ(data.readBlock(block, 1), c.reads);  // the byte after the integer
    if (c.reads) {
        EXPECT_EQ(block[0], '4');
    }
    // The write comes after the reads, so in mode 4 the stream stands at the end of the five bytes
    // and 'x' lands behind them.
    EXPECT_EQ(data.writeByte('x'), c.writes);
    data.close();
    EXPECT_EQ(data.openMode(), 0);
    bool ok = false;
    Bytes bytes = scratch::readFile(file("data.bin"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.contentAfterWrite);
}

// Mode 1 permits neither reads nor writes, yet opening in it empties the file, and mode 3 empties
// it before the write. Modes 0 and 2 leave the bytes alone, and mode 4 adds to them.
INSTANTIATE_TEST_SUITE_P(Table, Modes,
                         ::testing::Values(ModeCase{0, false, false, "01234"}, ModeCase{1, false, false, ""},
                                           ModeCase{2, true, false, "01234"}, ModeCase{3, false, true, "x"},
                                           ModeCase{4, true, true, "01234x"}));

TEST_F(DataFiles, ModeFourReadsAndWritesInTurn) {
    ASSERT_TRUE(scratch::writeText(file("data.bin"), "abcdef"));
    BaseDirectory base;
    DataFile data;
    ASSERT_TRUE(data.open(base, "data.bin", 0, 4));
    char block[3] = {};
    // Leaves the stream at offset 2. The writes below still go to the end of the file: the result
    // is "abcdefZY" and not "abZYef".
    ASSERT_TRUE(data.readBlock(block, 2));
    EXPECT_STREQ(block, "ab");
    EXPECT_TRUE(data.writeByte('Z'));
    // 'Y' is 0x59, so the argument is 0x159 and the byte stored is 0x59 again.
    EXPECT_TRUE(data.writeByte('Y' + 0x100));  // the low byte only
    data.close();
    Bytes bytes = scratch::readFile(file("data.bin"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefZY");
}

class BadModes : public DataFiles, public ::testing::WithParamInterface<int32_t> {};

TEST_P(BadModes, OpenNothing) {
    BaseDirectory base;
    DataFile data;
    EXPECT_FALSE(data.open(base, "new.bin", 0, GetParam()));
    // A missing file would make a read mode fail too. That nothing was created shows the mode is
    // refused before the file system is touched.
    EXPECT_FALSE(scratch::exists(file("new.bin")));
    EXPECT_EQ(data.openMode(), 0);
    EXPECT_EQ(data.byteOrder(), 0);
}

// The valid modes are 0 to 4. The list holds the neighbours on both sides, some values further off
// and the two ends of the 32-bit range.
INSTANTIATE_TEST_SUITE_P(Invalid, BadModes, ::testing::Values(5, -1, 6, 100, INT32_MIN, INT32_MAX));

TEST_F(DataFiles, ByteOrderWithModeFourFailsAfterCreatingTheFile) {
    BaseDirectory base;
    DataFile data;
    // A byte order other than 0 does not go with mode 4, but the refusal comes after the file was
    // opened for appending. The caller gets false and an empty file stays behind.
    EXPECT_FALSE(data.open(base, "created.bin", 1, 4));
    EXPECT_TRUE(scratch::exists(file("created.bin")));
    EXPECT_TRUE(scratch::readFile(file("created.bin")).empty());
    EXPECT_EQ(data.openMode(), 0);
    EXPECT_EQ(data.byteOrder(), 0);
    int32_t value;
    EXPECT_FALSE(data.readInt32(value));
    // An existing file keeps its bytes.
    ASSERT_TRUE(scratch::writeText(file("kept.bin"), "kept"));
    EXPECT_FALSE(data.open(base, "kept.bin", 2, 4));
    Bytes bytes = scratch::readFile(file("kept.bin"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "kept");
    // The DataFile is closed and can open again.
    EXPECT_TRUE(data.open(base, "kept.bin", 2, 2));
    EXPECT_EQ(data.byteOrder(), 2);
}

TEST_F(DataFiles, OpenFailsForAMissingFileWithReadModes) {
    BaseDirectory base;
    DataFile data;
    EXPECT_FALSE(data.open(base, "missing.fnt", 0, 2));
    // Mode 0 allows no transfer at all, but like mode 2 it needs the file to exist.
    EXPECT_FALSE(data.open(base, "missing.fnt", 0, 0));
    EXPECT_EQ(data.openMode(), 0);
}

// ---------------------------------------------------------------- byte order

struct OrderCase {
    uint8_t byteOrder;
    uint32_t expected;
};
// The cast makes the stream print a number; a uint8_t would be written as a character.
void PrintTo(const OrderCase& c, std::ostream* out) { *out << "byteOrder " << int(c.byteOrder); }

class ByteOrders : public DataFiles, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ByteOrders, ReadIntegers) {
    // Two integers. The first has four different bytes, so any wrong order shows. The second tests
    // the sign: FF FF FF 7F is INT32_MAX with the lowest byte first and 0xFFFFFF7F, or -129, with
    // the highest first.
    ASSERT_TRUE(scratch::writeFile(file("order.bin"), Bytes{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0x7F}));
    BaseDirectory base;
    DataFile data;
    ASSERT_TRUE(data.open(base, "order.bin", GetParam().byteOrder, 2));
    EXPECT_EQ(data.byteOrder(), GetParam().byteOrder);
    int32_t value = 0;
    ASSERT_TRUE(data.readInt32(value));
    EXPECT_EQ(static_cast<uint32_t>(value), GetParam().expected);
    ASSERT_TRUE(data.readInt32(value));
    EXPECT_EQ(value, GetParam().byteOrder == 2 ? int32_t(0xFFFFFF7F) : INT32_MAX);
}

// Of the values tried, 2 alone reads the highest byte first. The others, 3 and 255 among them,
// behave like 0, and byteOrder() still returns the value that was passed in.
INSTANTIATE_TEST_SUITE_P(Orders, ByteOrders,
                         ::testing::Values(OrderCase{0, 0x04030201}, OrderCase{1, 0x04030201},
                                           OrderCase{2, 0x01020304}, OrderCase{3, 0x04030201},
                                           OrderCase{255, 0x04030201}));

// ---------------------------------------------------------------- refusals and short reads

TEST_F(DataFiles, RefusedTransfersLeaveBuffersAndStreamAlone) {
    struct Case {
        int32_t mode;
        const char* before;  // the file's content before the open; nullptr: missing
        bool reads;          // readBlock and readInt32 allowed
        bool writes;         // writeByte allowed
        const char* after;
    };
    const Case cases[] = {
        {3, nullptr, false, true, "k"},  // reads refused; the buffers keep their bytes
        {2, "abcdefgh", true, false, "abcdefgh"},  // the refused write does not move the stream
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // Clears what the previous case left, so that nullptr really means a missing file. The
        // result is ignored because there may be nothing to remove.
        std::remove(file("data.bin").c_str());
        if (c.before != nullptr) {
            ASSERT_TRUE(scratch::writeText(file("data.bin"), c.before));
        }
        BaseDirectory base;
        DataFile data;
        ASSERT_TRUE(data.open(base, "data.bin", 0, c.mode));
        // The write is tried before the reads: had the refused write in mode 2 moved the stream by
        // a byte, the block below would read "bcde" instead of "abcd".
        EXPECT_EQ(data.writeByte('k'), c.writes);
        // Filled beforehand so that a refused read can be seen to leave the buffer untouched; the
        // 77 below does the same for the integer.
        char block[5] = {'w', 'x', 'y', 'z', '\0'};
        EXPECT_EQ(data.readBlock(block, 4), c.reads);
        EXPECT_STREQ(block, c.reads ? "abcd" : "wxyz");
        int32_t value = 77;
        EXPECT_EQ(data.readInt32(value), c.reads);
        EXPECT_EQ(value, c.reads ? int32_t('e' | 'f' << 8 | 'g' << 16 | 'h' << 24) : 77);
        data.close();
        Bytes bytes = scratch::readFile(file("data.bin"));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.after);
    }
}

TEST_F(DataFiles, ShortReadsFailKeepingTheBytesRead) {
    ASSERT_TRUE(scratch::writeText(file("short.bin"), "0123456789"));
    BaseDirectory base;
    DataFile data;
    ASSERT_TRUE(data.open(base, "short.bin", 0, 2));
    char skip[4];
    ASSERT_TRUE(data.readBlock(skip, 4));
    char block[11] = {};
    // Six of the ten bytes remain after the skip. The call fails because it cannot deliver ten,
    // but the six it did read are in the buffer.
    EXPECT_FALSE(data.readBlock(block, 10));
    EXPECT_EQ(std::string(block), "456789");
    // The stream is at its end by now, and a length of zero still succeeds. A negative length is
    // refused.
    EXPECT_TRUE(data.readBlock(block, 0));
    EXPECT_FALSE(data.readBlock(block, -1));
}

TEST_F(DataFiles, AShortIntegerFails) {
    ASSERT_TRUE(scratch::writeFile(file("three.bin"), Bytes{1, 2, 3}));
    BaseDirectory base;
    DataFile data;
    ASSERT_TRUE(data.open(base, "three.bin", 0, 2));
    int32_t value = 5;
    EXPECT_FALSE(data.readInt32(value));
}

TEST_F(DataFiles, TransfersOnAClosedFileFail) {
    DataFile data;
    int32_t value;
    char block[1];
    EXPECT_FALSE(data.readInt32(value));
    EXPECT_FALSE(data.readBlock(block, 1));
    EXPECT_FALSE(data.writeByte(1));
    data.close();
    data.close();
    EXPECT_EQ(data.openMode(), 0);
    EXPECT_EQ(data.byteOrder(), 0);
}

TEST_F(DataFiles, CloseTwiceIsHarmless) {
    ASSERT_TRUE(scratch::writeText(file("f.bin"), "x"));
    BaseDirectory base;
    DataFile data;
    // Opened with byte order 2, so that the 0 expected after closing proves a reset and not a
    // value that was 0 from the start.
    ASSERT_TRUE(data.open(base, "f.bin", 2, 2));
    data.close();
    data.close();
    EXPECT_EQ(data.openMode(), 0);
    EXPECT_EQ(data.byteOrder(), 0);
}

TEST_F(DataFiles, AnOpenDataFileIsNotOpenedAgain) {
    ASSERT_TRUE(scratch::writeText(file("a.bin"), "aaaa"));
    ASSERT_TRUE(scratch::writeText(file("b.bin"), "bbbb"));
    BaseDirectory base;
    DataFile data;
    ASSERT_TRUE(data.open(base, "a.bin", 0, 2));
    // The second open has to fail without disturbing the first file: the block read afterwards
    // still comes from a.bin, starting at its first byte.
    EXPECT_FALSE(data.open(base, "b.bin", 0, 2));
    char block[5] = {};
    ASSERT_TRUE(data.readBlock(block, 4));
    EXPECT_STREQ(block, "aaaa");
}

// ---------------------------------------------------------------- path length

TEST_F(DataFiles, JoinedPathsOfUpTo499CharactersOpen) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows: the C runtime's paths end at 259 characters (MAX_PATH), so no such file can be made; "
                    "OverlongNamesAreRefusedWithoutOverrun holds the refusal";
#endif
    // "C:\setup" (8) + "\" + name: a name of 490 characters makes 499.
    std::string name, hostPath = scratch.inDriveC("setup");
    // Each round adds 60 characters, 59 letters and a backslash, while the name is shorter than
    // 429. It stops at 480 after eight rounds, and the last part gets the ten characters missing
    // to 490. The last part is at most 61 characters for any start, well within a file name's
    // limit.
    while (name.size() < 490 - 61) {
        std::string part(59, 'd');
        name += part + "\\";
        hostPath += "/" + part;
    }
    std::string last(490 - name.size(), 'f');
    ASSERT_TRUE(scratch::makeFolders(hostPath));
    ASSERT_TRUE(scratch::writeText(hostPath + "/" + last, "deep"));
    // The file with the longer name really exists, so the refusal below is due to the length and
    // not to a missing file.
    ASSERT_TRUE(scratch::writeText(hostPath + "/" + last + "g", "deeper"));
    BaseDirectory base;
    ASSERT_STREQ(base.path(), "C:\\setup");
    DataFile data;
    EXPECT_TRUE(data.open(base, (name + last).c_str(), 0, 2));
    data.close();
    EXPECT_FALSE(data.open(base, (name + last + "g").c_str(), 0, 2));  // 500 with the terminator: refused
    EXPECT_EQ(data.openMode(), 0);
}

TEST_F(DataFiles, OverlongNamesAreRefusedWithoutOverrun) {
    BaseDirectory base;
    DataFile data;
    std::string name(5000, 'n');
    // Mode 3 creates missing files, so an empty folder afterwards shows that no file was made
    // under a shortened name either.
    EXPECT_FALSE(data.open(base, name.c_str(), 0, 3));
    EXPECT_TRUE(scratch::list(scratch.inDriveC("setup")).empty());
}

// The folder's letters take two, three or four bytes each: the limits count
// characters, so such a folder holds as many as an ASCII one. At 250
// characters a font opens in it; a base directory of 497 characters joins a
// one-letter name to 499 and opens it, and refuses a two-letter one; 499
// characters are the whole folder still, 500 are too long.
class LongBaseDirectories : public DataFiles, public ::testing::WithParamInterface<longnames::Script> {
protected:
    // Drive C:'s folder of `characters` characters in "C:\..." form; it
    // becomes the current directory.
    std::string enterFolderOf(std::size_t characters) {
        // The three characters subtracted are "C:\", so the returned path has exactly the length
        // asked for.
        const std::string relative = longnames::pathOfLetters(GetParam().letters, characters - 3, '\\');
        std::string host = relative;
        for (char& c : host)
            if (c == '\\') c = '/';
        host = scratch.inDriveC(host);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(scratch::makeFolders(host));
        EXPECT_EQ(::chdir(host.c_str()), 0);
        hostFolder = host;
        return "C:\\" + relative;
    }
    std::string hostFolder;
};

std::vector<longnames::Script> baseDirectoryScripts() {
    std::vector<longnames::Script> scripts(std::begin(longnames::Scripts), std::end(longnames::Scripts));
    scripts.push_back({"BeyondTheBmp", "\xF0\xA0\x80\x8B\xF0\xA0\x82\x89\xF0\xA0\x83\x8C\xF0\xA1\x88\xBD"});  // four bytes each
    return scripts;
}

TEST_P(LongBaseDirectories, HoldUpTo499CharactersWhateverTheirBytes) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows: the scratch folders are made by ANSI names; the Wine desktop tests start the program "
                    "from such folders";
#endif
    {
        // Each block enters a folder of its own and builds a new BaseDirectory there, since an
        // existing one would keep the path it captured earlier.
        const std::string folder = enterFolderOf(250);
        ASSERT_TRUE(scratch::writeText(hostFolder + "/trade_cond_24_bold.fnt", "font"));
        BaseDirectory base;
        EXPECT_EQ(std::string(base.path()), folder);
        DataFile data;
        // The name has 22 characters, so the joined path has 250 + 1 + 22 = 273, while its bytes
        // are a multiple of that in these scripts.
        ASSERT_TRUE(data.open(base, "trade_cond_24_bold.fnt", 0, 2));
        char text[5] = {};
        ASSERT_TRUE(data.readBlock(text, 4));
        EXPECT_STREQ(text, "font");
    }
    {
        const std::string folder = enterFolderOf(497);
        ASSERT_TRUE(scratch::writeText(hostFolder + "/a", "a"));
        ASSERT_TRUE(scratch::writeText(hostFolder + "/ab", "ab"));
        BaseDirectory base;
        EXPECT_EQ(std::string(base.path()), folder);
        DataFile data;
        EXPECT_TRUE(data.open(base, "a", 0, 2));  // 499 characters
        data.close();
        EXPECT_FALSE(data.open(base, "ab", 0, 2));  // 500
    }
    {
        const std::string folder = enterFolderOf(499);
        BaseDirectory base;
        EXPECT_EQ(std::string(base.path()), folder);
    }
    // One character beyond the limit, the path is left empty, the same result as a failed query,
    // and not cut off.
    enterFolderOf(500);
    BaseDirectory base;
    EXPECT_STREQ(base.path(), "");
}

// GoogleTest builds the test names from the labels, which therefore have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, LongBaseDirectories, ::testing::ValuesIn(baseDirectoryScripts()),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- without state

TEST_F(DataFiles, ADataFileWithoutStateFailsEverything) {
    ASSERT_TRUE(scratch::writeText(file("f.bin"), "abcd"));
    BaseDirectory base;
    // The failure is armed just around the constructor and switched off again with -1. The
    // BaseDirectory was built before, so the failures below come from the DataFile alone.
    headless::failAllocation(0);
    DataFile data;
    headless::failAllocation(-1);
    EXPECT_FALSE(data.open(base, "f.bin", 0, 2));
    int32_t value;
    char block[1];
    EXPECT_FALSE(data.readInt32(value));
    EXPECT_FALSE(data.readBlock(block, 1));
    EXPECT_FALSE(data.writeByte(1));
    data.close();
    EXPECT_EQ(data.openMode(), 0);
    EXPECT_EQ(data.byteOrder(), 0);
}

TEST_F(DataFiles, ABaseDirectoryWithoutStateOpensNothing) {
    ASSERT_TRUE(scratch::writeText(file("f.bin"), "abcd"));
    headless::failAllocation(0);
    BaseDirectory base;
    headless::failAllocation(-1);
    EXPECT_EQ(base.path(), nullptr);
    DataFile data;
    EXPECT_FALSE(data.open(base, "f.bin", 0, 2));
    // Mode 3 would create the file if the open got as far as the file system, so its absence shows
    // that the missing state stops the open first.
    EXPECT_FALSE(data.open(base, "new.bin", 0, 3));
    EXPECT_FALSE(scratch::exists(file("new.bin")));
}

}  // namespace
