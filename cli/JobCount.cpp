// SPDX-License-Identifier: MIT
#include "JobCount.h"

#include <algorithm>

#include "MemoryGate.h"

namespace cli {
namespace {

// A page of this many bytes keeps one job busy beside the others' file
// creation (measured: 2,000 pages of 64 x 64 are fastest on two jobs,
// of 256 x 256 on four, of 1024 x 1024 on eight to fifteen).
constexpr uint64_t kBytesPerJob = uint64_t{16} << 10;

// Gives 0 when the page's size cannot be read. Otherwise it takes the larger of the natural and
// the requested pixel count, times the natural depth, so a 64 x 64 page shrunk by --dpi still
// counts 4,096 pixels.
uint64_t PageBytes(jpm::Document& document, uint32_t page, const OutputSize& size) {
    const auto info = document.Info(page);
    if (!info) return 0;
    const uint64_t depth = DepthBytes(info->naturalDepth());
    uint64_t pixels = uint64_t{info->width} * info->height;
    if (size.dpi != 0 || size.width != 0 || size.height != 0) {
        auto options = jpm::DefaultRenderOptions();
        options.dpi = size.dpi;
        options.width = size.width;
        options.height = size.height;
        if (const auto drawn = document.SizeOfRender(page, options))
            pixels = std::max(pixels, uint64_t{drawn->width} * drawn->height);
    }
    return pixels * depth;
}

}  // namespace

std::vector<uint32_t> SampledPages(std::span<const uint32_t> pages) {
    constexpr uint64_t kSampledPages = 32;
    const uint64_t sampled = std::min<uint64_t>(pages.size(), kSampledPages);
    std::vector<uint32_t> chosen;
    chosen.reserve(sampled);
    // With 32 pages or fewer this is every page in order. With 100, k = 1 picks index 3 and k = 31
    // picks index 96, so indexes never repeat or reach past the end.
    for (uint64_t k = 0; k < sampled; ++k) chosen.push_back(pages[k * pages.size() / sampled]);
    return chosen;
}

uint64_t EstimatedPageBytes(jpm::Document& document, std::span<const uint32_t> pages, const OutputSize& size) {
    if (pages.empty()) return 0;
    const std::vector<uint32_t> sampled = SampledPages(pages);
    uint64_t bytes = 0;
    for (const uint32_t page : sampled) {
        const uint64_t bytesOfPage = PageBytes(document, page, size);
        // The sum and the product below stop at UINT64_MAX, since a wrapped total would look like
        // a tiny run.
        bytes = bytesOfPage > UINT64_MAX - bytes ? UINT64_MAX : bytes + bytesOfPage;
    }
    // Unreadable pages add no bytes but still count in the divisor, which is never zero because
    // empty input returned above.
    const uint64_t perPage = bytes / sampled.size();
    return perPage > UINT64_MAX / pages.size() ? UINT64_MAX : perPage * pages.size();
}

int DefaultJobs(uint64_t bytes, uint64_t pages, int cores) {
    cores = std::max(cores, 1);
    if (pages == 0) return 1;
    const uint64_t perJob = bytes / pages / kBytesPerJob;
    // A page of 65,536 bytes gives 4 jobs and one of 4,096 gives 0, raised to 2, or to 1 on a
    // single core. The page count then caps the result.
    const uint64_t jobs = std::clamp<uint64_t>(perJob, std::min(2, cores), static_cast<uint64_t>(cores));
    return static_cast<int>(std::min<uint64_t>(jobs, pages));
}

}  // namespace cli
