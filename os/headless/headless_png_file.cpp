#include "os/headless/headless_png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace {

// libpng reports through these rather than on standard error: scripted runs
// of the program are checked by what they print.
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

}  // namespace

bool writePng555(const std::string& hostPath, const uint16_t* pixels, int width, int height, int pixelsPerRow) {
    if (pixels == nullptr || width <= 0 || height <= 0 || pixelsPerRow < width) return false;
    std::FILE* file = std::fopen(hostPath.c_str(), "wb");
    if (file == nullptr) return false;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Made before the jump point: a failure jumps back over nothing that
    // needs destroying.
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    volatile bool written = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            // 5-bit channels widened by repeating their top bits, so 31
            // becomes 255.
            const uint16_t* source = pixels + static_cast<size_t>(y) * static_cast<size_t>(pixelsPerRow);
            png_byte* out = row.data();
            for (int x = 0; x < width; ++x) {
                const uint16_t p = source[x];
                for (const int shift : {10, 5, 0}) {
                    const unsigned channel = (p >> shift) & 31u;
                    *out++ = static_cast<png_byte>(channel << 3 | channel >> 2);
                }
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}
