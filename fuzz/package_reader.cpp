// Fuzz target: a package update.dat of arbitrary bytes.
//
// An input is one byte choosing the entry (its value modulo the table's size,
// so every index is reached) followed by the bytes of update.dat. That entry
// is extracted with extractEntry, as the install sequence extracts it, and
// the package is listed as fvpack lists it. One entry per input rather than
// all thirty keeps the target fast enough for tens of millions of runs; the
// entry's offset still depends on every length before it.
//
// Checked against the package layout worked out here on its own: an entry
// extracts exactly when the header is whole, no length up to and including
// the entry's is negative and its payload lies inside the file (an empty one
// anywhere), and then the file written holds exactly the payload's bytes;
// every other extraction is the package's fault. The listing calls the
// package complete exactly when its length is the header's total.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/package.h"
#include "fuzz/fuzz_support.h"
#include "tools/fvpack/package_listing.h"

namespace {

const char* const Destination = "extracted.bin";
std::string packagePath, destinationPath;
std::FILE* listingOutput = nullptr;

int32_t lengthAt(const uint8_t* data, int index) {
    const uint8_t* at = data + index * 4;
    return static_cast<int32_t>(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

bool readme(int index) { return std::string(FileTable[index].name) == "readme.txt"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string work = fuzzsupport::enterScratchWorkFolder();
    FUZZ_CHECK(!work.empty());
    packagePath = work + "/" + PackageFileName;
    destinationPath = work + "/" + Destination;
    listingOutput = std::fopen("/dev/null", "w");
    FUZZ_CHECK(listingOutput != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t inputSize) {
    if (inputSize == 0) return 0;
    const int chosen = input[0] % FileTableSize;
    const uint8_t* data = input + 1;
    const std::size_t size = inputSize - 1;
    FUZZ_CHECK(fuzzsupport::writeFile(packagePath, data, size));
    const bool wholeHeader = size >= PackageHeaderSize;

    // The layout up to the chosen entry, and to the package's end.
    int64_t offset = PackageHeaderSize, chosenOffset = -1;
    int32_t chosenLength = 0;
    bool damaged = false;  // a negative length so far
    bool expected = false;
    for (int index = 0; index < FileTableSize; ++index) {
        const int32_t length = wholeHeader ? lengthAt(data, index) : 0;
        if (wholeHeader && !readme(index) && length < 0) damaged = true;
        if (index == chosen) {
            // An empty payload needs no byte of the file, even past its end.
            expected = wholeHeader && !readme(index) && !damaged &&
                       (length == 0 || offset + length <= static_cast<int64_t>(size));
            chosenOffset = offset;
            chosenLength = length;
        }
        if (wholeHeader && !readme(index) && !damaged) offset += length;
    }

    bool sourceFault = false;
    const bool extracted = extractEntry(chosen, Destination, sourceFault);
    FUZZ_CHECK(extracted == expected);
    if (extracted) {
        fuzzsupport::Bytes written;
        FUZZ_CHECK(fuzzsupport::readFile(destinationPath, written));
        FUZZ_CHECK(written.size() == static_cast<std::size_t>(chosenLength));
        FUZZ_CHECK(std::equal(written.begin(), written.end(), data + chosenOffset));
    } else {
        FUZZ_CHECK(sourceFault);
    }
    ::unlink(destinationPath.c_str());

    const bool complete = wholeHeader && !damaged && offset == static_cast<int64_t>(size);
    FUZZ_CHECK((listPackage(packagePath.c_str(), listingOutput, listingOutput) == 0) == complete);
    return 0;
}
