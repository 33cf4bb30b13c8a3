// File services of platform/platform.h on POSIX hosts.
//
// The core names files in the drive-letter form of the original platform
// ("c:\fv00demo\data\euro.cfg", "update.dat", "\data"). This file maps such a
// path to a host path the way a Windows compatibility layer does, and nothing
// outside it knows about the mapping, so a Windows back-end can hand the same
// paths straight to its runtime.
//
// Mapping:
// - "\" and "/" both separate parts; empty parts and "." are dropped, ".."
//   removes the part before it and never climbs above the drive's root.
// - "X:..." is resolved from the root of drive X ("C:foo" is taken as
//   "C:\foo"). A path starting with a separator is resolved from the root of
//   the current directory's drive, any other path from the current directory.
// - The drive table: the environment variable FVSETUP_DRIVE_<LETTER> names the
//   host folder of a drive; without it C: is $HOME and Z: is "/". A letter
//   with no folder (or a folder that does not exist) is a missing drive: every
//   call on it fails with ErrorNoEntry.
// - Names are UTF-8. A part whose exact name does not exist is matched
//   against the folder's entries without regard to letter case, as on the
//   original platform (ASCII, and the other scripts
//   os/linux/posix_letter_case.h lists); a part with no match keeps its given
//   case (so a new file is created with the name it was given).
// - Results follow the original runtime: a folder cannot be opened as a file
//   (ErrorAccess), removing a folder with removeFile fails with ErrorAccess,
//   changeMode only sets or clears the owner's write permission and never
//   follows a symbolic link, removeFile removes a link and not its target.
//   renameFile replaces an existing target file (POSIX rename, as
//   MoveFileEx with MOVEFILE_REPLACE_EXISTING would on a Windows back-end).
#include "platform/platform.h"

#include "os/linux/posix_host.h"
#include "os/linux/posix_letter_case.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

thread_local int lastErrorValue = 0;

// The runtime's error numbers for what the host reports.
int runtimeError(int hostError) {
    switch (hostError) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return ErrorNoEntry;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
            return ErrorAccess;
        case EEXIST:
            return ErrorExists;
        default:
            return hostError;
    }
}

int fail(int hostError) {
    lastErrorValue = runtimeError(hostError);
    return -1;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The host folder of a drive letter ('A' to 'Z'), made absolute and free of
// links so that it compares with getcwd(); empty when the drive is missing.
std::string driveFolder(char letter) {
    char variable[] = "FVSETUP_DRIVE_X";
    variable[sizeof variable - 2] = letter;
    const char* folder = std::getenv(variable);
    if (!folder) {
        if (letter == 'C') folder = std::getenv("HOME");
        else if (letter == 'Z') folder = "/";
    }
    if (!folder || !*folder) return {};

    // Every file operation looks its drives up: the link-free form of each
    // configured folder is kept until the configuration names another one.
    struct Known {
        std::string configured, real;
    };
    static Known known['Z' - 'A' + 1];
    // The window's thread and the install's worker both look drives up.
    static std::mutex knownMutex;
    const std::lock_guard<std::mutex> lock(knownMutex);
    Known& drive = known[letter - 'A'];
    struct stat info;
    if (!drive.real.empty() && drive.configured == folder) {
        // lstat: a folder since replaced by a link is looked up afresh.
        if (::lstat(drive.real.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return drive.real;
    }
    drive = {};
    char* real = ::realpath(folder, nullptr);
    if (!real) return {};
    std::string result = real;
    std::free(real);
    if (::stat(result.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    drive = {folder, result};
    return result;
}

// Parts of a host path below `root` when `path` lies in it.
bool partsBelow(const std::string& root, const std::string& path, std::vector<std::string>& parts) {
    std::string prefix = root;
    if (prefix != "/") {
        if (path.compare(0, prefix.size(), prefix) != 0) return false;
        if (path.size() > prefix.size() && path[prefix.size()] != '/') return false;
    }
    parts.clear();
    std::size_t at = prefix == "/" ? 0 : prefix.size();
    while (at < path.size()) {
        while (at < path.size() && path[at] == '/') ++at;
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end;
    }
    return true;
}

std::string hostCurrentDirectory() {
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// The drive holding the host folder `path`: the one whose folder is the
// longest prefix of it (the first letter on a tie). 0 when none holds it.
char driveHolding(const std::string& path, std::string& root, std::vector<std::string>& parts) {
    char best = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string folder = driveFolder(letter);
        if (folder.empty()) continue;
        std::vector<std::string> below;
        if (!partsBelow(folder, path, below)) continue;
        if (best == 0 || folder.size() > root.size()) {
            best = letter;
            root = folder;
            parts = below;
        }
    }
    return best;
}

std::string join(const std::string& root, const std::vector<std::string>& parts, std::size_t count) {
    std::string result = root;
    for (std::size_t i = 0; i < count; ++i) {
        if (result.empty() || result.back() != '/') result += '/';
        result += parts[i];
    }
    return result.empty() ? "/" : result;
}

// The entry of folder `folder` that is `name` without regard to letter case
// (os/linux/posix_letter_case.h): the first such entry in byte order, or
// empty when there is none. The caller looks for the exact name first.
std::string findIgnoringCase(const std::string& folder, const std::string& name) {
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return {};
    std::string best;
    while (const dirent* entry = ::readdir(directory)) {
        const char* candidate = entry->d_name;
        if (std::strcmp(candidate, ".") == 0 || std::strcmp(candidate, "..") == 0) continue;
        if (!lettercase::sameIgnoringCase(candidate, name.c_str())) continue;
        if (best.empty() || std::strcmp(candidate, best.c_str()) < 0) best = candidate;
    }
    ::closedir(directory);
    return best;
}

// Maps a drive-letter path to a host path. False (with lastError set) when
// the path is empty or on a missing drive.
bool resolve(const char* path, std::string& host) {
    if (!path || !*path) {
        fail(ENOENT);
        return false;
    }
    std::string root;
    std::vector<std::string> parts;
    const char* rest = path;
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':') {
        root = driveFolder(upperAscii(path[0]));
        if (root.empty()) {
            fail(ENOENT);
            return false;
        }
        rest = path + 2;
    } else {
        std::string current = hostCurrentDirectory();
        if (current.empty()) {
            fail(ENOENT);
            return false;
        }
        if (!driveHolding(current, root, parts)) {
            // A current directory outside every drive: its own host path,
            // with the file system root as the limit of "..".
            root = "/";
            partsBelow(root, current, parts);
        }
        if (isSeparator(path[0])) parts.clear();
    }

    // Lexical resolution of the given parts.
    const char* at = rest;
    while (*at) {
        while (isSeparator(*at)) ++at;
        const char* end = at;
        while (*end && !isSeparator(*end)) ++end;
        std::string part(at, end);
        at = end;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }

    // Letter case: a part whose exact name is missing takes the name of an
    // entry that differs only in case. Once a part is missing altogether
    // nothing below it can exist, so the search stops there.
    // Most paths exist as written, or all but their last part do (a file or
    // folder about to be made): those are settled without a walk.
    struct stat info;
    std::string folder = join(root, parts, parts.size());
    if (parts.empty() || ::lstat(folder.c_str(), &info) == 0) {
        host = folder;
        return true;
    }
    folder = join(root, parts, parts.size() - 1);
    if (::lstat(folder.c_str(), &info) == 0) {
        std::string match = findIgnoringCase(folder, parts.back());
        host = join(folder, {match.empty() ? parts.back() : match}, 1);
        return true;
    }
    folder = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string exact = join(folder, {parts[i]}, 1);
        if (::lstat(exact.c_str(), &info) == 0) {
            folder = exact;
            continue;
        }
        std::string match = findIgnoringCase(folder, parts[i]);
        if (match.empty()) {
            std::vector<std::string> remaining(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end());
            folder = join(folder, remaining, remaining.size());
            break;
        }
        folder = join(folder, {match}, 1);
    }
    host = folder;
    return true;
}

bool copyOut(const std::string& text, char* buffer, std::size_t size) {
    if (!buffer || size == 0 || text.size() + 1 > size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Mode string without the runtime's text flag, which POSIX streams lack.
std::string hostMode(const char* mode) {
    std::string result;
    for (const char* c = mode; *c; ++c) {
        if (*c != 't') result += *c;
    }
    return result;
}

// Descriptor flags of the original runtime (_O_RDONLY and its companions).
int hostFlags(int flags) {
    int result = 0;
    switch (flags & 3) {
        case 1: result = O_WRONLY; break;
        case 2: result = O_RDWR; break;
        default: result = O_RDONLY; break;
    }
    if (flags & 0x0008) result |= O_APPEND;
    if (flags & 0x0100) result |= O_CREAT;
    if (flags & 0x0200) result |= O_TRUNC;
    if (flags & 0x0400) result |= O_EXCL;
    return result | O_CLOEXEC;
}

}  // namespace

std::FILE* openFile(const char* path, const char* mode) {
    std::string host;
    if (!mode || !resolve(path, host)) {
        if (!mode) fail(EINVAL);
        return nullptr;
    }
    // Opened as openDescriptor opens, without waiting (a named pipe with no
    // writer would otherwise hold the window's thread for ever: the install
    // would hang on an update.dat that is one); the stream then blocks as
    // usual, and such a pipe reads as empty.
    const std::string streamMode = hostMode(mode);
    int flags = O_RDONLY;
    if (streamMode[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (streamMode[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
    else if (streamMode[0] != 'r') {
        fail(EINVAL);
        return nullptr;
    }
    if (streamMode.find('+') != std::string::npos) flags = (flags & ~O_WRONLY) | O_RDWR;
    if (streamMode.find('x') != std::string::npos) flags |= O_EXCL;
    const int descriptor = ::open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        fail(errno);
        return nullptr;
    }
    // A folder is no file: the original runtime refuses to open one.
    struct stat info;
    if (::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        fail(EACCES);
        return nullptr;
    }
    const int status = ::fcntl(descriptor, F_GETFL);
    if (status == -1 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(descriptor);
        fail(error);
        return nullptr;
    }
    std::string fdMode(1, streamMode[0]);
    if (flags & O_RDWR) fdMode += '+';
    std::FILE* file = ::fdopen(descriptor, fdMode.c_str());
    if (!file) {
        const int error = errno;
        ::close(descriptor);
        fail(error);
        return nullptr;
    }
    return file;
}

static_assert(PATH_MAX <= HostCurrentDirectoryBytes, "CurrentDirectorySize holds every current directory");

namespace {

// A host path in drive-letter form ("/x" on drive Z: is "Z:\\x").
bool driveLetterForm(const std::string& host, char* buffer, std::size_t size) {
    std::string root;
    std::vector<std::string> parts;
    char letter = driveHolding(host, root, parts);
    if (!letter) {
        fail(ENOENT);
        return false;
    }
    std::string text(1, letter);
    text += ":\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) text += '\\';
        text += parts[i];
    }
    if (!copyOut(text, buffer, size)) {
        fail(ERANGE);
        return false;
    }
    return true;
}

}  // namespace

bool currentDirectory(char* buffer, std::size_t size) {
    std::string current = hostCurrentDirectory();
    if (current.empty()) {
        fail(errno ? errno : ENOENT);
        return false;
    }
    return driveLetterForm(current, buffer, size);
}

bool programFile(char* buffer, std::size_t size) {
    std::vector<char> link(HostCurrentDirectoryBytes);
    const ssize_t length = ::readlink("/proc/self/exe", link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
        fail(length < 0 ? errno : ERANGE);
        return false;
    }
    return driveLetterForm(std::string(link.data(), static_cast<std::size_t>(length)), buffer, size);
}

int openDescriptor(const char* path, int flags) {
    std::string host;
    if (!resolve(path, host)) return -1;
    // Opened without waiting: a named pipe with no writer (or a device that
    // waits for a carrier) would otherwise hold the window's thread for ever.
    // Once open, the descriptor blocks as usual.
    int descriptor = ::open(host.c_str(), hostFlags(flags) | O_NONBLOCK, 0666);
    if (descriptor < 0) return fail(errno);
    struct stat info;
    if (::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        return fail(EACCES);
    }
    const int status = ::fcntl(descriptor, F_GETFL);
    if (status == -1 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(descriptor);
        return fail(error);
    }
    return descriptor;
}

int closeDescriptor(int descriptor) {
    if (::close(descriptor) != 0) return fail(errno);
    return 0;
}

int lastError() { return lastErrorValue; }

int changeMode(const char* path, int mode) {
    std::string host;
    if (!resolve(path, host)) return -1;
    // Look at the file itself through a handle that does not follow a final
    // link, so that the check and the change apply to the same file.
    int handle = ::open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) return fail(errno);
    struct stat info;
    if (::fstat(handle, &info) != 0) {
        int error = errno;
        ::close(handle);
        return fail(error);
    }
    if (S_ISLNK(info.st_mode)) {
        // The original platform changes the link's own attributes; links on
        // the host have no permissions of their own, so there is nothing to do.
        ::close(handle);
        return 0;
    }
    mode_t permissions = info.st_mode & 07777;
    mode_t wanted = (mode & ModeWrite) ? (permissions | S_IWUSR) : (permissions & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    int result = 0;
    if (wanted != permissions) {
        char through[64];
        std::snprintf(through, sizeof through, "/proc/self/fd/%d", handle);
        result = ::chmod(through, wanted);
        if (result != 0 && errno == ENOENT) {
            // No /proc: the same change without following a link; glibc
            // refuses it for a link, which the check above has excluded.
            result = ::fchmodat(AT_FDCWD, host.c_str(), wanted, AT_SYMLINK_NOFOLLOW);
        }
    }
    int error = errno;
    ::close(handle);
    if (result != 0) return fail(error);
    return 0;
}

int removeFile(const char* path) {
    std::string host;
    if (!resolve(path, host)) return -1;
    if (::unlink(host.c_str()) != 0) return fail(errno);
    return 0;
}

int renameFile(const char* from, const char* to) {
    std::string hostFrom, hostTo;
    if (!resolve(from, hostFrom) || !resolve(to, hostTo)) return -1;
    if (hostFrom == hostTo) {
        // A change of letter case only: the target keeps the given name.
        const char* given = to + std::strlen(to);
        while (given > to && !isSeparator(given[-1]) && given[-1] != ':') --given;
        std::size_t slash = hostTo.rfind('/');
        if (*given && slash != std::string::npos) hostTo = hostTo.substr(0, slash + 1) + given;
    }
    if (::rename(hostFrom.c_str(), hostTo.c_str()) != 0) return fail(errno);
    return 0;
}

int makeDirectory(const char* path) {
    std::string host;
    if (!resolve(path, host)) return -1;
    if (::mkdir(host.c_str(), 0777) != 0) return fail(errno);
    return 0;
}

namespace {

// A larger request gains nothing: the kernel copies at most about 2 GiB a call.
constexpr int64_t CopyRangeChunk = int64_t{1} << 30;

bool copyRangeOffered = true;

// What the kernel's answers mean for the caller.
int copyRangeFailure(int hostError) {
    switch (hostError) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return CopyRangeWriteFailed;
        default:
            // EXDEV, ENOSYS, EINVAL, EOPNOTSUPP (no such copy between these
            // files), EBADF (an appending stream), EIO and the rest: the
            // caller's own loop carries on and meets any real fault itself.
            return CopyRangeNotOffered;
    }
}

}  // namespace

int copyStreamRange(std::FILE* from, std::FILE* to, int64_t count, int64_t& copied) {
    copied = 0;
    if (count == 0) return CopyRangeDone;
    if (!from || !to || !copyRangeOffered) return CopyRangeNotOffered;
    if (std::fflush(to) != 0) return CopyRangeWriteFailed;
    // Explicit offsets: the streams' positions, not their descriptors'
    // (a read stream's descriptor stands after what it has buffered).
    off_t in = ::ftello(from);
    off_t out = ::ftello(to);
    if (in < 0 || out < 0) return CopyRangeNotOffered;
    const int inDescriptor = ::fileno(from);
    const int outDescriptor = ::fileno(to);

    int result = CopyRangeDone;
    while (count < 0 || copied < count) {
        const int64_t left = count < 0 ? CopyRangeChunk : std::min(count - copied, CopyRangeChunk);
        const ssize_t n = ::copy_file_range(inDescriptor, &in, outDescriptor, &out, static_cast<std::size_t>(left), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            lastErrorValue = runtimeError(errno);
            result = copyRangeFailure(errno);
            break;
        }
        if (n == 0) {
            // The end of the source, as the kernel sees it. With a count the
            // caller's loop makes sure (some files report no length); with
            // none, a source that gave nothing at all is read by the caller too.
            if (count >= 0 || copied == 0) result = CopyRangeNotOffered;
            break;
        }
        copied += n;
    }

    // Both streams after the copied bytes; the offsets above moved, the
    // descriptors did not. A stream that can't be put there can't go on.
    if (::fseeko(to, out, SEEK_SET) != 0) return CopyRangeWriteFailed;
    if (::fseeko(from, in, SEEK_SET) != 0 && result == CopyRangeNotOffered) return CopyRangeReadFailed;
    return result;
}

int startWriteBack(std::FILE* file) {
    if (!file) return fail(EINVAL);
    if (std::fflush(file) != 0) return fail(errno);
    // Only a start: a file system without the call (or a descriptor that is
    // no file) leaves the whole wait to flushFile.
    ::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
    return 0;
}

int waitWriteBack(std::FILE* file, int64_t offset, int64_t count) {
    if (!file || offset < 0 || count < 0) return fail(EINVAL);
    if (count == 0) return 0;
    if (std::fflush(file) != 0) return fail(errno);
    const unsigned flags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    while (::sync_file_range(::fileno(file), offset, count, flags) != 0) {
        if (errno == EINTR) continue;
        // Not offered for this file: the flush waits for it all.
        if (errno == ESPIPE || errno == EINVAL || errno == ENOSYS) return 0;
        return fail(errno);
    }
    return 0;
}

int flushFile(std::FILE* file) {
    if (!file) return fail(EINVAL);
    if (std::fflush(file) != 0) return fail(errno);
    while (::fdatasync(::fileno(file)) != 0) {
        if (errno == EINTR) continue;
        // A pipe or a character device holds nothing to flush.
        if (errno == EINVAL || errno == EROFS) return 0;
        return fail(errno);
    }
    return 0;
}

int flushFolder(const char* path) {
    std::string host;
    if (!resolve(path, host)) return -1;
    const int folder = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return fail(errno);
    int result = 0;
    while (::fsync(folder) != 0) {
        if (errno == EINTR) continue;
        // Some file systems offer no flush of a folder: nothing to wait for.
        if (errno != EINVAL && errno != EROFS) result = fail(errno);
        break;
    }
    ::close(folder);
    return result;
}

bool freeSpace(const char* path, uint64_t& bytes, uint64_t& unitBytes) {
    std::string host;
    if (!resolve(path, host)) return false;
    struct statvfs info;
    if (::statvfs(host.c_str(), &info) != 0) {
        fail(errno);
        return false;
    }
    unitBytes = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    bytes = static_cast<uint64_t>(info.f_bavail) * unitBytes;
    return true;
}

bool fileSpace(const char* path, uint64_t& bytes) {
    std::string host;
    if (!resolve(path, host)) return false;
    struct stat info;
    if (::lstat(host.c_str(), &info) != 0) {
        fail(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return false;
    bytes = static_cast<uint64_t>(info.st_blocks) * 512;
    return true;
}

bool hostPath(const char* path, char* buffer, std::size_t size) {
    std::string host;
    if (!resolve(path, host)) return false;
    if (!copyOut(host, buffer, size)) {
        fail(ERANGE);
        return false;
    }
    return true;
}

}  // namespace platform

void hostposix::offerCopyRange(bool offered) { platform::copyRangeOffered = offered; }
