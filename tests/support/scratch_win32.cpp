// Scratch folders on Windows: a fresh folder under the system's temporary
// folder, and the real drive C:, whose root is put back as it was found.
#include <windows.h>
#include <direct.h>
#include <process.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tests/support/scratch.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Removes a file or a folder with everything in it; read-only files too. A
// link to a folder is removed itself, never what it points to.
void removeTree(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileA(path.c_str());
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        for (const std::string& name : scratch::list(path)) removeTree(path + "\\" + name);
    }
    RemoveDirectoryA(path.c_str());
}

std::vector<std::string>& liveFolders() {
    static auto* folders = new std::vector<std::string>();  // outlives every static
    return *folders;
}

// A test whose program ends through exit() skips the destructors.
void removeLiveFolders() {
    for (const std::string& folder : liveFolders()) removeTree(folder);
}

std::string currentDirectory() {
    char buffer[MAX_PATH + 1];
    return _getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace

ScratchFolder::ScratchFolder() {
    formerDirectory_ = currentDirectory();
    char temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temporary, temporary);
    if (length == 0 || length > MAX_PATH) return;
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "fvscratch-%d-%u", _getpid(), serial++);
        std::string candidate = std::string(temporary) + name;
        if (_mkdir(candidate.c_str()) == 0) root_ = candidate;
        else if (errno != EEXIST) return;
    }
    if (root_.empty()) return;
    static bool handlerInstalled = std::atexit(removeLiveFolders) == 0;
    (void)handlerInstalled;
    liveFolders().push_back(root_);
    work_ = root_ + "\\work";
    driveC_ = "C:\\";
    driveCBefore_ = scratch::list(driveC_);
    _mkdir(work_.c_str());
    valid_ = _chdir(work_.c_str()) == 0;
}

ScratchFolder::~ScratchFolder() {
    if (_chdir(formerDirectory_.empty() ? "C:\\" : formerDirectory_.c_str()) != 0) { /* stays where it is */ }
    if (valid_) {
        for (const std::string& name : namesAddedToDriveC()) removeTree(driveC_ + name);
    }
    if (!root_.empty()) {
        auto& folders = liveFolders();
        folders.erase(std::remove(folders.begin(), folders.end(), root_), folders.end());
        removeTree(root_);
    }
}

std::string ScratchFolder::makeFolder(const std::string& name) {
    std::string path = root_ + "\\" + name;
    scratch::makeFolders(path);
    return path;
}

std::vector<std::string> ScratchFolder::namesAddedToDriveC() const {
    std::vector<std::string> added;
    for (const std::string& name : scratch::list(driveC_))
        if (!std::binary_search(driveCBefore_.begin(), driveCBefore_.end(), name)) added.push_back(name);
    return added;
}

bool ScratchFolder::readOnly(const std::string&) { return false; }

bool ScratchFolder::smallTmpfs(const std::string&, const std::string&) { return false; }

namespace scratch {

bool exists(const std::string& hostPath) { return GetFileAttributesA(hostPath.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isFolder(const std::string& hostPath) {
    const DWORD attributes = GetFileAttributesA(hostPath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool makeFolders(const std::string& hostPath) {
    for (std::size_t at = 0; at <= hostPath.size(); ++at) {
        if (at < hostPath.size() && !isSeparator(hostPath[at])) continue;
        const std::string path = hostPath.substr(0, at);
        // Drive roots ("C:") and the empty start of a rooted path exist.
        if (path.empty() || (path.size() == 2 && path[1] == ':')) continue;
        if (_mkdir(path.c_str()) != 0 && errno != EEXIST && !isFolder(path)) return false;
    }
    return isFolder(hostPath);
}

bool setFileSize(const std::string& hostPath, int64_t size) {
    HANDLE file = CreateFileA(hostPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER position;
    position.QuadPart = size;
    const bool ok = SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

std::vector<std::string> list(const std::string& hostFolder) {
    std::vector<std::string> names;
    std::string pattern = hostFolder;
    if (pattern.empty() || !isSeparator(pattern.back())) pattern += "\\";
    pattern += "*";
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

void setEnvironment(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }

bool privateMountNamespace() { return false; }

}  // namespace scratch
