// The PNG pictures the headless back-end and pagesnap write: read back with
// libpng's own reader, they hold exactly the back buffer's pixels.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/headless/headless_png_file.h"
#include "tests/support/scratch.h"

namespace {

// What readPicture hands back. read turns true only once the pixels are decoded, so a nonzero
// width and height alone do not mean that rgb holds a picture. rgb has three bytes per pixel, red
// first, row after row with no gaps.
struct Picture {
    bool read = false;
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Picture readPicture(const std::string& path) {
    Picture picture;
    png_image image{};
    // libpng's simplified API refuses an image whose version is not set, and expects the rest of
    // the structure zeroed before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which works out the buffer's size from it.
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed end to end, so the pixel at (x, y) starts at byte (y *
    // width + x) * 3.
    picture.read = png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return picture;
}

// The 8-bit value a 5-bit channel shows as: its bits, then its top three.
uint8_t widened(unsigned channel) { return static_cast<uint8_t>(channel << 3 | channel >> 2); }

TEST(PngFile, ReadsBackAsTheBufferWithChannelsWidened) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    // 7 by 5 pixels in rows of 9: the two extra pixels of a row are not part
    // of the picture. Every channel value appears, bit 15 set on some.
    constexpr int Width = 7, Height = 5, PerRow = 9;
    // The filler stays in the two extra pixels of each row. A writer that ignored PerRow would
    // take pixels[7] for the start of row 1 and show 31, 0, 31 instead of 7, 17, 24.
    std::vector<uint16_t> pixels(PerRow * Height, 0x7C1F);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const unsigned n = static_cast<unsigned>(y * Width + x);
            // n runs from 0 to 34, so red and blue pass through all 32 values, and so does green
            // because 7 is odd. For n = 3 the channels are 3, 21 and 28 with bit 15 set, giving
            // 0x8EBC. At n = 32 the unsigned 31 - n wraps round and still gives 31.
            pixels[y * PerRow + x] = static_cast<uint16_t>((n % 32) << 10 | ((n * 7) % 32) << 5 | ((31 - n) % 32) |
                                                           (n % 3 == 0 ? 0x8000 : 0));
        }
    const std::string path = folder.inWork("picture.png");
    ASSERT_TRUE(writePng555(path, pixels.data(), Width, Height, PerRow));

    const Picture picture = readPicture(path);
    ASSERT_TRUE(picture.read);
    EXPECT_EQ(picture.width, static_cast<unsigned>(Width));
    EXPECT_EQ(picture.height, static_cast<unsigned>(Height));
    ASSERT_EQ(picture.rgb.size(), static_cast<size_t>(Width * Height * 3));
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const uint16_t p = pixels[y * PerRow + x];
            const uint8_t* got = &picture.rgb[(y * Width + x) * 3];
            // The masks drop bit 15, so a pixel that has it set must read back the same as one
            // without it.
            EXPECT_EQ(got[0], widened((p >> 10) & 31)) << x << "," << y;
            EXPECT_EQ(got[1], widened((p >> 5) & 31)) << x << "," << y;
            EXPECT_EQ(got[2], widened(p & 31)) << x << "," << y;
        }
    // The loop above takes its expected values from widened, so the helper is itself held to fixed
    // results: 248 | 7 = 255 and 128 | 4 = 132.
    EXPECT_EQ(widened(31), 255);
    EXPECT_EQ(widened(16), 132);
}

TEST(PngFile, AWholeFrameOfNoiseReadsBack) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    constexpr int Width = 640, Height = 480;
    const scratch::Bytes noise = scratch::randomBytes(Width * Height * 2, 5);
    std::vector<uint16_t> pixels(Width * Height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(noise[2 * i] | noise[2 * i + 1] << 8);
    const std::string path = folder.inWork("frame.png");
    ASSERT_TRUE(writePng555(path, pixels.data(), Width, Height, Width));
    const Picture picture = readPicture(path);
    ASSERT_TRUE(picture.read);
    // Has to stop the test on a mismatch, since the loop below indexes rgb by the pixel count.
    ASSERT_EQ(picture.rgb.size(), pixels.size() * 3);
    // Mismatches are counted and checked once, so a broken writer gives one failure rather than up
    // to 307,200.
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint16_t p = pixels[i];
        if (picture.rgb[3 * i] != widened((p >> 10) & 31) || picture.rgb[3 * i + 1] != widened((p >> 5) & 31) ||
            picture.rgb[3 * i + 2] != widened(p & 31))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(PngFile, FailuresAreReported) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    const uint16_t pixels[4] = {1, 2, 3, 4};
    EXPECT_FALSE(writePng555(folder.inWork("no-such-folder/p.png"), pixels, 2, 2, 2));
    EXPECT_FALSE(writePng555(folder.inWork("empty.png"), pixels, 0, 2, 2));
    EXPECT_FALSE(writePng555(folder.inWork("flat.png"), pixels, 2, 0, 2));
    // Rows of 1 pixel cannot hold a width of 2.
    EXPECT_FALSE(writePng555(folder.inWork("short-rows.png"), pixels, 2, 2, 1));
    EXPECT_FALSE(writePng555(folder.inWork("none.png"), nullptr, 2, 2, 2));
    // A refused size must also leave no file behind.
    EXPECT_FALSE(scratch::exists(folder.inWork("empty.png")));
}

// A disk that fills up: noise does not compress, so a frame needs far more
// than the 16 KiB there are.
TEST(PngFile, AFullDiskIsAFailure) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::string small = folder.makeFolder("small");
    if (!folder.smallTmpfs(small, "16k")) GTEST_SKIP() << "tmpfs mounts are not permitted here";
    constexpr int Width = 640, Height = 480;
    const scratch::Bytes noise = scratch::randomBytes(Width * Height * 2, 9);
    std::vector<uint16_t> pixels(Width * Height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(noise[2 * i] | noise[2 * i + 1] << 8);
    // The 15 colour bits of 307,200 random pixels come to 576,000 bytes, so the write has to run
    // out of room and the result must say so.
    EXPECT_FALSE(writePng555(small + "/frame.png", pixels.data(), Width, Height, Width));
}

}  // namespace
