// The file services that put what was written on stable storage, and the
// free space they report, on the host's own file systems.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tests/support/scratch.h"

namespace {

constexpr uint64_t KiB = 1024;

TEST(FreeSpace, ATmpfsOfOneMebibyteReportsItsRoomAndLosesWhatAFileTakes) {
    ScratchFolder folder;
    const std::string disk = folder.makeFolder("disk");
    if (!folder.smallTmpfs(disk, "1m")) GTEST_SKIP() << "tmpfs mounts are not permitted here";

    uint64_t before = 0, unit = 0;
    ASSERT_TRUE(platform::freeSpace(disk.c_str(), before, unit));
    EXPECT_EQ(before, 1024 * KiB);
    EXPECT_EQ(unit, 4096u);  // a tmpfs allocates pages

    // 10 000 bytes take three whole units.
    ASSERT_TRUE(scratch::writeFile(disk + "/file.bin", scratch::randomBytes(10000, 1)));
    uint64_t after = 0;
    ASSERT_TRUE(platform::freeSpace((disk + "/file.bin").c_str(), after, unit));
    EXPECT_EQ(before - after, 3 * 4096u);
}

TEST(FreeSpace, ADriveLetterPathIsAskedOfItsHostFolder) {
    ScratchFolder folder;
    const std::string disk = folder.inDriveC("disk");
    ASSERT_TRUE(scratch::makeFolders(disk));
    if (!folder.smallTmpfs(disk, "512k")) GTEST_SKIP() << "tmpfs mounts are not permitted here";
    uint64_t bytes = 0, unit = 0;
    ASSERT_TRUE(platform::freeSpace("c:\\DISK", bytes, unit));
    EXPECT_EQ(bytes, 512 * KiB);
}

TEST(FreeSpace, APathThatNamesNothingCannotTell) {
    ScratchFolder folder;
    uint64_t bytes = 7, unit = 7;
    EXPECT_FALSE(platform::freeSpace("c:\\missing\\folder", bytes, unit));
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
}

TEST(Flush, AFileWrittenThroughItsStreamIsWholeAfterTheFlush) {
    ScratchFolder folder;
    const scratch::Bytes bytes = scratch::randomBytes(300000, 2);
    std::FILE* file = platform::openFile("c:\\flushed.bin", "wb");
    ASSERT_NE(file, nullptr);
    // Part of it still in the stream's buffer: the calls hand it over.
    ASSERT_EQ(std::fwrite(bytes.data(), 1, 200000, file), 200000u);
    EXPECT_EQ(platform::startWriteBack(file), 0);
    ASSERT_EQ(std::fwrite(bytes.data() + 200000, 1, 100000, file), 100000u);
    EXPECT_EQ(platform::waitWriteBack(file, 0, 150000), 0);
    EXPECT_EQ(platform::waitWriteBack(file, 150000, 150000), 0);
    EXPECT_EQ(platform::flushFile(file), 0);
    // Read through another descriptor before the close: nothing was left
    // in the stream.
    EXPECT_EQ(scratch::readFile(folder.inDriveC("flushed.bin")), bytes);
    EXPECT_EQ(std::fclose(file), 0);
}

TEST(Flush, NoStreamIsRefused) {
    EXPECT_EQ(platform::flushFile(nullptr), -1);
    EXPECT_EQ(platform::startWriteBack(nullptr), -1);
    EXPECT_EQ(platform::waitWriteBack(nullptr, 0, 1), -1);
}

TEST(FlushFolder, AFolderIsFlushedAndWhatIsNoFolderIsNot) {
    ScratchFolder folder;
    ASSERT_TRUE(scratch::makeFolders(folder.inDriveC("made/below")));
    ASSERT_TRUE(scratch::writeText(folder.inDriveC("made/file.txt"), "x"));
    EXPECT_EQ(platform::flushFolder("c:\\made\\below"), 0);
    EXPECT_EQ(platform::flushFolder("c:\\MADE"), 0);  // letter case as ever
    EXPECT_EQ(platform::flushFolder("c:\\"), 0);

    EXPECT_EQ(platform::flushFolder("c:\\missing"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    EXPECT_EQ(platform::flushFolder("c:\\made\\file.txt"), -1);  // a file
}

}  // namespace
