// Fault injection around the file services and the allocator of
// platform/platform.h, for the fault sweeps. It is linked only into the test
// program fvsetup_faulty (tests/sweep/CMakeLists.txt), whose link wraps those
// functions (ld --wrap): every call the program makes reaches this layer
// first, which counts it, may fail it the way the system would, and
// otherwise hands it to the real function.
//
// A stream that openFile returns is a stream of the C library's own
// (fopencookie) around the real file's descriptor, so that every read,
// write, seek and close the library makes on the file is a call here too.
//
// Configured by the environment when the first call comes:
//   FVSETUP_FAULT_LOG=<host file>  one line per call:
//                                  "call <n> <kind> <frame> <page> <path>" or
//                                  "allocation <n> allocate <frame> <page> <size>"
//   FVSETUP_FAULT_CALL=<k>         file-service call k (counted from 1) fails,
//   FVSETUP_FAULT_ERROR=<name>     with this error (default: the first one
//                                  ErrorsOfKind offers for its kind)
//   FVSETUP_FAULT_ALLOCATION=<k>   allocation k (counted from 1) fails
//   FVSETUP_KILL_CALL=<k>          the process kills itself (SIGKILL) just
//                                  before file-service call k
//   FVSETUP_FAULT_THREAD_LOG=<host file>  one line per file-service call
//                                  telling the thread that made it:
//                                  "<n> <kind> window <r> <path>" (r: 1 while
//                                  the frame loop runs) or
//                                  "<n> <kind> worker - <path>"
//   FVSETUP_FAULT_NO_FLUSH=1       the write-back and flush calls
//                                  (startWriteBack, waitWriteBack, flushFile,
//                                  flushFolder) are counted and logged, then
//                                  return 0 without doing anything: what a
//                                  program that never flushes leaves on the
//                                  disk when the power goes
#pragma once

#include <cstring>

namespace faults {

// The kinds of call, and the errors a sweep makes each fail with: what the
// system reports for that call when the disk, the file or the process runs
// into trouble. "short" is a read that returns fewer bytes than asked for
// (half of them; none when one was asked for); a write failing with ENOSPC
// writes half of its bytes first, as on a disk that fills up. "copy-range"
// is the system's copy between two streams (copyStreamRange). The
// durability calls: "start-write-back" and "wait-write-back" (a file's
// write-back started, or waited for over a range), "flush" (a file's data
// to stable storage), "flush-folder" (a folder's entries), "free-space"
// (the file system's free space, which fails as a system that cannot tell)
// and "file-space" (the space an existing file takes, which fails as for a
// file that is not there).
struct KindErrors {
    const char* kind;
    const char* errors[3];
};
inline constexpr KindErrors ErrorsOfKind[] = {
    {"open", {"ENOENT", "EACCES", "EMFILE"}},
    {"read", {"EIO", "short", nullptr}},
    {"write", {"ENOSPC", "EIO", nullptr}},
    {"seek", {"EINVAL", nullptr, nullptr}},
    {"close", {"EIO", nullptr, nullptr}},
    {"open-descriptor", {"ENOENT", "EACCES", "EMFILE"}},
    {"close-descriptor", {"EIO", nullptr, nullptr}},
    {"current-directory", {"ENOENT", nullptr, nullptr}},
    {"change-mode", {"EPERM", nullptr, nullptr}},
    {"remove", {"EBUSY", nullptr, nullptr}},
    {"rename", {"EACCES", nullptr, nullptr}},
    {"make-directory", {"ENOSPC", nullptr, nullptr}},
    {"copy-range", {"ENOSPC", "ESPIPE", "EIO"}},
    {"start-write-back", {"EIO", "ENOSPC", nullptr}},
    {"wait-write-back", {"EIO", "ENOSPC", nullptr}},
    {"flush", {"EIO", "ENOSPC", nullptr}},
    {"flush-folder", {"EIO", nullptr, nullptr}},
    {"free-space", {"EIO", nullptr, nullptr}},
    {"file-space", {"EIO", nullptr, nullptr}},
};

// A kind whose failure loses data the program has written: a failing one
// must never end in success.
inline bool isFlushKind(const char* kind) {
    return std::strcmp(kind, "start-write-back") == 0 || std::strcmp(kind, "wait-write-back") == 0 ||
           std::strcmp(kind, "flush") == 0 || std::strcmp(kind, "flush-folder") == 0;
}

inline const KindErrors* errorsOf(const char* kind) {
    for (const KindErrors& entry : ErrorsOfKind)
        if (std::strcmp(entry.kind, kind) == 0) return &entry;
    return nullptr;
}

// What the layer saw in this process.
struct Counts {
    long calls = 0;        // file-service calls
    long allocations = 0;  // allocateMemory calls
    bool fired = false;    // the configured fault was injected
};
Counts counts();

// The frame and page the program is at, for the log (-1: none yet).
void setScene(long frame, int page);

}  // namespace faults
