// Runs a fuzz target's input function over saved inputs, without libFuzzer:
// the regression inputs replayed by the test suite of any compiler's build.
//
//   replay_<target> FILE_OR_FOLDER...
//
// A folder stands for every file in it, in name order. Fails when an input
// ends the process (a FUZZ_CHECK, a sanitizer report) and when there is no
// input at all, which would test nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::string> inputsOf(const std::string& path) {
    if (!fuzzsupport::isFolder(path)) return {path};
    std::vector<std::string> files;
    if (DIR* folder = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            std::string file = path + "/" + entry->d_name;
            if (entry->d_name[0] != '.' && fuzzsupport::isRegularFile(file)) files.push_back(file);
        }
        ::closedir(folder);
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        for (std::string& file : inputsOf(argv[i])) inputs.push_back(std::move(file));
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs given\n");
        return 1;
    }
    // Read first: the target may change the current directory.
    std::vector<fuzzsupport::Bytes> contents(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!fuzzsupport::readFile(inputs[i], contents[i])) {
            std::fprintf(stderr, "replay: cannot read %s\n", inputs[i].c_str());
            return 1;
        }
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", inputs[i].c_str(), contents[i].size());
        LLVMFuzzerTestOneInput(contents[i].data(), contents[i].size());
    }
    std::fprintf(stderr, "replay: %zu inputs, no finding\n", inputs.size());
    return 0;
}
