// Fuzz target: a program file of arbitrary bytes, read as the program reads
// its own file for the files a download carries.
//
// An input is the whole file. findCarriedFiles looks for the archive at its
// end; then, as the install would, every member is opened by its name and
// read to its end, and checked against the carried list.
//
// Checked on its own terms: nothing found and nothing damaged carry no
// member; found members have names that are unique (letter case aside) and
// hold no separator, lie inside the file, and read back as exactly the
// file's bytes at their offsets; the end record lies in the file's last
// bytes. A check of each member against the list ends in a verdict and
// never reads past its member.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/carried_files.h"
#include "files/source_check.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* ProgramPath = "C:\\work\\setup.run";
std::string hostProgram;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string work = fuzzsupport::enterScratchWorkFolder();
    FUZZ_CHECK(!work.empty());
    hostProgram = work + "/setup.run";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FUZZ_CHECK(fuzzsupport::writeFile(hostProgram, data, size));
    static CarriedFiles carried;
    findCarriedFiles(ProgramPath, carried);
    if (carried.state != CarriedState::Found) {
        FUZZ_CHECK(carried.count == 0);
        return 0;
    }
    // An end record's signature among the last bytes.
    bool signature = false;
    for (std::size_t at = size >= 40 ? size - 40 : 0; at + 4 <= size; ++at)
        signature = signature || std::memcmp(data + at, "PK\x05\x06", 4) == 0;
    FUZZ_CHECK(signature);
    FUZZ_CHECK(carried.count > 0 && carried.count <= CarriedMemberLimit);
    for (int i = 0; i < carried.count; ++i) {
        const CarriedMember& member = carried.members[i];
        FUZZ_CHECK(member.name[0] != '\0' && std::strpbrk(member.name, "/\\:") == nullptr);
        FUZZ_CHECK(member.offset >= 0 && member.length >= 0 &&
                   static_cast<uint64_t>(member.offset + member.length) <= size);
        for (int j = 0; j < i; ++j) FUZZ_CHECK(!sameName(carried.members[j].name, member.name));
    }

    useCarriedFiles(carried);
    for (int i = 0; i < carried.count; ++i) {
        const CarriedMember& member = carried.members[i];
        int64_t base = -1, length = -1;
        std::FILE* file = openSource(member.name, "rb", base, length);
        FUZZ_CHECK(file != nullptr && base == member.offset && length == member.length);
        fuzzsupport::Bytes bytes(static_cast<std::size_t>(length));
        FUZZ_CHECK(length == 0 || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size());
        std::fclose(file);
        FUZZ_CHECK(length == 0 || std::memcmp(bytes.data(), data + base, bytes.size()) == 0);
        const SourceReport report = checkListedFile(SourceListName, member.name, member.name, -1);
        FUZZ_CHECK(report.verdict != SourceVerdict::Unchecked);
    }
    useCarriedFiles(CarriedFiles{});
    return 0;
}
