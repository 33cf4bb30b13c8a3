// Widgets: their record, how they are drawn, how a button follows the mouse,
// and how long texts wrap into labels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/installer_app.h"
#include "platform/graphics.h"
#include "platform/mouse.h"
#include "render/fonts.h"
#include "render/primitives.h"
#include "tests/support/app_fixture.h"
#include "tests/support/back_buffer.h"

namespace {

// Colours hold five bits for each of red, green and blue, so full white is 0x7fff. Black doubles
// as the colour the buffer is cleared to, which lets a test see any pixel that a drawing call
// touched outside its box.
constexpr uint16_t Black = 0;
constexpr uint16_t MidGrey = (16 << 10) | (16 << 5) | 16;

// Starts the application once for each test and hands out widgets through slot 9. The tests set
// mouseState or a widget's fields directly, call one application method and look at the back
// buffer or the widget, so no frame loop comes between.
class Widgets : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns only from that function; without this
        // check startApp would run on a half-made fixture.
        if (HasFatalFailure()) return;
        ASSERT_NE(startApp(), nullptr);
        paintBackBuffer(Black);
    }

    // A widget owned by slot 9, so the application releases it.
    Widget* make(int16_t x, int16_t y, int16_t w, int16_t h, const char* text, int16_t kind, int32_t target = 0) {
        // Each call replaces what slot 9 held, so a pointer from an earlier call must not be used
        // afterwards. The text colour is Black, and a test that draws on the black buffer has to
        // change it.
        app->setSlot(9, app->createWidget(x, y, w, h, text, kind, target, Black));
        return app->widgets[9];
    }

    // The pixels of a box of the back buffer, row by row.
    std::vector<uint16_t> grab(int x, int y, int w, int h) {
        std::vector<uint16_t> pixels;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) pixels.push_back(pixelAt(x + i, y + j));
        return pixels;
    }
};

// With 250 characters given, 199 remain and the terminator takes the 200th place. The three flags
// must start cleared, or a new button could report a click at its first poll.
TEST_F(Widgets, CreateCopiesTheValuesAndCutsTheCaptionTo199) {
    const std::string longText(250, 'a');
    const Widget* w = make(1, 2, 3, 4, longText.c_str(), PageButton, 8);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::strlen(w->text), 199u);
    EXPECT_EQ(w->x, 1);
    EXPECT_EQ(w->y, 2);
    EXPECT_EQ(w->width, 3);
    EXPECT_EQ(w->height, 4);
    EXPECT_EQ(w->kind, PageButton);
    EXPECT_EQ(w->target, 8);
    EXPECT_FALSE(w->pressed);
    EXPECT_FALSE(w->lastButton);
    EXPECT_FALSE(w->forceClick);
}

// Both ends of a box are drawn: x 443 with width 80 reaches 523, which is 81 pixels. The four
// samples just outside must stay Black. The caption is empty so that the sample in the middle
// shows the bare face.
TEST_F(Widgets, ARaisedButtonIsLitFromTheTopLeftAndAPressedOneInverted) {
    for (const bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "pressed" : "raised");
        paintBackBuffer(Black);
        Widget* w = make(443, 300, 80, 20, "", PageButton);
        w->pressed = pressed;
        app->drawWidget(w);
        // Pressing swaps the two edge colours and leaves the geometry alone, so one set of samples
        // serves both rounds.
        const uint16_t a = pressed ? DarkEdgeColour : LightEdgeColour;
        const uint16_t b = pressed ? LightEdgeColour : DarkEdgeColour;
        // 81 by 21 pixels from (443, 300) to (523, 320).
        EXPECT_EQ(pixelAt(442, 310), Black);
        EXPECT_EQ(pixelAt(524, 310), Black);
        EXPECT_EQ(pixelAt(480, 299), Black);
        EXPECT_EQ(pixelAt(480, 321), Black);
        EXPECT_EQ(pixelAt(480, 300), a);  // outer top
        EXPECT_EQ(pixelAt(443, 310), a);  // outer left
        EXPECT_EQ(pixelAt(480, 320), b);  // outer bottom
        EXPECT_EQ(pixelAt(523, 310), b);  // outer right
        EXPECT_EQ(pixelAt(480, 301), a);  // inner top
        EXPECT_EQ(pixelAt(444, 310), a);  // inner left
        EXPECT_EQ(pixelAt(480, 319), b);  // inner bottom
        EXPECT_EQ(pixelAt(522, 310), b);  // inner right
        EXPECT_EQ(pixelAt(443, 320), b);  // the bottom line is drawn over the left
        EXPECT_EQ(pixelAt(480, 310), FaceColour);
    }
}

TEST_F(Widgets, APressedCaptionMovesTwoRightAndTwoDown) {
    Widget* w = make(100, 100, 80, 20, "Next >", PageButton);
    app->drawWidget(w);
    // The box starts three pixels in from the corner, inside the two-pixel edges. Moved by two it
    // still ends at x 174 and y 116, short of the edges at 179 and 119, so the inverted edge
    // colours stay out of the comparison.
    const std::vector<uint16_t> raised = grab(103, 103, 70, 12);
    w->pressed = 1;
    app->drawWidget(w);
    EXPECT_EQ(grab(105, 105, 70, 12), raised);
}

TEST_F(Widgets, AnEngravedPanelCaptionIsMidGreyOverAWhiteCopy) {
    const Widget* w = make(100, 100, 80, 20, "< Back", Panel);
    app->drawWidget(w);
    // The caption's shape depends on the font, so pixels are counted instead of being compared at
    // fixed places. The loops stay inside the two edge lines on every side.
    int grey = 0, highlightBelowRight = 0;
    for (int y = 102; y < 119; ++y)
        for (int x = 102; x < 178; ++x) {
            if (pixelAt(x, y) != MidGrey) continue;
            ++grey;
            // The fully covered shade pixels stand over the highlight, which
            // shows where the shade does not cover it.
            if (pixelAt(x + 1, y + 1) == LightEdgeColour) ++highlightBelowRight;
        }
    EXPECT_GT(grey, 10);
    EXPECT_GT(highlightBelowRight, 0);
    // Ties the two caption colours to the face: scaling FaceColour with 66 gives the shade, with
    // 166 the highlight. A change of FaceColour alone can therefore fail here.
    EXPECT_EQ(scaleColour(FaceColour, 66, false), MidGrey);
    EXPECT_EQ(scaleColour(FaceColour, 166, false), LightEdgeColour);
}

TEST_F(Widgets, ALabelIsItsCaptionAtItsCornerAndNothingElse) {
    // The reference is drawn straight through drawText. It must succeed, or a blank reference
    // would match a label that draws nothing.
    ASSERT_EQ(drawText(100, 50, WidgetFont, 0x7fff, "Version to install:"), 0);
    // The box begins ten pixels left of and above the caption's corner, so a face or an edge drawn
    // around the label would show as a difference.
    const std::vector<uint16_t> reference = grab(90, 40, 200, 40);
    paintBackBuffer(Black);
    Widget* w = make(100, 50, 426, 0, "Version to install:", Label);
    w->textColour = 0x7fff;
    app->drawWidget(w);
    EXPECT_EQ(grab(90, 40, 200, 40), reference);
}

// One poll after the pointer and the left button are where a step says.
struct PollStep {
    // Pointer position in screen pixels, set before the poll.
    int x, y;
    bool down;
    // What pollWidget must return for this step; pressedAfter is the widget's flag once it has
    // returned.
    bool clicked;
    bool pressedAfter;
};

// A press counts only if it begins inside, and the flag then holds while the pointer wanders. The
// release clears it wherever it happens, but is a click only inside. Held at (480, 310), dragged
// to (10, 10) and released back at (480, 310), the button still clicks.
TEST_F(Widgets, AButtonReportsPressAndReleaseInsideOnly) {
    struct Case {
        const char* name;
        std::vector<PollStep> steps;
    };
    // The button covers (443, 300) to (523, 320); the outer ring is outside.
    const Case cases[] = {
        {"press and release inside", {{480, 310, true, false, true}, {480, 310, false, true, false}}},
        {"press inside, release outside",
         {{480, 310, true, false, true}, {600, 310, true, false, true}, {600, 310, false, false, false}}},
        {"press outside, release inside", {{600, 310, true, false, false}, {480, 310, false, false, false}}},
        {"moving out and back in while held",
         {{480, 310, true, false, true}, {10, 10, true, false, true}, {480, 310, false, true, false}}},
        {"on the outer ring", {{443, 310, true, false, false}, {443, 310, false, false, false}}},
        {"just inside the ring", {{444, 301, true, false, true}, {522, 319, false, true, false}}},
        {"no change of the button", {{480, 310, false, false, false}, {480, 310, false, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new widget for each case, so neither its pressed flag nor its remembered button state
        // carries over from the case before.
        Widget* w = make(443, 300, 80, 20, "Next >", PageButton, 3);
        for (const PollStep& step : c.steps) {
            mouseState.x = static_cast<int16_t>(step.x);
            mouseState.y = static_cast<int16_t>(step.y);
            mouseState.leftButton = step.down;
            EXPECT_EQ(app->pollWidget(w), step.clicked);
            EXPECT_EQ(static_cast<bool>(w->pressed), step.pressedAfter);
        }
        // The next case must start with the button up, even if a case is added whose last step
        // leaves it down.
        mouseState.leftButton = false;
    }
}

// A forced click needs a button kind and a caption: a PageButton with an empty caption is as inert
// as a Panel. The same column also says whether a real press takes hold.
TEST_F(Widgets, ForcedClicksAndInertWidgets) {
    struct Case {
        int16_t kind;
        const char* caption;
        bool reported;
    };
    const Case cases[] = {
        {PageButton, "Next >", true}, {QuitButton, "Exit", true},  {LanguageButton, "English", true},
        {Panel, "< Back", false},     {Label, "text", false},      {TextBox, "c:\\fv00demo|", false},
        {PageButton, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Widget* w = make(443, 300, 80, 20, c.caption, c.kind);
        w->forceClick = 1;
        mouseState.x = 0;  // the pointer is anywhere
        EXPECT_EQ(app->pollWidget(w), c.reported);
        EXPECT_FALSE(app->pollWidget(w));  // reported once
        // Inert widgets never press, whatever the mouse does.
        mouseState.x = 480;
        mouseState.y = 310;
        mouseState.leftButton = true;
        // The result is not looked at, because a press alone is no click; only the pressed flag
        // tells the kinds apart.
        app->pollWidget(w);
        EXPECT_EQ(static_cast<bool>(w->pressed), c.reported);
        mouseState.leftButton = false;
    }
    // Slots can be empty, and polling a null widget simply gives no click.
    EXPECT_FALSE(app->pollWidget(nullptr));
}

// mouseState claims a press inside the button, yet without a mouse object it must be ignored.
TEST_F(Widgets, WithoutAMouseOnlyForcedClicksCount) {
    Widget* w = make(443, 300, 80, 20, "Next >", PageButton);
    MOUSE* mouse = app->mouse;
    app->mouse = nullptr;
    mouseState.x = 480;
    mouseState.y = 310;
    mouseState.leftButton = true;
    EXPECT_FALSE(app->pollWidget(w));
    EXPECT_FALSE(w->pressed);
    w->forceClick = 1;
    EXPECT_TRUE(app->pollWidget(w));
    // The fixture ends with the pointer it started with. The checks above are EXPECTs, which do
    // not leave the function, so this line is reached even when one fails.
    app->mouse = mouse;
}

// wrapText takes slot and y by reference and moves both on by one line for each label. Three lines
// from slot 5 and y 100 leave slot 8 and y 151; an empty text leaves both as they were.
TEST_F(Widgets, WrapTextFillsLabelsFromASlotSeventeenPixelsApart) {
    struct Case {
        const char* name;
        const char* text;
        int16_t width;
        std::vector<std::string> lines;
    };
    const int32_t wordWidth = textWidth(WidgetFont, "folder");
    // A line must be narrower than the width, not equal to it, hence the one pixel more. The
    // leading-space case below gives exactly the width of " folder", and so that line already
    // breaks.
    const auto fits = static_cast<int16_t>(textWidth(WidgetFont, "the folder") + 1);
    const Case cases[] = {
        {"one line", "the folder", fits, {"the folder"}},
        {"empty", "", fits, {}},
        {"breaks at spaces, which vanish", "the folder   is here", fits, {"the folder", "is here"}},
        {"a word wider than the line stands alone",
         "a extraordinarilylongfoldername b", static_cast<int16_t>(wordWidth), {"a", "extraordinarilylongfoldername", "b"}},
        // The cut comes before the leading space: the first line is empty.
        {"a leading space and a word that fills the line", " folder folder",
         static_cast<int16_t>(textWidth(WidgetFont, " folder")), {"", "folder", "folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied so that a label left by the previous case cannot pass for a line of this one.
        // Slot 0 is left alone.
        for (int slot = 1; slot < WidgetSlotCount; ++slot) app->setSlot(slot, nullptr);
        int16_t slot = 5, y = 100;
        app->wrapText(slot, 20, y, c.width, c.text);
        EXPECT_EQ(slot, 5 + static_cast<int>(c.lines.size()));
        EXPECT_EQ(y, 100 + 17 * static_cast<int>(c.lines.size()));
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const Widget* w = app->widgets[5 + i];
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(std::string(w->text), c.lines[i]);
            EXPECT_EQ(w->kind, Label);
            EXPECT_EQ(w->x, 20);
            EXPECT_EQ(w->y, 100 + 17 * static_cast<int>(i));
            EXPECT_EQ(w->height, 0);
        }
    }
}

// A line holds at most 199 characters: one that reaches them while still
// narrower than the width breaks there, as at the width, and nothing of the
// text is lost.
TEST_F(Widgets, WrapTextBreaksALineThatReaches199Characters) {
    // Fifty words of four letters with spaces between make 249 characters; forty make 199.
    std::string words;
    for (int i = 0; i < 50; ++i) words += i == 0 ? "word" : " word";
    std::string beforeTheEnd;  // the 40th word ends at character 199
    // Only 39 words, 194 characters: the line reaches its limit as the 40th word ends, and the
    // break goes back to the last space. The 40th word then opens the second line, which holds 11
    // words.
    for (int i = 0; i < 39; ++i) beforeTheEnd += i == 0 ? "word" : " word";
    std::string afterIt;
    for (int i = 0; i < 11; ++i) afterIt += i == 0 ? "word" : " word";
    // With no space to go back to, the word is cut at the limit itself: 199 characters, then 51.
    const std::string longWord(250, 'w');
    struct Case {
        const char* name;
        std::string text;
        int16_t width;
        std::vector<std::string> lines;
    };
    // The long word passes this width after a few letters but is not cut there; only the 199 limit
    // splits a word.
    const auto narrow = static_cast<int16_t>(textWidth(WidgetFont, "www"));
    const Case cases[] = {
        {"words on a wide line", words, 30000, {beforeTheEnd, afterIt}},
        {"one long word on a wide line", longWord, 30000, {longWord.substr(0, 199), longWord.substr(199)}},
        {"one long word wider than a narrow line", longWord, narrow, {longWord.substr(0, 199), longWord.substr(199)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int slot = 1; slot < WidgetSlotCount; ++slot) app->setSlot(slot, nullptr);
        int16_t slot = 1, y = 0;
        app->wrapText(slot, 0, y, c.width, c.text.c_str());
        // Fatal, since the loop below reads one slot for each expected line.
        ASSERT_EQ(slot, 1 + static_cast<int>(c.lines.size()));
        for (size_t i = 0; i < c.lines.size(); ++i) {
            ASSERT_NE(app->widgets[1 + i], nullptr);
            EXPECT_EQ(std::string(app->widgets[1 + i]->text), c.lines[i]);
        }
    }
}

// Four lines from slot 8 would need slots 8 to 11. The first two are stored and the rest only
// counted, so the slot handed back can lie past the array and must be checked before it is used as
// an index.
TEST_F(Widgets, WrapTextNeverStoresPastTheLastSlot) {
    int16_t slot = 8, y = 0;
    const auto narrow = static_cast<int16_t>(textWidth(WidgetFont, "word") + 1);
    app->wrapText(slot, 0, y, narrow, "word word word word");
    EXPECT_EQ(slot, 12);  // four lines walked
    EXPECT_STREQ(app->widgets[8]->text, "word");
    EXPECT_STREQ(app->widgets[9]->text, "word");
}

}  // namespace
