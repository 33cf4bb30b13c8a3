// The picture at a whole-number scale on a dense screen: the rule that
// chooses the scale, and the real program under Xvfb at FVSETUP_SCALE=2,
// whose window must show exactly the picture of scale 1 with every pixel
// doubled and must be driven by the mouse in screen pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "os/shared/display_scale.h"
#include "tests/desktop/source_folder.h"
#include "tests/desktop/x_session.h"

using namespace desktop;

namespace {

// What the back-end's frame (3) and caption (19) add to 640 by 480.
constexpr int FrameWidth = 6;
constexpr int FrameHeight = 25;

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

// DPI / 96 to the nearest whole number, halves up, then the largest scale at
// which N times 640 by 480 plus the frame (6 across, 25 down) fits: 1286 by
// 985 at 2, 1926 by 1465 at 3, 2566 by 1945 at 4.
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
        {nullptr, 120, 3840, 2160, 1},    // 125%: 1.25 is nearest 1
        {nullptr, 143, 3840, 2160, 1},    // just below 1.5
        {nullptr, 144, 3840, 2160, 2},    // 150%: 1.5 rounds up
        {nullptr, 168, 3840, 2160, 2},    // 175%
        {nullptr, 192, 3840, 2160, 2},    // 200%
        {nullptr, 239, 3840, 2160, 2},
        {nullptr, 240, 3840, 2160, 3},    // 250%: 2.5 rounds up
        {nullptr, 288, 3840, 2160, 3},    // 300%
        {nullptr, 336, 3840, 2160, 4},    // 3.5 rounds up
        {nullptr, 960, 7680, 4320, 4},    // never more than 4
        {nullptr, 144, 1920, 1040, 2},    // a 150% laptop screen with its task bar
        {nullptr, 144, 1366, 728, 1},     // 985 rows do not fit in 728
        {nullptr, 288, 2560, 1400, 2},    // the work area holds only two
        {nullptr, 192, 1286, 985, 2},     // exactly fits
        {nullptr, 192, 1285, 985, 1},     // one column short
        {nullptr, 192, 1286, 984, 1},     // one row short
        {nullptr, 192, 1290, 1000, 2},    // the frame counts once, not twice
        {nullptr, 192, 1920, 1000, 2},
        {nullptr, 384, 2566, 1945, 4},    // exactly fits at 4
        {nullptr, 384, 2565, 1945, 3},
        {nullptr, 192, 600, 400, 1},      // too small even for 1: still 1
        {"3", 96, 1024, 768, 3},          // asked for: as it is, fitting or not
        {"1", 288, 3840, 2160, 1},
        {"9", 288, 3840, 2160, 3},        // not a valid request: the rule
        {"", 144, 1920, 1080, 2},         // empty counts as unset
    };
    for (const Case& c : cases)
        EXPECT_EQ(display::chooseScale(c.requested, c.dpi, c.workWidth, c.workHeight, FrameWidth, FrameHeight),
                  c.scale)
            << (c.requested ? c.requested : "null") << " " << c.dpi << " " << c.workWidth << "x" << c.workHeight;
}

TEST(DisplayScale, OuterSizeOnScreenHasThePictureNTimesAndTheFrameOnce) {
    EXPECT_EQ(display::outerOnScreen(646, FrameWidth, 1), 646);
    EXPECT_EQ(display::outerOnScreen(646, FrameWidth, 2), 1286);
    EXPECT_EQ(display::outerOnScreen(505, FrameHeight, 2), 985);
    EXPECT_EQ(display::outerOnScreen(505, FrameHeight, 3), 1465);
}

// The program centres its window at (work - outer) / 2 of the work area it
// sees in back-buffer pixels; on the screen the window stands where that
// rule puts the window's screen size in the screen's work area.
TEST(DisplayScale, ACentredWindowIsCentredExactlyOnTheScreen) {
    struct Case {
        int position, outer, frame, workOnScreen, workSeen, scale;
        int onScreen;
    };
    const Case cases[] = {
        {477, 646, 6, 1600, 1600, 1, 477},     // scale 1: as the program put it
        {10, 646, 6, 1600, 1600, 1, 10},
        {77, 646, 6, 1600, 800, 2, 157},       // (1600 - 1286) / 2
        {47, 505, 25, 1200, 600, 2, 107},      // (1200 - 985) / 2
        {77, 646, 6, 1601, 800, 2, 157},       // an odd width: 315 / 2
        {317, 646, 6, 3840, 1280, 3, 957},     // (3840 - 1926) / 2
        {99, 505, 25, 2110, 703, 3, 322},     // (2110 - 1465) / 2
        {87, 646, 6, 1600, 800, 2, 177},       // 10 right of centre: 20 on the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(display::positionOnScreen(c.position, c.outer, c.frame, c.workOnScreen, c.workSeen, c.scale),
                  c.onScreen)
            << c.position << " " << c.workOnScreen << " at " << c.scale;
}

#ifdef FV_HAVE_FONTS

namespace fs = std::filesystem;

// Room for the window at scale 2 with its frame.
constexpr const char* LargeScreen = "1600x1200x24";

// The source folder: the fonts, loose files of the demo, the readme, and
// update.dat packed from them by the program.
class ScaledProgram : public ::testing::Test, protected StartedProgram {
protected:
    void SetUp() override {
        if (openSession(LargeScreen)) makeSite();
    }

    std::string source() const { return site->source; }

    // The program at this scale, and its window.
    bool start(const std::string& scale) {
        Environment environment = site->environment;
        environment.set("FVSETUP_SCALE", scale);
        return startProgram(environment, source());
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
    bool clickAt(unsigned long window, int x, int y) { return session->click(window, x, y); }
};

TEST_F(ScaledProgram, ScaleTwoShowsTheExactDoubleOfScaleOne) {
    std::optional<Image> single;
    Geometry singleClient;
    {
        ASSERT_TRUE(start("1"));
        singleClient = session->clientGeometry(window);
        EXPECT_EQ(singleClient.width, 640);
        EXPECT_EQ(singleClient.height, 480);
        single = settledPicture(window, 1);
        ASSERT_TRUE(single.has_value());
        ASSERT_TRUE(session->sendKeys(window, {"Escape"}));
        EXPECT_EQ(program->waitForExit(), 0) << program->errors();
        ASSERT_TRUE(session->waitForWindowGone(WindowTitle));
    }

    ASSERT_TRUE(start("2"));
    const Geometry client = session->clientGeometry(window);
    EXPECT_EQ(client.width, 1280);
    EXPECT_EQ(client.height, 960);
    const std::string hints = session->property(window, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("maximum size: 1280 by 960"), std::string::npos) << hints;
    // Centred exactly on the 1600 by 1200 work area at both scales: the
    // frame's corner at ((1600 - 646) / 2, (1200 - 505) / 2) = (477, 347),
    // then at ((1600 - 1286) / 2, (1200 - 985) / 2) = (157, 107), so the
    // client area grows by half its growth to each side.
    EXPECT_EQ(client.x, singleClient.x - 320);
    EXPECT_EQ(client.y, singleClient.y - 240);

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
    ASSERT_TRUE(start("2"));

    // The right-hand button of the row (Next, Next, Finish) in back-buffer
    // pixels, as the layout puts it at 640 by 480; clicked in screen pixels.
    const int buttonX = RightButtonX, buttonY = buttonRowMiddleY(source());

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
    const std::string installed = site->installed();
    ASSERT_TRUE(eventually([&] { return fs::exists(installed + "/data/kio.rgn"); })) << program->errors();
    const std::optional<Image> completedPage = pictureChangesFrom(*readyPage);
    ASSERT_TRUE(completedPage.has_value());
    ASSERT_TRUE(waitForCompletedPage(2));

    ASSERT_TRUE(clickAt(window, 2 * buttonX, 2 * buttonY));  // Finish
    EXPECT_EQ(program->waitForExit(), 0) << program->errors();

    site->expectInstalledAndReadmeOpened();
}

#endif  // FV_HAVE_FONTS

}  // namespace
