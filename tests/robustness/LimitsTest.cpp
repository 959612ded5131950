// SPDX-License-Identifier: MIT
// Limits: files of a few hundred bytes that declare enormous pages, page
// counts, codestreams or scales fail with a clear status (or, for a page
// count, succeed with a table the size of the file), and the toolkit's peak
// memory stays under 1 MiB while they do.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "Common/Jpm.h"
#include "JpmWriter.h"
#include "SeedCodestreams.h"
#include "TestHost.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace robust {
namespace {

using namespace testsupport;

constexpr uint64_t kPeakLimit = 1u << 20;
constexpr size_t kSmallFile = 4096;

enum class Step { Info, Render, Stamp };

struct LimitCase {
    const char* name;
    std::function<void(DocumentSpec&, Switches&)> hostile;
    Step step;
    Target target;                       // for Render
    std::optional<StatusCode> expected;  // exact status where the format fixes it
};

// A one-page document whose first layout object is a thumbnail.
DocumentSpec SmallDocument() {
    const seeds::Coded grey = seeds::Make().objects.at("raw-grey");
    ObjectSpec object;
    object.imageHeader = ImageHeaderSpec{grey.width, grey.height, 1, 7, grey.compressionType};
    object.codestream = grey.data;
    DocumentSpec spec;
    spec.pages.push_back({.width = 16, .height = 8, .type = 3,
                          .layoutObjects = {{.id = 0, .style = 1, .objects = {object}},
                                            {.id = 1, .style = 1, .objects = {object}}}});
    return spec;
}

const LimitCase kCases[] = {
    {"PageOf2To32Squared", [](DocumentSpec& s, Switches&) { s.pages[0].width = s.pages[0].height = 0xFFFFFFFFu; },
     Step::Render, {-1, -1, 24}, std::nullopt},
    {"TargetBeyondPixelLimit", [](DocumentSpec& s, Switches&) { s.pages[0].width = s.pages[0].height = 65535; },
     Step::Render, {65535, 65535, 24}, toolkit::kTooManyPixels},
    {"TargetBeyondSideLimit", [](DocumentSpec&, Switches&) {}, Step::Render, {65536, 1, 8}, toolkit::kTooManyPixels},
    // The page table holds what the file can list, so the declared count costs nothing.
    {"PageCount2To32Less1", [](DocumentSpec& s, Switches&) { s.pageCount = 0xFFFFFFFFu; }, Step::Info, {},
     fltjpm::STATUS_SUCCESS},
    {"Codestream4GiB", [](DocumentSpec&, Switches& w) { w.lengths["page0/lobj1/objc0/jp2c"] = 0xFFFFFFFFu; },
     Step::Render, {64, 32, 24}, std::nullopt},
    // A length beyond the file's end is the short read it would become, before any allocation.
    {"ThumbnailCodestream4GiB", [](DocumentSpec&, Switches& w) { w.lengths["page0/lobj0/objc0/jp2c"] = 0xFFFFFFFFu; },
     Step::Stamp, {}, fltjpm::STATUS_FILE_READ},
    {"Scale65535To1", [](DocumentSpec& s, Switches&) {
         s.pages[0].layoutObjects[1].objects[0].scale = Scale{65535, 1, 65535, 1}; },
     Step::Render, {64, 32, 24}, std::nullopt},
    {"WidthScale65535To1", [](DocumentSpec& s, Switches&) {
         s.pages[0].layoutObjects[1].objects[0].scale = Scale{1, 1, 65535, 1}; },
     Step::Render, {64, 32, 24}, std::nullopt},
    {"ImageHeader65535Squared", [](DocumentSpec& s, Switches&) {
         s.pages[0].layoutObjects[1].objects[0].imageHeader->width = 65535;
         s.pages[0].layoutObjects[1].objects[0].imageHeader->height = 65535; },
     Step::Render, {64, 32, 24}, std::nullopt},
};

class Limits : public testing::TestWithParam<LimitCase> {};

TEST_P(Limits, FailClearlyWithinOneMebibyte) {
    const LimitCase& c = GetParam();
    DocumentSpec spec = SmallDocument();
    Switches switches;
    c.hostile(spec, switches);
    const JpmFile file = BuildJpm(spec, switches);
    ASSERT_LT(file.bytes.size(), kSmallFile);
    const auto path = WriteFixture(std::string("limit-") + c.name + ".jpm", file.bytes);

    toolkit::ResetStatistics();
    StatusCode status = 0;
    if (c.step == Step::Info) {
        status = InfoOnly(path, 1);
    } else if (c.step == Step::Render) {
        status = RenderPage(path, 1, c.target).load;
    } else {
        Stamped stamped = StampPage(path, 1);
        status = stamped.status;
        CollectAndFree(stamped);
    }
    EXPECT_LT(toolkit::GetStatistics().peakBytes, kPeakLimit);
    if (c.expected != fltjpm::STATUS_SUCCESS) {
        EXPECT_NE(status, 1);
        EXPECT_TRUE(IsClearStatus(status)) << "status " << status;
    }
    if (c.expected) {
        EXPECT_EQ(status, *c.expected);
    }
    EXPECT_EQ(Leftovers(), "");
}

std::string CaseName(const testing::TestParamInfo<LimitCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Hostile, Limits, testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace robust
