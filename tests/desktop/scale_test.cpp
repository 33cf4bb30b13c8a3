// The picture at a whole-number scale on a dense screen: the rule that
// chooses the scale, and the real program under Xvfb at FVSETUP_SCALE=2,
// whose window must show exactly the picture of scale 1 with every pixel
// doubled and must be driven by the mouse in screen pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "os/display_scale.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

// The window of 640 by 480 with the back-end's frame (3) and caption (19).
constexpr int OuterWidth = 646;
constexpr int OuterHeight = 505;

TEST(DisplayScale, RequestedValues) {
    struct Case {
        const char* value;
        int scale;
    };
    const Case cases[] = {
        {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {nullptr, 0}, {"", 0},  {"0", 0},
        {"5", 0}, {"-2", 0}, {"2x", 0}, {" 2", 0}, {"22", 0}, {"2.0", 0}, {"two", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(display::requestedScale(c.value), c.scale) << (c.value ? c.value : "null");
}

TEST(DisplayScale, ChosenFromDpiAndWorkArea) {
    struct Case {
        const char* requested;
        float dpi;
        int workWidth, workHeight;
        int scale;
    };
    const Case cases[] = {
        {nullptr, 96, 3840, 2160, 1},     // 96 DPI asks for 1, however much room
        {nullptr, 0, 3840, 2160, 1},      // unknown DPI
        {nullptr, -1, 3840, 2160, 1},
        {nullptr, 191, 3840, 2160, 1},    // rounded down
        {nullptr, 192, 3840, 2110, 2},    // a 200% desktop
        {nullptr, 288, 3840, 2110, 3},
        {nullptr, 288, 2560, 1400, 2},    // the work area holds only two
        {nullptr, 192, 1920, 1000, 1},    // 1010 rows do not fit in 1000
        {nullptr, 192, 1292, 1010, 2},    // exactly fits
        {nullptr, 192, 1291, 1010, 1},
        {nullptr, 960, 7680, 4320, 4},    // never more than 4
        {nullptr, 192, 600, 400, 1},      // too small even for 1: still 1
        {"3", 96, 1024, 768, 3},          // asked for: as it is, fitting or not
        {"1", 288, 3840, 2160, 1},
        {"9", 288, 3840, 2160, 3},        // not a valid request: the rule
        {"", 192, 1920, 1080, 2},         // empty counts as unset
    };
    for (const Case& c : cases)
        EXPECT_EQ(display::chooseScale(c.requested, c.dpi, c.workWidth, c.workHeight, OuterWidth, OuterHeight),
                  c.scale)
            << (c.requested ? c.requested : "null") << " " << c.dpi << " " << c.workWidth << "x" << c.workHeight;
}

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

// Room for the window at scale 2 with its frame.
constexpr const char* LargeScreen = "1600x1200x24";

// Every pixel an n by n block.
Image enlarged(const Image& picture, int n) {
    Image big;
    big.width = picture.width * n;
    big.height = picture.height * n;
    big.rgb.resize(static_cast<std::size_t>(big.width) * big.height * 3);
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x)
            for (int c = 0; c < 3; ++c)
                big.rgb[(static_cast<std::size_t>(y) * big.width + x) * 3 + c] =
                    picture.rgb[(static_cast<std::size_t>(y / n) * picture.width + x / n) * 3 + c];
    return big;
}

// The source folder: the fonts, loose files of the demo, the readme, and
// update.dat packed from them by the program.
class ScaledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
        session = std::make_unique<XSession>(LargeScreen);
        ASSERT_EQ(session->failure(), "");
        const PackRun packed = makeSourceFolder(source());
        ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    }

    std::string source() const { return scratch.file("source"); }
    std::string drive() const { return scratch.file("drive-c"); }

    std::unique_ptr<Child> start(const std::string& scale) {
        Environment environment = session->environment();
        prepareInstall(scratch, environment);
        environment.set("FVSETUP_SCALE", scale);
        return std::make_unique<Child>(std::vector<std::string>{FV_SETUP}, environment, source());
    }

    // The picture once the folder page is drawn: the grey panel stands in
    // the middle of the blue, and two pictures in a row agree.
    std::optional<Image> settledPicture(unsigned long window, int scale) {
        std::optional<Image> shot, previous;
        eventually([&] {
            previous = shot;
            shot = session->screenshot(window);
            return shot.has_value() && shot->width == 640 * scale && shot->at(320 * scale, 200 * scale).red > 150 &&
                   previous.has_value() && previous->rgb == shot->rgb;
        });
        return shot;
    }

    // A press and release of the left button at a point of the window, in
    // screen pixels.
    bool clickAt(unsigned long window, int x, int y) {
        return session->run({"xdotool", "mousemove", "--window", windowId(window), std::to_string(x), std::to_string(y),
                             "mousedown", "1", "sleep", "0.2", "mouseup", "1"})
                   .exitCode == 0;
    }

    ScratchFolder scratch;
    std::unique_ptr<XSession> session;
};

TEST_F(ScaledProgram, ScaleTwoShowsTheExactDoubleOfScaleOne) {
    std::optional<Image> single;
    {
        std::unique_ptr<Child> program = start("1");
        const unsigned long window = session->waitForWindow(WindowTitle);
        ASSERT_NE(window, 0u) << program->errors() << session->describe();
        const Geometry client = session->clientGeometry(window);
        EXPECT_EQ(client.width, 640);
        EXPECT_EQ(client.height, 480);
        single = settledPicture(window, 1);
        ASSERT_TRUE(single.has_value());
        ASSERT_TRUE(session->sendKeys(window, {"Escape"}));
        EXPECT_EQ(program->waitForExit(), 0) << program->errors();
        ASSERT_TRUE(session->waitForWindowGone(WindowTitle));
    }

    std::unique_ptr<Child> program = start("2");
    const unsigned long window = session->waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u) << program->errors() << session->describe();
    const Geometry client = session->clientGeometry(window);
    EXPECT_EQ(client.width, 1280);
    EXPECT_EQ(client.height, 960);
    const std::string hints = session->property(window, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("maximum size: 1280 by 960"), std::string::npos) << hints;

    const Image wanted = enlarged(*single, 2);
    std::optional<Image> shot;
    eventually([&] { return (shot = session->screenshot(window)).has_value() && shot->rgb == wanted.rgb; });
    ASSERT_TRUE(shot.has_value());
    ASSERT_EQ(shot->width, wanted.width);
    ASSERT_EQ(shot->height, wanted.height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < shot->rgb.size(); ++i) differing += shot->rgb[i] != wanted.rgb[i];
    EXPECT_EQ(differing, 0u) << "bytes that differ from the doubled picture";
}

TEST_F(ScaledProgram, WholeInstallByMouseAtScaleTwo) {
    std::unique_ptr<Child> program = start("2");
    const unsigned long window = session->waitForWindow(WindowTitle);
    ASSERT_NE(window, 0u) << program->errors() << session->describe();

    // The right-hand button of the row (Next, Next, Finish) in back-buffer
    // pixels, as the layout puts it at 640 by 480; clicked in screen pixels.
    const int buttonX = RightButtonX, buttonY = buttonRowY(source()) + 10;

    // A click just left of the button, inside the panel, must not press it:
    // the position is divided by the scale, not taken as it is.
    const std::optional<Image> folderPage = settledPicture(window, 2);
    ASSERT_TRUE(folderPage.has_value());
    ASSERT_TRUE(clickAt(window, buttonX, buttonY));
    EXPECT_EQ(settledPicture(window, 2)->rgb, folderPage->rgb) << "a click at 1:1 coordinates pressed something";

    const auto pictureChangesFrom = [&](const Image& before) {
        std::optional<Image> shot, previous;
        const bool changed = eventually([&] {
            previous = shot;
            shot = session->screenshot(window);
            return shot.has_value() && shot->rgb != before.rgb && previous.has_value() && previous->rgb == shot->rgb;
        });
        return changed ? shot : std::nullopt;
    };

    ASSERT_TRUE(clickAt(window, 2 * buttonX, 2 * buttonY));  // Next: the ready page
    const std::optional<Image> readyPage = pictureChangesFrom(*folderPage);
    ASSERT_TRUE(readyPage.has_value()) << program->errors();

    ASSERT_TRUE(clickAt(window, 2 * buttonX + 1, 2 * buttonY + 1));  // Next: the install
    const std::string installed = drive() + "/fv00demo";
    ASSERT_TRUE(eventually([&] { return fs::exists(installed + "/data/kio.rgn"); })) << program->errors();
    const std::optional<Image> completedPage = pictureChangesFrom(*readyPage);
    ASSERT_TRUE(completedPage.has_value());

    ASSERT_TRUE(clickAt(window, 2 * buttonX, 2 * buttonY));  // Finish
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();

    expectInstalledFrom(installed, source());
    EXPECT_TRUE(eventually([&] { return fs::exists(scratch.file("opened")); }));
    EXPECT_EQ(readFile(scratch.file("opened")), installed + "/readme.txt\n");
}

#endif  // FV_HAVE_FONTS

}  // namespace
