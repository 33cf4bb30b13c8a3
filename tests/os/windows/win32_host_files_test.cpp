// Where Windows' own file semantics differ from POSIX, what the file services
// (os/windows/win32_host.cpp) and the install code built on them do there.
// These run on the real system calls (under Wine in CI).
#include <gtest/gtest.h>
#include <windows.h>
#include <direct.h>

#include <cstring>
#include <string>

#include "files/package.h"
#include "platform/platform.h"
#include "tests/support/app_fixture.h"
#include "tests/support/scratch.h"

namespace {

using scratch::Bytes;

class WindowsFiles : public AppFixture {};

TEST_F(WindowsFiles, AFolderOpenedAsAFileFailsWithAccessDeniedAndCountsAsExisting) {
    ASSERT_TRUE(scratch::makeFolders(folder.inDriveC("there")));
    EXPECT_EQ(platform::openDescriptor("C:\\there", platform::OpenReadOnly), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
    ASSERT_NE(startApp(), nullptr);
    for (const char* path : {"C:\\there", "c:/THERE", "c:\\there\\", "\\there"})
        EXPECT_TRUE(app->createFolderPath(path)) << path;
}

// Opening a read-only file for writing is refused too on Windows, but not
// under Wine run as root (the tests' case), which leaves it to the host's
// permissions: only the removal is checked.
TEST_F(WindowsFiles, AReadOnlyFileResistsRemovalUntilMadeWritable) {
    const std::string path = folder.inDriveC("locked.cfg");
    ASSERT_TRUE(scratch::writeText(path, "old"));
    ASSERT_EQ(platform::changeMode("C:\\locked.cfg", platform::ModeRead), 0);
    EXPECT_EQ(platform::removeFile("C:\\locked.cfg"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
    EXPECT_EQ(scratch::readFile(path), (Bytes{'o', 'l', 'd'}));
    ASSERT_EQ(platform::changeMode("C:\\locked.cfg", platform::ModeRead | platform::ModeWrite), 0);
    EXPECT_EQ(platform::removeFile("C:\\locked.cfg"), 0);
    EXPECT_FALSE(scratch::exists(path));
}

TEST_F(WindowsFiles, RenameReplacesAnExistingFileButNotAFolder) {
    ASSERT_TRUE(scratch::writeText(folder.inDriveC("new.dat"), "new"));
    ASSERT_TRUE(scratch::writeText(folder.inDriveC("old.dat"), "old contents"));
    EXPECT_EQ(platform::renameFile("C:\\new.dat", "c:/old.dat"), 0);
    EXPECT_EQ(scratch::readFile(folder.inDriveC("old.dat")), (Bytes{'n', 'e', 'w'}));
    EXPECT_FALSE(scratch::exists(folder.inDriveC("new.dat")));

    ASSERT_TRUE(scratch::makeFolders(folder.inDriveC("folder")));
    EXPECT_EQ(platform::renameFile("C:\\old.dat", "C:\\folder"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
    EXPECT_TRUE(scratch::isFolder(folder.inDriveC("folder")));
}

TEST_F(WindowsFiles, DriveLettersBackslashesAndLetterCaseAreTheSystems) {
    ASSERT_TRUE(scratch::writeText(folder.inDriveC("Mixed.TXT"), "x"));
    for (const char* path : {"C:\\Mixed.TXT", "c:/mixed.txt", "c:\\MIXED.txt"}) {
        std::FILE* file = platform::openFile(path, "rb");
        EXPECT_NE(file, nullptr) << path;
        if (file) std::fclose(file);
    }
    // A path from the root of the current directory's drive.
    ASSERT_EQ(_chdir("C:\\"), 0);
    std::FILE* rooted = platform::openFile("\\mixed.txt", "rb");
    EXPECT_NE(rooted, nullptr);
    if (rooted) std::fclose(rooted);
    char current[260];
    ASSERT_TRUE(platform::currentDirectory(current, sizeof current));
    EXPECT_STREQ(current, "C:\\");
    // A drive that does not exist.
    EXPECT_EQ(platform::makeDirectory("q:\\nodrive"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
    ASSERT_NE(startApp(), nullptr);
    EXPECT_FALSE(app->createFolderPath("q:\\nodrive\\demo"));
}

TEST_F(WindowsFiles, NewFilesAreCreatedExclusively) {
    std::FILE* first = platform::openFile("update.dat.tmp", "wbx");
    ASSERT_NE(first, nullptr);
    ASSERT_GE(std::fputs("first", first), 0);
    std::fclose(first);
    EXPECT_EQ(platform::openFile("update.dat.tmp", "wbx"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::ErrorExists);
    EXPECT_EQ(scratch::readFile(folder.inWork("update.dat.tmp")), (Bytes{'f', 'i', 'r', 's', 't'}));
}

TEST_F(WindowsFiles, ADestinationHeldOpenWithoutSharingIsADestinationFault) {
    // A package of one three-byte entry.
    PackageHeader header;
    header.lengths[0] = 3;
    unsigned char bytes[PackageHeaderSize];
    encodePackageHeader(header, bytes);
    Bytes package(bytes, bytes + PackageHeaderSize);
    package.insert(package.end(), {'a', 'b', 'c'});
    ASSERT_TRUE(scratch::writeFile(folder.inWork(PackageFileName), package));

    ASSERT_TRUE(scratch::writeText(folder.inDriveC("held.exe"), "in use"));
    HANDLE held = CreateFileA("C:\\held.exe", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    bool sourceFault = true;
    EXPECT_FALSE(extractEntry(0, "C:\\held.exe", sourceFault));
    EXPECT_FALSE(sourceFault);
    EXPECT_EQ(platform::removeFile("C:\\held.exe"), -1);  // a sharing violation
    EXPECT_EQ(platform::lastError(), platform::ErrorAccess);
    CloseHandle(held);
    EXPECT_EQ(scratch::readFile(folder.inDriveC("held.exe")), (Bytes{'i', 'n', ' ', 'u', 's', 'e'}));
    sourceFault = true;
    EXPECT_TRUE(extractEntry(0, "C:\\held.exe", sourceFault));
    EXPECT_EQ(scratch::readFile(folder.inDriveC("held.exe")), (Bytes{'a', 'b', 'c'}));
}

// The system copy between streams is not offered here: nothing is copied,
// the streams stay where they stand, and the extractor's own loop copies.
TEST_F(WindowsFiles, TheStreamCopyIsNotOfferedAndExtractionCopiesAllTheSame) {
    ASSERT_TRUE(scratch::writeFile(folder.inWork("from.bin"), scratch::randomBytes(70000, 5)));
    std::FILE* from = platform::openFile("from.bin", "rb");
    std::FILE* to = platform::openFile("to.bin", "wb");
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    int64_t copied = -1;
    EXPECT_EQ(platform::copyStreamRange(from, to, 1000, copied), platform::CopyRangeNotOffered);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(std::ftell(from), 0);
    EXPECT_EQ(std::ftell(to), 0);
    std::fclose(from);
    std::fclose(to);

    PackageHeader header;
    header.lengths[1] = 70000;  // more than one copy block
    unsigned char bytes[PackageHeaderSize];
    encodePackageHeader(header, bytes);
    Bytes package(bytes, bytes + PackageHeaderSize);
    const Bytes payload = scratch::randomBytes(70000, 6);
    package.insert(package.end(), payload.begin(), payload.end());
    ASSERT_TRUE(scratch::writeFile(folder.inWork(PackageFileName), package));
    bool sourceFault = false;
    ASSERT_TRUE(extractEntry(1, "C:\\ip.exe", sourceFault));
    EXPECT_EQ(scratch::readFile(folder.inDriveC("ip.exe")), payload);
}

TEST_F(WindowsFiles, TrailingDotsAndSpacesAreDroppedFromTheFolderName) {
    ASSERT_NE(startApp(), nullptr);
    EXPECT_TRUE(app->createFolderPath("c:\\demo. "));
    EXPECT_TRUE(scratch::isFolder(folder.inDriveC("demo")));
    EXPECT_EQ(folder.namesAddedToDriveC(), std::vector<std::string>{"demo"});
    EXPECT_TRUE(app->createFolderPath("c:\\demo.."));  // the same folder
}

TEST_F(WindowsFiles, AReservedDeviceNameIsNoFolder) {
    ASSERT_NE(startApp(), nullptr);
    EXPECT_FALSE(app->createFolderPath("c:\\con"));
    EXPECT_TRUE(folder.namesAddedToDriveC().empty());
}

// The flushes the install and the pack wait for before they report success,
// on the system's own calls.
TEST_F(WindowsFiles, AFileAndAFolderAreFlushedAndWhatIsMissingIsNot) {
    ASSERT_TRUE(scratch::makeFolders(folder.inDriveC("flushed")));
    std::FILE* file = platform::openFile("C:\\flushed\\file.bin", "wb");
    ASSERT_NE(file, nullptr);
    const Bytes bytes = scratch::randomBytes(100000, 3);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(platform::startWriteBack(file), 0);
    EXPECT_EQ(platform::waitWriteBack(file, 0, 100000), 0);
    EXPECT_EQ(platform::flushFile(file), 0);
    EXPECT_EQ(scratch::readFile(folder.inDriveC("flushed/file.bin")), bytes);  // nothing left in the stream
    EXPECT_EQ(std::fclose(file), 0);

    EXPECT_EQ(platform::flushFolder("C:\\flushed"), 0);
    EXPECT_EQ(platform::flushFolder("c:/FLUSHED/"), 0);
    EXPECT_EQ(platform::flushFolder("C:\\no such folder"), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorNoEntry);
}

TEST_F(WindowsFiles, FreeSpaceIsToldForAFolderOnTheDrive) {
    ASSERT_TRUE(scratch::makeFolders(folder.inDriveC("there")));
    uint64_t folderBytes = 0, fileBytes = 0, unit = 0;
    ASSERT_TRUE(platform::freeSpace("C:\\", folderBytes, unit));
    EXPECT_GT(folderBytes, 0u);
    EXPECT_GE(unit, 512u);
    EXPECT_EQ(unit & (unit - 1), 0u);  // a cluster is a power of two
    EXPECT_TRUE(platform::freeSpace("C:\\there", fileBytes, unit));
    EXPECT_FALSE(platform::freeSpace("C:\\no such folder\\below", fileBytes, unit));
}

}  // namespace
