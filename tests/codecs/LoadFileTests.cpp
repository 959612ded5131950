// SPDX-License-Identifier: MIT
// HostLoadFile: a whole image file by UTF-16 name, grey in full range.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "CodecFixture.h"
#include "Encoders.h"

namespace codectest {
namespace {

// Loads images by file name and checks both the decoded pixels and the status each kind of failure
// gives. A test hands encoded bytes to the fixture, which writes them to one temporary path, and
// then decodes that path into a Decoded record whose status the fixture fills in. Names are
// widened one char to one code unit, so the temporary path has to be plain ASCII. Teardown deletes
// the file and then requires that no file is still open, after failed loads as well.
std::u16string Utf16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

class LoadFile : public CodecTest {
protected:
    void SetUp() override {
        CodecTest::SetUp();
        // The process id keeps test processes running side by side from overwriting each other's
        // file.
        path_ = ::testing::TempDir() + "codecs_load_" + std::to_string(::getpid()) + ".j2k";
    }
    void TearDown() override {
        std::remove(path_.c_str());
        CodecTest::TearDown();
        EXPECT_EQ(toolkit::OpenFileCount(), 0u);
    }
    void Write(const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a load opens the path. Opening also truncates, so a later, shorter write leaves
        // no old tail.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    int32_t Load(Decoded& out) {
        const auto name = Utf16(path_);
        return out.status = HostLoadFile(name.c_str(), &out.bitmap, kHostBitmapSize, 0, 3, 0, 0);
    }
    std::string path_;
};

// A 3-bit grey codestream has no declared depth here: level 7 must be 255.
TEST_F(LoadFile, GreyComesOutFullRange) {
    const uint32_t w = 9, h = 7;
    const auto samples = GreyPattern(w, h, 3);
    Write(testsupport::EncodeJ2k(std::span<const uint8_t>(samples), w, h, 1, 3));
    Decoded out;
    ASSERT_EQ(Load(out), toolkit::kSuccess);
    ASSERT_EQ(out.bitmap.bitsPerPixel, 8u);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int v = samples[y * w + x];
            // This is v * 255 / 7 rounded to nearest, in integers: level 4 gives (2040 + 7) / 14 =
            // 146, level 7 gives 255.
            ASSERT_EQ(out.Grey(x, y), (v * 255 * 2 + 7) / 14) << x << "," << y;
        }
}

TEST_F(LoadFile, JpegFileDecodes) {
    const auto samples = GreyPattern(32, 16, 8, 3);
    Write(testsupport::EncodeJpeg(samples, 32, 16, 3));
    Decoded out;
    ASSERT_EQ(Load(out), toolkit::kSuccess);
    EXPECT_EQ(out.bitmap.bitsPerPixel, 24u);
    EXPECT_EQ(out.bitmap.width, 32);
}

TEST_F(LoadFile, FailuresHoldNothing) {
    Decoded missing;
    const auto none = Utf16(path_ + ".absent");
    EXPECT_EQ(HostLoadFile(none.c_str(), &missing.bitmap, kHostBitmapSize, 0, 3, 0, 0),
              toolkit::kFileOpen);

    Write({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    Decoded garbage;
    EXPECT_EQ(Load(garbage), toolkit::kUnsupportedCoding);

    const auto samples = GreyPattern(16, 16, 8);
    auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), 16, 16, 1, 8);
    coded.resize(coded.size() / 2);
    Write(coded);
    Decoded truncated;
    EXPECT_EQ(Load(truncated), toolkit::kTruncated);

    // The plan counts from here: the three loads above do not use up its first load.
    toolkit::SetFaultPlan({toolkit::FaultKind::Load, 1});
    Decoded faulted;
    EXPECT_EQ(Load(faulted), toolkit::kFaultInjected);
    EXPECT_EQ(faulted.bitmap.flags & kBitmapHasStorage, 0u);
}

TEST_F(LoadFile, ReadFaultIsAnIoError) {
    const auto samples = GreyPattern(16, 16, 8);
    Write(testsupport::EncodeJ2k(std::span<const uint8_t>(samples), 16, 16, 1, 8));
    toolkit::SetFaultPlan({toolkit::FaultKind::Read, 1});
    Decoded out;
    EXPECT_EQ(Load(out), toolkit::kFileIo);
}

}  // namespace
}  // namespace codectest
