// The package file update.dat, its packer and its extractor.
#include "files/package.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "files/carried_files.h"
#include "platform/platform.h"

const FileTableEntry FileTable[FileTableSize] = {
    {"fv0001.exe", "\\"},
    {"ip.exe", "\\"},
    {"cpuinf32.dll", "\\data\\"},
    {"hall_of_fame.bin", "\\"},
    {"euro.cfg", "\\data\\"},
    {"events_eng.cfg", "\\data\\"},
    {"player_setup.cfg", "\\data\\"},
    {"weather.cfg", "\\data\\"},
    {"arial_14.fnt", "\\data\\"},
    {"arial_16.fnt", "\\data\\"},
    {"arial_18.fnt", "\\data\\"},
    {"arial_narrow_10.fnt", "\\data\\"},
    {"arial_narrow_11.fnt", "\\data\\"},
    {"trade_cond_24_bold.fnt", "\\data\\"},
    {"trade_cond_28_bold.fnt", "\\data\\"},
    {"game.mbr", "\\data\\"},
    {"match.mbr", "\\data\\"},
    {"language.ldb", "\\data\\"},
    {"ENG.qst", "\\qstart\\"},
    {"readme.txt", "\\"},
    {"default_pic.rgn", "\\data\\"},
    {"nimbo.rgn", "\\data\\"},
    {"logo.rgn", "\\data\\"},
    {"small.t2k", "\\data\\"},
    {"medium.t2k", "\\data\\"},
    {"large.t2k", "\\data\\"},
    {"symbol.ttf", "\\data\\"},
    {"fancluburls.txt", "\\data\\"},
    {"pundit.cfg", "\\data\\"},
    {"kio.rgn", "\\data\\"},
};

namespace {

// The packer copies through one buffer of at most this size (or the largest
// loose file's length when that is smaller), for what the system does not
// copy itself.
constexpr int64_t PackBufferLimit = 1 << 20;
// The packer hands the package's data to the disk after every piece of this
// size (and after every loose file), so that the flush before the rename
// waits only for the last of it.
constexpr int64_t PackWriteBackPiece = int64_t{8} << 20;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    }
    return *a == *b;
}

// 64-bit stream positions on every host.
int seekStream(std::FILE* file, int64_t offset, int origin) {
#if defined(_WIN32)
    return _fseeki64(file, offset, origin);
#else
    return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

int64_t tellStream(std::FILE* file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return static_cast<int64_t>(ftello(file));
#endif
}

// Copies count bytes from one stream to the other through buffer. Reports
// which side failed.
enum class CopyResult { Done, ReadShort, WriteShort, NotOffered };

CopyResult copyBytes(std::FILE* from, std::FILE* to, int64_t count, unsigned char* buffer, int64_t bufferSize) {
    while (count > 0) {
        std::size_t block = static_cast<std::size_t>(std::min(count, bufferSize));
        if (std::fread(buffer, 1, block, from) != block) return CopyResult::ReadShort;
        if (std::fwrite(buffer, 1, block, to) != block) return CopyResult::WriteShort;
        count -= static_cast<int64_t>(block);
    }
    return CopyResult::Done;
}

// The system's own copy of count bytes; NotOffered leaves the rest, from
// where both streams now stand, to copyBytes (`copied` tells how much is
// done).
CopyResult copyInside(std::FILE* from, std::FILE* to, int64_t count, int64_t& copied) {
    switch (platform::copyStreamRange(from, to, count, copied)) {
    case platform::CopyRangeDone: return CopyResult::Done;
    case platform::CopyRangeWriteFailed: return CopyResult::WriteShort;
    case platform::CopyRangeReadFailed: return CopyResult::ReadShort;
    default: return CopyResult::NotOffered;
    }
}

// One loose file's measured bytes onto the end of the package: inside the
// system where it offers that, through the buffer for what it leaves, and
// the package's write-back started after every piece. False when the loose
// file ends early or the package can't take the bytes.
bool copyPayload(std::FILE* loose, std::FILE* package, int64_t length, unsigned char* buffer, int64_t bufferSize) {
    for (int64_t left = length; left > 0;) {
        const int64_t piece = std::min(left, PackWriteBackPiece);
        int64_t copiedInside = 0;
        CopyResult copied = copyInside(loose, package, piece, copiedInside);
        if (copied == CopyResult::NotOffered)
            copied = copyBytes(loose, package, piece - copiedInside, buffer, bufferSize);
        if (copied != CopyResult::Done) return false;
        if (platform::startWriteBack(package) != 0) return false;
        left -= piece;
    }
    return true;
}

}  // namespace

bool isReadmeEntry(int index) {
    if (index < 0 || index >= FileTableSize) return false;
    return equalIgnoringCase(FileTable[index].name, "readme.txt");
}

// ---------------------------------------------------------------- header

void encodePackageHeader(const PackageHeader& header, unsigned char bytes[PackageHeaderSize]) {
    for (int i = 0; i < FileTableSize; ++i) {
        uint32_t value = static_cast<uint32_t>(header.lengths[i]);
        bytes[i * 4 + 0] = static_cast<unsigned char>(value & 0xFF);
        bytes[i * 4 + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
        bytes[i * 4 + 2] = static_cast<unsigned char>((value >> 16) & 0xFF);
        bytes[i * 4 + 3] = static_cast<unsigned char>((value >> 24) & 0xFF);
    }
}

void decodePackageHeader(const unsigned char bytes[PackageHeaderSize], PackageHeader& header) {
    for (int i = 0; i < FileTableSize; ++i) {
        uint32_t value = uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 | uint32_t(bytes[i * 4 + 2]) << 16 |
                         uint32_t(bytes[i * 4 + 3]) << 24;
        header.lengths[i] = static_cast<int32_t>(value);
    }
}

bool readPackageHeader(std::FILE* package, PackageHeader& header) {
    unsigned char bytes[PackageHeaderSize];
    if (!package || std::fread(bytes, 1, sizeof bytes, package) != sizeof bytes) return false;
    decodePackageHeader(bytes, header);
    return true;
}

int64_t payloadOffset(const PackageHeader& header, int index) {
    if (index < 0 || index >= FileTableSize) return -1;
    int64_t offset = PackageHeaderSize;
    for (int j = 0; j < index; ++j) {
        if (isReadmeEntry(j)) continue;
        if (header.lengths[j] < 0) return -1;
        offset += header.lengths[j];
    }
    return offset;
}

int64_t packageLength(const PackageHeader& header) {
    int64_t length = PackageHeaderSize;
    for (int j = 0; j < FileTableSize; ++j) {
        if (isReadmeEntry(j)) continue;
        if (header.lengths[j] < 0) return -1;
        length += header.lengths[j];
    }
    return length;
}

// ---------------------------------------------------------------- packer

void packageTemporaryName(int slot, char (&name)[PackageTemporaryNameSize]) {
    std::snprintf(name, sizeof name, "%s%d", PackageTemporaryPrefix, slot);
}

bool packFiles() {
    // 1. Measure every loose file before anything is written.
    PackageHeader header;
    int64_t largest = 0;
    for (int i = 0; i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;  // its slot stays 0
        std::FILE* loose = platform::openFile(FileTable[i].name, "rb");
        if (!loose) return false;
        if (seekStream(loose, 0, SEEK_END) != 0) {
            std::fclose(loose);
            return false;
        }
        int64_t length = tellStream(loose);
        std::fclose(loose);
        // The header holds signed 32-bit lengths: 2 GiB or more can't be told.
        if (length < 0 || length > INT32_MAX) return false;
        header.lengths[i] = static_cast<int32_t>(length);
        largest = std::max(largest, length);
    }

    // 2. The copy buffer, before the new package is created.
    int64_t bufferSize = std::min(largest, PackBufferLimit);
    unsigned char* buffer = nullptr;
    if (bufferSize > 0) {
        buffer = static_cast<unsigned char*>(platform::allocateMemory(static_cast<std::size_t>(bufferSize)));
        if (!buffer) return false;
    }

    // 3. An existing update.dat is replaced only where it could be opened
    // for writing as it stands: one the user may not write stays as it is,
    // even in a folder that would let a new file be renamed over it.
    const int existing = platform::openDescriptor(PackageFileName, platform::OpenWriteOnly);
    if (existing >= 0) {
        platform::closeDescriptor(existing);
    } else if (platform::lastError() != platform::ErrorNoEntry) {
        if (buffer) platform::freeMemory(buffer);
        return false;
    }

    // 4. Write the new package beside update.dat, into a file of its own.
    // Whatever stands at the packer's names is left from a pack that was cut
    // short (a link planted there is removed, never followed); the new file
    // is created exclusively, in the first slot where that succeeds.
    char temporary[PackageTemporaryNameSize];
    for (int slot = 0; slot < PackageTemporarySlots; ++slot) {
        packageTemporaryName(slot, temporary);
        platform::removeFile(temporary);
    }
    std::FILE* package = nullptr;
    for (int slot = 0; package == nullptr && slot < PackageTemporarySlots; ++slot) {
        packageTemporaryName(slot, temporary);
        package = platform::openFile(temporary, "wbx");
    }
    if (!package) {
        if (buffer) platform::freeMemory(buffer);
        return false;
    }
    unsigned char bytes[PackageHeaderSize];
    encodePackageHeader(header, bytes);
    bool written = std::fwrite(bytes, 1, sizeof bytes, package) == sizeof bytes;

    // 5. Copy the payloads; only the measured bytes of each loose file.
    for (int i = 0; written && i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;
        std::FILE* loose = platform::openFile(FileTable[i].name, "rb");
        if (!loose) {
            written = false;
            break;
        }
        written = copyPayload(loose, package, header.lengths[i], buffer, bufferSize);
        std::fclose(loose);
    }
    if (buffer) platform::freeMemory(buffer);

    // 6. Only a package written whole and on stable storage replaces
    // update.dat: flushed before its close (a write-back error is seen
    // through this same stream), renamed, then the folder flushed so that
    // the new name outlives a power cut. Until the rename the old package
    // is untouched.
    if (written && platform::flushFile(package) != 0) written = false;
    if (std::ferror(package)) written = false;
    if (std::fclose(package) != 0) written = false;
    if (written && platform::renameFile(temporary, PackageFileName) != 0) written = false;
    if (!written) {
        platform::removeFile(temporary);
        return false;
    }
    // The new package stands at update.dat whole and flushed; only its name
    // may not be on the disk yet, and a success not on the disk is none.
    return platform::flushFolder(".") == 0;
}

// ---------------------------------------------------------------- extractor

bool extractEntry(int32_t index, const char* destinationPath, bool& sourceFault) {
    return extractEntryFrom(PackageFileName, index, destinationPath, sourceFault);
}

bool extractEntryFrom(const char* packagePath, int32_t index, const char* destinationPath, bool& sourceFault) {
    EntryExtraction extraction;
    ExtractedFile written;
    ExtractionProgress progress = beginExtraction(packagePath, index, destinationPath, extraction, sourceFault);
    while (progress == ExtractionProgress::Pending)
        progress = continueExtraction(extraction, INT64_MAX, sourceFault, written);
    if (progress != ExtractionProgress::Done) return false;
    // On stable storage before it is reported written; a flush or a close
    // that fails is a failed write.
    const bool flushed = platform::flushFile(written.stream) == 0;
    const bool closed = std::fclose(written.stream) == 0;
    if (flushed && closed) return true;
    sourceFault = false;
    return false;
}

ExtractionProgress beginExtraction(const char* packagePath, int32_t index, const char* destinationPath,
                                   EntryExtraction& extraction, bool& sourceFault) {
    extraction = EntryExtraction{};
    // An index with no payload in the package: nothing to extract.
    if (index < 0 || index >= FileTableSize || isReadmeEntry(index)) {
        sourceFault = true;
        return ExtractionProgress::Failed;
    }
    int64_t base = 0, carriedLength = -1;
    std::FILE* package = openSource(packagePath, "rb", base, carriedLength);
    if (!package) {
        sourceFault = true;
        return ExtractionProgress::Failed;
    }
    PackageHeader header;
    if (!readPackageHeader(package, header)) {
        std::fclose(package);
        sourceFault = true;
        return ExtractionProgress::Failed;
    }
    // A negative length (of this entry or one before it) is a damaged
    // package; found before the destination is touched.
    int64_t length = header.lengths[index];
    int64_t offset = payloadOffset(header, index);
    // A carried package ends where its member does.
    const bool beyond = carriedLength >= 0 && offset + length > carriedLength;
    if (length < 0 || offset < 0 || beyond || seekStream(package, base + offset, SEEK_SET) != 0) {
        std::fclose(package);
        sourceFault = true;
        return ExtractionProgress::Failed;
    }

    void* buffer = platform::allocateMemory(ExtractBufferSize);
    if (!buffer) {
        std::fclose(package);
        sourceFault = false;
        return ExtractionProgress::Failed;
    }
    // Created new where nothing is there yet (the install removes the old
    // file first), and only truncated where a file is: Wine truncates the
    // file it creates for "wb" as well, and ext4 then writes a truncated
    // file's new blocks out within its close, which for a large entry holds
    // the window's thread, and every screen reader waiting on it, for a
    // quarter of a second.
    std::FILE* destination = platform::openFile(destinationPath, "wbx");
    if (!destination && platform::lastError() == platform::ErrorExists)
        destination = platform::openFile(destinationPath, "wb");
    if (!destination) {
        platform::freeMemory(buffer);
        std::fclose(package);
        sourceFault = false;
        return ExtractionProgress::Failed;
    }
    extraction = EntryExtraction{package, destination, buffer, length, length};
    return ExtractionProgress::Pending;
}

ExtractionProgress continueExtraction(EntryExtraction& extraction, int64_t sliceBytes, bool& sourceFault,
                                      ExtractedFile& written) {
    written = ExtractedFile{};
    if (!extractionUnderWay(extraction)) {
        sourceFault = true;
        return ExtractionProgress::Failed;
    }
    // Inside the system where it offers that, at the speed of a plain file
    // copy; the buffered loop copies what it leaves and tells a package cut
    // short from a destination that fails.
    const int64_t slice = std::min(extraction.left, std::max<int64_t>(sliceBytes, 1));
    int64_t copiedInside = 0;
    CopyResult copied = copyInside(extraction.package, extraction.destination, slice, copiedInside);
    if (copied == CopyResult::NotOffered)
        copied = copyBytes(extraction.package, extraction.destination, slice - copiedInside,
                           static_cast<unsigned char*>(extraction.buffer), ExtractBufferSize);
    // What is written goes to the disk from now on, so that the flush at
    // the end waits for little.
    if (copied == CopyResult::Done && platform::startWriteBack(extraction.destination) != 0)
        copied = CopyResult::WriteShort;
    if (copied == CopyResult::Done) extraction.left -= slice;
    const int64_t behind = extraction.length - extraction.left - WriteBackWindow;
    if (copied == CopyResult::Done && behind > extraction.waited) {
        if (platform::waitWriteBack(extraction.destination, extraction.waited, behind - extraction.waited) != 0)
            copied = CopyResult::WriteShort;
        extraction.waited = behind;
    }
    if (copied == CopyResult::Done && extraction.left > 0) return ExtractionProgress::Pending;

    platform::freeMemory(extraction.buffer);
    std::fclose(extraction.package);
    std::FILE* destination = extraction.destination;
    const ExtractedFile whole{destination, extraction.length, extraction.waited};
    extraction = EntryExtraction{};
    if (copied == CopyResult::Done) {
        written = whole;
        return ExtractionProgress::Done;
    }
    std::fclose(destination);
    sourceFault = copied == CopyResult::ReadShort;
    return ExtractionProgress::Failed;
}

void abandonExtraction(EntryExtraction& extraction) {
    if (!extractionUnderWay(extraction)) return;
    platform::freeMemory(extraction.buffer);
    std::fclose(extraction.destination);
    std::fclose(extraction.package);
    extraction = EntryExtraction{};
}

bool extractionUnderWay(const EntryExtraction& extraction) { return extraction.package != nullptr; }

PackageCheck checkPackage(const char* packagePath, PackageHeader& header) {
    int64_t base = 0, carriedLength = -1;
    std::FILE* package = openSource(packagePath, "rb", base, carriedLength);
    if (!package) return PackageCheck::Missing;
    bool whole = (carriedLength < 0 || carriedLength >= PackageHeaderSize) && readPackageHeader(package, header);
    const int64_t promised = whole ? packageLength(header) : -1;
    // The file's end tells its length (a carried one's, its member's); a
    // pipe, which has none, is never taken as whole.
    if (promised < 0) whole = false;
    else if (carriedLength >= 0) whole = carriedLength >= promised;
    else if (seekStream(package, 0, SEEK_END) != 0 || tellStream(package) < promised) whole = false;
    std::fclose(package);
    return whole ? PackageCheck::Whole : PackageCheck::Damaged;
}

int64_t fileLength(const char* path) {
    int64_t base = 0, carriedLength = -1;
    std::FILE* file = openSource(path, "rb", base, carriedLength);
    if (!file) return -1;
    if (carriedLength >= 0) {
        std::fclose(file);
        return carriedLength;
    }
    const int64_t length = seekStream(file, 0, SEEK_END) == 0 ? tellStream(file) : -1;
    std::fclose(file);
    return length;
}
