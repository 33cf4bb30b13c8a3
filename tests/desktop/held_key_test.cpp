// A held key on the Linux desktop: the X server's auto-repeat reaches the
// program through SDL's repeat flag. A held letter keeps typing into the
// folder, but held Enter presses a button only once: it leaves the folder
// page and stops at the ready page, whose Next waits for a new press.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

// Holds a key down for 1.5 s, long past the server's auto-repeat delay
// (660 ms, then a repeat every 40 ms).
bool holdKey(const XSession& session, unsigned long window, const std::string& key) {
    if (session.run({"xdotool", "windowactivate", "--sync", windowId(window)}).exitCode != 0) return false;
    return session.run({"xdotool", "keydown", key, "sleep", "1.5", "keyup", key}).exitCode == 0;
}

class FvsetupHeldKey : public ProgramOnFirstPage {};

TEST_F(FvsetupHeldKey, AHeldLetterRepeatsButHeldEnterPressesOnce) {
    // A held "x" types many x: the folder that Next makes shows them. That
    // the repeats arrive at all is what makes the rest mean anything.
    ASSERT_TRUE(holdKey(*session, window, "x"));
    // Tab to Next, then Enter held: its first key-down presses Next (the
    // folder is made, the ready page shows), its repeats press nothing, so
    // the ready page's Next under the same key stays unpressed.
    ASSERT_TRUE(session->sendKeys(window, {"Tab"}));
    ASSERT_TRUE(holdKey(*session, window, "Return"));
    std::string made;
    ASSERT_TRUE(eventually([&] {
        for (const auto& entry : fs::directory_iterator(site->drive))
            if (entry.path().filename().string().rfind("fv00demoxxx", 0) == 0) made = entry.path().string();
        return !made.empty();
    })) << "no folder with the repeated letter\n" << program->errors();
    // Long enough for an install of these small files to have begun.
    ASSERT_EQ(session->run({"sleep", "1"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(made + "/data")) << "held Enter started the install";
    EXPECT_FALSE(fs::exists(made + "/readme.txt"));
    EXPECT_TRUE(program->running());

    // A new press does start it.
    ASSERT_TRUE(session->sendKeys(window, {"Return"}));
    EXPECT_TRUE(eventually([&] { return fs::exists(made + "/readme.txt"); })) << program->errors();
    ASSERT_TRUE(session->sendKeys(window, {"Escape"}));
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();
}

#endif  // FV_HAVE_FONTS

}  // namespace
