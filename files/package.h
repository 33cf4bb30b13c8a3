// The package update.dat: a 120-byte header of 30 little-endian signed
// 32-bit lengths, then the payloads of every non-readme entry in table order.
#pragma once

#include <cstdint>
#include <cstdio>

struct FileTableEntry {
    const char* name;       // loose file name, and installed name
    const char* subfolder;  // "\" or "\data\" style, leading and trailing backslash
};

constexpr int FileTableSize = 30;
constexpr int PackageHeaderSize = FileTableSize * 4;
constexpr const char* PackageFileName = "update.dat";
// Where packFiles writes the new package before it replaces update.dat: a
// name of the packer's own, this prefix and a slot number
// ("update.dat.fvpack-0"), which no file of the user's goes by. Leftovers at
// these names are a pack that was cut short; the next pack removes them.
constexpr const char* PackageTemporaryPrefix = "update.dat.fvpack-";
constexpr int PackageTemporarySlots = 4;
constexpr int PackageTemporaryNameSize = 32;
// The copy buffer of the extractor.
constexpr int ExtractBufferSize = 65536;
// How far the disk may fall behind an entry being copied: past this many
// bytes written and not yet on the disk, the copy waits for the older ones.
// The final flush of a large entry then waits for no more than this, also
// where the system can only wait for a whole file (Windows).
constexpr int64_t WriteBackWindow = int64_t{8} << 20;
extern const FileTableEntry FileTable[FileTableSize];

// The entry named "readme.txt" in any letter case has no payload.
bool isReadmeEntry(int index);

// Builds update.dat in the current directory from the loose files there.
// The package is written to a temporary name first (the first slot that can
// be created exclusively, after the leftovers at every slot were removed) and
// replaces update.dat only when it was written whole and flushed to stable
// storage; on failure an earlier update.dat stays as it was and the
// temporary file is removed. True only once the folder is flushed after the
// rename too: a folder flush that fails is false with the new package
// already at update.dat (the rename can't be taken back durably either).
bool packFiles();
// The temporary name of a slot (0 to PackageTemporarySlots - 1).
void packageTemporaryName(int slot, char (&name)[PackageTemporaryNameSize]);
// Writes the payload of entry index into a new file at destinationPath and
// flushes it to stable storage before it closes it. On failure sourceFault
// tells whether the package (true) or the destination (false) is at fault;
// a flush that fails is the destination's. A negative length in the header
// (of the entry or of an earlier non-readme entry) is a damaged package,
// found before the destination is created.
bool extractEntry(int32_t index, const char* destinationPath, bool& sourceFault);
// extractEntry with the package at packagePath instead of update.dat in the
// current directory (a platform path, as every path given to the core).
bool extractEntryFrom(const char* packagePath, int32_t index, const char* destinationPath, bool& sourceFault);

// An entry's extraction spread over several calls, so that a large entry
// never holds its caller up for long: the open package, positioned at the
// bytes still to copy, and the destination being written. All empty when
// no extraction is under way.
struct EntryExtraction {
    std::FILE* package = nullptr;
    std::FILE* destination = nullptr;
    void* buffer = nullptr;  // ExtractBufferSize bytes, for what the system does not copy itself
    int64_t length = 0;      // the payload's bytes
    int64_t left = 0;        // payload bytes not yet copied
    int64_t waited = 0;      // bytes written whose write-back has been waited for
};
// A destination written whole, still open: its stream, its length and how
// much of it has been waited for on its way to the disk.
struct ExtractedFile {
    std::FILE* stream = nullptr;
    int64_t length = 0;
    int64_t waited = 0;
};
enum class ExtractionProgress { Pending, Done, Failed };
// Opens the package and creates the destination, as extractEntryFrom does
// and with its failures (Failed, with sourceFault); Pending when the
// payload is ready to be copied by continueExtraction.
ExtractionProgress beginExtraction(const char* packagePath, int32_t index, const char* destinationPath,
                                   EntryExtraction& extraction, bool& sourceFault);
// Copies up to sliceBytes more of the payload and starts the write-back of
// what it wrote, waiting for what lies more than WriteBackWindow behind (a
// start or a wait that fails is a failed write). Done when the whole payload
// is written: the package is closed, and the destination, still open, goes
// to `written`, for the caller to flush and close (an install keeps it open
// until its final flush). Failed (with sourceFault, files closed) as
// extractEntryFrom fails; Pending when bytes are left.
ExtractionProgress continueExtraction(EntryExtraction& extraction, int64_t sliceBytes, bool& sourceFault,
                                      ExtractedFile& written);
// Closes an extraction left unfinished (the program ends in the middle of
// an entry): the destination keeps the bytes written so far.
void abandonExtraction(EntryExtraction& extraction);

bool extractionUnderWay(const EntryExtraction& extraction);

// ---------------------------------------------------------------- header
// The one reader and writer of the header, used by the packer, the extractor
// and the fvpack tool.

struct PackageHeader {
    int32_t lengths[FileTableSize] = {};
};

// The 120 header bytes, little-endian whatever the host.
void encodePackageHeader(const PackageHeader& header, unsigned char bytes[PackageHeaderSize]);
void decodePackageHeader(const unsigned char bytes[PackageHeaderSize], PackageHeader& header);
// Reads the header from the stream's current position; false when fewer than
// 120 bytes could be read.
bool readPackageHeader(std::FILE* package, PackageHeader& header);
// The offset in the package of entry index's payload: 120 plus the lengths of
// the non-readme entries before it. -1 when one of those lengths is negative
// or index is outside the table.
int64_t payloadOffset(const PackageHeader& header, int index);
// The length of a well-formed package with this header; -1 when a
// non-readme length is negative.
int64_t packageLength(const PackageHeader& header);

// What update.dat's length says of it: whether it holds every byte its
// header promises (bytes after the last payload are ignored). Missing: it
// cannot be opened; Damaged: its header cannot be read whole, holds a
// negative length, or promises more bytes than the file holds.
enum class PackageCheck { Whole, Missing, Damaged };
PackageCheck checkPackage(const char* packagePath, PackageHeader& header);
// A file's length in bytes, 64-bit on every host; -1 when it cannot be
// opened or has no end to seek to.
int64_t fileLength(const char* path);
