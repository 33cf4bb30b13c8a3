// Data files read by bare name from the folder that was current when the
// program started.
#pragma once

#include <cstdint>
#include <cstdio>

// The base directory and a path joined to it hold at most
// BaseDirectoryPathSize - 1 characters (platform::utf8CharacterCount), at
// whatever bytes their UTF-8 takes: four a character at most.
constexpr int BaseDirectoryPathSize = 500;
constexpr int BaseDirectoryPathBytes = (BaseDirectoryPathSize - 1) * 4 + 1;

class BaseDirectory {
public:
    BaseDirectory();
    ~BaseDirectory();
    BaseDirectory(const BaseDirectory&) = delete;
    BaseDirectory& operator=(const BaseDirectory&) = delete;

    // The current directory at construction, one trailing backslash removed;
    // empty when the query failed or the folder has BaseDirectoryPathSize
    // characters or more. nullptr when the object has no state.
    const char* path() const;

private:
    struct State;
    State* state_;
};

struct SourceReport;

// Checks the data file `name` against the SHA256SUMS in the base directory
// (files/source_check.h), by the paths DataFile::open would use; Unchecked
// where they do not fit.
SourceReport checkDataFile(const BaseDirectory& base, const char* name);

class DataFile {
public:
    DataFile();
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // openMode: 0 "r", 1 "w", 2 "rb", 3 "wb", 4 "a+b". byteOrder 2 reverses
    // the bytes of every integer read.
    bool open(const BaseDirectory& base, const char* name, uint8_t byteOrder, int32_t openMode);
    bool readInt32(int32_t& value);
    bool readBlock(void* buffer, int32_t count);
    bool writeByte(int32_t value);
    void close();

    int32_t openMode() const;
    uint8_t byteOrder() const;
    // Bytes from the read position to the end of the file; -1 when no file is
    // open or its size cannot be told. Lets a reader check a size field
    // against the file before it allocates for it.
    int64_t remaining() const;

private:
    struct State;
    State* state_;
};
