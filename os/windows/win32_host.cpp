// File services of platform/platform.h on Windows: the C runtime's own wide
// calls, with the program's UTF-8 paths handed over as UTF-16
// (os/windows/win32_utf16.h), so that a name in any script reaches the file
// system as it is, whatever the system code page. Drive letters, "\" and "/"
// between parts, letter case and the rest are the system's business.
//
// Supports:
//  [x] _wfopen with the runtime's mode strings, and "x" (create a new file,
//      never open an existing one) on runtimes whose fopen lacks it, through
//      _wopen with _O_CREAT | _O_EXCL and _fdopen.
//  [x] GetCurrentDirectoryW; _wopen and _close (a folder fails with EACCES,
//      natively); _wchmod; _wremove; _wmkdir; the runtime's errno as
//      lastError().
//  [x] A replacing rename: MoveFileExW with MOVEFILE_REPLACE_EXISTING, its
//      system error turned into the runtime's error numbers.
//  [x] A path that is not well-formed UTF-8, or too long to convert, fails
//      with ENOENT: it names no file, and is never guessed at.
//  [x] hostPath: the path as it is.
//  [x] flushFile: FlushFileBuffers on the stream's handle; flushFolder:
//      FlushFileBuffers on the folder opened with FILE_FLAG_BACKUP_SEMANTICS
//      (where the system refuses to flush a folder, it counts as flushed);
//      freeSpace: GetDiskFreeSpaceExW and GetDiskFreeSpaceW's cluster size;
//      fileSpace: GetCompressedFileSizeW of a regular file with one name,
//      never following a reparse point.
//  [ ] startWriteBack, waitWriteBack: Windows has no call that starts or
//      waits for part of a file's write-back; startWriteBack only hands the
//      stream's buffer to the system, waitWriteBack waits for the whole
//      file (FlushFileBuffers).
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

#include "os/windows/win32_utf16.h"
#include "platform/platform.h"

static_assert(platform::ErrorNoEntry == ENOENT && platform::ErrorAccess == EACCES && platform::ErrorExists == EEXIST);
static_assert(platform::OpenReadOnly == _O_RDONLY);
static_assert(platform::OpenWriteOnly == _O_WRONLY);
static_assert(platform::ModeRead == _S_IREAD && platform::ModeWrite == _S_IWRITE);

namespace platform {
namespace {

// Per thread, as errno is: the install's worker makes its own calls.
thread_local int lastErrorValue = 0;

// The longest path the program composes, in UTF-16 units, with room to spare.
constexpr std::size_t WidePathSize = 1024;

// A UTF-8 path as the wide calls take it; `ok` false (and ENOENT noted) when
// it cannot be converted.
struct WidePath {
    explicit WidePath(const char* path) : ok(wide::fromUtf8(path, text, WidePathSize)) {
        if (!ok) lastErrorValue = ENOENT;
    }
    wchar_t text[WidePathSize];
    bool ok;
};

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
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NOT_READY:
        return EIO;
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
std::FILE* openNewFile(const wchar_t* path, const char* mode) {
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
    const int descriptor = _wopen(path, flags, _S_IREAD | _S_IWRITE);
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

// "wb" and the like: a file made anew, opened so that others may read it
// and remove it by its name while it is written (FILE_SHARE_DELETE), which
// the C runtime's own open does not allow: a program that ends while the
// install's worker still writes a file removes that partial file so.
std::FILE* openWrittenFile(const wchar_t* path, const char* mode) {
    const bool binary = std::strchr(mode, 'b') != nullptr;
    const bool update = std::strchr(mode, '+') != nullptr;
    HANDLE handle = CreateFileW(path, GENERIC_WRITE | (update ? GENERIC_READ : 0),
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        lastErrorValue = runtimeErrorOf(GetLastError());
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), binary ? _O_BINARY : _O_TEXT);
    if (descriptor < 0) {
        lastErrorValue = EMFILE;
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, mode);
    if (file == nullptr) {
        lastErrorValue = errno;
        _close(descriptor);
    }
    return file;
}

}  // namespace

std::FILE* openFile(const char* path, const char* mode) {
    const WidePath widePath(path);
    wchar_t wideMode[16];
    if (!widePath.ok || mode == nullptr || !wide::fromUtf8(mode, wideMode, sizeof wideMode / sizeof *wideMode)) {
        lastErrorValue = widePath.ok ? EINVAL : ENOENT;
        return nullptr;
    }
    if (std::strchr(mode, 'x') != nullptr && mode[0] == 'w') return openNewFile(widePath.text, mode);
    if (mode[0] == 'w') return openWrittenFile(widePath.text, mode);
    std::FILE* file = _wfopen(widePath.text, wideMode);
    if (file == nullptr) lastErrorValue = errno;
    return file;
}

bool currentDirectory(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return false;
    // As many units as CurrentDirectorySize is made for (platform.h).
    wchar_t folder[WideCurrentDirectoryUnits];
    const DWORD length = GetCurrentDirectoryW(WideCurrentDirectoryUnits, folder);
    if (length == 0) {
        lastErrorValue = runtimeErrorOf(GetLastError());
        return false;
    }
    if (length >= WideCurrentDirectoryUnits || !wide::toUtf8(folder, buffer, size)) {
        lastErrorValue = ERANGE;
        return false;
    }
    return true;
}

bool programFile(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return false;
    wchar_t path[WideCurrentDirectoryUnits];
    const DWORD length = GetModuleFileNameW(nullptr, path, WideCurrentDirectoryUnits);
    if (length == 0 || length >= WideCurrentDirectoryUnits || !wide::toUtf8(path, buffer, size)) {
        lastErrorValue = length == 0 ? runtimeErrorOf(GetLastError()) : ERANGE;
        return false;
    }
    return true;
}

int openDescriptor(const char* path, int flags) {
    const WidePath widePath(path);
    if (!widePath.ok) return -1;
    // Windows refuses to open a read-only file for writing, whoever asks;
    // Wine run by the superuser would let it through, so the attribute is
    // looked at here too.
    if ((flags & (_O_WRONLY | _O_RDWR)) != 0) {
        const DWORD attributes = GetFileAttributesW(widePath.text);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return fail(EACCES);
    }
    const int descriptor = _wopen(widePath.text, flags);
    if (descriptor < 0) return fail(errno);
    return descriptor;
}

int closeDescriptor(int descriptor) {
    if (_close(descriptor) != 0) return fail(errno);
    return 0;
}

int lastError() { return lastErrorValue; }

int changeMode(const char* path, int mode) {
    const WidePath widePath(path);
    if (!widePath.ok) return -1;
    if (_wchmod(widePath.text, mode) != 0) return fail(errno);
    return 0;
}

int removeFile(const char* path) {
    const WidePath widePath(path);
    if (!widePath.ok) return -1;
    if (_wremove(widePath.text) != 0) return fail(errno);
    return 0;
}

int renameFile(const char* from, const char* to) {
    const WidePath wideFrom(from);
    if (!wideFrom.ok) return -1;
    const WidePath wideTo(to);
    if (!wideTo.ok) return -1;
    // Written through: the rename is on the disk when the call returns.
    if (MoveFileExW(wideFrom.text, wideTo.text, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        return fail(runtimeErrorOf(GetLastError()));
    return 0;
}

int makeDirectory(const char* path) {
    const WidePath widePath(path);
    if (!widePath.ok) return -1;
    if (_wmkdir(widePath.text) != 0) return fail(errno);
    return 0;
}

int copyStreamRange(std::FILE*, std::FILE*, int64_t, int64_t& copied) {
    copied = 0;
    return CopyRangeNotOffered;
}

int flushFile(std::FILE* file);

int startWriteBack(std::FILE* file) {
    if (file == nullptr) return fail(EINVAL);
    if (std::fflush(file) != 0) return fail(errno);
    return 0;
}

int waitWriteBack(std::FILE* file, int64_t offset, int64_t count) {
    if (file == nullptr || offset < 0 || count < 0) return fail(EINVAL);
    if (count == 0) return 0;
    // Windows waits only for a whole file: the flush is that wait.
    return flushFile(file);
}

int flushFile(std::FILE* file) {
    if (file == nullptr) return fail(EINVAL);
    if (std::fflush(file) != 0) return fail(errno);
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return fail(EINVAL);
    if (FlushFileBuffers(handle) == 0) {
        const DWORD error = GetLastError();
        // A console or a pipe holds nothing to flush.
        if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION) return 0;
        return fail(runtimeErrorOf(error));
    }
    return 0;
}

int flushFolder(const char* path) {
    const WidePath widePath(path);
    if (!widePath.ok) return -1;
    // A folder is opened as a file only with backup semantics; the flush
    // needs write access to it, which whoever made entries in it has.
    const HANDLE folder =
        CreateFileW(widePath.text, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) return 0;  // not offered for folders here
        return fail(runtimeErrorOf(error));
    }
    int result = 0;
    if (FlushFileBuffers(folder) == 0) {
        const DWORD error = GetLastError();
        if (error != ERROR_INVALID_FUNCTION && error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_PARAMETER)
            result = fail(runtimeErrorOf(error));
    }
    CloseHandle(folder);
    return result;
}

bool freeSpace(const char* path, uint64_t& bytes, uint64_t& unitBytes) {
    const WidePath widePath(path);
    if (!widePath.ok) return false;
    ULARGE_INTEGER available, total, free;
    if (GetDiskFreeSpaceExW(widePath.text, &available, &total, &free) == 0) {
        lastErrorValue = runtimeErrorOf(GetLastError());
        return false;
    }
    bytes = available.QuadPart;
    unitBytes = 4096;
    // The cluster size: GetDiskFreeSpaceW takes only the root of a volume.
    wchar_t root[WidePathSize];
    if (GetVolumePathNameW(widePath.text, root, WidePathSize) != 0) {
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
        if (GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) != 0 &&
            sectorsPerCluster != 0 && bytesPerSector != 0)
            unitBytes = uint64_t{sectorsPerCluster} * bytesPerSector;
    }
    return true;
}

bool fileSpace(const char* path, uint64_t& bytes) {
    const WidePath widePath(path);
    if (!widePath.ok) return false;
    const HANDLE file = CreateFileW(widePath.text, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        lastErrorValue = runtimeErrorOf(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = GetFileInformationByHandle(file, &info) != 0 &&
                         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                         info.nNumberOfLinks == 1;
    CloseHandle(file);
    if (!regular) return false;
    // Compressed and sparse files take less than their length.
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeW(widePath.text, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        bytes = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    else
        bytes = (uint64_t{high} << 32) | low;
    return true;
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
