// SPDX-License-Identifier: MIT
// What a file declares against what it holds: page counts and entry counts
// far beyond the file, page tables shorter than the page count, page offsets
// beyond 4 GiB, and locators that return to their own collection with
// another length.
#include "FilterFixture.h"

using namespace filtertest;
using namespace testsupport;
using namespace fltjpm;

namespace {

template <class T>
T Copy(T value) {
    return value;
}

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

struct RawEntry {
    uint64_t offset;
    uint32_t length;
    uint8_t type = 0;
};

// A "pagt" box declaring `count` entries and holding those given.
Box PageTable(uint32_t count, const std::vector<RawEntry>& entries) {
    std::vector<uint8_t> content;
    Put(content, count, 4);
    for (const RawEntry& e : entries) {
        Put(content, e.offset, 8);
        Put(content, e.length, 4);
        Put(content, 0, 2);
        Put(content, e.type, 1);
    }
    return RawBox("pagt", content);
}

DocumentSpec Pages(size_t count) {
    DocumentSpec spec;
    for (size_t i = 0; i < count; ++i) spec.pages.push_back({.width = uint32_t(20 + i), .height = 5});
    return spec;
}

class DeclaredCounts : public FilterTest {
protected:
    StatusCode Parse(const std::vector<uint8_t>& bytes, ParsedDocument& doc, uint32_t page = 1) {
        FileCloser file{Open(bytes)};
        StatusCode status = IdentifyFile(file.file, doc.document);
        if (status == STATUS_SUCCESS) status = FindCompoundHeader(doc.document, file.file);
        if (status != STATUS_SUCCESS) return status;
        doc->pageNumber = page;
        return ReadPage(file.file, doc.document);
    }

    // fltInfo on page `page` without a cache; the reported page count and width.
    StatusCode Info(const std::vector<uint8_t>& bytes, int32_t page, ImageInfo& info) {
        FileCloser file{Open(bytes)};
        LoadOptions options{};
        options.pageNumber = page;
        InfoRequest request{};
        request.fileHandle = file.file;
        request.imageInfo = &info;
        request.loadOptions = &options;
        return fltInfo(&request);
    }
};

// A compound header declaring 119,000,000 pages over one real page: the
// declared count is reported, the table costs what the file can list.
TEST_F(DeclaredCounts, HugePageCountIsReportedButCostsOnlyTheFile) {
    DocumentSpec spec = Pages(1);
    spec.pageCount = 119000000;
    const JpmFile jpm = BuildJpm(spec);
    toolkit::ResetStatistics();
    ImageInfo info{};
    ASSERT_EQ(Info(jpm.bytes, 1, info), STATUS_SUCCESS);
    EXPECT_EQ(info.totalPages, 119000000u);
    EXPECT_EQ(info.width, 20u);
    EXPECT_LT(toolkit::GetStatistics().peakBytes, 64u * 1024);
}

// A page table declaring 119,000,000 entries and holding one: the entry
// table is sized by the file, and the walk fails at the short read.
TEST_F(DeclaredCounts, HugeEntryCountIsBoundedByTheFile) {
    DocumentSpec spec = Pages(1);
    const uint64_t page0 = BuildJpm(spec).OffsetOf("page0");
    spec.collections = {{{CollectionChild::Other(PageTable(119000000, {{page0, 0}}))}}};
    const JpmFile jpm = BuildJpm(spec);
    ASSERT_EQ(jpm.OffsetOf("page0"), page0);
    toolkit::ResetStatistics();
    ParsedDocument doc;
    EXPECT_EQ(Parse(jpm.bytes, doc), STATUS_FILE_READ);
    EXPECT_EQ(Copy(doc->pageTableUsed), 1u);
    EXPECT_LT(toolkit::GetStatistics().peakBytes, 64u * 1024);
}

// Five pages declared, two listed: the count stays five, pages 3 to 5 are
// not found, and the listed pages are the listed ones.
TEST_F(DeclaredCounts, ShortPageTableKeepsTheDeclaredCount) {
    DocumentSpec spec = Pages(2);
    spec.pageCount = 5;
    const JpmFile jpm = BuildJpm(spec);
    for (int32_t page : {1, 2}) {
        ImageInfo info{};
        ASSERT_EQ(Info(jpm.bytes, page, info), STATUS_SUCCESS) << page;
        EXPECT_EQ(info.totalPages, 5u);
        EXPECT_EQ(info.width, uint32_t(19 + page));
    }
    for (int32_t page : {3, 5, 9}) {
        ImageInfo info{};
        EXPECT_EQ(Info(jpm.bytes, page, info), STATUS_PAGE_NOT_FOUND) << page;
    }
}

// A page entry whose offset is the real one plus 2^32 (or with bit 31 set)
// must not land on the real page: the seek uses all 64 bits.
TEST_F(DeclaredCounts, PageOffsetsAreUsedWhole) {
    DocumentSpec spec = Pages(2);
    spec.collections = {{{CollectionChild::Other(PageTable(1, {{0, 0}}))}}};
    const JpmFile plain = BuildJpm(spec);
    const uint64_t page1 = plain.OffsetOf("page1");
    const uint32_t length = uint32_t(plain.boxes.at("page1").size);
    for (uint64_t offset : {page1, page1 + (uint64_t(1) << 32)}) {
        spec.collections = {{{CollectionChild::Other(PageTable(1, {{offset, length}}))}}};
        spec.pageCount = 1;
        const JpmFile jpm = BuildJpm(spec);
        ASSERT_EQ(jpm.OffsetOf("page1"), page1);
        ParsedDocument doc;
        const StatusCode status = Parse(jpm.bytes, doc);
        if (offset == page1) {
            ASSERT_EQ(status, STATUS_SUCCESS);
            EXPECT_EQ(Copy(doc->pageHeader.width), 21u);
        } else {
            EXPECT_EQ(status, STATUS_FILE_READ) << offset;
        }
    }
}

// Locators back to their own collection with lengths L + 8m: the collection
// is walked once, so its one page is listed once.
TEST_F(DeclaredCounts, CollectionIsWalkedOnceWhateverLengthALocatorClaims) {
    DocumentSpec spec = Pages(1);
    spec.pageCount = 1000;
    CollectionSpec own{{CollectionChild::Table({0})}};
    for (uint32_t m = 1; m <= 20; ++m) {
        CollectionChild link = CollectionChild::Link(0);
        link.length = 0;  // filled below, once the real length is known
        own.children.push_back(link);
    }
    spec.collections = {own};
    const uint32_t real = uint32_t(BuildJpm(spec).boxes.at("pcol0").size);
    for (uint32_t m = 1; m <= 20; ++m) spec.collections[0].children[m].length = real + 8 * m;
    ParsedDocument doc;
    FileCloser file{Open(BuildJpm(spec).bytes)};
    ASSERT_EQ(IdentifyFile(file.file, doc.document), STATUS_SUCCESS);
    // A second walk would read past the collection's end into whatever follows.
    (void)FindCompoundHeader(doc.document, file.file);
    EXPECT_EQ(Copy(doc->pageTableUsed), 1u);
}

}  // namespace
