// SPDX-License-Identifier: MIT
// Documents are independent: eight threads, each with documents of its own,
// render different pages of several documents at once and get the pixels
// one thread gets alone. Run under ThreadSanitizer by `make test-tsan`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <jpm/jpm.hpp>

#include "Encoders.h"
#include "JpmWriter.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

// Fills a grey image row by row with a pattern that wraps modulo 256. The seed changes both the
// slope across and the start: seed 0 begins 0, 7, 14 and seed 1 begins 31, 39, 47.
std::vector<uint8_t> Samples(int width, int height, int seed) {
    std::vector<uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) samples.push_back(uint8_t(x * (7 + seed) + y * 13 + seed * 31));
    return samples;
}

ts::PageSpec Page(int width, int height, int seed) {
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{uint32_t(width), uint32_t(height), 1, 7, 7};
    object.colour = ts::ColourSpecSpec{1, 17, {}};
    // The temporary vector lives until the end of this full expression, so the span stays valid
    // while the encoder reads it.
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(Samples(width, height, seed)), width, height, 1, 8);
    return {.width = uint32_t(width), .height = uint32_t(height),
            .layoutObjects = {{.id = 1, .width = uint32_t(width), .height = uint32_t(height), .style = 1,
                               .objects = {object}}}};
}

// Every row's bytes, so that a wrong or mixed-up page shows.
std::vector<uint8_t> Pixels(jpm::Document& document, uint32_t page) {
    std::vector<uint8_t> pixels;
    const jpm::Status status = document.Render(page, [&](const jpm::Row& row) {
        pixels.insert(pixels.end(), row.bytes.begin(), row.bytes.begin() + row.width);
        return true;
    });
    // Thrown because the function returns a value, which rules out ASSERT. On a worker thread
    // nothing catches it, so a failed render ends the whole program.
    if (!status) throw std::runtime_error(status.error().message);
    return pixels;
}

TEST(Threads, EightThreadsGetTheSingleThreadPixels) {
    std::string folder = (fs::temp_directory_path() / "jpm-threads-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so folder holds the real name from here on.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    std::vector<std::string> files;
    for (int d = 0; d < 3; ++d) {
        ts::DocumentSpec spec;
        // Seeds run from 0 to 11 without repeats and sizes from 24 x 16 to 50 x 24, so a page
        // taken for another one differs.
        for (int p = 0; p < 4; ++p) spec.pages.push_back(Page(24 + 8 * p + d, 16 + 4 * d, d * 4 + p));
        files.push_back((fs::path(folder) / ("doc" + std::to_string(d) + ".jpm")).string());
        ts::WriteFile(files.back(), ts::BuildJpm(spec).bytes);
    }
    // Filled before any thread starts and only read afterwards, so it needs no lock.
    std::vector<std::vector<std::vector<uint8_t>>> expected(files.size());
    for (size_t d = 0; d < files.size(); ++d) {
        auto document = jpm::Document::Open(files[d]);
        ASSERT_TRUE(document) << document.error().message;
        for (uint32_t page = 1; page <= 4; ++page) expected[d].push_back(Pixels(*document, page));
    }

    // One counter per thread, so no two threads write the same element.
    std::vector<int> mismatches(8, 0);
    {
        // The jthreads join as this scope closes, so the counters are final when read below.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                std::vector<jpm::Document> documents;
                for (const auto& file : files) documents.push_back(std::move(jpm::Document::Open(file).value()));
                for (int round = 0; round < 6; ++round)
                    for (size_t d = 0; d < files.size(); ++d) {
                        // Threads 0 to 3 are on four different pages at the same round and
                        // document: t = 3, round = 2, d = 1 gives 6 % 4 + 1 = 3. Six rounds take
                        // each thread through all four pages.
                        const uint32_t page = uint32_t((t + round + d) % 4) + 1;
                        if (Pixels(documents[d], page) != expected[d][page - 1]) ++mismatches[size_t(t)];
                    }
            });
    }
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
    fs::remove_all(folder);
}

}  // namespace
