// Data files read by bare name from the start-up directory.
#include "files/data_file.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "files/carried_files.h"
#include "files/source_check.h"
#include "platform/platform.h"
#include "platform/text_encoding.h"

namespace {

constexpr int OpenModeCount = 5;
const char* const StreamModes[OpenModeCount] = {"r", "w", "rb", "wb", "a+b"};

bool modeReads(int32_t mode) { return mode == 2 || mode == 4; }
bool modeWrites(int32_t mode) { return mode == 3 || mode == 4; }

enum : int { NoTransfer = 0, ReadTransfer = 1, WriteTransfer = 2 };

template <typename T>
T* allocateState() {
    void* block = platform::allocateMemory(sizeof(T));
    return block ? new (block) T() : nullptr;
}

template <typename T>
void freeState(T* state) {
    if (!state) return;
    state->~T();
    platform::freeMemory(state);
}

}  // namespace

// ---------------------------------------------------------------- BaseDirectory

namespace {

bool fitsCharacterLimit(const char* path) {
    return platform::utf8CharacterCount(path) < static_cast<std::size_t>(BaseDirectoryPathSize);
}

}  // namespace

struct BaseDirectory::State {
    // Room for any current directory the system reports, so that one of
    // many-byte letters is measured by its characters, never cut.
    char path[platform::CurrentDirectorySize] = {};
};

BaseDirectory::BaseDirectory() : state_(allocateState<State>()) {
    if (!state_) return;
    if (!platform::currentDirectory(state_->path, sizeof state_->path) || !fitsCharacterLimit(state_->path)) {
        state_->path[0] = '\0';
        return;
    }
    std::size_t length = std::strlen(state_->path);
    if (length > 0 && state_->path[length - 1] == '\\') state_->path[length - 1] = '\0';
}

BaseDirectory::~BaseDirectory() { freeState(state_); }

const char* BaseDirectory::path() const { return state_ ? state_->path : nullptr; }

namespace {

// The base directory joined with a name, within the limits of a path.
bool joinBase(const BaseDirectory& base, const char* name, char (&fullPath)[BaseDirectoryPathBytes]) {
    if (!base.path() || !name) return false;
    const int length = std::snprintf(fullPath, sizeof fullPath, "%s\\%s", base.path(), name);
    return length >= 0 && length < static_cast<int>(sizeof fullPath) && fitsCharacterLimit(fullPath);
}

}  // namespace

SourceReport checkDataFile(const BaseDirectory& base, const char* name) {
    // Carried files are found by their names alone.
    if (sourcesCarried()) return checkListedFile(SourceListName, name, name, -1);
    char listPath[BaseDirectoryPathBytes], filePath[BaseDirectoryPathBytes];
    if (!joinBase(base, SourceListName, listPath) || !joinBase(base, name, filePath)) return SourceReport{};
    return checkListedFile(listPath, filePath, name, -1);
}

// ---------------------------------------------------------------- DataFile

struct DataFile::State {
    std::FILE* file = nullptr;
    int32_t openMode = 0;
    uint8_t byteOrder = 0;
    // In mode 4 the stream both reads and writes; the C library wants a
    // positioning call between a write and a following read (and back).
    int lastTransfer = NoTransfer;
    // A carried file ends where its member does: the offset of its end in
    // the program's file; -1 for a file of its own.
    int64_t end = -1;
};

namespace {

// Makes the stream ready for a transfer in the given direction.
bool switchDirection(std::FILE* file, int& last, int wanted) {
    if (last != NoTransfer && last != wanted) {
        if (std::fseek(file, 0, SEEK_CUR) != 0) return false;
    }
    last = wanted;
    return true;
}

}  // namespace

namespace {

// Whether `count` more bytes lie before a carried file's end.
bool withinEnd(std::FILE* file, int64_t end, int64_t count) {
    if (end < 0) return true;
#if defined(_WIN32)
    const int64_t position = _ftelli64(file);
#else
    const int64_t position = static_cast<int64_t>(ftello(file));
#endif
    return position >= 0 && position + count <= end;
}

}  // namespace

DataFile::DataFile() : state_(allocateState<State>()) {}

DataFile::~DataFile() {
    close();
    freeState(state_);
}

bool DataFile::open(const BaseDirectory& base, const char* name, uint8_t byteOrder, int32_t openMode) {
    if (!state_ || !base.path() || !name) return false;
    // Called on a closed DataFile; an open one is refused rather than leaked.
    if (state_->file) return false;

    char fullPath[BaseDirectoryPathBytes];
    if (!joinBase(base, name, fullPath)) return false;

    if (static_cast<uint32_t>(openMode) >= static_cast<uint32_t>(OpenModeCount)) return false;

    // Carried files are read only, where they lie.
    int64_t start = 0, length = -1;
    std::FILE* file = nullptr;
    if (sourcesCarried())
        file = openMode == 2 ? openSource(name, "rb", start, length) : nullptr;
    else
        file = platform::openFile(fullPath, StreamModes[openMode]);
    if (!file) return false;
    state_->end = length >= 0 ? start + length : -1;
    state_->file = file;
    state_->openMode = openMode;
    state_->byteOrder = byteOrder;
    state_->lastTransfer = NoTransfer;

    if (byteOrder != 0 && openMode == 4) {
        close();
        return false;
    }
    return true;
}

bool DataFile::readInt32(int32_t& value) {
    if (!state_ || !state_->file || !modeReads(state_->openMode)) return false;
    if (!switchDirection(state_->file, state_->lastTransfer, ReadTransfer)) return false;

    unsigned char bytes[4];
    if (!withinEnd(state_->file, state_->end, 4) || std::fread(bytes, 4, 1, state_->file) != 1) return false;
    uint32_t composed;
    if (state_->byteOrder == 2) {
        composed = uint32_t(bytes[3]) | uint32_t(bytes[2]) << 8 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[0]) << 24;
    } else {
        composed = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
    value = static_cast<int32_t>(composed);
    return true;
}

bool DataFile::readBlock(void* buffer, int32_t count) {
    if (!state_ || !state_->file || !modeReads(state_->openMode)) return false;
    if (count < 0 || (count > 0 && !buffer)) return false;
    if (!switchDirection(state_->file, state_->lastTransfer, ReadTransfer)) return false;

    if (count == 0) return true;
    if (!withinEnd(state_->file, state_->end, count)) return false;
    return std::fread(buffer, 1, static_cast<std::size_t>(count), state_->file) == static_cast<std::size_t>(count);
}

bool DataFile::writeByte(int32_t value) {
    if (!state_ || !state_->file || !modeWrites(state_->openMode)) return false;
    if (!switchDirection(state_->file, state_->lastTransfer, WriteTransfer)) return false;

    unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    return std::fwrite(&byte, 1, 1, state_->file) == 1;
}

void DataFile::close() {
    if (!state_) return;
    if (state_->file) std::fclose(state_->file);
    state_->file = nullptr;
    state_->openMode = 0;
    state_->byteOrder = 0;
    state_->lastTransfer = NoTransfer;
    state_->end = -1;
}

int32_t DataFile::openMode() const { return state_ ? state_->openMode : 0; }

uint8_t DataFile::byteOrder() const { return state_ ? state_->byteOrder : 0; }

int64_t DataFile::remaining() const {
    if (!state_ || !state_->file) return -1;
    std::FILE* file = state_->file;
    if (state_->end >= 0) {
#if defined(_WIN32)
        const int64_t position = _ftelli64(file);
#else
        const int64_t position = static_cast<int64_t>(ftello(file));
#endif
        return position < 0 ? -1 : position < state_->end ? state_->end - position : 0;
    }
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    // Back to where reading stands; a stream that cannot return is unusable.
    if (std::fseek(file, position, SEEK_SET) != 0 || end < 0) return -1;
    return end > position ? static_cast<int64_t>(end - position) : 0;
}
