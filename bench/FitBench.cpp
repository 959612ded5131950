// SPDX-License-Identifier: MIT
// jpm_fitbench FILE [RUNS] [DPI]: page 1 rendered whole and composed
// straight at DPI (default 75) for a page taken to be at 300 dpi,
// alternately RUNS times each (default 9); prints the medians and their
// ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpm/jpm.hpp>

namespace {

constexpr int kPageDpi = 300;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds for one render into a sink that only counts the rows.
// A size of 0 x 0 renders the page at its own size.
double TimeRender(jpm::Document& document, int width, int height, bool scaled) {
    int rows = 0;
    auto options = jpm::DefaultRenderOptions();
    options.depth = 24;
    if (scaled) {
        options.width = uint32_t(width);
        options.height = uint32_t(height);
    }
    const auto start = std::chrono::steady_clock::now();
    auto status = document.Render(1, [&](const jpm::Row&) { return ++rows > 0; }, options);
    const auto end = std::chrono::steady_clock::now();
    if (!status || rows != height) {
        std::fprintf(stderr, "jpm_fitbench: render failed: %s\n",
                     status ? "rows missing" : status.error().message.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: jpm_fitbench FILE [RUNS] [DPI]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const int dpi = argc > 3 ? std::max(1, std::atoi(argv[3])) : 75;
    auto document = jpm::Document::Open(argv[1]);
    if (!document) {
        std::fprintf(stderr, "jpm_fitbench: %s\n", document.error().message.c_str());
        return 1;
    }
    auto info = document->Info(1);
    if (!info) {
        std::fprintf(stderr, "jpm_fitbench: %s\n", info.error().message.c_str());
        return 1;
    }
    const int width = int(info->width), height = int(info->height);
    const int fitWidth = std::max(1, (width * dpi + kPageDpi / 2) / kPageDpi);
    const int fitHeight = std::max(1, (height * dpi + kPageDpi / 2) / kPageDpi);

    // One of each first, so neither pays for the first decoder start.
    TimeRender(document.value(), width, height, false);
    TimeRender(document.value(), fitWidth, fitHeight, true);
    std::vector<double> whole, fitted;
    for (int i = 0; i < runs; ++i) {
        whole.push_back(TimeRender(document.value(), width, height, false));
        fitted.push_back(TimeRender(document.value(), fitWidth, fitHeight, true));
    }
    const double a = Median(fitted), b = Median(whole);
    std::printf("page %d x %d: whole %.1f ms; at %d dpi (%d x %d) %.1f ms; ratio %.3f\n", width,
                height, b, dpi, fitWidth, fitHeight, a, a / b);
    return 0;
}
