// The install's ledger: what an install has written and must put on stable
// storage before it may say it is done. Each installed file stays open in
// it, its write-back started, until the final step waits for the write-back,
// flushes the file and closes it (so that an error writing it back is seen
// on that same descriptor, and on Windows the flush comes before the close);
// then the folders the install made or wrote into are flushed, children
// before their parents. The wizard takes that work a piece a frame; an
// unattended install does it all at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "files/package.h"

namespace install {

// Paths reach the file services as UTF-8. A path holds at most as many
// characters as the folder text does (199); its buffer fits them at four
// bytes each, so a path is refused for its letters, never cut short.
constexpr int PathCharacterLimit = 199;
constexpr int PathSize = PathCharacterLimit * 4 + 1;

// Folders made in this run (createFolderPath): each one's parent holds a new
// entry to flush. A run makes a few (the destination, its subfolders); past
// this many the install flushes every folder above the destination instead.
constexpr int MadeFolderLimit = 8;
struct MadeFolders {
    char paths[MadeFolderLimit][PathSize] = {};
    int16_t count = 0;
    bool overflowed = false;
};
void recordMadeFolder(MadeFolders& made, const char* path);

struct LedgerFile {
    std::FILE* stream = nullptr;
    int64_t length = 0;  // the bytes written
    int64_t waited = 0;  // of them, the bytes whose write-back has been waited for
    int16_t entry = -1;  // the file table entry it holds
};

struct InstallLedger {
    LedgerFile files[FileTableSize];
    int16_t fileCount = 0;
    MadeFolders made;
    // The flush: the files done so far, then the folders in flushing order.
    int16_t filesFlushed = 0;
    int16_t foldersFlushed = 0;
};

// The ledger takes an installed file's stream, its bytes handed to the
// system and their write-back started (the first `waited` of them already
// waited for); it closes the stream.
void adoptFile(InstallLedger& ledger, int entry, std::FILE* stream, int64_t length, int64_t waited);
// Closes the files still open without flushing them: the program ends, or
// the install starts again from its first step. Made folders stay recorded.
void closeInstalledFiles(InstallLedger& ledger);

// How much a frame's flush work may take. An install with no more than
// `oneFrameBytes` still to wait for (as much as one frame may write: every
// install of the demo's own size and every test's) flushes in one frame;
// a larger one stops a frame's work once it has waited for at least `bytes`
// of write-back and `time` has passed, so that the window, Exit, Escape and
// screen readers keep answering, and goes on in the next frame.
struct FlushBudget {
    int64_t oneFrameBytes;
    int64_t bytes;
    std::chrono::milliseconds time;
};
constexpr FlushBudget FrameFlushBudget{int64_t{8} << 20, int64_t{1} << 20, std::chrono::milliseconds(20)};
constexpr FlushBudget WholeFlush{INT64_MAX, INT64_MAX, std::chrono::milliseconds(0)};

enum class FlushProgress { Pending, Done, Failed };
// The final step's work for one frame (or all of it, with WholeFlush): the
// files' write-back waited for a piece at a time (InstallSliceBytes), each
// file flushed and closed, then every folder below `destination` that the
// install wrote into and every folder that holds one made in this run.
// Failed names the file or folder that could not be flushed in `failed`;
// the ledger's files are then closed.
struct FlushFailure {
    char path[PathSize] = {};
    bool folder = false;
};
FlushProgress flushInstall(InstallLedger& ledger, const char* destination, const FlushBudget& budget,
                           FlushFailure& failed);

// The i-th folder to flush (children before parents) below and above
// `destination`; false past the last one.
bool folderToFlush(const InstallLedger& ledger, const char* destination, int index, char (&folder)[PathSize]);

}  // namespace install
