// File services of platform/platform.h on Windows: the C runtime's own calls,
// with the paths handed over as the program wrote them. Drive letters, "\"
// and "/" between parts, letter case and the rest are the system's business.
//
// Supports:
//  [x] fopen with the runtime's mode strings, and "x" (create a new file,
//      never open an existing one) on runtimes whose fopen lacks it, through
//      _open with _O_CREAT | _O_EXCL and _fdopen.
//  [x] _getcwd; _open and _close (a folder fails with EACCES, natively);
//      _chmod; remove; _mkdir; the runtime's errno as lastError().
//  [x] A replacing rename: MoveFileExA with MOVEFILE_REPLACE_EXISTING, its
//      system error turned into the runtime's error numbers.
//  [x] hostPath: the path as it is.
//  [ ] copyStreamRange: not offered (the answer is always "not offered",
//      nothing copied); the callers' own buffered loops copy.
#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

static_assert(platform::ErrorNoEntry == ENOENT && platform::ErrorAccess == EACCES && platform::ErrorExists == EEXIST);
static_assert(platform::OpenReadOnly == _O_RDONLY);
static_assert(platform::OpenWriteOnly == _O_WRONLY);
static_assert(platform::ModeRead == _S_IREAD && platform::ModeWrite == _S_IWRITE);

namespace platform {
namespace {

int lastErrorValue = 0;

int fail(int error) {
    lastErrorValue = error;
    return -1;
}

int runtimeErrorOf(DWORD systemError) {
    switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NOT_SAME_DEVICE:
        return EACCES;
    default:
        return EINVAL;
    }
}

// "wbx" and the like: a new file or nothing.
std::FILE* openNewFile(const char* path, const char* mode) {
    char plain[16];
    std::size_t length = 0;
    bool binary = false, update = false;
    for (const char* c = mode; *c && length + 1 < sizeof plain; ++c) {
        if (*c == 'x') continue;
        binary = binary || *c == 'b';
        update = update || *c == '+';
        plain[length++] = *c;
    }
    plain[length] = 0;
    const int flags = _O_CREAT | _O_EXCL | (update ? _O_RDWR : _O_WRONLY) | (binary ? _O_BINARY : _O_TEXT);
    const int descriptor = _open(path, flags, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        lastErrorValue = errno;
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, plain);
    if (file == nullptr) {
        lastErrorValue = errno;
        _close(descriptor);
    }
    return file;
}

}  // namespace

std::FILE* openFile(const char* path, const char* mode) {
    if (mode != nullptr && std::strchr(mode, 'x') != nullptr && mode[0] == 'w') return openNewFile(path, mode);
    std::FILE* file = std::fopen(path, mode);
    if (file == nullptr) lastErrorValue = errno;
    return file;
}

bool currentDirectory(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0 || size > 0x7FFFFFFF) return false;
    if (_getcwd(buffer, static_cast<int>(size)) != nullptr) return true;
    lastErrorValue = errno;
    return false;
}

int openDescriptor(const char* path, int flags) {
    // Windows refuses to open a read-only file for writing, whoever asks;
    // Wine run by the superuser would let it through, so the attribute is
    // looked at here too.
    if ((flags & (_O_WRONLY | _O_RDWR)) != 0) {
        const DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return fail(EACCES);
    }
    const int descriptor = _open(path, flags);
    if (descriptor < 0) return fail(errno);
    return descriptor;
}

int closeDescriptor(int descriptor) {
    if (_close(descriptor) != 0) return fail(errno);
    return 0;
}

int lastError() { return lastErrorValue; }

int changeMode(const char* path, int mode) {
    if (_chmod(path, mode) != 0) return fail(errno);
    return 0;
}

int removeFile(const char* path) {
    if (std::remove(path) != 0) return fail(errno);
    return 0;
}

int renameFile(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) == 0) return fail(runtimeErrorOf(GetLastError()));
    return 0;
}

int makeDirectory(const char* path) {
    if (_mkdir(path) != 0) return fail(errno);
    return 0;
}

int copyStreamRange(std::FILE*, std::FILE*, int64_t, int64_t& copied) {
    copied = 0;
    return CopyRangeNotOffered;
}

bool hostPath(const char* path, char* buffer, std::size_t size) {
    if (path == nullptr || buffer == nullptr) return false;
    const std::size_t length = std::strlen(path);
    if (length >= size) {
        lastErrorValue = ERANGE;
        return false;
    }
    std::memcpy(buffer, path, length + 1);
    return true;
}

}  // namespace platform
