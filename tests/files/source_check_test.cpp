// The SHA-256 list beside the sources, read as `sha256sum -c` reads it: every
// list here is the real sha256sum's output (GNU lines, binary-mode lines,
// --tag lines, escaped names), and the digest the lookup finds must be the
// one sha256sum printed. Then the verdicts of a check: whole, changed, cut
// short, missing, a list that cannot be read, a file it does not name.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/source_check.h"
#include "tests/support/scratch.h"

namespace {

// What the command prints on standard output, run in the current folder.
std::string output(const std::string& command) {
    std::string text;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) text.append(block, got);
    ::pclose(pipe);
    return text;
}

std::string hexOf(const unsigned char (&digest)[Sha256DigestSize]) {
    char hex[Sha256HexSize];
    sha256Hex(digest, hex);
    return hex;
}

class SourceList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(scratch::writeText(folder.inWork("update.dat"), "the package's bytes\n"));
        ASSERT_TRUE(scratch::writeText(folder.inWork("readme_eng.txt"), "The readme\r\n"));
        ASSERT_TRUE(scratch::writeText(folder.inWork("back\\slash"), "a name sha256sum escapes"));
        packageHex = output("sha256sum update.dat").substr(0, 64);
        ASSERT_EQ(packageHex.size(), 64u);
    }
    ScratchFolder folder;
    std::string packageHex;
};

TEST_F(SourceList, FindsTheDigestSha256sumWroteInEachOfItsForms) {
    struct Case {
        const char* name;
        const char* command;  // writes the list
        const char* lookedUp;
        const char* hexOf;  // the file whose sha256sum digest must be found
    };
    const Case cases[] = {
        {"text mode", "sha256sum readme_eng.txt update.dat", "update.dat", "update.dat"},
        {"binary mode", "sha256sum -b readme_eng.txt update.dat", "update.dat", "update.dat"},
        {"tagged", "sha256sum --tag update.dat readme_eng.txt", "update.dat", "update.dat"},
        {"escaped name", "sha256sum 'back\\slash' update.dat", "back\\slash", "back\\slash"},
        {"other letter case", "sha256sum update.dat | sed 's/update.dat$/UPDATE.DAT/'", "update.dat", "update.dat"},
        {"lines ended as on Windows", "sha256sum update.dat readme_eng.txt | sed 's/$/\\r/'", "readme_eng.txt",
         "readme_eng.txt"},
        {"after a line of no known form and a long one",
         "echo 'not a checksum line'; printf 'x%.0s' $(seq 1023); printf '%064d  update.dat\\n' 0; sha256sum update.dat",
         "update.dat",
         "update.dat"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(scratch::writeText(folder.inWork("SHA256SUMS"), output(c.command))) << c.name;
        const std::string want = output(std::string("sha256sum '") + c.hexOf + "'");
        const std::size_t start = want.front() == '\\' ? 1 : 0;  // sha256sum marks an escaped name
        unsigned char digest[Sha256DigestSize] = {};
        EXPECT_EQ(lookUpDigest("SHA256SUMS", c.lookedUp, digest), ListLookup::Listed) << c.name;
        EXPECT_EQ(hexOf(digest), want.substr(start, 64)) << c.name;
    }
}

TEST_F(SourceList, TellsAListThatIsNotThereOrNamesTheFileNowhereOrTwice) {
    unsigned char digest[Sha256DigestSize];
    EXPECT_EQ(lookUpDigest("SHA256SUMS", "update.dat", digest), ListLookup::NoList);
    ASSERT_TRUE(scratch::writeText(folder.inWork("SHA256SUMS"), output("sha256sum readme_eng.txt")));
    EXPECT_EQ(lookUpDigest("SHA256SUMS", "update.dat", digest), ListLookup::NotListed);
    // A name that only begins like it is another file.
    EXPECT_EQ(lookUpDigest("SHA256SUMS", "readme_eng.tx", digest), ListLookup::NotListed);
    ASSERT_TRUE(scratch::writeText(folder.inWork("SHA256SUMS"),
                                   output("sha256sum update.dat; sha256sum readme_eng.txt | sed 's/readme_eng.txt$/update.dat/'")));
    EXPECT_EQ(lookUpDigest("SHA256SUMS", "update.dat", digest), ListLookup::Conflicting);
    // A list that cannot be read: a folder at its name.
    std::remove(folder.inWork("SHA256SUMS").c_str());
    ASSERT_TRUE(scratch::makeFolders(folder.inWork("SHA256SUMS")));
    EXPECT_EQ(lookUpDigest("SHA256SUMS", "update.dat", digest), ListLookup::Unreadable);
}

TEST_F(SourceList, VerdictsOfACheck) {
    ASSERT_TRUE(scratch::writeText(folder.inWork("SHA256SUMS"), output("sha256sum update.dat readme_eng.txt")));
    const std::string package = "the package's bytes\n";
    struct Case {
        const char* name;
        std::string bytes;      // update.dat's, or none: missing
        bool missing;
        int64_t expectedLength;
        SourceVerdict verdict;
        int64_t arrived;
    };
    const Case cases[] = {
        {"whole", package, false, -1, SourceVerdict::Whole, 0},
        {"whole with its length known", package, false, static_cast<int64_t>(package.size()), SourceVerdict::Whole, 0},
        {"one byte changed", "the package's bytez\n", false, -1, SourceVerdict::Changed, 0},
        {"cut short, length unknown", package.substr(0, 5), false, -1, SourceVerdict::Changed, 0},
        {"cut short, length known", package.substr(0, 5), false, static_cast<int64_t>(package.size()),
         SourceVerdict::CutShort, 5},
        {"missing", "", true, -1, SourceVerdict::Missing, 0},
    };
    for (const Case& c : cases) {
        std::remove(folder.inWork("update.dat").c_str());
        if (!c.missing) {
            ASSERT_TRUE(scratch::writeText(folder.inWork("update.dat"), c.bytes)) << c.name;
        }
        const SourceReport report = checkListedFile("SHA256SUMS", "update.dat", "update.dat", c.expectedLength);
        EXPECT_EQ(report.verdict, c.verdict) << c.name;
        EXPECT_STREQ(report.name, "update.dat") << c.name;
        if (c.verdict == SourceVerdict::CutShort) {
            EXPECT_EQ(report.arrived, c.arrived) << c.name;
            EXPECT_EQ(report.expected, c.expectedLength) << c.name;
        }
    }
    // A file the list does not name is not checked, whatever it holds.
    ASSERT_TRUE(scratch::writeText(folder.inWork("fvsetup.exe"), "anything"));
    EXPECT_EQ(checkListedFile("SHA256SUMS", "fvsetup.exe", "fvsetup.exe", -1).verdict, SourceVerdict::Unchecked);
    // A list that cannot be read names itself.
    std::remove(folder.inWork("SHA256SUMS").c_str());
    ASSERT_TRUE(scratch::makeFolders(folder.inWork("SHA256SUMS")));
    const SourceReport unreadable = checkListedFile("SHA256SUMS", "update.dat", "update.dat", -1);
    EXPECT_EQ(unreadable.verdict, SourceVerdict::ListDamaged);
    EXPECT_STREQ(unreadable.name, SourceListName);
}

}  // namespace
