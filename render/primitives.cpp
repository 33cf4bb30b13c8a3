// Lines, rectangles and colour scaling in the 16-bit back buffer.
//
// Every drawing call passes its box once through clipToBuffer, which clamps it
// into the buffer and grows the dirty rectangle; the loops below then work on
// clamped coordinates only, so nothing outside the pixel array is touched.
// Integer arithmetic throughout.
#include "render/primitives.h"

#include <cstddef>
#include <cstring>

#include "platform/graphics.h"

namespace {

// 8-bit channels of an Rgb555 colour (low three bits zero; bit 15 ignored).
struct Channels {
    int red;
    int green;
    int blue;
};

constexpr Channels widen555(uint16_t k) { return {(k >> 7) & 0xF8, (k >> 2) & 0xF8, (k << 3) & 0xF8}; }

// Packs three 5-bit channel values; bit 15 stays clear.
constexpr uint16_t pack555(int red5, int green5, int blue5) {
    return static_cast<uint16_t>((red5 << 10) | (green5 << 5) | blue5);
}

uint16_t* rowStart(int y) {
    return frameBuffer.pixels + static_cast<std::ptrdiff_t>(y) * (frameBuffer.stride / 2);
}

// True when the box spanned by two corners (either order) has no pixel in
// the buffer. Such shapes draw nothing: clamping would otherwise pile them
// onto the nearest edge row or column.
bool missesBuffer(int x1, int y1, int x2, int y2) {
    const int left = x1 < x2 ? x1 : x2;
    const int right = x1 < x2 ? x2 : x1;
    const int top = y1 < y2 ? y1 : y2;
    const int bottom = y1 < y2 ? y2 : y1;
    return right < 0 || left >= frameBuffer.width || bottom < 0 || top >= frameBuffer.height;
}

// Sets count pixels from p on. Once p is 4-byte aligned the pixels go out in
// blocks of thirty-two (wide stores the compiler makes of the fixed-size copy),
// then two per 32-bit store, then the odd one.
void fillRun(uint16_t* p, int count, uint16_t colour) {
    if (count <= 0) return;
    if ((reinterpret_cast<std::uintptr_t>(p) & 2) != 0) {
        *p++ = colour;
        --count;
    }
    const uint32_t pair = static_cast<uint32_t>(colour) | (static_cast<uint32_t>(colour) << 16);
    if (count >= 32) {
        uint32_t block[16];
        for (uint32_t& b : block) b = pair;
        for (; count >= 32; count -= 32, p += 32) std::memcpy(p, block, sizeof block);
    }
    for (; count >= 2; count -= 2, p += 2) std::memcpy(p, &pair, sizeof pair);
    if (count > 0) *p = colour;
}

// Numbers the inside-buffer pixels of one line from its starting end and
// decides which of them a dashed line draws (4 drawn, 2 skipped).
struct DashPattern {
    bool solid;
    int phase = 0;  // pixel number mod 6

    bool nextDrawn() {
        const bool drawn = solid || phase < 4;
        phase = phase == 5 ? 0 : phase + 1;
        return drawn;
    }
};

void drawHorizontalRun(int y, int left, int right, DashPattern& dash, uint16_t colour) {
    uint16_t* row = rowStart(y);
    if (dash.solid) {
        fillRun(row + left, right - left + 1, colour);
        return;
    }
    for (int x = left; x <= right; ++x)
        if (dash.nextDrawn()) row[x] = colour;
}

void drawVerticalRun(int x, int top, int bottom, DashPattern& dash, uint16_t colour) {
    const std::ptrdiff_t pitch = frameBuffer.stride / 2;
    uint16_t* p = rowStart(top) + x;
    for (int y = top; y <= bottom; ++y, p += pitch)
        if (dash.nextDrawn()) *p = colour;
}

void plotInside(int x, int y, DashPattern& dash, uint16_t colour) {
    if (x < 0 || y < 0 || x >= frameBuffer.width || y >= frameBuffer.height) return;
    if (dash.nextDrawn()) rowStart(y)[x] = colour;
}

// Steps along the caller's own end points with integer error terms; only the
// pixels inside the buffer are drawn and counted for the dash pattern.
void drawSlopedLine(int x1, int y1, int x2, int y2, DashPattern& dash, uint16_t colour) {
    const int absDx = x2 > x1 ? x2 - x1 : x1 - x2;
    const int absDy = y2 > y1 ? y2 - y1 : y1 - y2;
    if (absDx >= absDy) {
        if (x1 > x2) {
            int t = x1; x1 = x2; x2 = t;
            t = y1; y1 = y2; y2 = t;
        }
        const int yStep = y2 > y1 ? 1 : -1;
        const int dx = x2 - x1;
        int decision = 2 * absDy - dx;
        int y = y1;
        plotInside(x1, y, dash, colour);
        for (int x = x1 + 1; x <= x2; ++x) {
            if (decision >= 0) {
                y += yStep;
                decision += 2 * (absDy - dx);
            } else {
                decision += 2 * absDy;
            }
            plotInside(x, y, dash, colour);
        }
    } else {
        if (y1 > y2) {
            int t = x1; x1 = x2; x2 = t;
            t = y1; y1 = y2; y2 = t;
        }
        const int xStep = x2 > x1 ? 1 : -1;
        const int dy = y2 - y1;
        int decision = 2 * absDx - dy;
        int x = x1;
        plotInside(x, y1, dash, colour);
        for (int y = y1 + 1; y <= y2; ++y) {
            if (decision >= 0) {
                x += xStep;
                decision += 2 * (absDx - dy);
            } else {
                decision += 2 * absDx;
            }
            plotInside(x, y, dash, colour);
        }
    }
}

void fillBox(int x1, int y1, int x2, int y2, uint16_t colour) {
    for (int y = y1; y <= y2; ++y) fillRun(rowStart(y) + x1, x2 - x1 + 1, colour);
}

// Exact n / d by a multiply and shift, for 1 <= d < 2^15 and 0 <= n < 2^23
// (a gradient numerator is at most 248 * d): the error of the rounded-up
// reciprocal stays below 1 / d, so the quotient is never off.
struct ExactDivider {
    uint64_t multiplier;
    explicit ExactDivider(uint32_t d) : multiplier((uint64_t{1} << 40) / d + 1) {}
    int operator()(uint32_t n) const { return static_cast<int>((n * multiplier) >> 40); }
};

// The carries of one row of a dithered gradient, one per channel.
struct Carries {
    int red = 0;
    int green = 0;
    int blue = 0;
};

uint16_t ditherPixel(int red, int green, int blue, Carries& carry) {
    const int r = red + carry.red;
    const int g = green + carry.green;
    const int b = blue + carry.blue;
    carry.red = r & 7;
    carry.green = g & 7;
    carry.blue = b & 7;
    return pack555(r >> 3, g >> 3, b >> 3);
}

struct GradientSpan {
    int count;              // n: columns or rows of the clamped box
    ExactDivider divide;    // by n - 1 (by 1 when n is 1, unused then)

    explicit GradientSpan(int n) : count(n), divide(static_cast<uint32_t>(n > 1 ? n - 1 : 1)) {}

    // v(t) of one channel; a span of one column or row gives the start value.
    int at(int start, int end, int t) const {
        if (count <= 1) return start;
        return divide(static_cast<uint32_t>(start * (count - 1 - t) + end * t));
    }
};

// mode is one of the four gradient bits. colour2 with PixelUnder takes each
// pixel's own colour, read just before it is replaced, as the second colour.
void drawGradient(int x1, int y1, int x2, int y2, uint8_t mode, uint16_t colour, uint16_t colour2) {
    const bool horizontal = mode == GradientSecondLeft || mode == GradientSecondRight;
    const bool secondAtStart = mode == GradientSecondLeft || mode == GradientSecondTop;
    const bool underneath = (colour2 & PixelUnder) != 0;
    const GradientSpan span(horizontal ? x2 - x1 + 1 : y2 - y1 + 1);
    const Channels fixed = widen555(colour);
    const Channels second = widen555(colour2);
    const Channels start = secondAtStart ? second : fixed;
    const Channels end = secondAtStart ? fixed : second;
    const int width = x2 - x1 + 1;

    if (underneath) {
        for (int y = y1; y <= y2; ++y) {
            uint16_t* row = rowStart(y);
            Carries carry;
            for (int x = x1; x <= x2; ++x) {
                const int t = horizontal ? x - x1 : y - y1;
                const Channels under = widen555(row[x]);
                const Channels& s = secondAtStart ? under : start;
                const Channels& e = secondAtStart ? end : under;
                row[x] = ditherPixel(span.at(s.red, e.red, t), span.at(s.green, e.green, t),
                                     span.at(s.blue, e.blue, t), carry);
            }
        }
        return;
    }

    if (horizontal) {
        // Carries restart on every row, so every row is the same: work out
        // the first and copy it.
        uint16_t* first = rowStart(y1) + x1;
        Carries carry;
        for (int t = 0; t < width; ++t)
            first[t] = ditherPixel(span.at(start.red, end.red, t), span.at(start.green, end.green, t),
                                   span.at(start.blue, end.blue, t), carry);
        for (int y = y1 + 1; y <= y2; ++y)
            std::memcpy(rowStart(y) + x1, first, static_cast<std::size_t>(width) * sizeof(uint16_t));
        return;
    }

    // A row of one value: after k pixels a channel's carry is (k * v) & 7,
    // so every row repeats the same eight pixels.
    for (int y = y1; y <= y2; ++y) {
        const int t = y - y1;
        const int red = span.at(start.red, end.red, t);
        const int green = span.at(start.green, end.green, t);
        const int blue = span.at(start.blue, end.blue, t);
        uint16_t pattern[8];
        Carries carry;
        for (uint16_t& pixel : pattern) pixel = ditherPixel(red, green, blue, carry);
        uint16_t* p = rowStart(y) + x1;
        int left = width;
        for (; left >= 8; left -= 8, p += 8) std::memcpy(p, pattern, sizeof pattern);
        std::memcpy(p, pattern, static_cast<std::size_t>(left) * sizeof(uint16_t));
    }
}

// Each channel moves two thirds of the way to the colour: (P + 2C) / 3. A
// 5-bit channel has 32 values, so the results come from three small tables.
void tintBox(int x1, int y1, int x2, int y2, uint16_t colour) {
    const Channels target = widen555(colour);
    uint16_t redOf[32], greenOf[32], blueOf[32];
    for (int c = 0; c < 32; ++c) {
        redOf[c] = static_cast<uint16_t>(((c * 8 + 2 * target.red) / 3 >> 3) << 10);
        greenOf[c] = static_cast<uint16_t>(((c * 8 + 2 * target.green) / 3 >> 3) << 5);
        blueOf[c] = static_cast<uint16_t>((c * 8 + 2 * target.blue) / 3 >> 3);
    }
    for (int y = y1; y <= y2; ++y) {
        uint16_t* row = rowStart(y);
        for (int x = x1; x <= x2; ++x) {
            const uint16_t p = row[x];
            row[x] = static_cast<uint16_t>(redOf[(p >> 10) & 31] | greenOf[(p >> 5) & 31] | blueOf[p & 31]);
        }
    }
}

}  // namespace

void clipToBuffer(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2) {
    const int16_t lastColumn = static_cast<int16_t>(frameBuffer.width - 1);
    const int16_t lastRow = static_cast<int16_t>(frameBuffer.height - 1);
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 < 0) x2 = 0;
    if (y2 < 0) y2 = 0;
    if (x1 >= frameBuffer.width) x1 = lastColumn;
    if (x2 >= frameBuffer.width) x2 = lastColumn;
    if (y1 >= frameBuffer.height) y1 = lastRow;
    if (y2 >= frameBuffer.height) y2 = lastRow;
    if (x1 > x2) {
        const int16_t t = x1; x1 = x2; x2 = t;
    }
    if (y1 > y2) {
        const int16_t t = y1; y1 = y2; y2 = t;
    }
    if (dirtyRect.left == -1 || x1 < dirtyRect.left) dirtyRect.left = x1;
    if (dirtyRect.right == -1 || x2 > dirtyRect.right) dirtyRect.right = x2;
    if (dirtyRect.top == -1 || y1 < dirtyRect.top) dirtyRect.top = y1;
    if (dirtyRect.bottom == -1 || y2 > dirtyRect.bottom) dirtyRect.bottom = y2;
}

int32_t drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t style, uint16_t colour) {
    if (!graphicsReady()) return ResultNotReady;
    int16_t left = x1, top = y1, right = x2, bottom = y2;
    clipToBuffer(left, top, right, bottom);
    if (missesBuffer(x1, y1, x2, y2)) return ResultDone;

    DashPattern dash{(style & 1) != 0};
    // Inside the buffer the caller's rows (columns) are equal exactly when
    // the clamped ones are. A sloped line that merely clamps onto one edge
    // row or column is stepped instead, so only its real pixels appear.
    if (y1 == y2)
        drawHorizontalRun(top, left, right, dash, colour);
    else if (x1 == x2)
        drawVerticalRun(left, top, bottom, dash, colour);
    else
        drawSlopedLine(x1, y1, x2, y2, dash, colour);
    return ResultDone;
}

int32_t drawRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t mode, uint16_t colour, uint16_t colour2) {
    if (!graphicsReady()) return ResultNotReady;
    int16_t left = x1, top = y1, right = x2, bottom = y2;
    clipToBuffer(left, top, right, bottom);
    if (missesBuffer(x1, y1, x2, y2)) return ResultDone;

    if (mode & (DashedOutline | SolidOutline)) {
        const uint8_t style = (mode & DashedOutline) ? LineDashed : LineSolid;
        drawLine(left, top, right, top, style, colour);
        drawLine(right, top, right, bottom, style, colour);
        drawLine(right, bottom, left, bottom, style, colour);
        drawLine(left, bottom, left, top, style, colour);
    } else if (mode & Fill) {
        fillBox(left, top, right, bottom, colour);
    } else if (mode & GradientSecondLeft) {
        drawGradient(left, top, right, bottom, GradientSecondLeft, colour, colour2);
    } else if (mode & GradientSecondRight) {
        drawGradient(left, top, right, bottom, GradientSecondRight, colour, colour2);
    } else if (mode & GradientSecondTop) {
        drawGradient(left, top, right, bottom, GradientSecondTop, colour, colour2);
    } else if (mode & GradientSecondBottom) {
        drawGradient(left, top, right, bottom, GradientSecondBottom, colour, colour2);
    } else if (mode & Tint) {
        tintBox(left, top, right, bottom, colour);
    }
    return ResultDone;
}

uint16_t scaleColour(uint16_t colour, int16_t percent, bool format565) {
    const int k = colour;
    int red, green, blue;
    if (format565) {
        red = (k >> 8) & 0xF8;
        green = (k >> 3) & 0xFC;
        blue = (k << 3) & 0xF8;
    } else {
        red = (k >> 7) & 0xF8;
        green = (k >> 2) & 0xF8;
        blue = (k << 3) & 0xF8;
    }
    // A negative percentage has no meaning; it darkens to black rather than
    // letting a negative channel spill into its neighbours' bits.
    auto scale = [percent](int channel) {
        const int scaled = channel * percent / 100;
        return scaled > 255 ? 255 : (scaled < 0 ? 0 : scaled);
    };
    red = scale(red);
    green = scale(green);
    blue = scale(blue);
    if (format565) return static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
    return static_cast<uint16_t>(((red & 0xF8) << 7) | ((green & 0xF8) << 2) | (blue >> 3));
}
