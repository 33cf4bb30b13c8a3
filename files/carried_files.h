// Files carried inside the program's own file: a ZIP archive of stored
// members appended to it by `fvpack download` (update.dat, the readmes, the
// fonts and SHA256SUMS of them), read where they lie. Nothing is extracted:
// a source the install asks for by name is opened as the program's file,
// positioned at the member's first byte, and read no further than its
// length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------- ZIP records
// The three records the archive is made of, little-endian, as PKWARE's
// APPNOTE lays them out; offsets are from the start of the whole file (the
// program's bytes come first), as unzip and 7z take them.

constexpr uint32_t ZipLocalSignature = 0x04034b50;
constexpr uint32_t ZipCentralSignature = 0x02014b50;
constexpr uint32_t ZipEndSignature = 0x06054b50;
constexpr uint16_t ZipVersionStored = 10;  // 1.0: stored members, nothing else
constexpr uint16_t ZipMadeBy = 10;         // MS-DOS attributes, version 1.0
constexpr uint16_t ZipDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, the format's first day
constexpr uint16_t ZipDosTime = 0;

#pragma pack(push, 1)
struct ZipLocalHeader {
    uint32_t signature;
    uint16_t versionNeeded, flags, method, time, date;
    uint32_t crc32, compressedSize, size;
    uint16_t nameLength, extraLength;
};
struct ZipCentralHeader {
    uint32_t signature;
    uint16_t versionMadeBy, versionNeeded, flags, method, time, date;
    uint32_t crc32, compressedSize, size;
    uint16_t nameLength, extraLength, commentLength, diskStart, internalAttributes;
    uint32_t externalAttributes, localOffset;
};
struct ZipEndRecord {
    uint32_t signature;
    uint16_t disk, directoryDisk, entriesOnDisk, entries;
    uint32_t directorySize, directoryOffset;
    uint16_t commentLength;
};
#pragma pack(pop)
static_assert(sizeof(ZipLocalHeader) == 30, "a ZIP local header is 30 bytes");
static_assert(sizeof(ZipCentralHeader) == 46, "a ZIP central directory header is 46 bytes");
static_assert(sizeof(ZipEndRecord) == 22, "a ZIP end record is 22 bytes");

// The records to and from their bytes, little-endian whatever the host.
void encodeZip(const ZipLocalHeader& record, unsigned char (&bytes)[sizeof(ZipLocalHeader)]);
void encodeZip(const ZipCentralHeader& record, unsigned char (&bytes)[sizeof(ZipCentralHeader)]);
void encodeZip(const ZipEndRecord& record, unsigned char (&bytes)[sizeof(ZipEndRecord)]);
void decodeZip(const unsigned char (&bytes)[sizeof(ZipLocalHeader)], ZipLocalHeader& record);
void decodeZip(const unsigned char (&bytes)[sizeof(ZipCentralHeader)], ZipCentralHeader& record);
void decodeZip(const unsigned char (&bytes)[sizeof(ZipEndRecord)], ZipEndRecord& record);

// The CRC-32 of ZIP (the IEEE polynomial, reflected), continued from `crc`
// (0 to start).
uint32_t crc32Add(uint32_t crc, const void* bytes, std::size_t count);

// The archive's end is padded with zero bytes in its comment to a multiple
// of this, so that a signature appended after it needs no padding of its own.
constexpr int CarriedAlignment = 8;

// ---------------------------------------------------------------- the carried files

constexpr int CarriedMemberLimit = 24;
constexpr int CarriedNameSize = 32;
constexpr int CarriedPathSize = 3072;  // a program path in drive-letter form

struct CarriedMember {
    char name[CarriedNameSize];
    int64_t offset;  // its first byte in the program's file
    int64_t length;
    uint32_t crc32;  // as the archive gives it
};

enum class CarriedState : int8_t {
    None,     // nothing carried: the sources are the current folder's
    Found,    // the members below
    Damaged,  // bytes after the program that are no whole archive of the form fvpack writes
};

struct CarriedFiles {
    CarriedState state = CarriedState::None;
    char program[CarriedPathSize] = {};
    CarriedMember members[CarriedMemberLimit] = {};
    int count = 0;
};

// Looks for the archive at the end of the program file at programPath (a
// platform path), before an Authenticode certificate table where the file
// is a signed Windows program. Damaged when bytes follow the program's own
// image (its sections, as its ELF or PE headers give them) but no archive
// ends there, or the archive's records do not agree with each other.
void findCarriedFiles(const char* programPath, CarriedFiles& carried);

// The carried files the sources come from, for the rest of the run: set
// once at start-up, before anything reads a source, and read only after.
void useCarriedFiles(const CarriedFiles& carried);
const CarriedFiles& carriedFiles();
bool sourcesCarried();  // Found or Damaged
// The CRC-32 the archive gives for the carried file `name`; false when it
// carries none of that name.
bool carriedCrc(const char* name, uint32_t& crc);

// Opens a source by its bare name: where files are carried, the program's
// file positioned at the member's first byte, `base` the member's offset
// and `length` its bytes (nullptr with ErrorNoEntry when it carries none of
// that name); otherwise the file at `path` as platform::openFile opens it,
// base 0 and length -1 (to its end).
std::FILE* openSource(const char* path, const char* mode, int64_t& base, int64_t& length);
