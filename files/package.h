// The package update.dat: a 120-byte header of 30 little-endian signed
// 32-bit lengths, then the payloads of every non-readme entry in table order.
#pragma once

#include <cstdint>

struct FileTableEntry {
    const char* name;       // loose file name, and installed name
    const char* subfolder;  // "\" or "\data\" style, leading and trailing backslash
};

constexpr int FileTableSize = 30;
constexpr int PackageHeaderSize = FileTableSize * 4;
constexpr const char* PackageFileName = "update.dat";
extern const FileTableEntry FileTable[FileTableSize];

// The entry named "readme.txt" in any letter case has no payload.
bool isReadmeEntry(int index);

// Builds update.dat in the current directory from the loose files there.
bool packFiles();
// Writes the payload of entry index into a new file at destinationPath. On
// failure sourceFault tells whether the package (true) or the destination
// (false) is at fault.
bool extractEntry(int32_t index, const char* destinationPath, bool& sourceFault);
