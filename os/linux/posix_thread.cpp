// The worker thread and its signals on POSIX threads (platform/platform.h).
#include "platform/platform.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace platform {

// Builds a signal that resets itself when taken, from a mutex, a condition variable and a flag,
// and starts detached threads. raiseSignal sets the flag under the mutex and waitSignal clears it,
// so a raise that comes before the wait is kept, and several raises before one wait count as one.
// A new thread gets its function and argument through a heap record that it frees itself.
struct Signal {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t raised;
    bool pending = false;
};

Signal* createSignal() {
    auto* signal = new (std::nothrow) Signal;
    if (signal == nullptr) return nullptr;
    // The waits are timed on the monotonic clock: a change of the wall clock
    // neither ends them early nor stretches them.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    const int made = pthread_cond_init(&signal->raised, &attributes);
    pthread_condattr_destroy(&attributes);
    if (made != 0) {
        delete signal;
        return nullptr;
    }
    return signal;
}

void raiseSignal(Signal* signal) {
    pthread_mutex_lock(&signal->mutex);
    signal->pending = true;
    pthread_cond_signal(&signal->raised);
    pthread_mutex_unlock(&signal->mutex);
}

bool waitSignal(Signal* signal, uint32_t timeoutMilliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMilliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMilliseconds % 1000) * 1000000L;
    // At 1.7 s, a wait of 2500 ms gives 3 s and 1200000000 ns, carried to 4 s and 200000000 ns. An
    // uncarried value would fail with EINVAL, and the loop below would spin.
    if (deadline.tv_nsec >= 1000000000L) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&signal->mutex);
    // Wakes can be spurious, so the flag decides, not the return.
    while (!signal->pending) {
        const int waited = timeoutMilliseconds == WaitForever
                               ? pthread_cond_wait(&signal->raised, &signal->mutex)
                               : pthread_cond_timedwait(&signal->raised, &signal->mutex, &deadline);
        if (waited == ETIMEDOUT) break;
    }
    // Read again after a timeout: a raise that came just then still counts.
    const bool taken = signal->pending;
    signal->pending = false;
    pthread_mutex_unlock(&signal->mutex);
    return taken;
}

namespace {

struct ThreadStart {
    void (*body)(void*);
    void* argument;
};

void* runThread(void* start) {
    const ThreadStart begin = *static_cast<ThreadStart*>(start);
    // Freed before the body runs, which may never return.
    delete static_cast<ThreadStart*>(start);
    begin.body(begin.argument);
    return nullptr;
}

}  // namespace

bool startThread(void (*body)(void* argument), void* argument) {
    auto* start = new (std::nothrow) ThreadStart{body, argument};
    if (start == nullptr) return false;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int made = pthread_create(&thread, &attributes, runThread, start);
    pthread_attr_destroy(&attributes);
    // No thread took over the record, so it is freed here.
    if (made != 0) {
        delete start;
        return false;
    }
    return true;
}

// Skips exit handlers and leaves stdio buffers unflushed.
void endProcessNow(int code) { ::_exit(code); }

}  // namespace platform
