// Scratch folders for tests that touch the file system.
//
// A ScratchFolder creates a fresh folder under /tmp with two folders in it:
// "work", which becomes the current directory, and "drive_c", which the
// environment variable FVSETUP_DRIVE_C makes drive C: of the host file
// services (os/linux/posix_host.cpp). The destructor goes back to the former
// current directory, restores FVSETUP_DRIVE_C, undoes the mounts it made and
// removes everything (without following links). A program that ends through
// exit() while a ScratchFolder lives has its folder removed by an exit
// handler, in the process that made it only (a forked death-test child leaves
// its parent's folder alone).
//
// On Windows (tests/support/scratch_win32.cpp) the folder is made under the
// system's temporary folder and drive C: is the real drive C: (under Wine,
// the prefix's drive_c): the destructor removes whatever appeared in its root
// while the object lived. Test programs that use drive C: therefore run one
// at a time there. Mounts are not offered: readOnly() and smallTmpfs() return
// false.
//
// Helpers for "cannot write" cases, which must not rely on permissions (tests
// run as root): readOnly() bind-mounts a folder read-only onto itself and
// smallTmpfs() mounts a tmpfs of a given size on a folder. Both first move
// the test process into a private mount namespace, so nothing shows outside
// it; they return false when the system does not permit that, and the test
// should then GTEST_SKIP().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool valid() const { return valid_; }
    const std::string& root() const { return root_; }
    // The current directory while the object lives (host path).
    const std::string& work() const { return work_; }
    // The host folder of drive C:.
    const std::string& driveC() const { return driveC_; }
    // Host path of a name below work().
    std::string inWork(const std::string& relative) const { return join(work_, relative); }
    std::string inDriveC(const std::string& relative) const { return join(driveC_, relative); }

    // The names in drive C:'s root that appeared while the object lived.
    std::vector<std::string> namesAddedToDriveC() const;

    // A new folder below root() (host path returned), for further drives.
    std::string makeFolder(const std::string& name);

    bool readOnly(const std::string& hostFolder);
    bool smallTmpfs(const std::string& hostFolder, const std::string& size);

private:
    static std::string join(const std::string& folder, const std::string& relative) {
        const bool separated = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
        return separated ? folder + relative : folder + "/" + relative;
    }
    std::string root_, work_, driveC_, formerDirectory_;
    std::vector<std::string> driveCBefore_;  // Windows: the names in C:\ at the start
    bool valid_ = false;
    bool hadDriveC_ = false;
    std::string formerDriveC_;
    std::vector<std::string> mounts_;
};

namespace scratch {

using Bytes = std::vector<uint8_t>;

bool writeFile(const std::string& hostPath, const Bytes& bytes);
bool writeText(const std::string& hostPath, const std::string& text);
// Empty with ok false when the file cannot be read.
Bytes readFile(const std::string& hostPath, bool* ok = nullptr);
bool exists(const std::string& hostPath);  // without following a last link
bool isFolder(const std::string& hostPath);
bool makeFolders(const std::string& hostPath);  // with missing parents
// Sets a file's length, 64-bit (a grown file reads as zeros).
bool setFileSize(const std::string& hostPath, int64_t size);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> list(const std::string& hostFolder);
// Reproducible pseudo-random bytes.
Bytes randomBytes(std::size_t size, uint32_t seed);
// Sets (or with value nullptr unsets) an environment variable.
void setEnvironment(const char* name, const char* value);
// Moves this process into a private mount namespace (once); false when the
// system does not allow it.
bool privateMountNamespace();

}  // namespace scratch
