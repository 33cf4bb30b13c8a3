// The install's disk work on a thread of its own. While the window is open
// its thread never waits for a disk: every call of the install that can
// (making folders, the checks, copying an entry, write-back and flushes)
// runs on one worker, one piece at a time. A piece is what one frame of the
// install does; the window's thread hands it over, waits for it a short,
// bounded time (platform::workerWaitMilliseconds), and otherwise goes on
// pumping, painting and answering screen readers, taking the result back at
// a later frame. The worker touches only the files of its piece and the
// install state the piece names, which the window's thread leaves alone
// until it has the piece back.
#pragma once

#include <cstdint>

#include "files/package.h"
#include "wizard/install_ledger.h"
#include "wizard/install_steps.h"

namespace install {

enum class PieceKind : int8_t {
    None,
    MakeFolder,     // the folder page's Next: createFolderPath(folder)
    Check,          // step 0: the checks before writing and the subfolders
    StartEntry,     // steps 1 to 30: startEntry
    ContinueEntry,  // the next slice of a large entry: continueEntry
    Flush,          // the final step: one frame's flushInstall
};

struct Piece {
    PieceKind kind = PieceKind::None;
    char folder[PathSize] = {};  // the destination in UTF-8 (MakeFolder: the folder to make)
    int32_t language = 0;
    int16_t entry = 0;
    // The entry's target, composed by whoever hands the piece over, so that
    // it can be removed by its name while the worker still writes it.
    char target[PathSize] = {};
    // The install state the piece works on.
    InstallLedger* ledger = nullptr;
    EntryExtraction* extraction = nullptr;
    char (*extractionTarget)[PathSize] = nullptr;
    // Check: the sources' digests were checked already, for this language
    // (the check that runs from the first page on).
    bool digestsChecked = false;
};

struct PieceResult {
    Fault fault = Fault::None;
    bool folderExists = false;                   // MakeFolder
    FlushProgress flush = FlushProgress::Done;   // Flush
    FlushFailure failure;                        // Flush
};

// Runs a piece on the calling thread.
PieceResult runPiece(const Piece& piece);

// Hands a piece to the worker, which is started on first use; where no
// thread can be started the piece runs here and now. Only while no piece is
// under way.
void handOver(const Piece& piece);
// Whether a piece has been handed over and not yet taken back.
bool pieceUnderWay();
// Waits up to timeoutMilliseconds for the piece under way; true (its result
// in `result`, and no piece under way any more) when it is back.
bool takeBack(uint32_t timeoutMilliseconds, PieceResult& result);

// The sources' check against their checksums (checkSourceDigests) for
// `language`, started on the worker while the pages wait for the user, so
// that the install seldom waits for it. The worker takes the pieces handed
// over meanwhile between two blocks of it. Where no thread can be started it
// runs here and now. Nothing is done while a check is under way.
void startSourceCheck(int32_t language);
bool sourceCheckUnderWay();
// Waits up to timeoutMilliseconds for the check under way; true (its
// verdict in `fault`) when it is back.
bool takeSourceCheck(uint32_t timeoutMilliseconds, Fault& fault);

// The program ends while a piece is under way; its window is gone. An
// entry's file is removed by its name now (on Windows it was opened so that
// it can be), and the worker's call is given graceMilliseconds to return:
// the worker then removes what is left of a partial entry, as abandonEntry
// does, and stops. Files already whole stay. True when the worker is still
// inside its call: it is not waited for, and the install state it works on
// must stay as it is until the process ends. False when no piece is (any
// longer) under way.
bool abandonPiece(uint32_t graceMilliseconds);

}  // namespace install
