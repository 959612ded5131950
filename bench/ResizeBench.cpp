// SPDX-License-Identifier: MIT
// Resizing and trimming as the page renderer does it: low-resolution layers
// scaled up to the page (and the reverse for thumbnails), then trimmed by the
// object's offsets, which are almost always zero. Each iteration works on a
// fresh copy, since both replace the bitmap's storage.
#include <benchmark/benchmark.h>

#include <utility>

#include "HostImage.h"
#include "HostServices.h"
#include "PageArt.h"

namespace bench {
namespace {

struct ResizeCase {
    int depth;
    int fromWidth, fromHeight;
    int toWidth, toHeight;
};

HostImage Source(const ResizeCase& c) {
    if (c.depth == 1) return HostImage::FromBilevel(DrawTextMask(c.fromWidth, c.fromHeight, 2));
    Image image = DrawBackground(c.fromWidth, c.fromHeight, 2);
    return HostImage::FromImage(c.depth == 8 ? ToGrey(image) : image);
}

// How the resized copy is used: its pixels read (which writes them whole),
// or combined onto a page of its size straight away, as the renderer draws a
// layer.
enum class Use { Read, CombinedOntoPage };

void Resize(benchmark::State& state, ResizeCase c, Use use = Use::Read) {
    HostImage source = Source(c);
    HostImage page = HostImage::FromImage(DrawBackground(c.toWidth, c.toHeight, 3));
    for (auto _ : state) {
        state.PauseTiming();
        HostImage copy = source.Copy();
        state.ResumeTiming();
        if (HostBitmapResize(copy.get(), c.toWidth, c.toHeight, 0) != 1)
            state.SkipWithError("HostBitmapResize failed");
        if (use == Use::Read && HostBitmapGetPixel(copy.get(), 0, 0) == 0xFFFFFFFFu)
            state.SkipWithError("HostBitmapGetPixel failed");
        if (use == Use::CombinedOntoPage &&
            HostBitmapCombine(page.get(), 0, 0, c.toWidth, c.toHeight, copy.get(), 0, 0, kCombineMultiply, 0) != 1)
            state.SkipWithError("HostBitmapCombine failed");
        benchmark::ClobberMemory();
        state.PauseTiming();  // the copy is freed outside the timed region
        { HostImage discard = std::move(copy); }
        state.ResumeTiming();
    }
    state.counters["Mpix/s"] = benchmark::Counter(
        static_cast<double>(c.toWidth) * c.toHeight * 1e-6 * state.iterations(),
        benchmark::Counter::kIsRate);
}

constexpr int kW = kA4Width, kH = kA4Height;
constexpr int kW3 = (kW + 2) / 3, kH3 = (kH + 2) / 3;

void BM_Resize24UpX3(benchmark::State& s) { Resize(s, {24, kW3, kH3, kW3 * 3, kH3 * 3}); }
void BM_Resize24UpX3OntoPage(benchmark::State& s) {
    Resize(s, {24, kW3, kH3, kW3 * 3, kH3 * 3}, Use::CombinedOntoPage);
}
void BM_Resize24DownX3(benchmark::State& s) { Resize(s, {24, kW, kH, kW / 3, kH / 3}); }
void BM_Resize8UpX3(benchmark::State& s) { Resize(s, {8, kW3, kH3, kW3 * 3, kH3 * 3}); }
void BM_Resize1UpX3(benchmark::State& s) { Resize(s, {1, kW3, kH3, kW3 * 3, kH3 * 3}); }
void BM_Resize1DownX3(benchmark::State& s) { Resize(s, {1, kW, kH, kW / 3, kH / 3}); }
// A full-resolution mask at ratio 1/1, the most common resize of all.
void BM_Resize1Same(benchmark::State& s) { Resize(s, {1, kW, kH, kW, kH}); }

// The trim after every resize: the whole bitmap, or cut at an offset.
void Trim(benchmark::State& state, int x, int y) {
    HostImage source = HostImage::FromImage(DrawBackground(kW, kH, 3));
    for (auto _ : state) {
        state.PauseTiming();
        HostImage copy = source.Copy();
        state.ResumeTiming();
        if (HostBitmapTrim(copy.get(), x, y, kW - x, kH - y) != 1)
            state.SkipWithError("HostBitmapTrim failed");
        benchmark::ClobberMemory();
        state.PauseTiming();
        { HostImage discard = std::move(copy); }
        state.ResumeTiming();
    }
}

void BM_Trim24Whole(benchmark::State& s) { Trim(s, 0, 0); }
void BM_Trim24Offset(benchmark::State& s) { Trim(s, 16, 16); }

// Fixed iterations: a trim that keeps everything takes next to nothing, and the
// untimed copies would otherwise run for minutes.
BENCHMARK(BM_Trim24Whole)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Trim24Offset)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Resize24UpX3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize24UpX3OntoPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize24DownX3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize8UpX3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize1UpX3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize1DownX3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize1Same)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

}  // namespace
}  // namespace bench
