#include "tests/desktop/disk_image.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "files/package.h"
#include "tests/desktop/x_session.h"

namespace desktop {

namespace fs = std::filesystem;

namespace {

struct Tool {
    const char* mkfs;
    const char* type;
    int64_t imageBytes;       // sparse: only what mkfs and the program write takes room
    const char* mountOptions; // always given
};

// ext4's inode tables are left for the kernel to zero in the background
// (noinit_itable stops it): a small image, and no write-back of the
// kernel's own while a test runs. mkfs.xfs refuses images below 300 MiB,
// mkfs.btrfs below about 110 MiB.
Tool toolOf(FileSystem fileSystem) {
    switch (fileSystem) {
    case FileSystem::Ext4: return {"mkfs.ext4", "ext4", 64ll << 20, "noinit_itable"};
    case FileSystem::Xfs: return {"mkfs.xfs", "xfs", 300ll << 20, "nouuid"};
    case FileSystem::Btrfs: return {"mkfs.btrfs", "btrfs", 128ll << 20, ""};
    }
    return {"", "", 0, ""};
}

struct Ran {
    std::optional<int> exitCode;
    std::string output, errors;
    bool ok() const { return exitCode == 0; }
    std::string said() const { return output + errors; }
};

Ran run(const std::vector<std::string>& arguments) {
    Child child(arguments, Environment());
    Ran ran;
    ran.exitCode = child.waitForExit();
    ran.output = child.output();
    ran.errors = child.errors();
    return ran;
}

std::string commandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
    return line;
}

bool onPath(const std::string& program) {
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin", "/usr/local/sbin"})
        if (::access((std::string(folder) + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Once per process, before any thread: the mounts of this process and its
// children are its own.
bool privateMounts() {
    static int entered = -1;
    if (entered < 0)
        entered = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered == 1;
}

int64_t allocatedBytes(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_blocks) * 512 : -1;
}

}  // namespace

const char* nameOf(FileSystem fileSystem) { return toolOf(fileSystem).type; }

std::string diskUnavailable(FileSystem fileSystem) {
    if (::geteuid() != 0) return "needs root (loop devices and mounts)";
    if (!privateMounts()) return "no private mount namespace (unshare refused)";
    if (::access("/dev/loop-control", F_OK) != 0) return "no loop devices (/dev/loop-control)";
    if (!onPath("losetup")) return "losetup is not installed (util-linux)";
    const Tool tool = toolOf(fileSystem);
    if (!onPath(tool.mkfs)) return std::string(tool.mkfs) + " is not installed";
    return "";
}

DiskImage::DiskImage(const std::string& folder, const DiskOptions& options) : options_(options), folder_(folder) {
    failedToStart_ = true;
    failure_ = diskUnavailable(options.fileSystem);
    if (!failure_.empty()) return;
    const Tool tool = toolOf(options.fileSystem);
    std::string imageFolder = folder + "/disk";
    fs::create_directories(imageFolder);
    if (options.kind == DiskKind::FailsAtWriteBack) {
        // Room for the whole image at first, for mkfs; cut down below.
        const std::string size = "size=" + std::to_string(tool.imageBytes + (1 << 20));
        if (::mount("tmpfs", imageFolder.c_str(), "tmpfs", 0, size.c_str()) != 0) {
            failure_ = "cannot mount a tmpfs for the failing disk";
            return;
        }
        tmpfs_ = imageFolder;
    }
    image_ = imageFolder + "/image";
    if (::truncate((image_).c_str(), 0) != 0) {
        const int made = ::open(image_.c_str(), O_CREAT | O_WRONLY, 0644);
        if (made >= 0) ::close(made);
    }
    if (::truncate(image_.c_str(), tool.imageBytes) != 0) {
        failure_ = "cannot make the sparse image " + image_;
        return;
    }
    std::vector<std::string> mkfs{tool.mkfs, "-q"};
    if (options.fileSystem == FileSystem::Ext4 && options.kind == DiskKind::Whole)
        mkfs.push_back("-Elazy_itable_init=1,lazy_journal_init=1");  // a failing disk's journal stays writable
    mkfs.push_back(options.fileSystem == FileSystem::Ext4 ? "-F" : "-f");
    mkfs.push_back(image_);
    const Ran made = run(mkfs);
    if (!made.ok()) {
        failure_ = commandLine(mkfs) + ": " + made.said();
        return;
    }
    if (!tmpfs_.empty()) {
        // What mkfs wrote, and the room asked for (by default a little, for
        // the metadata of a mount): the program's files no longer fit.
        const int64_t written = allocatedBytes(image_);
        const std::string size = "size=" + std::to_string(written + options.room);
        if (written <= 0 || ::mount(nullptr, tmpfs_.c_str(), nullptr, MS_REMOUNT, size.c_str()) != 0) {
            failure_ = "cannot shrink the failing disk's tmpfs to " + size;
            return;
        }
    }
    mountPoint_ = folder + "/mounted";
    if (!attachAndMount(image_, mountPoint_)) return;
    failedToStart_ = false;
}

bool DiskImage::attachAndMount(const std::string& image, const std::string& mountPoint) {
    fs::create_directories(mountPoint);
    const std::vector<std::string> attach{"losetup", "--find", "--show", "--direct-io=off", image};
    const Ran attached = run(attach);
    if (!attached.ok()) {
        failure_ = commandLine(attach) + ": " + attached.said();
        return false;
    }
    const std::string device = attached.output.substr(0, attached.output.find('\n'));
    const Tool tool = toolOf(options_.fileSystem);
    std::string mountOptions = tool.mountOptions;
    if (!options_.mountOptions.empty()) mountOptions += (mountOptions.empty() ? "" : ",") + options_.mountOptions;
    std::vector<std::string> mount{"mount", "-t", tool.type};
    if (!mountOptions.empty()) mount.insert(mount.end(), {"-o", mountOptions});
    mount.insert(mount.end(), {device, mountPoint});
    const Ran mounted = run(mount);
    // Detached now where the mount failed; else once it is unmounted (the
    // kernel clears a busy device when its last user goes), also when this
    // process dies and its mount namespace goes with it. The device's number
    // is then free for others: it is never named again here.
    run({"losetup", "--detach", device});
    if (!mounted.ok()) {
        failure_ = commandLine(mount) + ": " + mounted.said();
        return false;
    }
    mounted_.insert(mountPoint);
    return true;
}

void DiskImage::release(const std::string& mountPoint) {
    if (!mounted_.count(mountPoint)) return;
    if (::umount2(mountPoint.c_str(), 0) != 0) ::umount2(mountPoint.c_str(), MNT_DETACH);
    mounted_.erase(mountPoint);
}

bool DiskImage::settle() {
    const int folder = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) return false;
    const bool synced = ::syncfs(folder) == 0;
    ::close(folder);
    return synced;
}

bool DiskImage::cutPower() {
    if (!failure_.empty()) return false;
    // The image file as the loop device has written it. cp reads through
    // the page cache the loop device wrote into and syncs nothing.
    copy_ = folder_ + "/after-cut.image";
    const std::vector<std::string> copy{"cp", "--sparse=always", "--reflink=never", image_, copy_};
    const Ran copied = run(copy);
    if (!copied.ok()) {
        failure_ = commandLine(copy) + ": " + copied.said();
        return false;
    }
    // The original goes first: a btrfs copy carries its original's
    // identity, and one file system is mounted under it at a time.
    release(mountPoint_);
    mountPoint_.clear();
    if (options_.fileSystem == FileSystem::Btrfs) run({"btrfs", "device", "scan", "--forget"});
    afterCut_ = folder_ + "/after-cut";
    return attachAndMount(copy_, afterCut_);
}

DiskImage::~DiskImage() {
    release(afterCut_);
    release(mountPoint_);
    if (!tmpfs_.empty()) ::umount2(tmpfs_.c_str(), MNT_DETACH);
}

std::vector<ExpectedFile> installedFiles(const std::string& installed, const std::string& source) {
    std::vector<ExpectedFile> files;
    for (int entry = 0; entry < FileTableSize; ++entry) {
        const std::string name = FileTable[entry].name;
        std::string subfolder = FileTable[entry].subfolder;  // "\\data\\"
        for (char& c : subfolder)
            if (c == '\\') c = '/';
        const std::string from = source + "/" + (isReadmeEntry(entry) ? std::string("readme_eng.txt") : name);
        files.push_back({installed + subfolder + name, readFile(from)});
    }
    return files;
}

std::vector<std::string> damagedFiles(const std::vector<ExpectedFile>& expected) {
    std::vector<std::string> damaged;
    for (const ExpectedFile& file : expected) {
        std::error_code error;
        if (!fs::is_regular_file(file.path, error)) {
            damaged.push_back(file.path + ": missing");
            continue;
        }
        const std::string bytes = readFile(file.path);
        if (bytes == file.bytes) continue;
        if (bytes.empty()) {
            damaged.push_back(file.path + ": empty, not " + std::to_string(file.bytes.size()) + " bytes");
        } else if (bytes.size() != file.bytes.size()) {
            damaged.push_back(file.path + ": " + std::to_string(bytes.size()) + " bytes, not " +
                              std::to_string(file.bytes.size()));
        } else {
            std::size_t at = 0;
            while (bytes[at] == file.bytes[at]) ++at;
            damaged.push_back(file.path + ": differs from byte " + std::to_string(at) + " on");
        }
    }
    return damaged;
}

}  // namespace desktop
