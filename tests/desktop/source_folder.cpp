#include "tests/desktop/source_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "files/package.h"

namespace desktop {

namespace fs = std::filesystem;

std::string looseContent(int entry) {
    std::string bytes;
    const std::size_t size = 2000 + static_cast<std::size_t>(entry) * 7919;
    uint32_t state = 91u + static_cast<uint32_t>(entry);
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

namespace {

// A font file's first four bytes are its line height, little-endian.
int fontHeightOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
}

// "\data\" as a host path: "/data/".
std::string hostSubfolder(const char* subfolder) {
    std::string s = subfolder;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

}  // namespace

int buttonRowY(const std::string& fontFolder) {
    const int titleHeight =
        fontHeightOf(fontFolder + "/trade_cond_24_bold.fnt") + fontHeightOf(fontFolder + "/arial_14.fnt");
    const int panelHeight = 2 * (480 - titleHeight) / 3;
    return (480 - panelHeight) / 2 + panelHeight - 20;
}

int buttonRowMiddleY(const std::string& fontFolder) { return buttonRowY(fontFolder) + 10; }

void copyFonts(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(FV_FONTS_DIR))
        if (entry.path().extension() == ".fnt") fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename());
}

void writeSourceFiles(const std::string& folder) {
    fs::create_directories(folder);
    copyFonts(folder);
    for (int entry = 0; entry < FileTableSize; ++entry) {
        const std::string name = FileTable[entry].name;
        if (isReadmeEntry(entry) || fs::exists(folder + "/" + name)) continue;  // the fonts are there already
        writeFile(folder + "/" + name, looseContent(entry));
    }
    writeFile(folder + "/readme_eng.txt", "Fieldvane 00/01 Demo readme\n");
}

#ifdef FV_PAGESNAP
bool snapPages(const std::string& folder) {
    copyFonts(folder);
    fs::create_directories(folder + "/pages");
    Environment noDisplay;
    noDisplay.withoutDisplay();
    Child snap({FV_PAGESNAP, "pages"}, noDisplay, folder);
    return snap.waitForExit() == 0;
}

std::optional<Image> headlessPage(const std::string& name) {
    ScratchFolder snaps;
    if (!snapPages(snaps.path())) return std::nullopt;
    return readImage(snaps.file("pages/" + name + ".png"));
}
#endif

PackRun makeSourceFolder(const std::string& folder) {
    writeSourceFiles(folder);
    Environment noDisplay;
    noDisplay.withoutDisplay();
    Child packer({FV_SETUP, "-pack"}, noDisplay, folder);
    PackRun run;
    run.exitCode = packer.waitForExit();
    run.errors = packer.errors();
    return run;
}

void prepareInstall(const ScratchFolder& scratch, Environment& environment) {
    fs::create_directories(scratch.file("drive-c"));
    environment.set("FVSETUP_DRIVE_C", scratch.file("drive-c"));
    fs::create_directories(scratch.file("bin"));
    writeFile(scratch.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >>" + scratch.file("opened") + "\n", true);
    const char* path = std::getenv("PATH");
    environment.set("PATH", scratch.file("bin") + ":" + (path ? path : ""));
}

void expectInstalledFrom(const std::string& installed, const std::string& source,
                         const std::function<std::string(int entry)>& sourceOf) {
    for (int entry = 0; entry < FileTableSize; ++entry) {
        const std::string name = FileTable[entry].name;
        std::string from = sourceOf ? sourceOf(entry) : std::string();
        if (from.empty()) from = source + "/" + (isReadmeEntry(entry) ? std::string("readme_eng.txt") : name);
        const std::string to = installed + hostSubfolder(FileTable[entry].subfolder) + name;
        EXPECT_EQ(readFile(to), readFile(from)) << to;
    }
}

InstallSite::InstallSite(const Environment& base, const std::string& sourceName)
    : source(scratch.file(sourceName)), environment(base) {
    packed = makeSourceFolder(source);
    prepareInstall(scratch, environment);
}

void InstallSite::expectInstalledAndReadmeOpened() const {
    expectInstalledFrom(installed(), source);
    EXPECT_TRUE(eventually([&] { return fs::exists(scratch.file("opened")); }));
    EXPECT_EQ(readFile(scratch.file("opened")), installed() + "/readme.txt\n");
}

namespace {

// True while the test may go on: neither skipped nor failed fatally.
bool goingOn() { return !::testing::Test::IsSkipped() && !::testing::Test::HasFatalFailure(); }

}  // namespace

bool StartedProgram::startFromSite(const std::string& screen) {
    return openSession(screen) && makeSite() && startProgram(site->environment, site->source) && waitForFirstPage();
}

bool StartedProgram::openSession(const std::string& screen) {
    if (!xvfbInstalled()) {
        [] { GTEST_SKIP() << "Xvfb is not installed"; }();
        return false;
    }
    session = std::make_unique<XSession>(screen);
    [&] { ASSERT_EQ(session->failure(), ""); }();
    return goingOn();
}

bool StartedProgram::makeSite(const std::string& sourceName) {
    site = std::make_unique<InstallSite>(session->environment(), sourceName);
    [&] { ASSERT_EQ(site->packed.exitCode, 0) << site->packed.errors; }();
    return goingOn();
}

bool StartedProgram::startProgram(const Environment& environment, const std::string& workingFolder,
                                  const std::vector<std::string>& command) {
    program = std::make_unique<Child>(command.empty() ? std::vector<std::string>{FV_SETUP} : command, environment,
                                      workingFolder);
    window = session->waitForWindow(WindowTitle);
    [&] {
        ASSERT_NE(window, 0u) << "running: " << program->running() << "\n"
                              << program->errors() << session->describe();
    }();
    return goingOn();
}

bool StartedProgram::waitForFirstPage() {
    [&] {
        ASSERT_TRUE(eventually([&] {
            return (firstPage = session->screenshot(window)).has_value() && firstPage->at(320, 200).red > 150;
        })) << program->errors();
    }();
    return goingOn();
}

#ifdef FV_PAGESNAP
bool StartedProgram::waitForCompletedPage(int scale) {
    [&] {
        std::optional<Image> completed = headlessPage("completed");
        ASSERT_TRUE(completed.has_value());
        if (scale > 1) completed = enlarged(*completed, scale);
        ASSERT_TRUE(eventually([&] {
            const std::optional<Image> shot = session->screenshot(window);
            return shot.has_value() && differenceAt5Bits(*shot, *completed).empty();
        })) << "the completed page did not show\n" << program->errors();
    }();
    return goingOn();
}

#endif

bool StartedProgram::clickRightButton(const std::string& held) const {
    return session->click(window, RightButtonX, buttonRowMiddleY(FV_FONTS_DIR), held);
}

bool enlargeLastEntry(const std::string& package, int32_t bytes) {
    const std::string original = readFile(package);
    if (original.size() < static_cast<std::size_t>(PackageHeaderSize)) return false;
    PackageHeader header;
    decodePackageHeader(reinterpret_cast<const unsigned char*>(original.data()), header);
    const int64_t last = payloadOffset(header, FileTableSize - 1);
    if (last < 0 || static_cast<std::size_t>(last) > original.size()) return false;
    header.lengths[FileTableSize - 1] = bytes;
    unsigned char encoded[PackageHeaderSize];
    encodePackageHeader(header, encoded);
    std::ofstream out(package, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(encoded), PackageHeaderSize);
    out.write(original.data() + PackageHeaderSize, static_cast<std::streamsize>(last - PackageHeaderSize));
    // The new payload: a hole up to its last byte.
    out.seekp(last + int64_t{bytes} - 1);
    out.put('\0');
    return out.good();
}

bool enlargeFirstEntry(const std::string& package, int32_t bytes) {
    const std::string original = readFile(package);
    if (original.size() < static_cast<std::size_t>(PackageHeaderSize)) return false;
    PackageHeader header;
    decodePackageHeader(reinterpret_cast<const unsigned char*>(original.data()), header);
    const int64_t rest = payloadOffset(header, 1);
    if (rest < 0 || static_cast<std::size_t>(rest) > original.size()) return false;
    header.lengths[0] = bytes;
    unsigned char encoded[PackageHeaderSize];
    encodePackageHeader(header, encoded);
    std::ofstream out(package, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(encoded), PackageHeaderSize);
    out.seekp(PackageHeaderSize + int64_t{bytes});
    out.write(original.data() + rest, static_cast<std::streamsize>(original.size() - static_cast<std::size_t>(rest)));
    return out.good();
}

}  // namespace desktop
