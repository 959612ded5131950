// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "ReadBack.h"
#include "StrictReaders.h"
#include "writers/ImageWriter.h"

namespace {

using cli::ImageFormat;
using clitest::Image;
using clitest::Packed;

// Writes known pages through the image writers to a file descriptor, reads the result back with
// independent decoders and compares pixels. WritePage drives a writer in the order it needs,
// BeginPage, the rows, EndPage, and Finish must follow before anything reads the file. Lossless
// formats have to match exactly; JPEG is decoded by djpeg and held to a tolerance. The failure
// tests aim writers at /dev/full or /dev/null and expect a WriteError. Files live in a temporary
// directory that is removed when its owner goes out of scope, also when an assertion returns
// early.
class ScratchDirectory {
public:
    ScratchDirectory() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, which
        // then holds the real name.
        std::string name = (std::filesystem::temp_directory_path() / "jpm-writers-XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
        path_ = name;
    }
    ~ScratchDirectory() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Rows go in as the filter hands them: padded beyond the packed bytes.
void WritePage(cli::ImageWriter& writer, const Packed& packed) {
    // The 150 by 150 resolution is what the JPEG test later expects identify to report.
    writer.BeginPage({packed.width, packed.height, static_cast<uint32_t>(packed.bitsPerPixel), 150, 150});
    // The row is a copy, so the padding never reaches the page that the result is compared with. A
    // 13-pixel bilevel row packs into 2 bytes and is handed over as 5; a writer that took its
    // length from the span would store the extra bytes.
    for (auto row : packed.rows) {
        row.insert(row.end(), {0xA5, 0x5A, 0xFF});
        writer.WriteRow(row);
    }
    writer.EndPage();
}

// Takes a file path because the TIFF decoder opens the file itself. For PNG, pass a single page:
// the format's writer holds no more and the decoder gives one image. For JPEG the file is written
// but the result is empty.
std::vector<Image> WriteAndDecode(ImageFormat format, const std::vector<Packed>& pages,
                                  const std::filesystem::path& path, const cli::WriterOptions& options = {}) {
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) throw std::runtime_error("open");
        const auto writer = cli::MakeWriter(format, fd, options);
        for (const auto& page : pages) WritePage(*writer, page);
        // Finished and closed before decoding, so the decoders see the complete file.
        writer->Finish();
        ::close(fd);
    }
    switch (format) {
    case ImageFormat::Png: return {clitest::DecodePng(clitest::ReadBytes(path))};
    case ImageFormat::Tiff: return clitest::DecodeTiffPages(path);
    case ImageFormat::Pnm: return clitest::DecodePnmStream(clitest::ReadBytes(path));
    case ImageFormat::Jpeg: break;  // lossy: read back by the JPEG tests below
    }
    return {};
}

struct ShapeCase {
    ImageFormat format;
    int width, height, bitsPerPixel;
};

class WriterRoundTrip : public testing::TestWithParam<ShapeCase> {};

TEST_P(WriterRoundTrip, ReadsBackThePixelsWritten) {
    const ShapeCase& c = GetParam();
    ScratchDirectory scratch;
    const Packed packed = clitest::MakePattern(c.width, c.height, c.bitsPerPixel);
    const auto images = WriteAndDecode(c.format, {packed}, scratch.path() / "image");
    // Fatal on purpose: with no image, images[0] below would be out of range.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0], clitest::Expected(packed));
}

// Three formats, three depths and six sizes give 54 cases, and four large PNM pages bring them to
// 58. Widths such as 13 and 33 leave the last byte of a bilevel row partly used.
std::vector<ShapeCase> AllShapes() {
    std::vector<ShapeCase> cases;
    for (const auto format : {ImageFormat::Png, ImageFormat::Tiff, ImageFormat::Pnm})
        for (const int bits : {1, 8, 24})
            // 1501 x 700 spans several of the chunks PNG data is deflated in;
            // a row of 100,000 colour pixels is larger than one chunk.
            for (const auto& [w, h] : {std::pair{13, 5}, {1, 1}, {33, 3}, {64, 2}, {1501, 700}, {100000, 4}})
                cases.push_back({format, w, h, bits});
    // PNM pages of 4 MiB and more go out in buffers written behind the rows
    // that follow: in order, whatever the rows' sizes against the buffers'.
    cases.push_back({ImageFormat::Pnm, 1201, 1200, 24});
    // 4,500,000 bytes, past the 4 MiB (4,194,304 bytes) at which pages are written behind; the
    // colour page above is 1201 * 3 * 1200 = 4,323,600.
    cases.push_back({ImageFormat::Pnm, 4500, 1000, 8});
    // 6001 pixels are 750 full bytes and one bit, so rows take 751 bytes and the page 4,506,000.
    cases.push_back({ImageFormat::Pnm, 6001, 6000, 1});
    // Very long rows instead of many: 900,000 bytes each, five of them.
    cases.push_back({ImageFormat::Pnm, 300000, 5, 24});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FormatsAndDepths, WriterRoundTrip, testing::ValuesIn(AllShapes()));

// Size and depth change from page to page, so a writer that carried settings over from the
// preceding page would be caught.
TEST(SeveralPages, TiffAndPnmKeepEveryPageInOrder) {
    const std::vector<Packed> pages{clitest::MakePattern(9, 4, 24), clitest::MakePattern(17, 3, 1),
                                    clitest::MakePattern(5, 6, 8)};
    for (const auto format : {ImageFormat::Tiff, ImageFormat::Pnm}) {
        ScratchDirectory scratch;
        const auto images = WriteAndDecode(format, pages, scratch.path() / "pages");
        ASSERT_EQ(images.size(), pages.size());
        for (size_t k = 0; k < pages.size(); ++k) EXPECT_EQ(images[k], clitest::Expected(pages[k])) << k;
    }
}

// Standard output may be a pipe; TIFF, which seeks, goes through a spool.
TEST(SeveralPages, TiffToAPipe) {
    // The pages are small because this same thread reads the pipe only after the writer has
    // finished: more output than the pipe can hold would block the write forever.
    const std::vector<Packed> pages{clitest::MakePattern(7, 3, 8), clitest::MakePattern(3, 2, 24)};
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        const auto writer = cli::MakeTiffWriter(ends[1], {});
        for (const auto& page : pages) WritePage(*writer, page);
        writer->Finish();
    }
    ::close(ends[1]);
    std::vector<uint8_t> bytes(1 << 16);
    size_t got = 0;
    // Reading stops at end of file, which comes only once the write end is closed; with it still
    // open here the last read would wait forever.
    for (ssize_t n; (n = ::read(ends[0], bytes.data() + got, bytes.size() - got)) > 0;) got += size_t(n);
    ::close(ends[0]);
    ScratchDirectory scratch;
    // The piped bytes go into a file because the TIFF decoder takes a path.
    const auto path = scratch.path() / "piped.tif";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(::write(fd, bytes.data(), got), ssize_t(got));
        ::close(fd);
    }
    const auto images = clitest::DecodeTiffPages(path);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0], clitest::Expected(pages[0]));
    EXPECT_EQ(images[1], clitest::Expected(pages[1]));
}

// Every level and coding, several pages where the format holds them, read
// by the strict readers as well as decoded back to the pixels written.
struct StrictCase {
    const char* name;
    ImageFormat format;
    cli::WriterOptions options;
    std::vector<int> pageBits;  // one page of each depth, in order
    int width = 0, height = 0;  // the first page's size, when not the usual small one
};

class StrictReaders : public testing::TestWithParam<StrictCase> {};

TEST_P(StrictReaders, TakeEveryFileWritten) {
    const StrictCase& c = GetParam();
    ScratchDirectory scratch;
    std::vector<Packed> pages;
    // Later pages grow so that no two share a size: 301 x 67, 318 x 72, 335 x 77. A case's own
    // width and height apply to the first page alone.
    for (size_t k = 0; k < c.pageBits.size(); ++k)
        pages.push_back(k == 0 && c.width ? clitest::MakePattern(c.width, c.height, c.pageBits[k])
                                          : clitest::MakePattern(301 + int(k) * 17, 67 + int(k) * 5, c.pageBits[k]));
    const auto path = scratch.path() / "image";
    const auto images = WriteAndDecode(c.format, pages, path, c.options);
    ASSERT_EQ(images.size(), pages.size());
    for (size_t k = 0; k < pages.size(); ++k) EXPECT_EQ(images[k], clitest::Expected(pages[k])) << k;
    // Whatever is neither PNG nor TIFF counts as PNM, which holds because StrictCases lists no
    // JPEG; adding one needs a branch here.
    const auto kind = c.format == ImageFormat::Png    ? clitest::FileKind::Png
                      : c.format == ImageFormat::Tiff ? clitest::FileKind::Tiff
                                                      : clitest::FileKind::Pnm;
    // Each complaint is a failure of its own, so one run shows every reader that objected.
    for (const auto& complaint : clitest::StrictReaderComplaints(path, kind)) ADD_FAILURE() << complaint;
}

std::vector<StrictCase> StrictCases() {
    using cli::TiffCoding;
    static const char* pngNames[] = {"png0", "png1", "png2", "png3", "png4",
                                     "png5", "png6", "png7", "png8", "png9"};
    std::vector<StrictCase> cases;
    for (int level = 0; level <= 9; ++level)
        for (const int bits : {1, 8, 24})
            cases.push_back({pngNames[level], ImageFormat::Png, {.compression = level}, {bits}});
    cases.push_back({"pngDefault", ImageFormat::Png, {}, {24}});
    // The page count given in the options matches the three depths listed.
    cases.push_back({"tiffDefault", ImageFormat::Tiff, {.pageCount = 3}, {1, 8, 24}});
    cases.push_back({"tiffNone", ImageFormat::Tiff, {.tiffCoding = TiffCoding::None}, {1, 8, 24}});
    cases.push_back({"tiffLzw", ImageFormat::Tiff, {.tiffCoding = TiffCoding::Lzw}, {24, 1, 8}});
    cases.push_back({"tiffDeflate9", ImageFormat::Tiff, {.compression = 9, .tiffCoding = TiffCoding::Deflate},
                     {8, 24, 1}});
    // Group 4 codes bilevel images only, so both pages are 1 bit deep.
    cases.push_back({"tiffG4", ImageFormat::Tiff, {.tiffCoding = TiffCoding::G4}, {1, 1}});
    cases.push_back({"pnm", ImageFormat::Pnm, {}, {1, 8, 24}});
    // Large enough for a TIFF page of several strips, and a PNM page written
    // behind its rows.
    cases.push_back({"tiffStrips", ImageFormat::Tiff, {.pageCount = 2}, {24, 8}, 1201, 400});
    // The first page is 4,323,600 bytes and is written behind; the small bilevel page after it has
    // to land behind all of those bytes.
    cases.push_back({"pnmBehind", ImageFormat::Pnm, {}, {24, 1}, 1201, 1200});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(LevelsAndCodings, StrictReaders, testing::ValuesIn(StrictCases()),
                         [](const testing::TestParamInfo<StrictCase>& param) {
                             // Test names must be unique, and three depths share each PNG level's
                             // name, so the index is appended: png0_0, png0_1, png0_2.
                             return std::string(param.param.name) + "_" + std::to_string(param.index);
                         });

// Deflated continuous-tone pages carry the horizontal predictor, bilevel
// ones none; the pixels read back through it (libtiff undoes it).
TEST(TiffDeflate, PredictsContinuousTonePagesOnly) {
    ScratchDirectory scratch;
    const std::vector<Packed> pages{clitest::MakePattern(301, 40, 24), clitest::MakePattern(77, 9, 1),
                                    clitest::MakePattern(129, 33, 8)};
    const auto path = scratch.path() / "predicted.tif";
    const auto images =
        WriteAndDecode(ImageFormat::Tiff, pages, path, {.tiffCoding = cli::TiffCoding::Deflate});
    ASSERT_EQ(images.size(), pages.size());
    for (size_t k = 0; k < pages.size(); ++k) EXPECT_EQ(images[k], clitest::Expected(pages[k])) << k;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::vector<uint16_t> predictors;
    // TIFFOpen has already read the first directory, so the tag is read before moving on;
    // TIFFReadDirectory stops giving 1 after the last page.
    do {
        uint16_t predictor = 0;
        // The defaulted getter reports PREDICTOR_NONE for a page without the tag, where the plain
        // one would leave the variable at 0.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &predictor);
        predictors.push_back(predictor);
    } while (TIFFReadDirectory(tiff) == 1);
    TIFFClose(tiff);
    EXPECT_EQ(predictors, (std::vector<uint16_t>{PREDICTOR_HORIZONTAL, PREDICTOR_NONE, PREDICTOR_HORIZONTAL}));
}

// A page JPEG keeps closely: smooth colour and grey, and bilevel blocks.
Packed SmoothPage(int width, int height, int bitsPerPixel) {
    Packed packed{width, height, bitsPerPixel, {}};
    for (int y = 0; y < height; ++y) {
        // Rounded up to whole bytes: 203 bilevel pixels need (203 + 7) / 8 = 26. The bytes start
        // at zero, so unset bilevel pixels are white.
        std::vector<uint8_t> row((size_t(width) * bitsPerPixel + 7) / 8);
        for (int x = 0; x < width; ++x) {
            if (bitsPerPixel == 24) {
                // Red rises across, green rises down and blue rises along the diagonal, so swapped
                // channels or axes would show. At width 203 the last red is 202 * 255 / 203 = 253,
                // so values stay within a byte.
                row[3 * x] = uint8_t(x * 255 / width);
                row[3 * x + 1] = uint8_t(y * 255 / height);
                row[3 * x + 2] = uint8_t((x + y) * 255 / (width + height));
            } else if (bitsPerPixel == 8) {
                row[x] = uint8_t((x + 2 * y) * 255 / (width + 2 * height));
            } else if ((x / 16 + y / 16) % 2 == 0) {
                // Black squares of 16 pixels, leftmost pixel in the highest bit: x = 17 sets 0x40
                // in byte 2. Their edges fall on JPEG's 8 x 8 block borders, so each full block is
                // one flat tone and survives the coding well.
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
        packed.rows.push_back(std::move(row));
    }
    return packed;
}

std::filesystem::path WriteJpeg(const Packed& page, const std::filesystem::path& path, int quality) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("open");
    const auto writer = cli::MakeWriter(ImageFormat::Jpeg, fd, {.quality = quality});
    WritePage(*writer, page);
    writer->Finish();
    ::close(fd);
    return path;
}

// Through libjpeg-turbo's own djpeg into a PNM, decoded here.
Image DecodedByDjpeg(const std::filesystem::path& path) {
    const auto pnm = path.string() + ".pnm";
    // A nonzero status covers both a djpeg that rejects the file and one that cannot be run.
    if (std::system(("djpeg -pnm -outfile " + pnm + " " + path.string()).c_str()) != 0)
        throw std::runtime_error("djpeg refused " + path.string());
    auto images = clitest::DecodePnmStream(clitest::ReadBytes(pnm));
    if (images.size() != 1) throw std::runtime_error("djpeg wrote no single image");
    return images[0];
}

// Each depth read back by djpeg at its size and components, within a few
// levels of what was written (bilevel pixels on their side of the middle),
// passing the strict readers, with its resolution in the JFIF header as
// ImageMagick reads it; a lower quality makes a smaller file.
TEST(JpegWriter, ReadBackCloseToThePageByOtherDecoders) {
    ScratchDirectory scratch;
    for (const int bits : {24, 8, 1}) {
        // Names the depth in any failure below, as all three run in one test.
        SCOPED_TRACE(bits);
        const Packed page = SmoothPage(203, 131, bits);
        const auto path = WriteJpeg(page, scratch.path() / ("page" + std::to_string(bits) + ".jpg"), 95);
        const Image read = DecodedByDjpeg(path);
        const Image expected = clitest::Expected(page);
        ASSERT_EQ(read.width, 203);
        ASSERT_EQ(read.height, 131);
        // The bilevel page comes back as one grey channel, just as Expected gives it.
        ASSERT_EQ(read.channels, bits == 24 ? 3 : 1);
        ASSERT_EQ(read.samples.size(), expected.samples.size());
        double total = 0;
        size_t wrongSide = 0;
        for (size_t k = 0; k < read.samples.size(); ++k) {
            total += std::abs(int(read.samples[k]) - int(expected.samples[k]));
            // Counts pixels that crossed from dark to light or back. The mean alone would hide a
            // few flipped ones in a page of 203 * 131 = 26,593 pixels.
            if ((read.samples[k] < 128) != (expected.samples[k] < 128)) ++wrongSide;
        }
        const double mean = total / double(read.samples.size());
        EXPECT_LT(mean, bits == 1 ? 6.0 : 2.0);
        if (bits == 1) {
            EXPECT_EQ(wrongSide, 0u);
        }
        for (const auto& complaint : clitest::StrictReaderComplaints(path, clitest::FileKind::Jpeg))
            ADD_FAILURE() << complaint;
        const std::string density = scratch.path() / "density";
        ASSERT_EQ(std::system(("identify -format '%[fx:resolution.x] %[fx:resolution.y] %U' " + path.string() +
                               " > " + density).c_str()),
                  0);
        const std::vector<uint8_t> said = clitest::ReadBytes(density);
        EXPECT_EQ(std::string(said.begin(), said.end()), "150 150 PixelsPerInch");
        // The same page at quality 20, to show that the setting reaches the encoder; the file is
        // overwritten for each depth.
        const auto small = WriteJpeg(page, scratch.path() / "small.jpg", 20);
        EXPECT_LT(std::filesystem::file_size(small), std::filesystem::file_size(path));
    }
}

// A second page is refused even after the first ended properly, a quality of 101 is refused when
// the writer is made, and finishing without any page is an error too.
TEST(JpegWriter, HoldsOnePageAndRefusesBadQualities) {
    const int fd = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    const auto writer = cli::MakeJpegWriter(fd, {});
    WritePage(*writer, SmoothPage(3, 3, 8));
    EXPECT_THROW(writer->BeginPage({3, 3, 8, 0, 0}), cli::WriteError);
    EXPECT_THROW(cli::MakeJpegWriter(fd, {.quality = 101}), cli::WriteError);
    EXPECT_THROW(cli::MakeJpegWriter(fd, {})->Finish(), cli::WriteError);
    ::close(fd);
}

class WriterFailure : public testing::TestWithParam<ImageFormat> {};

TEST_P(WriterFailure, AFullDeviceIsAWriteError) {
    // Opening this device succeeds and every write to it fails for lack of space, so the error can
    // only come from writing.
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    // Large enough to get past every buffer.
    const Packed packed = clitest::MakePattern(512, 512, 24);
    // The whole life of the writer is inside the expectation, because buffering decides which call
    // meets the error. The page is 512 * 512 * 3 = 786,432 bytes, and compression 0 keeps it from
    // shrinking.
    EXPECT_THROW(
        {
            const auto writer = cli::MakeWriter(GetParam(), fd, {.compression = 0});
            WritePage(*writer, packed);
            writer->Finish();
        },
        cli::WriteError);
    ::close(fd);
}

// A refused write of a buffer written behind is still the page's error.
TEST(PnmWriter, AFullDeviceIsAWriteErrorForAPageWrittenBehind) {
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    // 1400 * 1100 * 3 = 4,620,000 bytes, above the 4 MiB from which PNM pages are written behind.
    const Packed packed = clitest::MakePattern(1400, 1100, 24);
    EXPECT_THROW(
        {
            const auto writer = cli::MakePnmWriter(fd);
            WritePage(*writer, packed);
            writer->Finish();
        },
        cli::WriteError);
    ::close(fd);
}

// The device accepts all bytes, so what is thrown comes from the writers' own checks. A depth of 4
// bits is refused at BeginPage, and a fresh writer is used for the row check.
TEST_P(WriterFailure, RefusesWhatItCannotStore) {
    const int fd = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    {
        const auto writer = cli::MakeWriter(GetParam(), fd, {});
        EXPECT_THROW(writer->BeginPage({4, 4, 4, 0, 0}), cli::WriteError);
    }
    {
        const auto writer = cli::MakeWriter(GetParam(), fd, {});
        writer->BeginPage({40, 2, 24, 0, 0});
        // One byte short: 40 pixels of 24 bits need 120. Longer rows are accepted, as WritePage
        // relies on, but shorter ones are not.
        const std::vector<uint8_t> shortRow(119);
        EXPECT_THROW(writer->WriteRow(shortRow), cli::WriteError);
    }
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Formats, WriterFailure,
                         testing::Values(ImageFormat::Png, ImageFormat::Tiff, ImageFormat::Pnm, ImageFormat::Jpeg));

TEST(PngWriter, HoldsOnePage) {
    const int fd = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    const auto writer = cli::MakePngWriter(fd, {});
    WritePage(*writer, clitest::MakePattern(3, 3, 8));
    // The first page has already ended, so this refuses a second page as such, not one begun too
    // early.
    EXPECT_THROW(writer->BeginPage({3, 3, 8, 0, 0}), cli::WriteError);
    ::close(fd);
}

}  // namespace
