/*
 * Puts load on a disk from child processes and checks the files that an install leaves behind. The
 * two classes start a helper in their constructor, wait until its effect can be observed, and
 * record a failure as text instead of throwing it, so callers read failure() before relying on the
 * load. The functions below them prepare a source folder by running scripts or the program itself,
 * then compare installed files with their loose originals byte by byte. Where text is returned, an
 * empty string means success.
 */
#include "tests/desktop/busy_disk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "files/package.h"

namespace desktop {

namespace fs = std::filesystem;

DiskWriter::DiskWriter(const std::string& folder) {
    fs::create_directories(folder);
    child_ = std::make_unique<Child>(std::vector<std::string>{FV_DISK_WRITER, folder}, Environment());
    // Under way once its first file is on the disk and the flush of its
    // second has begun: the disk's queue is full.
    auto flushing = [&] {
        int seen = 0;
        for (const std::string& line : child_->outputLines()) seen += line.rfind("flushing ", 0) == 0;
        return seen >= 2;
    };
    // The wait also ends when the child dies, so the condition is tested again to tell a writer
    // under way from one that exited early.
    if (!eventually([&] { return flushing() || !child_->running(); }) || !flushing())
        failure_ = "the writer did not come to the flush of its second file: " + child_->errors();
}

bool DiskWriter::running() { return child_->running(); }

// The last "written " line wins, so each line is taken as a running total: "written 64" then
// "written 128" gives 128. Before the first such line the result is 0.
long long DiskWriter::writtenMiB() const {
    long long written = 0;
    for (const std::string& line : child_->outputLines())
        if (line.rfind("written ", 0) == 0) written = std::stoll(line.substr(8));
    return written;
}

namespace {

constexpr long FuseMagic = 0x65735546;

// Once per process, before any thread: the mounts of this process and its
// children are its own, and none shows outside.
bool privateMounts() {
    // -1 is untried, 0 refused, 1 entered; a refusal is remembered too, so unshare runs at most
    // once.
    static int entered = -1;
    if (entered < 0)
        entered = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered == 1;
}

bool isFuse(const std::string& path) {
    struct statfs info;
    return ::statfs(path.c_str(), &info) == 0 && info.f_type == FuseMagic;
}

}  // namespace

// An empty result also means that the process has already moved into its own mount namespace. That
// step comes last, so the earlier refusals leave the process as it was.
std::string slowDiskUnavailable() {
#ifndef FV_SLOW_DISK
    return "the build has no slow disk (fvslowdisk needs Debian's libfuse3-dev)";
#else
    if (::geteuid() != 0) return "the slow disk needs root (a FUSE mount in a private mount namespace)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    if (!privateMounts()) return "no private mount namespace (unshare refused)";
    return "";
#endif
}

SlowDisk::SlowDisk(const std::string& backing, const std::string& mountPoint, double bytesPerSecond)
    : mountPoint_(mountPoint) {
#ifndef FV_SLOW_DISK
    (void)backing, (void)bytesPerSecond;
    failure_ = slowDiskUnavailable();
#else
    failure_ = slowDiskUnavailable();
    if (!failure_.empty()) return;
    fs::create_directories(backing);
    fs::create_directories(mountPoint);
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{FV_SLOW_DISK, backing, mountPoint, std::to_string(bytesPerSecond)}, Environment());
    // Until the mount is live, the path is a plain directory on the underlying disk, and files
    // written there would bypass the slow disk. The constructor therefore waits for the file
    // system type to change.
    if (!eventually([&] { return isFuse(mountPoint) || !daemon_->running(); }) || !isFuse(mountPoint))
        failure_ = "the slow disk was not mounted: " + daemon_->errors();
#endif
}

SlowDisk::~SlowDisk() {
    if (daemon_ == nullptr) return;
    // Unmounted while the daemon can still serve it; MNT_DETACH takes the mount out of the tree
    // even if files on it are open.
    if (isFuse(mountPoint_)) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    daemon_.reset();  // ends it
}

std::string remakeAsDemoSized(const std::string& source) {
    Environment noDisplay;
    noDisplay.withoutDisplay();
    Child maker({"bash", FV_MAKE_DEMO_SOURCE, FV_BUILD_ROOT, source}, noDisplay);
    if (maker.waitForExit() != 0) return "scripts/make-demo-source failed: " + maker.errors();
    return "";
}

std::string makeFirstEntryLarge(const std::string& source, int64_t bytes) {
    // The loose file has to be in place before -pack runs. The fixed seed gives the same bytes on
    // every run.
    if (!writeRandomFile(source + "/" + FileTable[0].name, bytes, 1)) return "cannot write the large loose file";
    Environment noDisplay;
    noDisplay.withoutDisplay();
    Child packer({FV_SETUP, "-pack"}, noDisplay, source);
    if (packer.waitForExit() != 0) return "-pack failed: " + packer.errors();
    return "";
}

std::vector<std::string> entriesNotWhole(const std::string& installed, const std::string& source,
                                         bool mayBeMissing) {
    std::vector<std::string> damaged;
    for (int entry = 0; entry < FileTableSize; ++entry) {
        std::string subfolder = FileTable[entry].subfolder;
        for (char& c : subfolder)
            if (c == '\\') c = '/';
        // No separator is added here, so the table's subfolder must bring its own.
        const std::string to = installed + subfolder + FileTable[entry].name;
        // Only absence is excused: a file that exists but was cut short is still compared and
        // reported.
        if (mayBeMissing && !fs::exists(to)) continue;
        const std::string from = source + "/" + (isReadmeEntry(entry) ? std::string("readme_eng.txt") : FileTable[entry].name);
        const std::string difference = differenceBetween(to, from);
        if (!difference.empty()) damaged.push_back(difference);
    }
    return damaged;
}

// Compares device numbers; if either path cannot be examined the answer is false.
bool sameFileSystem(const std::string& a, const std::string& b) {
    struct stat x, y;
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev;
}

bool writeRandomFile(const std::string& path, int64_t bytes, uint64_t seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> block(std::size_t{1} << 17);  // 1 MiB
    // Xorshift never leaves an all-zero state; the added 1 makes seed 0 start from state 1.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (int64_t left = bytes; left > 0 && out;) {
        for (uint64_t& word : block) {  // xorshift64*
            state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
            word = state * 0x2545F4914F6CDD1Dull;
        }
        // The last block may be partial: 1.5 MiB is written as 1048576 and then 524288 bytes.
        const int64_t size = std::min<int64_t>(left, static_cast<int64_t>(block.size() * sizeof(uint64_t)));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(size));
        left -= size;
    }
    return out.good();
}

std::string differenceBetween(const std::string& seen, const std::string& wanted) {
    std::error_code error;
    if (!fs::exists(seen, error)) return seen + " is missing";
    const std::uintmax_t seenSize = fs::file_size(seen, error), wantedSize = fs::file_size(wanted, error);
    if (error) return "cannot read the length of " + wanted;
    if (seenSize != wantedSize)
        return seen + " holds " + std::to_string(seenSize) + " bytes, not " + std::to_string(wantedSize);
    std::ifstream a(seen, std::ios::binary), b(wanted, std::ios::binary);
    std::vector<char> x(1 << 20), y(1 << 20);
    for (std::uintmax_t offset = 0; offset < seenSize;) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        const std::streamsize got = a.gcount();
        // The lengths matched, so unequal or empty reads mean a read failed or a file changed
        // meanwhile; returning also keeps the loop from spinning without progress.
        if (got <= 0 || got != b.gcount()) return "cannot read " + seen + " at " + std::to_string(offset);
        for (std::streamsize i = 0; i < got; ++i)
            if (x[static_cast<std::size_t>(i)] != y[static_cast<std::size_t>(i)])
                return seen + " differs from " + wanted + " at byte " + std::to_string(offset + static_cast<std::uintmax_t>(i));
        // Keeps reported positions relative to the file: index 5 in the second block is byte
        // 1048581.
        offset += static_cast<std::uintmax_t>(got);
    }
    return "";
}

}  // namespace desktop
