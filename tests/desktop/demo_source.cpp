/*
 * Builds an install source folder with repeatable contents, packs it by running the program
 * itself, and later compares an installed tree with it byte for byte. The file table drives both
 * the filling and the comparison, so makeDemoSource has to succeed before filesDiffering has
 * anything to compare with. A separate helper prepares the environment an install runs in.
 */
#include "tests/desktop/demo_source.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "files/package.h"
#include "tests/desktop/x_session.h"

namespace desktop {

namespace fs = std::filesystem;

std::string looseContent(int entry) {
    std::string bytes;
    const std::size_t size = 3000 + static_cast<std::size_t>(entry) * 9001;
    uint32_t state = 77u + static_cast<uint32_t>(entry);
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // periods. Entry 2 gives 3000 + 2 * 9001 = 21002 bytes from seed 79.
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string makeDemoSource(const std::string& program, const std::string& fontFolder, const std::string& source,
                           const std::string& readme) {
    std::error_code error;
    fs::create_directories(source, error);
    if (error) return "cannot make " + source;
    // copy_file without options throws if the target exists, so `source` must not hold these fonts
    // yet.
    for (const auto& entry : fs::directory_iterator(fontFolder))
        if (entry.path().extension() == ".fnt") fs::copy_file(entry.path(), fs::path(source) / entry.path().filename());
    for (int entry = 0; entry < FileTableSize; ++entry) {
        const std::string name = FileTable[entry].name;
        // Keeps the fonts just copied from being overwritten with generated bytes.
        if (isReadmeEntry(entry) || fs::exists(source + "/" + name)) continue;
        writeFile(source + "/" + name, looseContent(entry));
    }
    writeFile(source + "/readme_eng.txt", readme);
    // No display: the "Setup" box goes to standard error.
    Environment packing;
    packing.withoutDisplay();
    Child packer({program, "-pack"}, packing, source);
    if (packer.waitForExit() != 0) return "packing failed: " + packer.errors();
    // A zero exit code alone is not accepted; the success message must appear too.
    if (packer.errors().find("Setup: Packed files successfully !") == std::string::npos)
        return "no success message from packing: " + packer.errors();
    return "";
}

std::vector<std::string> filesDiffering(const std::string& source, const std::string& installed) {
    std::vector<std::string> differing;
    for (int entry = 0; entry < FileTableSize; ++entry) {
        std::string subfolder = FileTable[entry].subfolder;
        for (char& c : subfolder)
            if (c == '\\') c = '/';
        // The subfolder brings its own separators: "\data\" becomes "/data/".
        const std::string to = installed + subfolder + FileTable[entry].name;
        const std::string from =
            source + "/" + (isReadmeEntry(entry) ? std::string("readme_eng.txt") : std::string(FileTable[entry].name));
        if (!fs::exists(to) || readFile(to) != readFile(from)) differing.push_back(to);
    }
    return differing;
}

Environment installEnvironment(const Environment& base, const ScratchFolder& scratch) {
    fs::create_directories(scratch.file("drive-c"));
    fs::create_directories(scratch.file("bin"));
    writeFile(scratch.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >>" + scratch.file("opened") + "\n",
              true);
    Environment environment = base;
    environment.set("FVSETUP_DRIVE_C", scratch.file("drive-c"));
    const char* path = std::getenv("PATH");
    // The scratch folder comes first, so its xdg-open is found before an installed one.
    environment.set("PATH", scratch.file("bin") + ":" + std::string(path != nullptr ? path : ""));
    return environment;
}

}  // namespace desktop
