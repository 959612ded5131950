// SPDX-License-Identifier: MIT
#include "Fixtures.h"

#include "SeedCodestreams.h"
#include "SeedDocuments.h"
#include "TestHost.h"

namespace robust {

std::filesystem::path SamplePath() {
    const std::filesystem::path sample = JPM_SAMPLE_PATH;
    return std::filesystem::exists(sample) ? sample : std::filesystem::path{};
}

const std::vector<Fixture>& Fixtures() {
    // The initialiser runs on the first call alone, so the built documents are written once per
    // process and later calls hand out the same vector.
    static const std::vector<Fixture> fixtures = [] {
        std::vector<Fixture> all;
        for (const auto& [name, bytes] : seeds::Documents(seeds::Make()))
            all.push_back({name, WriteFixture(name + ".jpm", bytes)});
        // Without the sample, the sweeps run over the built documents alone.
        if (const auto sample = SamplePath(); !sample.empty()) all.push_back({"sample", sample});
        return all;
    }();
    return fixtures;
}

}  // namespace robust
