#include "wizard/install_ledger.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "wizard/install_steps.h"

namespace install {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isDriveRoot(const char* folder, std::size_t length) {
    return length == 3 && folder[1] == ':' && isSeparator(folder[2]);
}

// The folder without the separators that end it ("c:\x\" is "c:\x"); a
// drive's root keeps its one ("c:\").
void normalise(char (&folder)[PathSize]) {
    std::size_t length = std::strlen(folder);
    while (length > 0 && isSeparator(folder[length - 1]) && !isDriveRoot(folder, length)) folder[--length] = '\0';
}

bool copyFolder(const char* path, char (&folder)[PathSize]) {
    const std::size_t length = std::strlen(path);
    if (length >= static_cast<std::size_t>(PathSize)) return false;
    std::memcpy(folder, path, length + 1);
    normalise(folder);
    return folder[0] != '\0';
}

// The folder that holds `folder` (normalised); false for a drive's root and
// for a path with no parent of drive-letter form or of a folder's.
bool parentOf(char (&folder)[PathSize]) {
    const std::size_t length = std::strlen(folder);
    if (isDriveRoot(folder, length)) return false;
    std::size_t cut = length;
    while (cut > 0 && !isSeparator(folder[cut - 1])) --cut;
    if (cut <= 1) return false;  // a bare name, or one below a bare "\"
    if (cut == 3 && folder[1] == ':') {
        folder[3] = '\0';  // "c:\"
        return true;
    }
    folder[cut - 1] = '\0';
    normalise(folder);
    return folder[0] != '\0';
}

// The same folder, as far as the program can tell from its names: letter
// case and the kind of separator aside.
bool sameFolder(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (isSeparator(*a) && isSeparator(*b)) continue;
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    }
    return *a == *b;
}

bool wasMade(const MadeFolders& made, const char* folder) {
    for (int i = 0; i < made.count; ++i)
        if (sameFolder(made.paths[i], folder)) return true;
    return false;
}

// The subfolders of the destination that the file table writes into, in
// the order the table first names them ("\data\", "\qstart\"); the table's
// "\" is the destination itself.
int subfolderCount(const char* (&subfolders)[FileTableSize]) {
    int count = 0;
    for (const FileTableEntry& entry : FileTable) {
        if (std::strcmp(entry.subfolder, "\\") == 0) continue;
        bool seen = false;
        for (int i = 0; i < count; ++i) seen = seen || std::strcmp(subfolders[i], entry.subfolder) == 0;
        if (!seen) subfolders[count++] = entry.subfolder;
    }
    return count;
}

// How many folders above the destination are flushed: up to the parent of
// the highest one made in this run (every one when too many were made to
// tell).
int levelsAbove(const MadeFolders& made, const char* destination) {
    char folder[PathSize];
    if (!copyFolder(destination, folder)) return 0;
    int levels = 0;
    for (int level = 0;; ++level) {
        if (made.overflowed || wasMade(made, folder)) levels = level + 1;
        if (!parentOf(folder)) return std::min(levels, level);
    }
}

// The file table entry's path below the destination, for a message.
void entryPath(const char* destination, int entry, char (&path)[PathSize]) {
    const int n = std::snprintf(path, PathSize, "%s%s%s", destination, FileTable[entry].subfolder, FileTable[entry].name);
    if (n < 0 || n >= PathSize) path[0] = '\0';
}

}  // namespace

void recordMadeFolder(MadeFolders& made, const char* path) {
    char folder[PathSize];
    if (!copyFolder(path, folder) || wasMade(made, folder)) return;
    if (made.count == MadeFolderLimit) {
        made.overflowed = true;
        return;
    }
    std::memcpy(made.paths[made.count++], folder, sizeof folder);
}

void adoptFile(InstallLedger& ledger, int entry, std::FILE* stream, int64_t length, int64_t waited) {
    ledger.files[ledger.fileCount++] = LedgerFile{stream, length, waited, static_cast<int16_t>(entry)};
}

void closeInstalledFiles(InstallLedger& ledger) {
    for (int i = ledger.filesFlushed; i < ledger.fileCount; ++i) {
        if (ledger.files[i].stream != nullptr) std::fclose(ledger.files[i].stream);
        ledger.files[i] = LedgerFile{};
    }
    ledger.fileCount = 0;
    ledger.filesFlushed = 0;
    ledger.foldersFlushed = 0;
}

bool folderToFlush(const InstallLedger& ledger, const char* destination, int index, char (&folder)[PathSize]) {
    if (index < 0) return false;
    const char* subfolders[FileTableSize];
    const int subfolderTotal = subfolderCount(subfolders);
    if (index < subfolderTotal) {
        char base[PathSize];
        if (!copyFolder(destination, base)) return false;
        const int n = std::snprintf(folder, PathSize, "%s%s", base, subfolders[index]);
        if (n < 0 || n >= PathSize) return false;
        normalise(folder);
        return true;
    }
    index -= subfolderTotal;
    if (!copyFolder(destination, folder)) return false;
    if (index > levelsAbove(ledger.made, destination)) return false;
    for (int level = 0; level < index; ++level)
        if (!parentOf(folder)) return false;
    return true;
}

FlushProgress flushInstall(InstallLedger& ledger, const char* destination, const FlushBudget& budget,
                           FlushFailure& failed) {
    const auto started = std::chrono::steady_clock::now();
    int64_t left = 0;
    for (int i = ledger.filesFlushed; i < ledger.fileCount; ++i) left += ledger.files[i].length - ledger.files[i].waited;
    const bool oneFrame = left <= budget.oneFrameBytes;
    int64_t waited = 0;
    auto frameSpent = [&] {
        return !oneFrame && waited >= budget.bytes && std::chrono::steady_clock::now() - started >= budget.time;
    };
    auto failFile = [&](const LedgerFile& file) {
        entryPath(destination, file.entry, failed.path);
        failed.folder = false;
        closeInstalledFiles(ledger);
        return FlushProgress::Failed;
    };

    while (ledger.filesFlushed < ledger.fileCount) {
        LedgerFile& file = ledger.files[ledger.filesFlushed];
        // Waited for a piece at a time only where the wait is split over
        // frames: otherwise the flush waits for it all at once, which on
        // Windows is one flush of the file rather than one a piece.
        while (!oneFrame && file.waited < file.length) {
            const int64_t piece = std::min(InstallSliceBytes, file.length - file.waited);
            if (platform::waitWriteBack(file.stream, file.waited, piece) != 0) return failFile(file);
            file.waited += piece;
            waited += piece;
            if (frameSpent()) return FlushProgress::Pending;
        }
        if (platform::flushFile(file.stream) != 0) return failFile(file);
        std::FILE* stream = file.stream;
        file.stream = nullptr;
        // Flushed: a close that fails still tells of a write that failed.
        if (std::fclose(stream) != 0) return failFile(file);
        ++ledger.filesFlushed;
    }

    char folder[PathSize];
    while (folderToFlush(ledger, destination, ledger.foldersFlushed, folder)) {
        if (platform::flushFolder(folder) != 0) {
            std::memcpy(failed.path, folder, sizeof folder);
            failed.folder = true;
            closeInstalledFiles(ledger);
            return FlushProgress::Failed;
        }
        ++ledger.foldersFlushed;
        if (frameSpent()) return FlushProgress::Pending;
    }
    closeInstalledFiles(ledger);
    return FlushProgress::Done;
}

}  // namespace install
