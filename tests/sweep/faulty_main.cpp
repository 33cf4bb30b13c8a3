// fvsetup_faulty: the headless program for the fault sweeps. Its file
// services and allocator pass through tests/sweep/fault_injection.cpp, and it
// drives the wizard itself as a person would who takes every default: the
// folder page's "Next >", the ready page's "Next >", then the right-hand
// button of the page the install ends on ("Finish", or "Exit" on an error
// page); with several languages it chooses English first. Where the button it
// wants is missing (no memory was left for it) it presses Escape. One action
// a frame; a click is pressed in one frame and released in the next.
//
// FVSETUP_KILL_AT_FRAME=<k>: the process kills itself (SIGKILL) at the start
// of frame k, once the frames before it have run whole.
// FVSETUP_NO_COPY_RANGE=1: the file services offer no copy between streams,
// so the program copies through its own buffers.
// The command line is the program's own: /S installs without the wizard
// (no frames, no driving), -pack packs.
//
// At exit it writes one line to standard error:
//   fault-report page=<P> frames=<F> calls=<C> allocations=<A> fired=<0|1> live=<L> escaped=<0|1> overran=<0|1>
// P is the page showing when the program ended (-1: it drew none), F the
// frames run, C and A the file-service calls and allocations made, fired
// whether the configured fault was injected, L the blocks still allocated;
// escaped is 1 when a button was missing and Escape pressed instead, overran
// 1 when the program had to be closed after FrameLimit frames.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/installer_app.h"
#include "app/unattended.h"
#include "os/headless/headless_backend.h"
#include "os/linux/posix_host.h"
#include "platform/keyboard.h"
#include "tests/sweep/fault_injection.h"
#include "wizard/language_tables.h"

namespace {

constexpr long FrameLimit = 400;  // a whole install takes about fifty

struct Run {
    long killAtFrame = -1;
    long frames = 0;
    int lastPage = -1;
    int actedOn = -1;  // the page of the last action: one action a page visit
    bool releasePending = false;
    bool escaped = false;
    bool overran = false;
};
Run run;

void press(const Widget& widget) {
    headless::postPress(widget.x + widget.width / 2, widget.y + widget.height / 2);
    run.releasePending = true;
}

// The slot of the button the driver presses on a page; -1: none.
int buttonOf(int page) {
    switch (page) {
    case LanguagePage:
        return 1 + English;
    case FolderPage:
        return 3;
    case ReadyPage:
    case CompletedPage:
    case SourceErrorPage:
    case FolderErrorPage:
        return 4;
    default:
        return -1;
    }
}

void onFrame(long frame) {
    if (frame == run.killAtFrame) ::kill(::getpid(), SIGKILL);
    run.frames = frame;
    if (runtime.current == nullptr) return;
    auto& app = *static_cast<InstallerApp*>(runtime.current);
    const int page = app.drawnState >= 0 ? app.state : -1;
    faults::setScene(frame, page);
    if (page < 0) return;
    run.lastPage = page;

    if (frame > FrameLimit) {
        run.overran = true;
        headless::postClose();
        return;
    }
    if (run.releasePending) {
        headless::postLeftButton(false);
        run.releasePending = false;
        return;
    }
    if (page == run.actedOn) return;
    const int slot = buttonOf(page);
    if (slot < 0) return;
    run.actedOn = page;
    if (app.widgets[slot] != nullptr) {
        press(*app.widgets[slot]);
    } else {
        headless::postKey(VkEscape);
        run.escaped = true;
    }
}

void report() {
    const faults::Counts counts = faults::counts();
    std::fprintf(stderr,
                 "fault-report page=%d frames=%ld calls=%ld allocations=%ld fired=%d live=%ld escaped=%d overran=%d\n",
                 run.lastPage, run.frames, counts.calls, counts.allocations, counts.fired ? 1 : 0,
                 headless::liveAllocations(), run.escaped ? 1 : 0, run.overran ? 1 : 0);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    static std::string kept;  // the runtime keeps a pointer to it
    kept = line;
    if (const char* kill = std::getenv("FVSETUP_KILL_AT_FRAME")) run.killAtFrame = std::strtol(kill, nullptr, 10);
    if (std::getenv("FVSETUP_NO_COPY_RANGE")) hostposix::offerCopyRange(false);
    std::atexit(report);
    headless::onFrame(onFrame);
    return startSetup(nullptr, kept.c_str());
}
