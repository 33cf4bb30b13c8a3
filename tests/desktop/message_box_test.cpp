// Message boxes without a display: every message reaches standard error,
// whether or not zenity is installed. SDL hands a box to zenity where it is
// on the PATH, and zenity without a display fails while SDL reports success;
// the program must not lose the message to that. Both Linux programs: the
// one the tests build and the medium's.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

namespace fs = std::filesystem;

enum class Zenity { OnPath, Absent };

struct Message {
    const char* name;
    std::vector<std::string> arguments;  // after the program
    bool withSourceFiles;                // the loose files and fonts in the folder
    std::vector<std::string> expectedLines;
};

// The lines each start writes without a display, in order: after -pack the
// program still opens its graphics, which fail.
const Message Messages[] = {
    {"Packed", {"-pack"}, true, {"Setup: Packed files successfully !", "Error: Unable to open graphics"}},
    {"PackFailed", {"-pack"}, false, {"Setup: Unable to pack files", "Error: Unable to open graphics"}},
    {"NoGraphics", {}, true, {"Error: Unable to open graphics"}},
};

struct Program {
    const char* name;
    const char* path;
};

const Program Programs[] = {
    {"Tests", FV_SETUP},
#ifdef FV_SETUP_MEDIUM
    {"Medium", FV_SETUP_MEDIUM},
#endif
};

// Case names for gtest's listing, instead of the records' bytes.
void PrintTo(const Message& message, std::ostream* out) { *out << message.name; }
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }
void PrintTo(Zenity zenity, std::ostream* out) { *out << (zenity == Zenity::OnPath ? "zenity on PATH" : "no zenity"); }

class MessageWithoutDisplay : public ::testing::TestWithParam<std::tuple<Message, Program, Zenity>> {};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    return result;
}

TEST_P(MessageWithoutDisplay, IsWrittenToStandardError) {
    const auto& [message, program, zenity] = GetParam();
    ScratchFolder scratch;
    const std::string folder = scratch.file("source");
    fs::create_directories(folder);
    if (message.withSourceFiles) writeSourceFiles(folder);

    Environment environment;
    environment.withoutDisplay();
    environment.set("FVSETUP_DRIVE_C", scratch.path());
    // As in a user's session: SDL's look for a Wayland display then fails
    // without a word of its own.
    environment.set("XDG_RUNTIME_DIR", scratch.path());
    if (zenity == Zenity::OnPath) {
        if (!fs::exists("/usr/bin/zenity")) GTEST_SKIP() << "zenity is not installed (scripts/install-deps)";
        environment.set("PATH", "/usr/bin:/bin");
    } else {
        fs::create_directories(scratch.file("bin"));
        environment.set("PATH", scratch.file("bin"));
    }

    std::vector<std::string> arguments{program.path};
    arguments.insert(arguments.end(), message.arguments.begin(), message.arguments.end());
    Child child(arguments, environment, folder);
    EXPECT_EQ(child.waitForExit(), 0);
    EXPECT_EQ(lines(child.errors()), message.expectedLines);
}

INSTANTIATE_TEST_SUITE_P(, MessageWithoutDisplay,
                         ::testing::Combine(::testing::ValuesIn(Messages), ::testing::ValuesIn(Programs),
                                            ::testing::Values(Zenity::OnPath, Zenity::Absent)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name +
                                    (std::get<2>(info.param) == Zenity::OnPath ? "WithZenity" : "WithoutZenity");
                         });

}  // namespace
