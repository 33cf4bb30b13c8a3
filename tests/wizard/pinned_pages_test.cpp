// What the user sees, pinned to hand-worked numbers: page geometry at two
// buffer sizes, the progress bar's box, the box colours and bevels, and the
// exact pixels of the title block, a button caption and an engraved caption.
// Every expected value here is a literal worked out by hand from the layout
// rules; nothing is computed with the program's own formulas or constants.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/installer_app.h"
#include "os/headless/headless_backend.h"
#include "platform/graphics.h"
#include "tests/support/app_fixture.h"
#include "tests/support/back_buffer.h"
#include "tests/support/font_fixture.h"
#include "tests/support/scratch.h"
#include "tests/support/wizard_driver.h"

namespace {

// The box colours and caption colours, as 16-bit values.
constexpr uint16_t Face = 0x6739;
constexpr uint16_t White = 0x7fff;
constexpr uint16_t Dark = 0x2108;
constexpr uint16_t MidGrey = 0x4210;  // (16, 16, 16)
constexpr uint16_t Yellow = 0xffe0;
constexpr uint16_t PureBlue = 31;
constexpr uint16_t Black = 0;

// The generated fonts' line heights, read from the files themselves: the
// numbers below were worked out with them (title 28 + version line 17 = 45).
int32_t fontFileHeight(const std::string& hostPath) {
    bool ok = false;
    const scratch::Bytes bytes = scratch::readFile(hostPath, &ok);
    if (!ok || bytes.size() < 4) return -1;
    return int32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24);
}

TEST(PinnedFonts, TheGeneratedFontsHaveTheHeightsTheWorkedNumbersUse) {
    EXPECT_EQ(fontFileHeight(FV_GENERATED_FONT_DIR "/arial_narrow_11.fnt"), 15);      // font 1
    EXPECT_EQ(fontFileHeight(FV_GENERATED_FONT_DIR "/arial_14.fnt"), 17);             // font 2
    EXPECT_EQ(fontFileHeight(FV_GENERATED_FONT_DIR "/trade_cond_24_bold.fnt"), 28);   // font 5
}

struct Box {
    int x, y, width, height;
};
bool operator==(const Box& a, const Box& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
void PrintTo(const Box& b, std::ostream* out) {
    *out << "(" << b.x << ", " << b.y << ") " << b.width << " by " << b.height;
}

class PinnedPages : public AppFixture {
protected:
    void start() {
        ASSERT_NE(startApp(), nullptr);
        ASSERT_TRUE(graphicsReady());
    }

    void show(int16_t page) {
        app->state = page;
        app->drawnState = -1;
        app->redraw();
        ASSERT_EQ(app->drawnState, page);
    }

    Box slot(int index) const {
        const Widget* w = app->widgets[index];
        if (w == nullptr) return {-1, -1, -1, -1};
        return {w->x, w->y, w->width, w->height};
    }
};

// ---------------------------------------------------------------- geometry

struct GeometryCase {
    int16_t page;
    int slot;  // -1: the frame boxX, boxY, boxWidth
    Box box;
};

// Buffer 640 by 480, title block 28 + 17 = 45 rows:
// panelWidth 2*640/3 = 426, panelX (640-426)/2 = 107,
// panelHeight 2*(480-45)/3 = 290, panelY (480-290)/2 = 95,
// buttonRowY 95+290-20 = 365, leftButtonX 107+426-180 = 353, rightButtonX 443.
// Folder page: boxX 117, boxWidth 406, boxY 435/2+40 = 257.
// Installing page: boxX 107, boxWidth 426, boxY 435/2 = 217.
const GeometryCase At640By480[] = {
    {ReadyPage, 0, {540, 440, 80, 20}},      // Exit
    {ReadyPage, 1, {107, 95, 426, 300}},     // outer panel
    {ReadyPage, 2, {117, 105, 406, 250}},    // inner panel
    {ReadyPage, 3, {353, 365, 80, 20}},      // < Back
    {ReadyPage, 4, {443, 365, 80, 20}},      // Next >
    {CompletedPage, 3, {353, 365, 80, 20}},  // inert < Back
    {CompletedPage, 4, {443, 365, 80, 20}},  // Finish
    {SourceErrorPage, 4, {443, 365, 80, 20}},
    {FolderErrorPage, 3, {353, 365, 80, 20}},
    {FolderPage, 1, {107, 95, 426, 300}},
    {FolderPage, 2, {117, 257, 406, 25}},  // text box
    {FolderPage, 3, {443, 365, 80, 20}},   // Next >
    {FolderPage, -1, {117, 257, 406, -1}},
    {InstallingPage, 1, {107, 217, 426, 40}},  // progress frame
    {InstallingPage, 2, {117, 227, 406, 20}},  // progress trough
    {InstallingPage, -1, {107, 217, 426, -1}},
};

// Buffer 594 by 375 (work area 600 by 400 less the frame and caption):
// panelWidth 1188/3 = 396, panelX 99, panelHeight 2*(375-45)/3 = 220,
// panelY 155/2 = 77, buttonRowY 77+220-20 = 277, leftButtonX 99+396-180 = 315,
// rightButtonX 405. Folder page: boxX 109, boxWidth 376, boxY 330/2+40 = 205.
// Installing page: boxY 165.
const GeometryCase At594By375[] = {
    {ReadyPage, 0, {494, 335, 80, 20}},
    {ReadyPage, 1, {99, 77, 396, 230}},
    {ReadyPage, 2, {109, 87, 376, 180}},
    {ReadyPage, 3, {315, 277, 80, 20}},
    {ReadyPage, 4, {405, 277, 80, 20}},
    {FolderErrorPage, 4, {405, 277, 80, 20}},
    {FolderPage, 2, {109, 205, 376, 25}},
    {FolderPage, 3, {405, 277, 80, 20}},
    {FolderPage, -1, {109, 205, 376, -1}},
    {InstallingPage, 1, {99, 165, 396, 40}},
    {InstallingPage, 2, {109, 175, 376, 20}},
    {InstallingPage, -1, {99, 165, 396, -1}},
};

class PinnedGeometry : public PinnedPages {
protected:
    template <size_t N>
    void expectTable(const GeometryCase (&cases)[N]) {
        for (const GeometryCase& c : cases) {
            SCOPED_TRACE("page " + std::to_string(c.page) + ", slot " + std::to_string(c.slot));
            show(c.page);
            if (c.slot < 0) {
                EXPECT_EQ((Box{app->boxX, app->boxY, app->boxWidth, -1}), c.box);
            } else {
                EXPECT_EQ(slot(c.slot), c.box);
            }
        }
    }
};

TEST_F(PinnedGeometry, At640By480) {
    start();
    ASSERT_EQ(bufferWidth(), 640);
    ASSERT_EQ(bufferHeight(), 480);
    expectTable(At640By480);
    show(ReadyPage);
    ASSERT_NE(app->widgets[0], nullptr);
    EXPECT_STREQ(app->widgets[0]->text, "Exit");
}

TEST_F(PinnedGeometry, At594By375) {
    headless::setWorkArea({0, 0, 600, 400});
    start();
    ASSERT_EQ(bufferWidth(), 594);
    ASSERT_EQ(bufferHeight(), 375);
    expectTable(At594By375);
}

// ---------------------------------------------------------------- colours and bevels

// The two-pixel bevel of a box at (x, y), width w, height h, as the eight
// lines leave it (the bottom and right lines are drawn after the top and
// left ones, so they own the two corners they share), and one face pixel
// inside each corner.
void expectBevel(int x, int y, int w, int h, bool pressed) {
    const uint16_t a = pressed ? Dark : White;  // top and left
    const uint16_t b = pressed ? White : Dark;  // bottom and right
    for (int ring = 0; ring < 2; ++ring) {
        const int left = x + ring, top = y + ring, right = x + w - ring, bottom = y + h - ring;
        SCOPED_TRACE("ring " + std::to_string(ring));
        for (int px = left; px < right; ++px) ASSERT_EQ(pixelAt(px, top), a) << "top, x " << px;
        for (int py = top; py < bottom; ++py) ASSERT_EQ(pixelAt(left, py), a) << "left, y " << py;
        for (int px = left; px <= right; ++px) ASSERT_EQ(pixelAt(px, bottom), b) << "bottom, x " << px;
        for (int py = top; py <= bottom; ++py) ASSERT_EQ(pixelAt(right, py), b) << "right, y " << py;
    }
    EXPECT_EQ(pixelAt(x + 2, y + 2), Face);
    EXPECT_EQ(pixelAt(x + w - 2, y + 2), Face);
    EXPECT_EQ(pixelAt(x + 2, y + h - 2), Face);
    EXPECT_EQ(pixelAt(x + w - 2, y + h - 2), Face);
}

TEST_F(PinnedPages, RaisedAndSunkenBoxesInTheirColours) {
    start();
    show(ReadyPage);
    {
        SCOPED_TRACE("Exit, raised");
        expectBevel(540, 440, 80, 20, false);
    }
    {
        SCOPED_TRACE("Next, raised");
        expectBevel(443, 365, 80, 20, false);
    }
    {
        SCOPED_TRACE("inner panel, sunken");
        expectBevel(117, 105, 406, 250, true);
    }
    show(FolderPage);
    {
        SCOPED_TRACE("text box, sunken");
        expectBevel(117, 257, 406, 25, true);
    }
    show(InstallingPage);
    {
        SCOPED_TRACE("progress frame, raised");
        expectBevel(107, 217, 426, 40, false);
    }
    {
        SCOPED_TRACE("progress trough, sunken");
        expectBevel(117, 227, 406, 20, true);
    }
}

// ---------------------------------------------------------------- the progress bar

// The bar after step k spans x 117 to 117 + k*406/30 on rows 227 to 247
// (frame at (107, 217), width 426): after steps 0, 1, 12 and 30 its right
// edge is 117, 130, 279 and 523.
TEST(PinnedProgressBar, EveryEdgeAfterSteps0_1_12And30) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(demo::makeSourceFolder(folder));
    struct Step {
        int step;
        int right;
        bool seen;
        std::string problem;
    };
    Step steps[] = {{0, 117, false, ""}, {1, 130, false, ""}, {12, 279, false, ""}, {30, 523, false, ""}};
    WizardDriver driver;
    driver.everyFrame = [&](InstallerApp& app, long) {
        if (app.state != InstallingPage) return;
        for (Step& s : steps) {
            if (app.progress != s.step + 1 || s.seen) continue;
            s.seen = true;
            // The whole progress frame: pure blue exactly inside the bar.
            for (int y = 217; y <= 257 && s.problem.empty(); ++y)
                for (int x = 107; x <= 533; ++x) {
                    const bool inside = x >= 117 && x <= s.right && y >= 227 && y <= 247;
                    if ((pixelAt(x, y) == PureBlue) != inside) {
                        s.problem = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                                    std::to_string(pixelAt(x, y));
                        break;
                    }
                }
        }
    };
    driver.waitFor(FolderPage).click(3).waitFor(ReadyPage).click(4).waitFor(CompletedPage).click(4);
    EXPECT_EQ(driver.run(), 0);
    for (const Step& s : steps) {
        EXPECT_TRUE(s.seen) << "step " << s.step;
        EXPECT_EQ(s.problem, "") << "after step " << s.step;
    }
}

// ---------------------------------------------------------------- text at exact pixels

// Block fonts replace the generated ones, so that every text pixel can be
// worked out by hand: every character from 33 up is a fully covered block
// `glyphWidth` wide and `height` high; the space is 4 wide and blank, so the
// gap between two characters is 3*4/4 = 3 pixels.
// Font 5 (title): 3 by 20; font 2 (version line): 2 by 10; font 1 and the
// others: 2 by 8. So the title block is 30 rows high.
class PinnedText : public PinnedPages {
protected:
    void SetUp() override {
        PinnedPages::SetUp();
        if (HasFatalFailure()) return;
        const char* files[7] = {"arial_narrow_10.fnt", "arial_narrow_11.fnt", "arial_14.fnt", "arial_16.fnt",
                                "arial_18.fnt", "trade_cond_24_bold.fnt", "trade_cond_28_bold.fnt"};
        for (int index = 0; index < 7; ++index) {
            const int width = index == 5 ? 3 : 2;
            const int height = index == 5 ? 20 : index == 2 ? 10 : 8;
            auto font = std::make_unique<fontfixture::FontSpec>();
            font->height = height;
            font->glyphs[32] = fontfixture::blankGlyph(4);
            for (int code = 33; code < 256; ++code)
                font->glyphs[code] =
                    fontfixture::glyphFromRows(std::vector<std::string>(height, std::string(width, 'F')));
            ASSERT_TRUE(fontfixture::writeFontFile(folder.work() + "/" + files[index], *font));
        }
        start();
    }

    // The columns of each drawn glyph of a text set at x: blocks glyphWidth
    // wide, each followed by a 3-pixel gap; a space advances 4 + 3.
    static std::vector<std::pair<int, int>> glyphColumns(const char* text, int x, int glyphWidth) {
        std::vector<std::pair<int, int>> columns;
        for (const char* p = text; *p != 0; ++p) {
            if (*p == ' ') {
                x += 4 + 3;
            } else {
                columns.push_back({x, x + glyphWidth - 1});
                x += glyphWidth + 3;
            }
        }
        return columns;
    }

    static bool inText(const std::vector<std::pair<int, int>>& columns, int top, int height, int x, int y) {
        if (y < top || y >= top + height) return false;
        for (const auto& [from, to] : columns)
            if (x >= from && x <= to) return true;
        return false;
    }
};

TEST_F(PinnedText, TitleAndVersionLineStartAtColumn10) {
    show(ReadyPage);
    // Title at (10, 0) in 3-wide blocks, 20 rows; version line at (10, 20)
    // in 2-wide blocks, 10 rows. Background: rows 0 to 20 blue 31, 21 to 29
    // blue 30 (31 - 23*y/480).
    const auto title = glyphColumns("Fieldvane 00/01 Demo", 10, 3);
    const auto version = glyphColumns("Version 3.81 (ENG)", 10, 2);
    ASSERT_EQ(title.back().second, 128);   // 18 blocks of 3, 2 spaces of 4, 19 gaps of 3: 10 + 119 - 1
    ASSERT_EQ(version.back().second, 100);  // 16 blocks of 2, 2 spaces of 4, 17 gaps of 3: 10 + 91 - 1
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool yellow = inText(title, 0, 20, x, y) || inText(version, 20, 10, x, y);
            const uint16_t expected = yellow ? Yellow : y <= 20 ? 31 : 30;
            ASSERT_EQ(pixelAt(x, y), expected) << "pixel (" << x << ", " << y << ")";
        }
}

TEST_F(PinnedText, ButtonCaptionIsCentredInItsBox) {
    show(ReadyPage);
    // Exit at (540, 440), 80 by 20, font 1 8 rows high: textDy (20-8)/2+1 = 7,
    // width of "Exit" 4*2 + 3*3 = 17, cx 540 + (80-17)/2 = 571: blocks at
    // 571, 576, 581, 586 on rows 447 to 454, black.
    const auto caption = glyphColumns("Exit", 571, 2);
    ASSERT_EQ(caption.back().second, 587);
    for (int y = 442; y <= 458; ++y)
        for (int x = 542; x <= 618; ++x)
            ASSERT_EQ(pixelAt(x, y), inText(caption, 447, 8, x, y) ? Black : Face)
                << "pixel (" << x << ", " << y << ")";
}

TEST_F(PinnedText, EngravedCaptionAndItsHighlight) {
    show(CompletedPage);
    // Title block 20 + 10 = 30 rows: panelHeight 2*450/3 = 300, panelY 90,
    // buttonRowY 370; the inert "< Back" at (353, 370). Width of "< Back":
    // 5 blocks of 2, one space of 4, 5 gaps of 3 = 29; cx 353 + 51/2 = 378,
    // text row 370 + 7 = 377. Mid grey at (378, 377), the white copy one
    // pixel right and one lower, beneath it.
    ASSERT_NE(app->widgets[3], nullptr);
    ASSERT_EQ(app->widgets[3]->x, 353);
    ASSERT_EQ(app->widgets[3]->y, 370);
    const auto grey = glyphColumns("< Back", 378, 2);
    const auto white = glyphColumns("< Back", 379, 2);
    ASSERT_EQ(grey.back().second, 406);
    for (int y = 372; y <= 388; ++y)
        for (int x = 355; x <= 431; ++x) {
            const uint16_t expected = inText(grey, 377, 8, x, y)    ? MidGrey
                                      : inText(white, 378, 8, x, y) ? White
                                                                    : Face;
            ASSERT_EQ(pixelAt(x, y), expected) << "pixel (" << x << ", " << y << ")";
        }
}

}  // namespace
