// Lines, rectangles, gradients, tint and colour scaling, pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "platform/graphics.h"
#include "render/primitives.h"
#include "tests/support/back_buffer.h"

namespace {

using Pixel = std::pair<int, int>;

// Five-bit channels, 0 to 31 each. The defaulted comparison lets the tint test hand whole colours
// to EXPECT_EQ.
struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb&) const = default;
};

// Red sits in bits 10 to 14, green in 5 to 9, blue in 0 to 4. Bit 15 is dropped here, so a test
// that cares about it has to look at the raw pixel.
Rgb channelsOf(uint16_t k) { return {(k >> 10) & 31, (k >> 5) & 31, k & 31}; }
// Nothing is masked: a channel above 31 would spill into its neighbour. For example rgb(1, 2, 3)
// is 1024 + 64 + 3 = 0x0443.
uint16_t rgb(int red, int green, int blue) { return static_cast<uint16_t>(red << 10 | green << 5 | blue); }
uint16_t withBit15(uint16_t k) { return static_cast<uint16_t>(k | 0x8000); }

constexpr uint16_t White = 0x7fff;
constexpr uint16_t Marker = 0x1234;

class Primitives : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(useBackBuffer(640, 480)); }
    void TearDown() override { releaseBackBuffer(); }

    // The pixels of a region that differ from black.
    static std::set<Pixel> drawnIn(int x1, int y1, int x2, int y2) {
        // Both corners are inclusive. Comparing the returned set with an expected one catches
        // missing and stray pixels alike, but a pixel drawn in black does not show, so the tests
        // draw in other colours on a black buffer.
        std::set<Pixel> drawn;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (pixelAt(x, y) != 0) drawn.insert({x, y});
        return drawn;
    }
    static std::set<Pixel> drawnAnywhere() { return drawnIn(0, 0, frameBuffer.width - 1, frameBuffer.height - 1); }
};

// The order is left, right, top, bottom, as in DirtyRect's own initialisers, and not the x1, y1,
// x2, y2 order of the drawing calls. EXPECT rather than ASSERT reports every wrong edge at once.
void expectDirty(int left, int right, int top, int bottom) {
    EXPECT_EQ(dirtyRect.left, left);
    EXPECT_EQ(dirtyRect.right, right);
    EXPECT_EQ(dirtyRect.top, top);
    EXPECT_EQ(dirtyRect.bottom, bottom);
}

// ---------------------------------------------------------------- readiness

struct NotReadyCase {
    const char* name;
    bool opening;      // graphics.opening left set
    bool freePixels;   // no back buffer
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const NotReadyCase& c, std::ostream* os) { *os << c.name; }

class PrimitivesNotReady : public Primitives, public ::testing::WithParamInterface<NotReadyCase> {};

TEST_P(PrimitivesNotReady, ReturnThreeAndChangeNothing) {
    pixelAt(10, 10) = Marker;
    // Four different values that no drawing call here would leave behind, so a clip that ran
    // before the readiness check would show up.
    dirtyRect = {1, 2, 3, 4};
    // The stride is in bytes, hence the division by two to count 16-bit pixels. The copy takes in
    // any padding at the row ends as well.
    std::vector<uint16_t> before(frameBuffer.pixels, frameBuffer.pixels + frameBuffer.stride / 2 * frameBuffer.height);
    // The test takes the pointer away from the global frame buffer, so it has to keep it for the
    // comparison below and for TearDown.
    uint16_t* kept = frameBuffer.pixels;
    graphics.opening = GetParam().opening;
    if (GetParam().freePixels) frameBuffer.pixels = nullptr;

    EXPECT_EQ(drawLine(0, 0, 639, 479, LineSolid, White), ResultNotReady);
    EXPECT_EQ(drawLine(0, 5, 639, 5, LineSolid, White), ResultNotReady);
    // Mode 0 draws nothing even on a ready buffer, yet must also report not ready: the check comes
    // before the mode is looked at.
    for (uint8_t mode : {uint8_t(0), uint8_t(DashedOutline), uint8_t(Fill), uint8_t(GradientSecondTop), uint8_t(Tint)})
        EXPECT_EQ(drawRect(0, 0, 639, 479, mode, White, 0), ResultNotReady) << int(mode);

    // Must come before the memcmp, which reads through this pointer, null until now in the
    // NoPixels case.
    frameBuffer.pixels = kept;
    expectDirty(1, 2, 3, 4);
    EXPECT_EQ(0, std::memcmp(before.data(), frameBuffer.pixels, before.size() * sizeof(uint16_t)));
}

INSTANTIATE_TEST_SUITE_P(States, PrimitivesNotReady,
                         ::testing::Values(NotReadyCase{"Opening", true, false}, NotReadyCase{"NoPixels", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- clipping

TEST_F(Primitives, ClipClampsOrdersAndRecordsTheBox) {
    // The arguments are changed in place. On the 640 by 480 buffer -5 becomes 0 and 700 becomes
    // 639, while the y values, given bottom first, come back swapped as 3 and 10.
    int16_t x1 = -5, y1 = 10, x2 = 700, y2 = 3;
    clipToBuffer(x1, y1, x2, y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 3);
    EXPECT_EQ(x2, 639);
    EXPECT_EQ(y2, 10);
    expectDirty(0, 639, 3, 10);
}

struct GrowCase {
    DirtyRect before;
    int16_t x1, y1, x2, y2;
    DirtyRect after;
};

TEST_F(Primitives, DirtyRectGrowsEachEdgeOnItsOwn) {
    // An edge of -1 means not set yet. In the fifth case both corners lie past the far edges and
    // clamp to the single point 639,479, so only right and bottom move. In the last, left and
    // bottom are unset and take 30 and 31, right grows from 20 to 31, and top stays at 10.
    const GrowCase cases[] = {
        {{-1, -1, -1, -1}, 5, 6, 7, 8, {5, 7, 6, 8}},
        {{10, 20, 10, 20}, 5, 12, 15, 14, {5, 20, 10, 20}},    // only left grows
        {{10, 20, 10, 20}, 12, 5, 25, 15, {10, 25, 5, 20}},    // right and top grow
        {{10, 20, 10, 20}, 12, 12, 14, 30, {10, 20, 10, 30}},  // only bottom grows
        {{10, 20, 10, 20}, 700, 500, 650, 490, {10, 639, 10, 479}},
        {{-1, 20, 10, -1}, 30, 30, 31, 31, {30, 31, 10, 31}},  // an unset edge takes the box's
    };
    for (const GrowCase& c : cases) {
        dirtyRect = c.before;
        // Copies, because clipToBuffer writes to its arguments and the case is const; the
        // originals are still needed for the trace message.
        int16_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        clipToBuffer(x1, y1, x2, y2);
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        expectDirty(c.after.left, c.after.right, c.after.top, c.after.bottom);
    }
}

// ---------------------------------------------------------------- lines

TEST_F(Primitives, PageWideLineCoversTheRow) {
    // The end column 640 is one past the last and must clamp to 639, without wrapping into row 8.
    EXPECT_EQ(drawLine(0, 7, 640, 7, LineSolid, White), ResultDone);
    std::set<Pixel> expected;
    for (int x = 0; x < 640; ++x) expected.insert({x, 7});
    EXPECT_EQ(drawnAnywhere(), expected);
    expectDirty(0, 639, 7, 7);
}

struct LineCase {
    const char* name;
    int16_t x1, y1, x2, y2;
    uint8_t style;
    // The order does not matter, as the test compares sets; an empty list means nothing may be
    // drawn.
    std::vector<Pixel> pixels;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

std::vector<Pixel> runOf(std::initializer_list<int> xs, int y) {
    std::vector<Pixel> pixels;
    for (int x : xs) pixels.push_back({x, y});
    return pixels;
}
std::vector<Pixel> columnOf(int x, std::initializer_list<int> ys) {
    std::vector<Pixel> pixels;
    for (int y : ys) pixels.push_back({x, y});
    return pixels;
}

class Lines : public Primitives, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, DrawExactlyTheirPixels) {
    const LineCase& c = GetParam();
    EXPECT_EQ(drawLine(c.x1, c.y1, c.x2, c.y2, c.style, White), ResultDone);
    // The set comparison accepts any non-black value, so the loop after it checks that each pixel
    // holds exactly the requested colour.
    EXPECT_EQ(drawnAnywhere(), std::set<Pixel>(c.pixels.begin(), c.pixels.end()));
    for (const Pixel& p : c.pixels) EXPECT_EQ(pixelAt(p.first, p.second), White);
}

// Dashes are four pixels on and two off, numbered from the left or top end whichever way the line
// is given: from 5 to 16, pixels 5-8 and 11-14 are set. In SlopedDashedFromOffLeft the count
// starts at (0,2), so (4,6) and (5,7) fall in the gap. In SlopedClampingOntoEdge the line drops
// 0.21 rows a column: column 2 is at 479.42 and stays on row 479, column 3 is at 479.63 and rounds
// to 480, off the buffer.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lines,
    ::testing::Values(
        LineCase{"DashedLeftToRight", 5, 3, 16, 3, LineDashed, runOf({5, 6, 7, 8, 11, 12, 13, 14}, 3)},
        LineCase{"DashedRightToLeft", 16, 3, 5, 3, LineDashed, runOf({5, 6, 7, 8, 11, 12, 13, 14}, 3)},
        LineCase{"DashedDownwards", 2, 5, 2, 16, LineDashed, columnOf(2, {5, 6, 7, 8, 11, 12, 13, 14})},
        LineCase{"DashedUpwards", 2, 16, 2, 5, LineDashed, columnOf(2, {5, 6, 7, 8, 11, 12, 13, 14})},
        // The pattern counts from the first pixel inside the buffer.
        LineCase{"DashedFromOffLeft", -3, 0, 9, 0, LineDashed, runOf({0, 1, 2, 3, 6, 7, 8, 9}, 0)},
        LineCase{"DashedFromOffTop", 4, -20, 4, 7, LineDashed, columnOf(4, {0, 1, 2, 3, 6, 7})},
        LineCase{"PointSolid", 9, 9, 9, 9, LineSolid, {{9, 9}}},
        LineCase{"PointDashed", 9, 9, 9, 9, LineDashed, {{9, 9}}},
        LineCase{"StyleBitZeroOnly", 0, 0, 7, 0, 3, runOf({0, 1, 2, 3, 4, 5, 6, 7}, 0)},
        LineCase{"Shallow", 0, 0, 5, 2, LineSolid, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        LineCase{"ShallowReversed", 5, 2, 0, 0, LineSolid, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        LineCase{"Diagonal", 0, 0, 2, 2, LineSolid, {{0, 0}, {1, 1}, {2, 2}}},
        LineCase{"Steep", 3, 0, 0, 4, LineSolid, {{3, 0}, {2, 1}, {1, 2}, {1, 3}, {0, 4}}},
        LineCase{"SteepReversed", 0, 4, 3, 0, LineSolid, {{3, 0}, {2, 1}, {1, 2}, {1, 3}, {0, 4}}},
        // A sloped dashed line is numbered from its near (left) end.
        LineCase{"SlopedDashed", 0, 0, 7, 1, LineDashed, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {6, 1}, {7, 1}}},
        LineCase{"SlopedDashedReversed", 7, 1, 0, 0, LineDashed, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {6, 1}, {7, 1}}},
        // Stepped along the caller's end points; the part off the buffer is
        // skipped and not counted for the dashes.
        LineCase{"SlopedFromOffLeft", -2, 0, 3, 5, LineSolid, {{0, 2}, {1, 3}, {2, 4}, {3, 5}}},
        LineCase{"SlopedDashedFromOffLeft", -2, 0, 5, 7, LineDashed, {{0, 2}, {1, 3}, {2, 4}, {3, 5}}},
        // Both rows clamp to the bottom edge: only the line's own pixel is
        // drawn, not a run along the edge.
        LineCase{"SlopedClampingOntoEdge", 0, 479, 100, 500, LineSolid, {{0, 479}, {1, 479}, {2, 479}}},
        LineCase{"WhollyOutside", -10, 5, -1, 5, LineSolid, {}},
        LineCase{"SlopedWhollyOutside", 650, 3, 700, 40, LineSolid, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Primitives, LineGrowsDirtyRectByItsClampedBox) {
    // The recorded box comes from the clamped end points, not from the pixels drawn. The line
    // leaves the buffer at column 639 near row 96, yet the top edge is still 90.
    drawLine(600, 100, 700, 90, LineSolid, White);
    expectDirty(600, 639, 90, 100);
}

// ---------------------------------------------------------------- rectangles

TEST_F(Primitives, FirstSetModeBitWinsDashedOutline) {
    // With both bits set only the outline may appear; a fill would also set the inside.
    EXPECT_EQ(drawRect(2, 1, 13, 6, DashedOutline | Fill, White, 0), ResultDone);
    std::set<Pixel> expected;
    // Top and bottom from their left ends, right and left from their top ends.
    for (int x : {2, 3, 4, 5, 8, 9, 10, 11}) {
        expected.insert({x, 1});
        expected.insert({x, 6});
    }
    // Each side starts its own dash count, so rows 1 to 4 are on and 5 and 6 off. Corner (13,1) is
    // therefore set by the right side although the top edge has a gap there, and (13,6) stays
    // black.
    for (int y : {1, 2, 3, 4}) {
        expected.insert({13, y});
        expected.insert({2, y});
    }
    EXPECT_EQ(drawnAnywhere(), expected);
}

TEST_F(Primitives, SolidOutlineDrawsTheFourEdges) {
    // The corners are given in reverse, so the box has to be ordered first. Tint is set too and
    // must lose to the outline; tinting black towards white would leave a grey inside.
    EXPECT_EQ(drawRect(13, 6, 2, 1, SolidOutline | Tint, White, 0), ResultDone);
    std::set<Pixel> expected;
    for (int x = 2; x <= 13; ++x) {
        expected.insert({x, 1});
        expected.insert({x, 6});
    }
    for (int y = 1; y <= 6; ++y) {
        expected.insert({2, y});
        expected.insert({13, y});
    }
    EXPECT_EQ(drawnAnywhere(), expected);
}

TEST_F(Primitives, NoModeBitDrawsNothingButGrowsDirtyRect) {
    // Clipping records the box before the mode is considered, so the dirty rectangle grows even
    // though no pixel changes.
    EXPECT_EQ(drawRect(20, 30, 40, 50, 0, White, White), ResultDone);
    EXPECT_TRUE(drawnAnywhere().empty());
    expectDirty(20, 40, 30, 50);
}

TEST_F(Primitives, WhollyOutsideRectangleDrawsNothing) {
    // Both corners would clamp to 0,0 and look like a one-pixel box, so being outside has to be
    // decided from the unclamped coordinates.
    for (uint8_t mode : {uint8_t(SolidOutline), uint8_t(Fill), uint8_t(GradientSecondRight)})
        EXPECT_EQ(drawRect(-50, -50, -10, -10, mode, White, White), ResultDone);
    // Column 640 is the first one past the right edge, the tightest miss on that side.
    EXPECT_EQ(drawRect(640, 10, 700, 20, Fill, White, 0), ResultDone);
    EXPECT_TRUE(drawnAnywhere().empty());
}

struct FillCase {
    int16_t x1, y1, x2, y2;
};

TEST_F(Primitives, FillSetsExactlyTheBoxWithAllSixteenBits) {
    // Odd and even starts and widths: the two-pixel stores must neither
    // skip nor overrun a pixel.
    const FillCase cases[] = {{3, 2, 3, 2}, {3, 2, 4, 3}, {4, 2, 4, 2}, {4, 2, 5, 4}, {1, 1, 6, 1},
                              {2, 0, 8, 2}, {1, 5, 100, 6}, {3, 9, 70, 9}, {0, 0, 639, 0}, {-20, 470, 700, 500}};
    // Bit 15 is set on purpose: a fill stores the colour as given, unlike gradients and tint,
    // which clear that bit.
    const uint16_t colour = 0x8000 | rgb(3, 17, 29);
    for (const FillCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        // Clears the previous case's box, which would otherwise count as pixels outside the new
        // one.
        paintBackBuffer(0);
        EXPECT_EQ(drawRect(c.x1, c.y1, c.x2, c.y2, Fill, colour, 0), ResultDone);
        int16_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        // The expected box comes from clipToBuffer itself, which has its own tests above. The last
        // case becomes columns 0 to 639 and rows 470 to 479.
        clipToBuffer(x1, y1, x2, y2);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const bool inside = x >= x1 && x <= x2 && y >= y1 && y <= y2;
                if (pixelAt(x, y) != (inside ? colour : 0)) {
                    // Stops at the first wrong pixel; a misplaced box could otherwise report
                    // hundreds of thousands of failures.
                    ADD_FAILURE() << "pixel " << x << "," << y;
                    return;
                }
            }
    }
}

TEST_F(Primitives, FillOnAnOddWidthBufferKeepsToItsRows) {
    releaseBackBuffer();
    ASSERT_TRUE(useBackBuffer(5, 3));  // stride 12: one spare pixel a row
    EXPECT_EQ(drawRect(0, 0, 4, 2, Fill, White, 0), ResultDone);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(pixelAt(x, y), White);
        // Column 5 is outside the image but inside the 12-byte stride, so it reads this row's
        // spare pixel. A two-pixel store for the odd last column would land there.
        EXPECT_EQ(pixelAt(5, y), 0) << "row padding written in row " << y;
    }
}

// ---------------------------------------------------------------- gradients

std::vector<int> redsOfRow(int y, int x1, int x2) {
    std::vector<int> reds;
    for (int x = x1; x <= x2; ++x) reds.push_back(channelsOf(pixelAt(x, y)).red);
    return reds;
}

struct GradientCase {
    const char* name;
    uint8_t mode;
    uint16_t colour, colour2;
    // The width of the box; reds holds one expected value for each column, left to right.
    int columns;
    std::vector<int> reds;
};
void PrintTo(const GradientCase& c, std::ostream* os) { *os << c.name; }

class HorizontalGradients : public Primitives, public ::testing::WithParamInterface<GradientCase> {};

TEST_P(HorizontalGradients, GiveTheWorkedValuesOnEveryRow) {
    const GradientCase& c = GetParam();
    EXPECT_EQ(drawRect(10, 4, static_cast<int16_t>(10 + c.columns - 1), 7, c.mode, c.colour, c.colour2), ResultDone);
    for (int y = 4; y <= 7; ++y) {
        EXPECT_EQ(redsOfRow(y, 10, 10 + c.columns - 1), c.reds) << "row " << y;
        for (int x = 10; x < 10 + c.columns; ++x) {
            // The mask covers bits 0 to 9 and bit 15, everything except red.
            EXPECT_EQ(pixelAt(x, y) & 0x83ff, 0) << "green, blue and bit 15 stay clear";
        }
    }
    EXPECT_TRUE(drawnIn(0, 0, 9, 479).empty());
    EXPECT_TRUE(drawnIn(10, 8, 639, 479).empty());
}

// Channels are blended at eight times their size and the remainder of each division by 8 passes to
// the next pixel. SecondRight blends 0, 2, 4, 6, 8; with the carry the sums are 0, 2, 6, 12, 12,
// giving reds 0, 0, 0, 1, 1. SecondLeft blends 8, 6, 4, 2, 0 and sums to 8, 6, 10, 4, 4, giving 1,
// 0, 1, 0, 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, HorizontalGradients,
    ::testing::Values(GradientCase{"SecondRight", GradientSecondRight, 0, rgb(1, 0, 0), 5, {0, 0, 0, 1, 1}},
                      GradientCase{"SecondLeft", GradientSecondLeft, 0, rgb(1, 0, 0), 5, {1, 0, 1, 0, 0}},
                      GradientCase{"BlackToRed", GradientSecondRight, 0, rgb(31, 0, 0), 3, {0, 15, 31}},
                      GradientCase{"RedToBlackBit15Ignored", GradientSecondLeft, 0x8000, rgb(31, 0, 0), 3,
                                   {31, 15, 0}},
                      // One column: the start colour.
                      GradientCase{"OneColumnStartsLeft", GradientSecondLeft, rgb(5, 0, 0), rgb(9, 0, 0), 1, {9}},
                      GradientCase{"OneColumnStartsRight", GradientSecondRight, rgb(5, 0, 0), rgb(9, 0, 0), 1, {5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Primitives, VerticalGradientsDitherAlongEachRow) {
    // Rows get v = 0, 2, 4, 6, 8; each row carries its error to the right.
    EXPECT_EQ(drawRect(0, 0, 7, 4, GradientSecondBottom, 0, rgb(1, 0, 0)), ResultDone);
    EXPECT_EQ(redsOfRow(0, 0, 7), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
    // With v = 2 the sums run 2, 4, 6, 8, so every fourth pixel gets the 1 and the carry is back
    // at zero.
    EXPECT_EQ(redsOfRow(1, 0, 7), (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(redsOfRow(2, 0, 7), (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1}));
    // With v = 6 the sums are 6, 12, 10, 8: one dark pixel, then three lit, then the same again.
    EXPECT_EQ(redsOfRow(3, 0, 7), (std::vector<int>{0, 1, 1, 1, 0, 1, 1, 1}));
    EXPECT_EQ(redsOfRow(4, 0, 7), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));

    paintBackBuffer(0);
    EXPECT_EQ(drawRect(0, 0, 7, 4, GradientSecondTop, 0, rgb(1, 0, 0)), ResultDone);
    EXPECT_EQ(redsOfRow(0, 0, 7), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(redsOfRow(3, 0, 7), (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 1}));

    paintBackBuffer(0);
    EXPECT_EQ(drawRect(3, 9, 6, 9, GradientSecondTop, rgb(2, 0, 0), rgb(7, 0, 0)), ResultDone);
    EXPECT_EQ(redsOfRow(9, 3, 6), (std::vector<int>{7, 7, 7, 7})) << "one row: the start colour";
}

TEST_F(Primitives, PixelUnderBlendsTowardsEachPixelsOwnColour) {
    pixelAt(20, 2) = rgb(31, 0, 0) | 0x8000;
    pixelAt(21, 2) = rgb(10, 0, 0);
    pixelAt(22, 2) = rgb(20, 0, 0);
    // PixelUnder makes each pixel's present colour the second colour, and the low bits of the
    // argument are ignored. The middle pixel has red 10, so halfway from 0 gives 5; blending
    // towards the 31 passed here would give 15.
    EXPECT_EQ(drawRect(20, 2, 22, 2, GradientSecondRight, 0, PixelUnder | rgb(31, 31, 31)), ResultDone);
    EXPECT_EQ(redsOfRow(2, 20, 22), (std::vector<int>{0, 5, 20}));

    // On the left side the pixel's colour is the start instead.
    pixelAt(20, 3) = rgb(4, 0, 0);
    pixelAt(21, 3) = rgb(12, 0, 0);
    pixelAt(22, 3) = rgb(31, 0, 0);
    EXPECT_EQ(drawRect(20, 3, 22, 3, GradientSecondLeft, rgb(0, 0, 0), PixelUnder), ResultDone);
    // The first pixel keeps its own 4, the middle one is halfway from 12 to 0, and the last is the
    // fixed colour 0.
    EXPECT_EQ(redsOfRow(3, 20, 22), (std::vector<int>{4, 6, 0}));
    // This pixel had bit 15 set before the first gradient, which must have cleared it.
    EXPECT_EQ(pixelAt(20, 2) & 0x8000, 0);
}

// A direct transcription of the gradient rule, per pixel with plain division,
// against which every mode, clipping and PixelUnder are checked.
void referenceGradient(std::vector<uint16_t>& image, int width, int x1, int y1, int x2, int y2, uint8_t mode,
                       uint16_t colour, uint16_t colour2) {
    const bool horizontal = mode == GradientSecondLeft || mode == GradientSecondRight;
    const bool secondAtStart = mode == GradientSecondLeft || mode == GradientSecondTop;
    const int n = horizontal ? x2 - x1 + 1 : y2 - y1 + 1;
    // Spreads each five-bit channel to a multiple of 8, from 0 to 248, leaving three low bits for
    // the fraction that is carried along the row.
    auto channels = [](uint16_t k) { return std::vector<int>{(k >> 7) & 0xF8, (k >> 2) & 0xF8, (k << 3) & 0xF8}; };
    for (int y = y1; y <= y2; ++y) {
        // One carry for each channel, restarted on every row, so a row's dither does not depend on
        // the rows above.
        int carry[3] = {0, 0, 0};
        for (int x = x1; x <= x2; ++x) {
            uint16_t& pixel = image[y * width + x];
            const int t = horizontal ? x - x1 : y - y1;
            const std::vector<int> fixed = channels(colour);
            // Reads the pixel before it is overwritten below, so PixelUnder blends with the old
            // picture.
            const std::vector<int> second = (colour2 & 0x8000) ? channels(pixel) : channels(colour2);
            const std::vector<int>& s = secondAtStart ? second : fixed;
            const std::vector<int>& e = secondAtStart ? fixed : second;
            int out[3];
            for (int c = 0; c < 3; ++c) {
                // A single row or column has no span to divide by and takes the start colour.
                const int v = n == 1 ? s[c] : (s[c] * (n - 1 - t) + e[c] * t) / (n - 1);
                const int sum = v + carry[c];
                // The sum is at most 248 + 7 = 255, so the result never exceeds 31 and fits the
                // channel without clamping.
                out[c] = sum >> 3;
                carry[c] = sum & 7;
            }
            pixel = rgb(out[0], out[1], out[2]);
        }
    }
}

TEST_F(Primitives, GradientsMatchTheRuleOnRandomScenes) {
    releaseBackBuffer();
    ASSERT_TRUE(useBackBuffer(97, 61));
    const int w = 97, h = 61;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // A linear congruential generator with a fixed seed, so a failing round can be repeated
        // exactly.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    const uint8_t modes[] = {GradientSecondLeft, GradientSecondRight, GradientSecondTop, GradientSecondBottom};
    for (int round = 0; round < 64; ++round) {
        std::vector<uint16_t> expected(static_cast<std::size_t>(w * h));
        // Buffer and reference start from the same noise, which gives PixelUnder a different
        // colour at each pixel and exposes writes outside the box.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) expected[y * w + x] = pixelAt(x, y) = static_cast<uint16_t>(next());
        const uint8_t mode = modes[round % 4];
        const auto colour = static_cast<uint16_t>(next());
        uint16_t colour2 = static_cast<uint16_t>(next());
        // Rounds 4 to 7 of every eight blend with the pixels beneath, so each of the four modes
        // runs eight times with PixelUnder and eight times without.
        if (round % 8 >= 4) colour2 |= PixelUnder;
        else colour2 &= 0x7fff;
        // Boxes that overhang the edges: the gradient spans the clamped box.
        const auto x1 = static_cast<int16_t>(int(next() % 130) - 15), y1 = static_cast<int16_t>(int(next() % 90) - 15);
        const auto x2 = static_cast<int16_t>(int(next() % 130) - 15), y2 = static_cast<int16_t>(int(next() % 90) - 15);
        int16_t cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2;
        clipToBuffer(cx1, cy1, cx2, cy2);
        // Judged on the original corners, since a clamped box always has at least one pixel. When
        // the box misses the buffer, the expected image stays plain noise.
        const bool outside = std::max(x1, x2) < 0 || std::min(x1, x2) >= w || std::max(y1, y2) < 0 ||
                             std::min(y1, y2) >= h;
        if (!outside) referenceGradient(expected, w, cx1, cy1, cx2, cy2, mode, colour, colour2);

        EXPECT_EQ(drawRect(x1, y1, x2, y2, mode, colour, colour2), ResultDone);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pixelAt(x, y) != expected[y * w + x]) {
                    ADD_FAILURE() << "round " << round << " mode " << int(mode) << " pixel " << x << "," << y;
                    return;
                }
    }
}

// ---------------------------------------------------------------- tint

struct TintCase {
    uint16_t pixel, colour;
    Rgb result;
};

TEST_F(Primitives, TintMovesTwoThirdsTowardsTheColour) {
    // Each channel becomes (pixel + 2 * colour) / 3, rounded down: black towards white gives 62 /
    // 3 = 20, and white towards black 31 / 3 = 10. The last case sets bit 15 of the tint colour,
    // which must not matter either.
    const TintCase cases[] = {
        {0, White, {20, 20, 20}},
        {White, 0, {10, 10, 10}},
        {0x8000 | White, 0, {10, 10, 10}},    // bit 15 of the pixel is no colour
        {rgb(31, 0, 10), rgb(0, 31, 10), {10, 20, 10}},
        {rgb(3, 6, 9), withBit15(rgb(3, 6, 9)), {3, 6, 9}},
    };
    for (const TintCase& c : cases) {
        pixelAt(5, 5) = c.pixel;
        // A neighbour with the same value shows that a one-pixel box tints one pixel only.
        pixelAt(6, 5) = c.pixel;
        EXPECT_EQ(drawRect(5, 5, 5, 5, Tint, c.colour, 0), ResultDone);
        EXPECT_EQ(channelsOf(pixelAt(5, 5)), c.result) << std::hex << c.pixel << " " << c.colour;
        EXPECT_EQ(pixelAt(5, 5) & 0x8000, 0);
        EXPECT_EQ(pixelAt(6, 5), c.pixel) << "outside the box";
    }
}

// ---------------------------------------------------------------- scaleColour

struct ScaleCase {
    uint16_t colour;
    int16_t percent;
    // Chooses the layout: true gives green six bits and moves red up to bit 11, false is the
    // five-bit layout used elsewhere here.
    bool format565;
    uint16_t result;
};

TEST(ScaleColour, WorkedValues) {
    // Channels are scaled one by one, rounded down and held within their range. 0x6739 has 25 in
    // each: at 166 percent 41 is capped to 31, at 66 percent 16.5 becomes 16. In the 565 layout
    // half of green's 63 is 31. A negative percentage ends at 0 instead of wrapping.
    const ScaleCase cases[] = {
        {0x6739, 166, false, 0x7fff},
        {0x6739, 66, false, rgb(16, 16, 16)},
        {0xffff, 50, true, static_cast<uint16_t>(15 << 11 | 31 << 5 | 15)},
        {0xffff, 100, false, 0x7fff},
        {withBit15(rgb(1, 2, 3)), 100, false, rgb(1, 2, 3)},
        {rgb(31, 0, 4), 200, false, rgb(31, 0, 8)},
        {rgb(10, 20, 30), 0, false, 0},
        {static_cast<uint16_t>(20 << 11 | 40 << 5 | 10), 100, true, static_cast<uint16_t>(20 << 11 | 40 << 5 | 10)},
        {rgb(10, 20, 30), -50, false, 0},  // no meaning; stays a colour
    };
    for (const ScaleCase& c : cases)
        EXPECT_EQ(scaleColour(c.colour, c.percent, c.format565), c.result)
            << std::hex << c.colour << std::dec << " by " << c.percent << (c.format565 ? " 565" : " 555");
}

TEST(ScaleColour, NeedsNoGraphics) {
    // Plain TEST, with no fixture to open a buffer. The check holds only if tests run earlier in
    // the same process have released theirs, which the fixture's TearDown does.
    EXPECT_FALSE(graphicsReady());
    EXPECT_EQ(scaleColour(0x6739, 166, false), 0x7fff);
}

}  // namespace
