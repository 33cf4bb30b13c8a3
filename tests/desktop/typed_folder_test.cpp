// The real program on a desktop, started from a source folder whose name
// holds Cyrillic, Japanese and accented Latin letters, with a folder typed
// on the keyboard: xdotool types UTF-8 text, SDL hands it on as UTF-8, and
// the program keeps the letters Windows-1252 has (its fonts draw them) and
// ignores the others. The files land under the typed letters in UTF-8, and
// the viewer opens the readme from the destination folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

// What is typed over the default folder's end.
constexpr const char* Typed = "\\Demonstração Демо Œ€";

// The program on its folder page, started in a source folder named in three
// scripts.
class FvsetupTypedFolder : public ::testing::Test, protected StartedProgram {
protected:
    void SetUp() override {
        if (!openSession() || !makeSite("Загрузки 表示 José")) return;
        // The viewer notes the folder it was started in, then what it opens.
        writeFile(site->scratch.file("bin/xdg-open"),
                  "#!/bin/sh\nprintf '%s\\n%s\\n' \"$(pwd -P)\" \"$*\" >>" + site->scratch.file("opened") + "\n",
                  true);
        // A desktop's UTF-8 locale; xdotool reads its text in the locale's
        // encoding. (The program gets the same letters in the C locale too.)
        site->environment.set("LC_ALL", "C.UTF-8");
        ASSERT_TRUE(session->bindKeysFor(Typed));
        if (startProgram(site->environment, site->source)) waitForFirstPage();
    }
};

TEST_F(FvsetupTypedFolder, LettersOfTheCodePageInstallUnderTheirUtf8Names) {
    const ScratchFolder& scratch = site->scratch;
    const std::string& source = site->source;
    const Environment& environment = site->environment;
    const std::string typed = Typed;

    // (xdotool types a capital accented letter as its small one: X takes a
    // key it binds to one letter alone as that letter's small form.)
    ASSERT_EQ(runCommand({"xdotool", "windowactivate", "--sync", windowId(window)}, environment).exitCode, 0);
    ASSERT_EQ(runCommand({"xdotool", "type", "--delay", "30", typed}, environment).exitCode, 0);
    // Tab to Next, Enter: the folder is made as typed, and the ready page
    // shows with its Next focused.
    ASSERT_TRUE(session->sendKeys(window, {"Tab", "Return"}));
    const std::string installed = scratch.file("drive-c/fv00demo/Demonstração  Œ€");
    const auto made = [&] {
        std::string names;
        if (fs::is_directory(scratch.file("drive-c/fv00demo")))
            for (const fs::directory_entry& entry : fs::directory_iterator(scratch.file("drive-c/fv00demo")))
                names += "[" + entry.path().filename().string() + "]";
        return names;
    };
    ASSERT_TRUE(eventually([&] { return fs::is_directory(installed); })) << program->errors() << "\nmade: " << made();
    EXPECT_EQ(made(), "[Demonstração  Œ€]");

    ASSERT_TRUE(session->sendKeys(window, {"Return"}));
    ASSERT_TRUE(eventually([&] { return fs::exists(installed + "/readme.txt"); })) << program->errors();
    // Enter presses Finish once the completed page shows (before that it
    // does nothing).
    EXPECT_TRUE(eventually([&] {
        session->sendKeys(window, {"Return"});
        return !program->running();
    }));
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();

    expectInstalledFrom(installed, source);
    ASSERT_TRUE(eventually([&] { return fs::exists(scratch.file("opened")); }));
    EXPECT_EQ(readFile(scratch.file("opened")), installed + "\n" + installed + "/readme.txt\n");
}

#endif  // FV_HAVE_FONTS

}  // namespace
