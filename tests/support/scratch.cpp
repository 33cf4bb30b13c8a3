#include "tests/support/scratch.h"

#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP) return ::rmdir(path) == 0 || errno == ENOENT ? 0 : 0;
    ::unlink(path);
    return 0;
}

void removeTree(const std::string& path) {
    if (path.empty() || path == "/") return;
    ::nftw(path.c_str(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
}

// Scratch folders still alive, with the process that made each. A test whose
// program ends through exit() (exitProcess) skips the destructors; the exit
// handler removes the folders then, but only in the process that made them,
// so that a forked death-test child leaves its parent's folder alone.
struct LiveFolder {
    pid_t owner;
    std::string root;
};

std::vector<LiveFolder>& liveFolders() {
    static auto* folders = new std::vector<LiveFolder>();  // outlives every static
    return *folders;
}

void removeLiveFolders() {
    for (const LiveFolder& folder : liveFolders()) {
        if (folder.owner == ::getpid()) removeTree(folder.root);
    }
}

void registerLive(const std::string& root) {
    static bool handlerInstalled = std::atexit(removeLiveFolders) == 0;
    (void)handlerInstalled;
    liveFolders().push_back({::getpid(), root});
}

void unregisterLive(const std::string& root) {
    auto& folders = liveFolders();
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&](const LiveFolder& f) { return f.root == root && f.owner == ::getpid(); }),
                  folders.end());
}

}  // namespace

ScratchFolder::ScratchFolder() {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) formerDirectory_ = cwd;
    char templ[] = "/tmp/fvscratch-XXXXXX";
    if (!::mkdtemp(templ)) return;
    char* real = ::realpath(templ, nullptr);
    root_ = real ? real : templ;
    std::free(real);
    work_ = root_ + "/work";
    driveC_ = root_ + "/drive_c";
    ::mkdir(work_.c_str(), 0777);
    ::mkdir(driveC_.c_str(), 0777);
    registerLive(root_);
    if (const char* former = std::getenv("FVSETUP_DRIVE_C")) {
        hadDriveC_ = true;
        formerDriveC_ = former;
    }
    scratch::setEnvironment("FVSETUP_DRIVE_C", driveC_.c_str());
    valid_ = ::chdir(work_.c_str()) == 0;
}

ScratchFolder::~ScratchFolder() {
    if (!formerDirectory_.empty()) {
        if (::chdir(formerDirectory_.c_str()) != 0) { /* stays where it is */ }
    } else {
        if (::chdir("/") != 0) { /* nothing better */ }
    }
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    scratch::setEnvironment("FVSETUP_DRIVE_C", hadDriveC_ ? formerDriveC_.c_str() : nullptr);
    if (!root_.empty()) {
        unregisterLive(root_);
        removeTree(root_);
    }
}

std::string ScratchFolder::makeFolder(const std::string& name) {
    std::string path = root_ + "/" + name;
    scratch::makeFolders(path);
    return path;
}

std::vector<std::string> ScratchFolder::namesAddedToDriveC() const { return scratch::list(driveC_); }

bool ScratchFolder::readOnly(const std::string& hostFolder) {
    if (!scratch::privateMountNamespace()) return false;
    if (::mount(hostFolder.c_str(), hostFolder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounts_.push_back(hostFolder);
    if (::mount(nullptr, hostFolder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) return false;
    // The check that it took: creating a file must fail.
    std::string probe = hostFolder + "/.probe";
    int descriptor = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0666);
    if (descriptor >= 0) {
        ::close(descriptor);
        ::unlink(probe.c_str());
        return false;
    }
    return true;
}

bool ScratchFolder::smallTmpfs(const std::string& hostFolder, const std::string& size) {
    if (!scratch::privateMountNamespace()) return false;
    std::string options = "size=" + size;
    if (::mount("tmpfs", hostFolder.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounts_.push_back(hostFolder);
    return true;
}

namespace scratch {

bool exists(const std::string& hostPath) {
    struct stat info;
    return ::lstat(hostPath.c_str(), &info) == 0;
}

bool isFolder(const std::string& hostPath) {
    struct stat info;
    return ::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeFolders(const std::string& hostPath) {
    std::string path;
    std::size_t at = 0;
    while (at <= hostPath.size()) {
        std::size_t end = hostPath.find('/', at);
        if (end == std::string::npos) end = hostPath.size();
        path = hostPath.substr(0, end);
        if (!path.empty() && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
        at = end + 1;
    }
    return isFolder(hostPath);
}

bool setFileSize(const std::string& hostPath, int64_t size) { return ::truncate(hostPath.c_str(), size) == 0; }

std::vector<std::string> list(const std::string& hostFolder) {
    std::vector<std::string> names;
    DIR* directory = ::opendir(hostFolder.c_str());
    if (!directory) return names;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.push_back(entry->d_name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

void setEnvironment(const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

bool privateMountNamespace() {
    static int result = -1;
    if (result < 0) {
        result = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    return result == 1;
}

}  // namespace scratch
