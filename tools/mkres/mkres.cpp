// mkres: writes the program's icon and cursors, drawn as pixel art in
// resources/, as Windows .ico and .cur files for the resource compiler.
//
//   mkres OUT-FOLDER     writes fvsetup.ico (resource 100), arrow.cur (101),
//                        ball.cur (102) and hand.cur (103)
//
// The icon holds three images: 32 by 32 in sixteen colours, 32 by 32 in two
// colours and 16 by 16 in sixteen colours. The arrow and the hand are
// two-colour cursors, the ball a sixteen-colour one; all three are 32 by 32
// with the hot spot the art gives. Each image is a device-independent bitmap
// of twice its height: the colour rows, then the transparency mask, both
// bottom row first, every row padded to four bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/resources.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Colour {
    uint8_t r, g, b;
    bool operator==(const Colour&) const = default;
};

// One image as the file stores it: a palette index and a transparency bit a
// pixel.
struct Image {
    int width = 0, height = 0, bitCount = 0;
    std::vector<Colour> palette;  // 2 or 16 entries
    std::vector<uint8_t> index;   // row-major, top row first
    std::vector<bool> transparent;
};

void put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

Colour colourOf(uint32_t argb) {
    return Colour{static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb)};
}
bool opaque(uint32_t argb) { return (argb >> 24) >= 0x80; }

int distance(const Colour& a, const Colour& b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

uint8_t nearest(const std::vector<Colour>& palette, const Colour& colour) {
    uint8_t best = 0;
    for (std::size_t i = 1; i < palette.size(); ++i)
        if (distance(palette[i], colour) < distance(palette[best], colour)) best = static_cast<uint8_t>(i);
    return best;
}

// The average colour of a block of the art, and whether most of it is
// transparent.
void sampleBlock(const resources::PixelArt& art, int x0, int y0, int size, Colour& colour, bool& clear) {
    int r = 0, g = 0, b = 0, count = 0;
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x) {
            const uint32_t argb = resources::pixelArgb(art, x, y);
            if (!opaque(argb)) continue;
            const Colour c = colourOf(argb);
            r += c.r, g += c.g, b += c.b, ++count;
        }
    clear = count * 2 < size * size;
    colour = count ? Colour{static_cast<uint8_t>(r / count), static_cast<uint8_t>(g / count),
                            static_cast<uint8_t>(b / count)}
                   : Colour{0, 0, 0};
}

// Sixteen colours: black first (a transparent pixel is black under its
// mask), then the art's own opaque colours; false when they do not fit.
bool sixteenColourPalette(const resources::PixelArt& art, std::vector<Colour>& palette) {
    palette.assign(1, Colour{0, 0, 0});
    for (int i = 0; i < art.paletteSize; ++i) {
        if (!opaque(art.palette[i].argb)) continue;
        const Colour c = colourOf(art.palette[i].argb);
        bool known = false;
        for (const Colour& p : palette) known = known || p == c;
        if (!known) palette.push_back(c);
    }
    if (palette.size() > 16) return false;
    palette.resize(16, Colour{0, 0, 0});
    return true;
}

// The art at `scale` (1: as drawn, 2: every 2 by 2 block one pixel).
bool makeImage(const resources::PixelArt& art, int bitCount, int scale, Image& image) {
    image.width = art.width / scale;
    image.height = art.height / scale;
    image.bitCount = bitCount;
    if (bitCount == 1) {
        image.palette = {Colour{0, 0, 0}, Colour{255, 255, 255}};
    } else if (!sixteenColourPalette(art, image.palette)) {
        std::fprintf(stderr, "mkres: image %d has more than 15 colours\n", art.resource);
        return false;
    }
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            Colour colour;
            bool clear;
            sampleBlock(art, x * scale, y * scale, scale, colour, clear);
            uint8_t index = 0;
            if (!clear) {
                if (bitCount == 1) {
                    const int luminance = (299 * colour.r + 587 * colour.g + 114 * colour.b) / 1000;
                    index = luminance >= 128 ? 1 : 0;
                } else {
                    index = nearest(image.palette, colour);
                }
            }
            image.index.push_back(index);
            image.transparent.push_back(clear);
        }
    return true;
}

int rowBytes(int width, int bitCount) { return ((width * bitCount + 31) / 32) * 4; }

// The image's bitmap: header, palette, colour rows, mask rows.
Bytes bitmapOf(const Image& image) {
    const int colourRow = rowBytes(image.width, image.bitCount);
    const int maskRow = rowBytes(image.width, 1);
    const uint32_t colourSize = static_cast<uint32_t>(colourRow * image.height);
    const uint32_t maskSize = static_cast<uint32_t>(maskRow * image.height);
    Bytes out;
    put32(out, 40);
    put32(out, static_cast<uint32_t>(image.width));
    put32(out, static_cast<uint32_t>(image.height * 2));  // colour rows and mask rows
    put16(out, 1);
    put16(out, static_cast<uint32_t>(image.bitCount));
    put32(out, 0);  // BI_RGB
    put32(out, colourSize + maskSize);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (const Colour& c : image.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = image.height - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(colourRow), 0);
        for (int x = 0; x < image.width; ++x) {
            const uint8_t index = image.index[static_cast<std::size_t>(y * image.width + x)];
            const int bit = x * image.bitCount;
            row[static_cast<std::size_t>(bit / 8)] |=
                static_cast<uint8_t>(index << (8 - image.bitCount - bit % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = image.height - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(maskRow), 0);
        for (int x = 0; x < image.width; ++x)
            if (image.transparent[static_cast<std::size_t>(y * image.width + x)])
                row[static_cast<std::size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// An icon (type 1) or cursor (type 2) file of several images.
Bytes resourceFile(int type, const std::vector<Image>& images, int hotSpotX, int hotSpotY) {
    std::vector<Bytes> bitmaps;
    for (const Image& image : images) bitmaps.push_back(bitmapOf(image));
    Bytes out;
    put16(out, 0);
    put16(out, static_cast<uint32_t>(type));
    put16(out, static_cast<uint32_t>(images.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Image& image = images[i];
        out.push_back(static_cast<uint8_t>(image.width));
        out.push_back(static_cast<uint8_t>(image.height));
        out.push_back(static_cast<uint8_t>(image.bitCount == 4 ? 16 : 2));
        out.push_back(0);
        // Icons: planes and bits a pixel; cursors: the hot spot.
        put16(out, static_cast<uint32_t>(type == 1 ? 1 : hotSpotX));
        put16(out, static_cast<uint32_t>(type == 1 ? image.bitCount : hotSpotY));
        put32(out, static_cast<uint32_t>(bitmaps[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(bitmaps[i].size());
    }
    for (const Bytes& bitmap : bitmaps) out.insert(out.end(), bitmap.begin(), bitmap.end());
    return out;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "mkres: cannot create %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::fprintf(stderr, "mkres: cannot write %s\n", path.c_str());
    return ok;
}

bool writeCursor(const std::string& path, const resources::PixelArt& art, int bitCount) {
    Image image;
    return makeImage(art, bitCount, 1, image) &&
           writeFile(path, resourceFile(2, {image}, art.hotSpotX, art.hotSpotY));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkres OUT-FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    Image large, mono, small;
    if (!makeImage(resources::IconArt, 4, 1, large) || !makeImage(resources::IconArt, 1, 1, mono) ||
        !makeImage(resources::IconArt, 4, 2, small))
        return 1;
    const bool ok = writeFile(folder + "/fvsetup.ico", resourceFile(1, {large, mono, small}, 0, 0)) &&
                    writeCursor(folder + "/arrow.cur", resources::ArrowCursorArt, 1) &&
                    writeCursor(folder + "/ball.cur", resources::BallCursorArt, 4) &&
                    writeCursor(folder + "/hand.cur", resources::HandCursorArt, 1);
    return ok ? 0 : 1;
}
