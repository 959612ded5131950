// SPDX-License-Identifier: MIT
// Every allocation and release of the entry points, with its line and tag,
// in order (the toolkit's memory observer sees them); the status each
// allocation's failure gives; and the cached document released before the
// next parse allocates.
#include <cstring>
#include <map>

#include "FilterFixture.h"
#include "HostFakes.h"

using namespace filtertest;
using namespace testsupport;
using namespace fltjpm;

namespace {

// Runs the info, load and stamp entry points on small built files and compares the memory events
// they cause with fixed lists. An observer function appends each event to a vector while a global
// pointer is set, and the fixture's Run sets that pointer just around the call under test. One
// suite checks the exact sequence of events for a call. The other first runs the same call
// undisturbed to learn its allocations, then refuses them one at a time and checks the status and
// that nothing stays held. Both depend on Run starting from an empty cache each time, so that a
// call repeats the same allocations.
struct Event {
    bool allocated;
    int32_t line;
    std::u16string tag;
    bool operator==(const Event&) const = default;
};

// The observer is a plain function without a context argument, so the target vector is reached
// through this pointer. Null means that events are dropped.
std::vector<Event>* g_events = nullptr;

void Record(bool allocated, int32_t line, const char16_t* tag, uint64_t) {
    if (g_events) g_events->push_back({allocated, line, tag ? tag : u""});
}

// Puts the recorded events into the failure message in the form of the tables below. Each tag
// character is narrowed to one char, which suits the ASCII tags used here.
std::string Describe(const std::vector<Event>& events) {
    std::string text;
    for (const Event& e : events) {
        text += e.allocated ? "alloc " : "free ";
        text += std::to_string(e.line) + " " + std::string(e.tag.begin(), e.tag.end()) + "; ";
    }
    return text;
}

const std::u16string kJpm = u"Common\\JPM", kBoxes = u"Common\\Boxes", kRead = u"Common\\Read";
Event Alloc(int32_t line, const std::u16string& tag) { return {true, line, tag}; }
Event Free(int32_t line, const std::u16string& tag) { return {false, line, tag}; }

// One page with a thumbnail layout object and one drawn object.
DocumentSpec OnePage() {
    DocumentSpec spec;
    PageSpec page{.width = 8, .height = 4, .type = 3};
    page.layoutObjects.push_back({.id = 0, .style = 1,
                                  .objects = {{.imageHeader = Grey(8, 4), .codestream = {9, 9}}}});
    page.layoutObjects.push_back({.id = 1, .style = 1,
                                  .objects = {{.imageHeader = Grey(8, 4), .codestream = {7, 7}}}});
    spec.pages.push_back(page);
    return spec;
}

// The values index the names in CallName, so the order here and there must agree.
enum class Call { Info, InfoAgain, InfoAfterOtherFile, LoadUncached, LoadCached, Stamp, StampCached };

class Allocations : public FilterTest {
protected:
    void SetUp() override {
        FilterTest::SetUp();
        name_ = Write(BuildJpm(OnePage()).bytes);
        DocumentSpec twoPages = OnePage();
        twoPages.pages.push_back(OnePage().pages[0]);
        other_ = Write(BuildJpm(twoPages).bytes, "other.jpm");
        // Set last, after both files have been built and written.
        toolkit::SetMemoryObserver(Record);
    }
    void TearDown() override {
        // Both are cleared before the base fixture tears down: the vector belongs to a test body
        // that has already returned, and a release made during teardown must not be written into
        // it.
        toolkit::SetMemoryObserver(nullptr);
        g_events = nullptr;
        FilterTest::TearDown();
    }

    StatusCode Info(FilterCache* cache) { return Info(cache, name_); }
    // Asks for page 1 of the named file. On success the parsed document stays in the cache after
    // the file is closed, so one call can prepare the cache for another. With a null or empty
    // cache entry the parse starts from nothing.
    StatusCode Info(FilterCache* cache, const std::u16string& name) {
        HostFileHandle file = HostFileOpen(name.c_str(), kHostOpenRead, kHostPermRead);
        ImageInfo info{};
        LoadOptions options{};
        options.pageNumber = 1;
        InfoRequest request{};
        request.fileHandle = file;
        request.imageInfo = &info;
        request.filterCache = cache;
        request.loadOptions = &options;
        const StatusCode status = fltInfo(&request);
        HostFileClose(file);
        return status;
    }

    // Runs the call with `events` recording only its own part; returns its status.
    StatusCode Run(Call call, std::vector<Event>& events) {
        Recorder recorder;
        FilterCache cache{};
        // These calls run before recording starts, so their events are missing from the list. A
        // fault plan set before Run still counts their allocations, which is why the refusal test
        // skips over them.
        if (call == Call::InfoAgain || call == Call::LoadCached || call == Call::StampCached)
            Info(&cache);
        if (call == Call::InfoAfterOtherFile) Info(&cache, other_);
        g_events = &events;
        StatusCode status = 0;
        if (call == Call::Info || call == Call::InfoAgain || call == Call::InfoAfterOtherFile) {
            status = Info(&cache);
        } else if (call == Call::Stamp || call == Call::StampCached) {
            HostBitmap bitmap{};
            LoadOptions options{};
            options.pageNumber = 1;
            StampRequest request{};
            request.fileName = name_.c_str();
            request.bitmap = &bitmap;
            request.loadOptions = &options;
            // Without the cache the entry point parses the file itself; with it, the page table of
            // the cached document can be read.
            request.filterCache = call == Call::StampCached ? &cache : nullptr;
            request.LoadFile = FakeLoadFile;
            status = fltGetStamp(&request);
            // Recording stops before the stamp's bitmap is released, as that release belongs to
            // the caller and not to the entry point.
            g_events = nullptr;
            ReleaseIfHeld(&bitmap);
        } else {
            HostBitmap target{};
            // Size and depth match the one page of the file, 8 x 4 grey.
            target.width = 8;
            target.height = 4;
            target.bitsPerPixel = 8;
            LoadRequest request{};
            request.fileName = name_.c_str();
            request.bitmap = &target;
            request.RowCallback = FakeRowCallback;
            request.filterCache = call == Call::LoadCached ? &cache : nullptr;
            request.DecodeFromMemory = FakeDecodeFromMemory;
            request.SetDecodeCallback = FakeSetDecodeCallback;
            status = fltLoad(&request);
        }
        g_events = nullptr;
        // The cached document is freed after recording has ended. The expected lists of the info
        // calls therefore show it as still held, and a later check for held memory finds nothing
        // from the cache.
        fltFreeData(cache.document, 0);
        return status;
    }

    std::u16string name_;
    std::u16string other_;  // another file, with two pages
};

// The parse of fltInfo, as every entry point makes it after its document block.
std::vector<Event> Parse() {
    // The first three events belong to building the page table: they are absent when the table is
    // taken over from a cached document. The last allocation is made by every parse in the tables
    // below. Three allocations and one release leave two blocks, which together with the document
    // block make the three that DocumentFreed lists.
    return {Alloc(126, kBoxes), Alloc(55, kBoxes), Free(80, kBoxes), Alloc(339, kBoxes)};
}
// The middle release, 573, is the page table's. It is missing where the table is handed on or
// belongs to the cached document.
std::vector<Event> DocumentFreed() {
    return {Free(572, kRead), Free(573, kRead), Free(574, kRead)};
}
// Joins the parts in the order given, so a table entry reads as the course of the call.
std::vector<Event> Join(std::initializer_list<std::vector<Event>> parts) {
    std::vector<Event> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct SequenceCase {
    const char* name;
    Call call;
    std::vector<Event> expected;
};

// GoogleTest finds this when it prints the parameter, and shows the name in place of the whole
// event list.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class AllocationSequences : public Allocations, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(AllocationSequences, HaveTheirLinesTagsAndOrder) {
    std::vector<Event> events;
    // A failed call would take another path, so its events are not compared.
    ASSERT_EQ(Run(GetParam().call, events), STATUS_SUCCESS);
    // The vectors must be equal in length and order: an extra, missing or swapped event fails, and
    // so does a changed line or tag.
    EXPECT_EQ(events, GetParam().expected) << Describe(events);
}

// Three allocations stand against four releases, because the block that the load takes first, at
// 84, is released within this part. The list uses kRead, which must be defined above it in this
// file to be initialised first.
const std::vector<Event> kPageRendered = {Alloc(150, kRead), Alloc(317, kRead), Free(383, kRead),
                                          Alloc(512, kRead), Free(559, kRead), Free(587, kRead),
                                          Free(588, kRead)};

// The load and stamp lists balance: the uncached load has eight allocations and eight releases,
// the stamp from the cache three of each. The first info list ends with three blocks more than it
// releases, which are the document left in the cache. The repeated ones release as many as they
// take, since a new document replaces the old.
INSTANTIATE_TEST_SUITE_P(
    Table, AllocationSequences,
    ::testing::Values(
        SequenceCase{"InfoKeepsItsDocument", Call::Info, Join({{Alloc(18, kJpm)}, Parse()})},
        // The cached document goes before the new parse takes anything but
        // its page table, which the same file's next parse takes over.
        SequenceCase{"InfoAgainTakesOverThePageTable", Call::InfoAgain,
                     {Free(572, kRead), Free(574, kRead), Alloc(18, kJpm), Alloc(339, kBoxes)}},
        // Another file's table goes before the walk of this one's.
        SequenceCase{"InfoOnAnotherFileWalksAfresh", Call::InfoAfterOtherFile,
                     Join({{Free(572, kRead), Free(574, kRead), Alloc(18, kJpm), Free(573, kRead)},
                           Parse()})},
        SequenceCase{"LoadWithoutCacheBuildsAndReleases", Call::LoadUncached,
                     Join({{Alloc(84, kJpm), Alloc(107, kJpm)}, Parse(), kPageRendered, DocumentFreed()})},
        SequenceCase{"LoadFromTheCache", Call::LoadCached, Join({{Alloc(84, kJpm)}, kPageRendered})},
        SequenceCase{"StampCopiesThroughOneBlock", Call::Stamp,
                     Join({{Alloc(176, kJpm)}, Parse(), {Alloc(265, kRead), Free(288, kRead)},
                           DocumentFreed()})},
        // The cached document's table is read, not copied, and stays its own.
        SequenceCase{"StampReadsTheCachedTable", Call::StampCached,
                     {Alloc(176, kJpm), Alloc(339, kBoxes), Alloc(265, kRead), Free(288, kRead),
                      Free(572, kRead), Free(574, kRead)}}),
    ByName());

// The status when the allocation at each line fails, for every allocation
// the call makes. A codestream block that cannot be had fails only its
// object; the page's last combine then meets a bitmap without storage.
const std::map<int32_t, StatusCode> kStatusWhenRefused = {
    {18, STATUS_NO_MEMORY},  {126, STATUS_NO_MEMORY}, {55, STATUS_NO_MEMORY},
    {339, STATUS_NO_MEMORY}, {84, STATUS_NO_MEMORY},  {107, STATUS_NO_MEMORY},
    {150, STATUS_NO_MEMORY}, {317, -1002},            {512, STATUS_NO_MEMORY},
    {176, STATUS_NO_MEMORY}, {265, STATUS_NO_MEMORY},
};

// A new Call needs its name at the same position, or the index picks the wrong entry or runs past
// the end.
std::string CallName(const ::testing::TestParamInfo<Call>& info) {
    static const char* const kNames[] = {"Info",         "InfoAgain",  "InfoAfterOtherFile",
                                         "LoadUncached", "LoadCached", "Stamp",
                                         "StampCached"};
    return kNames[int(info.param)];
}

class RefusedAllocations : public Allocations, public ::testing::WithParamInterface<Call> {};

TEST_P(RefusedAllocations, GiveTheStatusOfTheirLine) {
    std::vector<Event> all;
    // The undisturbed run gives the allocation lines in order, so the loop needs no list of its
    // own for each call.
    ASSERT_EQ(Run(GetParam(), all), STATUS_SUCCESS);
    std::vector<int32_t> lines;
    for (const Event& e : all)
        if (e.allocated) lines.push_back(e.line);
    // The allocations of the parse that fills the cache first.
    const bool cachedFirst = GetParam() != Call::Info && GetParam() != Call::LoadUncached &&
                             GetParam() != Call::Stamp;
    // Filling the cache takes four allocations, at 18, 126, 55 and 339, for either file. For
    // LoadCached the third allocation of the call itself, 317, is thus number 4 + 2 + 1 = 7 of the
    // plan.
    const uint64_t before = cachedFirst ? 4 : 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        toolkit::SetFaultPlan({toolkit::FaultKind::Allocation, before + n + 1});
        std::vector<Event> events;
        const StatusCode status = Run(GetParam(), events);
        // Cleared before the checks, since a failing ASSERT returns at once and would leave the
        // plan in force.
        toolkit::ClearFaultPlan();
        // An allocation at a line the map does not know stops the test here with its number, where
        // at() would throw.
        ASSERT_TRUE(kStatusWhenRefused.count(lines[n])) << "line " << lines[n];
        EXPECT_EQ(status, kStatusWhenRefused.at(lines[n])) << "allocation at line " << lines[n];
        // Run has freed its cache by now, so whatever is still held was left behind by the call
        // whose allocation was refused.
        EXPECT_EQ(toolkit::DescribeHeld(), "") << "after refusing line " << lines[n];
    }
}

// The values are listed by hand, so a new Call has to be added here as well to be tested.
INSTANTIATE_TEST_SUITE_P(Table, RefusedAllocations,
                         ::testing::Values(Call::Info, Call::InfoAgain, Call::InfoAfterOtherFile,
                                           Call::LoadUncached, Call::LoadCached, Call::Stamp,
                                           Call::StampCached),
                         CallName);

}  // namespace
