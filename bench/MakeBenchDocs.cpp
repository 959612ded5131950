// jpm_benchdocs OUTDIR: writes the benchmark documents and, beside them, the
// JPEG 2000 codestreams each page draws and a manifest per document that
// bench/compare reads:
//   a4.jpm     one A4 page at 300 dpi, mixed content
//   a4x10.jpm  ten such pages with different content
//   a4scan.jpm one A4 page at 300 dpi as a scanner writes it: the whole page
//              in one full-resolution JPEG 2000 image (no manifest)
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
        std::printf("jpm_benchdocs: wrote a4.jpm, a4x10.jpm, a4scan.jpm and codestreams in %s\n",
                    argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jpm_benchdocs: %s\n", e.what());
        return 1;
    }
    return 0;
}
