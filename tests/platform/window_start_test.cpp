// A window the system first shows minimised (a program started so): no
// client area, a back buffer of no bytes that is no failure, and a restore
// that gives the window and the buffer their size again. On the headless
// back-end with its default metrics (frame 3 by 3, caption 19) on a 1024 by
// 768 work area.
#include <gtest/gtest.h>

#include "app/zeio.h"
#include "files/data_file.h"
#include "os/headless/headless_backend.h"
#include "platform/graphics.h"
#include "tests/support/scratch.h"

namespace {

class CountingApp : public ZEIO {
public:
    void redraw() override { ++redraws; }
    bool update() override { return true; }
    int redraws = 0;
};

// No fonts in the folder: the code is 7, but the window and buffer are made.
int32_t openMinimised() {
    headless::startMinimised(true);
    BaseDirectory base;
    return openGraphics(640, 480, "Fieldvane 00/01 Demo", base);
}

TEST(BackBuffer, AnEmptyClientAreaGivesABufferOfNoBytesThatIsNoFailure) {
    for (const auto& size : {std::pair<int16_t, int16_t>{0, 0}, {0, 480}, {640, 0}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        ASSERT_EQ(allocateBackBuffer(size.first, size.second), ResultDone);
        EXPECT_NE(frameBuffer.pixels, nullptr);
        EXPECT_EQ(bufferWidth(), size.first);
        EXPECT_EQ(bufferHeight(), size.second);
        EXPECT_FALSE(presentPending());  // nothing to copy
    }
    // Only memory that cannot be obtained fails, as for any size.
    headless::failAllocation(0);
    EXPECT_EQ(allocateBackBuffer(0, 0), ResultNoBackBuffer);
    EXPECT_EQ(frameBuffer.pixels, nullptr);
}

TEST(Window, StartedMinimisedOpensWithAnEmptyBufferAndDrawsNothing) {
    ScratchFolder folder;
    EXPECT_EQ(openMinimised(), ResultFontNotOpened);  // the window and buffer are fine
    EXPECT_TRUE(graphicsReady());
    EXPECT_FALSE(graphics.opening);
    EXPECT_TRUE(headless::windowVisible());
    EXPECT_EQ(bufferWidth(), 0);
    EXPECT_EQ(bufferHeight(), 0);
    EXPECT_EQ(headless::surfaceWidth(), 0);

    CountingApp app;
    runtime.running = true;
    app.pumpFrame();
    EXPECT_EQ(app.redraws, 0);  // a window without client area gets no paint
    EXPECT_TRUE(headless::copies().empty());
    EXPECT_EQ(headless::deviceContextsTaken(), 0);
}

TEST(Window, ARestoreAfterAMinimisedStartGivesTheWholeSizeAndRepaints) {
    ScratchFolder folder;
    openMinimised();
    CountingApp app;
    runtime.running = true;
    app.pumpFrame();

    headless::restoreWindow();
    app.pumpFrame();  // the restore's size message, then the paint it asks for
    EXPECT_EQ(app.redraws, 1);
    EXPECT_EQ(bufferWidth(), 640);
    EXPECT_EQ(bufferHeight(), 480);
    EXPECT_EQ(frameBuffer.stride, 1280);
    const platform::Rect outer = headless::windowOuterRect();
    EXPECT_EQ(outer.right - outer.left, 640 + 2 * 3);
    EXPECT_EQ(outer.bottom - outer.top, 480 + 19 + 2 * 3);
    EXPECT_EQ(outer.left, (1024 - 646) / 2);
    EXPECT_EQ(outer.top, (768 - 505) / 2);
    EXPECT_EQ(headless::invalidations(), 1);
    ASSERT_FALSE(headless::copies().empty());
    EXPECT_EQ(headless::copies().back().width, 640);
    EXPECT_EQ(headless::copies().back().height, 480);
}

TEST(WindowProc, AnEmptyBufferPinsTheWindowToTheSizeItWasMadeFor) {
    ScratchFolder folder;
    headless::setWorkArea({0, 0, 600, 400});  // the request shrinks to 594 by 375
    openMinimised();
    ASSERT_EQ(bufferWidth(), 0);
    platform::MinMaxInfo info;
    platform::dispatchMessage({headless::window(), platform::MsgGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info)});
    EXPECT_EQ(info.maxTrackSize.x, 600);
    EXPECT_EQ(info.maxTrackSize.y, 400);
    EXPECT_EQ(info.minTrackSize.x, 600);
    EXPECT_EQ(info.minTrackSize.y, 400);
    EXPECT_EQ(info.maxSize.x, 600);
    EXPECT_EQ(info.maxPosition.x, 0);

    // Once the buffer has pixels the window follows the buffer again.
    ASSERT_EQ(allocateBackBuffer(300, 200), ResultDone);
    platform::dispatchMessage({headless::window(), platform::MsgGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info)});
    EXPECT_EQ(info.maxTrackSize.x, 306);
    EXPECT_EQ(info.maxTrackSize.y, 225);
}

TEST(Window, OnlyTheFirstShowOfTheProcessFollowsAMinimisedStart) {
    ScratchFolder folder;
    openMinimised();
    closeGraphics();
    graphics.opening = false;
    BaseDirectory base;
    openGraphics(640, 480, "again", base);
    EXPECT_EQ(bufferWidth(), 640);
    EXPECT_EQ(bufferHeight(), 480);
    EXPECT_EQ(headless::surfaceWidth(), 640);
}

}  // namespace
