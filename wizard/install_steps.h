// The install sequence's work, apart from the wizard's pages: the checks
// before anything is written, one file table entry at a time, folders made
// with their missing parents, and the flush that puts it all on stable
// storage (install_ledger.h). The wizard runs these one a frame under its
// progress bar (installStep); an unattended install runs them straight
// through.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/installer_app.h"
#include "files/package.h"
#include "files/source_check.h"
#include "wizard/install_ledger.h"

namespace install {

// A path holds at most as many characters as the folder text does
// (install_ledger.h).
static_assert(PathCharacterLimit == DestPathSize - 1, "a path holds the folder text's characters");

// Whether a UTF-8 path fits those limits. A byte that belongs to no
// character (a continuation byte with no lead byte before it) counts as one.
bool pathFits(std::string_view path);

// The wizard's folder text (Windows-1252) in UTF-8. Each of its at most 199
// letters takes at most three bytes, so it always fits.
struct Utf8Folder {
    explicit Utf8Folder(const char* windows1252);
    char text[PathSize];
};
static_assert(DestPathSize * 3 <= PathSize, "the folder text's UTF-8 fits a path buffer");

enum class Fault : int8_t {
    None,
    SourceMissing,  // a source file cannot be opened
    SourceDamaged,  // the package (or the readme) could not be read whole
    CannotWrite,    // a file in the destination cannot be written
    PathTooLong,    // a composed path does not fit the program's 200 bytes
    NoSpace,        // the destination's disk has too little free space for the install
};

// What an error page stands for: the source-error page for the sources'
// faults, the folder-error page for the destination's.
constexpr bool isSourceFault(Fault fault) { return fault == Fault::SourceMissing || fault == Fault::SourceDamaged; }

// The first check before anything is written, where a SHA256SUMS lies
// beside update.dat: the package and the language's readme, every byte the
// install will read, against the digests it lists (a file it does not list,
// or no list at all, passes as it is). SourceDamaged for a file cut short or
// changed, a read that fails or a list that cannot be read; SourceMissing
// for a listed file that is not there; `report` says which and how. It only
// reads files in the current folder, blocks until it is done and uses no
// state but its arguments, so it may run on a thread of its own.
Fault checkSourceDigests(int32_t language, SourceReport& report);

// Step 0, before anything is written: the package holds every byte its
// header promises (SourceDamaged if not; a missing package is left to
// checkSources), and the destination's disk has room for what the install
// writes (NoSpace if not): every entry rounded up to the disk's allocation
// unit, the readme, and a unit for each subfolder still to be made, less
// what the files at the targets take, which the install removes first.
// Where the system cannot tell its free space, the check is skipped.
struct SpaceCheck {
    uint64_t needed = 0;  // bytes, net of what the old files give back
    uint64_t free = 0;
};
Fault checkBeforeWriting(const char* destPath, int32_t language, SpaceCheck& space);

// Step 0: every entry's source can be opened (the package, or the language's
// readme), and each entry's subfolder of destPath is made (the result of
// making it is not looked at: a write into it fails later; the folders made
// go to `made`). Stops at the first source that cannot be opened; its name,
// as opened in the current folder, goes to failedSource.
Fault checkSources(const char* destPath, int32_t language, const char*& failedSource, MadeFolders& made);

// The path entry `entry` is installed at below destPath; false when it does
// not fit the path limits.
bool composeEntryTarget(const char* destPath, int entry, char (&target)[PathSize]);

// Steps 1 to 30: installs entry `entry` below destPath, replacing an earlier
// file (read-only or not) or a link left at its place: the package's payload,
// or a copy of the language's readme. The target's path goes to target. The
// file is left open in the ledger, its write-back started, for the flush at
// the end (flushInstall).
Fault installEntry(const char* destPath, int32_t language, int entry, char (&target)[PathSize], InstallLedger& ledger);

// A package entry of up to WholeEntryBytes (every entry of the demo) is
// installed in one frame. A larger one is copied InstallSliceBytes a frame,
// so that the window, Exit, Escape and screen readers keep answering while
// it is written: a write of that much waits for a slow disk for a few tens
// of milliseconds at most.
constexpr int64_t WholeEntryBytes = int64_t{8} << 20;
constexpr int64_t InstallSliceBytes = int64_t{256} << 10;

// installEntry a slice at a time: starts entry `entry` and copies it whole
// if it is no larger than WholeEntryBytes, else its first sliceBytes.
// Fault::None with `extraction` still under way means more is to come:
// continueEntry copies the next slice, until it is no longer under way.
Fault startEntry(const char* destPath, int32_t language, int entry, char (&target)[PathSize],
                 EntryExtraction& extraction, int64_t sliceBytes, InstallLedger& ledger);
Fault continueEntry(EntryExtraction& extraction, int64_t sliceBytes, int entry, InstallLedger& ledger);
// The program ends while an entry is copied in slices: its partial file at
// target is closed and removed. Entries already whole stay.
void abandonEntry(EntryExtraction& extraction, const char* target);

// Creates the folder with its missing parents; true if it exists afterwards.
// Only drive-letter paths are made; an existing folder passes whatever its
// form. Every path here is UTF-8, as the file services take it: the wizard
// converts its Windows-1252 folder text first. The folders it makes go to
// `made` (their parents are flushed at the end of the install).
bool createFolderPath(const char* path, MadeFolders& made);

}  // namespace install
