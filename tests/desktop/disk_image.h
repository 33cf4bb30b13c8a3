// A disk for the power-cut tests: a file system image (ext4, xfs or btrfs)
// in a sparse file, attached to a loop device and mounted, for a program to
// install or pack onto.
//
// The loop device writes what the file system sends it into the image
// file's page cache (buffered, never direct I/O), so the image file holds
// exactly what has reached the "disk". cutPower() copies it at that moment,
// with no sync of any kind, unmounts the original and mounts the copy: what a
// machine would find after losing power then. ext4 and xfs replay their
// journals on that mount, btrfs its log tree.
//
// A failing disk (DiskKind::FailsAtWriteBack) keeps its image on a tmpfs
// little larger than what mkfs wrote: the file system inside believes it has
// room, but the loop device's writes fail (EIO) once the tmpfs is full, that
// is, when the data is written back.
//
// Everything runs in a private mount namespace of the test process (entered
// on the first use, before any thread starts), so no mount shows outside it.
// The destructor unmounts and detaches everything, also after a failure; a
// test that crashes loses its namespace, and its loop devices, set to clear
// themselves, go with their mounts.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace desktop {

enum class FileSystem { Ext4, Xfs, Btrfs };
const char* nameOf(FileSystem fileSystem);

enum class DiskKind { Whole, FailsAtWriteBack };

// Why this machine cannot make and mount such a disk ("" when it can): not
// root, no private mount namespace, no loop devices, no mkfs for it.
std::string diskUnavailable(FileSystem fileSystem);

struct DiskOptions {
    FileSystem fileSystem = FileSystem::Ext4;
    DiskKind kind = DiskKind::Whole;
    std::string mountOptions;  // added to the file system's own (e.g. "noauto_da_alloc")
    // A failing disk: the bytes its tmpfs holds beyond what mkfs wrote.
    int64_t room = 512 << 10;
};

class DiskImage {
public:
    // Makes the image and its mount points in `folder` (a host folder that
    // outlives the object) and mounts it.
    DiskImage(const std::string& folder, const DiskOptions& options);
    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    // "" while the disk is mounted (or, after cutPower, its copy); else what
    // failed, with the tool's own words.
    const std::string& failure() const { return failure_; }
    // True when the failure was in making or mounting the fresh disk: the
    // machine's limits rather than the program's (the test skips).
    bool failedToStart() const { return failedToStart_; }
    // The mounted file system, until cutPower.
    const std::string& mountPoint() const { return mountPoint_; }
    // Writes everything the file system holds to the image (syncfs): files a
    // test lays on the disk before the program runs, as an older install.
    bool settle();

    // The power goes now: the image copied as it stands, without a sync;
    // then the original is unmounted (what it writes from now on reaches
    // only the image, never the copy) and the copy mounted. False, with
    // failure(), when the copy cannot be made or mounted.
    bool cutPower();
    // The copy's mount, after cutPower.
    const std::string& afterCut() const { return afterCut_; }

private:
    bool attachAndMount(const std::string& image, const std::string& mountPoint);
    void release(const std::string& mountPoint);

    DiskOptions options_;
    std::string folder_, image_, mountPoint_;
    std::string copy_, afterCut_;
    std::set<std::string> mounted_;
    std::string tmpfs_;  // the small tmpfs a failing disk's image lives on
    std::string failure_;
    bool failedToStart_ = false;
};

// One file the disk must hold whole after the power cut.
struct ExpectedFile {
    std::string path;   // host path
    std::string bytes;  // its whole content
};

// The demo's thirty files below `installed` (a host folder), as their loose
// files and readme_eng.txt in `source` hold them.
std::vector<ExpectedFile> installedFiles(const std::string& installed, const std::string& source);

// What is not whole: one line per file that is missing, empty, of another
// length or differing in a byte ("" for none).
std::vector<std::string> damagedFiles(const std::vector<ExpectedFile>& expected);

}  // namespace desktop
