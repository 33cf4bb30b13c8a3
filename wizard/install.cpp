#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/installer_app.h"
#include "files/carried_files.h"
#include "files/package.h"
#include "platform/platform.h"
#include "platform/text_encoding.h"
#include "render/primitives.h"
#include "wizard/install_steps.h"
#include "wizard/install_worker.h"
#include "wizard/language_tables.h"

namespace {

using install::PathSize;
constexpr int CopyBlockSize = 65536;

// Every composed path fits the path limits or is refused.
bool composePath(char (&buffer)[PathSize], const char* a, const char* b, const char* c = "") {
    const int n = std::snprintf(buffer, PathSize, "%s%s%s", a, b, c);
    return n >= 0 && n < PathSize && install::pathFits(buffer);
}

enum class CopyResult { Done, SourceMissing, SourceFault, DestinationFault };

// The readme is copied, never moved: the source folder stays whole, so the
// demo can be installed again from it, or from a read-only disc. Done leaves
// the copy open in `written` (its write-back started) with its length.
CopyResult copyReadme(const char* source, const char* target, std::FILE*& written, int64_t& length) {
    written = nullptr;
    length = 0;
    // A carried readme is its member's bytes: `left` of them (-1: to the end).
    int64_t base = 0, left = -1;
    std::FILE* in = openSource(source, "rb", base, left);
    if (in == nullptr) return CopyResult::SourceMissing;
    // The buffer comes first: without it no empty target is left behind.
    auto* block = static_cast<char*>(platform::allocateMemory(CopyBlockSize));
    if (block == nullptr) {
        std::fclose(in);
        return CopyResult::DestinationFault;
    }
    std::FILE* out = platform::openFile(target, "wb");
    if (out == nullptr) {
        platform::freeMemory(block);
        std::fclose(in);
        return CopyResult::DestinationFault;
    }
    CopyResult result = CopyResult::Done;
    // Inside the system where it offers that; the loop copies what it leaves.
    int64_t copiedInside = 0;
    const int inside = platform::copyStreamRange(in, out, left, copiedInside);
    length = copiedInside;
    if (inside == platform::CopyRangeWriteFailed) result = CopyResult::DestinationFault;
    if (inside == platform::CopyRangeReadFailed) result = CopyResult::SourceFault;
    while (result == CopyResult::Done && inside == platform::CopyRangeNotOffered) {
        const size_t wanted = left < 0 ? CopyBlockSize : static_cast<size_t>(std::min<int64_t>(left - length, CopyBlockSize));
        if (wanted == 0) break;
        const size_t got = std::fread(block, 1, wanted, in);
        if (got > 0 && std::fwrite(block, 1, got, out) != got) result = CopyResult::DestinationFault;
        length += static_cast<int64_t>(got);
        if (got < wanted) {
            // A carried readme ends where its member does, never earlier.
            if (std::ferror(in) || left >= 0) result = CopyResult::SourceFault;
            break;
        }
    }
    platform::freeMemory(block);
    std::fclose(in);
    if (result == CopyResult::Done && platform::startWriteBack(out) != 0) result = CopyResult::DestinationFault;
    if (result != CopyResult::Done) {
        std::fclose(out);
        return result;
    }
    written = out;
    return result;
}

// The runtime refuses to open a folder as a file: that is how a folder is
// told from a file or from nothing.
bool isExistingFolder(const char* path) {
    const int descriptor = platform::openDescriptor(path, platform::OpenReadOnly);
    if (descriptor >= 0) {
        platform::closeDescriptor(descriptor);  // an existing file
        return false;
    }
    return platform::lastError() == platform::ErrorAccess;
}

}  // namespace

namespace install {

Utf8Folder::Utf8Folder(const char* windows1252) { platform::windows1252ToUtf8(windows1252, text, sizeof text); }

bool pathFits(std::string_view path) {
    if (path.size() >= static_cast<std::size_t>(PathSize)) return false;
    return platform::utf8CharacterCount(path) <= static_cast<std::size_t>(PathCharacterLimit);
}

Fault checkSourceDigests(int32_t language, SourceReport& report) {
    if (carriedFiles().state == CarriedState::Damaged) {
        report = SourceReport{SourceVerdict::ArchiveDamaged, carriedFiles().program};
        return Fault::SourceDamaged;
    }
    report = checkListedFile(SourceListName, PackageFileName, PackageFileName, -1);
    if (report.verdict == SourceVerdict::Changed) {
        // Its header tells a package cut short from a changed one.
        PackageHeader header;
        if (checkPackage(PackageFileName, header) == PackageCheck::Damaged) {
            const int64_t length = fileLength(PackageFileName);
            const int64_t promised = length >= PackageHeaderSize ? packageLength(header) : PackageHeaderSize;
            if (length >= 0 && promised > length) {
                report.verdict = SourceVerdict::CutShort;
                report.arrived = length;
                report.expected = promised;
                report.atLeast = length < PackageHeaderSize;
            }
        }
    }
    if (!isSourceFailure(report.verdict)) {
        const char* readme = ReadmeNameByLanguage[language];
        report = checkListedFile(SourceListName, readme, readme, -1);
    }
    // A download installs nothing when any byte it carries is not the one
    // its list names: the fonts and the other readmes are checked too.
    for (int i = 0; !isSourceFailure(report.verdict) && sourcesCarried() && i < carriedFiles().count; ++i) {
        const char* name = carriedFiles().members[i].name;
        // The package and the readme were checked above.
        const bool checked = std::strcmp(name, SourceListName) == 0 || std::strcmp(name, PackageFileName) == 0 ||
                             std::strcmp(name, ReadmeNameByLanguage[language]) == 0;
        if (!checked) report = checkListedFile(SourceListName, name, name, -1);
    }
    // A carried file the list names but the archive lacks: the archive is damaged.
    if (report.verdict == SourceVerdict::Missing && sourcesCarried())
        report = SourceReport{SourceVerdict::ArchiveDamaged, carriedFiles().program};
    switch (report.verdict) {
    case SourceVerdict::Unchecked:
    case SourceVerdict::Whole: return Fault::None;
    case SourceVerdict::Missing: return Fault::SourceMissing;
    default: return Fault::SourceDamaged;
    }
}

Fault checkBeforeWriting(const char* destPath, int32_t language, SpaceCheck& space) {
    PackageHeader header;
    switch (checkPackage(PackageFileName, header)) {
    case PackageCheck::Missing: return Fault::None;  // checkSources names it
    case PackageCheck::Damaged: return Fault::SourceDamaged;
    case PackageCheck::Whole: break;
    }
    uint64_t free = 0, unit = 0;
    if (!platform::freeSpace(destPath, free, unit) || unit == 0) return Fault::None;
    auto inUnits = [unit](uint64_t bytes) { return (bytes + unit - 1) / unit * unit; };

    uint64_t needed = 0, givenBack = 0;
    for (int entry = 0; entry < FileTableSize; ++entry) {
        // A readme that can't be measured is found missing by the check of
        // the sources, after this one.
        const int64_t length =
            isReadmeEntry(entry) ? std::max<int64_t>(fileLength(ReadmeNameByLanguage[language]), 0) : header.lengths[entry];
        needed += inUnits(static_cast<uint64_t>(length));
        char target[PathSize];
        uint64_t old = 0;
        if (composePath(target, destPath, FileTable[entry].subfolder, FileTable[entry].name) &&
            platform::fileSpace(target, old))
            givenBack += inUnits(old);
    }
    // A subfolder still to be made takes a unit of its own.
    char folder[PathSize];
    for (int index = 0; index < FileTableSize; ++index) {
        const char* subfolder = FileTable[index].subfolder;
        bool first = std::strcmp(subfolder, "\\") != 0;
        for (int before = 0; first && before < index; ++before)
            first = std::strcmp(FileTable[before].subfolder, subfolder) != 0;
        if (first && composePath(folder, destPath, subfolder) && !isExistingFolder(folder)) needed += unit;
    }
    space.needed = needed > givenBack ? needed - givenBack : 0;
    space.free = free;
    return space.free < space.needed ? Fault::NoSpace : Fault::None;
}

Fault checkSources(const char* destPath, int32_t language, const char*& failedSource, MadeFolders& made) {
    for (int entry = 0; entry < FileTableSize; ++entry) {
        const char* source = isReadmeEntry(entry) ? ReadmeNameByLanguage[language] : PackageFileName;
        int64_t base = 0, length = -1;
        std::FILE* file = openSource(source, "r", base, length);
        if (file == nullptr) {
            failedSource = source;
            return Fault::SourceMissing;
        }
        char folder[PathSize];
        if (composePath(folder, destPath, FileTable[entry].subfolder)) {
            const size_t length = std::strlen(folder);
            if (length > 0 && folder[length - 1] == '\\') folder[length - 1] = '\0';
            createFolderPath(folder, made);
        }
        std::fclose(file);
    }
    return Fault::None;
}

bool composeEntryTarget(const char* destPath, int entry, char (&target)[PathSize]) {
    return composePath(target, destPath, FileTable[entry].subfolder, FileTable[entry].name);
}

Fault installEntry(const char* destPath, int32_t language, int entry, char (&target)[PathSize], InstallLedger& ledger) {
    EntryExtraction extraction;
    return startEntry(destPath, language, entry, target, extraction, INT64_MAX, ledger);
}

Fault startEntry(const char* destPath, int32_t language, int entry, char (&target)[PathSize],
                 EntryExtraction& extraction, int64_t sliceBytes, InstallLedger& ledger) {
    if (!composeEntryTarget(destPath, entry, target)) return Fault::PathTooLong;
    // An earlier install may have left the file, read-only or not.
    // Whatever can't be removed from the target's place is never written
    // through: a link left there would lead the new file out of the
    // destination (into the package, say, or the readme being copied).
    platform::changeMode(target, platform::ModeRead | platform::ModeWrite);
    if (platform::removeFile(target) != 0 && platform::lastError() != platform::ErrorNoEntry) return Fault::CannotWrite;

    if (isReadmeEntry(entry)) {
        std::FILE* written = nullptr;
        int64_t length = 0;
        switch (copyReadme(ReadmeNameByLanguage[language], target, written, length)) {
        case CopyResult::Done: adoptFile(ledger, entry, written, length, 0); return Fault::None;
        case CopyResult::SourceMissing: return Fault::SourceMissing;
        case CopyResult::SourceFault: return Fault::SourceDamaged;
        case CopyResult::DestinationFault: return Fault::CannotWrite;
        }
        return Fault::CannotWrite;
    }
    bool sourceFault = false;
    if (beginExtraction(PackageFileName, entry, target, extraction, sourceFault) == ExtractionProgress::Failed)
        return sourceFault ? Fault::SourceDamaged : Fault::CannotWrite;
    return continueEntry(extraction, sliceBytes, entry, ledger);
}

Fault continueEntry(EntryExtraction& extraction, int64_t sliceBytes, int entry, InstallLedger& ledger) {
    bool sourceFault = false;
    ExtractedFile written;
    const int64_t slice = extraction.length <= WholeEntryBytes ? extraction.length : sliceBytes;
    switch (continueExtraction(extraction, slice, sourceFault, written)) {
    case ExtractionProgress::Pending: return Fault::None;
    case ExtractionProgress::Done: adoptFile(ledger, entry, written.stream, written.length, written.waited); return Fault::None;
    case ExtractionProgress::Failed: break;
    }
    return sourceFault ? Fault::SourceDamaged : Fault::CannotWrite;
}

void abandonEntry(EntryExtraction& extraction, const char* target) {
    if (!extractionUnderWay(extraction)) return;
    abandonExtraction(extraction);
    platform::removeFile(target);
}

}  // namespace install

void InstallerApp::installStep() {
    // Each frame's disk work is a piece for the worker: the window's thread
    // waits for it a short while at most and otherwise goes on answering,
    // the bar standing still, and takes the piece back in a later frame.
    if (!install::pieceUnderWay()) {
        // The sources' check started on the folder page: the installing page
        // waits for it, its bar empty, the window answering.
        if (progress == 0 && !takeSourcesChecked()) return;
        install::Piece piece;
        const install::Utf8Folder folder(destPath);
        std::memcpy(piece.folder, folder.text, sizeof piece.folder);
        piece.language = language;
        piece.entry = static_cast<int16_t>(progress - 1);
        piece.ledger = &ledger;
        piece.extraction = &extraction;
        piece.extractionTarget = &extractionTarget;
        if (progress > FileTableSize) {
            piece.kind = install::PieceKind::Flush;
        } else if (extractionUnderWay(extraction)) {
            piece.kind = install::PieceKind::ContinueEntry;
            std::memcpy(piece.target, extractionTarget, sizeof piece.target);
        } else if (progress == 0) {
            piece.kind = install::PieceKind::Check;
            // Its verdict serves the first visit of this page in the language
            // it was made for; a later visit checks again, in its own step.
            piece.digestsChecked = sourcesChecked && sourcesCheckedLanguage == language;
            sourcesChecked = false;
            if (piece.digestsChecked && sourcesFailed) {
                state = SourceErrorPage;
                redraw();
                return;
            }
        } else {
            piece.kind = install::PieceKind::StartEntry;
            if (!install::composeEntryTarget(folder.text, progress - 1, piece.target)) piece.target[0] = '\0';
        }
        install::handOver(piece);
    }
    install::PieceResult result;
    if (!install::takeBack(platform::workerWaitMilliseconds(), result)) return;

    if (progress > FileTableSize) {
        // The final step: nothing is reported installed before it is on
        // stable storage. A large install takes frames of its own here, the
        // bar full.
        switch (result.flush) {
        case install::FlushProgress::Pending: return;
        case install::FlushProgress::Failed: state = FolderErrorPage; break;
        case install::FlushProgress::Done: state = CompletedPage; break;
        }
        redraw();
        return;
    }
    if (result.fault != install::Fault::None) {
        state = install::isSourceFault(result.fault) ? SourceErrorPage : FolderErrorPage;
        redraw();
        return;
    }
    // A large entry goes on in the next frame; the bar grows when it is whole.
    if (extractionUnderWay(extraction)) return;

    const int32_t barRight = boxX + 10 + static_cast<int32_t>(progress) * (boxWidth - 20) / 30;
    drawRect(static_cast<int16_t>(boxX + 10), static_cast<int16_t>(boxY + 10), static_cast<int16_t>(barRight),
             static_cast<int16_t>(boxY + 30), Fill, BlueColour, 0);
    ++progress;
}

bool install::createFolderPath(const char* path, MadeFolders& made) {
    if (path == nullptr) return false;
    const size_t length = std::strlen(path);
    // A path that does not fit the program's path buffers is never cut short.
    if (!pathFits(path)) return false;

    if (isExistingFolder(path)) return true;

    // Only drive-letter paths are ever created.
    if (length < 3 || path[1] != ':' || path[2] != '\\') return false;

    if (platform::makeDirectory(path) == 0) {
        recordMadeFolder(made, path);
        return true;
    }

    char parent[PathSize];
    std::memcpy(parent, path, length + 1);
    char* cut = std::strrchr(parent, '\\');
    if (cut == nullptr || cut == parent) return false;
    *cut = '\0';
    if (!createFolderPath(parent, made)) return false;
    // "c:\a\b\" names the folder its parent "c:\a\b" has just become.
    if (platform::makeDirectory(path) == 0) {
        recordMadeFolder(made, path);
        return true;
    }
    return isExistingFolder(path);
}

bool InstallerApp::createFolderPath(const char* path) {
    return install::createFolderPath(install::Utf8Folder(path).text, ledger.made);
}
