// The system's own copy between two open streams (copyStreamRange), and the
// extractor and the packer on top of it, with that copy offered and without
// it: the bytes, the stream positions and every failure come out the same
// either way.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "files/package.h"
#include "os/linux/posix_host.h"
#include "platform/platform.h"
#include "tests/support/scratch.h"

namespace {

using scratch::Bytes;

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// A source stream that has been read from (so it holds buffered bytes past
// its position) and a destination stream with unwritten bytes in its buffer.
struct Streams {
    std::FILE* from = nullptr;
    std::FILE* to = nullptr;
    ~Streams() {
        if (from) std::fclose(from);
        if (to) std::fclose(to);
    }
    bool closeDestination() {
        const bool closed = std::fclose(to) == 0;
        to = nullptr;
        return closed;
    }
};

constexpr long SourceStart = 500;
constexpr char Prefix[] = "prefix.";

void openStreams(Streams& s, const char* source, const char* destination) {
    s.from = platform::openFile(source, "rb");
    ASSERT_NE(s.from, nullptr);
    char header[120];
    ASSERT_EQ(std::fread(header, 1, sizeof header, s.from), sizeof header);
    ASSERT_EQ(std::fseek(s.from, SourceStart, SEEK_SET), 0);
    s.to = platform::openFile(destination, "wb");
    ASSERT_NE(s.to, nullptr);
    ASSERT_EQ(std::fwrite(Prefix, 1, sizeof Prefix - 1, s.to), sizeof Prefix - 1);
}

class CopyRange : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override { ASSERT_TRUE(folder.valid()); }
    ScratchFolder folder;
};

TEST_P(CopyRange, CopiesFromBothStreamsPositionsAndLeavesThemAfterTheBytes) {
    const std::size_t count = GetParam();
    const Bytes source = scratch::randomBytes(SourceStart + count + 4096, 7);
    ASSERT_TRUE(scratch::writeFile(folder.inWork("source.bin"), source));
    Streams s;
    openStreams(s, "source.bin", "copy.bin");
    if (HasFatalFailure()) return;

    int64_t copied = -1;
    EXPECT_EQ(platform::copyStreamRange(s.from, s.to, static_cast<int64_t>(count), copied), platform::CopyRangeDone);
    EXPECT_EQ(copied, static_cast<int64_t>(count));
    EXPECT_EQ(std::ftell(s.from), SourceStart + static_cast<long>(count));
    EXPECT_EQ(std::ftell(s.to), static_cast<long>(sizeof Prefix - 1 + count));

    // Both streams go on from there as if they had done the copy themselves.
    unsigned char next[16];
    ASSERT_EQ(std::fread(next, 1, sizeof next, s.from), sizeof next);
    EXPECT_TRUE(Bytes(next, next + sizeof next) == slice(source, SourceStart + count, sizeof next));
    ASSERT_EQ(std::fwrite("tail", 1, 4, s.to), 4u);
    ASSERT_TRUE(s.closeDestination());

    Bytes expected(Prefix, Prefix + sizeof Prefix - 1);
    const Bytes body = slice(source, SourceStart, count);
    expected.insert(expected.end(), body.begin(), body.end());
    expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
    EXPECT_TRUE(scratch::readFile(folder.inWork("copy.bin")) == expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyRange, ::testing::Values(1, 4095, 65536, 65537, (3u << 20) + 5));

TEST(CopyRangeEnds, WithoutACountEverythingUpToTheSourcesEndIsCopied) {
    ScratchFolder folder;
    const Bytes source = scratch::randomBytes(300000, 8);
    ASSERT_TRUE(scratch::writeFile(folder.inWork("source.bin"), source));
    Streams s;
    openStreams(s, "source.bin", "copy.bin");
    if (HasFatalFailure()) return;

    int64_t copied = -1;
    EXPECT_EQ(platform::copyStreamRange(s.from, s.to, -1, copied), platform::CopyRangeDone);
    EXPECT_EQ(copied, static_cast<int64_t>(source.size()) - SourceStart);
    EXPECT_EQ(std::fgetc(s.from), EOF);
    ASSERT_TRUE(s.closeDestination());
    Bytes expected(Prefix, Prefix + sizeof Prefix - 1);
    const Bytes body = slice(source, SourceStart, source.size() - SourceStart);
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_TRUE(scratch::readFile(folder.inWork("copy.bin")) == expected);
}

// A source that ends early hands over to the caller, whose own read then
// meets the end: the caller tells a short source, as it always has.
TEST(CopyRangeEnds, ASourceShorterThanTheCountHandsOverAtItsEnd) {
    ScratchFolder folder;
    const Bytes source = scratch::randomBytes(100000, 9);
    ASSERT_TRUE(scratch::writeFile(folder.inWork("source.bin"), source));
    Streams s;
    openStreams(s, "source.bin", "copy.bin");
    if (HasFatalFailure()) return;

    const int64_t available = static_cast<int64_t>(source.size()) - SourceStart;
    int64_t copied = -1;
    EXPECT_EQ(platform::copyStreamRange(s.from, s.to, available + 1000, copied), platform::CopyRangeNotOffered);
    EXPECT_EQ(copied, available);
    unsigned char byte;
    EXPECT_EQ(std::fread(&byte, 1, 1, s.from), 0u);
    EXPECT_TRUE(std::feof(s.from));
    EXPECT_EQ(std::ftell(s.to), static_cast<long>(sizeof Prefix - 1 + available));
}

TEST(CopyRangeEnds, NothingAskedForIsDoneAtOnce) {
    ScratchFolder folder;
    ASSERT_TRUE(scratch::writeFile(folder.inWork("source.bin"), scratch::randomBytes(1000, 10)));
    Streams s;
    openStreams(s, "source.bin", "copy.bin");
    if (HasFatalFailure()) return;
    int64_t copied = -1;
    EXPECT_EQ(platform::copyStreamRange(s.from, s.to, 0, copied), platform::CopyRangeDone);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(std::ftell(s.from), SourceStart);
}

TEST(CopyRangeEnds, SwitchedOffItCopiesNothingAndMovesNothing) {
    ScratchFolder folder;
    ASSERT_TRUE(scratch::writeFile(folder.inWork("source.bin"), scratch::randomBytes(100000, 11)));
    hostposix::offerCopyRange(false);
    Streams s;
    openStreams(s, "source.bin", "copy.bin");
    if (HasFatalFailure()) return;
    int64_t copied = -1;
    EXPECT_EQ(platform::copyStreamRange(s.from, s.to, 5000, copied), platform::CopyRangeNotOffered);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(std::ftell(s.from), SourceStart);
    EXPECT_EQ(std::ftell(s.to), static_cast<long>(sizeof Prefix - 1));
}

// Source and destination on one small disk, so the kernel's copy runs
// between them until the disk is full.
TEST(CopyRangeEnds, AFullDiskIsAFailedWriteAndKeepsWhatWasWritten) {
    ScratchFolder folder;
    const std::string disk = folder.makeFolder("disk");
    if (!folder.smallTmpfs(disk, "256k")) GTEST_SKIP() << "tmpfs mounts are not permitted here";
    const Bytes source = scratch::randomBytes(160 * 1024, 12);
    ASSERT_TRUE(scratch::writeFile(disk + "/source.bin", source));
    std::FILE* from = platform::openFile((disk + "/source.bin").c_str(), "rb");
    std::FILE* to = platform::openFile((disk + "/copy.bin").c_str(), "wb");
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);

    int64_t copied = -1;
    const int result = platform::copyStreamRange(from, to, static_cast<int64_t>(source.size()), copied);
    std::fclose(from);
    std::fclose(to);
    EXPECT_EQ(result, platform::CopyRangeWriteFailed);
    EXPECT_LT(copied, static_cast<int64_t>(source.size()));
    const Bytes written = scratch::readFile(disk + "/copy.bin");
    EXPECT_EQ(static_cast<int64_t>(written.size()), copied);
    EXPECT_TRUE(written == slice(source, 0, written.size()));
}

// ---------------------------------------------------------------- the extractor, both ways

// Loose files across the copy block's edges, packed.
class ExtractBothWays : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        hostposix::offerCopyRange(GetParam());
        static const std::size_t sizes[] = {70000, 0, 1, 65535, 65536, 65537, 131072, 3, 200000, 12};
        for (int i = 0; i < FileTableSize; ++i) {
            if (isReadmeEntry(i)) continue;
            contents[i] = scratch::randomBytes(sizes[i % 10] + static_cast<std::size_t>(i), 100u + i);
            ASSERT_TRUE(scratch::writeFile(folder.inWork(FileTable[i].name), contents[i]));
        }
        ASSERT_TRUE(packFiles());
        ASSERT_TRUE(scratch::makeFolders(folder.inDriveC("out")));
    }
    std::string target(int entry) const { return std::string("c:\\out\\") + FileTable[entry].name; }
    std::string hostTarget(int entry) const { return folder.inDriveC(std::string("out/") + FileTable[entry].name); }
    int64_t offsetOf(int entry) const {
        PackageHeader header;
        for (int i = 0; i < FileTableSize; ++i) header.lengths[i] = static_cast<int32_t>(contents[i].size());
        return payloadOffset(header, entry);
    }

    ScratchFolder folder;
    Bytes contents[FileTableSize];
};

TEST_P(ExtractBothWays, EveryEntryComesOutWhole) {
    for (int i = 0; i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;
        bool sourceFault = false;
        EXPECT_TRUE(extractEntry(i, target(i).c_str(), sourceFault)) << i;
        EXPECT_TRUE(scratch::readFile(hostTarget(i)) == contents[i]) << i;
    }
}

// Cut 70000 bytes into entry 8 (200008 bytes): a source fault, and the
// file written holds only bytes of that entry, never more than the package.
TEST_P(ExtractBothWays, APackageCutShortIsASourceFaultAndWhatWasWrittenStays) {
    const int64_t cut = offsetOf(8) + 70000;
    std::filesystem::resize_file(folder.inWork(PackageFileName), static_cast<std::uintmax_t>(cut));
    bool sourceFault = false;
    EXPECT_TRUE(extractEntry(6, target(6).c_str(), sourceFault));
    EXPECT_TRUE(scratch::readFile(hostTarget(6)) == contents[6]);
    EXPECT_FALSE(extractEntry(8, target(8).c_str(), sourceFault));
    EXPECT_TRUE(sourceFault);
    const Bytes written = scratch::readFile(hostTarget(8));
    EXPECT_GE(written.size(), 65536u);
    EXPECT_LE(written.size(), 70000u);
    EXPECT_TRUE(written == slice(contents[8], 0, written.size()));
    sourceFault = false;
    EXPECT_FALSE(extractEntry(9, target(9).c_str(), sourceFault));
    EXPECT_TRUE(sourceFault);
}

// The package and the destinations share one small disk with room for
// 256 KiB beside the package: the entries fill it up.
TEST_P(ExtractBothWays, ADestinationThatFillsUpIsADestinationFault) {
    const Bytes package = scratch::readFile(folder.inWork(PackageFileName));
    const std::string disk = folder.makeFolder("disk");
    const std::size_t room = (package.size() / 4096 + 1) * 4096 + 256 * 1024;
    if (!folder.smallTmpfs(disk, std::to_string(room))) GTEST_SKIP() << "tmpfs mounts are not permitted here";
    ASSERT_TRUE(scratch::writeFile(disk + "/update.dat", package));
    const std::string packageOnDisk = disk + "/update.dat";
    const std::string destination = disk + "/large.bin";
    int filled = -1;
    for (int i = 0; i < FileTableSize && filled < 0; ++i) {
        if (isReadmeEntry(i)) continue;
        bool sourceFault = true;
        if (!extractEntryFrom(packageOnDisk.c_str(), i, (destination + std::to_string(i)).c_str(), sourceFault)) {
            EXPECT_FALSE(sourceFault) << i;
            filled = i;
        }
    }
    ASSERT_GE(filled, 0) << "the disk never filled up";
    const Bytes written = scratch::readFile(destination + std::to_string(filled));
    EXPECT_LT(written.size(), contents[filled].size());
    EXPECT_TRUE(written == slice(contents[filled], 0, written.size()));
}

// ---------------------------------------------------------------- the packer, both ways

// Loose files across the copy buffer's 1 MiB and the packer's 8 MiB pieces
// (after each of which it starts the package's write-back), packed with the
// system's copy and without it: the package is the header and the payloads,
// byte for byte, either way.
class PackBothWays : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        hostposix::offerCopyRange(GetParam());
    }
    ScratchFolder folder;
};

TEST_P(PackBothWays, ThePackageIsTheHeaderAndEveryPayloadExactly) {
    constexpr std::size_t MiB = 1 << 20;
    static const std::size_t sizes[] = {8 * MiB + 1, 0, 1, MiB - 1, MiB, MiB + 1, 8 * MiB, 3, 17 * MiB + 5, 12};
    Bytes expected(PackageHeaderSize);
    PackageHeader header;
    Bytes contents[FileTableSize];
    for (int i = 0; i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;
        // The large sizes once each; the rest small.
        const std::size_t size = i < 10 ? sizes[i] : 100 + static_cast<std::size_t>(i);
        contents[i] = scratch::randomBytes(size, 300u + i);
        header.lengths[i] = static_cast<int32_t>(size);
        ASSERT_TRUE(scratch::writeFile(folder.inWork(FileTable[i].name), contents[i]));
    }
    encodePackageHeader(header, expected.data());
    for (const Bytes& payload : contents) expected.insert(expected.end(), payload.begin(), payload.end());
    // Over an earlier, longer package: nothing of it is left at the end.
    ASSERT_TRUE(scratch::writeFile(folder.inWork(PackageFileName), scratch::randomBytes(expected.size() + 4096, 9)));

    ASSERT_TRUE(packFiles());
    const Bytes package = scratch::readFile(folder.inWork(PackageFileName));
    ASSERT_EQ(package.size(), expected.size());
    EXPECT_TRUE(package == expected);
}

INSTANTIATE_TEST_SUITE_P(Copies, PackBothWays, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("InsideTheSystem") : std::string("BufferedLoop");
                         });

INSTANTIATE_TEST_SUITE_P(Copies, ExtractBothWays, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("InsideTheSystem") : std::string("BufferedLoop");
                         });

}  // namespace
