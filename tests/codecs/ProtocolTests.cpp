// SPDX-License-Identifier: MIT
// The decode entry as the filter drives it: the callback registration, the
// settings it hands over, bad arguments and injected faults.
#include <cstring>
#include <thread>

#include "CodecFixture.h"
#include "Encoders.h"

namespace codectest {
namespace {

// Drives the memory decode entry directly, so that the callback registration, the image info and
// the arguments can each be varied on their own. A test usually registers a callback with its
// settings, calls this helper, and then looks at the status, the bitmap and how often the callback
// ran. A registration serves the next decode on the same thread and is used up even if that decode
// is refused, so the order of registering and decoding matters in these tests. The helper passes a
// copy of the info, so a test's own record stays as it was.
int32_t DecodeWithInfo(std::span<const uint8_t> data, const ImageInfo& info, HostBitmap& bitmap) {
    ImageInfo copy = info;
    return HostDecodeFromMemory(data.data(), &bitmap, kHostBitmapSize, 0, 3,
                                static_cast<uint32_t>(data.size()), 0, &copy);
}

// Settings the callback hands over: one record of its own size, otherwise
// zero, passed once per decode.
StatusCode CheckClearedSettings(void*, DecodeSettings* settings, void* userData) {
    // The counter moves only when the whole record compares equal to a cleared one, so a stray
    // value in any field leaves it at zero. The record is filled in afterwards, because the
    // comparison needs it as it arrived.
    auto* seen = static_cast<int*>(userData);
    DecodeSettings cleared{};
    cleared.recordSize = sizeof(DecodeSettings);
    if (std::memcmp(settings, &cleared, sizeof cleared) == 0) ++*seen;
    settings->format = kUncompressed;
    settings->width = 8;
    settings->height = 2;
    settings->bitsPerPixel = 8;
    return 1;
}

TEST_F(CodecTest, CallbackReceivesAClearedRecordOnce) {
    const std::vector<uint8_t> data(16, 7);
    int seen = 0;
    HostSetDecodeCallback(CheckClearedSettings, &seen);
    Decoded out;
    out.status = DecodeWithInfo(data, InfoFor(kUncompressed, 8, 2, 8), out.bitmap);
    EXPECT_EQ(out.status, toolkit::kSuccess);
    EXPECT_EQ(seen, 1);
}

// The first decode needs the callback to learn that these 16 bytes are raw 8 x 2 grey. The bytes
// carry no signature, so the second decode, without a callback, has nothing to recognise.
TEST_F(CodecTest, RegistrationIsConsumedByOneDecode) {
    const std::vector<uint8_t> data(16, 7);
    Settings settings{kUncompressed, 8, 2, 8};
    HostSetDecodeCallback(FillSettings, &settings);
    Decoded first, second;
    first.status = DecodeWithInfo(data, InfoFor(kUncompressed, 8, 2, 8), first.bitmap);
    // No registration now: the same bytes are identified, and nothing knows them.
    second.status = DecodeWithInfo(data, InfoFor(kUncompressed, 8, 2, 8), second.bitmap);
    EXPECT_EQ(first.status, toolkit::kSuccess);
    EXPECT_EQ(second.status, toolkit::kUnsupportedCoding);
    EXPECT_EQ(settings.calls, 1);
}

TEST_F(CodecTest, RegistrationIsConsumedEvenWhenTheDecodeFails) {
    const std::vector<uint8_t> data(16, 7);
    Settings settings{kUncompressed, 8, 2, 8};
    HostSetDecodeCallback(FillSettings, &settings);
    HostBitmap bitmap{};
    // The bitmap size of 100 is wrong, which refuses the call before the callback runs; calls
    // therefore stays 0. The registration is gone all the same, as the next decode shows.
    EXPECT_EQ(HostDecodeFromMemory(data.data(), &bitmap, 100, 0, 3, 16, 0, nullptr),
              toolkit::kBadArgument);
    Decoded later;
    later.status = DecodeWithInfo(data, InfoFor(kUncompressed, 8, 2, 8), later.bitmap);
    EXPECT_EQ(later.status, toolkit::kUnsupportedCoding);
    EXPECT_EQ(settings.calls, 0);
}

TEST_F(CodecTest, RegistrationBelongsToItsThread) {
    const std::vector<uint8_t> data(16, 7);
    Settings settings{kUncompressed, 8, 2, 8};
    HostSetDecodeCallback(FillSettings, &settings);
    int32_t elsewhere = 0;
    // The lambda writes elsewhere by reference, and the join makes the value ready to read. It
    // also ends the other thread's decode before this thread's, so the later success proves that
    // the other decode did not take the registration.
    std::thread([&] {
        Decoded out;
        elsewhere = DecodeWithInfo(data, InfoFor(kUncompressed, 8, 2, 8), out.bitmap);
    }).join();
    EXPECT_EQ(elsewhere, toolkit::kUnsupportedCoding);
    Decoded here;
    here.status = DecodeWithInfo(data, InfoFor(kUncompressed, 8, 2, 8), here.bitmap);
    EXPECT_EQ(here.status, toolkit::kSuccess);
}

// The settings decide the layout: the same 16 bytes as 8x2 grey, 4x4 grey
// or 16x8 bilevel.
TEST_F(CodecTest, SettingsValuesAreUsed) {
    std::vector<uint8_t> data(16);
    // Each byte is 16 times its index, so a pixel's value tells which byte it was read from.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 16);
    struct Layout {
        uint32_t w, h, bits;
        uint32_t expectX1Y1;  // pixel (1, 1)
    };
    // Pixel (1, 1) is byte 8 + 1 = 9 in the 8 x 2 layout and byte 4 + 1 = 5 in the 4 x 4 one. At
    // one bit a row takes 2 bytes, so row 1 starts at byte 2, which is 0x20; its second bit from
    // the top is clear, and a clear bit is white.
    for (const Layout l : {Layout{8, 2, 8, 9 * 16 * 0x010101u}, Layout{4, 4, 8, 5 * 16 * 0x010101u},
                           Layout{16, 8, 1, 0xFFFFFFu}}) {
        Decoded out;
        DecodeDescribed(data, kUncompressed, l.w, l.h, l.bits, out);
        ASSERT_EQ(out.status, toolkit::kSuccess);
        EXPECT_EQ(out.bitmap.width, int32_t(l.w));
        EXPECT_EQ(out.bitmap.height, int32_t(l.h));
        EXPECT_EQ(out.bitmap.bitsPerPixel, l.bits);
        EXPECT_EQ(out.Pixel(1, 1) & 0xFFFFFF, l.expectX1Y1) << l.w << "x" << l.h;
    }
}

TEST_F(CodecTest, SettingsThatDisagreeWithTheInfoAreAMismatch) {
    // 64 bytes are enough for the 8 x 8 of the settings, so the status comes from the heights 8
    // and 4 disagreeing and not from short data.
    const std::vector<uint8_t> data(64, 0);
    Settings settings{kUncompressed, 8, 8, 8};
    HostSetDecodeCallback(FillSettings, &settings);
    Decoded out;
    out.status = DecodeWithInfo(data, InfoFor(kUncompressed, 8, 4, 8), out.bitmap);
    EXPECT_EQ(out.status, toolkit::kSizeMismatch);
}

TEST_F(CodecTest, BadArgumentsChangeNothing) {
    const std::vector<uint8_t> data(16, 7);
    // Each call below spoils one argument and keeps the others valid, so the refusal can be put
    // down to that one.
    ImageInfo info = InfoFor(0, 4, 4, 8);
    HostBitmap bitmap{};
    EXPECT_EQ(HostDecodeFromMemory(data.data(), nullptr, kHostBitmapSize, 0, 3, 16, 0, &info),
              toolkit::kBadArgument);
    EXPECT_EQ(HostDecodeFromMemory(nullptr, &bitmap, kHostBitmapSize, 0, 3, 16, 0, &info),
              toolkit::kBadArgument);
    ImageInfo wrongSize = info;
    wrongSize.recordSize = 100;
    EXPECT_EQ(HostDecodeFromMemory(data.data(), &bitmap, kHostBitmapSize, 0, 3, 16, 0, &wrongSize),
              toolkit::kBadArgument);
    EXPECT_EQ(bitmap.flags, 0u);

    // A record that already holds storage is not overwritten.
    Decoded held;
    DecodeDescribed(data, kUncompressed, 4, 4, 8, held);
    ASSERT_EQ(held.status, toolkit::kSuccess);
    const auto before = toolkit::HeldBitmapBytes();
    // The registration and info are valid for this data, which leaves the storage already in the
    // bitmap as the reason for the refusal. An unchanged byte count shows that it was neither
    // released nor added to.
    Settings settings{kUncompressed, 4, 4, 8};
    HostSetDecodeCallback(FillSettings, &settings);
    EXPECT_EQ(DecodeWithInfo(data, InfoFor(kUncompressed, 4, 4, 8), held.bitmap),
              toolkit::kBadArgument);
    EXPECT_EQ(toolkit::HeldBitmapBytes(), before);
}

TEST_F(CodecTest, DecodeFaultFailsTheNthDecode) {
    const std::vector<uint8_t> data(16, 7);
    // The plan fails the second decode. No page is open, so the repeated bytes are decoded again
    // and not copied, and the call that fails is counted too.
    toolkit::SetFaultPlan({toolkit::FaultKind::Decode, 2});
    Decoded first, second;
    DecodeDescribed(data, kUncompressed, 4, 4, 8, first);
    DecodeDescribed(data, kUncompressed, 4, 4, 8, second);
    EXPECT_EQ(first.status, toolkit::kSuccess);
    EXPECT_EQ(second.status, toolkit::kFaultInjected);
    EXPECT_EQ(second.bitmap.flags & kBitmapHasStorage, 0u);
    EXPECT_EQ(toolkit::CallCount(toolkit::FaultKind::Decode), 2u);
}

TEST_F(CodecTest, BitmapAllocationFaultFailsCleanly) {
    const auto samples = GreyPattern(20, 10, 8);
    const auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), 20, 10, 1, 8);
    // The limit is set after encoding, so it bears on the decode alone. The test asks for a
    // failure without storage and leaves open which status it is.
    toolkit::SetLimits({.maxMemory = 100});  // below one row of storage
    Decoded out;
    DecodeIdentified(coded, 20, 10, 8, out);
    EXPECT_NE(out.status, toolkit::kSuccess);
    EXPECT_EQ(out.bitmap.flags & kBitmapHasStorage, 0u);
}

}  // namespace
}  // namespace codectest
