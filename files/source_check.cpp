// The sources checked against their SHA-256 list before anything is written.
#include "files/source_check.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "files/carried_files.h"
#include "platform/platform.h"

namespace {

// Lines longer than this name no file of the medium; they are passed over.
constexpr int ListLineSize = 1024;
// The hash reads through a buffer of its own on the stack: no allocation,
// so a check cannot fail for want of memory.
constexpr int HashBlockSize = 32768;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const char* a, std::size_t aLength, const char* b) {
    if (std::strlen(b) != aLength) return false;
    for (std::size_t i = 0; i < aLength; ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool readHexDigest(const char* text, unsigned char (&digest)[Sha256DigestSize]) {
    for (int i = 0; i < Sha256DigestSize; ++i) {
        const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Undoes sha256sum's escapes (\\ and \n) in place; false for any other.
bool unescape(char* name, std::size_t& length) {
    std::size_t out = 0;
    for (std::size_t in = 0; in < length; ++in) {
        if (name[in] != '\\') {
            name[out++] = name[in];
            continue;
        }
        if (++in == length) return false;
        if (name[in] == '\\')
            name[out++] = '\\';
        else if (name[in] == 'n')
            name[out++] = '\n';
        else
            return false;
    }
    length = out;
    return true;
}

// One line of the list (without its line end): the name and digest it
// gives, false for a line of no known form.
bool parseLine(char* line, std::size_t length, const char*& name, std::size_t& nameLength,
               unsigned char (&digest)[Sha256DigestSize]) {
    const bool escaped = length > 0 && line[0] == '\\';
    if (escaped) {
        ++line;
        --length;
    }
    constexpr std::size_t HexLength = 2 * Sha256DigestSize;
    // GNU form: digest, a space, a space or '*', the name.
    if (length > HexLength + 2 && line[HexLength] == ' ' && (line[HexLength + 1] == ' ' || line[HexLength + 1] == '*') &&
        readHexDigest(line, digest)) {
        char* at = line + HexLength + 2;
        nameLength = length - HexLength - 2;
        if (escaped && !unescape(at, nameLength)) return false;
        name = at;
        return nameLength > 0;
    }
    // BSD form: SHA256 (name) = digest.
    constexpr const char Tag[] = "SHA256 (";
    constexpr std::size_t TagLength = sizeof Tag - 1;
    constexpr std::size_t TailLength = 4 + HexLength;  // ") = " and the digest
    if (length > TagLength + TailLength && std::memcmp(line, Tag, TagLength) == 0 &&
        std::memcmp(line + length - TailLength, ") = ", 4) == 0 && readHexDigest(line + length - HexLength, digest)) {
        char* at = line + TagLength;
        nameLength = length - TagLength - TailLength;
        if (escaped && !unescape(at, nameLength)) return false;
        name = at;
        return nameLength > 0;
    }
    return false;
}

}  // namespace

ListLookup lookUpDigest(const char* listPath, const char* name, unsigned char (&digest)[Sha256DigestSize]) {
    int64_t base = 0, left = -1;  // a carried list: the bytes left of its member
    std::FILE* list = openSource(listPath, "rb", base, left);
    if (list == nullptr) {
        // Where files are carried, their list is one of them.
        if (sourcesCarried()) return ListLookup::Unreadable;
        return platform::lastError() == platform::ErrorNoEntry ? ListLookup::NoList : ListLookup::Unreadable;
    }
    ListLookup found = ListLookup::NotListed;
    // Read a block at a time and cut into lines here: a carried list ends
    // where its member does, not at the end of the file.
    char line[ListLineSize];
    std::size_t used = 0;
    bool longLine = false;  // within a line too long to be one of the list's
    auto takeLine = [&]() {
        std::size_t length = used;
        used = 0;
        if (longLine) {
            longLine = false;
            return;
        }
        if (length > 0 && line[length - 1] == '\r') --length;  // a list written on Windows
        const char* listed = nullptr;
        std::size_t listedLength = 0;
        unsigned char lineDigest[Sha256DigestSize];
        if (!parseLine(line, length, listed, listedLength, lineDigest) || !sameName(listed, listedLength, name)) return;
        if (found == ListLookup::NotListed) {
            std::memcpy(digest, lineDigest, sizeof digest);
            found = ListLookup::Listed;
        } else if (std::memcmp(digest, lineDigest, sizeof digest) != 0) {
            found = ListLookup::Conflicting;
        }
    };
    char block[1024];
    for (;;) {
        const std::size_t wanted = left < 0 ? sizeof block : static_cast<std::size_t>(std::min<int64_t>(left, sizeof block));
        const std::size_t got = wanted == 0 ? 0 : std::fread(block, 1, wanted, list);
        if (got == 0) break;
        if (left >= 0) left -= static_cast<int64_t>(got);
        for (std::size_t i = 0; i < got; ++i) {
            if (block[i] == '\n') {
                takeLine();
            } else if (used < sizeof line) {
                line[used++] = block[i];
            } else {
                longLine = true;
            }
        }
        if (got < wanted) break;
    }
    if (used > 0 || longLine) takeLine();  // a last line without its line end
    const bool failed = std::ferror(list) != 0;
    std::fclose(list);
    return failed ? ListLookup::Unreadable : found;
}

namespace {
void (*hashPause)() = nullptr;
}  // namespace

void setHashPause(void (*pause)()) { hashPause = pause; }

bool hashFile(const char* path, unsigned char (&digest)[Sha256DigestSize], int64_t& length, bool& missing,
              uint32_t* crc) {
    if (crc != nullptr) *crc = 0;
    length = 0;
    missing = false;
    int64_t base = 0, left = -1;  // a carried file: its member's bytes
    std::FILE* file = openSource(path, "rb", base, left);
    if (file == nullptr) {
        missing = true;
        return false;
    }
    Sha256 sum;
    sha256Begin(sum);
    unsigned char block[HashBlockSize];
    std::size_t got = 0;
    for (;;) {
        const std::size_t wanted =
            left < 0 ? sizeof block : static_cast<std::size_t>(std::min<int64_t>(left - length, sizeof block));
        if (hashPause != nullptr) hashPause();
        if (wanted == 0 || (got = std::fread(block, 1, wanted, file)) == 0) break;
        sha256Add(sum, block, got);
        if (crc != nullptr) *crc = crc32Add(*crc, block, got);
        length += static_cast<int64_t>(got);
        if (got < wanted) break;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    sha256Finish(sum, digest);
    return true;
}

SourceReport checkListedFile(const char* listPath, const char* filePath, const char* name, int64_t expectedLength) {
    SourceReport report;
    report.name = name;
    // A carried list is as its archive gives it, to the byte.
    uint32_t listCrc = 0, carriedListCrc = 0;
    if (sourcesCarried()) {
        unsigned char ignored[Sha256DigestSize];
        int64_t listLength = 0;
        bool missing = false;
        if (!carriedCrc(listPath, carriedListCrc) || !hashFile(listPath, ignored, listLength, missing, &listCrc) ||
            listCrc != carriedListCrc) {
            report.verdict = SourceVerdict::ListDamaged;
            report.name = SourceListName;
            return report;
        }
    }
    unsigned char listed[Sha256DigestSize];
    const ListLookup lookup = lookUpDigest(listPath, name, listed);
    switch (lookup) {
    case ListLookup::NoList:
    case ListLookup::NotListed:
        // Carried files come with their list, which names every one of them
        // the install reads.
        if (sourcesCarried()) {
            report.verdict = SourceVerdict::ListDamaged;
            report.name = SourceListName;
        }
        return report;
    case ListLookup::Unreadable:
        report.verdict = SourceVerdict::ListDamaged;
        report.name = SourceListName;
        return report;
    case ListLookup::Listed:
    case ListLookup::Conflicting: break;
    }
    unsigned char digest[Sha256DigestSize];
    int64_t length = 0;
    bool missing = false;
    if (!hashFile(filePath, digest, length, missing)) {
        report.verdict = missing ? SourceVerdict::Missing : SourceVerdict::Unreadable;
        return report;
    }
    if (expectedLength >= 0 && length < expectedLength) {
        report.verdict = SourceVerdict::CutShort;
        report.arrived = length;
        report.expected = expectedLength;
        return report;
    }
    // A list that gives two digests for one file fails it whatever it holds,
    // as sha256sum -c fails one of its two lines.
    const bool matches = lookup == ListLookup::Listed && std::memcmp(digest, listed, sizeof digest) == 0;
    report.verdict = matches ? SourceVerdict::Whole : SourceVerdict::Changed;
    return report;
}
