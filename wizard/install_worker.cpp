#include "wizard/install_worker.h"

#include <atomic>
#include <cstring>

#include "files/source_check.h"
#include "platform/platform.h"

namespace install {
namespace {

// Process-wide and never destroyed: the program may end while the worker is
// still inside a call, and what it works on must outlive the window's thread.
struct Worker {
    platform::Signal* work = nullptr;  // raised when a piece waits for the worker
    platform::Signal* done = nullptr;  // raised when the piece is back
    bool started = false;              // the window's thread's alone
    bool underWay = false;             // the window's thread's alone
    // Written by the window's thread before `work` is raised, read by the
    // worker after; the result the other way round with `done`.
    Piece piece;
    PieceResult result;
    // Set once, by the window's thread, when the program ends with the
    // piece under way: the worker then cleans up after its call and stops.
    std::atomic<bool> abandoned{false};
    // A piece handed over and not yet begun by the worker.
    std::atomic<bool> pieceWaiting{false};

    // The sources' check (checkSourceDigests), which may take long on a
    // slow disc: it runs beside the pieces, which the worker takes between
    // two of its blocks.
    platform::Signal* checked = nullptr;  // raised when the check is back
    bool checkUnderWay = false;           // the window's thread's alone
    std::atomic<bool> checkWaiting{false};
    int32_t checkLanguage = 0;      // written before checkWaiting is set
    Fault checkFault = Fault::None; // written before `checked` is raised
};
Worker worker;

// Set on the worker while it runs the sources' check.
thread_local bool insideSourceCheck = false;

bool isEntryPiece(PieceKind kind) { return kind == PieceKind::StartEntry || kind == PieceKind::ContinueEntry; }

void cleanUpAbandoned() {
    const Piece& piece = worker.piece;
    // A partial entry goes, even if its file was made after the window's
    // thread removed the name; an entry the call finished stays.
    if (isEntryPiece(piece.kind)) abandonEntry(*piece.extraction, *piece.extractionTarget);
}

// The piece handed over: run, then handed back. False once the program has
// ended meanwhile (the worker then stops).
bool runHandedPiece() {
    const PieceResult result = runPiece(worker.piece);
    if (worker.abandoned.load()) {
        cleanUpAbandoned();
        platform::raiseSignal(worker.done);
        return false;
    }
    worker.result = result;
    platform::raiseSignal(worker.done);
    platform::wakeMessageWait();
    return true;
}

// Between two blocks of the sources' check: a piece handed over meanwhile
// runs now, so that the folder page's Next never waits for the check.
void takePieceDuringCheck() {
    if (insideSourceCheck && worker.pieceWaiting.exchange(false)) runHandedPiece();
}

void workerBody(void*) {
    for (;;) {
        platform::waitSignal(worker.work, platform::WaitForever);
        if (worker.pieceWaiting.exchange(false)) {
            if (!runHandedPiece()) return;
            continue;
        }
        if (worker.checkWaiting.exchange(false)) {
            insideSourceCheck = true;
            SourceReport report;
            const Fault fault = checkSourceDigests(worker.checkLanguage, report);
            insideSourceCheck = false;
            worker.checkFault = fault;
            platform::raiseSignal(worker.checked);
            platform::wakeMessageWait();
        }
    }
}

bool startWorker() {
    if (worker.started) return true;
    worker.work = worker.work ? worker.work : platform::createSignal();
    worker.done = worker.done ? worker.done : platform::createSignal();
    worker.checked = worker.checked ? worker.checked : platform::createSignal();
    if (worker.work == nullptr || worker.done == nullptr || worker.checked == nullptr) return false;
    setHashPause(takePieceDuringCheck);
    worker.started = platform::startThread(workerBody, nullptr);
    return worker.started;
}

}  // namespace

PieceResult runPiece(const Piece& piece) {
    PieceResult result;
    switch (piece.kind) {
    case PieceKind::None: break;
    case PieceKind::MakeFolder: result.folderExists = createFolderPath(piece.folder, piece.ledger->made); break;
    case PieceKind::Check: {
        // Files left open by an install that stopped on an error page.
        closeInstalledFiles(*piece.ledger);
        // The sources against their checksums first, before anything is made.
        SourceReport checked;
        if (!piece.digestsChecked) result.fault = checkSourceDigests(piece.language, checked);
        SpaceCheck space;
        if (result.fault == Fault::None) result.fault = checkBeforeWriting(piece.folder, piece.language, space);
        const char* failedSource = nullptr;
        if (result.fault == Fault::None)
            result.fault = checkSources(piece.folder, piece.language, failedSource, piece.ledger->made);
        break;
    }
    case PieceKind::StartEntry:
        result.fault = startEntry(piece.folder, piece.language, piece.entry, *piece.extractionTarget,
                                  *piece.extraction, InstallSliceBytes, *piece.ledger);
        break;
    case PieceKind::ContinueEntry:
        result.fault = continueEntry(*piece.extraction, InstallSliceBytes, piece.entry, *piece.ledger);
        break;
    case PieceKind::Flush:
        result.flush = flushInstall(*piece.ledger, piece.folder, FrameFlushBudget, result.failure);
        break;
    }
    return result;
}

void handOver(const Piece& piece) {
    worker.piece = piece;
    worker.underWay = true;
    if (startWorker()) {
        worker.pieceWaiting.store(true);
        platform::raiseSignal(worker.work);
        return;
    }
    // No thread to be had: the piece runs here, as one frame's work.
    worker.result = runPiece(worker.piece);
    worker.started = false;
    if (worker.done != nullptr) platform::raiseSignal(worker.done);
}

bool pieceUnderWay() { return worker.underWay; }

bool takeBack(uint32_t timeoutMilliseconds, PieceResult& result) {
    if (!worker.underWay) return false;
    // Where no signal could be made the piece ran in handOver.
    if (worker.done != nullptr && !platform::waitSignal(worker.done, timeoutMilliseconds)) return false;
    worker.underWay = false;
    result = worker.result;
    return true;
}

void startSourceCheck(int32_t language) {
    if (worker.checkUnderWay) return;
    worker.checkUnderWay = true;
    worker.checkLanguage = language;
    if (startWorker()) {
        worker.checkWaiting.store(true);
        platform::raiseSignal(worker.work);
        return;
    }
    // No thread to be had: the check runs here and now.
    SourceReport report;
    worker.checkFault = checkSourceDigests(language, report);
    worker.started = false;
    if (worker.checked != nullptr) platform::raiseSignal(worker.checked);
}

bool sourceCheckUnderWay() { return worker.checkUnderWay; }

bool takeSourceCheck(uint32_t timeoutMilliseconds, Fault& fault) {
    if (!worker.checkUnderWay) return false;
    if (worker.checked != nullptr && !platform::waitSignal(worker.checked, timeoutMilliseconds)) return false;
    worker.checkUnderWay = false;
    fault = worker.checkFault;
    return true;
}

bool abandonPiece(uint32_t graceMilliseconds) {
    if (!worker.underWay) return false;
    worker.underWay = false;
    worker.abandoned.store(true);
    const Piece& piece = worker.piece;
    if (worker.done != nullptr && platform::waitSignal(worker.done, 0)) {
        // Back before the worker saw the end: nothing of it runs any more.
        if (isEntryPiece(piece.kind)) abandonEntry(*piece.extraction, *piece.extractionTarget);
        return false;
    }
    // The worker may be blocked in a call on this very file: its name goes
    // now, whatever the call does.
    if (isEntryPiece(piece.kind) && piece.target[0] != '\0') platform::removeFile(piece.target);
    // A call that returns soon is let finish, and the worker then removes
    // what it made of a partial entry.
    return worker.done == nullptr || !platform::waitSignal(worker.done, graceMilliseconds);
}

}  // namespace install
