// SPDX-License-Identifier: MIT
#include <cstring>
#include <thread>

#include "ToolkitTest.h"

namespace {

using BitmapTest = ToolkitTest;

// One width and depth with the bytes a row must take: the row's bits rounded up to whole groups of
// 32.
struct StrideCase {
    int32_t width;
    int32_t depth;
    uint32_t stride;
};

// The toolkit fixture with one StrideCase per run.
class StrideTest : public ToolkitTest, public ::testing::WithParamInterface<StrideCase> {};

TEST_P(StrideTest, RowsArePaddedToFourBytes) {
    const StrideCase& c = GetParam();
    // Three rows, so that the bytes held can be told from the bytes of a single row.
    TestBitmap bitmap(c.width, 3, c.depth);
    EXPECT_EQ(bitmap->bytesPerLine, c.stride);
    EXPECT_EQ(bitmap->flags & kBitmapHasStorage, kBitmapHasStorage);
    // The totals belong to the toolkit and not to this bitmap, so a bitmap still held from
    // elsewhere would make both checks fail.
    EXPECT_EQ(toolkit::HeldBitmapBytes(), uint64_t{c.stride} * 3);
    EXPECT_EQ(toolkit::HeldBitmapCount(), 1u);
}

// The widths sit on both sides of a boundary. At 1 bit, 32 pixels fill 4 bytes exactly and a 33rd
// takes 4 more; at 24 bits, 5 pixels need 15 bytes and get 16.
INSTANTIATE_TEST_SUITE_P(Sizes, StrideTest,
                         ::testing::Values(StrideCase{1, 1, 4}, StrideCase{32, 1, 4}, StrideCase{33, 1, 8},
                                           StrideCase{1, 8, 4}, StrideCase{5, 8, 8}, StrideCase{8, 8, 8},
                                           StrideCase{1, 24, 4}, StrideCase{3, 24, 12},
                                           StrideCase{5, 24, 16}));

// Arguments for one refused HostBitmapInit call and the status that names the reason.
struct InitCase {
    const char* name;
    uint32_t recordSize;
    int32_t width, height, depth;
    int32_t status;
};

class InitRefusedTest : public ToolkitTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitRefusedTest, RefusesAndLeavesTheRecord) {
    const InitCase& c = GetParam();
    // The limits are set so that a case can break one of them alone: 1,048,576 bytes, 4096 pixels
    // a side and 4,194,304 pixels in all.
    toolkit::SetLimits({.maxMemory = 1 << 20, .maxSide = 4096, .maxPixels = 1 << 22});
    TestBitmap bitmap;
    // Taken before the call, so that a refusal coming after some fields were already written would
    // show as a difference.
    std::vector<uint8_t> before = bitmap.Snapshot();
    EXPECT_EQ(HostBitmapInit(bitmap.get(), c.recordSize, c.width, c.height, c.depth), c.status);
    EXPECT_EQ(bitmap.Snapshot(), before);
}

// Each limit case stays within the other two limits. 4096 x 1025 is 4,198,400 pixels, over the
// pixel limit, but takes only 524,800 bytes at 1 bit. 1025 x 1024 at 8 bits is few enough pixels,
// but its rows are padded to 1028 bytes and need 1,052,672, over the budget. The budget is thus
// checked at Init, before storage is asked for.
INSTANTIATE_TEST_SUITE_P(
    Refusals, InitRefusedTest,
    ::testing::Values(InitCase{"RecordSize", 215, 10, 10, 8, toolkit::kBadArgument},
                      InitCase{"Depth4", 216, 10, 10, 4, toolkit::kBadDepth},
                      InitCase{"Depth32", 216, 10, 10, 32, toolkit::kBadDepth},
                      InitCase{"ZeroWidth", 216, 0, 10, 8, toolkit::kBadArgument},
                      InitCase{"NegativeHeight", 216, 10, -1, 8, toolkit::kBadArgument},
                      InitCase{"SideLimit", 216, 4097, 1, 1, toolkit::kTooManyPixels},
                      InitCase{"PixelLimit", 216, 4096, 1025, 1, toolkit::kTooManyPixels},
                      InitCase{"Budget", 216, 1025, 1024, 8, toolkit::kOverBudget}),
    [](const auto& tested) { return tested.param.name; });

// HostBitmapGetPixel has no status to return, so it answers 0xFFFFFFFF, which no 24-bit colour can
// equal. HostBitmapFree returns nothing; for it the test is that the call comes back.
TEST_F(BitmapTest, NullRecordsAreRefusedEverywhere) {
    EXPECT_EQ(HostBitmapInit(nullptr, 216, 1, 1, 8), toolkit::kBadArgument);
    EXPECT_EQ(HostBitmapPrepareGrey(nullptr), toolkit::kBadArgument);
    EXPECT_EQ(HostBitmapAllocate(nullptr, 1), toolkit::kBadArgument);
    EXPECT_EQ(HostBitmapFill(nullptr, 0), toolkit::kBadArgument);
    EXPECT_EQ(HostBitmapPutPixel(nullptr, 0, 0, 0), toolkit::kBadArgument);
    EXPECT_EQ(HostBitmapGetPixel(nullptr, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(HostBitmapAccess(nullptr, 0), toolkit::kBadArgument);
    EXPECT_EQ(HostBitmapRelease(nullptr, 1, 1), toolkit::kBadArgument);
    HostBitmapFree(nullptr);
}

// Walks one record through the order the services need: Init, then Allocate, then use, then Free.
// Init fixes the size but holds no storage, so a Fill at that point is refused with kNoStorage.
TEST_F(BitmapTest, LifecycleSetsAndClearsTheStorageFlag) {
    HostBitmap bitmap{};
    ASSERT_EQ(HostBitmapInit(&bitmap, 216, 7, 2, 8), toolkit::kSuccess);
    EXPECT_EQ(bitmap.flags & kBitmapHasStorage, 0u);
    EXPECT_EQ(HostBitmapPrepareGrey(&bitmap), toolkit::kSuccess);
    EXPECT_EQ(HostBitmapFill(&bitmap, 0), toolkit::kNoStorage);
    ASSERT_EQ(HostBitmapAllocate(&bitmap, 1), toolkit::kSuccess);
    EXPECT_EQ(bitmap.bytesPerLine, 8u);
    EXPECT_EQ(HostBitmapAllocate(&bitmap, 1), toolkit::kBadArgument);  // would lose the storage
    // A record that owns storage cannot be initialised again either; it has to be freed first.
    EXPECT_EQ(HostBitmapInit(&bitmap, 216, 7, 2, 8), toolkit::kBadArgument);
    HostBitmapFree(&bitmap);
    EXPECT_EQ(bitmap.flags & kBitmapHasStorage, 0u);
    EXPECT_EQ(toolkit::HeldBitmapBytes(), 0u);
    HostBitmapFree(&bitmap);  // a second free is harmless
    // Row 0, column 0 was inside the bitmap before the free, so it is the lack of storage that
    // makes this read fail.
    EXPECT_EQ(HostBitmapGetPixel(&bitmap, 0, 0), 0xFFFFFFFFu);
}

// Init accepts 24 bits, which leaves the grey preparation itself as the one to refuse the depth.
TEST_F(BitmapTest, PrepareGreyOnlyForEightBits) {
    HostBitmap bitmap{};
    ASSERT_EQ(HostBitmapInit(&bitmap, 216, 2, 2, 24), toolkit::kSuccess);
    EXPECT_EQ(HostBitmapPrepareGrey(&bitmap), toolkit::kBadDepth);
}

// The copy still carries the storage flag that Free cleared in the original. The expected status
// is therefore kBadArgument and not the kNoStorage of a record that knows it is empty: the flag
// alone must not be enough to reach the pixels.
TEST_F(BitmapTest, ACopiedRecordCannotReachFreedStorage) {
    TestBitmap bitmap(4, 4, 8);
    HostBitmap copy = bitmap.record;
    HostBitmapFree(bitmap.get());
    EXPECT_EQ(HostBitmapFill(&copy, 0), toolkit::kBadArgument);
    EXPECT_EQ(HostBitmapGetPixel(&copy, 0, 0), 0xFFFFFFFFu);
    HostBitmapFree(&copy);
}

// Storage made after a release may take the released storage's place: a
// copy of the old record reaches none of it, and freeing the copy frees
// nothing.
TEST_F(BitmapTest, ACopiedRecordCannotReachStorageMadeInItsPlace) {
    HostBitmap copy{};
    {
        // Ends with the inner scope, which releases the storage while the copy outside lives on.
        TestBitmap old(4, 4, 8);
        copy = old.record;
    }
    // The same size and depth as the released bitmap, which makes it likely that the new storage
    // gets the old address.
    TestBitmap bitmap(4, 4, 8, 0x505050);
    EXPECT_EQ(HostBitmapGetPixel(&copy, 1, 2), 0xFFFFFFFFu);
    EXPECT_EQ(HostBitmapPutPixel(&copy, 1, 2, 0x000000), toolkit::kBadArgument);
    HostBitmapFree(&copy);
    // The count shows that freeing the stale copy did not release the new bitmap, and the pixel
    // below that the refused write did not land in it.
    EXPECT_EQ(toolkit::HeldBitmapCount(), 1u);
    EXPECT_EQ(bitmap.At(1, 2), 0x505050u);
}

TEST_F(BitmapTest, TamperedSizeIsRefused) {
    TestBitmap bitmap(4, 4, 8);
    // A pixel call just before leaves the record remembered as checked.
    EXPECT_EQ(HostBitmapPutPixel(bitmap.get(), 3, 3, 0x404040), toolkit::kSuccess);
    // Row 999 is now inside the height the record claims, but the storage still has 4 rows of 4
    // bytes. The calls must answer kBadArgument for the record as a whole; a plain check of the
    // row against the height would let the write through.
    bitmap->height = 1000;
    EXPECT_EQ(HostBitmapPutPixel(bitmap.get(), 999, 0, 0), toolkit::kBadArgument);
    EXPECT_EQ(HostBitmapGetPixel(bitmap.get(), 999, 0), 0xFFFFFFFFu);
    EXPECT_EQ(HostBitmapFill(bitmap.get(), 0), toolkit::kBadArgument);
    // With the true height back the same record works again, and the pixel shows that the refused
    // Fill changed nothing.
    bitmap->height = 4;
    EXPECT_EQ(HostBitmapGetPixel(bitmap.get(), 3, 3), 0x404040u);
    // A depth that is not supported has its own status, found before the pixels are touched.
    bitmap->bitsPerPixel = 16;
    EXPECT_EQ(HostBitmapFill(bitmap.get(), 0), toolkit::kBadDepth);
    EXPECT_EQ(HostBitmapGetPixel(bitmap.get(), 3, 3), 0xFFFFFFFFu);
    // Put back so that the bitmap's destructor is given the record as it was made.
    bitmap->bitsPerPixel = 8;
}

// One colour written at one depth, with the colour read back and the byte stored for it.
struct PixelCase {
    const char* name;
    int32_t depth;
    uint32_t put;       // colour given to PutPixel or Fill
    uint32_t got;       // colour GetPixel returns
    uint8_t firstByte;  // first stored byte of the pixel at column 0
};

class PixelColourTest : public ToolkitTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelColourTest, PutAndFillStoreTheColourOfTheDepth) {
    const PixelCase& c = GetParam();
    // A record's first pixel call takes the checked path; once it is
    // remembered, the calls after take the short one.
    TestBitmap cold(9, 2, c.depth, 0xFFFFFF), put(9, 2, c.depth, 0xFFFFFF);
    // For this bitmap the write is the first pixel call, while the one below is read first, so
    // both paths of a write are covered.
    cold.Set(1, 0, c.put);
    EXPECT_EQ(cold.At(1, 0), c.got);
    EXPECT_EQ(put.At(0, 0), 0xFFFFFFu);
    put.Set(1, 0, c.put);
    EXPECT_EQ(put.At(1, 0), c.got);
    // The index bytesPerLine is the first byte of row 1, where column 0 was just written. At 1 bit
    // that pixel is the highest bit, hence 0x80 for black.
    EXPECT_EQ(put.Bytes()[put->bytesPerLine], c.firstByte);
    // Nine columns make a 1-bit row run into its second byte, so the last pixel checks a fill past
    // the first.
    TestBitmap filled(9, 2, c.depth, c.put);
    for (int32_t column = 0; column < 9; ++column) EXPECT_EQ(filled.At(1, column), c.got);
}

// Pure red becomes grey level 0x4C, since 0.299 x 255 is about 76. At 1 bit the cut lies between
// 0x7F, stored as black, and 0x80, stored as white.
INSTANTIATE_TEST_SUITE_P(
    Depths, PixelColourTest,
    ::testing::Values(PixelCase{"Rgb", 24, 0x123456, 0x123456, 0x12},
                      PixelCase{"GreyLevel", 8, 0x404040, 0x404040, 0x40},
                      PixelCase{"GreyFromColourByLuma", 8, 0xFF0000, 0x4C4C4C, 0x4C},
                      PixelCase{"BlackIsASetBit", 1, 0x000000, 0x000000, 0x80},
                      PixelCase{"DarkGreyIsBlack", 1, 0x7F7F7F, 0x000000, 0x80},
                      PixelCase{"LightGreyIsWhite", 1, 0x808080, 0xFFFFFF, 0x00}),
    [](const auto& tested) { return tested.param.name; });

// The row or column just past each edge is refused, not only distant ones. Column 3 would take
// bytes 9 to 11 of a 12-byte row: these are padding and inside the storage, so only a check
// against the width catches it.
TEST_F(BitmapTest, PixelsOutsideAreRefused) {
    TestBitmap bitmap(3, 2, 24);
    // The first element is spelled out as std::pair because it fixes the type of the braced list.
    for (auto [row, column] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 3}}) {
        EXPECT_EQ(HostBitmapPutPixel(bitmap.get(), row, column, 0), toolkit::kOutOfBounds);
        EXPECT_EQ(bitmap.At(row, column), 0xFFFFFFFFu);
    }
}

// Black is the colour that sets bits, so only a black fill can show stray ones. Ten pixels give
// 0xFF and the top two bits of the second byte, 0xC0; the other 22 bits of the row stay zero.
TEST_F(BitmapTest, OneBitFillLeavesThePaddingClear) {
    TestBitmap bitmap(10, 1, 1, 0x000000);
    std::vector<uint8_t> bytes = bitmap.Bytes();
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xC0, 0x00, 0x00}));
}

// New storage is written at its first use: zeros, or the last fill asked
// for before it, even in a block a released bitmap left dirty; a fill after
// the first use writes at once.
TEST_F(BitmapTest, StorageStartsAsZerosOrTheFillBeforeItsFirstUse) {
    constexpr int32_t kWidth = 1023, kHeight = 1100;  // over 1 MiB, so the block is kept for reuse
    const uint32_t stride = 1024;                      // one byte of padding a row
    {
        TestBitmap dirty(kWidth, kHeight, 8, 0x000000);
        // Written straight into the storage, padding included, so that anything left over in a
        // reused block is easy to see.
        std::memset(toolkit::detail::Pixels(dirty.record), 0xA5, size_t{stride} * kHeight);
    }
    for (const bool filled : {false, true}) {
        TestBitmap bitmap;
        // Made step by step, because a bitmap built with a size comes out white and the zeros of
        // untouched storage could not be observed.
        ASSERT_EQ(HostBitmapInit(bitmap.get(), kHostBitmapSize, kWidth, kHeight, 8), toolkit::kSuccess);
        ASSERT_EQ(HostBitmapAllocate(bitmap.get(), 1), toolkit::kSuccess);
        if (filled) {
            // Two fills before the first use: the second must win and leave no trace of the first.
            ASSERT_EQ(HostBitmapFill(bitmap.get(), 0x101010), toolkit::kSuccess);
            ASSERT_EQ(HostBitmapFill(bitmap.get(), 0x606060), toolkit::kSuccess);
        }
        std::vector<uint8_t> row(stride, filled ? 0x60 : 0x00);
        // The last byte of the 1024 is padding and stays zero even when the pixels are filled.
        row.back() = 0;
        std::vector<uint8_t> expected;
        for (int32_t y = 0; y < kHeight; ++y) expected.insert(expected.end(), row.begin(), row.end());
        EXPECT_EQ(bitmap.Bytes(), expected) << filled;
        // Reading the bytes above was the first use, so this fill meets storage that is already
        // written.
        ASSERT_EQ(HostBitmapFill(bitmap.get(), 0x202020), toolkit::kSuccess);
        EXPECT_EQ(bitmap.At(kHeight - 1, kWidth - 1), 0x202020u);
        // Dirties the block again for the next round, which may be given the same one.
        std::memset(toolkit::detail::Pixels(bitmap.record), 0xA5, size_t{stride} * kHeight);
    }
}

// A row written through PixelRow is the bitmap's own: the pixel services
// read it back, at its row and colour, and a record without storage has none.
TEST_F(BitmapTest, PixelRowIsTheStorageOfThatRow) {
    // The levels depend on row and column, so swapped channels or a wrong row start would show.
    // Row 2, column 1 holds 33, 101, 202; the largest red is 50, and no level overflows its byte.
    HostBitmap made{};
    ASSERT_EQ(HostBitmapInit(&made, kHostBitmapSize, 3, 4, 24), toolkit::kSuccess);
    EXPECT_EQ(toolkit::PixelRow(made, 0), nullptr);
    ASSERT_EQ(HostBitmapAllocate(&made, 1), toolkit::kSuccess);
    for (int32_t y = 0; y < 4; ++y) {
        uint8_t* row = toolkit::PixelRow(made, y);
        ASSERT_NE(row, nullptr);
        for (int32_t x = 0; x < 3; ++x) {
            row[3 * x] = uint8_t(16 * y + x);  // R, G, B
            row[3 * x + 1] = uint8_t(100 + x);
            row[3 * x + 2] = uint8_t(200 + y);
        }
    }
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(HostBitmapGetPixel(&made, y, x),
                      (uint32_t(16 * y + x) << 16) | (uint32_t(100 + x) << 8) | uint32_t(200 + y))
                << y << "," << x;
    HostBitmapFree(&made);
    EXPECT_EQ(toolkit::PixelRow(made, 0), nullptr);
}

// Rows can be read only between Access and Release. Neither works without an open access, and a
// second Access is refused while one is open.
TEST_F(BitmapTest, RowsAreCopiedOnlyWhileAccessIsOpen) {
    TestBitmap bitmap(3, 2, 8, 0x202020);
    bitmap.Set(1, 2, 0x777777);
    // The buffer is twice the 4-byte row and filled with 0xEE, so that bytes written past the row
    // can be seen.
    std::vector<uint8_t> row(8, 0xEE);
    EXPECT_EQ(HostBitmapGetRow(bitmap.get(), row.data(), 1, 4), toolkit::kRowAccess);
    EXPECT_EQ(HostBitmapRelease(bitmap.get(), 1, 1), toolkit::kRowAccess);
    ASSERT_EQ(HostBitmapAccess(bitmap.get(), 0), toolkit::kSuccess);
    EXPECT_EQ(HostBitmapAccess(bitmap.get(), 0), toolkit::kRowAccess);
    // The size given is room, not a request: 8 bytes are offered, the 4 of the row are copied, its
    // zero padding among them, and the rest keep 0xEE. Less room than a full row, as with the 3
    // below, is refused.
    EXPECT_EQ(HostBitmapGetRow(bitmap.get(), row.data(), 1, 8), toolkit::kSuccess);
    EXPECT_EQ(row, (std::vector<uint8_t>{0x20, 0x20, 0x77, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(HostBitmapGetRow(bitmap.get(), row.data(), 1, 3), toolkit::kBadArgument);
    EXPECT_EQ(HostBitmapGetRow(bitmap.get(), row.data(), 2, 4), toolkit::kOutOfBounds);
    EXPECT_EQ(HostBitmapGetRow(bitmap.get(), row.data(), -1, 4), toolkit::kOutOfBounds);
    EXPECT_EQ(HostBitmapGetRow(bitmap.get(), nullptr, 0, 4), toolkit::kBadArgument);
    EXPECT_EQ(HostBitmapRelease(bitmap.get(), 1, 1), toolkit::kSuccess);
}

// At 8 bits a row of 10 pixels takes 12 bytes, so 10 rows need 120 and go over the budget of 100.
// The failed call must leave the record empty, because it is used again for the next one.
TEST_F(BitmapTest, DecodersCreateBitmapsThatCountAgainstTheBudget) {
    toolkit::SetLimits({.maxMemory = 100});
    HostBitmap bitmap{};
    EXPECT_EQ(toolkit::detail::CreateBitmap(bitmap, 10, 10, 8), toolkit::kOverBudget);
    EXPECT_EQ(bitmap.flags, 0u);
    ASSERT_EQ(toolkit::detail::CreateBitmap(bitmap, 10, 8, 8), toolkit::kSuccess);  // 12 x 8 bytes
    EXPECT_EQ(bitmap.recordSize, kHostBitmapSize);
    // One pixel more would take 4 bytes and end at exactly 100, so it is the storage already in
    // the record that is refused, not the size.
    EXPECT_EQ(toolkit::detail::CreateBitmap(bitmap, 1, 1, 8), toolkit::kBadArgument);
    EXPECT_EQ(toolkit::GetStatistics().currentBytes, 96u);
    HostBitmapFree(&bitmap);
}

// Eight threads each make, resize, combine and drop their own bitmaps. Nothing is shared but the
// toolkit's own accounts, which must come back to zero.
TEST_F(BitmapTest, PagesRenderedInParallelReleaseEverything) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int round = 0; round < 50; ++round) {
                TestBitmap page(64 + t, 32, 24, 0xFFFFFF);
                TestBitmap mask(64, 32, 1, 0x000000);
                EXPECT_EQ(HostBitmapResize(mask.get(), 32 + round, 16, 0), toolkit::kSuccess);
                // The rectangle asked for is larger than the resized mask, at least in height, so
                // it is clipped. Its first pixel falls on row 0, column t, which must turn black.
                EXPECT_EQ(HostBitmapCombine(page.get(), t, 0, 64, 32, mask.get(), 0, 0, kCombineMultiply, 0),
                          toolkit::kSuccess);
                EXPECT_EQ(page.At(0, t), 0u);
            }
        });
    }
    // The totals mean something only once every thread has ended and its bitmaps are destroyed.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(toolkit::HeldBitmapCount(), 0u);
    EXPECT_EQ(toolkit::GetStatistics().currentBytes, 0u);
}

// An operation behind a plain function pointer, so that lambdas without captures and the helpers
// below fit the same table.
struct BitmapOpCase {
    const char* name;
    int32_t (*call)(HostBitmap*);
};

class BitmapOpFaultTest : public ToolkitTest, public ::testing::WithParamInterface<BitmapOpCase> {};

// Checks that a planned fault stops an operation before it alters the bitmap, whichever operation
// it is.
TEST_P(BitmapOpFaultTest, PlanFailsTheOperationAndChangesNothing) {
    TestBitmap bitmap(6, 5, 24, 0x336699);
    bitmap.Set(2, 3, 0x000000);
    std::vector<uint8_t> before = bitmap.Snapshot();
    // Set only after the bitmap is made and changed, since making it uses operations that would
    // take the fault themselves. The count of 1 below starts from here.
    toolkit::SetFaultPlan({toolkit::FaultKind::BitmapOp, 1, false});
    EXPECT_EQ(GetParam().call(bitmap.get()), toolkit::kFaultInjected);
    EXPECT_EQ(toolkit::CallCount(toolkit::FaultKind::BitmapOp), 1u);
    EXPECT_EQ(bitmap.Snapshot(), before);
}

// Works on a record of its own, because the bitmap passed in holds storage and Init would refuse
// it for that reason.
int32_t InitFresh(HostBitmap*) {
    HostBitmap other{};
    return HostBitmapInit(&other, 216, 2, 2, 8);
}
// Allocate needs an initialised record, but Init is an operation the plan would fail. The plan is
// lifted for Init and set again, so that Allocate is the first call to meet it.
int32_t AllocateFresh(HostBitmap*) {
    HostBitmap other{};
    toolkit::ClearFaultPlan();
    EXPECT_EQ(HostBitmapInit(&other, 216, 2, 2, 8), toolkit::kSuccess);
    toolkit::SetFaultPlan({toolkit::FaultKind::BitmapOp, 1, false});
    int32_t status = HostBitmapAllocate(&other, 1);
    // A failed allocation leaves no storage behind, so the local record needs no free.
    EXPECT_EQ(other.flags & kBitmapHasStorage, 0u);
    return status;
}
// The row access has to be open before GetRow can be tried, and Access would take the fault, so
// the plan is set again after it.
int32_t GetRowOpened(HostBitmap* bitmap) {
    toolkit::ClearFaultPlan();
    EXPECT_EQ(HostBitmapAccess(bitmap, 0), toolkit::kSuccess);
    toolkit::SetFaultPlan({toolkit::FaultKind::BitmapOp, 1, false});
    std::vector<uint8_t> row(bitmap->bytesPerLine);
    int32_t status = HostBitmapGetRow(bitmap, row.data(), 0, bitmap->bytesPerLine);
    // Closes the access so that the record compares equal to its state before the test. Release
    // does not count as an operation, or the caller's count of 1 would not hold.
    HostBitmapRelease(bitmap, 1, 1);
    return status;
}

// The helpers stand in where an operation needs a record in another state; the others act on the
// bitmap as given.
INSTANTIATE_TEST_SUITE_P(
    Operations, BitmapOpFaultTest,
    ::testing::Values(
        BitmapOpCase{"Init", InitFresh}, BitmapOpCase{"Allocate", AllocateFresh},
        BitmapOpCase{"Fill", [](HostBitmap* b) { return HostBitmapFill(b, 0); }},
        BitmapOpCase{"Resize", [](HostBitmap* b) { return HostBitmapResize(b, 3, 3, 0); }},
        BitmapOpCase{"Trim", [](HostBitmap* b) { return HostBitmapTrim(b, 1, 1, 2, 2); }},
        BitmapOpCase{"Access", [](HostBitmap* b) { return HostBitmapAccess(b, 0); }},
        BitmapOpCase{"GetRow", GetRowOpened},
        BitmapOpCase{"Combine", [](HostBitmap* b) { return HostBitmapCombine(b, 0, 0, 6, 5, b, 0, 0, 0x600, 0); }},
        BitmapOpCase{"Invert", [](HostBitmap* b) { return HostBitmapInvert(b, 0); }}),
    [](const auto& tested) { return tested.param.name; });

}  // namespace
