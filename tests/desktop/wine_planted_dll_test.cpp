// The Windows program (fvsetup.exe) under Wine beside DLLs an attacker laid
// in its folder, as a browser drops files into Downloads: one for each name
// Windows' own DLLs load on demand (planted_dlls.h, built by the Windows
// build; each leaves a marker file beside itself when loaded), with Wine's
// loader told to prefer DLLs on disk as Windows does ("name=n,b"). Neither
// the wizard (started, read by a screen reader, closed) nor an unattended
// install loads any of them, and the install goes on as ever.
//
// The planting itself is shown to work in the same folder and prefix first:
// a control program that imports every planted DLL leaves every marker. And
// Wine's own DLLs import some of these names where Windows' do not (Wine 8's
// USER32 imports VERSION at every program's start, before any of the
// program's code runs): a reference program that imports only what
// fvsetup.exe imports shows which markers are Wine's, and those names are
// left out of the check (the test prints them). Their planted DLLs are taken
// away before fvsetup.exe starts: Wine's DLLs call functions in them that a
// planted stand-in lacks, which would end any program.
//
// Like wine_test.cpp, the Windows build is named by FVSETUP_WINDOWS_BUILD
// (built with --tests); without it the tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/package.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/wine_session.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

// Every DLL that system DLLs load on demand and the setup must take from the
// system folder alone.
const char* const PlantedNames[] = {"uxtheme", "dwmapi",  "version", "cryptbase", "userenv", "setupapi",
                                    "apphelp", "propsys", "profapi", "ntmarta",   "clbcatq", "oleacc"};

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
    return out.empty() ? "(none)" : out;
}

class WinePlantedDlls : public ::testing::Test, protected WineDesktop {
protected:
    void SetUp() override {
        openWine();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"planted_import.exe", "reference_imports.exe", "msaa_client.exe"})
            ASSERT_TRUE(fs::exists(tests() + "/" + program)) << "the Windows build has no test programs";
        std::string overrides;
        for (const char* name : PlantedNames) {
            ASSERT_TRUE(fs::exists(tests() + "/planted/" + name + ".dll")) << name;
            overrides += (overrides.empty() ? "" : ",") + std::string(name);
        }
        environment.set("WINEDLLOVERRIDES", overrides + "=n,b");
        restoreDriveCAtClose();

        // The medium's folder: its files, the program, and the planted DLLs.
        ASSERT_EQ(makeSourceFolder(source).exitCode, 0);
        fs::copy_file(build + "/fvsetup.exe", source + "/fvsetup.exe");
        for (const char* name : PlantedNames)
            fs::copy_file(tests() + "/planted/" + name + ".dll", source + "/" + name + ".dll");
    }

    void TearDown() override {
        if (session != nullptr) closeWine();
    }

    std::string tests() const { return build + "/tests/desktop"; }

    // The planted DLLs that left a marker, which are then removed.
    std::set<std::string> takeMarkers() {
        std::set<std::string> loaded;
        for (const char* name : PlantedNames) {
            const std::string marker = source + "/" + name + ".dll.loaded";
            if (fs::exists(marker)) loaded.insert(name);
            fs::remove(marker);
        }
        return loaded;
    }

    // A program of the Windows build, copied beside the planted DLLs and run
    // there to its end.
    std::optional<int> runBesideThem(const std::string& program) {
        fs::copy_file(tests() + "/" + program, source + "/" + program, fs::copy_options::overwrite_existing);
        Child child({build + "/wine-run", source + "/" + program}, environment, source);
        return child.waitForExit();
    }

    // The control and the reference: every planted DLL is found where it
    // lies, and the names Wine's own DLLs load from there (returned) are
    // known before fvsetup.exe runs.
    std::set<std::string> wineOwnLoads() {
        EXPECT_EQ(takeMarkers(), std::set<std::string>{}) << "markers before any program ran";
        EXPECT_EQ(runBesideThem("planted_import.exe"), 0);
        const std::set<std::string> control = takeMarkers();
        EXPECT_EQ(control, std::set<std::string>(std::begin(PlantedNames), std::end(PlantedNames)))
            << "the control program did not load every planted DLL: the planting does not work";
        EXPECT_EQ(runBesideThem("reference_imports.exe"), 0);
        const std::set<std::string> wineOwn = takeMarkers();
        std::printf("planted DLLs Wine's own DLLs load (left out of the check): %s\n", joined(wineOwn).c_str());
        // OLEACC, which the program once imported itself, stays checked.
        EXPECT_EQ(wineOwn.count("oleacc"), 0u);
        for (const std::string& name : wineOwn) fs::remove(source + "/" + name + ".dll");
        return wineOwn;
    }

    // The planted DLLs fvsetup.exe loaded beyond Wine's own.
    std::set<std::string> loadedBeyond(const std::set<std::string>& wineOwn) {
        std::set<std::string> ours;
        for (const std::string& name : takeMarkers())
            if (wineOwn.count(name) == 0) ours.insert(name);
        return ours;
    }

    ScratchFolder scratch;
    const std::string source = scratch.file("source");
};

TEST_F(WinePlantedDlls, TheWizardShownAndReadByAScreenReaderLoadsNoneOfThem) {
    const std::set<std::string> wineOwn = wineOwnLoads();
    ASSERT_FALSE(HasFailure());

    program = std::make_unique<Child>(std::vector<std::string>{build + "/wine-run", source + "/fvsetup.exe"},
                                      environment, source);
    const unsigned long window = session->waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u) << program->errors() << session->describe();
    session->run({"wmctrl", "-i", "-a", windowId(window)});
    // A screen reader asks for the client object (WM_GETOBJECT) and reads
    // the folder page from it.
    std::string read;
    EXPECT_TRUE(eventually([&] {
        const CommandResult result = wine({tests() + "/msaa_client.exe", "tree"});
        read = result.output;
        return result.exitCode == 0 && read.find("Next >") != std::string::npos;
    })) << read;
    ASSERT_EQ(session->run({"wmctrl", "-i", "-c", windowId(window)}).exitCode, 0);
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();

    EXPECT_EQ(joined(loadedBeyond(wineOwn)), "(none)");
}

TEST_F(WinePlantedDlls, AnUnattendedInstallLoadsNoneOfThemAndInstallsEveryFile) {
    const std::set<std::string> wineOwn = wineOwnLoads();
    ASSERT_FALSE(HasFailure());

    program = std::make_unique<Child>(
        std::vector<std::string>{build + "/wine-run", source + "/fvsetup.exe", "/S"}, environment, source);
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();
    EXPECT_EQ(program->outputLines().size(), static_cast<std::size_t>(FileTableSize));
    expectInstalledFrom((driveC() / "fv00demo").string(), source);

    EXPECT_EQ(joined(loadedBeyond(wineOwn)), "(none)");
}

#endif  // FV_HAVE_FONTS

}  // namespace
