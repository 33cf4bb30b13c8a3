// The disks of a user's machine that the window must not wait for: another
// program writing GiB to the same disk all the while (DiskWriter), and a
// slow disk of about 2 MB/s, as a USB stick (SlowDisk: a FUSE file system of
// the tests' own, tests/desktop/slow_disk.c).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/desktop/x_session.h"

namespace desktop {

// fvdiskwriter (disk_writer.cpp) writing real data into `folder`, started at
// construction and ended at destruction. Its folder must lie on the disk the
// program installs to.
class DiskWriter {
public:
    explicit DiskWriter(const std::string& folder);
    // Empty once the writer has written and flushed its first file and the
    // flush of its second has begun; else what failed.
    const std::string& failure() const { return failure_; }
    // True while it still writes (it stops by itself only at its limit).
    bool running();
    // The MiB it has written and flushed so far.
    long long writtenMiB() const;
    std::string errors() const { return child_->errors(); }

private:
    std::unique_ptr<Child> child_;
    std::string failure_;
};

// Why this machine cannot mount the slow disk ("" when it can): no FUSE
// program in the build (Debian's libfuse3-dev), not root, no /dev/fuse, no
// private mount namespace.
std::string slowDiskUnavailable();

// The slow disk mounted on `mountPoint` (made if missing), its files kept in
// `backing`: every write waits until it has gone through at `bytesPerSecond`.
// Mounted in a private mount namespace of the test process (entered before
// any thread starts), which the programs the test starts share; unmounted at
// destruction.
class SlowDisk {
public:
    SlowDisk(const std::string& backing, const std::string& mountPoint, double bytesPerSecond);
    ~SlowDisk();
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;
    // "" while mounted; else what failed.
    const std::string& failure() const { return failure_; }

private:
    std::string mountPoint_;
    std::unique_ptr<Child> daemon_;
    std::string failure_;
};

// The source folder `source` (made by makeSourceFolder) made again as the
// distributor ships the demo: its files of their real sizes (about 24 MB,
// the first 6 MiB; scripts/make-demo-source), packed by the program. ""
// when done, else what failed.
std::string remakeAsDemoSized(const std::string& source);

// The first entry of the source folder made `bytes` of random data (real
// bytes on the disk, not a hole), its loose file too, and the package
// packed anew by the program. "" when done, else what failed.
std::string makeFirstEntryLarge(const std::string& source, int64_t bytes);

// One line for each entry below the install folder `installed` that does
// not hold its loose file's bytes (source/readme_eng.txt for the readme);
// an entry not installed at all counts only unless `mayBeMissing`.
std::vector<std::string> entriesNotWhole(const std::string& installed, const std::string& source,
                                         bool mayBeMissing);

bool sameFileSystem(const std::string& a, const std::string& b);

// `bytes` bytes of random data (seeded by `seed`) written to `path`.
bool writeRandomFile(const std::string& path, int64_t bytes, uint64_t seed);

// "" when the two files hold the same bytes; else where they first differ
// (or that one is missing, or their lengths), read a MiB at a time.
std::string differenceBetween(const std::string& seen, const std::string& wanted);

}  // namespace desktop
