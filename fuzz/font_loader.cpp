// Fuzz target: a font file of arbitrary bytes.
//
// The bytes are written as a font file into the current directory, loaded
// with loadFont as openGraphics loads it, measured with textWidth and drawn
// with drawText at places inside and across the edges of a small back
// buffer; then freeFont. Checked: loading either succeeds or refuses the file
// with an empty slot and nothing left allocated; textWidth is the sum of
// advances and spacings the glyphs call for; drawing never touches the
// buffer's last column and row; freeFont releases everything.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/data_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/graphics.h"
#include "os/headless/headless_backend.h"
#include "platform/platform.h"
#include "render/fonts.h"

namespace {

constexpr int FontUnderTest = 2;
constexpr int16_t BufferWidth = 40;
constexpr int16_t BufferHeight = 24;
constexpr uint16_t Untouched = 0x1234;  // bit 15 clear: text never stores it by blending

std::string fontPath;
BaseDirectory* baseDirectory = nullptr;
long allocationsBetweenRuns = 0;
std::string sampleText;

// Where a text is drawn: inside, across every edge, and at the far ends of
// the coordinate range.
struct Place {
    int16_t x, y;
};
const Place Places[] = {
    {0, 0}, {3, 2}, {-7, -5}, {BufferWidth - 6, BufferHeight - 6}, {-32768, -32768}, {32767, 32767}, {-32768, 5},
};

// textWidth as the font's records call for it, counted in 64 bits and
// clamped to the 32-bit result.
int64_t expectedWidth(const BitmapFont& font, const std::string& text) {
    int64_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        if (code < 32) continue;
        width += font.glyphs[code].width;
        if (i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            const int64_t gap = 3 * static_cast<int64_t>(font.glyphs[32].width) / 4 -
                                font.glyphs[code].rightBearing - font.glyphs[next].leftBearing;
            if (gap > 0) width += gap;
        }
    }
    if (width > INT32_MAX) return INT32_MAX;
    if (width < INT32_MIN) return INT32_MIN;
    return width;
}

void fillBuffer() {
    const int pitch = frameBuffer.stride / 2;
    for (int y = 0; y < frameBuffer.height; ++y)
        for (int x = 0; x < frameBuffer.width; ++x) frameBuffer.pixels[y * pitch + x] = Untouched;
}

bool lastColumnAndRowUntouched() {
    const int pitch = frameBuffer.stride / 2;
    for (int y = 0; y < frameBuffer.height; ++y)
        if (frameBuffer.pixels[y * pitch + frameBuffer.width - 1] != Untouched) return false;
    for (int x = 0; x < frameBuffer.width; ++x)
        if (frameBuffer.pixels[(frameBuffer.height - 1) * pitch + x] != Untouched) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string work = fuzzsupport::enterScratchWorkFolder();
    FUZZ_CHECK(!work.empty());
    fontPath = work + "/" + FontFiles[FontUnderTest];

    // The start-up state of the runtime that loadFont and the text
    // operations work in: the base directory, the slots, a back buffer.
    baseDirectory = new BaseDirectory();
    FUZZ_CHECK(baseDirectory->path() != nullptr && std::string(baseDirectory->path()) == "C:\\work");
    fontSlots = static_cast<BitmapFont**>(platform::allocateMemory(sizeof(BitmapFont*) * FontCount));
    FUZZ_CHECK(fontSlots != nullptr);
    for (int i = 0; i < FontCount; ++i) fontSlots[i] = nullptr;
    FUZZ_CHECK(allocateBackBuffer(BufferWidth, BufferHeight) == ResultDone);
    FUZZ_CHECK(graphicsReady());
    allocationsBetweenRuns = headless::liveAllocations();

    // Every code once, then pairs that spacing looks across: a control
    // code between two glyphs, and a space run.
    for (int code = 1; code < 256; ++code) sampleText += static_cast<char>(code);
    sampleText += "AV\tW  \xff\x80g";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FUZZ_CHECK(fuzzsupport::writeFile(fontPath, data, size));

    const int32_t loaded = loadFont(*baseDirectory, FontUnderTest);
    if (loaded != ResultDone) {
        // Refused: 9 for a short or unsound file (every allocation is
        // bounded by the file's size, so 8 and 11 cannot come up here).
        FUZZ_CHECK(loaded == ResultFontReadFailed);
        FUZZ_CHECK(fontSlots[FontUnderTest] == nullptr);
        FUZZ_CHECK(headless::liveAllocations() == allocationsBetweenRuns);
        FUZZ_CHECK(drawText(0, 0, FontUnderTest, 0x7fff, "A") == ResultFontSlotEmpty);
        return 0;
    }

    const BitmapFont& font = *fontSlots[FontUnderTest];
    for (int code = 0; code < 32; ++code) {
        const Glyph& glyph = font.glyphs[code];
        FUZZ_CHECK(glyph.width == 0 && glyph.bytesPerRow == 0 && glyph.image == nullptr);
    }
    FUZZ_CHECK(fontHeight(FontUnderTest) == font.height);
    FUZZ_CHECK(textWidth(FontUnderTest, sampleText.c_str()) == expectedWidth(font, sampleText));
    FUZZ_CHECK(textWidth(FontUnderTest, "") == 0);

    fillBuffer();
    for (const Place& place : Places) {
        FUZZ_CHECK(drawText(place.x, place.y, FontUnderTest, 0x7fff, sampleText.c_str()) == ResultDone);
        FUZZ_CHECK(drawText(place.x, place.y, FontUnderTest, 0x2108, "\x80 Mg") == ResultDone);
    }
    FUZZ_CHECK(lastColumnAndRowUntouched());

    freeFont(FontUnderTest);
    FUZZ_CHECK(fontSlots[FontUnderTest] == nullptr);
    FUZZ_CHECK(headless::liveAllocations() == allocationsBetweenRuns);
    return 0;
}
