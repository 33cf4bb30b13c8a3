// The fvpack tool (tools/fvpack), run as a program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "files/package.h"
#include "tests/support/scratch.h"

namespace {

using scratch::Bytes;

// Runs the built fvpack as a child process and judges it by exit status, printed text and the
// files it leaves. The Fvpack fixture writes random loose files for the package table and keeps
// their bytes in contents, so packages, extracted trees and installed files can be compared with
// what went in. FvpackMedium and FvpackDownload add readmes, programs and fonts on top of that
// source folder. Independent programs such as xorriso, sha256sum, unzip, strace and gpg check the
// results as well. writeSource has to run before anything is packed, and faults are injected
// between that and the run.
const std::string FvpackProgram = std::string(FV_BUILD_DIR) + "/tools/fvpack/fvpack";

// A status of -1 means the program did not end by itself, for example because a signal stopped it
// or the fork failed. 127 means it could not be started.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Counts line ends, so a message without a final newline counts as no line. Tests that expect one
// line of error output thus require the newline too.
int lineCount(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

class Fvpack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.valid());
        // Without the program a run would end in status 127 and the tests would report misleading
        // failures; this names the cause at once.
        ASSERT_EQ(::access(FvpackProgram.c_str(), X_OK), 0) << FvpackProgram << " is not built";
    }

    ToolRun run(const std::vector<std::string>& arguments) { return runProgram(FvpackProgram, arguments); }

    // Any program, found on PATH when its name has no slash.
    ToolRun runProgram(const std::string& program, const std::vector<std::string>& arguments) {
        // Both files are truncated by the next run, which does no harm because their content is
        // copied into the ToolRun before this function returns.
        std::string outPath = scratch.root() + "/stdout", errPath = scratch.root() + "/stderr";
        pid_t child = ::fork();
        // The child sends its output into the two files and then becomes the program. If that
        // fails it leaves through _exit, so that the copy of the test process does not run exit
        // handlers or flush the parent's buffered output a second time.
        if (child == 0) {
            int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            // The pointers borrow from program and arguments, which outlive the exec. execvp wants
            // the program's name first and a null pointer last.
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(program.c_str(), argv.data());
            ::_exit(127);
        }
        ToolRun result;
        int status = 0;
        // The status is taken over just for a normal exit; after a signal the -1 stays.
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        }
        // Read after the wait, when the child has written whatever it was going to write.
        result.out = text(scratch::readFile(outPath));
        result.err = text(scratch::readFile(errPath));
        return result;
    }

    // Loose files in work()/src; the sizes of some entries chosen.
    void writeSource() {
        // An ASSERT in here leaves this helper and not the calling test, which then goes on and
        // fails in a later step.
        ASSERT_TRUE(scratch::makeFolders(source));
        for (int i = 0; i < FileTableSize; ++i) {
            if (isReadmeEntry(i)) continue;
            // Entry 2 has 65537 bytes, one more than 16 bits can count, and entry 7 is empty. The
            // rest grow with the index, for example 50 + 11 * 28 = 358 bytes for entry 28, so
            // payloads stored in the wrong order would not fit their lengths.
            std::size_t size = i == 2 ? 65537 : i == 7 ? 0 : 50 + 11 * static_cast<std::size_t>(i);
            contents[i] = scratch::randomBytes(size, 500 + i);
            ASSERT_TRUE(scratch::writeFile(source + "/" + FileTable[i].name, contents[i]));
        }
    }
    int64_t packageSize() const {
        // The payloads follow the header without gaps. The readme's entry in contents stays empty
        // and adds nothing, which matches a package that does not store it.
        int64_t size = PackageHeaderSize;
        for (const Bytes& c : contents) size += static_cast<int64_t>(c.size());
        return size;
    }

    ScratchFolder scratch;
    std::string source = scratch.inWork("src");
    // pack writes the package into the folder of loose files it reads, so this path lies inside
    // source. scratch must stay declared above both, as their initialisers use it.
    std::string package = scratch.inWork("src/update.dat");
    std::array<Bytes, FileTableSize> contents;
};

TEST_F(Fvpack, HelpExplainsEveryCommand) {
    ToolRun r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* part : {"pack [FOLDER]", "list [PACKAGE]", "extract PACKAGE FOLDER", "medium SOURCE OUT", "SHA256SUMS",
                             "--exe PATH", "--fonts DIR", "--linux PATH", "scripts/build-windows", "complete",
                             "cut short", "beyond the last payload", "not stored", "Exit status"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
    EXPECT_TRUE(r.err.empty());
}

TEST_F(Fvpack, WrongUseFailsWithOneLine) {
    // In turn: no command, an unknown command, too few arguments, too many, a medium without OUT,
    // an unknown option and an option without its value.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"unpack"}, {"extract", "x"}, {"list", "a", "b"}, {"medium", "x"},
          {"medium", "a", "b", "--bogus"}, {"medium", "a", "b", "--exe"}}) {
        ToolRun r = run(arguments);
        EXPECT_EQ(r.status, 1);
        // For a call without arguments just the status is fixed, not the form of what it prints.
        if (!arguments.empty()) {
            EXPECT_EQ(lineCount(r.err), 1) << r.err;
            // Searching backwards from position 0 can match nowhere but at the start, so this
            // tests that the message begins with the prefix.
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
    // The readme stays in the listing although the package has no payload for it; this text marks
    // it.
    EXPECT_NE(listed.out.find("not stored"), std::string::npos);
    EXPECT_NE(listed.out.find("trade_cond_24_bold.fnt"), std::string::npos);
    EXPECT_NE(listed.out.find("65537"), std::string::npos);
    EXPECT_TRUE(listed.err.empty());

    // The relative folder resolves against the current directory, which is the scratch work folder
    // here: the files are looked up below under inWork("out").
    ToolRun extracted = run({"extract", package, "out"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    for (int i = 0; i < FileTableSize; ++i) {
        if (isReadmeEntry(i)) continue;
        // The table's subfolder carries its own separators at both ends, so it joins directly:
        // "out", "/data/" and "pundit.cfg" make "out/data/pundit.cfg".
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
    // Without an argument, pack takes its loose files from the current folder and list looks there
    // for update.dat, so both have to run in source.
    ASSERT_EQ(::chdir(source.c_str()), 0);
    EXPECT_EQ(run({"pack"}).status, 0);
    ToolRun listed = run({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
}

TEST_F(Fvpack, PackNamesAMissingLooseFileAndKeepsTheOldPackage) {
    writeSource();
    // An earlier package is in place, and it must survive a pack that fails because a loose file
    // is missing.
    ASSERT_TRUE(scratch::writeText(package, "old package"));
    ASSERT_EQ(::unlink((source + "/symbol.ttf").c_str()), 0);
    ToolRun r = run({"pack", source});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("symbol.ttf"), std::string::npos) << r.err;
    EXPECT_EQ(text(scratch::readFile(package)), "old package");
    EXPECT_EQ(run({"pack", scratch.inWork("nothere")}).status, 1);
}

// A change made to a well-formed package, and what list has to say about it. The change of length
// is applied first, then the slot of the header is overwritten.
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
        // Four FF bytes are -1 as a little-endian 32-bit length. Slot 4 lies at bytes 16 to 19 of
        // the header.
        for (int b = 0; b < 4; ++b) bytes[d.negativeSlot * 4 + b] = 0xFF;
    }
    ASSERT_TRUE(scratch::writeFile(package, bytes));
    ToolRun r = run({"list", package});
    EXPECT_NE(r.out.find(d.verdict), std::string::npos) << r.out;
    // The verdict also decides the rest: text beginning with "complete" goes with status 0 and no
    // error line, any other with status 1 and exactly one.
    bool complete = std::string(d.verdict).rfind("complete", 0) == 0;
    EXPECT_EQ(r.status, complete ? 0 : 1);
    EXPECT_EQ(lineCount(r.err), complete ? 0 : 1) << r.err;
}

// The 65600-byte cut goes through the small entries at the end, at most a few hundred bytes each,
// and into the 65537 bytes of entry 2, so the shortage spans many entries. A negative length in
// slot 19 changes nothing, because the readme's slot is ignored.
INSTANTIATE_TEST_SUITE_P(Verdicts, FvpackList,
                         ::testing::Values(Damage{"whole", 0, -1, "complete: "},
                                           Damage{"cut", -5, -1, "cut short by 5 bytes"},
                                           Damage{"cut_into_big_entry", -65600, -1, "cut short by 65600 bytes"},
                                           Damage{"extra", 3, -1, "3 bytes beyond the last payload"},
                                           Damage{"negative", 0, 4, "negative length for entry 4"},
                                           Damage{"readme_slot_ignored", 0, 19, "complete: "}));

TEST_F(Fvpack, ListRefusesShortAndMissingFiles) {
    ASSERT_TRUE(scratch::makeFolders(source));
    // Fifty bytes do not even hold the header, whose 30 lengths of four bytes take 120.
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
    // Ten bytes off the end damage the last payload, kio.rgn, and no other. Entries extracted
    // before it stay on the disk, as the check of pundit.cfg shows.
    bytes.resize(bytes.size() - 10);
    ASSERT_TRUE(scratch::writeFile(package, bytes));
    ToolRun r = run({"extract", package, "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("kio.rgn"), std::string::npos) << r.err;
    EXPECT_TRUE(scratch::readFile(scratch.inWork("out/data/pundit.cfg")) == contents[28]);
    EXPECT_EQ(run({"extract", scratch.inWork("none.dat"), "out2"}).status, 1);
}

// ---------------------------------------------------------------- medium

const char* const WizardFonts[] = {"arial_narrow_10.fnt",   "arial_narrow_11.fnt", "arial_14.fnt",
                                   "arial_16.fnt",          "arial_18.fnt",        "trade_cond_24_bold.fnt",
                                   "trade_cond_28_bold.fnt"};

// The medium of a source folder: the loose files of Fvpack, two readmes, and
// stand-ins for the programs and the wizard's fonts (their bytes are only
// copied).
class FvpackMedium : public Fvpack {
protected:
    void SetUp() override {
        // The base part checks the scratch folder and the tool. writeSource has to come before the
        // readmes because it creates the folder they are written to.
        Fvpack::SetUp();
        writeSource();
        ASSERT_TRUE(scratch::writeText(source + "/readme_eng.txt", "The demo's readme\r\n"));
        ASSERT_TRUE(scratch::writeText(source + "/readme_fra.txt", "Le readme\r\n"));
        ASSERT_TRUE(scratch::makeFolders(windowsBuild + "/fonts"));
        ASSERT_TRUE(scratch::writeFile(windowsBuild + "/fvsetup.exe", scratch::randomBytes(5000, 1)));
        ASSERT_TRUE(scratch::writeFile(linuxProgram, scratch::randomBytes(7000, 2)));
        for (int i = 0; i < 7; ++i) {
            ASSERT_TRUE(
                scratch::writeFile(windowsBuild + "/fonts/" + WizardFonts[i], scratch::randomBytes(300 + i, 10 + i)));
        }
    }

    ToolRun makeMedium(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{
            "medium",  source,      out, "--exe", windowsBuild + "/fvsetup.exe", "--fonts", windowsBuild + "/fonts",
            "--linux", linuxProgram};
        // The extra arguments go last, behind --linux and its path, so a test can add an option
        // that overrides an earlier one.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run(arguments);
    }

    // Nothing at OUT or OUT.iso, and no work folder left beside them.
    void expectNothingLeft() {
        EXPECT_FALSE(scratch::exists(out));
        EXPECT_FALSE(scratch::exists(out + ".iso"));
        // Work folders carry "fvpack-" in their names, so one left beside OUT after a failure is
        // found here.
        for (const std::string& name : scratch::list(scratch.work())) {
            EXPECT_EQ(name.find("fvpack-"), std::string::npos) << name;
        }
    }

    // The names xorriso lists in the image, read through one kind of name.
    std::vector<std::string> imageNames(bool rockRidge) {
        // With one kind of names switched off, xorriso has to read the other, so each set is
        // proved by itself.
        ToolRun listing =
            runProgram("xorriso", {"-rockridge", rockRidge ? "on" : "off", "-joliet", rockRidge ? "off" : "on",
                                   "-indev", out + ".iso", "-find", "/", "-type", "f"});
        EXPECT_EQ(listing.status, 0) << listing.err;
        std::vector<std::string> names;
        std::size_t at = 0;
        // xorriso prints every path in quotes, as in '/update.dat'. The name starts two characters
        // after the opening quote and ends before the closing one.
        while ((at = listing.out.find("'/", at)) != std::string::npos) {
            std::size_t end = listing.out.find('\'', at + 1);
            names.push_back(listing.out.substr(at + 2, end - at - 2));
            at = end + 1;
        }
        // Sorted to match MediumNames, since xorriso lists in an order of its own.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string windowsBuild = scratch.inWork("build-windows");
    std::string linuxProgram = scratch.inWork("fvsetup-linux");
    std::string out = scratch.inWork("medium");
};

// Kept in byte order, where capitals come before small letters, because it is compared with sorted
// lists. SHA256SUMS has to stay first: the checksum test skips the first element to get the files
// that the list covers.
const std::vector<std::string> MediumNames = {"SHA256SUMS",
                                              "arial_14.fnt",
                                              "arial_16.fnt",
                                              "arial_18.fnt",
                                              "arial_narrow_10.fnt",
                                              "arial_narrow_11.fnt",
                                              "autorun.inf",
                                              "fvsetup",
                                              "fvsetup.exe",
                                              "readme_eng.txt",
                                              "readme_fra.txt",
                                              "trade_cond_24_bold.fnt",
                                              "trade_cond_28_bold.fnt",
                                              "update.dat"};

TEST_F(FvpackMedium, HoldsTheProgramsFontsReadmesAutorunAndThePackageOfTheLooseFiles) {
    ToolRun made = makeMedium();
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(made.err.empty()) << made.err;
    EXPECT_EQ(scratch::list(out), MediumNames);

    EXPECT_TRUE(scratch::readFile(out + "/fvsetup.exe") == scratch::readFile(windowsBuild + "/fvsetup.exe"));
    EXPECT_TRUE(scratch::readFile(out + "/fvsetup") == scratch::readFile(linuxProgram));
    EXPECT_EQ(::access((out + "/fvsetup").c_str(), X_OK), 0);
    for (const char* font : WizardFonts) {
        EXPECT_TRUE(scratch::readFile(out + "/" + font) == scratch::readFile(windowsBuild + "/fonts/" + font)) << font;
    }
    EXPECT_EQ(text(scratch::readFile(out + "/readme_eng.txt")), "The demo's readme\r\n");
    EXPECT_EQ(text(scratch::readFile(out + "/readme_fra.txt")), "Le readme\r\n");
    EXPECT_EQ(text(scratch::readFile(out + "/autorun.inf")),
              "[autorun]\r\nopen=fvsetup.exe\r\nicon=fvsetup.exe,0\r\nlabel=Fieldvane 00/01 Demo\r\n");

    // The package: 30 little-endian lengths (the readme's slot says nothing),
    // then every payload but the readme's in table order.
    const Bytes package = scratch::readFile(out + "/update.dat");
    // This has to stop the test when it fails, as the loop below reads the package's header by
    // index.
    ASSERT_EQ(static_cast<int64_t>(package.size()), packageSize());
    Bytes expected;
    for (int i = 0; i < FileTableSize; ++i) {
        const uint32_t length = static_cast<uint32_t>(contents[i].size());
        for (int b = 0; b < 4; ++b) {
            // Lengths are written with the lowest byte first: 65537 becomes 01 00 01 00. For the
            // readme the package's own bytes are taken over, so whatever its slot holds is
            // accepted.
            expected.push_back(isReadmeEntry(i) ? package[i * 4 + b] : static_cast<uint8_t>(length >> (8 * b)));
        }
    }
    for (const Bytes& c : contents) expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_TRUE(package == expected);
    ToolRun listed = run({"list", out + "/update.dat"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("complete: " + std::to_string(packageSize()) + " bytes"), std::string::npos);

    // The source folder is only read.
    EXPECT_FALSE(scratch::exists(source + "/update.dat"));
    for (const std::string& name : scratch::list(scratch.work())) {
        EXPECT_EQ(name.find("fvpack-"), std::string::npos) << name;
    }
}

TEST_F(FvpackMedium, TheImageHoldsTheSameTreeWithJolietAndRockRidgeNamesAndItsLabel) {
    ASSERT_EQ(makeMedium().status, 0);
    const Bytes image = scratch::readFile(out + ".iso");
    constexpr std::size_t Sector = 2048;
    // Stops the test before the descriptors are read by index from an image that is too small to
    // hold them.
    ASSERT_GT(image.size(), 20 * Sector);
    // The primary volume descriptor (sector 16): its volume label.
    EXPECT_EQ(image[16 * Sector], 1);
    EXPECT_EQ(text(Bytes(image.begin() + 16 * Sector + 1, image.begin() + 16 * Sector + 6)), "CD001");
    EXPECT_EQ(text(Bytes(image.begin() + 16 * Sector + 40, image.begin() + 16 * Sector + 72)),
              "FV00DEMO                        ");
    // A Joliet descriptor: a supplementary one with a UCS-2 escape sequence.
    bool joliet = false;
    // Further descriptors follow from sector 17 on, one to a sector, and type 255 ends the set.
    for (std::size_t sector = 17; sector < 32 && image[sector * Sector] != 255; ++sector) {
        const std::string escape =
            text(Bytes(image.begin() + sector * Sector + 88, image.begin() + sector * Sector + 91));
        // Type 2 is a supplementary descriptor. It is Joliet when the escape sequence at byte 88
        // is one of the three that stand for the UCS-2 levels 1 to 3.
        joliet = joliet || (image[sector * Sector] == 2 && (escape == "%/@" || escape == "%/C" || escape == "%/E"));
    }
    EXPECT_TRUE(joliet);
    // Rock Ridge: its extension reference names it.
    const std::string all = text(image);
    EXPECT_TRUE(all.find("RRIP_1991A") != std::string::npos || all.find("IEEE_P1282") != std::string::npos ||
                all.find("IEEE_1282") != std::string::npos);

    EXPECT_EQ(imageNames(true), MediumNames);
    EXPECT_EQ(imageNames(false), MediumNames);

    // Byte for byte the folder, the Linux program still executable.
    const std::string extracted = scratch.inWork("extracted");
    // -osirrox on lets xorriso write to the host's file system, which it refuses otherwise. Files
    // and modes then come from the image alone.
    ToolRun extract = runProgram("xorriso", {"-osirrox", "on", "-indev", out + ".iso", "-extract", "/", extracted});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(scratch::list(extracted), MediumNames);
    for (const std::string& name : MediumNames) {
        EXPECT_TRUE(scratch::readFile(extracted + "/" + name) == scratch::readFile(out + "/" + name)) << name;
    }
    EXPECT_EQ(::access((extracted + "/fvsetup").c_str(), X_OK), 0);
}

// SHA256SUMS lists every other file of the medium, and OUT.iso.sha256 the
// image, as distributors publish them: the real sha256sum verifies both
// (and, the control, tells a damaged copy).
TEST_F(FvpackMedium, ItsChecksumsVerifyWithSha256sum) {
    ASSERT_EQ(makeMedium().status, 0);
    std::vector<std::string> listed;
    const std::string sums = text(scratch::readFile(out + "/SHA256SUMS"));
    std::size_t at = 0;
    // Takes one line per turn: 64 hex digits, two spaces, then the name. A remainder without a
    // newline ends the loop and leaves at short of the size, which the check after the loop
    // catches.
    for (std::size_t end; (end = sums.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = sums.substr(at, end - at);
        // Longer than 66 means there is at least one character of name behind the digest and the
        // spaces; it also keeps the substr calls in range.
        ASSERT_GT(line.size(), 66u) << line;
        EXPECT_EQ(line.find_first_not_of("0123456789abcdef"), 64u) << line;
        EXPECT_EQ(line.substr(64, 2), "  ") << line;
        listed.push_back(line.substr(66));
    }
    EXPECT_EQ(at, sums.size()) << "the last line ends";
    // The list cannot hold its own checksum, so it is left out of the names expected in it.
    std::vector<std::string> others(MediumNames.begin() + 1, MediumNames.end());
    EXPECT_EQ(listed, others);

    auto check = [&](const std::string& folder, const std::string& list) {
        // Folder and list travel as $1 and $2 and need no quoting inside the script; the extra
        // "sh" fills $0. The cd is needed because the lists hold bare names, and --strict makes a
        // badly formed line fail too.
        return runProgram("sh", {"-c", "cd \"$1\" && sha256sum --strict -c \"$2\"", "sh", folder, list});
    };
    ToolRun medium = check(out, "SHA256SUMS");
    EXPECT_EQ(medium.status, 0) << medium.out << medium.err;
    for (const std::string& name : others) EXPECT_NE(medium.out.find(name + ": OK\n"), std::string::npos) << name;
    // Behind the 64 digits stands the bare file name and no path, so the pair can be checked in
    // whatever folder it is copied to.
    EXPECT_EQ(text(scratch::readFile(out + ".iso.sha256")).substr(64), "  medium.iso\n");
    ToolRun image = check(scratch.work(), "medium.iso.sha256");
    EXPECT_EQ(image.status, 0) << image.out << image.err;
    EXPECT_EQ(image.out, "medium.iso: OK\n");

    for (const std::string& damaged : {out + "/update.dat", out + ".iso"}) {
        Bytes bytes = scratch::readFile(damaged);
        // One bit in the middle is flipped and the size stays the same, so nothing but the
        // checksum can tell.
        bytes[bytes.size() / 2] ^= 1;
        ASSERT_TRUE(scratch::writeFile(damaged, bytes));
    }
    medium = check(out, "SHA256SUMS");
    EXPECT_EQ(medium.status, 1);
    EXPECT_NE(medium.out.find("update.dat: FAILED"), std::string::npos) << medium.out;
    image = check(scratch.work(), "medium.iso.sha256");
    EXPECT_EQ(image.status, 1);
    EXPECT_NE(image.out.find("medium.iso: FAILED"), std::string::npos) << image.out;
}

// Every file of the medium and the image are on the disk, and the folders
// holding them, before they are renamed into place; the folder holding OUT
// after the renames; only then the medium is reported made. strace shows
// the tool's calls with the paths of their descriptors.
TEST_F(FvpackMedium, EverythingIsOnTheDiskBeforeItIsRenamedIntoPlaceAndReportedMade) {
    // strace may be absent or forbidden to trace, as in some containers. A trial run on a trivial
    // program decides whether the test is skipped.
    if (runProgram("strace", {"-o", "/dev/null", "true"}).status != 0) GTEST_SKIP() << "strace cannot run here";
    const std::string trace = scratch.root() + "/trace";
    // LeakSanitizer cannot look at a program that is traced: a sanitized
    // build is traced with its leak check off (the other tests keep it).
    std::vector<std::string> arguments{"-f", "-y", "-qq", "-s", "0", "-o", trace,
                                       "-e", "trace=fsync,fdatasync,rename,renameat,renameat2,write",
                                       "-E", "ASAN_OPTIONS=detect_leaks=0", FvpackProgram};
    // The same call as makeMedium makes, spelled out here because strace has to start the program
    // itself.
    for (const std::string& a : std::vector<std::string>{"medium", source, out, "--exe", windowsBuild + "/fvsetup.exe",
                                                         "--fonts", windowsBuild + "/fonts", "--linux", linuxProgram})
        arguments.push_back(a);
    ToolRun made = runProgram("strace", arguments);
    ASSERT_EQ(made.status, 0) << made.err;

    // The lines of the trace, in order: the calls with a path in <...>.
    std::vector<std::string> lines;
    const std::string all = text(scratch::readFile(trace));
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(all.substr(at, end - at));
    // Gives the index of the first match, or lines.size() when there is none. A flush that is
    // missing thus lies behind every rename and fails the "before" checks without a test of its
    // own.
    auto first = [&](std::size_t from, const std::function<bool(const std::string&)>& matches) {
        for (std::size_t i = from; i < lines.size(); ++i)
            if (matches(lines[i])) return i;
        return lines.size();
    };
    // Counts a flush just when it returned 0. strace's -y shows the path of the descriptor in
    // angle brackets, and matching both brackets keeps a folder apart from the files in it.
    auto flushOf = [&](const std::string& path, std::size_t from = 0) {
        return first(from, [&](const std::string& l) {
            return (l.find(" fsync(") != std::string::npos || l.find(" fdatasync(") != std::string::npos) &&
                   l.find("<" + path + ">") != std::string::npos && l.find(" = 0") != std::string::npos;
        });
    };
    // " rename" also matches renameat and renameat2. The quotes around the target keep OUT apart
    // from OUT.iso and OUT.iso.sha256, which begin with the same text.
    auto renameOf = [&](const std::string& to) {
        return first(0, [&](const std::string& l) {
            return l.find(" rename") != std::string::npos && l.find("\"" + to + "\"") != std::string::npos;
        });
    };
    const std::size_t movedImage = renameOf(out + ".iso"), movedChecksum = renameOf(out + ".iso.sha256"),
                      movedTree = renameOf(out);
    // The folder moves last: once OUT exists, the image and its checksum are already in place
    // beside it.
    ASSERT_LT(movedTree, lines.size()) << all;
    ASSERT_LT(movedImage, movedTree);
    ASSERT_LT(movedChecksum, movedTree);
    const std::size_t firstRename = std::min(movedImage, movedChecksum);

    // The work folder beside OUT, from the tree's rename.
    const std::string& renameLine = lines[movedTree];
    // The work folder's name is not known beforehand, so it is cut from the source path of the
    // rename: everything from the ".medium.fvpack-" folder up to the "/medium" inside it.
    const std::size_t workStart = renameLine.find(scratch.work() + "/.medium.fvpack-");
    ASSERT_NE(workStart, std::string::npos) << renameLine;
    const std::string work = renameLine.substr(workStart, renameLine.find("/medium", workStart + 1) - workStart);
    // update.dat is flushed by the packer, under its temporary name, before
    // it is renamed to update.dat and moved into the medium's folder.
    const std::string packed = work + "/loose/" + PackageTemporaryPrefix + "0";
    EXPECT_LT(flushOf(packed), renameOf(work + "/loose/update.dat"));
    EXPECT_LT(renameOf(work + "/medium/update.dat"), firstRename);
    for (const std::string& name : MediumNames) {
        // The package was flushed under its temporary name, checked above, so the trace need not
        // show a flush under this path.
        if (name == PackageFileName) continue;
        EXPECT_LT(flushOf(work + "/medium/" + name), firstRename) << name << " flushed before the renames";
    }
    EXPECT_LT(flushOf(work + "/medium"), firstRename) << "the medium's folder";
    EXPECT_LT(flushOf(work + "/medium.iso"), firstRename) << "the image";
    EXPECT_LT(flushOf(work + "/medium.iso.sha256"), firstRename) << "the image's checksum";
    EXPECT_LT(flushOf(work), firstRename) << "the work folder";
    // The folder holding OUT: after the last rename, before the report.
    const std::size_t parentFlushed = flushOf(scratch.work(), movedTree);
    EXPECT_LT(parentFlushed, lines.size()) << "the folder holding OUT is flushed after the renames";
    // Descriptor 1 is standard output, so this is the first thing the tool says there, and it must
    // not come before the last flush.
    const std::size_t reported =
        first(0, [](const std::string& l) { return l.find(" write(1<") != std::string::npos; });
    EXPECT_GT(reported, parentFlushed) << "reported made only once all is on the disk";
    EXPECT_LT(reported, lines.size());
}

TEST_F(FvpackMedium, WithoutTheLinuxProgramTheMediumHasNone) {
    // makeMedium still passes --linux with a program that exists, so this also shows that a later
    // --no-linux wins.
    ASSERT_EQ(makeMedium({"--no-linux"}).status, 0);
    EXPECT_FALSE(scratch::exists(out + "/fvsetup"));
    EXPECT_TRUE(scratch::exists(out + "/fvsetup.exe"));
}

struct MediumFault {
    const char* name;
    // Matched word for word against the branches of the test. A text without a branch would damage
    // nothing, and the run would then fail the test by succeeding.
    const char* damage;  // what the case does to the inputs
    const char* named;   // in the message
    const char* advice;  // in the message too ("" none)
};
void PrintTo(const MediumFault& f, std::ostream* out) { *out << f.name; }

class FvpackMediumFault : public FvpackMedium, public ::testing::WithParamInterface<MediumFault> {};

TEST_P(FvpackMediumFault, FailsNamingTheFileAndLeavesNothing) {
    const MediumFault& f = GetParam();
    // Made a std::string so that the comparisons below look at the text and not at pointers.
    const std::string damage = f.damage;
    if (damage == "no loose file") {
        ASSERT_EQ(::unlink((source + "/symbol.ttf").c_str()), 0);
    }
    if (damage == "loose file unreadable") {
        // A folder takes the file's place: the name exists but its bytes cannot be read, which
        // must give another message than a missing file. This also works for root, whom permission
        // bits would not stop.
        ASSERT_EQ(::unlink((source + "/game.mbr").c_str()), 0);
        ASSERT_TRUE(scratch::makeFolders(source + "/game.mbr"));
    }
    if (damage == "no readme") {
        ASSERT_EQ(::unlink((source + "/readme_eng.txt").c_str()), 0);
    }
    if (damage == "no program") {
        ASSERT_EQ(::unlink((windowsBuild + "/fvsetup.exe").c_str()), 0);
    }
    if (damage == "no font") {
        ASSERT_EQ(::unlink((windowsBuild + "/fonts/arial_16.fnt").c_str()), 0);
    }
    if (damage == "no linux program") {
        ASSERT_EQ(::unlink(linuxProgram.c_str()), 0);
    }
    if (damage == "no xorriso") {
        // A search path with nothing in it hides xorriso. fvpack itself still starts, since its
        // path contains slashes and is not searched for.
        scratch::setEnvironment("PATH", scratch.inWork("nothing").c_str());
    }

    ToolRun r = makeMedium();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("fvpack: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(f.named), std::string::npos) << r.err;
    // An empty advice is found at position 0 of any message, so such a case would ask nothing more
    // here.
    EXPECT_NE(r.err.find(f.advice), std::string::npos) << r.err;
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FvpackMediumFault,
    ::testing::Values(MediumFault{"missing_loose_file", "no loose file", "symbol.ttf", "missing"},
                      MediumFault{"unreadable_loose_file", "loose file unreadable", "game.mbr", "cannot read"},
                      MediumFault{"missing_readme", "no readme", "readme_eng.txt", "missing"},
                      MediumFault{"missing_windows_program", "no program", "fvsetup.exe", "scripts/build-windows"},
                      MediumFault{"missing_font", "no font", "arial_16.fnt", "scripts/build-windows"},
                      MediumFault{"missing_linux_program", "no linux program", "fvsetup-linux", "--no-linux"},
                      MediumFault{"no_xorriso", "no xorriso", "xorriso", "install"}));

TEST_F(FvpackMedium, ReplacesNothingThatIsThere) {
    ASSERT_TRUE(scratch::makeFolders(out));
    ASSERT_TRUE(scratch::writeText(out + "/mine.txt", "kept"));
    ToolRun r = makeMedium();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(scratch::list(out), std::vector<std::string>{"mine.txt"});
    EXPECT_FALSE(scratch::exists(out + ".iso"));

    // Moves the folder away, so that in the second half the existing image alone stands in the way
    // of the run.
    ASSERT_EQ(::rename(out.c_str(), scratch.inWork("elsewhere").c_str()), 0);
    ASSERT_TRUE(scratch::writeText(out + ".iso", "an image"));
    EXPECT_EQ(makeMedium().status, 1);
    EXPECT_EQ(text(scratch::readFile(out + ".iso")), "an image");
    // The conflict over the image must be noticed before the folder is put in place, or half a
    // medium would be left.
    EXPECT_FALSE(scratch::exists(out));
}

}  // namespace

// ---------------------------------------------------------------- download

namespace {

const std::string HeadlessProgram = std::string(FV_BUILD_DIR) + "/fvsetup_headless";
const std::string BuiltFonts = std::string(FV_BUILD_DIR) + "/fonts";

// The names the archive carries, as unzip -l lists them (its order).
const std::vector<std::string> CarriedNames = {
    "SHA256SUMS",          "arial_14.fnt",   "arial_16.fnt",   "arial_18.fnt",           "arial_narrow_10.fnt",
    "arial_narrow_11.fnt", "readme_eng.txt", "readme_fra.txt", "trade_cond_24_bold.fnt", "trade_cond_28_bold.fnt",
    "update.dat"};

// A download of the source folder: OUT.exe with a stand-in for the Windows
// program, OUT.run with the headless program as the Linux one (so that the
// wizard runs without a display), the fonts of this build.
class FvpackDownload : public Fvpack {
protected:
    void SetUp() override {
        Fvpack::SetUp();
        writeSource();
        // The English readme is also the one that gets installed: installedProblem compares the
        // installed readme with this text.
        ASSERT_TRUE(scratch::writeText(source + "/readme_eng.txt", "The demo's readme\r\n"));
        ASSERT_TRUE(scratch::writeText(source + "/readme_fra.txt", "Le readme\r\n"));
        ASSERT_TRUE(scratch::writeFile(exe, scratch::randomBytes(5000, 1)));
    }

    ToolRun makeDownload() {
        return run({"download", source, out, "--exe", exe, "--fonts", BuiltFonts, "--linux", HeadlessProgram});
    }

    // OUT.run (as `program`) run alone in an empty folder, with `arguments`
    // and, for the wizard, an input script.
    ToolRun runAlone(const std::string& program, const std::string& arguments, const std::string& script = "") {
        // A fresh folder for each call, numbered from 1; a test looks into "alone-1" afterwards to
        // see that nothing was written beside the program.
        const std::string folder = scratch.makeFolder("alone-" + std::to_string(++runs));
        // The copy has another name and lies away from source and fonts, so what it installs has
        // to come from inside itself. Messages that name the program say setup.run.
        EXPECT_TRUE(scratch::writeFile(folder + "/setup.run", scratch::readFile(program)));
        EXPECT_EQ(::chmod((folder + "/setup.run").c_str(), 0755), 0);
        const std::string input = scratch.root() + "/input-" + std::to_string(runs) + ".txt";
        // Without a script of its own a run gets one that ends with exit 99. Should an unattended
        // run open the wizard, it would end that way and not hang, and the tests expect 0 or 2.
        EXPECT_TRUE(scratch::writeText(input, script.empty() ? "wait 5\nexit 99\n" : script));
        // The arguments are pasted into the script and split by the shell, while folder and input
        // file go in as $1 and $2. exec makes the status that comes back the program's own.
        return runProgram("sh", {"-c", "cd \"$1\" && FVSETUP_HEADLESS_INPUT=\"$2\" exec ./setup.run " + arguments, "sh",
                                 folder, input});
    }

    // Every installed file is its loose file.
    std::string installedProblem() {
        const std::string installed = scratch.inDriveC("fv00demo");
        // Collects the names of entries that are missing or differ, so a comparison with "" prints
        // which files are wrong. An empty file passes just when it can be read.
        std::string problems;
        for (int i = 0; i < FileTableSize; ++i) {
            std::string sub = FileTable[i].subfolder;
            std::replace(sub.begin(), sub.end(), '\\', '/');
            const Bytes want = isReadmeEntry(i) ? scratch::readFile(source + "/readme_eng.txt") : contents[i];
            bool readable = false;
            const Bytes got = scratch::readFile(installed + sub + FileTable[i].name, &readable);
            if (!readable || got != want) problems += std::string(FileTable[i].name) + " ";
        }
        return problems;
    }

    std::string exe = scratch.inWork("fvsetup.exe");
    std::string out = scratch.inWork("fv00demo");
    int runs = 0;
};

}  // namespace

// unzip lists and tests both files, 7z tests them, sha256sum -c checks
// their checksums and the carried SHA256SUMS; each member is the file it
// stands for, and the package the installer's own packer's.
TEST_F(FvpackDownload, CarriesTheFilesAsAZipThatUnzipAnd7zAndSha256sumAccept) {
    ToolRun made = makeDownload();
    ASSERT_EQ(made.status, 0) << made.err;
    // A package made by pack from the same loose files, to compare with the one carried inside the
    // downloads. It is written into source after the download was made.
    ASSERT_EQ(run({"pack", source}).status, 0);
    const Bytes packed = scratch::readFile(package);
    // A missing 7z fails the test here with a clear message; it is not skipped.
    ASSERT_EQ(runProgram("sh", {"-c", "command -v 7z"}).status, 0) << "7z (Debian's p7zip-full) is not installed";
    for (const std::string suffix : {".exe", ".run"}) {
        const std::string file = out + suffix;
        // -Z1 prints the bare names, one to a line, in the order of the archive's directory.
        ToolRun listed = runProgram("unzip", {"-Z1", file});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> names;
        for (std::size_t at = 0, end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1)
            names.push_back(listed.out.substr(at, end - at));
        EXPECT_EQ(names, CarriedNames) << suffix;
        ToolRun tested = runProgram("unzip", {"-t", file});
        EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
        EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;
        ToolRun seven = runProgram("7z", {"t", file});
        EXPECT_EQ(seven.status, 0) << seven.out << seven.err;
        EXPECT_TRUE(runProgram("unzip", {"-p", file, "update.dat"}).out == text(packed)) << suffix;
        EXPECT_EQ(runProgram("unzip", {"-p", file, "readme_fra.txt"}).out, "Le readme\r\n");
        EXPECT_TRUE(runProgram("unzip", {"-p", file, "trade_cond_28_bold.fnt"}).out ==
                    text(scratch::readFile(BuiltFonts + "/trade_cond_28_bold.fnt")));
        // The program's own bytes first.
        const Bytes whole = scratch::readFile(file), program = scratch::readFile(suffix == ".exe" ? exe : HeadlessProgram);
        // The program keeps its place at offset 0, where the system expects it when it starts the
        // file. Zip tools look for the directory from the end and so accept the bytes in front.
        EXPECT_TRUE(whole.size() > program.size() && std::equal(program.begin(), program.end(), whole.begin()));
        EXPECT_EQ(whole.size() % 8, 0u) << "a signature appended needs no padding";
        // The archive's records add less than 1% to the files it carries.
        std::size_t carried = 0;
        for (const std::string& name : CarriedNames) carried += runProgram("unzip", {"-p", file, name}).out.size();
        // The difference is what was added behind the program. The members are stored at nearly
        // their own size, and 1% is the allowance for headers and directory.
        EXPECT_LE(whole.size() - program.size(), carried + carried / 100) << suffix;
        ToolRun sum = runProgram("sh", {"-c", "cd \"$1\" && sha256sum -c \"$2\"", "sh", scratch.work(),
                                        std::string("fv00demo") + suffix + ".sha256"});
        EXPECT_EQ(sum.status, 0) << sum.out << sum.err;
        const std::string extracted = scratch.makeFolder(std::string("extracted") + suffix);
        ASSERT_EQ(runProgram("unzip", {"-q", file, "-d", extracted}).status, 0);
        ToolRun listSum =
            runProgram("sh", {"-c", "cd \"$1\" && sha256sum --strict -c SHA256SUMS", "sh", extracted});
        EXPECT_EQ(listSum.status, 0) << listSum.out << listSum.err;
        // sha256sum prints a line for each file it checks. Of the eleven carried names the list
        // itself is not in it, which leaves ten.
        EXPECT_EQ(lineCount(listSum.out), static_cast<int>(CarriedNames.size()) - 1) << listSum.out;
    }
    EXPECT_EQ(::access((out + ".run").c_str(), X_OK), 0);
}

// A failure leaves nothing at OUT.*, and fvpack replaces nothing.
TEST_F(FvpackDownload, AFailureLeavesNothing) {
    // One of the files to be made already exists. That alone has to stop the run, and the file
    // must keep its text.
    ASSERT_TRUE(scratch::writeText(scratch.inWork("fv00demo.run.sha256"), "mine"));
    EXPECT_EQ(makeDownload().status, 1);
    EXPECT_EQ(text(scratch::readFile(scratch.inWork("fv00demo.run.sha256"))), "mine");
    std::remove(scratch.inWork("fv00demo.run.sha256").c_str());
    // With the conflict gone, a missing loose file is the next cause of failure. Neither a
    // finished file nor a work folder may then remain.
    std::remove((source + "/kio.rgn").c_str());
    ToolRun r = makeDownload();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kio.rgn"), std::string::npos) << r.err;
    for (const std::string& name : scratch::list(scratch.work()))
        EXPECT_TRUE(name.rfind("fv00demo", 0) != 0 && name.find("fvpack-") == std::string::npos) << name;
}

// OUT.run alone in an empty folder installs from inside itself, by /S and
// through the wizard, every file its loose file; nothing is written beside
// it.
TEST_F(FvpackDownload, TheLinuxProgramAloneInstallsByUnattendedAndByTheWizard) {
    ASSERT_EQ(makeDownload().status, 0);
    ToolRun unattended = runAlone(out + ".run", "/S");
    EXPECT_EQ(unattended.status, 0) << unattended.err;
    // The unattended run reports one line per table entry, and the readme counts here because the
    // installer does place it.
    EXPECT_EQ(lineCount(unattended.out), FileTableSize);
    EXPECT_EQ(installedProblem(), "");
    EXPECT_EQ(scratch::list(scratch.root() + "/alone-1"), std::vector<std::string>{"setup.run"});

    // Removes the first installation, so the second check cannot pass on files left by the first.
    // The count also proves there was something to remove.
    ASSERT_TRUE(std::filesystem::remove_all(scratch.inDriveC("fv00demo")) > 0);
    // The script presses through the wizard. Its closing exit 99 comes into play just when Finish
    // has not ended the program, so a status of 0 means the wizard ended by itself.
    ToolRun wizard = runAlone(out + ".run", "",
                              "wait 2\npress Next >\nwait 2\npress Next >\nwait 60\npress Finish\nwait 20\nexit 99\n");
    EXPECT_EQ(wizard.status, 0) << wizard.err;
    EXPECT_NE(wizard.err.find("shell: open c:\\fv00demo\\readme.txt"), std::string::npos) << wizard.err;
    EXPECT_EQ(installedProblem(), "");
}

// A download cut short or with one byte changed anywhere in what it
// carries installs nothing: /S ends with exit code 2 and names the file,
// and the peers' tools see the damage too.
TEST_F(FvpackDownload, ADamagedDownloadInstallsNothing) {
    ASSERT_EQ(makeDownload().status, 0);
    const Bytes good = scratch::readFile(out + ".run");
    const int64_t size = static_cast<int64_t>(good.size());
    // Offsets beyond this length lie in the appended archive. The cases below must damage that
    // part and leave the program able to start.
    const int64_t program = static_cast<int64_t>(scratch::readFile(HeadlessProgram).size());
    // Where a member's bytes lie, as unzip tells them: its local header's
    // offset (unzip -v's listing does not give it; zipinfo -v does).
    auto memberAt = [&](const std::string& name) -> int64_t {
        ToolRun info = runProgram("zipinfo", {"-v", out + ".run", name});
        const std::size_t at = info.out.find("offset of local header from start of archive:");
        if (at == std::string::npos) return -1;
        // The searched text is 45 characters long and a space follows it, hence 46. A local header
        // has 30 fixed bytes and then the name, so the sum is the member's first data byte as long
        // as the header has no extra field.
        return std::stoll(info.out.substr(at + 46)) + 30 + static_cast<int64_t>(name.size());
    };
    struct Case {
        std::string name;
        bool cut;        // cut to `at` bytes; else one byte changed at `at`
        int64_t at;
        // Empty where the damage hits the archive's own records or the list of checksums, or cuts
        // the file: no single member can be blamed then, and the general message is enough.
        std::string names;  // what /S's line names
    };
    // The offsets come from the file just made. The -12 falls before the ten letters of
    // "update.dat" into the fixed part of its local header, and 22 is the size of a zip end record
    // without a comment, so 60 bytes further forward aims at the directory.
    const std::vector<Case> cases = {
        {"PackagePayload", false, memberAt("update.dat") + 200, "update.dat in "},
        {"PackageLastByte", false, memberAt("update.dat") + static_cast<int64_t>(packageSize()) - 1, "update.dat in "},
        {"Font", false, memberAt("arial_16.fnt") + 100, "arial_16.fnt in "},
        {"Readme", false, memberAt("readme_eng.txt") + 3, "readme_eng.txt in "},
        {"List", false, memberAt("SHA256SUMS") + 5, ""},
        {"LocalHeader", false, memberAt("update.dat") - 12, ""},
        {"Directory", false, size - 22 - 60, ""},
        {"EndRecord", false, size - 12, ""},
        {"CutByOneByte", true, size - 1, ""},
        {"CutInTheDirectory", true, size - 100, ""},
        {"CutInThePackage", true, memberAt("update.dat") + 1000, ""},
        {"CutJustAfterTheProgram", true, program + 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the table: an offset inside the program or past the end would test something
        // else. It also stops a negative offset from being used as an index.
        ASSERT_GT(c.at, program);
        ASSERT_LT(c.at, size);
        Bytes bytes = good;
        // A cut drops the tail; otherwise one bit is flipped, which changes the byte whatever its
        // value was.
        if (c.cut)
            bytes.resize(static_cast<std::size_t>(c.at));
        else
            bytes[static_cast<std::size_t>(c.at)] ^= 0x20;
        const std::string damaged = scratch.inWork("damaged.run");
        ASSERT_TRUE(scratch::writeFile(damaged, bytes));
        // The peers' tools see it: unzip -t refuses the archive, or the
        // carried list refuses a member.
        const bool unzipRefuses = runProgram("unzip", {"-tq", damaged}).status != 0;
        const std::string extracted = scratch.makeFolder("x-" + c.name);
        // The result is ignored, since unzip may fail on a damaged archive and still write some
        // members. What it wrote is judged by the carried list next.
        runProgram("unzip", {"-q", damaged, "-d", extracted});
        const bool listRefuses =
            runProgram("sh", {"-c", "cd \"$1\" && sha256sum --strict -c SHA256SUMS", "sh", extracted}).status != 0;
        // For a changed byte, at least one of the two tools has to object. The cut cases are
        // exempt from this check but not from the installer's below.
        EXPECT_TRUE(c.cut || unzipRefuses || listRefuses);

        // Clears the drive before the run, so the empty listing at the end speaks for this case
        // alone.
        std::filesystem::remove_all(scratch.inDriveC("fv00demo"));
        ToolRun r = runAlone(damaged, "/S");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("Source file damaged: " + c.names), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("setup.run"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("a new copy of the download"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        // The whole drive has to be empty and not just the installation folder, so the damage must
        // be found before the first file or folder is made.
        EXPECT_TRUE(scratch::list(scratch.driveC()).empty()) << "something was written";
    }
}

// --gpg-key: OUT.run.asc, a detached signature by gpg that gpg --verify
// accepts with the signer's key in a keyring of the test's own, and
// refuses for a changed byte. --sign of a file that is no Windows program
// fails and leaves nothing.
TEST_F(FvpackDownload, SignsTheLinuxProgramWithGpgAndRefusesToSignWhatIsNoWindowsProgram) {
    const std::string keyring = scratch.makeFolder("gnupg");
    // gpg complains about a home folder that others can open. GNUPGHOME is set in this process, so
    // the gpg that fvpack starts inherits the same keyring.
    ASSERT_EQ(::chmod(keyring.c_str(), 0700), 0);
    ::setenv("GNUPGHOME", keyring.c_str(), 1);
    // An empty passphrase together with --batch keeps gpg from asking questions, here and when
    // fvpack signs.
    ToolRun key = runProgram("gpg", {"--batch", "--passphrase", "", "--quick-generate-key",
                                     "Fieldvane Test <test@example.org>", "default", "default", "never"});
    ASSERT_EQ(key.status, 0) << key.err;
    ToolRun made = run({"download", source, out, "--exe", exe, "--fonts", BuiltFonts, "--linux", HeadlessProgram,
                        "--gpg-key", "test@example.org"});
    ASSERT_EQ(made.status, 0) << made.err;
    ToolRun verified = runProgram("gpg", {"--batch", "--verify", out + ".run.asc", out + ".run"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.err.find("Good signature from \"Fieldvane Test <test@example.org>\""), std::string::npos)
        << verified.err;
    EXPECT_NE(text(scratch::readFile(out + ".run.asc")).find("-----BEGIN PGP SIGNATURE-----"), std::string::npos);
    Bytes bytes = scratch::readFile(out + ".run");
    // Flips a bit near the end, in the part behind the program, to show that the signature covers
    // the appended archive as well.
    bytes[bytes.size() - 100] ^= 1;
    ASSERT_TRUE(scratch::writeFile(scratch.inWork("changed.run"), bytes));
    EXPECT_NE(runProgram("gpg", {"--batch", "--verify", out + ".run.asc", scratch.inWork("changed.run")}).status, 0);
    runProgram("gpgconf", {"--kill", "gpg-agent"});  // the agent gpg started for the test's keyring

    const std::string ca = scratch.makeFolder("ca");
    // A self-signed certificate with its key, so the signing step has usable material and the
    // refusal must come from the random bytes that stand in for the program.
    ASSERT_EQ(runProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + "/key.pem",
                                     "-out", ca + "/cert.pem", "-days", "2", "-subj", "/CN=Test"})
                  .status,
              0);
    // Another OUT name, because the files of the first download still exist and would themselves
    // make the run fail.
    const std::string other = scratch.inWork("other");
    ToolRun refused = run({"download", source, other, "--exe", exe, "--fonts", BuiltFonts, "--linux", HeadlessProgram,
                           "--sign", ca + "/cert.pem", ca + "/key.pem"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("osslsigncode could not sign other.exe"), std::string::npos) << refused.err;
    // The failure comes late, when parts of the download have already been made. None of them may
    // show under the new name, and no work folder may stay.
    for (const std::string& name : scratch::list(scratch.work()))
        EXPECT_TRUE(name.rfind("other", 0) != 0 && name.find("fvpack-") == std::string::npos) << name;
}
