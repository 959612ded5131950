// SPDX-License-Identifier: MIT
// jpm_benchdocs OUTDIR: writes the benchmark documents and, beside them, the
// JPEG 2000 codestreams each page draws and a manifest per document that
// bench/compare reads:
//   a4.jpm     one A4 page at 300 dpi, mixed content
//   a4x10.jpm  ten such pages with different content
//   a4scan.jpm one A4 page at 300 dpi as a scanner writes it: the whole page
//              in one full-resolution JPEG 2000 image (no manifest)
//   scan.jpm   a full-colour scan: one 2717 x 3701 image with a 512 x 512 grey
//              watermark scaled over it, coded at 3 bits and declared 4
//   grey8.jpm, grey4.jpm  one A4 grey image at 8 and at 4 bits
//   steps7.jpm, steps8.jpm, steps9.jpm  the A4 page with 0, 1 and 2 small
//              grey objects over it: its rows are made of 7, 8 and 9
//              recorded steps (bench/recorded-steps)
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Encoders.h"
#include "JpmWriter.h"
#include "PageArt.h"
#include "PageCoding.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

uint64_t BitmapBytes(int width, int height, int bitsPerPixel) {
    uint64_t stride = (static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    return stride * static_cast<uint64_t>(height);
}

testsupport::ObjectSpec ColourObject(const Image& image, int scale, std::vector<uint8_t> j2k) {
    testsupport::ObjectSpec object;
    auto ratio = static_cast<uint16_t>(scale);
    object.scale = testsupport::Scale{ratio, 1, ratio, 1};
    object.imageHeader = testsupport::ImageHeaderSpec{static_cast<uint32_t>(image.width),
                                                      static_cast<uint32_t>(image.height), 3, 7, 7};
    object.colour = testsupport::ColourSpecSpec{1, 16, {}};
    object.codestream = std::move(j2k);
    return object;
}

testsupport::ObjectSpec MaskObject(const Bilevel& mask, std::vector<uint8_t> mmr) {
    testsupport::ObjectSpec object;
    object.imageHeader = testsupport::ImageHeaderSpec{static_cast<uint32_t>(mask.width),
                                                      static_cast<uint32_t>(mask.height), 1, 0, 3};
    object.codestream = std::move(mmr);
    return object;
}

// The usual mixed form: the background scaled up x3 on its own, then the text
// as a full-resolution MMR mask over a low-resolution foreground (style 0).
testsupport::PageSpec PageOf(const CodedPage& coded) {
    testsupport::PageSpec page;
    page.width = kA4Width;
    page.height = kA4Height;
    testsupport::LayoutObjectSpec background;
    background.id = 1;
    background.width = kA4Width;
    background.height = kA4Height;
    background.style = 1;
    background.objects.push_back(ColourObject(coded.background, kBackgroundScale, coded.backgroundJ2k));
    testsupport::LayoutObjectSpec text;
    text.id = 2;
    text.width = kA4Width;
    text.height = kA4Height;
    text.style = 0;
    text.objects.push_back(MaskObject(coded.mask, coded.maskMmr));
    text.objects.push_back(ColourObject(coded.foreground, kForegroundScale, coded.foregroundJ2k));
    page.layoutObjects = {std::move(background), std::move(text)};
    return page;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    testsupport::WriteFile(path, bytes);
}

// The manifest's entry for one page; the sizes are those of the memory goal.
std::string ManifestPage(const std::string& bg, const std::string& fg, const CodedPage& coded) {
    uint64_t page = BitmapBytes(kA4Width, kA4Height, 24);
    uint64_t background = BitmapBytes(coded.background.width, coded.background.height, 24);
    uint64_t scaled = BitmapBytes(coded.background.width * kBackgroundScale,
                                  coded.background.height * kBackgroundScale, 24);
    return "{\"codestreams\": [\"" + bg + "\", \"" + fg + "\"], \"pageBytes\": " +
           std::to_string(page) + ", \"largestObjectBytes\": " + std::to_string(background) +
           ", \"largestResizedBytes\": " + std::to_string(scaled) + "}";
}

void WriteDocument(const fs::path& dir, const std::string& name, int pages) {
    testsupport::DocumentSpec spec;
    std::string manifest = "{\"document\": \"" + name + ".jpm\", \"pages\": [\n";
    for (int p = 1; p <= pages; ++p) {
        CodedPage coded = CodeA4Page(static_cast<uint32_t>(p));
        std::string stem = name + "-p" + std::to_string(p);
        WriteBytes(dir / (stem + "-bg.j2k"), coded.backgroundJ2k);
        WriteBytes(dir / (stem + "-fg.j2k"), coded.foregroundJ2k);
        manifest += (p > 1 ? ",\n  " : "  ") + ManifestPage(stem + "-bg.j2k", stem + "-fg.j2k", coded);
        spec.pages.push_back(PageOf(coded));
    }
    manifest += "\n]}\n";
    WriteBytes(dir / (name + ".jpm"), testsupport::BuildJpm(spec).bytes);
    std::ofstream(dir / (name + ".json")) << manifest;
}

// The mixed page's background and text flattened into one colour image,
// coded lossy as scanners do.
void WriteScanDocument(const fs::path& dir) {
    Image page = DrawBackground(kA4Width, kA4Height, 1);
    const Bilevel text = DrawTextMask(kA4Width, kA4Height, 1);
    for (int y = 0; y < kA4Height; ++y)
        for (int x = 0; x < kA4Width; ++x)
            if (text.bits[size_t(y) * text.Stride() + size_t(x / 8)] & (0x80 >> (x % 8)))
                for (int c = 0; c < 3; ++c)
                    page.samples[(size_t(y) * kA4Width + size_t(x)) * 3 + size_t(c)] /= 6;
    testsupport::J2kOptions options;
    options.reversible = false;
    options.ratio = 20;
    testsupport::PageSpec spec;
    spec.width = kA4Width;
    spec.height = kA4Height;
    testsupport::LayoutObjectSpec image;
    image.width = kA4Width;
    image.height = kA4Height;
    image.style = 1;
    image.objects.push_back(ColourObject(
        page, 1, testsupport::EncodeJ2k(page.samples, kA4Width, kA4Height, 3, 8, options)));
    spec.layoutObjects = {std::move(image)};
    testsupport::DocumentSpec document;
    document.pages = {std::move(spec)};
    WriteBytes(dir / "a4scan.jpm", testsupport::BuildJpm(document).bytes);
}

std::vector<uint8_t> EncodeImage(const Image& image, uint8_t precision, double ratio) {
    testsupport::J2kOptions options;
    options.reversible = ratio == 0;
    options.ratio = ratio;
    return testsupport::EncodeJ2k(image.samples, static_cast<uint32_t>(image.width),
                                  static_cast<uint32_t>(image.height),
                                  static_cast<uint16_t>(image.components), precision, options);
}

// A one-page document of single objects (style 1), each with its codestream
// written beside it; memoryBytes is the bound its peak memory is held to.
struct SingleObject {
    Image image;
    uint8_t precision;      // of the codestream
    uint8_t declaredBits;   // in "ihdr"
    double ratio;           // 0: lossless
    testsupport::Scale scale;
};

void WriteSinglePage(const fs::path& dir, const std::string& name, int width, int height,
                     std::vector<SingleObject> objects, uint64_t memoryBytes, double memoryGoal) {
    testsupport::PageSpec page;
    page.width = static_cast<uint32_t>(width);
    page.height = static_cast<uint32_t>(height);
    std::string streams;
    uint64_t largest = 0;
    int pageDepth = 8;  // a page of grey objects only is rendered grey
    for (size_t i = 0; i < objects.size(); ++i) {
        const SingleObject& one = objects[i];
        const bool colour = one.image.components == 3;
        testsupport::ObjectSpec object;
        object.scale = one.scale;
        object.imageHeader = testsupport::ImageHeaderSpec{
            static_cast<uint32_t>(one.image.width), static_cast<uint32_t>(one.image.height),
            static_cast<uint16_t>(one.image.components), static_cast<uint8_t>(one.declaredBits - 1), 7};
        object.colour = testsupport::ColourSpecSpec{1, colour ? 16u : 17u, {}};
        object.codestream = EncodeImage(one.image, one.precision, one.ratio);
        const std::string file = name + "-" + std::to_string(i) + ".j2k";
        WriteBytes(dir / file, object.codestream);
        streams += (i ? ", \"" : "\"") + file + "\"";
        largest = std::max(largest, BitmapBytes(one.image.width, one.image.height, colour ? 24 : 8));
        if (colour) pageDepth = 24;
        testsupport::LayoutObjectSpec layout;
        layout.id = static_cast<uint16_t>(i + 1);
        layout.width = page.width;
        layout.height = page.height;
        layout.style = 1;
        layout.objects.push_back(std::move(object));
        page.layoutObjects.push_back(std::move(layout));
    }
    testsupport::DocumentSpec spec;
    spec.pages.push_back(std::move(page));
    WriteBytes(dir / (name + ".jpm"), testsupport::BuildJpm(spec).bytes);
    std::ofstream(dir / (name + ".json"))
        << "{\"document\": \"" << name << ".jpm\", \"pages\": [{\"codestreams\": [" << streams
        << "], \"pageBytes\": " << BitmapBytes(width, height, pageDepth)
        << ", \"largestObjectBytes\": " << largest << ", \"memoryBytes\": " << memoryBytes
        << ", \"memoryGoal\": " << memoryGoal << "}]}\n";
}

// Levels of an 8-bit grey image kept to the top bits of each sample.
Image Quantised(Image grey, int bits) {
    for (uint8_t& v : grey.samples) v = static_cast<uint8_t>(v >> (8 - bits));
    return grey;
}

void WriteScan(const fs::path& dir) {
    constexpr int kWidth = 2717, kHeight = 3701, kMark = 512;
    Image mark = Quantised(ToGrey(DrawBackground(kMark, kMark, 7)), 3);
    const testsupport::Scale over{kHeight, kMark, kWidth, kMark};
    const uint64_t bound = BitmapBytes(kWidth, kHeight, 24) * 2;  // page + the image
    WriteSinglePage(dir, "scan", kWidth, kHeight,
                    {{DrawBackground(kWidth, kHeight, 3), 8, 8, 20, {}},
                     {std::move(mark), 3, 4, 0, over}},
                    bound, 1.5);
}

void WriteGreyPages(const fs::path& dir) {
    const Image grey = ToGrey(DrawBackground(kA4Width, kA4Height, 5));
    const uint64_t bound = 2 * BitmapBytes(kA4Width, kA4Height, 8);
    WriteSinglePage(dir, "grey8", kA4Width, kA4Height, {{grey, 8, 8, 0, {}}}, bound, 1.5);
    WriteSinglePage(dir, "grey4", kA4Width, kA4Height, {{Quantised(grey, 4), 4, 4, 0, {}}}, bound,
                    1.5);
}

// The mixed page (a fill, the background resized and combined, a mask,
// the layer resized, masked and combined: seven recorded steps) with small
// grey objects over it, each one step more. Up to eight steps the page's
// rows are made as they are written out; a ninth writes the page whole.
void WriteStepDocuments(const fs::path& dir) {
    const CodedPage coded = CodeA4Page(1);
    const Image mark = ToGrey(DrawBackground(256, 256, 9));
    testsupport::ObjectSpec object;
    object.imageHeader = testsupport::ImageHeaderSpec{256, 256, 1, 7, 7};
    object.colour = testsupport::ColourSpecSpec{1, 17, {}};
    object.codestream = EncodeImage(mark, 8, 0);
    for (int extra = 0; extra <= 2; ++extra) {
        testsupport::PageSpec page = PageOf(coded);
        for (int k = 0; k < extra; ++k) {
            testsupport::LayoutObjectSpec layout;
            layout.id = static_cast<uint16_t>(3 + k);
            layout.width = 256;
            layout.height = 256;
            layout.horizontalOffset = 200 + 400 * static_cast<uint32_t>(k);
            layout.verticalOffset = 2700;
            layout.style = 1;
            layout.objects.push_back(object);
            page.layoutObjects.push_back(std::move(layout));
        }
        testsupport::DocumentSpec spec;
        spec.pages.push_back(std::move(page));
        WriteBytes(dir / ("steps" + std::to_string(7 + extra) + ".jpm"), testsupport::BuildJpm(spec).bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: jpm_benchdocs OUTDIR\n");
        return 2;
    }
    try {
        fs::path dir = argv[1];
        fs::create_directories(dir);
        WriteDocument(dir, "a4", 1);
        WriteDocument(dir, "a4x10", 10);
        WriteScanDocument(dir);
        WriteScan(dir);
        WriteGreyPages(dir);
        WriteStepDocuments(dir);
        std::printf("jpm_benchdocs: wrote a4, a4x10, a4scan, scan, grey8, grey4, steps7-9 (.jpm,"
                    " .json, codestreams) in %s\n", argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jpm_benchdocs: %s\n", e.what());
        return 1;
    }
    return 0;
}
