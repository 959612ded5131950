// SPDX-License-Identifier: MIT
// `jpm pdf` on writer-made pages of every coding and style and on the
// sample: the PDF is sound, keeps the codings, renders as `jpm render`
// renders, and is hardly larger than the JPM.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "DocumentFixtures.h"
#include "ReadBack.h"

namespace {

namespace fs = std::filesystem;
using namespace documentfixtures;

// Runs the jpm command and outside PDF tools as child processes through Shell, then compares what
// they print or draw with values held in fixtures or written in the tests. PdfOutput gives each
// test its own scratch folder; a test puts a JPM there or takes the sample, converts it, and reads
// the PDF back as text from qpdf and pdfimages or as pixels from a renderer. Fixture pages are
// indexed from 0, while the page numbers handed to the tools start at 1.
const std::string kJpm = JPM_COMMAND;

// Peak signal-to-noise ratio in decibels over three colour channels; higher means closer. A floor
// of 35 dB allows a mean squared difference of about 20.6, roughly 4.5 levels per sample.
double Psnr(const clitest::Image& a, const clitest::Image& b) {
    // Images of different size score 0, which fails any positive floor and keeps the loop from
    // indexing past the smaller one.
    if (a.width != b.width || a.height != b.height) return 0;
    double sum = 0;
    const size_t pixels = size_t(a.width) * a.height;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            // An image without exactly three channels gives its first channel for all three
            // colours, so a grey PNG can be compared with an RGB one.
            const int va = a.samples[i * a.channels + (a.channels == 3 ? c : 0)];
            const int vb = b.samples[i * b.channels + (b.channels == 3 ? c : 0)];
            sum += double(va - vb) * (va - vb);
        }
    const double mse = sum / (double(pixels) * 3);
    // Identical images have no error to divide by, so they get a finite score above the floors
    // used here.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The "enc" column of `pdfimages -list` for one page.
std::vector<std::string> Encodings(const fs::path& pdf, size_t page) {
    // The same number as first and last page limits the listing to that page.
    const auto listed = Shell("pdfimages -list -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                            pdf.string());
    std::istringstream lines(listed.out);
    std::string line;
    std::vector<std::string> encodings;
    // Drops the column titles and the rule below them; a shorter listing ends the loop early and
    // yields no encodings.
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {}
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // Counted from 0, field 8 is the coding, after page, number, type, width, height, colour,
        // components and bits. Rows keep pdfimages' order, so callers compare the sequence as well
        // as the codings.
        if (words.size() > 8) encodings.push_back(words[8]);
    }
    return encodings;
}

clitest::Image Rendered(const fs::path& jpm, size_t page, const fs::path& directory) {
    const fs::path png = directory / ("jpm-" + std::to_string(page) + ".png");
    // An ASSERT cannot be used in a function that returns a value, so a failed command is recorded
    // and the decoding below is still tried.
    EXPECT_EQ(Shell(kJpm + " render -q --pages " + std::to_string(page) + " -o " + png.string() + " " + jpm.string())
                  .exitCode, 0);
    return clitest::DecodePng(clitest::ReadBytes(png));
}

// The caller's dpi has to bring the page to the pixel size of the image it is compared with, or
// Psnr returns 0.
clitest::Image Poppler(const fs::path& pdf, size_t page, double dpi, const fs::path& directory) {
    // With -singlefile pdftocairo adds only ".png" to this stem and no page number, which is why
    // the name read back is built that way.
    const fs::path stem = directory / ("poppler-" + std::to_string(page));
    const std::string number = std::to_string(page);
    EXPECT_EQ(Shell("pdftocairo -png -singlefile -r " + std::to_string(dpi) + " -f " + number + " -l " + number + " " +
                  pdf.string() + " " + stem.string()).exitCode, 0);
    return clitest::DecodePng(clitest::ReadBytes(stem.string() + ".png"));
}

class PdfOutput : public testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp before the scratch folder is made; the test body is then not
        // run, but TearDown still is.
        if (!HaveTool("qpdf") || !HaveTool("pdftocairo") || !HaveTool("pdfimages"))
            GTEST_SKIP() << "qpdf and poppler-utils are not installed";
        directory_ = MakeScratch("jpm-pdf");
    }
    void TearDown() override {
        // The path is still empty after a skip, when there is no folder to remove.
        if (!directory_.empty()) fs::remove_all(directory_);
    }

    // Converts to a fixed name, so a second call in the same test replaces the first PDF. The
    // options go in front of the input path.
    fs::path Convert(const fs::path& jpm, const std::string& options = {}) {
        const fs::path pdf = directory_ / "out.pdf";
        EXPECT_EQ(Shell(kJpm + " pdf " + options + " " + jpm.string() + " -o " + pdf.string()).exitCode, 0);
        // qpdf exits with 0 only when it has neither errors nor warnings, so a mere warning fails
        // here too.
        EXPECT_EQ(Shell("qpdf --check " + pdf.string()).exitCode, 0);
        return pdf;
    }

    fs::path directory_;
};

TEST_F(PdfOutput, EveryCodingAndStyleKeepsItsDataAndRendersAsComposed) {
    const Fixture fixture = EveryCoding();
    const fs::path jpm = directory_ / "every.jpm";
    testsupport::WriteFile(jpm, fixture.file.bytes);
    const fs::path pdf = Convert(jpm);
    // qpdf prints the bare count and a newline, hence the newline in the expected text.
    EXPECT_EQ(Shell("qpdf --show-npages " + pdf.string()).out, std::to_string(fixture.pages.size()) + "\n");
    for (size_t page = 1; page <= fixture.pages.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const PageExpectation& expected = fixture.pages[page - 1];
        EXPECT_EQ(Encodings(pdf, page), expected.encodings);
        const auto composed = Rendered(jpm, page, directory_);
        // Drawn at the page's own resolution so that both images come out at the same size.
        const auto shown = Poppler(pdf, page, expected.dpi, directory_);
        EXPECT_GE(Psnr(composed, shown), expected.minimumPsnr);
    }
    // Small pages: the page objects and content streams are most of the excess.
    EXPECT_LE(fs::file_size(pdf), fixture.file.bytes.size() * 105 / 100 + 4096 * fixture.pages.size());
}

// Moves on by one character after a match, so overlapping matches count as well: "aa" occurs twice
// in "aaa".
size_t Occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

TEST_F(PdfOutput, EdgeCasesKeepTheirDataOnceAndNameWhatIsDrawnFromTheComposedPage) {
    const Fixture fixture = EdgeCases();
    const fs::path jpm = directory_ / "edges.jpm";
    testsupport::WriteFile(jpm, fixture.file.bytes);
    const fs::path pdf = directory_ / "edges.pdf";
    // Standard error is folded into the captured output because the messages are searched below.
    // Convert would not do, as it does not hand back the command's output.
    const auto run = Shell("(" + kJpm + " pdf " + jpm.string() + " -o " + pdf.string() + " 2>&1)");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Shell("qpdf --check " + pdf.string()).exitCode, 0);
    // The loop shows that each of the three objects is named, and the count after it that no
    // further message of this kind appears.
    for (const char* object : {"0", "1", "2"})
        EXPECT_NE(run.out.find("page 3, layout object " + std::string(object) +
                               ": the image reaches beyond its mask; that part is drawn from the composed page"),
                  std::string::npos) << run.out;
    EXPECT_EQ(Occurrences(run.out, "beyond its mask"), 3u) << run.out;
    for (const char* object : {"4", "5", "6", "7"})
        EXPECT_NE(run.out.find("page 5, layout object " + std::string(object) +
                               ": the mask reaches beyond its image; that part is drawn from the composed page"),
                  std::string::npos) << run.out;
    EXPECT_EQ(Occurrences(run.out, "beyond its image"), 4u) << run.out;
    for (size_t page = 1; page <= fixture.pages.size(); ++page) {
        // An empty list means the fixture states no codings for the page, not that the page must
        // hold no images.
        if (fixture.pages[page - 1].encodings.empty()) continue;
        EXPECT_EQ(Encodings(pdf, page), fixture.pages[page - 1].encodings) << page;
    }
    // Fourteen distinct JPEG 2000 codestreams and bilevel masks drawn as
    // stencils; page 4 draws one codestream twice and one MMR mask under
    // two images: one stream each.
    const auto dump = Shell("qpdf --qdf --object-streams=disable " + pdf.string() + " -").out;
    // Counts streams, not drawings: a stream's dictionary appears once in the dump however often
    // pages draw it. The QDF form without object streams keeps dictionaries as searchable text.
    EXPECT_EQ(Occurrences(dump, "/JPXDecode"), 14u);
    EXPECT_EQ(Occurrences(dump, "/ImageMask true"), 14u);
    // pdfimages lists one row per drawing, so a shared stream shows up as several rows with the
    // same object number.
    const auto list = Shell("pdfimages -list -f 4 -l 4 " + pdf.string()).out;
    std::istringstream lines(list);
    std::string line;
    std::set<std::string> objects;
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {}
    size_t drawn = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // Type "image" leaves out the mask and stencil rows; field 10 is the object number.
        if (words.size() > 10 && words[2] == "image") {
            ++drawn;
            objects.insert(words[10]);
        }
    }
    EXPECT_EQ(drawn, 4u) << list;
    // Four drawings from three objects means that exactly one object is drawn twice.
    EXPECT_EQ(objects.size(), 3u) << list;
    // Page 2: uncompressed colour as 3 x 8 bits, the 4- and 2-bit levels
    // at their own depth through an indexed grey.
    const auto second = Shell("pdfimages -list -f 2 -l 2 " + pdf.string()).out;
    std::istringstream rows(second);
    std::vector<std::string> kinds;
    for (int skip = 0; skip < 2 && std::getline(rows, line); ++skip) {}
    while (std::getline(rows, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // Joins colour, components and bits, so an indexed image of one component at 4 bits reads
        // "index 1x4". The last expected row, "- 1x1", has no colour space of its own.
        if (words.size() > 7) kinds.push_back(words[5] + " " + words[6] + "x" + words[7]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"rgb 3x8", "index 1x4", "index 1x2", "rgb 3x8", "- 1x1"})) << second;
    // Allows 5 percent over the JPM plus 4096 bytes a page: a 100000-byte file of 5 pages may
    // become 105000 + 20480 = 125480 bytes.
    EXPECT_LE(fs::file_size(pdf), fixture.file.bytes.size() * 105 / 100 + 4096 * fixture.pages.size());
}

TEST_F(PdfOutput, SampleKeepsItsCodingsAndSizes) {
    const fs::path sample = fs::path(JPM_SOURCE_DIR) / "examples/sample.jpm";
    const fs::path pdf = Convert(sample);
    EXPECT_EQ(Encodings(pdf, 1), (std::vector<std::string>{"jpx", "ccitt", "jpx", "image"}));
    EXPECT_EQ(Encodings(pdf, 2), (std::vector<std::string>{"ccitt", "image", "ccitt"}));
    const auto list = Shell("pdfimages -list " + pdf.string()).out;
    EXPECT_NE(list.find(" 2480  3508 "), std::string::npos) << list;  // the MMR mask at full size
    for (size_t page = 1; page <= 2; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        // Both images must have the same size at 150 dpi, since Psnr gives 0 otherwise.
        EXPECT_GE(Psnr(Rendered(sample, page, directory_), Poppler(pdf, page, 150, directory_)), 35);
    }
    EXPECT_LE(fs::file_size(pdf), fs::file_size(sample) * 105 / 100 + 4096 * 2);
}

TEST_F(PdfOutput, ThumbnailBecomesThePagesThumbAndIsNotDrawn) {
    const Fixture fixture = EveryCoding();
    const fs::path jpm = directory_ / "every.jpm";
    testsupport::WriteFile(jpm, fixture.file.bytes);
    const fs::path pdf = Convert(jpm);
    const auto dump = Shell("qpdf --qdf --object-streams=disable " + pdf.string() + " -").out;
    // Only page 4 has one; the check of its rendering above shows it is not drawn.
    size_t thumbs = 0;
    // The space after the name keeps longer names that begin with /Thumb out of the count.
    for (size_t at = dump.find("/Thumb "); at != std::string::npos; at = dump.find("/Thumb ", at + 1)) ++thumbs;
    EXPECT_EQ(thumbs, 1u);
}

TEST_F(PdfOutput, PdfaCarriesXmpAndAnSrgbOutputIntent) {
    const fs::path sample = fs::path(JPM_SOURCE_DIR) / "examples/sample.jpm";
    const fs::path pdf = Convert(sample, "--pdfa");
    const auto dump = Shell("qpdf --qdf --object-streams=disable " + pdf.string() + " -").out;
    EXPECT_NE(dump.find("/GTS_PDFA1"), std::string::npos);
    EXPECT_NE(dump.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
    EXPECT_NE(dump.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
    EXPECT_NE(dump.find("<xmpTPg:NPages>2</xmpTPg:NPages>"), std::string::npos);
    EXPECT_NE(dump.find("/DestOutputProfile"), std::string::npos);
    // Matches only the start of the producer text, so whatever follows "jpm " may change.
    EXPECT_NE(dump.find("/Producer (jpm "), std::string::npos);
}

// The file's XMP joins the PDF's own, plain and PDF/A: its title kept
// with its namespace, its creation date replaced by the PDF's, a schema
// PDF/A does not predefine kept only in the plain PDF (with a warning for
// PDF/A), and the packet well-formed XML with every prefix declared.
TEST_F(PdfOutput, TheFilesXmpIsCarriedIntoThePdfsMetadata) {
    if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
    const Fixture fixture = EdgeCases();
    const fs::path jpm = directory_ / "edges.jpm";
    testsupport::WriteFile(jpm, fixture.file.bytes);
    // Both rounds write the same xmp.pdf; the second conversion replaces the first.
    for (const std::string options : {"", "--pdfa"}) {
        SCOPED_TRACE(options);
        const fs::path pdf = directory_ / "xmp.pdf";
        const auto run = Shell("(" + kJpm + " pdf " + options + " " + jpm.string() + " -o " + pdf.string() + " 2>&1)");
        // Stops here on failure, because the rest reads the PDF this command writes.
        ASSERT_EQ(run.exitCode, 0) << run.out;
        const bool warned = run.out.find("XMP in http://example.org/scan/1.0/ not carried into the PDF/A "
                                         "metadata: PDF/A takes it only with an extension schema") != std::string::npos;
        // The warning must appear with --pdfa and must be absent without it.
        EXPECT_EQ(warned, !options.empty()) << run.out;
        const auto dump = Shell("qpdf --qdf --object-streams=disable " + pdf.string() + " -").out;
        const size_t begin = dump.find("<?xpacket begin");
        const std::string end = "<?xpacket end=\"w\"?>";
        // If the opening is not found, this search starts at npos and fails too, so both results
        // can be checked afterwards.
        const size_t finish = dump.find(end, begin);
        ASSERT_NE(begin, std::string::npos);
        ASSERT_NE(finish, std::string::npos);
        // The length takes in the closing marker, so xmllint gets the whole packet.
        const std::string packet = dump.substr(begin, finish + end.size() - begin);
        EXPECT_NE(packet.find("Edge cases &amp; shared data"), std::string::npos) << packet;
        EXPECT_EQ(Occurrences(packet, "<xmp:CreateDate>"), 1u) << packet;
        EXPECT_EQ(packet.find("2020-02-02"), std::string::npos) << packet;
        EXPECT_EQ(Occurrences(packet, "<pdfaid:part>"), options.empty() ? 0u : 1u);
        EXPECT_EQ(Occurrences(packet, "<scan:Station>desk 4</scan:Station>"), options.empty() ? 1u : 0u) << packet;
        const fs::path xml = directory_ / "packet.xml";
        testsupport::WriteFile(xml, std::vector<uint8_t>(packet.begin(), packet.end()));
        const auto parsed = Shell("(xmllint --noout " + xml.string() + " 2>&1)");
        EXPECT_EQ(parsed.exitCode, 0);
        // xmllint can report an undeclared prefix and still exit with 0, so its output has to be
        // empty as well.
        EXPECT_EQ(parsed.out, "") << packet;
    }
}

// The page's pixels as each outside renderer draws them, at the page's own
// size (150 dpi, the page declaring no resolution).
std::vector<std::pair<std::string, clitest::Image>> Renderers(const fs::path& pdf, int width, int height,
                                                              const fs::path& directory) {
    std::vector<std::pair<std::string, clitest::Image>> drawn;
    // Starts with the bare width because the mutool command supplies "-w " in front: "-w 16 -h
    // 10".
    const std::string size = std::to_string(width) + " -h " + std::to_string(height);
    // Each name is also the stem of the PNG its command writes, which the loop below relies on.
    // Poppler and mutool are told the pixel size; ghostscript gets only 150 dpi, so there the
    // PDF's own page size must come to the right number of pixels.
    const std::vector<std::pair<std::string, std::string>> commands{
        {"poppler", "pdftocairo -png -singlefile -scale-to-x " + std::to_string(width) + " -scale-to-y " +
                        std::to_string(height) + " " + pdf.string() + " " + (directory / "poppler").string()},
        {"mupdf", "mutool draw -q -c rgb -w " + size + " -o " + (directory / "mupdf.png").string() + " " +
                      pdf.string() + " 1"},
        {"ghostscript", "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r150 -o " +
                            (directory / "ghostscript.png").string() + " " + pdf.string()}};
    for (const auto& [name, command] : commands) {
        EXPECT_EQ(Shell(command).exitCode, 0) << command;
        drawn.emplace_back(name, clitest::DecodePng(clitest::ReadBytes(directory / (name + ".png"))));
    }
    return drawn;
}

// A flat colour layer of style 1 multiplied onto a flat colour background,
// at scales of 3/2 across (5 columns: 7.5) and 5/4 down (2 rows: 2.5): the
// composition keeps 7 x 2 pixels, and each is the product of the two
// colours. Computed here, then asked of jpm render and of three renderers.
TEST_F(PdfOutput, AColourLayerMultipliesOntoColourAtFractionalScales) {
    if (!HaveTool("mutool") || !HaveTool("gs")) GTEST_SKIP() << "mupdf-tools and ghostscript are not installed";
    namespace ts = testsupport;
    constexpr int kWidth = 16, kHeight = 10, kLeft = 3, kTop = 4, kShownW = 7, kShownH = 2;
    const uint8_t background[3] = {200, 120, 60}, layer[3] = {128, 255, 64};
    // Builds an uncompressed object whose data is the colour repeated for each pixel: 5 x 2 pixels
    // give 30 bytes.
    const auto flat = [](uint32_t w, uint32_t h, const uint8_t* rgb) {
        ts::ObjectSpec object;
        object.imageHeader = ts::ImageHeaderSpec{w, h, 3, 7, 0};
        object.colour = ts::ColourSpecSpec{1, 16, {}};
        for (uint32_t i = 0; i < w * h; ++i) object.codestream.insert(object.codestream.end(), rgb, rgb + 3);
        return object;
    };
    ts::ObjectSpec scaled = flat(5, 2, layer);
    // The vertical fraction comes first, then the horizontal one: 5/4 down and 3/2 across.
    scaled.scale = ts::Scale{5, 4, 3, 2};
    ts::DocumentSpec spec;
    // The full-page background comes first and the layer second, so the layer is multiplied onto a
    // page already coloured.
    spec.pages.push_back({.width = kWidth, .height = kHeight, .layoutObjects = {
        {.width = kWidth, .height = kHeight, .style = 1, .objects = {flat(kWidth, kHeight, background)}},
        {.width = kShownW, .height = kShownH, .verticalOffset = kTop, .horizontalOffset = kLeft, .style = 1,
         .objects = {scaled}}}});
    const fs::path jpm = directory_ / "multiply.jpm";
    testsupport::WriteFile(jpm, ts::BuildJpm(spec).bytes);
    const fs::path pdf = Convert(jpm);

    auto drawn = Renderers(pdf, kWidth, kHeight, directory_);
    // Added to the list so that jpm's own rendering passes through the same pixel check as the
    // others.
    drawn.emplace_back("jpm render", Rendered(jpm, 1, directory_));
    for (const auto& [name, image] : drawn) {
        SCOPED_TRACE(name);
        // The size is settled before any pixel is read, as the index below uses kWidth as the row
        // length.
        ASSERT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // The ends are exclusive: the layer covers columns 3 to 9 and rows 4 and 5.
                const bool inside = x >= kLeft && x < kLeft + kShownW && y >= kTop && y < kTop + kShownH;
                for (int c = 0; c < 3; ++c) {
                    // Adding 127 rounds to the nearest level. Red is 200 x 128 = 25600, and (25600
                    // + 127) / 255 gives 100; green gives 120 and blue 15.
                    const int expected = inside ? (background[c] * layer[c] + 127) / 255 : background[c];
                    const int got = image.samples[(size_t(y) * kWidth + x) * image.channels + size_t(c)];
                    // Two levels of slack leave room for rounding that differs between renderers.
                    // The ASSERT ends the test at the first bad pixel instead of logging one
                    // failure for each.
                    ASSERT_NEAR(got, expected, 2) << "pixel " << x << "," << y << " channel " << c;
                }
            }
    }
}

TEST_F(PdfOutput, SeveralInputsGiveTheirPagesInOrderAndFailuresLeaveNoFile) {
    const fs::path sample = fs::path(JPM_SOURCE_DIR) / "examples/sample.jpm";
    const fs::path pdf = directory_ / "two.pdf";
    ASSERT_EQ(Shell(kJpm + " pdf " + sample.string() + " " + sample.string() + " -o " + pdf.string()).exitCode, 0);
    // The two-page sample given twice makes four pages.
    EXPECT_EQ(Shell("qpdf --show-npages " + pdf.string()).out, "4\n");
    const fs::path text = directory_ / "text.jpm";
    testsupport::WriteFile(text, std::vector<uint8_t>{'n', 'o', 't'});
    const fs::path failed = directory_ / "failed.pdf";
    // An input that is not a JPM ends with 1, and no output file may remain under the requested
    // name.
    EXPECT_EQ(Shell(kJpm + " pdf " + text.string() + " -o " + failed.string()).exitCode, 1);
    EXPECT_FALSE(fs::exists(failed));
    // Leaving out -o must end with 2, distinct from the 1 of a failed conversion.
    EXPECT_EQ(Shell(kJpm + " pdf " + sample.string()).exitCode, 2);
}

}  // namespace
