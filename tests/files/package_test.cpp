// The file table, packFiles and extractEntry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#endif

#include <array>
#include <cctype>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "files/package.h"
#include "os/headless/headless_backend.h"
#include "platform/platform.h"
#include "tests/support/scratch.h"

namespace {

using scratch::Bytes;
using Sizes = std::array<std::size_t, FileTableSize>;

// Small distinct sizes for every entry (the readme's is not used).
Sizes smallSizes() {
    Sizes sizes{};
    for (int i = 0; i < FileTableSize; ++i) sizes[i] = 100 + 37 * static_cast<std::size_t>(i);
    return sizes;
}

int32_t headerSlot(const Bytes& package, int index) {
    uint32_t value = uint32_t(package[index * 4]) | uint32_t(package[index * 4 + 1]) << 8 |
                     uint32_t(package[index * 4 + 2]) << 16 | uint32_t(package[index * 4 + 3]) << 24;
    return static_cast<int32_t>(value);
}

void setHeaderSlot(Bytes& package, int index, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b) package[index * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
}

// The names in a folder that are the packer's temporary files, in any
// letter case.
std::vector<std::string> packerLeftovers(const std::string& folder) {
    const std::string prefix = PackageTemporaryPrefix;
    std::vector<std::string> found;
    for (const std::string& name : scratch::list(folder))
        if (::strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0) found.push_back(name);
    return found;
}

std::string temporaryName(int slot) {
    char name[PackageTemporaryNameSize];
    packageTemporaryName(slot, name);
    return name;
}

class Package : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.valid()); }

    // Writes the 29 loose files into the current directory (work()).
    void writeLooseFiles(const Sizes& sizes) {
        for (int i = 0; i < FileTableSize; ++i) {
            contents[i].clear();
            if (isReadmeEntry(i)) continue;
            contents[i] = scratch::randomBytes(sizes[i], 1000 + i);
            ASSERT_TRUE(scratch::writeFile(scratch.inWork(FileTable[i].name), contents[i]));
        }
    }

    // The destination folder C:\dest with its subfolders.
    void makeDestination() {
        ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("dest/data")));
        ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("dest/qstart")));
    }
    static std::string target(int index) {
        return std::string("C:\\dest") + FileTable[index].subfolder + FileTable[index].name;
    }
    std::string hostTarget(int index) const {
        std::string sub = FileTable[index].subfolder;
        for (char& c : sub) c = c == '\\' ? '/' : c;
        return scratch.driveC() + "/dest" + sub + FileTable[index].name;
    }

    int64_t offsetOf(int index) const {
        int64_t offset = PackageHeaderSize;
        for (int j = 0; j < index; ++j) {
            if (!isReadmeEntry(j)) offset += static_cast<int64_t>(contents[j].size());
        }
        return offset;
    }

    Bytes package() { return scratch::readFile(scratch.inWork(PackageFileName)); }
    void writePackage(const Bytes& bytes) { ASSERT_TRUE(scratch::writeFile(scratch.inWork(PackageFileName), bytes)); }

    ScratchFolder scratch;
    std::array<Bytes, FileTableSize> contents;
};

// ---------------------------------------------------------------- table

TEST(FileTableTest, IsExactlyTheSpecifiedTable) {
    const char* const expected[FileTableSize][2] = {
        {"fv0001.exe", "\\"},           {"ip.exe", "\\"},
        {"cpuinf32.dll", "\\data\\"},   {"hall_of_fame.bin", "\\"},
        {"euro.cfg", "\\data\\"},       {"events_eng.cfg", "\\data\\"},
        {"player_setup.cfg", "\\data\\"}, {"weather.cfg", "\\data\\"},
        {"arial_14.fnt", "\\data\\"},   {"arial_16.fnt", "\\data\\"},
        {"arial_18.fnt", "\\data\\"},   {"arial_narrow_10.fnt", "\\data\\"},
        {"arial_narrow_11.fnt", "\\data\\"}, {"trade_cond_24_bold.fnt", "\\data\\"},
        {"trade_cond_28_bold.fnt", "\\data\\"}, {"game.mbr", "\\data\\"},
        {"match.mbr", "\\data\\"},      {"language.ldb", "\\data\\"},
        {"ENG.qst", "\\qstart\\"},      {"readme.txt", "\\"},
        {"default_pic.rgn", "\\data\\"}, {"nimbo.rgn", "\\data\\"},
        {"logo.rgn", "\\data\\"},       {"small.t2k", "\\data\\"},
        {"medium.t2k", "\\data\\"},     {"large.t2k", "\\data\\"},
        {"symbol.ttf", "\\data\\"},     {"fancluburls.txt", "\\data\\"},
        {"pundit.cfg", "\\data\\"},     {"kio.rgn", "\\data\\"},
    };
    for (int i = 0; i < FileTableSize; ++i) {
        EXPECT_STREQ(FileTable[i].name, expected[i][0]) << i;
        EXPECT_STREQ(FileTable[i].subfolder, expected[i][1]) << i;
    }
    EXPECT_EQ(PackageHeaderSize, 120);
    EXPECT_STREQ(PackageFileName, "update.dat");
}

TEST(FileTableTest, OnlyIndex19IsTheReadme) {
    for (int i = 0; i < FileTableSize; ++i) EXPECT_EQ(isReadmeEntry(i), i == 19) << i;
    EXPECT_FALSE(isReadmeEntry(-1));
    EXPECT_FALSE(isReadmeEntry(30));
}

TEST(PackageHeaderTest, EncodesLittleEndianAndDecodesBack) {
    PackageHeader header;
    header.lengths[0] = 1000;
    header.lengths[1] = -2;
    header.lengths[29] = INT32_MAX;
    unsigned char bytes[PackageHeaderSize];
    encodePackageHeader(header, bytes);
    EXPECT_EQ(bytes[0], 0xE8);
    EXPECT_EQ(bytes[1], 0x03);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x00);
    EXPECT_EQ(bytes[4], 0xFE);
    EXPECT_EQ(bytes[7], 0xFF);
    EXPECT_EQ(bytes[116], 0xFF);
    EXPECT_EQ(bytes[119], 0x7F);
    PackageHeader back;
    decodePackageHeader(bytes, back);
    for (int i = 0; i < FileTableSize; ++i) EXPECT_EQ(back.lengths[i], header.lengths[i]);
}

TEST(PackageHeaderTest, OffsetsSkipTheReadmeAndRefuseNegativeLengths) {
    PackageHeader header;
    for (int i = 0; i < FileTableSize; ++i) header.lengths[i] = 10;
    header.lengths[19] = -5;  // the readme's slot means nothing
    EXPECT_EQ(payloadOffset(header, 0), 120);
    EXPECT_EQ(payloadOffset(header, 19), 120 + 190);
    EXPECT_EQ(payloadOffset(header, 20), 120 + 190);
    EXPECT_EQ(payloadOffset(header, 29), 120 + 280);
    EXPECT_EQ(packageLength(header), 120 + 290);
    header.lengths[5] = -1;
    EXPECT_EQ(payloadOffset(header, 5), 120 + 50);
    EXPECT_EQ(payloadOffset(header, 6), -1);
    EXPECT_EQ(packageLength(header), -1);
    for (int i = 0; i < FileTableSize; ++i) header.lengths[i] = INT32_MAX;
    EXPECT_EQ(payloadOffset(header, 29), 120 + 28 * int64_t(INT32_MAX));
}

// ---------------------------------------------------------------- round trip

TEST_F(Package, RoundTripIsByteIdentical) {
    Sizes sizes = smallSizes();
    sizes[0] = 0;
    sizes[1] = 1;
    sizes[2] = 65535;
    sizes[3] = 65536;
    sizes[4] = 65537;
    sizes[18] = 3 * 1024 * 1024 + 7;
    sizes[20] = 0;
    sizes[29] = 131072;
    writeLooseFiles(sizes);
    std::vector<std::string> before = scratch::list(scratch.work());
    ASSERT_TRUE(packFiles());

    Bytes bytes = package();
    ASSERT_EQ(static_cast<int64_t>(bytes.size()), offsetOf(FileTableSize));
    for (int i = 0; i < FileTableSize; ++i) {
        EXPECT_EQ(headerSlot(bytes, i), isReadmeEntry(i) ? 0 : static_cast<int32_t>(sizes[i])) << i;
        if (isReadmeEntry(i)) continue;
        Bytes payload(bytes.begin() + offsetOf(i), bytes.begin() + offsetOf(i) + static_cast<int64_t>(sizes[i]));
        EXPECT_TRUE(payload == contents[i]) << "payload " << i;
    }
    // Nothing but update.dat was added to the folder.
    before.push_back(PackageFileName);
    std::sort(before.begin(), before.end());
    EXPECT_EQ(scratch::list(scratch.work()), before);

    makeDestination();
    for (int i = 0; i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;
        bool sourceFault = false;
        ASSERT_TRUE(extractEntry(i, target(i).c_str(), sourceFault)) << i;
        bool ok = false;
        EXPECT_TRUE(scratch::readFile(hostTarget(i), &ok) == contents[i]) << "entry " << i;
        EXPECT_TRUE(ok);
    }
    EXPECT_FALSE(scratch::exists(scratch.inDriveC("dest/readme.txt")));
}

TEST_F(Package, HeaderIsLittleEndianAndTheReadmeSlotZero) {
    Sizes sizes = smallSizes();
    sizes[0] = 1000;
    sizes[1] = 0x11170;
    writeLooseFiles(sizes);
    ASSERT_TRUE(scratch::writeText(scratch.inWork("readme.txt"), "a loose readme is not packed"));
    ASSERT_TRUE(packFiles());
    Bytes bytes = package();
    ASSERT_GE(bytes.size(), 120u);
    EXPECT_EQ((Bytes{bytes[0], bytes[1], bytes[2], bytes[3]}), (Bytes{0xE8, 0x03, 0x00, 0x00}));
    EXPECT_EQ((Bytes{bytes[4], bytes[5], bytes[6], bytes[7]}), (Bytes{0x70, 0x11, 0x01, 0x00}));
    EXPECT_EQ((Bytes{bytes[76], bytes[77], bytes[78], bytes[79]}), (Bytes{0, 0, 0, 0}));
}

TEST_F(Package, LooseFilesAreFoundInAnyLetterCase) {
    writeLooseFiles(smallSizes());
    ASSERT_EQ(::rename(scratch.inWork("ENG.qst").c_str(), scratch.inWork("eng.qst").c_str()), 0);
    ASSERT_EQ(::rename(scratch.inWork("game.mbr").c_str(), scratch.inWork("GAME.MBR").c_str()), 0);
    ASSERT_TRUE(packFiles());
    makeDestination();
    bool sourceFault = false;
    ASSERT_TRUE(extractEntry(18, target(18).c_str(), sourceFault));
    EXPECT_TRUE(scratch::readFile(scratch.inDriveC("dest/qstart/ENG.qst")) == contents[18]);
}

TEST_F(Package, AllEmptyLooseFilesMakeAHeaderOnlyPackage) {
    Sizes sizes{};
    writeLooseFiles(sizes);
    ASSERT_TRUE(packFiles());
    Bytes bytes = package();
    EXPECT_EQ(bytes, Bytes(120, 0));
    makeDestination();
    ASSERT_TRUE(scratch::writeText(hostTarget(7), "an earlier file"));
    bool sourceFault = false;
    ASSERT_TRUE(extractEntry(7, target(7).c_str(), sourceFault));
    bool ok = false;
    EXPECT_TRUE(scratch::readFile(hostTarget(7), &ok).empty());
    EXPECT_TRUE(ok);
}

TEST_F(Package, PackingReplacesAnEarlierPackage) {
    writeLooseFiles(smallSizes());
    writePackage(Bytes(5000, 0xAA));
    ASSERT_TRUE(packFiles());
    EXPECT_EQ(static_cast<int64_t>(package().size()), offsetOf(FileTableSize));
    EXPECT_EQ(packerLeftovers(scratch.work()), std::vector<std::string>{});
}

// A pack killed while it wrote leaves its temporary file (in any slot, in
// any letter case once copied about); the next pack removes it.
TEST_F(Package, LeftoversOfAPackCutShortAreRemoved) {
    writeLooseFiles(smallSizes());
    writePackage(Bytes(5000, 0xAA));
    ASSERT_TRUE(scratch::writeText(scratch.inWork(temporaryName(0)), "left by a crash"));
    std::string upper = temporaryName(PackageTemporarySlots - 1);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(scratch::writeText(scratch.inWork(upper), "left by another crash"));
    ASSERT_TRUE(packFiles());
    EXPECT_EQ(static_cast<int64_t>(package().size()), offsetOf(FileTableSize));
    EXPECT_EQ(packerLeftovers(scratch.work()), std::vector<std::string>{});
}

// Files of the user's with the names a temporary file commonly has are none
// of the packer's business, whether the pack succeeds or fails.
TEST_F(Package, TheUsersTemporaryFilesSurviveAPack) {
    writeLooseFiles(smallSizes());
#ifdef _WIN32
    // One file whatever the letter case on Windows' file systems.
    const std::vector<std::string> users = {"UPDATE.DAT.TMP", "update.tmp", "update.dat.fvpack"};
#else
    const std::vector<std::string> users = {"update.dat.tmp", "UPDATE.DAT.TMP", "Update.Dat.Tmp", "update.tmp",
                                            "update.dat.fvpack"};
#endif
    for (const std::string& name : users) ASSERT_TRUE(scratch::writeText(scratch.inWork(name), "mine: " + name));
    ASSERT_TRUE(packFiles());
    ASSERT_EQ(::unlink(scratch.inWork(PackageFileName).c_str()), 0);
    ASSERT_TRUE(scratch::makeFolders(scratch.inWork("update.dat/keep")));
    EXPECT_FALSE(packFiles());  // update.dat is a folder: the new package can't take its place
    for (const std::string& name : users) {
        const std::string text = "mine: " + name;
        EXPECT_EQ(scratch::readFile(scratch.inWork(name)), Bytes(text.begin(), text.end())) << name;
    }
    EXPECT_EQ(packerLeftovers(scratch.work()), std::vector<std::string>{});
}

// Something at the first slot that can't be removed (a folder) is left as it
// is; the package is written in the next slot.
TEST_F(Package, AnUnremovableLeftoverIsPassedOver) {
    writeLooseFiles(smallSizes());
    ASSERT_TRUE(scratch::makeFolders(scratch.inWork(temporaryName(0) + "/keep")));
    ASSERT_TRUE(packFiles());
    EXPECT_EQ(static_cast<int64_t>(package().size()), offsetOf(FileTableSize));
    EXPECT_TRUE(scratch::isFolder(scratch.inWork(temporaryName(0) + "/keep")));
    EXPECT_EQ(packerLeftovers(scratch.work()), std::vector<std::string>{temporaryName(0)});
}

TEST_F(Package, ALinkAtTheTemporaryNameIsNotWrittenThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows: making a symbolic link needs a privilege; a file left at the name is another test";
#else
    writeLooseFiles(smallSizes());
    const std::string target = scratch.makeFolder("elsewhere") + "/precious";
    ASSERT_TRUE(scratch::writeText(target, "keep me"));
    for (int slot = 0; slot < PackageTemporarySlots; ++slot)
        ASSERT_EQ(::symlink(target.c_str(), scratch.inWork(temporaryName(slot)).c_str()), 0);
    ASSERT_TRUE(packFiles());
    EXPECT_EQ(static_cast<int64_t>(package().size()), offsetOf(FileTableSize));
    EXPECT_EQ(scratch::readFile(target), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(packerLeftovers(scratch.work()), std::vector<std::string>{});
#endif
}

// ---------------------------------------------------------------- readme slot

class ReadmeSlot : public Package, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ReadmeSlot, IsIgnoredByExtraction) {
    writeLooseFiles(smallSizes());
    ASSERT_TRUE(packFiles());
    Bytes bytes = package();
    setHeaderSlot(bytes, 19, GetParam());
    writePackage(bytes);
    makeDestination();
    for (int i : {18, 20, 21, 29}) {
        bool sourceFault = false;
        ASSERT_TRUE(extractEntry(i, target(i).c_str(), sourceFault)) << i;
        EXPECT_TRUE(scratch::readFile(hostTarget(i)) == contents[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, ReadmeSlot, ::testing::Values(0, 1, -1, 1000, 65536, INT32_MAX, INT32_MIN));

// ---------------------------------------------------------------- damaged packages

struct CutCase {
    int entry;       // the entry whose payload the cut falls in
    int64_t into;    // bytes of it that remain
};
void PrintTo(const CutCase& c, std::ostream* out) { *out << "entry " << c.entry << " + " << c.into; }

class CutShort : public Package, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutShort, EntriesBeforeTheCutExtractTheRestFailAsSourceFaults) {
    Sizes sizes = smallSizes();
    sizes[10] = 70000;
    writeLooseFiles(sizes);
    ASSERT_TRUE(packFiles());
    Bytes bytes = package();
    int64_t cut = offsetOf(GetParam().entry) + GetParam().into;
    ASSERT_LT(cut, static_cast<int64_t>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(cut));
    writePackage(bytes);
    makeDestination();
    for (int i = 0; i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;
        bool sourceFault = false;
        bool extracted = extractEntry(i, target(i).c_str(), sourceFault);
        if (offsetOf(i) + static_cast<int64_t>(contents[i].size()) <= cut) {
            EXPECT_TRUE(extracted) << i;
            EXPECT_TRUE(scratch::readFile(hostTarget(i)) == contents[i]) << i;
        } else {
            EXPECT_FALSE(extracted) << i;
            EXPECT_TRUE(sourceFault) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutShort,
                         ::testing::Values(CutCase{0, 0}, CutCase{0, 1}, CutCase{5, 0}, CutCase{10, 65536},
                                           CutCase{10, 65537}, CutCase{18, 17}, CutCase{20, 0}, CutCase{29, 1},
                                           CutCase{29, 100 + 37 * 29 - 1}));

class ShortPackage : public Package, public ::testing::WithParamInterface<int> {};

TEST_P(ShortPackage, FailsEveryExtraction) {
    writePackage(Bytes(static_cast<std::size_t>(GetParam()), 0));
    makeDestination();
    for (int i : {0, 1, 18, 20, 29}) {
        bool sourceFault = false;
        EXPECT_FALSE(extractEntry(i, target(i).c_str(), sourceFault)) << i;
        EXPECT_TRUE(sourceFault) << i;
        EXPECT_FALSE(scratch::exists(hostTarget(i))) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortPackage, ::testing::Values(0, 1, 4, 60, 119));

TEST_F(Package, AMissingPackageIsASourceFault) {
    makeDestination();
    bool sourceFault = false;
    EXPECT_FALSE(extractEntry(0, target(0).c_str(), sourceFault));
    EXPECT_TRUE(sourceFault);
    EXPECT_FALSE(scratch::exists(hostTarget(0)));
}

class NegativeLength : public Package, public ::testing::WithParamInterface<std::pair<int, int32_t>> {};

TEST_P(NegativeLength, IsADamagedPackageFoundBeforeTheDestinationIsTouched) {
    const int damaged = GetParam().first;
    writeLooseFiles(smallSizes());
    ASSERT_TRUE(packFiles());
    Bytes bytes = package();
    setHeaderSlot(bytes, damaged, GetParam().second);
    writePackage(bytes);
    makeDestination();
    for (int i = 0; i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;
        ASSERT_TRUE(scratch::writeText(hostTarget(i), "earlier install"));
        bool sourceFault = false;
        bool extracted = extractEntry(i, target(i).c_str(), sourceFault);
        if (i < damaged) {
            EXPECT_TRUE(extracted) << i;
            EXPECT_TRUE(scratch::readFile(hostTarget(i)) == contents[i]) << i;
        } else {
            EXPECT_FALSE(extracted) << i;
            EXPECT_TRUE(sourceFault) << i;
            Bytes left = scratch::readFile(hostTarget(i));
            EXPECT_EQ(std::string(left.begin(), left.end()), "earlier install") << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, NegativeLength,
                         ::testing::Values(std::make_pair(0, -1), std::make_pair(5, -1), std::make_pair(18, -65536),
                                           std::make_pair(20, INT32_MIN), std::make_pair(29, -1)));

TEST_F(Package, HugeLengthsAreSummedWithoutOverflow) {
    Bytes bytes(120 + 64, 0x55);
    for (int i = 0; i < FileTableSize; ++i) setHeaderSlot(bytes, i, INT32_MAX);
    writePackage(bytes);
    makeDestination();
    for (int i : {0, 1, 2, 28, 29}) {
        bool sourceFault = false;
        EXPECT_FALSE(extractEntry(i, target(i).c_str(), sourceFault)) << i;
        EXPECT_TRUE(sourceFault) << i;
    }
}

TEST_F(Package, IndexesWithoutPayloadAreRefused) {
    writeLooseFiles(smallSizes());
    ASSERT_TRUE(packFiles());
    makeDestination();
    for (int i : {19, -1, 30, INT32_MIN, INT32_MAX}) {
        bool sourceFault = false;
        EXPECT_FALSE(extractEntry(i, "C:\\dest\\x", sourceFault)) << i;
        EXPECT_TRUE(sourceFault) << i;
    }
    EXPECT_FALSE(scratch::exists(scratch.inDriveC("dest/x")));
}

// ---------------------------------------------------------------- destination faults

TEST_F(Package, AMissingDestinationFolderIsADestinationFault) {
    writeLooseFiles(smallSizes());
    ASSERT_TRUE(packFiles());
    bool sourceFault = true;
    EXPECT_FALSE(extractEntry(4, "C:\\nothere\\data\\euro.cfg", sourceFault));
    EXPECT_FALSE(sourceFault);
    EXPECT_FALSE(extractEntry(4, "Q:\\euro.cfg", sourceFault));  // no such drive
    EXPECT_FALSE(sourceFault);
}

TEST_F(Package, AFolderInTheDestinationsPlaceIsADestinationFault) {
    writeLooseFiles(smallSizes());
    ASSERT_TRUE(packFiles());
    makeDestination();
    ASSERT_TRUE(scratch::makeFolders(hostTarget(0)));
    bool sourceFault = true;
    EXPECT_FALSE(extractEntry(0, target(0).c_str(), sourceFault));
    EXPECT_FALSE(sourceFault);
}

TEST_F(Package, AReadOnlyDestinationIsADestinationFault) {
    writeLooseFiles(smallSizes());
    ASSERT_TRUE(packFiles());
    makeDestination();
    if (!scratch.readOnly(scratch.inDriveC("dest"))) GTEST_SKIP() << "read-only mounts are not permitted here";
    bool sourceFault = true;
    EXPECT_FALSE(extractEntry(4, target(4).c_str(), sourceFault));
    EXPECT_FALSE(sourceFault);
}

TEST_F(Package, AFullDiskIsADestinationFaultEvenWhenOnlyTheCloseFails) {
    Sizes sizes = smallSizes();
    sizes[2] = 200000;  // more than the disk holds
    sizes[3] = 3000;    // fits the copy buffer: only the close writes it out
    writeLooseFiles(sizes);
    ASSERT_TRUE(packFiles());
    ASSERT_TRUE(scratch::makeFolders(scratch.inDriveC("small")));
    if (!scratch.smallTmpfs(scratch.inDriveC("small"), "64k")) GTEST_SKIP() << "tmpfs mounts are not permitted here";
    bool sourceFault = true;
    EXPECT_FALSE(extractEntry(2, "C:\\small\\big.dll", sourceFault));
    EXPECT_FALSE(sourceFault);
    // Fill the disk, then a small entry's bytes can't be written at close.
    std::FILE* filler = std::fopen(scratch.inDriveC("small/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    Bytes block(4096, 1);
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    sourceFault = true;
    EXPECT_FALSE(extractEntry(3, "C:\\small\\hall.bin", sourceFault));
    EXPECT_FALSE(sourceFault);
}

TEST_F(Package, NoMemoryForTheCopyBufferIsADestinationFault) {
    writeLooseFiles(smallSizes());
    ASSERT_TRUE(packFiles());
    makeDestination();
    headless::failAllocation(0);
    bool sourceFault = true;
    EXPECT_FALSE(extractEntry(4, target(4).c_str(), sourceFault));
    headless::failAllocation(-1);
    EXPECT_FALSE(sourceFault);
    EXPECT_FALSE(scratch::exists(hostTarget(4)));
}

TEST_F(Package, TheExtractorNeedsOneAllocation) {
    Sizes sizes = smallSizes();
    sizes[4] = 300000;
    writeLooseFiles(sizes);
    ASSERT_TRUE(packFiles());
    makeDestination();
    headless::failAllocation(1);  // a second allocation would fail
    bool sourceFault = false;
    EXPECT_TRUE(extractEntry(4, target(4).c_str(), sourceFault));
    headless::failAllocation(-1);
    EXPECT_TRUE(scratch::readFile(hostTarget(4)) == contents[4]);
}

TEST_F(Package, TheDestinationIsTruncated) {
    writeLooseFiles(smallSizes());
    ASSERT_TRUE(packFiles());
    makeDestination();
    ASSERT_TRUE(scratch::writeFile(hostTarget(6), Bytes(100000, 7)));
    bool sourceFault = false;
    ASSERT_TRUE(extractEntry(6, target(6).c_str(), sourceFault));
    EXPECT_TRUE(scratch::readFile(hostTarget(6)) == contents[6]);
}

// ---------------------------------------------------------------- failed packs keep the old package

class FailedPack : public Package {
protected:
    void SetUp() override {
        Package::SetUp();
        writeLooseFiles(smallSizes());
        oldPackage = scratch::randomBytes(777, 42);
        writePackage(oldPackage);
    }
    void expectOldPackageKept() {
        EXPECT_TRUE(package() == oldPackage);
        EXPECT_EQ(packerLeftovers(scratch.work()), std::vector<std::string>{});
    }
    Bytes oldPackage;
};

TEST_F(FailedPack, AMissingLooseFile) {
    for (int missing : {0, 18, 29}) {
        std::string path = scratch.inWork(FileTable[missing].name);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        EXPECT_FALSE(packFiles()) << missing;
        expectOldPackageKept();
        ASSERT_TRUE(scratch::writeFile(path, contents[missing]));
    }
}

TEST_F(FailedPack, ALooseFileOf2GiB) {
    std::string path = scratch.inWork(FileTable[12].name);
    ASSERT_TRUE(scratch::setFileSize(path, int64_t(1) << 31));
    EXPECT_FALSE(packFiles());
    expectOldPackageKept();
}

TEST_F(FailedPack, ALooseFileThatIsAFolder) {
    std::string path = scratch.inWork(FileTable[3].name);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_TRUE(scratch::makeFolders(path));
    EXPECT_FALSE(packFiles());
    expectOldPackageKept();
}

TEST_F(FailedPack, NoMemoryForTheCopyBuffer) {
    headless::failAllocation(0);
    EXPECT_FALSE(packFiles());
    headless::failAllocation(-1);
    expectOldPackageKept();
}

TEST_F(FailedPack, AReadOnlyFolder) {
    if (!scratch.readOnly(scratch.work())) GTEST_SKIP() << "read-only mounts are not permitted here";
    EXPECT_FALSE(packFiles());
    expectOldPackageKept();
}

TEST_F(FailedPack, AFullDisk) {
    // The same source folder on a small disk: the old package and the loose
    // files fit, a second package does not.
    std::string small = scratch.makeFolder("small");
    if (!scratch.smallTmpfs(small, "1m")) GTEST_SKIP() << "tmpfs mounts are not permitted here";
    ASSERT_EQ(::chdir(small.c_str()), 0);
    Sizes sizes = smallSizes();
    sizes[8] = 600 * 1024;
    for (int i = 0; i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;
        ASSERT_TRUE(scratch::writeFile(small + "/" + FileTable[i].name, scratch::randomBytes(sizes[i], i)));
    }
    ASSERT_TRUE(scratch::writeFile(small + "/update.dat", oldPackage));
    std::vector<std::string> before = scratch::list(small);
    EXPECT_FALSE(packFiles());
    EXPECT_TRUE(scratch::readFile(small + "/update.dat") == oldPackage);
    EXPECT_EQ(scratch::list(small), before);
}

// An update.dat the user may not write stays as it is, as when it is opened
// for writing in place, even in a folder where a new file could be renamed
// over it. Permissions bind only a user other than root: as root, the pack
// runs in a child process that has become the unprivileged user first.
TEST_F(FailedPack, APackageTheUserMayNotWrite) {
    ASSERT_EQ(platform::changeMode(PackageFileName, platform::ModeRead), 0);
#ifdef _WIN32
    EXPECT_FALSE(packFiles());
#else
    for (const std::string& folder : {scratch.root(), scratch.work()}) ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0) {
            constexpr uid_t Nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
                ::setresuid(Nobody, Nobody, Nobody) != 0)
                ::_exit(3);
        }
        // The folder itself takes new files: only the package's own
        // permission stands in the way.
        const int probe = ::open("probe", O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (probe < 0 || ::close(probe) != 0 || ::unlink("probe") != 0) ::_exit(4);
        ::_exit(packFiles() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: packed over it; 3: could not become another user; 4: folder not writable";
#endif
    expectOldPackageKept();
    platform::changeMode(PackageFileName, platform::ModeRead | platform::ModeWrite);
}

TEST_F(FailedPack, APackageThatCannotBeReplaced) {
    ASSERT_EQ(::unlink(scratch.inWork(PackageFileName).c_str()), 0);
    ASSERT_TRUE(scratch::makeFolders(scratch.inWork("update.dat/keep")));
    EXPECT_FALSE(packFiles());
    EXPECT_TRUE(scratch::isFolder(scratch.inWork("update.dat/keep")));
    EXPECT_EQ(packerLeftovers(scratch.work()), std::vector<std::string>{});
}

}  // namespace
