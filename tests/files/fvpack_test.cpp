// The fvpack tool (tools/fvpack), run as a program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "files/package.h"
#include "tests/support/scratch.h"

namespace {

using scratch::Bytes;

const std::string FvpackProgram = std::string(FV_BUILD_DIR) + "/tools/fvpack/fvpack";

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

int lineCount(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

class Fvpack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.valid());
        ASSERT_EQ(::access(FvpackProgram.c_str(), X_OK), 0) << FvpackProgram << " is not built";
    }

    ToolRun run(const std::vector<std::string>& arguments) {
        std::string outPath = scratch.root() + "/stdout", errPath = scratch.root() + "/stderr";
        pid_t child = ::fork();
        if (child == 0) {
            int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(FvpackProgram.c_str())};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(FvpackProgram.c_str(), argv.data());
            ::_exit(127);
        }
        ToolRun result;
        int status = 0;
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        }
        result.out = text(scratch::readFile(outPath));
        result.err = text(scratch::readFile(errPath));
        return result;
    }

    // Loose files in work()/src; the sizes of some entries chosen.
    void writeSource() {
        ASSERT_TRUE(scratch::makeFolders(source));
        for (int i = 0; i < FileTableSize; ++i) {
            if (isReadmeEntry(i)) continue;
            std::size_t size = i == 2 ? 65537 : i == 7 ? 0 : 50 + 11 * static_cast<std::size_t>(i);
            contents[i] = scratch::randomBytes(size, 500 + i);
            ASSERT_TRUE(scratch::writeFile(source + "/" + FileTable[i].name, contents[i]));
        }
    }
    int64_t packageSize() const {
        int64_t size = PackageHeaderSize;
        for (const Bytes& c : contents) size += static_cast<int64_t>(c.size());
        return size;
    }

    ScratchFolder scratch;
    std::string source = scratch.inWork("src");
    std::string package = scratch.inWork("src/update.dat");
    std::array<Bytes, FileTableSize> contents;
};

TEST_F(Fvpack, HelpExplainsEveryCommand) {
    ToolRun r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* part : {"pack [FOLDER]", "list [PACKAGE]", "extract PACKAGE FOLDER", "complete", "cut short",
                             "beyond the last payload", "not stored", "Exit status"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
    EXPECT_TRUE(r.err.empty());
}

TEST_F(Fvpack, WrongUseFailsWithOneLine) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"unpack"}, {"extract", "x"}, {"list", "a", "b"}}) {
        ToolRun r = run(arguments);
        EXPECT_EQ(r.status, 1);
        if (!arguments.empty()) {
            EXPECT_EQ(lineCount(r.err), 1) << r.err;
            EXPECT_EQ(r.err.rfind("fvpack: ", 0), 0u) << r.err;
        }
    }
}

TEST_F(Fvpack, PackListAndExtractRoundTrip) {
    writeSource();
    ToolRun packed = run({"pack", source});
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(static_cast<int64_t>(scratch::readFile(package).size()), packageSize());

    ToolRun listed = run({"list", package});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("complete: " + std::to_string(packageSize()) + " bytes"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("readme.txt"), std::string::npos);
    EXPECT_NE(listed.out.find("not stored"), std::string::npos);
    EXPECT_NE(listed.out.find("trade_cond_24_bold.fnt"), std::string::npos);
    EXPECT_NE(listed.out.find("65537"), std::string::npos);
    EXPECT_TRUE(listed.err.empty());

    ToolRun extracted = run({"extract", package, "out"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    for (int i = 0; i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;
        std::string sub = FileTable[i].subfolder;
        for (char& c : sub) c = c == '\\' ? '/' : c;
        bool ok = false;
        EXPECT_TRUE(scratch::readFile(scratch.inWork("out" + sub + FileTable[i].name), &ok) == contents[i]) << i;
        EXPECT_TRUE(ok) << i;
    }
    EXPECT_FALSE(scratch::exists(scratch.inWork("out/readme.txt")));
}

TEST_F(Fvpack, PackAndListDefaultToTheCurrentFolder) {
    writeSource();
    ASSERT_EQ(::chdir(source.c_str()), 0);
    EXPECT_EQ(run({"pack"}).status, 0);
    ToolRun listed = run({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
}

TEST_F(Fvpack, PackNamesAMissingLooseFileAndKeepsTheOldPackage) {
    writeSource();
    ASSERT_TRUE(scratch::writeText(package, "old package"));
    ASSERT_EQ(::unlink((source + "/symbol.ttf").c_str()), 0);
    ToolRun r = run({"pack", source});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("symbol.ttf"), std::string::npos) << r.err;
    EXPECT_EQ(text(scratch::readFile(package)), "old package");
    EXPECT_EQ(run({"pack", scratch.inWork("nothere")}).status, 1);
}

struct Damage {
    const char* name;
    int64_t change;         // bytes added (positive) or cut (negative) at the end
    int32_t negativeSlot;   // -1: none
    const char* verdict;    // in standard output
};
void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

class FvpackList : public Fvpack, public ::testing::WithParamInterface<Damage> {};

TEST_P(FvpackList, TellsWhetherThePackageIsComplete) {
    writeSource();
    ASSERT_EQ(run({"pack", source}).status, 0);
    Bytes bytes = scratch::readFile(package);
    const Damage& d = GetParam();
    if (d.change < 0) bytes.resize(bytes.size() - static_cast<std::size_t>(-d.change));
    if (d.change > 0) bytes.insert(bytes.end(), static_cast<std::size_t>(d.change), 0);
    if (d.negativeSlot >= 0) {
        for (int b = 0; b < 4; ++b) bytes[d.negativeSlot * 4 + b] = 0xFF;
    }
    ASSERT_TRUE(scratch::writeFile(package, bytes));
    ToolRun r = run({"list", package});
    EXPECT_NE(r.out.find(d.verdict), std::string::npos) << r.out;
    bool complete = std::string(d.verdict).rfind("complete", 0) == 0;
    EXPECT_EQ(r.status, complete ? 0 : 1);
    EXPECT_EQ(lineCount(r.err), complete ? 0 : 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Verdicts, FvpackList,
                         ::testing::Values(Damage{"whole", 0, -1, "complete: "},
                                           Damage{"cut", -5, -1, "cut short by 5 bytes"},
                                           Damage{"cut_into_big_entry", -65600, -1, "cut short by 65600 bytes"},
                                           Damage{"extra", 3, -1, "3 bytes beyond the last payload"},
                                           Damage{"negative", 0, 4, "negative length for entry 4"},
                                           Damage{"readme_slot_ignored", 0, 19, "complete: "}));

TEST_F(Fvpack, ListRefusesShortAndMissingFiles) {
    ASSERT_TRUE(scratch::makeFolders(source));
    ASSERT_TRUE(scratch::writeFile(package, Bytes(50, 0)));
    ToolRun r = run({"list", package});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
    r = run({"list", scratch.inWork("none.dat")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
}

TEST_F(Fvpack, ExtractStopsAtADamagedEntry) {
    writeSource();
    ASSERT_EQ(run({"pack", source}).status, 0);
    Bytes bytes = scratch::readFile(package);
    bytes.resize(bytes.size() - 10);
    ASSERT_TRUE(scratch::writeFile(package, bytes));
    ToolRun r = run({"extract", package, "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("kio.rgn"), std::string::npos) << r.err;
    EXPECT_TRUE(scratch::readFile(scratch.inWork("out/data/pundit.cfg")) == contents[28]);
    EXPECT_EQ(run({"extract", scratch.inWork("none.dat"), "out2"}).status, 1);
}

}  // namespace
