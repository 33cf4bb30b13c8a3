#include "tests/sweep/fault_injection.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app/zeio.h"
#include "platform/platform.h"

// The wrapped functions by their linker names: "__wrap_" and "__real_" in
// front of the mangled name of the function in platform/platform.h. The list
// in tests/sweep/CMakeLists.txt must name the same functions; a name missing
// on either side leaves a symbol undefined and the link fails.
#define FV_WRAPPED(mangled) __asm__("__wrap_" mangled)
#define FV_REAL(mangled) __asm__("__real_" mangled)

#define FV_OPEN_FILE "_ZN8platform8openFileEPKcS1_"
#define FV_CURRENT_DIRECTORY "_ZN8platform16currentDirectoryEPcm"
#define FV_OPEN_DESCRIPTOR "_ZN8platform14openDescriptorEPKci"
#define FV_CLOSE_DESCRIPTOR "_ZN8platform15closeDescriptorEi"
#define FV_LAST_ERROR "_ZN8platform9lastErrorEv"
#define FV_CHANGE_MODE "_ZN8platform10changeModeEPKci"
#define FV_REMOVE_FILE "_ZN8platform10removeFileEPKc"
#define FV_RENAME_FILE "_ZN8platform10renameFileEPKcS1_"
#define FV_MAKE_DIRECTORY "_ZN8platform13makeDirectoryEPKc"
#define FV_ALLOCATE_MEMORY "_ZN8platform14allocateMemoryEm"
#define FV_COPY_STREAM_RANGE "_ZN8platform15copyStreamRangeEP8_IO_FILES1_lRl"
#define FV_START_WRITE_BACK "_ZN8platform14startWriteBackEP8_IO_FILE"
#define FV_WAIT_WRITE_BACK "_ZN8platform13waitWriteBackEP8_IO_FILEll"
#define FV_FLUSH_FILE "_ZN8platform9flushFileEP8_IO_FILE"
#define FV_FLUSH_FOLDER "_ZN8platform11flushFolderEPKc"
#define FV_FREE_SPACE "_ZN8platform9freeSpaceEPKcRmS2_"
#define FV_FILE_SPACE "_ZN8platform9fileSpaceEPKcRm"

namespace faults {
namespace real {
std::FILE* openFile(const char* path, const char* mode) FV_REAL(FV_OPEN_FILE);
bool currentDirectory(char* buffer, std::size_t size) FV_REAL(FV_CURRENT_DIRECTORY);
int openDescriptor(const char* path, int flags) FV_REAL(FV_OPEN_DESCRIPTOR);
int closeDescriptor(int descriptor) FV_REAL(FV_CLOSE_DESCRIPTOR);
int lastError() FV_REAL(FV_LAST_ERROR);
int changeMode(const char* path, int mode) FV_REAL(FV_CHANGE_MODE);
int removeFile(const char* path) FV_REAL(FV_REMOVE_FILE);
int renameFile(const char* from, const char* to) FV_REAL(FV_RENAME_FILE);
int makeDirectory(const char* path) FV_REAL(FV_MAKE_DIRECTORY);
void* allocateMemory(std::size_t size) FV_REAL(FV_ALLOCATE_MEMORY);
int copyStreamRange(std::FILE* from, std::FILE* to, int64_t count, int64_t& copied) FV_REAL(FV_COPY_STREAM_RANGE);
int startWriteBack(std::FILE* file) FV_REAL(FV_START_WRITE_BACK);
int waitWriteBack(std::FILE* file, int64_t offset, int64_t count) FV_REAL(FV_WAIT_WRITE_BACK);
int flushFile(std::FILE* file) FV_REAL(FV_FLUSH_FILE);
int flushFolder(const char* path) FV_REAL(FV_FLUSH_FOLDER);
bool freeSpace(const char* path, uint64_t& bytes, uint64_t& unitBytes) FV_REAL(FV_FREE_SPACE);
bool fileSpace(const char* path, uint64_t& bytes) FV_REAL(FV_FILE_SPACE);
}  // namespace real

namespace {

struct Config {
    int log = -1;
    long failCall = -1;
    std::string error;
    long failAllocation = -1;
    long killCall = -1;
    bool noFlush = false;
    int threadLog = -1;
};

long numberFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : -1;
}

const Config& config() {
    static const Config loaded = [] {
        Config c;
        if (const char* log = std::getenv("FVSETUP_FAULT_LOG"))
            c.log = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        c.failCall = numberFromEnvironment("FVSETUP_FAULT_CALL");
        if (const char* error = std::getenv("FVSETUP_FAULT_ERROR")) c.error = error;
        c.failAllocation = numberFromEnvironment("FVSETUP_FAULT_ALLOCATION");
        c.killCall = numberFromEnvironment("FVSETUP_KILL_CALL");
        c.noFlush = numberFromEnvironment("FVSETUP_FAULT_NO_FLUSH") == 1;
        if (const char* log = std::getenv("FVSETUP_FAULT_THREAD_LOG"))
            c.threadLog = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        return c;
    }();
    return loaded;
}

Counts seen;
long sceneFrame = 0;
int scenePage = -1;
// The runtime error of an injected failure, which lastError reports until
// the next call; 0 when the last call was a real one.
int injectedError = 0;
// The paths of open descriptors, for the log.
std::map<int, std::string> descriptorPaths;

struct NamedError {
    const char* name;
    int host;
};
constexpr NamedError HostErrors[] = {
    {"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EMFILE", EMFILE}, {"EIO", EIO},
    {"ENOSPC", ENOSPC}, {"EINVAL", EINVAL}, {"EPERM", EPERM},   {"EBUSY", EBUSY},
    {"EROFS", EROFS},   {"EXDEV", EXDEV},   {"ESPIPE", ESPIPE},
};

int hostError(const std::string& name) {
    for (const NamedError& e : HostErrors)
        if (name == e.name) return e.host;
    return EIO;
}

// The runtime's number for a host error, as os/linux/posix_host.cpp reports
// it.
int runtimeError(int host) {
    switch (host) {
    case ENOENT:
        return platform::ErrorNoEntry;
    case EACCES:
    case EPERM:
    case EROFS:
        return platform::ErrorAccess;
    default:
        return host;
    }
}

void writeLog(const std::string& line) {
    if (config().log < 0) return;
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::write(config().log, line.data() + sent, line.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Counts a file-service call. Returns the name of the error it is to fail
// with, or nullptr when it is to run for real.
// The thread that runs main, which owns the window.
const pthread_t windowThread = ::pthread_self();

// Which thread made a call, and on the window's thread whether the frame
// loop was running: "<n> <kind> window <0|1> <path>" or "<n> <kind> worker - <path>".
void logThread(const Config& c, long number, const char* kind, const std::string& path) {
    if (c.threadLog < 0) return;
    const bool onWindowThread = ::pthread_equal(::pthread_self(), windowThread) != 0;
    // runtime is the window's thread's: only that thread reads it here.
    const std::string where = onWindowThread ? std::string("window ") + (runtime.running ? "1" : "0") : "worker -";
    const std::string line = std::to_string(number) + ' ' + kind + ' ' + where + ' ' + path + '\n';
    if (::write(c.threadLog, line.data(), line.size()) < 0) {
    }
}

const char* nextCall(const char* kind, const std::string& path) {
    const Config& c = config();
    const long number = ++seen.calls;
    logThread(c, number, kind, path);
    writeLog("call " + std::to_string(number) + ' ' + kind + ' ' + std::to_string(sceneFrame) + ' ' +
             std::to_string(scenePage) + ' ' + path + '\n');
    if (number == c.killCall) ::kill(::getpid(), SIGKILL);
    injectedError = 0;
    if (number != c.failCall) return nullptr;
    seen.fired = true;
    if (!c.error.empty()) return c.error.c_str();
    const KindErrors* errors = errorsOf(kind);
    return errors && errors->errors[0] ? errors->errors[0] : "EIO";
}

// Makes a call fail as the system would: errno and lastError tell why.
template <typename Result>
Result failWith(const char* error, Result result) {
    const int host = hostError(error);
    injectedError = runtimeError(host);
    errno = host;
    return result;
}

// ---------------------------------------------------------------- streams

struct Stream {
    std::FILE* real;     // the stream the real openFile made, unbuffered: where its descriptor stands
    std::FILE* wrapper;  // the stream the program holds
    int descriptor;
    std::string path;
    off64_t sizeAtOpen;  // what the file held before this stream wrote to it
    bool written = false;
};

ssize_t streamRead(void* cookie, char* buffer, std::size_t size) {
    auto* stream = static_cast<Stream*>(cookie);
    if (const char* error = nextCall("read", stream->path)) {
        if (std::strcmp(error, "short") != 0) return failWith(error, ssize_t(-1));
        size /= 2;
        if (size == 0) return 0;
    }
    for (;;) {
        const ssize_t n = ::read(stream->descriptor, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// The library takes fewer bytes than asked for as an error; nothing written
// is 0, never -1. A disk that fills up takes the first half of the bytes
// before it refuses the rest.
ssize_t streamWrite(void* cookie, const char* buffer, std::size_t size) {
    auto* stream = static_cast<Stream*>(cookie);
    if (const char* error = nextCall("write", stream->path)) {
        if (std::strcmp(error, "ENOSPC") != 0 || size < 2) return failWith(error, ssize_t(0));
        stream->written = true;
        const ssize_t taken = ::write(stream->descriptor, buffer, size / 2);
        return failWith(error, taken > 0 ? taken : ssize_t(0));
    }
    stream->written = true;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(stream->descriptor, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int streamSeek(void* cookie, off64_t* offset, int whence) {
    auto* stream = static_cast<Stream*>(cookie);
    if (const char* error = nextCall("seek", stream->path)) return failWith(error, -1);
    const off64_t at = ::lseek64(stream->descriptor, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

// The program's streams and what they wrap.
std::map<std::FILE*, Stream*> streams;

// A close that fails still releases the file, as close(2) does. What was
// written through the stream is lost, as when the write-back behind a failed
// close did not reach the disk: the file is cut back to what it held before.
int streamClose(void* cookie) {
    auto* stream = static_cast<Stream*>(cookie);
    const char* error = nextCall("close", stream->path);
    if (error && stream->written && ::ftruncate64(stream->descriptor, stream->sizeAtOpen) != 0) error = "EIO";
    const int closed = std::fclose(stream->real);
    streams.erase(stream->wrapper);
    delete stream;
    if (error) return failWith(error, EOF);
    return closed == 0 ? 0 : EOF;
}

}  // namespace

Counts counts() { return seen; }

void setScene(long frame, int page) {
    sceneFrame = frame;
    scenePage = page;
}

// ---------------------------------------------------------------- the wrapped services

namespace wrapped {

std::FILE* openFile(const char* path, const char* mode) FV_WRAPPED(FV_OPEN_FILE);
bool currentDirectory(char* buffer, std::size_t size) FV_WRAPPED(FV_CURRENT_DIRECTORY);
int openDescriptor(const char* path, int flags) FV_WRAPPED(FV_OPEN_DESCRIPTOR);
int closeDescriptor(int descriptor) FV_WRAPPED(FV_CLOSE_DESCRIPTOR);
int lastError() FV_WRAPPED(FV_LAST_ERROR);
int changeMode(const char* path, int mode) FV_WRAPPED(FV_CHANGE_MODE);
int removeFile(const char* path) FV_WRAPPED(FV_REMOVE_FILE);
int renameFile(const char* from, const char* to) FV_WRAPPED(FV_RENAME_FILE);
int makeDirectory(const char* path) FV_WRAPPED(FV_MAKE_DIRECTORY);
void* allocateMemory(std::size_t size) FV_WRAPPED(FV_ALLOCATE_MEMORY);
int copyStreamRange(std::FILE* from, std::FILE* to, int64_t count, int64_t& copied) FV_WRAPPED(FV_COPY_STREAM_RANGE);
int startWriteBack(std::FILE* file) FV_WRAPPED(FV_START_WRITE_BACK);
int waitWriteBack(std::FILE* file, int64_t offset, int64_t count) FV_WRAPPED(FV_WAIT_WRITE_BACK);
int flushFile(std::FILE* file) FV_WRAPPED(FV_FLUSH_FILE);
int flushFolder(const char* path) FV_WRAPPED(FV_FLUSH_FOLDER);
bool freeSpace(const char* path, uint64_t& bytes, uint64_t& unitBytes) FV_WRAPPED(FV_FREE_SPACE);
bool fileSpace(const char* path, uint64_t& bytes) FV_WRAPPED(FV_FILE_SPACE);

std::FILE* openFile(const char* path, const char* mode) {
    const std::string name = path ? path : "";
    if (const char* error = nextCall("open", name)) return failWith(error, static_cast<std::FILE*>(nullptr));
    std::FILE* file = real::openFile(path, mode);
    if (!file) return nullptr;
    // The real stream only carries the descriptor for the real calls, which
    // seek it (fseeko, ftello) but never read or write through it. Without a
    // buffer a seek is one lseek, and the stream stands where its descriptor
    // does. With one, glibc seeks a read stream to the block boundary and
    // reads up to the position, and up to a whole buffer once it holds some
    // bytes: after the system's copy (which seeks both streams, also when it
    // refuses, as across file systems) the descriptor would stand up to a
    // buffer beyond where the program's stream reads on.
    if (std::setvbuf(file, nullptr, _IONBF, 0) != 0) {
        std::fclose(file);
        return failWith("EMFILE", static_cast<std::FILE*>(nullptr));
    }
    const int descriptor = ::fileno(file);
    struct stat64 info {};
    ::fstat64(descriptor, &info);
    auto* stream = new Stream{file, nullptr, descriptor, name, info.st_size};
    // The mode's first letters are all that the library looks at here.
    std::FILE* wrapper = ::fopencookie(stream, mode, {streamRead, streamWrite, streamSeek, streamClose});
    if (!wrapper) {
        std::fclose(file);
        delete stream;
        return failWith("EMFILE", static_cast<std::FILE*>(nullptr));
    }
    stream->wrapper = wrapper;
    streams[wrapper] = stream;
    return wrapper;
}

bool currentDirectory(char* buffer, std::size_t size) {
    if (const char* error = nextCall("current-directory", "")) return failWith(error, false);
    return real::currentDirectory(buffer, size);
}

int openDescriptor(const char* path, int flags) {
    const std::string name = path ? path : "";
    if (const char* error = nextCall("open-descriptor", name)) return failWith(error, -1);
    const int descriptor = real::openDescriptor(path, flags);
    if (descriptor >= 0) descriptorPaths[descriptor] = name;
    return descriptor;
}

// A close that fails still releases the descriptor, as close(2) does.
int closeDescriptor(int descriptor) {
    const std::string name = descriptorPaths.count(descriptor) ? descriptorPaths[descriptor] : "";
    descriptorPaths.erase(descriptor);
    const char* error = nextCall("close-descriptor", name);
    const int closed = real::closeDescriptor(descriptor);
    if (error) return failWith(error, -1);
    return closed;
}

int lastError() { return injectedError != 0 ? injectedError : real::lastError(); }

int changeMode(const char* path, int mode) {
    if (const char* error = nextCall("change-mode", path ? path : "")) return failWith(error, -1);
    return real::changeMode(path, mode);
}

int removeFile(const char* path) {
    if (const char* error = nextCall("remove", path ? path : "")) return failWith(error, -1);
    return real::removeFile(path);
}

int renameFile(const char* from, const char* to) {
    const std::string names = std::string(from ? from : "") + " -> " + (to ? to : "");
    if (const char* error = nextCall("rename", names)) return failWith(error, -1);
    return real::renameFile(from, to);
}

int makeDirectory(const char* path) {
    if (const char* error = nextCall("make-directory", path ? path : "")) return failWith(error, -1);
    return real::makeDirectory(path);
}

void* allocateMemory(std::size_t size) {
    const long number = ++seen.allocations;
    writeLog("allocation " + std::to_string(number) + " allocate " + std::to_string(sceneFrame) + ' ' +
             std::to_string(scenePage) + ' ' + std::to_string(size) + '\n');
    if (number == config().failAllocation) {
        seen.fired = true;
        return nullptr;
    }
    return real::allocateMemory(size);
}

// The system's copy between two of the program's streams is one call. It
// runs on the files the streams wrap: first the streams hand over where
// they stand (what the destination holds buffered is written, the source's
// read-ahead dropped and its descriptor put back), then the real copy moves
// the descriptors, where the streams read and write next. Failing, it copies nothing: ENOSPC as a full
// destination, ESPIPE as a source that can't be put back, EIO as a copy the
// system gave up on, which leaves the work to the caller's own loop.
int copyStreamRange(std::FILE* from, std::FILE* to, int64_t count, int64_t& copied) {
    copied = 0;
    const auto source = streams.find(from), destination = streams.find(to);
    const std::string names = (source != streams.end() ? source->second->path : std::string("?")) + " -> " +
                              (destination != streams.end() ? destination->second->path : std::string("?"));
    if (const char* error = nextCall("copy-range", names)) {
        const int result = std::strcmp(error, "ENOSPC") == 0   ? platform::CopyRangeWriteFailed
                           : std::strcmp(error, "ESPIPE") == 0 ? platform::CopyRangeReadFailed
                                                               : platform::CopyRangeNotOffered;
        return failWith(error, result);
    }
    if (source == streams.end() || destination == streams.end()) return platform::CopyRangeNotOffered;
    // fflush on a read stream puts its descriptor back where reading stands.
    if (std::fflush(to) != 0) return platform::CopyRangeWriteFailed;
    if (std::fflush(from) != 0) return platform::CopyRangeNotOffered;
    // The wrapped streams learn afresh where their descriptors stand (a
    // copy before this one moved them, not the streams).
    for (const Stream* stream : {source->second, destination->second})
        if (::fseeko64(stream->real, ::lseek64(stream->descriptor, 0, SEEK_CUR), SEEK_SET) != 0)
            return platform::CopyRangeNotOffered;
    return real::copyStreamRange(source->second->real, destination->second->real, count, copied);
}

// The durability calls on a stream: the program's stream hands its buffer
// to the file it wraps (those are write calls of their own), then the real
// call works on that file's descriptor.
namespace {

std::string pathOf(std::FILE* file) {
    const auto found = streams.find(file);
    return found != streams.end() ? found->second->path : std::string("?");
}

std::FILE* realStreamOf(std::FILE* file) {
    const auto found = streams.find(file);
    return found != streams.end() ? found->second->real : file;
}

}  // namespace

int startWriteBack(std::FILE* file) {
    if (const char* error = nextCall("start-write-back", pathOf(file))) return failWith(error, -1);
    if (config().noFlush) return 0;
    if (file != nullptr && std::fflush(file) != 0) return -1;
    return real::startWriteBack(realStreamOf(file));
}

int waitWriteBack(std::FILE* file, int64_t offset, int64_t count) {
    if (const char* error = nextCall("wait-write-back", pathOf(file))) return failWith(error, -1);
    if (config().noFlush) return 0;
    if (file != nullptr && std::fflush(file) != 0) return -1;
    return real::waitWriteBack(realStreamOf(file), offset, count);
}

int flushFile(std::FILE* file) {
    if (const char* error = nextCall("flush", pathOf(file))) return failWith(error, -1);
    if (config().noFlush) return 0;
    if (file != nullptr && std::fflush(file) != 0) return -1;
    return real::flushFile(realStreamOf(file));
}

int flushFolder(const char* path) {
    if (const char* error = nextCall("flush-folder", path ? path : "")) return failWith(error, -1);
    if (config().noFlush) return 0;
    return real::flushFolder(path);
}

bool freeSpace(const char* path, uint64_t& bytes, uint64_t& unitBytes) {
    if (const char* error = nextCall("free-space", path ? path : "")) return failWith(error, false);
    return real::freeSpace(path, bytes, unitBytes);
}

bool fileSpace(const char* path, uint64_t& bytes) {
    if (const char* error = nextCall("file-space", path ? path : "")) return failWith(error, false);
    return real::fileSpace(path, bytes);
}

}  // namespace wrapped
}  // namespace faults
