// Bitmap fonts: loading (and refusing) font files, measuring, placing and
// blending glyphs, clipping at the buffer's edges.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <climits>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "platform/graphics.h"
#include "os/headless/headless_backend.h"
#include "render/fonts.h"
#include "tests/support/back_buffer.h"
#include "tests/support/font_fixture.h"
#include "tests/support/scratch.h"

namespace {

using fontfixture::appendInt32;
using fontfixture::blankGlyph;
using fontfixture::Bytes;
using fontfixture::FontSpec;
using fontfixture::glyphFromRows;

// Drives the font loader and text drawing through real files and a small in-memory back buffer,
// then compares result codes, pixels and allocation counts. The usual path is to describe a font
// as a FontSpec, turn it into file bytes, write them to the scratch folder under the slot's file
// name, load the slot, then measure or draw with it. The tests share global state: the font slots,
// the frame buffer, the dirty rectangle and the allocation-failure countdown, which the Fonts
// fixture sets up and puts back around each test. Expected columns and widths are worked out by
// hand from the glyph widths and bearings in letterFont and rowFont.
uint16_t rgb(int red, int green, int blue) { return static_cast<uint16_t>(red << 10 | green << 5 | blue); }
// All three 5-bit channels at 31 with bit 15 clear. A fully covered pixel stores exactly this
// value, which is how columnsWith and pictureOf find drawn pixels.
constexpr uint16_t White = 0x7fff;
constexpr uint16_t Yellow = 0xffe0;  // bit 15 set

// Space 4 wide (so the nominal gap is 3); A 7 wide with rightBearing 1;
// B 6 wide with leftBearing 1; C 2 wide with leftBearing 3. Every image is
// fully covered, so each glyph shows as a solid block.
FontSpec letterFont() {
    // The gap between two neighbours is the nominal gap less the left glyph's rightBearing and the
    // right glyph's leftBearing: A then B gives 3 - 1 - 1 = 1, B then C gives 3 - 0 - 3 = 0. Many
    // expected numbers below depend on these values, so a change here moves them too.
    FontSpec font;
    font.height = 2;
    font.glyphs[' '] = blankGlyph(4);
    font.glyphs['A'] = glyphFromRows({"FFFFFFF", "FFFFFFF"}, 0, 1);
    font.glyphs['B'] = glyphFromRows({"FFFFFF", "FFFFFF"}, 1, 0);
    font.glyphs['C'] = glyphFromRows({"FF", "FF"}, 3, 0);
    return font;
}

// Gives each test a scratch folder, a 40 by 20 back buffer and a set of font slots. The edge tests
// rely on those exact dimensions.
class Fonts : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but googletest still calls TearDown, which then
    // runs on a partly built fixture.
    void SetUp() override {
        ASSERT_TRUE(scratch_.valid());
        ASSERT_TRUE(useBackBuffer(40, 20));
        ASSERT_TRUE(fontfixture::createFontSlots());
    }
    void TearDown() override {
        // Disarm first: a test that left early through an ASSERT may still have a failure
        // countdown pending, and it must not reach the cleanup or the next test.
        headless::failAllocation(-1);
        fontfixture::destroyFontSlots();
        releaseBackBuffer();
    }

    // The ASSERT returns from this helper only, so a caller carries on after a failed write,
    // although the test is already marked as failed.
    void writeFont(const Bytes& bytes, int index = 0) {
        ASSERT_TRUE(scratch::writeFile(scratch_.inWork(FontFiles[index]), bytes));
    }
    // Writing sits in its own void function because ASSERT macros cannot be used in a function
    // that returns a value.
    int32_t loadFrom(const FontSpec& font, int index = 0) {
        writeFont(fontfixture::fontFileBytes(font), index);
        return load(index);
    }
    // Loads whatever file the slot has at the moment, so a test can write once and load
    // repeatedly, as the out-of-memory tests do.
    static int32_t load(int index = 0) {
        BaseDirectory base;
        return loadFont(base, index);
    }
    // Which allocation of a load is the first glyph image (counting from 0),
    // found by failing each in turn on a font whose space has an image.
    int firstImageAllocation() {
        // The space is the first record and the only glyph given an image here, so the first
        // countdown that yields ResultNoGlyphMemory is the index of the first image allocation.
        // This overwrites slot 0's file; a caller has to write its own again afterwards.
        FontSpec font;
        font.height = 1;
        font.glyphs[' '] = glyphFromRows({"1"});
        writeFont(fontfixture::fontFileBytes(font));
        for (int countdown = 0; countdown < 16; ++countdown) {
            headless::failAllocation(countdown);
            const int32_t code = load();
            headless::failAllocation(-1);
            if (code == ResultNoGlyphMemory) return countdown;
            // A load that succeeds has fewer allocations than the countdown, so larger countdowns
            // would show nothing new.
            if (code == ResultDone) break;
        }
        ADD_FAILURE() << "no load ever ran out of glyph memory";
        return -1;
    }

    ScratchFolder scratch_;
};

// ---------------------------------------------------------------- loading

TEST_F(Fonts, LoadsEveryRecordAndImage) {
    FontSpec font = letterFont();
    font.glyphs['!'] = blankGlyph(5, -2, 7);  // no image: the next record follows its 16 bytes
    font.glyphs['"'] = glyphFromRows({"123", "456"}, 1, 2);
    font.glyphs[255] = glyphFromRows({"F", "E"});
    ASSERT_EQ(loadFrom(font), ResultDone);

    const BitmapFont* loaded = fontSlots[0];
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->height, 2);
    // The file holds records for codes 32 to 255 only; the control codes must come out as
    // zero-width glyphs without an image.
    for (int code = 0; code < 32; ++code) {
        EXPECT_EQ(loaded->glyphs[code].width, 0);
        EXPECT_EQ(loaded->glyphs[code].image, nullptr);
    }
    for (int code = 32; code < 256; ++code) {
        const fontfixture::GlyphSpec& want = font.glyphs[code];
        const Glyph& got = loaded->glyphs[code];
        SCOPED_TRACE(code);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.bytesPerRow, want.bytesPerRow);
        EXPECT_EQ(got.leftBearing, want.leftBearing);
        EXPECT_EQ(got.rightBearing, want.rightBearing);
        if (want.image.empty()) {
            EXPECT_EQ(got.image, nullptr);
        } else {
            // An ASSERT, because the next line reads through the pointer.
            ASSERT_NE(got.image, nullptr);
            // Compares as many bytes as the spec holds, which also shows that each record was read
            // from the right offset after the variable-length images before it.
            EXPECT_EQ(Bytes(got.image, got.image + want.image.size()), want.image);
        }
    }
    // Loading slot 0 must leave its neighbour alone.
    EXPECT_EQ(fontSlots[1], nullptr);
}

TEST_F(Fonts, IgnoresBytesAfterTheLastRecord) {
    Bytes bytes = fontfixture::fontFileBytes(letterFont());
    bytes.insert(bytes.end(), {1, 2, 3});
    writeFont(bytes);
    EXPECT_EQ(load(), ResultDone);
}

// One damaged or absent file and the code its load must return. The bytes come from a function, so
// they are built when the test runs and a missing file can be told from an empty one.
struct RefusedFile {
    const char* name;
    std::function<Bytes()> bytes;  // nullptr: no file at all
    int32_t code;
    // True when the loader must refuse before it asks for memory for any image. It is false for
    // files whose early glyphs are sound, since their images are rightly allocated before the
    // damage is reached.
    bool refusedBeforeAnyImage = true;
};
// googletest finds this by argument-dependent lookup and prints the case's name in failure
// messages.
void PrintTo(const RefusedFile& c, std::ostream* os) { *os << c.name; }

// The count must not exceed the size: the subtraction is unsigned and would wrap to a huge length.
Bytes withoutLast(Bytes bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

// A file of a height and one record for the space, with nothing behind it.
Bytes firstRecordOnly(int32_t height, int32_t width, int32_t bytesPerRow, std::size_t imageBytes = 0) {
    // The height takes 4 bytes and the record 16, so without image bytes the file is 20 long. Such
    // a file is refused in any case for its missing records; what tells an early size check from a
    // late read failure is the failing image allocation in the test below.
    Bytes bytes;
    appendInt32(bytes, height);
    appendInt32(bytes, width);
    appendInt32(bytes, bytesPerRow);
    appendInt32(bytes, 0);
    appendInt32(bytes, 0);
    bytes.resize(bytes.size() + imageBytes, 0x77);
    return bytes;
}

// The file is complete in its number of records, so only the given height or space glyph can be
// the reason for a refusal.
Bytes fontWithSpace(int32_t height, const fontfixture::GlyphSpec& space) {
    FontSpec font = letterFont();
    font.height = height;
    font.glyphs[' '] = space;
    return fontfixture::fontFileBytes(font);
}

// Joins the fixture with the parameter interface, so these cases use the same file and slot
// helpers as the plain tests.
class RefusedFiles : public Fonts, public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(RefusedFiles, LeaveTheSlotEmptyAndNothingAllocated) {
    const RefusedFile& c = GetParam();
    if (c.bytes) writeFont(c.bytes());
    // Fail the allocation a loader would make for the first glyph image: a
    // loader that allocated before checking the sizes reports 11, not 9.
    const int imageAllocation = c.bytes && c.refusedBeforeAnyImage ? firstImageAllocation() : -1;
    // Needed again because firstImageAllocation has just replaced slot 0's file with its own probe
    // font.
    if (c.bytes) writeFont(c.bytes());
    // Counted after the probing, so that only what the load under test leaves behind can change
    // the number.
    const long before = headless::liveAllocations();

    // For cases that are not meant to stop before the first image this passes -1, which arms no
    // failure.
    headless::failAllocation(imageAllocation);
    EXPECT_EQ(load(), c.code);
    headless::failAllocation(-1);

    EXPECT_EQ(fontSlots[0], nullptr);
    EXPECT_EQ(headless::liveAllocations(), before);
}

// The sizes are picked to get past arithmetic in 32 bits. HugeRows asks for 65536 * 65536 = 2^32
// bytes, which would wrap to 0. HugeWidth has rows exactly wide enough, (2^31 - 1 + 1) / 2 =
// 0x40000000, but adding 1 to its width overflows an int32. ImageOneByteShort needs 4 * 2 = 8
// bytes and has 7, so the loader must compare with what is left in the file before allocating.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFiles,
    ::testing::Values(
        RefusedFile{"Missing", nullptr, ResultFontNotOpened},
        RefusedFile{"Empty", [] { return Bytes{}; }, ResultFontReadFailed},
        RefusedFile{"OnlyHeight", [] { return Bytes{2, 0, 0, 0}; }, ResultFontReadFailed},
        RefusedFile{"RecordCutShort",
                    [] { return withoutLast(fontfixture::fontFileBytes(letterFont()), 16 * 100); },
                    ResultFontReadFailed, false},
        RefusedFile{"LastImageTruncated",
                    [] {
                        FontSpec font = letterFont();
                        font.glyphs[255] = glyphFromRows({"123", "456"});
                        return withoutLast(fontfixture::fontFileBytes(font), 1);
                    },
                    ResultFontReadFailed, false},
        RefusedFile{"NegativeHeight", [] { return fontWithSpace(-1, blankGlyph(4)); }, ResultFontReadFailed},
        RefusedFile{"NegativeWidth", [] { return fontWithSpace(2, blankGlyph(-4)); }, ResultFontReadFailed},
        RefusedFile{"NegativeBytesPerRow", [] { return firstRecordOnly(2, 3, -2, 64); }, ResultFontReadFailed},
        RefusedFile{"RowsTooNarrowForWidth", [] { return firstRecordOnly(2, 5, 2, 64); }, ResultFontReadFailed},
        // Twenty bytes that ask for gigabytes.
        RefusedFile{"HugeHeight", [] { return firstRecordOnly(INT32_MAX, 2, 1); }, ResultFontReadFailed},
        RefusedFile{"HugeRows", [] { return firstRecordOnly(65536, 131072, 65536); }, ResultFontReadFailed},
        RefusedFile{"SizeOverflowsThirtyTwoBits", [] { return firstRecordOnly(INT32_MAX, INT32_MAX, INT32_MAX); },
                    ResultFontReadFailed},
        RefusedFile{"HugeWidth", [] { return firstRecordOnly(1, INT32_MAX, 0x40000000, 64); },
                    ResultFontReadFailed},
        RefusedFile{"ImageOneByteShort", [] { return firstRecordOnly(4, 4, 2, 7); }, ResultFontReadFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fonts, DamagedFilesLoadOnlyWithImagesThatHoldTheirGlyphs) {
    // The 224 records alone take 3584 bytes, so the damaged offsets below 700 are within the file.
    const Bytes good = fontfixture::fontFileBytes(letterFont());
    const long before = headless::liveAllocations();
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        // Damage a few bytes among the height and the first records (the
        // space to C lie in the first 40 records).
        Bytes bytes = good;
        // Twelve bytes make six pairs of a position and a new value. The seed fixes them, so a
        // failing seed printed by SCOPED_TRACE can be run again. With seed 3 a position byte of
        // 100 gives (700 + 3) % 700 = 3, the last byte of the height.
        const Bytes noise = scratch::randomBytes(12, seed);
        for (std::size_t k = 0; k + 1 < noise.size(); k += 2) bytes[(noise[k] * 7u + seed) % 700] = noise[k + 1];
        writeFont(bytes);
        const int32_t code = load();
        SCOPED_TRACE(seed);
        // Damage may go unnoticed when the sizes still fit, so success is allowed too; another
        // code would mean the loader took the wrong path.
        ASSERT_TRUE(code == ResultDone || code == ResultFontReadFailed) << code;
        if (code == ResultDone) {
            const BitmapFont& font = *fontSlots[0];
            for (const Glyph& glyph : font.glyphs) {
                EXPECT_GE(glyph.width, 0);
                if (glyph.image != nullptr) {
                    // Two pixels share a byte, so a width of 5 needs 3 bytes. The sum is done in
                    // 64 bits because a damaged width may be INT32_MAX.
                    EXPECT_GE(glyph.bytesPerRow, (int64_t{glyph.width} + 1) / 2);
                }
            }
            // Every code that can have an image, and no zero byte among them, so the C string is
            // not cut short. Drawing from (-3, -1) also sends these odd glyphs across the top and
            // left edges.
            std::string every;
            for (int c = 32; c < 256; ++c) every += static_cast<char>(c);
            EXPECT_EQ(drawText(-3, -1, 0, White, every.c_str()), ResultDone);
            // Empties the slot, so that the allocation count at the end of the round can match the
            // one taken before the loop.
            freeFont(0);
        } else {
            EXPECT_EQ(fontSlots[0], nullptr);
        }
        EXPECT_EQ(headless::liveAllocations(), before);
    }
}

TEST_F(Fonts, RunningOutOfMemoryLeavesNothingBehind) {
    FontSpec font = letterFont();  // four images: A, B, C and this one
    font.glyphs['~'] = glyphFromRows({"1", "2"});
    writeFont(fontfixture::fontFileBytes(font));

    // Fail each allocation of the load in turn. The reader's own state may
    // come first (the file then cannot be opened); then the font record,
    // then one image after another, then nothing fails.
    std::vector<int32_t> codes;
    // The countdown moves the failure one allocation further each round, and the loop ends with
    // the first load that succeeds. The bound of 32 only stops a loader that keeps failing.
    for (int countdown = 0; countdown < 32; ++countdown) {
        // Taken anew each round, so a leak is reported at the countdown that caused it.
        const long before = headless::liveAllocations();
        headless::failAllocation(countdown);
        const int32_t code = load();
        headless::failAllocation(-1);
        codes.push_back(code);
        if (code == ResultDone) break;
        EXPECT_EQ(fontSlots[0], nullptr) << "countdown " << countdown;
        EXPECT_EQ(headless::liveAllocations(), before) << "countdown " << countdown;
    }
    while (!codes.empty() && codes.front() == ResultFontNotOpened) codes.erase(codes.begin());
    // With the reader's own failures stripped from the front, the order is fixed: one for the font
    // record, four for the images, then success. A different count means the loader allocates more
    // or less than one block per image.
    EXPECT_EQ(codes, (std::vector<int32_t>{ResultNoFontMemory, ResultNoGlyphMemory, ResultNoGlyphMemory,
                                           ResultNoGlyphMemory, ResultNoGlyphMemory, ResultDone}));
}

TEST_F(Fonts, FreeFontEmptiesTheSlotAndReleasesEverything) {
    const long before = headless::liveAllocations();
    ASSERT_EQ(loadFrom(letterFont(), 3), ResultDone);
    // Shows that the counter does see a loaded font; without this the equal counts below would
    // prove little.
    EXPECT_GT(headless::liveAllocations(), before);
    freeFont(3);
    EXPECT_EQ(fontSlots[3], nullptr);
    EXPECT_EQ(headless::liveAllocations(), before);
    freeFont(3);  // an empty slot: nothing happens
    EXPECT_EQ(headless::liveAllocations(), before);
}

TEST_F(Fonts, LoadingAnOccupiedSlotAgainDoesNotLeak) {
    ASSERT_EQ(loadFrom(letterFont()), ResultDone);
    // The same file is loaded twice, so an unchanged count means the first font's memory was given
    // back.
    const long loaded = headless::liveAllocations();
    ASSERT_EQ(load(), ResultDone);
    EXPECT_EQ(headless::liveAllocations(), loaded);
}

// ---------------------------------------------------------------- measuring

struct WidthCase {
    const char* text;
    int32_t width;
};

// For "AB" the sum is 7 + 1 + 6 = 14. In "A\r" the gap of 3 - 1 - 0 = 2 still counts although
// nothing visible follows, while "\t\nA" gets no gap because control codes add none of their own.
TEST_F(Fonts, TextWidthAddsWidthsAndSpacing) {
    ASSERT_EQ(loadFrom(letterFont()), ResultDone);
    const WidthCase cases[] = {
        {"", 0},
        {"A", 7},
        {"AB", 7 + (3 - 1 - 1) + 6},
        {"BA", 6 + 3 + 7},
        {"BC", 6 + 0 + 2},  // 3 - 0 - 3
        {"  A", 4 + 3 + 4 + 3 + 7},
        // Codes below 32 add nothing, but the spacing is taken against the
        // very next byte, whatever it is (its bearings count as 0).
        {"A\tB", 7 + (3 - 1 - 0) + 6},
        {"\t\nA", 7},
        {"A\r", 7 + 2},
    };
    for (const WidthCase& c : cases) EXPECT_EQ(textWidth(0, c.text), c.width) << '"' << c.text << '"';
}

// The plain sum would be 3 - 3 - 3 = -3; it is held at 0, so the width is 7 + 0 + 6 = 13 and the
// glyphs touch without overlapping.
TEST_F(Fonts, SpacingNeverGoesBelowZero) {
    FontSpec font = letterFont();
    font.glyphs['A'].rightBearing = 3;
    font.glyphs['B'].leftBearing = 3;
    ASSERT_EQ(loadFrom(font), ResultDone);
    EXPECT_EQ(charSpacing(0, "AB", 1), 0);
    EXPECT_EQ(textWidth(0, "AB"), 13);
}

// The index names the right-hand character of the pair: 1 asks for the gap between A and B. At 2
// it meets the terminator and gives 0, unlike a control code there, which would count as a glyph
// without bearings.
TEST_F(Fonts, CharSpacingEdges) {
    ASSERT_EQ(loadFrom(letterFont()), ResultDone);
    EXPECT_EQ(charSpacing(0, "AB", 1), 1);
    EXPECT_EQ(charSpacing(0, "AB", 2), 0) << "behind the last character";
    EXPECT_EQ(charSpacing(0, nullptr, 1), 0);
    EXPECT_EQ(charSpacing(1, "AB", 1), 0) << "empty slot";
}

TEST_F(Fonts, MeasuringWithAnEmptySlotGivesZero) {
    EXPECT_EQ(fontHeight(2), 0);
    EXPECT_EQ(textWidth(2, "AB"), 0);
    ASSERT_EQ(loadFrom(letterFont(), 2), ResultDone);
    EXPECT_EQ(fontHeight(2), 2);
    EXPECT_EQ(textWidth(2, nullptr), 0);
}

// ---------------------------------------------------------------- readiness and result codes

TEST_F(Fonts, ResultCodesInTheirOrder) {
    // Slot 1 is filled and slot 0 stays empty, which lets the calls below combine two faults and
    // show which is reported first: not ready, then no text, then an empty slot.
    ASSERT_EQ(loadFrom(letterFont(), 1), ResultDone);
    EXPECT_EQ(drawText(0, 0, 0, White, nullptr), ResultNoText) << "no text, empty slot";
    EXPECT_EQ(drawText(0, 0, 0, White, "A"), ResultFontSlotEmpty);
    EXPECT_EQ(drawText(0, 0, 1, White, "A"), ResultDone);

    // Clears what the successful draw marked, so a left edge of -1 at the end proves the refused
    // calls marked nothing.
    dirtyRect = DirtyRect{};
    const uint16_t drawn = pixelAt(3, 1);
    graphics.opening = true;
    EXPECT_EQ(drawText(10, 0, 1, White, nullptr), ResultNotReady);
    EXPECT_EQ(drawText(10, 0, 1, White, "A"), ResultNotReady);
    EXPECT_EQ(textWidth(1, "AB"), ResultNotReady);
    EXPECT_EQ(fontHeight(1), ResultNotReady);
    // Put back before the checks; the flag is global and would otherwise still be set for the
    // cleanup.
    graphics.opening = false;
    // Column 12 lies inside the A that the refused calls would have drawn at columns 10 to 16.
    EXPECT_EQ(pixelAt(12, 1), 0);
    EXPECT_EQ(pixelAt(3, 1), drawn);
    EXPECT_EQ(dirtyRect.left, -1);
}

// ---------------------------------------------------------------- placing glyphs

// Columns of row y that hold colour.
std::set<int> columnsWith(int y, uint16_t colour) {
    // Matches the exact 16-bit value, so partly covered pixels do not count.
    std::set<int> columns;
    for (int x = 0; x < frameBuffer.width; ++x)
        if (pixelAt(x, y) == colour) columns.insert(x);
    return columns;
}

// Covers from up to from + count - 1: span(2, 7) is columns 2 to 8.
std::set<int> span(int from, int count) {
    std::set<int> columns;
    for (int x = from; x < from + count; ++x) columns.insert(x);
    return columns;
}

std::set<int> unite(std::set<int> a, const std::set<int>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

TEST_F(Fonts, GlyphsLandWhereTextWidthCountsThem) {
    ASSERT_EQ(loadFrom(letterFont()), ResultDone);
    EXPECT_EQ(drawText(2, 5, 0, White, "ABA"), ResultDone);
    // A at 2, B at 2 + 7 + 1, A at 10 + 6 + 3.
    EXPECT_EQ(columnsWith(5, White), unite(unite(span(2, 7), span(10, 6)), span(19, 7)));
    EXPECT_EQ(columnsWith(6, White), columnsWith(5, White));
    // The last A ends at column 25, so the text runs 24 columns from its start at 2: 7 + 1 + 6 + 3
    // + 7.
    EXPECT_EQ(19 + 7 - 2, textWidth(0, "ABA"));

    // C's bearing closes the gap behind B: it starts textWidth("AB") on.
    paintBackBuffer(0);
    EXPECT_EQ(drawText(2, 5, 0, White, "ABC"), ResultDone);
    // C has no gap before it and starts at 2 + 14 = 16. A leftBearing only narrows the gap; it
    // does not shift the image itself.
    EXPECT_EQ(columnsWith(5, White), unite(unite(span(2, 7), span(10, 6)), span(2 + textWidth(0, "AB"), 2)));
}

TEST_F(Fonts, SpacesAndControlCodesDrawNothingAndOnlySpacesMoveThePen) {
    ASSERT_EQ(loadFrom(letterFont()), ResultDone);
    EXPECT_EQ(drawText(0, 0, 0, White, ""), ResultDone);
    EXPECT_EQ(drawText(0, 0, 0, White, "   "), ResultDone);
    EXPECT_EQ(drawText(0, 0, 0, White, "\t\n\r"), ResultDone);
    EXPECT_TRUE(columnsWith(0, White).empty());
    EXPECT_EQ(dirtyRect.left, -1) << "nothing drawn, nothing dirty";

    EXPECT_EQ(drawText(1, 0, 0, White, "  A"), ResultDone);
    // The text is 21 wide and A takes its last 7 columns, so A starts at 1 + 21 - 7 = 15.
    EXPECT_EQ(columnsWith(0, White), span(1 + textWidth(0, "  A") - 7, 7));
    paintBackBuffer(0);
    EXPECT_EQ(drawText(1, 0, 0, White, "\tA\nB"), ResultDone);
    // The gap behind A is taken against the newline, 3 - 1 - 0 = 2, so B starts at 10. B's own
    // leftBearing is not used, as its left neighbour is a control code.
    EXPECT_EQ(columnsWith(0, White), unite(span(1, 7), span(1 + 7 + 2, 6)));
}

TEST_F(Fonts, NibblesMapToPixelsHighFirst) {
    FontSpec font = letterFont();
    // Width 3: pixel 2 is the high nibble of byte 1; its low nibble belongs
    // to no pixel.
    font.glyphs['x'].width = 3;
    font.glyphs['x'].bytesPerRow = 2;
    // Row 0 reads 15, 0, 15 and a stray 15; row 1 reads 0, 15, 0 and a stray 15. A loop that ran
    // over whole bytes instead of the width would also colour column 7.
    font.glyphs['x'].image = {0xF0, 0xFF, 0x0F, 0x0F};
    font.height = 2;
    ASSERT_EQ(loadFrom(font), ResultDone);
    EXPECT_EQ(drawText(4, 2, 0, Yellow, "x"), ResultDone);
    EXPECT_EQ(columnsWith(2, Yellow), (std::set<int>{4, 6}));
    EXPECT_EQ(columnsWith(3, Yellow), (std::set<int>{5}));
}

// ---------------------------------------------------------------- blending

struct BlendCase {
    const char* name;
    // The background, coverage and result must have the same length; the first pixel lands at
    // column 3 of row 4.
    std::vector<uint16_t> background;  // one row
    std::string coverage;              // one nibble per pixel
    uint16_t colour;
    std::vector<uint16_t> result;
};
void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class Blending : public Fonts, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(Blending, MixesEachChannelExactly) {
    const BlendCase& c = GetParam();
    FontSpec font;
    font.height = 1;
    font.glyphs['g'] = glyphFromRows({c.coverage});
    ASSERT_EQ(loadFrom(font), ResultDone);
    // The background goes in after loading and before drawing, because blending reads the pixels
    // already in the buffer.
    for (std::size_t i = 0; i < c.background.size(); ++i) pixelAt(3 + static_cast<int>(i), 4) = c.background[i];
    EXPECT_EQ(drawText(3, 4, 0, c.colour, "g"), ResultDone);
    std::vector<uint16_t> result;
    for (std::size_t i = 0; i < c.result.size(); ++i) result.push_back(pixelAt(3 + static_cast<int>(i), 4));
    EXPECT_EQ(result, c.result);
}

// Channels are mixed on a scale of 8 bits. White is 31 * 8 = 248, and coverage 8 over black gives
// 248 * 8 / 15 = 132, which is 16 after the shift back by 3. Over Grey16 it is (128 * 7 + 248 * 8)
// / 15 = 192, which is 24.
const uint16_t Grey16 = rgb(16, 16, 16);
const uint16_t Grey24 = rgb(24, 24, 24);

// Three paths are covered: full coverage stores the colour as it is, bit 15 included; zero
// coverage leaves the pixel untouched, bit 15 included; anything between mixes the channels and
// drops bit 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, Blending,
    ::testing::Values(
        BlendCase{"HalfWhiteOverBlack", {0}, "8", White, {Grey16}},
        BlendCase{"HalfWhiteOverGrey", {Grey16}, "8", White, {Grey24}},
        // The second pixel's background equals what the first just became;
        // it must still be decoded from its own value.
        BlendCase{"AfterAPixelBecameTheSame", {0, Grey16}, "88", White, {Grey16, Grey24}},
        BlendCase{"RunOfEqualBackground", {Grey16, Grey16, Grey16}, "888", White, {Grey24, Grey24, Grey24}},
        BlendCase{"BackgroundBit15IsNoColour", {static_cast<uint16_t>(0x8000 | Grey16)}, "8", White, {Grey24}},
        BlendCase{"FullCoverageStoresAllBits", {Grey16}, "F", Yellow, {Yellow}},
        BlendCase{"NoCoverageLeavesThePixel", {0x8123}, "0", White, {0x8123}},
        BlendCase{"OtherCoverages", {rgb(31, 0, 10), rgb(31, 0, 10)}, "1E", rgb(0, 31, 20),
                  // (248 * 14 + 0) / 15 = 231, (0 + 248) / 15 = 16, (80 * 14 + 160) / 15 = 85;
                  // (248 + 0) / 15 = 16, (248 * 14) / 15 = 231, (80 + 160 * 14) / 15 = 154.
                  {rgb(231 >> 3, 16 >> 3, 85 >> 3), rgb(16 >> 3, 231 >> 3, 154 >> 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- clipping

// A 4 by 3 glyph whose rows differ, to tell them apart on the screen.
FontSpec rowFont() {
    FontSpec font;
    font.height = 3;
    font.glyphs[' '] = blankGlyph(4);
    font.glyphs['r'] = glyphFromRows({"FFFF", "F00F", "0FF0"});
    return font;
}

// Both corners are included. Only exact White shows as '#', so the glyphs drawn for it need full
// or zero coverage.
std::vector<std::string> pictureOf(int x1, int y1, int x2, int y2) {
    std::vector<std::string> rows;
    for (int y = y1; y <= y2; ++y) {
        std::string row;
        for (int x = x1; x <= x2; ++x) row += pixelAt(x, y) == White ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST_F(Fonts, RightEdgeShowsColumnsUpToTheLastButOne) {
    ASSERT_EQ(loadFrom(rowFont()), ResultDone);
    EXPECT_EQ(drawText(37, 5, 0, White, "r"), ResultDone);  // columns 37 to 40 on a 40 wide buffer
    // Only columns 37 and 38 are drawn: 39 is the buffer's last column and stays clear, and 40
    // lies outside.
    EXPECT_EQ(pictureOf(36, 5, 39, 7), (std::vector<std::string>{".##.", ".#..", "..#."}));
    EXPECT_EQ(dirtyRect.left, 37);
    // The dirty rectangle still reaches column 39, one beyond the last drawn pixel. Its bottom of
    // 7 is the glyph's last row, so the edges are inclusive.
    EXPECT_EQ(dirtyRect.right, 39);
    EXPECT_EQ(dirtyRect.top, 5);
    EXPECT_EQ(dirtyRect.bottom, 7);
}

TEST_F(Fonts, LeftAndTopEdgesShowThePartInside) {
    ASSERT_EQ(loadFrom(rowFont()), ResultDone);
    EXPECT_EQ(drawText(-2, -1, 0, White, "r"), ResultDone);
    // Glyph columns 2 and 3 land on 0 and 1, and glyph rows 1 and 2 on rows 0 and 1. The glyph's
    // first row falls above the buffer.
    EXPECT_EQ(pictureOf(0, 0, 2, 2), (std::vector<std::string>{".#.", "#..", "..."}));
}

TEST_F(Fonts, LastColumnAndRowAreNeverTouched) {
    ASSERT_EQ(loadFrom(rowFont()), ResultDone);
    EXPECT_EQ(drawText(36, 18, 0, White, "r"), ResultDone);  // rows 18 to 20 on a 20 high buffer
    // Of the glyph only row 0 and its first three columns remain. Its second row would fall on row
    // 19, the buffer's last, which stays clear just as column 39 does.
    EXPECT_EQ(pictureOf(35, 17, 39, 19), (std::vector<std::string>{".....", ".###.", "....."}));
    EXPECT_EQ(dirtyRect.right, 39);
    EXPECT_EQ(dirtyRect.bottom, 19);
}

// A glyph that starts far left of the buffer is drawn from its first visible
// column without ever forming an address before the buffer. The buffer sits
// at the lowest address a program may map, where a row pointer taken at the
// glyph's left edge would be the null pointer (which the undefined-behaviour
// sanitizer reports).
// Pages as low in the address space as the system gives them, else anywhere;
// nullptr when none can be had.
void* lowPages(std::size_t bytes) {
#ifdef _WIN32
    void* low = VirtualAlloc(reinterpret_cast<void*>(0x10000), bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    return low != nullptr ? low : VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    // MAP_FIXED_NOREPLACE makes the call fail when something is already mapped there, where plain
    // MAP_FIXED would silently replace it.
    void* low = ::mmap(reinterpret_cast<void*>(0x10000), bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (low == MAP_FAILED) low = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, not with a null pointer, so it is translated for the
    // caller.
    return low != MAP_FAILED ? low : nullptr;
#endif
}

void freePages(void* block, std::size_t bytes) {
#ifdef _WIN32
    (void)bytes;
    // With MEM_RELEASE the size must be 0; the whole reservation goes at once. munmap in the other
    // branch needs the size that was mapped.
    VirtualFree(block, 0, MEM_RELEASE);
#else
    ::munmap(block, bytes);
#endif
}

TEST_F(Fonts, AGlyphFarLeftOfTheBufferIsIndexedFromItsFirstVisibleColumn) {
    FontSpec font;
    font.height = 2;
    font.glyphs[' '] = blankGlyph(4);
    // 32771 columns: the last three are coverage 15, 0 and 15.
    fontfixture::GlyphSpec& wide = font.glyphs['w'];
    // At x = -32768 the glyph's left edge lies 32768 pixels of 2 bytes, or 0x10000 bytes, before
    // the buffer. With the buffer at 0x10000 that address would be exactly null.
    wide.width = 32771;
    wide.bytesPerRow = (wide.width + 1) / 2;
    wide.image.assign(static_cast<std::size_t>(2 * wide.bytesPerRow), 0);
    for (int row = 0; row < 2; ++row) {
        // A row takes (32771 + 1) / 2 = 16386 bytes. Its last two start at byte 16384, which holds
        // column 32768.
        uint8_t* last = &wide.image[static_cast<std::size_t>((row + 1) * wide.bytesPerRow - 2)];
        last[0] = 0xF0;  // columns 32768 and 32769: 15 and 0
        last[1] = 0xF0;  // column 32770: 15
    }
    ASSERT_EQ(loadFrom(font), ResultDone);

    const std::size_t bytes = static_cast<std::size_t>(frameBuffer.stride) * frameBuffer.height;
    void* low = lowPages(bytes);
    ASSERT_NE(low, nullptr);
    // Kept so the fixture's own buffer can be put back before the cleanup releases it.
    uint16_t* const allocated = frameBuffer.pixels;
    frameBuffer.pixels = static_cast<uint16_t*>(low);

    // Column 0 of the buffer is glyph column 32768.
    EXPECT_EQ(drawText(-32768, 0, 0, White, "w"), ResultDone);
    // Read while the low pages are still in place; once they are freed the pixels are gone.
    const std::vector<std::string> picture = pictureOf(0, 0, 3, 2);

    // Restored before the checks, so a failing one cannot leave the global pointer on freed pages.
    frameBuffer.pixels = allocated;
    freePages(low, bytes);
    EXPECT_EQ(picture, (std::vector<std::string>{"#.#.", "#.#.", "...."}));
    EXPECT_EQ(dirtyRect.left, 0);
    EXPECT_EQ(dirtyRect.right, 2);
}

TEST_F(Fonts, TextFarOffTheBufferDrawsNothing) {
    ASSERT_EQ(loadFrom(rowFont()), ResultDone);
    // Far enough out that the whole text misses the buffer: 16 glyphs with gaps of 3 from 32000
    // end near 32109. The calls still report ResultDone, since being out of view is no error.
    EXPECT_EQ(drawText(-30000, 2, 0, White, "r r"), ResultDone);
    EXPECT_EQ(drawText(32000, 2, 0, White, "rrrrrrrrrrrrrrrr"), ResultDone);
    EXPECT_EQ(drawText(2, -32768, 0, White, "r"), ResultDone);
    EXPECT_EQ(pictureOf(0, 0, 39, 19), std::vector<std::string>(20, std::string(40, '.')));
}

}  // namespace
