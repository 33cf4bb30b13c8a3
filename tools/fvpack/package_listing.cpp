// The listing of fvpack (see package_listing.h).
#include "tools/fvpack/package_listing.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>

#include "files/package.h"

// Judges a package by its header and its size on disk alone: the payload bytes are never read, so
// a complete verdict says nothing about their content. The size and header are taken first and the
// file is closed, then one row per table entry goes to out, and only then comes the verdict.
// Failures before the table reach err only, while a bad verdict after it is written to out and
// again to err through the failure lambda, whose 1 becomes the return value.
int listPackage(const char* hostPath, std::FILE* out, std::FILE* err) {
    const std::string package = hostPath ? hostPath : "";
    auto failure = [err](const std::string& message) {
        std::fprintf(err, "fvpack: %s\n", message.c_str());
        return 1;
    };
    std::FILE* file = std::fopen(package.c_str(), "rb");
    if (!file) return failure("cannot open " + package + ": " + std::strerror(errno));
    struct stat info;
    // On POSIX hosts fopen can open a folder for reading, so success there does not yet prove a
    // regular file.
    if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return failure(package + " is not a package file");
    }
    int64_t fileLength = info.st_size;
    PackageHeader header;
    bool haveHeader = readPackageHeader(file, header);
    std::fclose(file);
    if (!haveHeader) {
        return failure(package + " is cut short: " + std::to_string(fileLength) + " bytes, the header alone needs " +
                       std::to_string(PackageHeaderSize));
    }

    std::fprintf(out, "%5s  %-24s %-10s %12s %12s\n", "index", "name", "subfolder", "length", "offset");
    int firstNegative = -1;
    for (int i = 0; i < FileTableSize; ++i) {
        const FileTableEntry& entry = FileTable[i];
        if (isReadmeEntry(i)) {
            std::fprintf(out, "%5d  %-24s %-10s %12s %12s  not stored (installed from the language's readme)\n", i,
                         entry.name, entry.subfolder, "-", "-");
            continue;
        }
        // Lengths are 32-bit but offsets 64-bit, so offset + length below is summed in 64 bits.
        int32_t length = header.lengths[i];
        int64_t offset = payloadOffset(header, i);
        std::string note;
        if (length < 0) {
            note = "  damaged: negative length";
            if (firstNegative < 0) firstNegative = i;
        } else if (offset >= 0 && offset + length > fileLength) {
            // With a file of 1000 bytes, 150 bytes at offset 900 are cut short, and at offset 1000
            // missing. An empty entry at offset 1000 ends exactly at the file's end and gets no
            // note.
            note = offset >= fileLength ? "  missing: past the end of the file" : "  cut short";
        }
        if (offset < 0) {
            std::fprintf(out, "%5d  %-24s %-10s %12" PRId32 " %12s%s\n", i, entry.name, entry.subfolder, length, "?",
                         note.c_str());
        } else {
            std::fprintf(out, "%5d  %-24s %-10s %12" PRId32 " %12" PRId64 "%s\n", i, entry.name, entry.subfolder,
                         length, offset, note.c_str());
        }
    }

    // Tested before the sizes are compared, because a total that includes a negative length would
    // mean nothing. Only the first such entry is named here; the rows above mark each one.
    if (firstNegative >= 0) {
        std::fprintf(out, "damaged: negative length for entry %d\n", firstNegative);
        return failure(package + " is damaged: the header holds a negative length for entry " +
                       std::to_string(firstNegative) + " (" + FileTable[firstNegative].name + ")");
    }
    int64_t expected = packageLength(header);
    if (fileLength == expected) {
        std::fprintf(out, "complete: %" PRId64 " bytes\n", fileLength);
        return 0;
    }
    if (fileLength < expected) {
        std::fprintf(out, "cut short by %" PRId64 " bytes (%" PRId64 " of %" PRId64 ")\n", expected - fileLength,
                     fileLength, expected);
        return failure(package + " is cut short by " + std::to_string(expected - fileLength) + " bytes");
    }
    // Only a file longer than expected gets here, so the difference is positive.
    std::fprintf(out, "%" PRId64 " bytes beyond the last payload (%" PRId64 " of %" PRId64 ")\n", fileLength - expected,
                 fileLength, expected);
    return failure(package + " has " + std::to_string(fileLength - expected) + " bytes beyond the last payload");
}
