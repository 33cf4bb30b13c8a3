// The ScratchFolder helper (tests/support/scratch.h), which other areas use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/scratch.h"

namespace {

// Checks that a scratch folder changes the process's working directory and environment only while
// it lives, and that its removal fits how the process ends. Two tests fork, since exit-time
// behaviour shows only in a process that really exits; the parent waits, then inspects the disk.
std::string cwd() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST(ScratchFolderTest, EntersWorkSetsDriveCAndCleansUp) {
    std::string before = cwd();
    char outside[] = "/tmp/fvscratch-target-XXXXXX";
    int descriptor = ::mkstemp(outside);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    // Declared outside the block so that the path outlives the folder and can be checked
    // afterwards.
    std::string root;
    {
        ScratchFolder scratch;
        ASSERT_TRUE(scratch.valid());
        root = scratch.root();
        EXPECT_EQ(cwd(), scratch.work());
        EXPECT_STREQ(std::getenv("FVSETUP_DRIVE_C"), scratch.driveC().c_str());
        ASSERT_TRUE(scratch::writeText(scratch.inDriveC("f.txt"), "x"));
        ASSERT_EQ(::symlink(outside, scratch.inWork("link").c_str()), 0);
    }
    EXPECT_EQ(cwd(), before);
    EXPECT_FALSE(scratch::exists(root));
    EXPECT_TRUE(scratch::exists(outside));  // a link's target is not removed
    ::unlink(outside);
}

TEST(ScratchFolderTest, AProgramEndingThroughExitLeavesNothing) {
    // Named before the fork, so both processes know where the child leaves its folder's path.
    std::string rootFile = "/tmp/fvscratch-exit-" + std::to_string(::getpid());
    pid_t child = ::fork();
    if (child == 0) {
        ScratchFolder scratch;
        scratch::writeText(rootFile, scratch.root());
        // std::exit does not unwind the stack: scratch's destructor never runs, so removal must
        // happen at exit.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    scratch::Bytes bytes = scratch::readFile(rootFile);
    ::unlink(rootFile.c_str());
    std::string root(bytes.begin(), bytes.end());
    ASSERT_FALSE(root.empty());
    EXPECT_FALSE(scratch::exists(root));
}

TEST(ScratchFolderTest, AForkedChildLeavesItsParentsFolder) {
    ScratchFolder scratch;
    pid_t child = ::fork();
    // The child inherits the parent's exit handlers, and std::exit runs them here.
    if (child == 0) std::exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(scratch::isFolder(scratch.work()));
}

}  // namespace
