// SPDX-License-Identifier: MIT
// Combine, invert and row access on a full A4 page at 300 dpi, with memcpy of
// the same byte count beside them as the bandwidth they can approach.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "HostImage.h"
#include "HostServices.h"
#include "PageArt.h"

namespace bench {
namespace {

const Bilevel& TextMask() {
    static const Bilevel mask = DrawTextMask(kA4Width, kA4Height, 1);
    return mask;
}

const Image& PageImage() {
    static const Image image = DrawBackground(kA4Width, kA4Height, 1);
    return image;
}

// Page and source depth of each combine case; the source covers the page.
void Combine(benchmark::State& state, int sourceDepth, uint32_t operation) {
    HostImage page = HostImage::FromImage(PageImage());
    HostImage source = sourceDepth == 1   ? HostImage::FromBilevel(TextMask())
                       : sourceDepth == 8 ? HostImage::FromImage(ToGrey(PageImage()))
                                          : HostImage::FromImage(PageImage());
    for (auto _ : state) {
        int32_t status = HostBitmapCombine(page.get(), 0, 0, kA4Width, kA4Height, source.get(), 0,
                                           0, operation, 0);
        if (status != 1) state.SkipWithError("HostBitmapCombine failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.Bytes()));
}

void BM_CombineMask1On24Multiply(benchmark::State& state) { Combine(state, 1, kCombineMultiply); }
void BM_Combine8On24Multiply(benchmark::State& state) { Combine(state, 8, kCombineMultiply); }
void BM_Combine24On24Multiply(benchmark::State& state) { Combine(state, 24, kCombineMultiply); }
void BM_Combine24On24Add(benchmark::State& state) { Combine(state, 24, kCombineAdd); }

// A combine placed half off the page: the clipped rectangle is a quarter of it.
void BM_Combine24On24AddClipped(benchmark::State& state) {
    HostImage page = HostImage::FromImage(PageImage());
    HostImage source = HostImage::FromImage(PageImage());
    for (auto _ : state) {
        int32_t status = HostBitmapCombine(page.get(), kA4Width / 2, -kA4Height / 2, kA4Width,
                                           kA4Height, source.get(), 0, 0, kCombineAdd, 0);
        if (status != 1) state.SkipWithError("HostBitmapCombine failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.Bytes() / 4));
}

// What a combine of the page's size costs at most: read and write every byte.
void BM_MemcpyA4Page24(benchmark::State& state) {
    HostImage page = HostImage::FromImage(PageImage());
    std::vector<uint8_t> copy(page.Bytes());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.Pixels(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.Bytes()));
}

void Invert(benchmark::State& state, HostImage bitmap) {
    for (auto _ : state) {
        if (HostBitmapInvert(bitmap.get(), 0) != 1) state.SkipWithError("HostBitmapInvert failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bitmap.Bytes()));
}

void BM_InvertA4Page24(benchmark::State& state) { Invert(state, HostImage::FromImage(PageImage())); }
void BM_InvertA4Mask1(benchmark::State& state) { Invert(state, HostImage::FromBilevel(TextMask())); }

// Every row of the page copied out, as the filter delivers a page.
void Rows(benchmark::State& state, HostImage bitmap) {
    std::vector<uint8_t> row(bitmap.get()->bytesPerLine);
    for (auto _ : state) {
        if (HostBitmapAccess(bitmap.get(), 0) != 1) state.SkipWithError("HostBitmapAccess failed");
        for (int y = 0; y < bitmap.get()->height; ++y) {
            if (HostBitmapGetRow(bitmap.get(), row.data(), y, bitmap.get()->bytesPerLine) < 1) {
                state.SkipWithError("HostBitmapGetRow failed");
                break;
            }
            benchmark::DoNotOptimize(row.data());
        }
        HostBitmapRelease(bitmap.get(), 1, 1);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bitmap.Bytes()));
}

// A grey page's levels widened one pixel at a time, read and written back,
// as a grey object of fewer than 8 bits is expanded after its decode.
void BM_PixelCallsA4Grey8(benchmark::State& state) {
    HostImage grey = HostImage::FromImage(ToGrey(PageImage()));
    HostBitmap* bitmap = grey.get();
    for (auto _ : state) {
        for (int32_t row = 0; row < bitmap->height; ++row)
            for (int32_t column = 0; column < bitmap->width; ++column) {
                uint32_t level = HostBitmapGetPixel(bitmap, row, column) & 0xFF;
                HostBitmapPutPixel(bitmap, row, column, (level ^ 1) * 0x010101u);
            }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * bitmap->width * bitmap->height);
}

void BM_RowsA4Page24(benchmark::State& state) { Rows(state, HostImage::FromImage(PageImage())); }
void BM_RowsA4Mask1(benchmark::State& state) { Rows(state, HostImage::FromBilevel(TextMask())); }

BENCHMARK(BM_MemcpyA4Page24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombineMask1On24Multiply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Combine8On24Multiply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Combine24On24Multiply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Combine24On24Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Combine24On24AddClipped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvertA4Page24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvertA4Mask1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelCallsA4Grey8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsA4Page24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsA4Mask1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
