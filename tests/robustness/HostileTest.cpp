// SPDX-License-Identifier: MIT
// Hostile files built with the test writer, each with the status the format
// and our decisions give it, and sweeps over every box: declared lengths 0 to
// 7 and truncation at every box boundary. Every run must end with nothing
// held, no temporary file, and a status that is success or a clear failure.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <optional>

#include "Common/Jpm.h"
#include "Fixtures.h"
#include "JpmWriter.h"
#include "SeedCodestreams.h"
#include "TestHost.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace robust {
namespace {

using namespace testsupport;
using fltjpm::STATUS_FILE_READ;
using fltjpm::STATUS_NO_MEMORY;
using fltjpm::STATUS_SUCCESS;

const Target kTarget{32, 16, 24};
// Half the page, every object shrunk on the way.
const Target kFitted{16, 8, 24, kScalePageToTarget};

ObjectSpec Object(const seeds::Coded& coded) {
    ObjectSpec object;
    object.imageHeader = ImageHeaderSpec{coded.width, coded.height, coded.components,
                                         static_cast<uint8_t>(coded.bitsPerComponent - 1),
                                         coded.compressionType};
    object.codestream = coded.data;
    return object;
}

// Page 0 (type 3) has a JPEG 2000 thumbnail and one drawn grey object.
DocumentSpec BaseDocument() {
    static const seeds::Set set = seeds::Make();
    const auto& thumb = set.objects.count("j2k-grey") ? set.objects.at("j2k-grey") : set.thumbnail;
    DocumentSpec spec;
    spec.pages.push_back({.width = 32, .height = 16, .type = 3,
                          .layoutObjects = {{.id = 0, .style = 1, .objects = {Object(thumb)}},
                                            {.id = 1, .style = 1, .objects = {Object(set.objects.at("raw-grey"))}}}});
    return spec;
}

struct Outcome {
    StatusCode info, load, stamp;
    StatusCode fitted;  // the load with the page scaled to a smaller target
};

Outcome RunAll(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = WriteFixture(name + ".jpm", bytes);
    Outcome outcome{};
    const Rendered rendered = RenderPage(path, 1, kTarget);
    outcome.info = rendered.info;
    outcome.load = rendered.load;
    outcome.fitted = RenderPage(path, 1, kFitted).load;
    Stamped stamped = StampPage(path, 1);
    outcome.stamp = stamped.status;
    CollectAndFree(stamped);
    return outcome;
}

void ExpectCleanRun(const Outcome& o) {
    EXPECT_EQ(Leftovers(), "");
    for (StatusCode s : {o.info, o.load, o.stamp})
        EXPECT_TRUE(s == STATUS_SUCCESS || IsClearStatus(s)) << "status " << s;
    // Scaling the page changes sizes, not which objects can be drawn.
    EXPECT_EQ(o.fitted, o.load);
}

// Collection i links to i + 1; the last one lists the page.
void Chain(DocumentSpec& spec, size_t depth) {
    spec.collections.clear();
    for (size_t i = 0; i < depth; ++i) spec.collections.push_back({{CollectionChild::Link(i + 1)}});
    spec.collections.push_back({{CollectionChild::Table({0})}});
}

struct HostileCase {
    const char* name;
    std::function<void(DocumentSpec&, Switches&)> make;
    std::optional<StatusCode> info, load, stamp;  // none: any clear status
};

const StatusCode kNoStorage = toolkit::kNoStorage;  // the drawn object failed; its combine has no source

const HostileCase kCases[] = {
    {"Baseline", [](DocumentSpec&, Switches&) {}, 1, 1, 1},
    {"HeaderLengthIgnored", [](DocumentSpec&, Switches& w) { w.lengths["mhdr"] = 3; }, 1, 1, 1},
    {"CollectionLength0", [](DocumentSpec&, Switches& w) { w.lengths["pcol0"] = 0; }, STATUS_FILE_READ, {}, STATUS_FILE_READ},
    {"CollectionLength8", [](DocumentSpec&, Switches& w) { w.lengths["pcol0"] = 8; },
     fltjpm::STATUS_PAGE_NOT_FOUND, {}, fltjpm::STATUS_PAGE_NOT_FOUND},
    {"PageLength1", [](DocumentSpec&, Switches& w) { w.lengths["page0"] = 1; }, STATUS_FILE_READ, {}, STATUS_FILE_READ},
    {"PageTableLongerThanCollection", [](DocumentSpec&, Switches& w) { w.lengths["pcol0/0"] = 5000; },
     STATUS_FILE_READ, {}, STATUS_FILE_READ},
    {"CodestreamLength7", [](DocumentSpec&, Switches& w) { w.lengths["page0/lobj1/objc0/jp2c"] = 7; }, 1, kNoStorage, 1},
    {"ThumbnailCodestreamLength0", [](DocumentSpec&, Switches& w) { w.lengths["page0/lobj0/objc0/jp2c"] = 0; },
     1, 1, STATUS_NO_MEMORY},
    {"CodestreamNotJp2c", [](DocumentSpec&, Switches& w) { w.types["page0/lobj0/objc0/jp2c"] = "jp2x"; },
     1, 1, fltjpm::STATUS_NOT_CODESTREAM},
    {"ZeroDenominators", [](DocumentSpec& s, Switches&) {
         s.pages[0].layoutObjects[1].objects[0].scale = Scale{1, 0, 1, 0}; }, 1, kNoStorage, 1},
    {"NoScaleBox", [](DocumentSpec& s, Switches&) { s.pages[0].layoutObjects[1].objects[0].scale.reset(); },
     1, kNoStorage, 1},
    {"OffsetBeyondScaledObject", [](DocumentSpec& s, Switches&) {
         s.pages[0].layoutObjects[1].objects[0].horizontalOffset = 1000; }, 1, kNoStorage, 1},
    {"CodestreamOffsetPastEnd", [](DocumentSpec& s, Switches&) {
         s.pages[0].layoutObjects[1].objects[0].codestreamOffset = 1u << 20; }, 1, kNoStorage, 1},
    {"CodestreamOffsetAt2To31", [](DocumentSpec& s, Switches&) {
         s.pages[0].layoutObjects[1].objects[0].codestreamOffset = 1ull << 31; }, 1, kNoStorage, 1},
    {"ThumbnailOffsetBeyond2To31", [](DocumentSpec& s, Switches&) {
         s.pages[0].layoutObjects[0].objects[0].codestreamOffset = 0xFFFFFFF0ull; }, 1, 1, {}},
    {"MoreLayoutObjectsThanDeclared", [](DocumentSpec& s, Switches&) { s.pages[0].layoutCount = 1; }, 1, 1, 1},
    {"ThirdObject", [](DocumentSpec& s, Switches& w) {
         (void)s;
         w.inserts.push_back({"page0/lobj1", 9, RawBox("objc", {}, "")});
         w.inserts.push_back({"page0/lobj1", 9, RawBox("objc", {}, "")}); }, 1, 1, 1},
    {"CollectionCycle", [](DocumentSpec& s, Switches&) {
         s.collections = {{{CollectionChild::Link(1)}},
                          {{CollectionChild::Link(0), CollectionChild::Table({0})}}}; }, 1, 1, 1},
    {"CollectionListsItself", [](DocumentSpec& s, Switches&) {
         s.collections = {{{CollectionChild::Link(0), CollectionChild::Table({0}), CollectionChild::Link(0)}}}; },
     1, 1, 1},
    {"CollectionChain30Deep", [](DocumentSpec& s, Switches&) { Chain(s, 30); }, 1, 1, 1},
    // The filter bounds how deep it follows locators (32), so a long chain
    // ends without exhausting the stack and its page is never reached.
    {"CollectionChain400Deep", [](DocumentSpec& s, Switches&) { Chain(s, 400); },
     fltjpm::STATUS_PAGE_NOT_FOUND, fltjpm::STATUS_PAGE_NOT_FOUND, fltjpm::STATUS_PAGE_NOT_FOUND},
};

class HostileFiles : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, GiveTheirStatus) {
    const HostileCase& c = GetParam();
    DocumentSpec spec = BaseDocument();
    Switches switches;
    c.make(spec, switches);
    const Outcome o = RunAll(std::string("hostile-") + c.name, BuildJpm(spec, switches).bytes);
    ExpectCleanRun(o);
    EXPECT_EQ(o.info, c.info.value_or(o.info)) << "fltInfo";
    EXPECT_EQ(o.load, c.load.value_or(o.load)) << "fltLoad";
    EXPECT_EQ(o.stamp, c.stamp.value_or(o.stamp)) << "fltGetStamp";
}

std::string CaseName(const testing::TestParamInfo<HostileCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, HostileFiles, testing::ValuesIn(kCases), CaseName);

// Every labelled box of the base document with each declared length below a
// box header's size.
TEST(HostileSweeps, ShortLengthsAtEveryLevel) {
    const JpmFile base = BuildJpm(BaseDocument());
    for (const auto& [label, placed] : base.boxes) {
        for (uint32_t length = 0; length < 8; ++length) {
            SCOPED_TRACE(label + " length " + std::to_string(length));
            Switches switches;
            switches.lengths[label] = length;
            ExpectCleanRun(RunAll("short", BuildJpm(BaseDocument(), switches).bytes));
        }
    }
}

// Every box boundary (start and end of each box) of the sample, or of the
// base document when the sample is not there.
TEST(HostileSweeps, TruncationAtEveryBoxBoundary) {
    std::vector<uint8_t> bytes = BuildJpm(BaseDocument()).bytes;
    std::map<std::string, Placed> boxes = BuildJpm(BaseDocument()).boxes;
    if (const auto sample = SamplePath(); !sample.empty()) {
        std::ifstream in(sample, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        boxes.clear();
        // The sample is walked here by its headers, top level and one level down.
        for (size_t at = 0; at + 8 <= bytes.size();) {
            const uint32_t length = uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
            if (length < 8) break;
            boxes["top@" + std::to_string(at)] = {at, length};
            for (size_t inner = at + 8; inner + 8 <= at + length && inner + 8 <= bytes.size();) {
                const uint32_t l = uint32_t(bytes[inner]) << 24 | bytes[inner + 1] << 16 | bytes[inner + 2] << 8 | bytes[inner + 3];
                if (l < 8) break;
                boxes["inner@" + std::to_string(inner)] = {inner, l};
                inner += l;
            }
            at += length;
        }
    }
    std::set<uint64_t> cuts;
    for (const auto& [label, placed] : boxes) {
        cuts.insert(placed.offset);
        cuts.insert(placed.offset + placed.size);
    }
    for (uint64_t cut : cuts) {
        if (cut >= bytes.size()) continue;
        SCOPED_TRACE("truncated at " + std::to_string(cut));
        ExpectCleanRun(RunAll("truncated", std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)));
    }
}

}  // namespace
}  // namespace robust
