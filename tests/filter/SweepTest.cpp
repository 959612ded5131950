// SPDX-License-Identifier: MIT
// Fails each allocation and each read in turn (once, and from then on) under
// fltInfo, fltLoad and fltGetStamp: every run either fails or gives the
// defined result, and nothing is left held, open or on disk.
#include <cstring>

#include "Encoders.h"
#include "FilterFixture.h"
#include "HostFakes.h"
#include "toolkit/Codecs.h"

using namespace filtertest;
using namespace testsupport;
using namespace fltjpm;

namespace {

// Page 1: a thumbnail and one grey object. Page 2: a masked image and a
// 4-bit grey object that is scaled and stretched. Page 2 lies in a second
// collection.
DocumentSpec SweepDocument() {
    std::vector<uint8_t> thumb(4 * 4);
    for (size_t i = 0; i < thumb.size(); ++i) thumb[i] = uint8_t(i * 16);
    DocumentSpec spec;
    PageSpec first{.width = 8, .height = 4, .type = 11};
    first.layoutObjects.push_back(
        {.id = 0, .objects = {{.imageHeader = Grey(4, 4), .codestream = EncodeJ2k(thumb, 4, 4, 1, 8)}}});
    first.layoutObjects.push_back(
        {.id = 1, .horizontalOffset = 2, .style = 1,
         .objects = {{.imageHeader = Grey(4, 2, 7, 0), .codestream = {10, 20, 30, 40, 50, 60, 70, 80}}}});
    spec.pages.push_back(first);

    PageSpec second{.width = 8, .height = 4, .colour = 2};
    ObjectSpec mask{.imageHeader = Grey(8, 2, 0, 0), .codestream = {0xF0, 0x0F}};
    ObjectSpec image{.imageHeader = Grey(8, 2, 7, 0), .codestream = std::vector<uint8_t>(16, 200)};
    second.layoutObjects.push_back({.style = 0, .objects = {mask, image}});
    ObjectSpec grey{.scale = Scale{2, 1, 1, 1}, .imageHeader = Grey(4, 1, 3, 0),
                    .colour = ColourSpecSpec{1, 17, std::vector<uint8_t>(20)},
                    .codestream = {1, 5, 9, 15}};
    second.layoutObjects.push_back({.verticalOffset = 2, .style = 2, .objects = {grey}});
    spec.pages.push_back(second);

    spec.collections = {{{CollectionChild::Table({0}), CollectionChild::Link(1)}},
                        {{CollectionChild::Table({1})}}};
    return spec;
}

struct Outcome {
    StatusCode status = 0;
    std::vector<uint8_t> result;  // what the caller received
    bool complete = false;        // every row, every field, a bitmap with storage
    uint64_t allocations = 0;     // calls of each swept kind during the filter's call
    uint64_t reads = 0;
};

// Sets the plan (or, without one, just resets the counters) around one call.
void Arm(const std::optional<toolkit::FaultPlan>& plan) {
    if (plan)
        toolkit::SetFaultPlan(*plan);
    else
        toolkit::ClearFaultPlan();
}

void Disarm(Outcome& out) {
    out.allocations = toolkit::CallCount(toolkit::FaultKind::Allocation);
    out.reads = toolkit::CallCount(toolkit::FaultKind::Read);
    toolkit::ClearFaultPlan();
}

void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

class SweepTest : public FilterTest {
protected:
    void SetUp() override {
        FilterTest::SetUp();
        name_ = Write(BuildJpm(SweepDocument()).bytes);
    }

    Outcome Info(int32_t page, const std::optional<toolkit::FaultPlan>& plan) {
        Outcome out;
        HostFileHandle file = HostFileOpen(name_.c_str(), kHostOpenRead, kHostPermRead);
        ImageInfo info;
        std::memset(&info, 0, sizeof info);
        LoadOptions options;
        std::memset(&options, 0, sizeof options);
        options.pageNumber = page;
        FilterCache cache;
        std::memset(&cache, 0, sizeof cache);
        InfoRequest request;
        std::memset(&request, 0, sizeof request);
        request.fileHandle = file;
        request.imageInfo = &info;
        request.filterCache = &cache;
        request.loadOptions = &options;
        Arm(plan);
        out.status = fltInfo(&request);
        Disarm(out);
        Append(out.result, &info, sizeof info);
        out.complete = cache.document != nullptr;
        fltFreeData(cache.document, 0);
        HostFileClose(file);
        return out;
    }

    // With `cachedPage`, fltInfo (without faults) caches that page first.
    Outcome Load(int32_t cachedPage, const std::optional<toolkit::FaultPlan>& plan) {
        Outcome out;
        FilterCache cache;
        std::memset(&cache, 0, sizeof cache);
        if (cachedPage > 0) {
            HostFileHandle file = HostFileOpen(name_.c_str(), kHostOpenRead, kHostPermRead);
            ImageInfo info;
            LoadOptions options;
            std::memset(&options, 0, sizeof options);
            options.pageNumber = cachedPage;
            InfoRequest request;
            std::memset(&request, 0, sizeof request);
            request.fileHandle = file;
            request.imageInfo = &info;
            request.filterCache = &cache;
            request.loadOptions = &options;
            EXPECT_EQ(fltInfo(&request), STATUS_SUCCESS);
            HostFileClose(file);
        }
        HostBitmap target;
        std::memset(&target, 0, sizeof target);
        target.width = 8;
        target.height = 4;
        target.bitsPerPixel = 8;
        LoadRequest request;
        std::memset(&request, 0, sizeof request);
        request.fileName = name_.c_str();
        request.bitmap = &target;
        request.RowCallback = FakeRowCallback;
        request.filterCache = cachedPage > 0 ? &cache : nullptr;
        request.DecodeFromMemory = HostDecodeFromMemory;
        request.SetDecodeCallback = HostSetDecodeCallback;
        Recorder recorder;
        Arm(plan);
        out.status = fltLoad(&request);
        Disarm(out);
        for (const Row& row : recorder.rows) Append(out.result, row.bytes.data(), row.bytes.size());
        out.complete = recorder.rows.size() == 4;
        fltFreeData(cache.document, 0);
        return out;
    }

    Outcome Stamp(const std::optional<toolkit::FaultPlan>& plan) {
        Outcome out;
        HostBitmap bitmap;
        std::memset(&bitmap, 0, sizeof bitmap);
        LoadOptions options;
        std::memset(&options, 0, sizeof options);
        options.pageNumber = 1;
        StampRequest request;
        std::memset(&request, 0, sizeof request);
        request.fileName = name_.c_str();
        request.bitmap = &bitmap;
        request.loadOptions = &options;
        request.LoadFile = HostLoadFile;
        Arm(plan);
        out.status = fltGetStamp(&request);
        Disarm(out);
        out.complete = (bitmap.flags & kBitmapHasStorage) != 0;
        for (int32_t y = 0; out.complete && y < bitmap.height; ++y)
            for (int32_t x = 0; x < bitmap.width; ++x) out.result.push_back(uint8_t(HostBitmapGetPixel(&bitmap, y, x)));
        ReleaseIfHeld(&bitmap);
        return out;
    }

    // Runs `operation` once clean and then once per call of `kind`, failing
    // that call (and, in the second mode, every later one).
    void Sweep(const std::function<Outcome(const std::optional<toolkit::FaultPlan>&)>& operation,
               bool allocationFailuresSurface) {
        for (toolkit::FaultKind kind : {toolkit::FaultKind::Allocation, toolkit::FaultKind::Read}) {
            for (bool fromThenOn : {false, true}) {
                toolkit::ClearFaultPlan();
                Outcome clean = operation(std::nullopt);
                ASSERT_EQ(clean.status, STATUS_SUCCESS);
                ASSERT_TRUE(clean.complete);
                const uint64_t calls =
                    kind == toolkit::FaultKind::Allocation ? clean.allocations : clean.reads;
                ASSERT_GT(calls, 0u);
                for (uint64_t nth = 1; nth <= calls; ++nth) {
                    SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " call " << nth
                                                    << (fromThenOn ? " on" : " once"));
                    Outcome out = operation(toolkit::FaultPlan{kind, nth, fromThenOn});
                    toolkit::ClearFaultPlan();
                    EXPECT_EQ(toolkit::DescribeHeld(), "");
                    EXPECT_EQ(toolkit::OpenFileCount(), 0u);
                    EXPECT_TRUE(TempDirEmpty());
                    if (out.status != STATUS_SUCCESS) continue;
                    EXPECT_TRUE(out.complete);
                    if (kind == toolkit::FaultKind::Allocation && allocationFailuresSurface) {
                        EXPECT_EQ(out.result, clean.result);
                    }
                }
            }
        }
    }

    std::u16string name_;
};

TEST_F(SweepTest, Info) {
    for (int32_t page : {1, 2}) {
        Sweep([&](const std::optional<toolkit::FaultPlan>& plan) { return Info(page, plan); }, true);
    }
}

// Page 1's single drawn object makes every allocation failure surface;
// page 2's masked image may lose its mask and still succeed (its status is
// the last combine's), so only completeness is held there.
TEST_F(SweepTest, LoadWithoutCache) {
    Sweep([&](const std::optional<toolkit::FaultPlan>& plan) { return Load(0, plan); }, true);
}

TEST_F(SweepTest, LoadFromCache) {
    Sweep([&](const std::optional<toolkit::FaultPlan>& plan) { return Load(2, plan); }, false);
}

TEST_F(SweepTest, Stamp) {
    Sweep([&](const std::optional<toolkit::FaultPlan>& plan) { return Stamp(plan); }, true);
}

}  // namespace
