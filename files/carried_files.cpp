// The files a download carries in the program's own file, found and read
// where they lie.
#include "files/carried_files.h"

#include <cstring>
#include <initializer_list>

#include "platform/platform.h"

namespace {

// ---------------------------------------------------------------- bytes

struct Writer {
    // Next byte to write. Each call moves it on by the field's width and nothing checks the end,
    // so the buffer must hold every field written through it.
    unsigned char* at;
    void u16(uint16_t v) {
        *at++ = static_cast<unsigned char>(v);
        *at++ = static_cast<unsigned char>(v >> 8);
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
};

struct Reader {
    const unsigned char* at;
    // The low byte comes first, so 0x50 then 0x4B gives 0x4B50. Working by shifts keeps the result
    // the same on a host of either byte order.
    uint16_t u16() {
        const uint16_t v = static_cast<uint16_t>(at[0] | at[1] << 8);
        at += 2;
        return v;
    }
    uint32_t u32() {
        // The low half is read in a statement of its own because the operands of | have no fixed
        // order of evaluation, and both reads move the same pointer.
        const uint32_t low = u16();
        return low | uint32_t{u16()} << 16;
    }
};

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return le16(p) | uint32_t{le16(p + 2)} << 16; }
uint64_t le64(const unsigned char* p) { return le32(p) | uint64_t{le32(p + 4)} << 32; }

// Returns 0 on success. Both branches take 64-bit offsets, since a plain fseek takes a long, which
// is 32 bits on Windows.
int seekTo(std::FILE* file, int64_t offset, int origin = SEEK_SET) {
#if defined(_WIN32)
    return _fseeki64(file, offset, origin);
#else
    return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

int64_t tellAt(std::FILE* file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return static_cast<int64_t>(ftello(file));
#endif
}

// True only when all count bytes were read; a short read at the end of the file is a failure. On
// success the file stands just past those bytes, and readArchive relies on this to read a name
// straight after its header.
bool readAt(std::FILE* file, int64_t offset, void* bytes, std::size_t count) {
    return offset >= 0 && seekTo(file, offset) == 0 && std::fread(bytes, 1, count, file) == count;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    // The loop stops at the end of the shorter name, so this is true only when both end together:
    // "a" against "ab" compares a terminator with 'b' and fails.
    return *a == *b;
}

// ---------------------------------------------------------------- the program's own image

// Where the program's own bytes end: past its last section (and, in a PE
// file, its symbol table), as its headers say; -1 when they say nothing
// this reader knows. `end` is moved to an Authenticode certificate table
// that ends the file, which the archive lies before.
int64_t imageEnd(std::FILE* file, int64_t& end) {
    // Enough for either kind of header: a 64-bit ELF header is 64 bytes, and the DOS header of a
    // PE file keeps the offset of its PE header at 0x3C.
    unsigned char head[64];
    if (!readAt(file, 0, head, sizeof head)) return -1;
    int64_t last = -1;
    // The literal is in two parts because a hex escape takes every hex digit after it, and the E
    // of ELF would be read as part of the number.
    if (std::memcmp(head, "\x7f" "ELF", 4) == 0 && head[4] == 2 && head[5] == 1) {
        // 64-bit little-endian ELF: its section headers and its segments.
        const uint64_t sectionTable = le64(head + 0x28), programTable = le64(head + 0x20);
        const uint16_t programEntry = le16(head + 0x36), programs = le16(head + 0x38);
        const uint16_t sectionEntry = le16(head + 0x3A), sections = le16(head + 0x3C);
        // The section headers often come last in an ELF file. A table at 0x3000 with 30 entries of
        // 64 bytes ends at 0x3780.
        last = static_cast<int64_t>(sectionTable + uint64_t{sectionEntry} * sections);
        for (uint16_t i = 0; i < programs && programEntry >= 0x38; ++i) {
            unsigned char entry[0x38];
            if (!readAt(file, static_cast<int64_t>(programTable + uint64_t{programEntry} * i), entry, sizeof entry))
                return -1;
            // File offset plus size in the file, not size in memory, which may be larger and takes
            // no room in the file.
            const int64_t segmentEnd = static_cast<int64_t>(le64(entry + 8) + le64(entry + 0x20));
            if (segmentEnd > last) last = segmentEnd;
        }
        return last;
    }
    if (head[0] != 'M' || head[1] != 'Z') return -1;
    const int64_t pe = le32(head + 0x3C);
    unsigned char coff[24];
    if (!readAt(file, pe, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0) return -1;
    const uint16_t sections = le16(coff + 6), optionalSize = le16(coff + 20);
    const uint32_t symbols = le32(coff + 12), symbolCount = le32(coff + 16);
    unsigned char optional[240] = {};
    // The optional header varies in length, so only as much as it declares is read, up to the
    // buffer's 240 bytes; the rest stays zero.
    if (optionalSize < 2 || !readAt(file, pe + 24, optional, optionalSize < sizeof optional ? optionalSize : sizeof optional))
        return -1;
    const uint16_t magic = le16(optional);
    const std::size_t directories = magic == 0x20b ? 112 : 96;  // PE32+ or PE32
    // The certificate table is the fifth directory entry, so five entries of 8 bytes must lie
    // within both the declared header and the buffer. For PE32+ that is 112 + 40 = 152 bytes.
    if (directories + 5 * 8 <= optionalSize && directories + 5 * 8 <= sizeof optional) {
        const int64_t table = le32(optional + directories + 4 * 8), tableSize = le32(optional + directories + 4 * 8 + 4);
        // Unlike the other directories, this one holds a file offset, so it compares directly with
        // end. A table that stops short of the end of the file leaves end alone.
        if (table > 0 && tableSize > 0 && table + tableSize == end) end = table;
    }
    for (uint16_t i = 0; i < sections; ++i) {
        unsigned char section[40];
        if (!readAt(file, pe + 24 + optionalSize + int64_t{40} * i, section, sizeof section)) return -1;
        // Offset of the raw data plus its size: 0x200 bytes at 0x400 end at 0x600. A section with
        // no raw data, such as uninitialised data, is passed over below.
        const int64_t sectionEnd = int64_t{le32(section + 20)} + le32(section + 16);
        if (le32(section + 16) > 0 && sectionEnd > last) last = sectionEnd;
    }
    if (symbols != 0) {
        // The COFF symbol table, then its string table, whose first four
        // bytes give its length.
        const int64_t strings = int64_t{symbols} + int64_t{symbolCount} * 18;
        unsigned char length[4];
        // The length counts its own four bytes, so it is added to the start of the string table.
        // If it cannot be read, the image is taken to end with the symbols.
        const int64_t symbolsEnd = readAt(file, strings, length, sizeof length) ? strings + le32(length) : strings;
        if (symbolsEnd > last) last = symbolsEnd;
    }
    return last;
}

// ---------------------------------------------------------------- the archive

// The archive's members, read from its end record at `at`; false when its
// records are not those fvpack writes or do not agree with each other.
bool readArchive(std::FILE* file, int64_t at, const ZipEndRecord& end, int64_t start, CarriedFiles& carried) {
    // The directory must end exactly where the end record begins and start no earlier than the
    // program's own bytes end. The entry limit keeps the loop within carried.members.
    if (end.disk != 0 || end.directoryDisk != 0 || end.entries != end.entriesOnDisk || end.entries == 0 ||
        end.entries > CarriedMemberLimit || int64_t{end.directoryOffset} + end.directorySize != at ||
        int64_t{end.directoryOffset} < start)
        return false;
    int64_t next = end.directoryOffset;
    for (int i = 0; i < end.entries; ++i) {
        unsigned char bytes[sizeof(ZipCentralHeader)];
        ZipCentralHeader entry;
        if (!readAt(file, next, bytes, sizeof bytes)) return false;
        decodeZip(bytes, entry);
        // With no extra field and no comment, the next header follows directly after the name. A
        // name shorter than CarriedNameSize leaves room for its terminator.
        if (entry.signature != ZipCentralSignature || entry.versionMadeBy != ZipMadeBy ||
            entry.versionNeeded != ZipVersionStored || entry.flags != 0 || entry.method != 0 ||
            entry.compressedSize != entry.size || entry.nameLength == 0 || entry.nameLength >= CarriedNameSize ||
            entry.extraLength != 0 || entry.commentLength != 0 || entry.diskStart != 0 ||
            entry.internalAttributes != 0 || entry.externalAttributes != 0 || int64_t{entry.localOffset} < start)
            return false;
        CarriedMember& member = carried.members[i];
        // Continues from where readAt left the file, just past the fixed part of the header.
        if (std::fread(member.name, 1, entry.nameLength, file) != entry.nameLength) return false;
        member.name[entry.nameLength] = '\0';
        // A length that differs from nameLength means a zero byte inside the name. Separators and
        // colons are refused so that members have bare names only.
        if (std::strlen(member.name) != entry.nameLength || std::strchr(member.name, '/') != nullptr ||
            std::strchr(member.name, '\\') != nullptr || std::strchr(member.name, ':') != nullptr)
            return false;
        // Names are looked up without regard to ASCII case and the first match wins, so a second
        // member of the same name could not be reached.
        for (int j = 0; j < i; ++j)
            if (sameName(carried.members[j].name, member.name)) return false;
        // Kept apart from the file's position, which the read of the local header below moves
        // elsewhere.
        next += static_cast<int64_t>(sizeof bytes) + entry.nameLength;

        // Its local header says the same, and its bytes end before the directory.
        unsigned char localBytes[sizeof(ZipLocalHeader)];
        ZipLocalHeader local;
        char name[CarriedNameSize];
        if (!readAt(file, entry.localOffset, localBytes, sizeof localBytes)) return false;
        decodeZip(localBytes, local);
        // The order matters: nameLength is matched with the entry's, already known to fit, before
        // the name is read into its buffer.
        if (local.signature != ZipLocalSignature || local.versionNeeded != entry.versionNeeded || local.flags != 0 ||
            local.method != 0 || local.time != entry.time || local.date != entry.date || local.crc32 != entry.crc32 ||
            local.compressedSize != entry.size || local.size != entry.size || local.nameLength != entry.nameLength ||
            local.extraLength != 0 || std::fread(name, 1, local.nameLength, file) != local.nameLength ||
            std::memcmp(name, member.name, local.nameLength) != 0)
            return false;
        // The data follows the local header and name: a header at 5000 with a ten-character name
        // puts the first byte at 5000 + 30 + 10 = 5040.
        member.offset = int64_t{entry.localOffset} + static_cast<int64_t>(sizeof localBytes) + local.nameLength;
        member.length = entry.size;
        member.crc32 = entry.crc32;
        if (member.offset + member.length > end.directoryOffset) return false;
    }
    carried.count = end.entries;
    // The entries must fill the directory exactly. The count is already set when this fails, and
    // findCarriedFiles clears it.
    return next == at;
}

// Starts in state None, so until useCarriedFiles is called openSource opens ordinary files.
CarriedFiles current;

}  // namespace

// The order of the calls is the layout in the file, so it must follow the record's fields and
// match decodeZip.
void encodeZip(const ZipLocalHeader& r, unsigned char (&bytes)[sizeof(ZipLocalHeader)]) {
    Writer w{bytes};
    w.u32(r.signature);
    for (uint16_t v : {r.versionNeeded, r.flags, r.method, r.time, r.date}) w.u16(v);
    for (uint32_t v : {r.crc32, r.compressedSize, r.size}) w.u32(v);
    w.u16(r.nameLength);
    w.u16(r.extraLength);
}

void encodeZip(const ZipCentralHeader& r, unsigned char (&bytes)[sizeof(ZipCentralHeader)]) {
    Writer w{bytes};
    w.u32(r.signature);
    for (uint16_t v : {r.versionMadeBy, r.versionNeeded, r.flags, r.method, r.time, r.date}) w.u16(v);
    for (uint32_t v : {r.crc32, r.compressedSize, r.size}) w.u32(v);
    for (uint16_t v : {r.nameLength, r.extraLength, r.commentLength, r.diskStart, r.internalAttributes}) w.u16(v);
    w.u32(r.externalAttributes);
    w.u32(r.localOffset);
}

void encodeZip(const ZipEndRecord& r, unsigned char (&bytes)[sizeof(ZipEndRecord)]) {
    Writer w{bytes};
    w.u32(r.signature);
    for (uint16_t v : {r.disk, r.directoryDisk, r.entriesOnDisk, r.entries}) w.u16(v);
    w.u32(r.directorySize);
    w.u32(r.directoryOffset);
    w.u16(r.commentLength);
}

// Only unpacks the bytes; the caller checks the signature and the values.
void decodeZip(const unsigned char (&bytes)[sizeof(ZipLocalHeader)], ZipLocalHeader& r) {
    Reader in{bytes};
    r.signature = in.u32();
    r.versionNeeded = in.u16();
    r.flags = in.u16();
    r.method = in.u16();
    r.time = in.u16();
    r.date = in.u16();
    r.crc32 = in.u32();
    r.compressedSize = in.u32();
    r.size = in.u32();
    r.nameLength = in.u16();
    r.extraLength = in.u16();
}

void decodeZip(const unsigned char (&bytes)[sizeof(ZipCentralHeader)], ZipCentralHeader& r) {
    Reader in{bytes};
    r.signature = in.u32();
    r.versionMadeBy = in.u16();
    r.versionNeeded = in.u16();
    r.flags = in.u16();
    r.method = in.u16();
    r.time = in.u16();
    r.date = in.u16();
    r.crc32 = in.u32();
    r.compressedSize = in.u32();
    r.size = in.u32();
    r.nameLength = in.u16();
    r.extraLength = in.u16();
    r.commentLength = in.u16();
    r.diskStart = in.u16();
    r.internalAttributes = in.u16();
    r.externalAttributes = in.u32();
    r.localOffset = in.u32();
}

void decodeZip(const unsigned char (&bytes)[sizeof(ZipEndRecord)], ZipEndRecord& r) {
    Reader in{bytes};
    r.signature = in.u32();
    r.disk = in.u16();
    r.directoryDisk = in.u16();
    r.entriesOnDisk = in.u16();
    r.entries = in.u16();
    r.directorySize = in.u32();
    r.directoryOffset = in.u32();
    r.commentLength = in.u16();
}

namespace {

// The table of the reflected IEEE polynomial, made when the program is
// compiled: nothing to set up, on any thread.
struct Crc32Table {
    uint32_t entries[256];
};
constexpr Crc32Table makeCrc32Table() {
    Crc32Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Eight steps, one for each bit, lowest first. Entry 128 shifts down to 1 in seven steps,
        // and the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table.entries[i] = c;
    }
    return table;
}
constexpr Crc32Table Crc32 = makeCrc32Table();
static_assert(Crc32.entries[1] == 0x77073096u, "the CRC-32 table of ZIP");

}  // namespace

uint32_t crc32Add(uint32_t crc, const void* bytes, std::size_t count) {
    // Undoes the inversion made on return, so a sum can be continued piece by piece with the same
    // result as in one call. With a count of 0 crc comes back unchanged.
    crc = ~crc;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) crc = Crc32.entries[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void findCarriedFiles(const char* programPath, CarriedFiles& carried) {
    carried = CarriedFiles{};
    // A path that does not fit leaves the state None, as does a program file that cannot be
    // opened.
    if (programPath == nullptr || std::strlen(programPath) >= sizeof carried.program) return;
    std::strcpy(carried.program, programPath);
    std::FILE* file = platform::openFile(programPath, "rb");
    if (file == nullptr) return;
    int64_t end = seekTo(file, 0, SEEK_END) == 0 ? tellAt(file) : -1;
    // Must come before the tail is worked out, because imageEnd may move end back to the start of
    // a certificate table.
    const int64_t image = end > 0 ? imageEnd(file, end) : -1;

    // The end record, its comment and any padding after it: zero bytes,
    // fewer than two alignments' worth in all.
    constexpr int Tail = static_cast<int>(sizeof(ZipEndRecord)) + 2 * CarriedAlignment;
    unsigned char tail[Tail] = {};
    // The tail is at most 22 + 16 = 38 bytes. With end at 1000 it starts at 962, and the search
    // below runs from p = 16 down to 0.
    const int64_t tailStart = end > Tail ? end - Tail : 0;
    const int tailLength = static_cast<int>(end - tailStart);
    bool found = false;
    if (end > 0 && readAt(file, tailStart, tail, static_cast<std::size_t>(tailLength))) {
        // Starts at the last place a whole record fits and goes backwards; a tail shorter than a
        // record gives a negative p and no search.
        for (int p = tailLength - static_cast<int>(sizeof(ZipEndRecord)); p >= 0 && !found; --p) {
            if (le32(tail + p) != ZipEndSignature) continue;
            bool zeros = true;
            for (int q = p + static_cast<int>(sizeof(ZipEndRecord)); q < tailLength; ++q) zeros = zeros && tail[q] == 0;
            ZipEndRecord record;
            unsigned char bytes[sizeof(ZipEndRecord)];
            std::memcpy(bytes, tail + p, sizeof bytes);
            decodeZip(bytes, record);
            const int64_t recordEnd = tailStart + p + static_cast<int64_t>(sizeof bytes) + record.commentLength;
            // The comment must end by end but may stop short of it, since zero padding can follow.
            if (!zeros || recordEnd > end) continue;
            found = true;
            // With an unknown image end, members may start anywhere from 0. The first record
            // accepted settles the state, and a damaged one does not send the search further back.
            const bool read = readArchive(file, tailStart + p, record, image > 0 ? image : 0, carried);
            carried.state = read ? CarriedState::Found : CarriedState::Damaged;
        }
    }
    // Bytes after the program that end in no archive: one cut short.
    if (!found && image >= 0 && end > image) carried.state = CarriedState::Damaged;
    // readArchive may have filled some members before failing; a count of 0 hides them from every
    // lookup by name.
    if (carried.state != CarriedState::Found) carried.count = 0;
    std::fclose(file);
}

// Copies the whole structure, so the caller's own need not outlive the call.
void useCarriedFiles(const CarriedFiles& carried) { current = carried; }

const CarriedFiles& carriedFiles() { return current; }

bool sourcesCarried() { return current.state != CarriedState::None; }

// crc is written only when the name is found. Damaged files have a count of 0, so nothing is found
// in them.
bool carriedCrc(const char* name, uint32_t& crc) {
    for (int i = 0; i < current.count; ++i) {
        if (!sameName(current.members[i].name, name)) continue;
        crc = current.members[i].crc32;
        return true;
    }
    return false;
}

std::FILE* openSource(const char* path, const char* mode, int64_t& base, int64_t& length) {
    base = 0;
    length = -1;
    // Only here does mode matter; a carried member is opened with "rb" whatever was asked for.
    if (current.state == CarriedState::None) return platform::openFile(path, mode);
    for (int i = 0; i < current.count; ++i) {
        const CarriedMember& member = current.members[i];
        if (!sameName(member.name, path)) continue;
        // Each call opens its own stream, so sources open at once keep separate positions. The
        // caller closes it and must stop after length bytes, as the stream runs on into the rest
        // of the program's file.
        std::FILE* file = platform::openFile(current.program, "rb");
        if (file == nullptr) return nullptr;
        if (seekTo(file, member.offset) != 0) {
            std::fclose(file);
            return nullptr;
        }
        base = member.offset;
        length = member.length;
        return file;
    }
    // No fallback to the current folder: with a damaged archive, or a name it lacks, the source
    // does not open.
    return nullptr;
}
