// The worker thread and its signals on Win32 (platform/platform.h): events
// and CreateThread, all of them KERNEL32's from Windows XP on.
#include "platform/platform.h"

#include <windows.h>

#include <new>

namespace platform {

struct Signal {
    HANDLE event = nullptr;
};

Signal* createSignal() {
    auto* signal = new (std::nothrow) Signal;
    if (signal == nullptr) return nullptr;
    // Auto-reset: the wait that takes it lowers it again.
    signal->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (signal->event == nullptr) {
        delete signal;
        return nullptr;
    }
    return signal;
}

void raiseSignal(Signal* signal) { SetEvent(signal->event); }

bool waitSignal(Signal* signal, uint32_t timeoutMilliseconds) {
    const DWORD timeout = timeoutMilliseconds == WaitForever ? INFINITE : timeoutMilliseconds;
    return WaitForSingleObject(signal->event, timeout) == WAIT_OBJECT_0;
}

namespace {

struct ThreadStart {
    void (*body)(void*);
    void* argument;
};

DWORD WINAPI runThread(LPVOID start) {
    const ThreadStart begin = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    begin.body(begin.argument);
    return 0;
}

}  // namespace

bool startThread(void (*body)(void* argument), void* argument) {
    auto* start = new (std::nothrow) ThreadStart{body, argument};
    if (start == nullptr) return false;
    // The C runtime's per-thread data is made on first use; the worker calls
    // only the stream functions of msvcrt, which need no _beginthreadex.
    HANDLE thread = CreateThread(nullptr, 0, runThread, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}

void endProcessNow(int code) {
    // Not ExitProcess: that ends the other threads first and then runs the
    // DLLs' detach code, which may wait for a lock an ended thread held.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace platform
