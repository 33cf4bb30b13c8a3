// The renderer against the memory bandwidth: every drawing benchmark has a
// plain memset (what is only written) or memcpy (what is read and written)
// of the same bytes beside it, so the ratio of their times shows how far a
// primitive is from the limit. Run: fvbench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "files/data_file.h"
#include "platform/graphics.h"
#include "platform/platform.h"
#include "render/fonts.h"
#include "render/primitives.h"

namespace {

constexpr int16_t Width = 640;
constexpr int16_t Height = 480;
constexpr uint16_t PageGrey = 0x6739;
constexpr const char* TextLine = "Please choose the folder to install into";  // 40 characters

// A 640 by 480 back buffer ready for drawing, and font 1 loaded from the
// generated fonts; made once for the whole run.
bool prepareGraphics() {
    static const bool ready = [] {
        if (allocateBackBuffer(Width, Height) != ResultDone) return false;
        graphics.opening = false;
        fontSlots = static_cast<BitmapFont**>(platform::allocateMemory(sizeof(BitmapFont*) * FontCount));
        if (fontSlots == nullptr) return false;
        for (int i = 0; i < FontCount; ++i) fontSlots[i] = nullptr;
        if (::chdir(FV_FONT_DIR) != 0) {
            std::fprintf(stderr, "fvbench: no font folder %s (build target fonts)\n", FV_FONT_DIR);
            return true;  // the text benchmark reports the missing font
        }
        BaseDirectory base;
        if (loadFont(base, 1) != ResultDone) std::fprintf(stderr, "fvbench: font 1 does not load\n");
        return true;
    }();
    return ready;
}

std::size_t bufferBytes() { return static_cast<std::size_t>(frameBuffer.stride) * Height; }

template <typename Draw>
void runDrawing(benchmark::State& state, std::size_t bytes, Draw draw) {
    if (!prepareGraphics()) {
        state.SkipWithError("no back buffer");
        return;
    }
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(frameBuffer.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// ---------------------------------------------------------------- limits

void MemsetBuffer(benchmark::State& state) {
    prepareGraphics();
    runDrawing(state, bufferBytes(), [] { std::memset(frameBuffer.pixels, 0x39, bufferBytes()); });
}
BENCHMARK(MemsetBuffer);

void MemcpyBuffer(benchmark::State& state) {
    prepareGraphics();
    static std::vector<uint16_t> source(bufferBytes() / 2, PageGrey);
    runDrawing(state, bufferBytes(), [] { std::memcpy(frameBuffer.pixels, source.data(), bufferBytes()); });
}
BENCHMARK(MemcpyBuffer);

// ---------------------------------------------------------------- primitives

// The page background: one solid horizontal line per row.
void BackgroundLines(benchmark::State& state) {
    runDrawing(state, bufferBytes(), [] {
        for (int16_t y = 0; y < Height; ++y) drawLine(0, y, Width, y, LineSolid, PageGrey);
    });
}
BENCHMARK(BackgroundLines);

void FillBuffer(benchmark::State& state) {
    runDrawing(state, bufferBytes(), [] { drawRect(0, 0, Width - 1, Height - 1, Fill, PageGrey, 0); });
}
BENCHMARK(FillBuffer);

void Gradient(benchmark::State& state) {
    const auto mode = static_cast<uint8_t>(state.range(0));
    const auto colour2 = static_cast<uint16_t>(state.range(1));
    runDrawing(state, bufferBytes(), [mode, colour2] { drawRect(0, 0, Width - 1, Height - 1, mode, 0x001f, colour2); });
}
// Mode, second colour: the four gradients towards white, then the two
// directions towards the pixels underneath.
BENCHMARK(Gradient)
    ->Args({GradientSecondLeft, 0x7fff})
    ->Args({GradientSecondRight, 0x7fff})
    ->Args({GradientSecondTop, 0x7fff})
    ->Args({GradientSecondBottom, 0x7fff})
    ->Args({GradientSecondRight, PixelUnder})
    ->Args({GradientSecondBottom, PixelUnder});

void TintBuffer(benchmark::State& state) {
    runDrawing(state, bufferBytes(), [] { drawRect(0, 0, Width - 1, Height - 1, Tint, 0x7fff, 0); });
}
BENCHMARK(TintBuffer);

// ---------------------------------------------------------------- text

std::size_t textBoxBytes() {
    return static_cast<std::size_t>(textWidth(1, TextLine)) * static_cast<std::size_t>(fontHeight(1)) * 2;
}

void TextLine40(benchmark::State& state) {
    prepareGraphics();
    if (fontSlots == nullptr || fontSlots[1] == nullptr) {
        state.SkipWithError("font 1 not loaded");
        return;
    }
    runDrawing(state, textBoxBytes(), [] { drawText(20, 200, 1, 0, TextLine); });
}
BENCHMARK(TextLine40);

// The same box copied row by row: what reading and writing its pixels costs.
void MemcpyTextBox(benchmark::State& state) {
    prepareGraphics();
    if (fontSlots == nullptr || fontSlots[1] == nullptr) {
        state.SkipWithError("font 1 not loaded");
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(textWidth(1, TextLine)) * 2;
    const int rows = fontHeight(1);
    static std::vector<uint16_t> source(Width, PageGrey);
    runDrawing(state, textBoxBytes(), [rowBytes, rows] {
        for (int y = 0; y < rows; ++y)
            std::memcpy(frameBuffer.pixels + (200 + y) * (frameBuffer.stride / 2) + 20, source.data(), rowBytes);
    });
}
BENCHMARK(MemcpyTextBox);

}  // namespace
