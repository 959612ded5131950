// SPDX-License-Identifier: MIT
// Each decoder on a fixed codestream of the A4 benchmark page, through
// HostDecodeFromMemory as the filter calls it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Encoders.h"
#include "HostFormats.h"
#include "HostServices.h"
#include "PageCoding.h"
#include "toolkit/Codecs.h"

namespace bench {
namespace {

// Host format identifiers of the codings that carry no header of their own.
using host::kFormatJbig, host::kFormatMh, host::kFormatMmr, host::kFormatMr;

// The page is drawn and encoded on the first call and shared afterwards. Callers fetch their data
// before Decode enters its timed loop, so that cost stays out of the measurements.
const CodedPage& Page() {
    static const CodedPage page = CodeA4Page(1);
    return page;
}

// Callers fill this by position, so the order of the fields matters. The same values go into the
// ImageInfo record and, when format is not 0, to the decoder through FillSettings.
struct Layout {
    uint32_t format, width, height, bitsPerPixel;
};

// userData must point to a live Layout. Decode passes the address of its own by-value parameter,
// which outlasts every decode in its loop.
StatusCode FillSettings(void*, DecodeSettings* settings, void* userData) {
    const auto& layout = *static_cast<const Layout*>(userData);
    settings->format = layout.format;
    settings->width = layout.width;
    settings->height = layout.height;
    settings->bitsPerPixel = layout.bitsPerPixel;
    settings->fieldA = 0;
    settings->fieldB = 0;
    settings->fieldC = 1;
    return 1;
}

// format 0: the decoder identifies the data; otherwise the callback describes it.
void Decode(benchmark::State& state, const std::vector<uint8_t>& data, Layout layout) {
    ImageInfo info{};
    info.recordSize = kImageInfoSize;
    info.format = layout.format;
    info.width = layout.width;
    info.height = layout.height;
    info.bitsPerPixel = layout.bitsPerPixel;
    info.flags = 4096;
    for (auto _ : state) {
        // A fresh zeroed record for each pass means the storage flag tested below can only come
        // from this pass's decode.
        HostBitmap bitmap{};
        // The callback is set again before each decode, inside the loop, so its small cost is part
        // of the measured time.
        if (layout.format != 0) HostSetDecodeCallback(FillSettings, &layout);
        int32_t status = HostDecodeFromMemory(data.data(), &bitmap, kHostBitmapSize, 0, 3,
                                              static_cast<uint32_t>(data.size()), 0, &info);
        if (status != 1) state.SkipWithError("HostDecodeFromMemory failed");
        // The test is on the storage flag, not on status. SkipWithError does not leave the loop
        // body, so a bitmap that got storage before a failure is released as well.
        if (bitmap.flags & kBitmapHasStorage) HostBitmapFree(&bitmap);
    }
    // kIsRate divides the total by the elapsed time. An A4 page of 2480 x 3508 counts 8.70 Mpix
    // per iteration, so ten iterations in one second report about 87. The cast comes first so that
    // the product is formed in double, not in 32 bits.
    state.counters["Mpix/s"] = benchmark::Counter(
        static_cast<double>(layout.width) * layout.height * 1e-6 * state.iterations(),
        benchmark::Counter::kIsRate);
}

// Braced initialisation of Layout rejects a narrowing conversion from a runtime int, so image
// sides need this cast. kA4Width and kA4Height do without it because they are constant
// expressions.
uint32_t Side(int side) { return static_cast<uint32_t>(side); }

void BM_DecodeJ2kBackground(benchmark::State& s) {
    const Image& image = Page().background;
    Decode(s, Page().backgroundJ2k, {0, Side(image.width), Side(image.height), 8});
}

void BM_DecodeJ2kForeground(benchmark::State& s) {
    const Image& image = Page().foreground;
    Decode(s, Page().foregroundJ2k, {0, Side(image.width), Side(image.height), 8});
}

// Unlike the background layer, which is drawn at a third of the page's sides, this is the
// background art at full A4 size. Only the codestream is kept; the samples go when the lambda
// returns.
const std::vector<uint8_t>& FullPageJ2k() {
    static const std::vector<uint8_t> data = [] {
        Image image = DrawBackground(kA4Width, kA4Height, 1);
        testsupport::J2kOptions options;
        options.reversible = false;
        options.ratio = 40;
        return testsupport::EncodeJ2k(image.samples, kA4Width, kA4Height, 3, 8, options);
    }();
    return data;
}

void BM_DecodeJ2kFullPage(benchmark::State& s) {
    Decode(s, FullPageJ2k(), {0, kA4Width, kA4Height, 8});
}

// All three codings come from the same mask, so their times compare like with like. The first call
// encodes both MH and MR whichever kind is asked for, while MMR is taken ready-made from the
// shared page.
const std::vector<uint8_t>& Fax(testsupport::FaxKind kind) {
    static const std::vector<uint8_t> mh = testsupport::EncodeFax(
        Page().mask.bits, kA4Width, kA4Height, testsupport::FaxKind::MH);
    static const std::vector<uint8_t> mr = testsupport::EncodeFax(
        Page().mask.bits, kA4Width, kA4Height, testsupport::FaxKind::MR);
    return kind == testsupport::FaxKind::MH ? mh : kind == testsupport::FaxKind::MR ? mr : Page().maskMmr;
}

void BM_DecodeMh(benchmark::State& s) {
    Decode(s, Fax(testsupport::FaxKind::MH), {kFormatMh, kA4Width, kA4Height, 1});
}
void BM_DecodeMr(benchmark::State& s) {
    Decode(s, Fax(testsupport::FaxKind::MR), {kFormatMr, kA4Width, kA4Height, 1});
}
void BM_DecodeMmr(benchmark::State& s) {
    Decode(s, Fax(testsupport::FaxKind::MMR), {kFormatMmr, kA4Width, kA4Height, 1});
}

void BM_DecodeJbig(benchmark::State& s) {
    // Static because the library may call a benchmark function several times while it settles the
    // iteration count; the encoding then runs only once.
    static const std::vector<uint8_t> data =
        testsupport::EncodeJbig(Page().mask.bits, kA4Width, kA4Height);
    Decode(s, data, {kFormatJbig, kA4Width, kA4Height, 1});
}

void BM_DecodeJpegBackground(benchmark::State& s) {
    const Image& image = Page().background;
    static const std::vector<uint8_t> data = testsupport::EncodeJpeg(
        image.samples, Side(image.width), Side(image.height), 3, 85);
    Decode(s, data, {0, Side(image.width), Side(image.height), 8});
}

// The JPEG 2000 runs are timed by wall clock, which also covers work done on other threads. The
// remaining benchmarks use the default CPU time, and the Mpix/s rate follows the same clock.
BENCHMARK(BM_DecodeJ2kBackground)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeJ2kForeground)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeJ2kFullPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeMh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMmr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJbig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegBackground)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
