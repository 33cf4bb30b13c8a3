#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/installer_app.h"
#include "files/package.h"
#include "platform/platform.h"
#include "platform/text_encoding.h"
#include "render/primitives.h"
#include "wizard/install_steps.h"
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
// demo can be installed again from it, or from a read-only disc.
CopyResult copyReadme(const char* source, const char* target) {
    std::FILE* in = platform::openFile(source, "rb");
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
    const int inside = platform::copyStreamRange(in, out, -1, copiedInside);
    if (inside == platform::CopyRangeWriteFailed) result = CopyResult::DestinationFault;
    if (inside == platform::CopyRangeReadFailed) result = CopyResult::SourceFault;
    while (result == CopyResult::Done && inside == platform::CopyRangeNotOffered) {
        const size_t got = std::fread(block, 1, CopyBlockSize, in);
        if (got > 0 && std::fwrite(block, 1, got, out) != got) result = CopyResult::DestinationFault;
        if (got < CopyBlockSize) {
            if (std::ferror(in)) result = CopyResult::SourceFault;
            break;
        }
    }
    platform::freeMemory(block);
    std::fclose(in);
    if (std::fclose(out) != 0 && result == CopyResult::Done) result = CopyResult::DestinationFault;
    return result;
}

}  // namespace

namespace install {

Utf8Folder::Utf8Folder(const char* windows1252) { platform::windows1252ToUtf8(windows1252, text, sizeof text); }

bool pathFits(std::string_view path) {
    if (path.size() >= static_cast<std::size_t>(PathSize)) return false;
    return platform::utf8CharacterCount(path) <= static_cast<std::size_t>(PathCharacterLimit);
}

Fault checkSources(const char* destPath, int32_t language, const char*& failedSource) {
    for (int entry = 0; entry < FileTableSize; ++entry) {
        const char* source = isReadmeEntry(entry) ? ReadmeNameByLanguage[language] : PackageFileName;
        std::FILE* file = platform::openFile(source, "r");
        if (file == nullptr) {
            failedSource = source;
            return Fault::SourceMissing;
        }
        char folder[PathSize];
        if (composePath(folder, destPath, FileTable[entry].subfolder)) {
            const size_t length = std::strlen(folder);
            if (length > 0 && folder[length - 1] == '\\') folder[length - 1] = '\0';
            createFolderPath(folder);
        }
        std::fclose(file);
    }
    return Fault::None;
}

Fault installEntry(const char* destPath, int32_t language, int entry, char (&target)[PathSize]) {
    EntryExtraction extraction;
    return startEntry(destPath, language, entry, target, extraction, INT64_MAX);
}

Fault startEntry(const char* destPath, int32_t language, int entry, char (&target)[PathSize],
                 EntryExtraction& extraction, int64_t sliceBytes) {
    if (!composePath(target, destPath, FileTable[entry].subfolder, FileTable[entry].name)) return Fault::PathTooLong;
    // An earlier install may have left the file, read-only or not.
    // Whatever can't be removed from the target's place is never written
    // through: a link left there would lead the new file out of the
    // destination (into the package, say, or the readme being copied).
    platform::changeMode(target, platform::ModeRead | platform::ModeWrite);
    if (platform::removeFile(target) != 0 && platform::lastError() != platform::ErrorNoEntry) return Fault::CannotWrite;

    if (isReadmeEntry(entry)) {
        switch (copyReadme(ReadmeNameByLanguage[language], target)) {
        case CopyResult::Done: return Fault::None;
        case CopyResult::SourceMissing: return Fault::SourceMissing;
        case CopyResult::SourceFault: return Fault::SourceDamaged;
        case CopyResult::DestinationFault: return Fault::CannotWrite;
        }
        return Fault::CannotWrite;
    }
    bool sourceFault = false;
    if (beginExtraction(PackageFileName, entry, target, extraction, sourceFault) == ExtractionProgress::Failed)
        return sourceFault ? Fault::SourceDamaged : Fault::CannotWrite;
    return continueEntry(extraction, sliceBytes);
}

Fault continueEntry(EntryExtraction& extraction, int64_t sliceBytes) {
    bool sourceFault = false;
    const int64_t slice = extraction.length <= WholeEntryBytes ? extraction.length : sliceBytes;
    if (continueExtraction(extraction, slice, sourceFault) != ExtractionProgress::Failed) return Fault::None;
    return sourceFault ? Fault::SourceDamaged : Fault::CannotWrite;
}

}  // namespace install

void InstallerApp::installStep() {
    if (progress > FileTableSize) {
        state = CompletedPage;
        redraw();
        return;
    }

    const install::Utf8Folder folder(destPath);
    install::Fault fault = install::Fault::None;
    if (extractionUnderWay(extraction)) {
        fault = install::continueEntry(extraction, install::InstallSliceBytes);
    } else if (progress == 0) {
        const char* failedSource = nullptr;
        fault = install::checkSources(folder.text, language, failedSource);
    } else {
        char target[PathSize];
        fault = install::startEntry(folder.text, language, progress - 1, target, extraction, install::InstallSliceBytes);
    }
    if (fault != install::Fault::None) {
        state = install::isSourceFault(fault) ? SourceErrorPage : FolderErrorPage;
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

namespace {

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

bool install::createFolderPath(const char* path) {
    if (path == nullptr) return false;
    const size_t length = std::strlen(path);
    // A path that does not fit the program's path buffers is never cut short.
    if (!pathFits(path)) return false;

    if (isExistingFolder(path)) return true;

    // Only drive-letter paths are ever created.
    if (length < 3 || path[1] != ':' || path[2] != '\\') return false;

    if (platform::makeDirectory(path) == 0) return true;

    char parent[PathSize];
    std::memcpy(parent, path, length + 1);
    char* cut = std::strrchr(parent, '\\');
    if (cut == nullptr || cut == parent) return false;
    *cut = '\0';
    if (!createFolderPath(parent)) return false;
    // "c:\a\b\" names the folder its parent "c:\a\b" has just become.
    return platform::makeDirectory(path) == 0 || isExistingFolder(path);
}

bool InstallerApp::createFolderPath(const char* path) { return install::createFolderPath(install::Utf8Folder(path).text); }
