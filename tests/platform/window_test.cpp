// The window, the back buffer and what reaches the window, on the headless
// back-end.
#include <gtest/gtest.h>

#include "app/zeio.h"
#include "files/data_file.h"
#include "platform/graphics.h"
#include "os/headless/headless_backend.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "render/fonts.h"
#include "tests/support/scratch.h"

namespace {

// A bare application that counts its repaints.
class CountingApp : public ZEIO {
public:
    // Counts before it sends the nested paint, so a handler that let that paint through would show
    // up in redraws. As each redraw with repaintInside set sends another paint, letting them
    // through would recurse without end.
    void redraw() override {
        ++redraws;
        if (repaintInside) platform::dispatchMessage({headless::window(), platform::MsgPaint, 0, 0});
    }
    bool update() override { return true; }
    int redraws = 0;
    bool repaintInside = false;
};

// Opens the graphics in an empty folder: no fonts, so the code is 7, but
// the window and the back buffer are there.
// failAllocation counts the allocations of the opening only.
int32_t openWithoutFonts(int failAllocation = -1) {
    BaseDirectory base;
    // Set just before the opening so that its first allocation is number 0. The default of -1 lets
    // them all succeed.
    headless::failAllocation(failAllocation);
    return openGraphics(640, 480, "Fieldvane 00/01 Demo", base);
}

TEST(Window, OpensCentredWithFixedClientAndWholeBufferDirty) {
    ScratchFolder folder;
    EXPECT_EQ(openWithoutFonts(), ResultFontNotOpened);
    ASSERT_TRUE(graphicsReady());
    EXPECT_EQ(headless::windowClassName(), "main");
    EXPECT_EQ(headless::windowTitle(), "Fieldvane 00/01 Demo");
    EXPECT_TRUE(headless::windowVisible());
    EXPECT_EQ(headless::windowStyle(), platform::StyleCaption | platform::StyleSystemMenu | platform::StyleMinimizeBox);
    // Default metrics 3, 3, 19 on a 1024 by 768 work area.
    const platform::Rect outer = headless::windowOuterRect();
    // 640 client pixels plus a 3-pixel frame on both sides.
    EXPECT_EQ(outer.right - outer.left, 646);
    EXPECT_EQ(outer.bottom - outer.top, 480 + 19 + 6);
    EXPECT_EQ(outer.left, (1024 - 646) / 2);
    // Integer division: 263 / 2 gives 131.
    EXPECT_EQ(outer.top, (768 - 505) / 2);
    EXPECT_EQ(bufferWidth(), 640);
    EXPECT_EQ(bufferHeight(), 480);
    EXPECT_EQ(frameBuffer.stride, 1280);
    EXPECT_EQ(dirtyRect.left, 0);
    // The edges of dirtyRect are inclusive, so a whole buffer of 640 by 480 ends at 639 and 479.
    EXPECT_EQ(dirtyRect.right, 639);
    EXPECT_EQ(dirtyRect.top, 0);
    EXPECT_EQ(dirtyRect.bottom, 479);
    // The failed font load left the slot table with every slot empty.
    ASSERT_NE(fontSlots, nullptr);
    for (int i = 0; i < FontCount; ++i) EXPECT_EQ(fontSlots[i], nullptr);
}

TEST(Window, ShrinksToTheWorkArea) {
    ScratchFolder folder;
    headless::setWorkArea({100, 50, 700, 450});  // 600 by 400
    openWithoutFonts();
    // The window may be no larger than the work area, so frame and caption come off the client
    // area: 594 by 375 instead of 640 by 480.
    EXPECT_EQ(bufferWidth(), 600 - 6);
    EXPECT_EQ(bufferHeight(), 400 - 19 - 6);
    EXPECT_EQ(headless::surfaceWidth(), 594);
    // Centred in work-area units, the area's own origin not added.
    EXPECT_EQ(headless::windowOuterRect().left, 0);
    // The shrunk window is exactly 400 high, so centring leaves 0. Adding the area's origin would
    // give 50.
    EXPECT_EQ(headless::windowOuterRect().top, 0);
}

TEST(Window, FailureCodes) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        bool failWindow;
        int failAllocation;
        int32_t code;
    };
    // Allocations in order: the back buffer, the font slot table, the first
    // font's record.
    const Case cases[] = {
        {"window", true, -1, ResultWindowFailed},
        {"back buffer", false, 0, ResultNoBackBuffer},
        {"font table", false, 1, ResultNoFontTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must start closed: a failed opening leaves graphics.opening set, as checked
        // at the end of the loop, and the flag is lowered here by hand.
        closeGraphics();
        graphics.opening = false;
        // Set for every case, since passing false is what takes back the failure asked for by the
        // first one.
        headless::failWindowCreation(c.failWindow);
        EXPECT_EQ(openWithoutFonts(c.failAllocation), c.code);
        // The font table is allocated after the window and the back buffer, so losing it still
        // leaves graphics that can be used. The two earlier failures do not.
        EXPECT_EQ(graphicsReady(), c.code == ResultNoFontTable);
        if (c.code != ResultNoFontTable) {
            EXPECT_TRUE(graphics.opening);
        }
    }
}

// A pixel takes two bytes and a row is padded to a multiple of four: width 641 needs 1282 bytes
// and gets 1284, width 3 needs 6 and gets 8.
TEST(BackBuffer, StrideIsRoundedToFourBytesAndPixelsStartBlack) {
    struct Case {
        int16_t width;
        int32_t stride;
    };
    for (const Case c : {Case{640, 1280}, Case{641, 1284}, Case{1, 4}, Case{2, 4}, Case{3, 8}}) {
        ASSERT_EQ(allocateBackBuffer(c.width, 3), ResultDone);
        EXPECT_EQ(frameBuffer.stride, c.stride);
        EXPECT_EQ(frameBuffer.width, c.width);
        EXPECT_EQ(frameBuffer.height, 3);
        const auto* bytes = reinterpret_cast<const uint8_t*>(frameBuffer.pixels);
        // Runs over the stride rather than the width, so the padding at the end of each row must
        // be zero too.
        for (int i = 0; i < c.stride * 3; ++i) ASSERT_EQ(bytes[i], 0);
        EXPECT_EQ(dirtyRect.right, c.width - 1);
        EXPECT_EQ(dirtyRect.bottom, 2);
    }
    headless::failAllocation(0);
    EXPECT_EQ(allocateBackBuffer(10, 10), ResultNoBackBuffer);
    // The buffer left by the last pass of the loop must not survive a failed allocation.
    EXPECT_EQ(frameBuffer.pixels, nullptr);
}

// Gives neighbouring pixels different values, so a copy shifted by a row or a column is noticed.
// The stride is in bytes and the pixels are 16 bits wide, hence the division by 2. In a 640 by 480
// buffer the largest value is 479 * 7 + 639 = 3992, which fits.
void paintRows() {
    for (int y = 0; y < frameBuffer.height; ++y)
        for (int x = 0; x < frameBuffer.width; ++x)
            frameBuffer.pixels[y * (frameBuffer.stride / 2) + x] = static_cast<uint16_t>(y * 7 + x);
}

TEST(Present, CopiesOnlyTheDirtyRectangleWithRowsCountedFromTheBottom) {
    ScratchFolder folder;
    openWithoutFonts();
    paintRows();
    // The order is left, right, top, bottom. This also replaces the whole-buffer rectangle that
    // the opening left behind.
    dirtyRect = {5, 5, 10, 10};  // one pixel at (5, 10)
    present();
    ASSERT_EQ(headless::copies().size(), 1u);
    const headless::RecordedCopy copy = headless::copies()[0];
    EXPECT_EQ(copy.destX, 5);
    EXPECT_EQ(copy.destY, 10);
    EXPECT_EQ(copy.width, 1);
    EXPECT_EQ(copy.height, 1);
    EXPECT_EQ(copy.sourceX, 5);
    // The source row is counted from the bottom: row 10 from the top of 480 is row 469.
    EXPECT_EQ(copy.sourceY, 480 - 1 - 10);
    EXPECT_EQ(headless::surfacePixel(5, 10), 10 * 7 + 5);
    EXPECT_EQ(headless::surfacePixel(5, 11), 0);
    EXPECT_EQ(headless::surfacePixel(6, 10), 0);
    // Presenting marks the rectangle clean by setting its edges to -1.
    EXPECT_EQ(dirtyRect.left, -1);
    EXPECT_EQ(dirtyRect.bottom, -1);

    dirtyRect = {100, 139, 20, 59};
    present();
    // The steps land on both sides of each edge: columns 97 and 104, 139 and 146, rows 18 and 21,
    // 57 and 60.
    for (int y = 0; y < 480; y += 3)
        for (int x = 90; x < 150; x += 7) {
            const bool inside = x >= 100 && x <= 139 && y >= 20 && y <= 59;
            const bool first = x == 5 && y == 10;
            ASSERT_EQ(headless::surfacePixel(x, y), inside || first ? y * 7 + x : 0) << x << "," << y;
        }
    EXPECT_EQ(headless::deviceContextsTaken(), 2);
    EXPECT_EQ(headless::deviceContextsReleased(), 2);
}

TEST(Present, NothingDirtyMeansNoPlatformCall) {
    ScratchFolder folder;
    openWithoutFonts();
    // The opening left the whole buffer dirty, so this first call does copy and takes the one
    // device context.
    present();
    const int taken = headless::deviceContextsTaken();
    EXPECT_EQ(taken, 1);
    present();
    dirtyRect = {3, -1, 3, 3};  // any edge unset counts as clean
    present();
    EXPECT_EQ(headless::deviceContextsTaken(), taken);
    EXPECT_EQ(headless::copies().size(), 1u);
}

TEST(CloseGraphics, IsSafeTwiceAndBeforeOpening) {
    closeGraphics();
    setWindowTitle("nothing to title");
    ScratchFolder folder;
    openWithoutFonts();
    closeGraphics();
    EXPECT_EQ(headless::windowsDestroyed(), 1);
    EXPECT_EQ(frameBuffer.pixels, nullptr);
    EXPECT_EQ(fontSlots, nullptr);
    EXPECT_FALSE(graphicsReady());
    closeGraphics();
    setWindowTitle("after");
    // Still 1: the second close found no window left to destroy.
    EXPECT_EQ(headless::windowsDestroyed(), 1);
    present();
    EXPECT_TRUE(headless::copies().empty());
}

TEST(WindowProc, RestoreRecreatesTheBufferAndRepaints) {
    ScratchFolder folder;
    CountingApp app;
    openWithoutFonts();
    runtime.running = true;
    app.pumpFrame();  // the first paint, queued when the window was shown
    ASSERT_EQ(app.redraws, 1);
    // Puts the value 10 in pixel 10 of the top row, a marker that tells a kept buffer from a new
    // one, which starts black.
    paintRows();

    platform::dispatchMessage({headless::window(), platform::MsgSize, platform::SizeMinimized, 0});
    EXPECT_EQ(frameBuffer.pixels[10], 10);  // minimising leaves the buffer alone
    EXPECT_EQ(headless::invalidations(), 0);

    // The last field carries the new client size, width and height packed into one value.
    platform::dispatchMessage(
        {headless::window(), platform::MsgSize, platform::SizeRestored, platform::packPoint(640, 480)});
    EXPECT_EQ(frameBuffer.pixels[10], 0);
    EXPECT_EQ(dirtyRect.right, 639);
    EXPECT_EQ(dirtyRect.bottom, 479);
    EXPECT_EQ(headless::invalidations(), 1);
    app.pumpFrame();  // the paint that follows the invalidation
    EXPECT_EQ(app.redraws, 2);
    EXPECT_EQ(headless::copies().back().width, 640);
    EXPECT_EQ(headless::copies().back().height, 480);
}

TEST(WindowProc, PaintRedrawsOnlyWhileRunningAndNeverReenters) {
    ScratchFolder folder;
    CountingApp app;
    openWithoutFonts();
    MOUSE mouse;
    KEYBOARD keyboard;
    // Gives the input state something to lose: a paint while running clears it, a paint before
    // that must not.
    keyboardState.lastKey = 65;
    keyboardState.lastChar = 'a';
    mouseState.leftButton = true;

    platform::dispatchMessage({headless::window(), platform::MsgPaint, 0, 0});
    EXPECT_EQ(app.redraws, 0);
    EXPECT_EQ(keyboardState.lastKey, 65);  // untouched while not running

    runtime.running = true;
    app.repaintInside = true;
    platform::dispatchMessage({headless::window(), platform::MsgPaint, 0, 0});
    // One and not two: the paint sent from inside redraw came back without a second redraw.
    EXPECT_EQ(app.redraws, 1);
    EXPECT_EQ(keyboardState.lastKey, 0);
    EXPECT_EQ(keyboardState.lastChar, 0);
    EXPECT_FALSE(mouseState.leftButton);
    // The flag must be down again once the outer paint has returned.
    EXPECT_FALSE(graphics.painting);
}

TEST(WindowProc, CloseOnlyRequestsTheEnd) {
    ScratchFolder folder;
    openWithoutFonts();
    // The message only raises closeRequested. Window and buffer stay usable after it.
    EXPECT_EQ(platform::dispatchMessage({headless::window(), platform::MsgClose, 0, 0}), 0);
    EXPECT_TRUE(runtime.closeRequested);
    EXPECT_EQ(headless::windowsDestroyed(), 0);
    EXPECT_TRUE(graphicsReady());
}

TEST(WindowProc, MinMaxInfoPinsTheWindowToTheBuffer) {
    ScratchFolder folder;
    openWithoutFonts();
    platform::MinMaxInfo info;
    // The address of info travels in the message's last field and the handler fills the structure
    // in before the dispatch returns.
    platform::dispatchMessage(
        {headless::window(), platform::MsgGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info)});
    EXPECT_EQ(info.maxSize.x, 646);
    EXPECT_EQ(info.maxSize.y, 505);
    // Smallest and largest size are the same outer size, 640 + 6 by 480 + 19 + 6, which leaves the
    // user nothing to resize.
    EXPECT_EQ(info.minTrackSize.x, 646);
    EXPECT_EQ(info.maxTrackSize.y, 505);
    EXPECT_EQ(info.maxPosition.x, (1024 - 646) / 2);
    EXPECT_EQ(info.maxPosition.y, (768 - 505) / 2);
}

}  // namespace
