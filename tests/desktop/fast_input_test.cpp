// Input as fast as a quick typist or a light click gives it, on the real
// program under Xvfb: while the folder page only waits for the user the
// program sleeps, and every key and every click that comes during or between
// its frames must still count. The folder the program then makes shows what
// it took.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

// Forty characters: letters (a doubled one among them) and digits, narrow
// enough that "c:\fv00demo" and all of them fit the folder text box.
constexpr const char* FastText = "quickbrownfoxjumpsoverthelazydogg1234567";
static_assert(std::char_traits<char>::length(FastText) == 40);

// The folder page of the program started in a folder that holds its fonts,
// with drive C: in a folder of its own.
class FastInput : public ::testing::Test, protected StartedProgram {
protected:
    void SetUp() override {
        if (!openSession()) return;
        fs::create_directories(source());
        copyFonts(source());
        fs::create_directories(drive());
        Environment environment = session->environment();
        environment.set("FVSETUP_DRIVE_C", drive());
        if (!startProgram(environment, source()) || !waitForFirstPage()) return;
        ASSERT_EQ(session->run({"xdotool", "windowactivate", "--sync", windowId(window)}).exitCode, 0);
    }

    std::string source() const { return folder.file("source"); }
    std::string drive() const { return folder.file("drive-c"); }

    // Presses Next, the right-hand button of the row, holding the left
    // button for the given time (xdotool's sleep, in seconds).
    bool clickNext(const std::string& held) const { return clickRightButton(held); }

    // The folders Next has made on drive C:.
    std::vector<std::string> madeFolders() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(drive())) names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(FastInput, FortyCharactersTypedFiveMillisecondsApartAllReachTheFolder) {
    ASSERT_EQ(session->run({"xdotool", "type", "--delay", "5", FastText}).exitCode, 0);
    // Next makes the folder as typed.
    ASSERT_TRUE(clickNext("0.1"));
    ASSERT_TRUE(eventually([&] { return !madeFolders().empty(); })) << program->errors();
    EXPECT_EQ(madeFolders(), std::vector<std::string>{std::string("fv00demo") + FastText});
    EXPECT_TRUE(program->running());
}

TEST_F(FastInput, AClickHeldFiveMillisecondsPressesNext) {
    ASSERT_TRUE(clickNext("0.005"));
    ASSERT_TRUE(eventually([&] { return !madeFolders().empty(); })) << program->errors();
    EXPECT_EQ(madeFolders(), std::vector<std::string>{"fv00demo"});
    EXPECT_TRUE(program->running());
}

#endif  // FV_HAVE_FONTS

}  // namespace
