// fvdurablecopy PACKAGE README DEST: the standard scripts/bench holds a
// durable install to. The kernel's own copy (copy_file_range) of the same
// byte ranges the install writes, the package's payloads into DEST's thirty
// files in their subfolders and README as DEST/readme.txt, followed by a
// flush of each file (fdatasync) and of each folder it made or wrote into
// (fsync: DEST/data, DEST/qstart, DEST, and DEST's parent for DEST's own
// entry). DEST must not exist. Nothing else: no checks the install makes,
// no messages, no progress; exit status 0 or 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/package.h"

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "fvdurablecopy: %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
}

// Copies count bytes from `from` at `offset` to the end of `to`, in the kernel.
bool copyRange(int from, off_t offset, int to, int64_t count) {
    while (count > 0) {
        const ssize_t n = ::copy_file_range(from, &offset, to, nullptr, static_cast<std::size_t>(count), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        count -= n;
    }
    return true;
}

bool flushFolder(const std::string& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) return false;
    const bool flushed = ::fsync(folder) == 0;
    return ::close(folder) == 0 && flushed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: fvdurablecopy PACKAGE README DEST\n", stderr);
        return 1;
    }
    const std::string destination = argv[3];
    const int package = ::open(argv[1], O_RDONLY);
    if (package < 0) return fail(argv[1]);
    unsigned char bytes[PackageHeaderSize];
    if (::pread(package, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return fail(argv[1]);
    PackageHeader header;
    decodePackageHeader(bytes, header);
    const int readme = ::open(argv[2], O_RDONLY);
    if (readme < 0) return fail(argv[2]);
    struct stat readmeInfo;
    if (::fstat(readme, &readmeInfo) != 0) return fail(argv[2]);

    const std::vector<std::string> folders = {destination + "/data", destination + "/qstart", destination};
    if (::mkdir(destination.c_str(), 0777) != 0) return fail(destination);
    for (std::size_t i = 0; i + 1 < folders.size(); ++i)
        if (::mkdir(folders[i].c_str(), 0777) != 0) return fail(folders[i]);

    // Every file copied first, then every one flushed.
    std::vector<int> files;
    for (int entry = 0; entry < FileTableSize; ++entry) {
        std::string path = destination + FileTable[entry].subfolder + FileTable[entry].name;
        for (char& c : path) c = c == '\\' ? '/' : c;
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (file < 0) return fail(path);
        const bool copied = isReadmeEntry(entry)
                                ? copyRange(readme, 0, file, readmeInfo.st_size)
                                : copyRange(package, payloadOffset(header, entry), file, header.lengths[entry]);
        if (!copied) return fail(path);
        files.push_back(file);
    }
    for (int file : files)
        if (::fdatasync(file) != 0 || ::close(file) != 0) return fail("flush");
    for (const std::string& folder : folders)
        if (!flushFolder(folder)) return fail(folder);
    const std::size_t slash = destination.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : destination.substr(0, slash);
    if (!flushFolder(parent)) return fail(parent);
    return 0;
}
