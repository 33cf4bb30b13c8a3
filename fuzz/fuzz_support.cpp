#include "fuzz/fuzz_support.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzzsupport {
namespace {

std::string& scratchRoot() {
    static auto* root = new std::string();  // outlives every static
    return *root;
}

void removeScratchRoot() { removeTree(scratchRoot()); }

std::set<std::string>* collecting = nullptr;

int collect(const char* path, const struct stat*, int, struct FTW*) {
    collecting->insert(path);
    return 0;
}

const std::set<std::string>* keeping = nullptr;

int removeUnkept(const char* path, const struct stat*, int type, struct FTW* where) {
    if (where->level == 0 || keeping->count(path)) return 0;
    if (type == FTW_DP) ::rmdir(path);
    else ::unlink(path);
    return 0;
}

int removeAny(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP) ::rmdir(path);
    else ::unlink(path);
    return 0;
}

}  // namespace

std::string makeScratchRoot() {
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) base = tmp;
    else if (::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    std::string pattern = base + "/fvfuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        std::fprintf(stderr, "fuzz: cannot make a scratch folder in %s: %s\n", base.c_str(), std::strerror(errno));
        std::abort();
    }
    char* real = ::realpath(name.data(), nullptr);
    FUZZ_CHECK(real != nullptr);
    scratchRoot() = real;
    std::free(real);
    std::atexit(removeScratchRoot);
    return scratchRoot();
}

void setDrives(const std::vector<Drive>& drives) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string variable = std::string("FVSETUP_DRIVE_") + letter;
        std::string folder;  // empty: a missing drive
        for (const Drive& drive : drives) {
            if (drive.letter == letter) folder = drive.hostFolder;
        }
        ::setenv(variable.c_str(), folder.c_str(), 1);
    }
}

std::string enterScratchWorkFolder() {
    const std::string root = makeScratchRoot();
    const std::string work = root + "/work";
    if (!makeFolder(work)) return "";
    setDrives({{'C', root}});
    return ::chdir(work.c_str()) == 0 ? work : "";
}

bool makeFolder(const std::string& hostPath) { return ::mkdir(hostPath.c_str(), 0777) == 0 || errno == EEXIST; }

bool writeFile(const std::string& hostPath, const uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(hostPath.c_str(), "wb");
    if (!file) return false;
    bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

bool readFile(const std::string& hostPath, Bytes& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(hostPath.c_str(), "rb");
    if (!file) return false;
    uint8_t block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool isFolder(const std::string& hostPath) {
    struct stat info;
    return ::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const std::string& hostPath) {
    struct stat info;
    return ::stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::set<std::string> entriesBelow(const std::string& root) {
    std::set<std::string> entries;
    collecting = &entries;
    ::nftw(root.c_str(), collect, 16, FTW_PHYS);
    collecting = nullptr;
    entries.erase(root);
    return entries;
}

void removeAllBut(const std::string& root, const std::set<std::string>& keep) {
    keeping = &keep;
    ::nftw(root.c_str(), removeUnkept, 16, FTW_DEPTH | FTW_PHYS);
    keeping = nullptr;
}

void removeTree(const std::string& hostPath) {
    if (hostPath.empty() || hostPath == "/") return;
    ::nftw(hostPath.c_str(), removeAny, 16, FTW_DEPTH | FTW_PHYS);
}

void checkFailed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzzsupport
