// Fuzz target: arbitrary bytes as a drive-letter path.
//
// An input is one byte choosing what is done and the path's bytes (up to the
// first zero byte). The path goes through the host file services (hostPath,
// openFile for reading, openDescriptor) on two scratch drives, C: and D:,
// holding a few files and folders; every other letter is a missing drive.
// When the low four bits of the first byte are zero, the installer's
// createFolderPath also makes the path: that costs a few system calls for
// every level of the path, so it is left to the inputs that ask for it
// rather than slowing every run, and to paths of at most 12 levels (deeper
// ones only repeat the same steps). Checked:
// - a path of a missing drive maps to nothing; any other path maps to a host
//   path inside the folder of the drive it names (the current directory's
//   drive when it names none), with no "." or ".." left in it to climb out;
// - hostPath fills a buffer of exactly the mapped path's size and refuses a
//   byte less, without writing past either;
// - openFile and openDescriptor open exactly the paths that map to a file,
//   and openDescriptor fails on a folder with ErrorAccess;
// - createFolderPath refuses every path that does not fit the installer's
//   200-byte path buffers (whatever the first byte), and when it reports
//   success the folder exists.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "app/installer_app.h"
#include "app/zeio.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "render/fonts.h"
#include "wizard/install_steps.h"

namespace {

std::string scratchRoot, driveC, driveD;
std::set<std::string> layout;  // what the drives hold between runs
InstallerApp* app = nullptr;

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The host folder of the drive the path names; empty for a missing drive.
std::string driveNamedBy(const std::string& path) {
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') {
        switch (upperAscii(path[0])) {
        case 'C': return driveC;
        case 'D': return driveD;
        default: return {};
        }
    }
    return driveC;  // the current directory's drive
}

// host is root or lies below it, and no part of it below root is empty,
// "." or "..", so nothing can lead the system above root.
bool staysInside(const std::string& host, const std::string& root) {
    if (host == root) return true;
    if (host.compare(0, root.size(), root) != 0 || host.size() <= root.size() + 1 || host[root.size()] != '/')
        return false;
    std::size_t at = root.size() + 1;
    while (at <= host.size()) {
        std::size_t end = host.find('/', at);
        if (end == std::string::npos) end = host.size();
        const std::string part = host.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

// hostPath into a heap block of exactly size bytes, so that a write past it
// is caught; the text it gave, or nothing.
bool hostPathInto(const char* path, std::size_t size, std::string& text) {
    std::unique_ptr<char[]> buffer(size ? new char[size] : nullptr);
    if (!platform::hostPath(path, buffer.get(), size)) return false;
    text = buffer.get();
    FUZZ_CHECK(text.size() < size);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratchRoot = fuzzsupport::makeScratchRoot();
    driveC = scratchRoot + "/c";
    driveD = scratchRoot + "/d";
    const std::string work = driveC + "/setup";
    for (const std::string& folder : {driveC, driveD, work, driveC + "/Data", driveC + "/fv00demo",
                                      driveD + "/Games", driveD + "/Games/old"}) {
        FUZZ_CHECK(fuzzsupport::makeFolder(folder));
    }
    for (const std::string& file : {driveC + "/Data/Euro.cfg", driveC + "/README.TXT", work + "/update.dat",
                                    driveD + "/Games/readme.txt"}) {
        FUZZ_CHECK(fuzzsupport::writeFile(file, reinterpret_cast<const uint8_t*>("x"), 1));
    }
    fuzzsupport::setDrives({{'C', driveC}, {'D', driveD}});
    FUZZ_CHECK(::chdir(work.c_str()) == 0);

    // The installer, started as it is from its source folder with the fonts
    // beside it (without them it still exists and says so once).
#ifdef FV_FUZZ_FONT_DIR
    for (const char* name : FontFiles) {
        fuzzsupport::Bytes font;
        if (fuzzsupport::readFile(std::string(FV_FUZZ_FONT_DIR) + "/" + name, font))
            fuzzsupport::writeFile(work + "/" + name, font.data(), font.size());
    }
#endif
    app = static_cast<InstallerApp*>(createApplication());
    FUZZ_CHECK(app != nullptr);
    layout = fuzzsupport::entriesBelow(scratchRoot);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t inputSize) {
    if (inputSize == 0) return 0;
    const bool makeFolders = (input[0] & 0x0F) == 0;
    const char* text = reinterpret_cast<const char*>(input + 1);
    const std::string path(text, strnlen(text, inputSize - 1));
    const std::string drive = driveNamedBy(path);

    // Room for any mapping: the current directory and the whole path.
    const std::size_t roomy = path.size() + 4096;
    std::string host;
    const bool mapped = hostPathInto(path.c_str(), roomy, host);
    if (path.empty() || drive.empty()) {
        FUZZ_CHECK(!mapped);
    } else {
        FUZZ_CHECK(mapped);
        FUZZ_CHECK(staysInside(host, drive));
        std::string again;
        FUZZ_CHECK(!hostPathInto(path.c_str(), host.size(), again));
        FUZZ_CHECK(hostPathInto(path.c_str(), host.size() + 1, again) && again == host);
    }

    const bool file = mapped && fuzzsupport::isRegularFile(host);
    const bool folder = mapped && fuzzsupport::isFolder(host);
    std::FILE* stream = platform::openFile(path.c_str(), "rb");
    FUZZ_CHECK((stream != nullptr) == file);
    if (stream) std::fclose(stream);
    const int descriptor = platform::openDescriptor(path.c_str(), platform::OpenReadOnly);
    FUZZ_CHECK((descriptor >= 0) == file);
    if (descriptor >= 0) platform::closeDescriptor(descriptor);
    if (folder) FUZZ_CHECK(platform::lastError() == platform::ErrorAccess);

    // A path too long for the installer is refused before anything is made.
    if (path.size() >= DestPathSize) {
        FUZZ_CHECK(!app->createFolderPath(path.c_str()));
        return 0;
    }
    if (!makeFolders || std::count(path.begin(), path.end(), '\\') + std::count(path.begin(), path.end(), '/') > 12)
        return 0;
    // The wizard makes the folder its text box shows: Windows-1252 text,
    // handed to the file services as UTF-8.
    if (app->createFolderPath(path.c_str()))
        FUZZ_CHECK(hostPathInto(install::Utf8Folder(path.c_str()).text, roomy, host) && fuzzsupport::isFolder(host));

    // Only a drive-letter path can have made folders.
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') fuzzsupport::removeAllBut(scratchRoot, layout);
    return 0;
}
