// What the fuzz targets share: a scratch folder per process, the drive table
// pointed into it, small file helpers and FUZZ_CHECK, which ends the process
// (a finding for libFuzzer, a failed test for the replay) when an expected
// property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fuzzsupport {

using Bytes = std::vector<uint8_t>;

// A new folder for this process, on a memory file system when there is one,
// removed again when the process exits normally. Its host path, free of links.
std::string makeScratchRoot();

// The drive table of the host file services: every letter from A to Z is a
// missing drive except those given here, so no fuzzed path reaches a real
// folder of the machine (Z: is "/" by default).
struct Drive {
    char letter;
    std::string hostFolder;
};
void setDrives(const std::vector<Drive>& drives);

// The usual setting of a target: a scratch root that is drive C:, with a
// folder "work" in it that becomes the current directory. Its host path, or
// "" when something could not be made.
std::string enterScratchWorkFolder();

bool makeFolder(const std::string& hostPath);
bool writeFile(const std::string& hostPath, const uint8_t* data, std::size_t size);
// False when the file cannot be read.
bool readFile(const std::string& hostPath, Bytes& bytes);
bool isFolder(const std::string& hostPath);
bool isRegularFile(const std::string& hostPath);
// Every entry below root (host paths, root excluded), without following links.
std::set<std::string> entriesBelow(const std::string& root);
// Removes what lies below root and is not in keep, without following links.
void removeAllBut(const std::string& root, const std::set<std::string>& keep);
void removeTree(const std::string& hostPath);

[[noreturn]] void checkFailed(const char* file, int line, const char* condition);

}  // namespace fuzzsupport

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::fuzzsupport::checkFailed(__FILE__, __LINE__, #condition))
