// SPDX-License-Identifier: MIT
// Writes the Python tests' documents into a folder:
//   pages12.jpm   twelve small pages: colour, grey and bilevel in turn,
//                 page 1 with an embedded thumbnail
//   objects.jpm   one page whose layout objects differ in every field: a
//                 JBIG mask with a scaled JPEG 2000 image, a JPEG object
//                 before the collections and an MMR object with trim
//                 offsets; objects-boxes.txt gives where the writer put
//                 each box ("LABEL OFFSET SIZE" lines)
//   heavy.jpm     two large lossless colour pages, slow to decode
//   batch/        a collection for the Dask tests: good files, one whose
//                 second page has a corrupt codestream, one cut short and
//                 one that is no JPM file at all
//
// Usage: make-fixtures FOLDER
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "Encoders.h"
#include "FaxPages.h"
#include "JpmWriter.h"

namespace {

using namespace testsupport;
constexpr uint8_t kJpeg2000 = 7, kMmr = 3, kJbig = 4, kJpeg = 5;

// Levels that differ from pixel to pixel and page to page, so a shifted,
// mirrored or wrongly coloured render shows.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, uint16_t components, uint32_t seed) {
    std::vector<uint8_t> samples(size_t(width) * height * components);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint16_t c = 0; c < components; ++c)
                samples[(size_t(y) * width + x) * components + c] =
                    uint8_t((x * (3 + c) + y * (5 + seed) + seed * 41 + ((x ^ y) & 16) * 4) & 255);
    return samples;
}

ObjectSpec J2kObject(uint32_t width, uint32_t height, uint16_t components, uint32_t seed,
                     bool reversible = true) {
    J2kOptions options;
    options.reversible = reversible;
    options.ratio = reversible ? 0 : 20;
    ObjectSpec object;
    object.imageHeader = ImageHeaderSpec{width, height, components, 7, kJpeg2000};
    object.colour = ColourSpecSpec{1, components == 3 ? 16u : 17u, {}};
    object.codestream = EncodeJ2k(std::span<const uint8_t>(Pattern(width, height, components, seed)),
                                  width, height, components, 8, options);
    return object;
}

std::vector<uint8_t> Bits(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint8_t> bits(size_t((width + 7) / 8) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (((x / (4 + seed)) + (y / 6)) % 3 == 0 || x == y)
                bits[size_t(y) * ((width + 7) / 8) + x / 8] |= uint8_t(0x80u >> (x % 8));
    return bits;
}

ObjectSpec BilevelObject(uint32_t width, uint32_t height, uint32_t seed) {
    ObjectSpec object;
    object.imageHeader = ImageHeaderSpec{width, height, 1, 0, kMmr};
    object.codestream = EncodeFax(Bits(width, height, seed), width, height, FaxKind::MMR);
    return object;
}

// Every field of its layout objects and objects is set to a value none of
// the others has, so a field read from the wrong place shows.
DocumentSpec ObjectsDocument() {
    ObjectSpec mask;
    mask.imageHeader = ImageHeaderSpec{80, 60, 1, 0, kJbig};
    mask.codestream = EncodeJbig(Bits(80, 60, 1), 80, 60);
    ObjectSpec image = J2kObject(40, 30, 3, 5);
    image.scale = Scale{.verticalNumerator = 2, .verticalDenominator = 1,
                        .horizontalNumerator = 4, .horizontalDenominator = 2};
    ObjectSpec photo;
    photo.imageHeader = ImageHeaderSpec{60, 40, 1, 7, kJpeg};
    photo.colour = ColourSpecSpec{1, 17, {}};
    photo.codestream = EncodeJpeg(Pattern(60, 40, 1, 3), 60, 40, 1);
    photo.placement = Placement::BeforeCollections;
    ObjectSpec fax = BilevelObject(50, 30, 2);
    fax.horizontalOffset = 5;
    fax.verticalOffset = 7;
    PageSpec page{.width = 200, .height = 150};
    page.layoutObjects.push_back({.id = 1, .width = 80, .height = 60, .verticalOffset = 20,
                                  .horizontalOffset = 30, .style = 0, .objects = {mask, image}});
    page.layoutObjects.push_back({.id = 2, .width = 60, .height = 40, .verticalOffset = 90,
                                  .horizontalOffset = 120, .style = 1, .objects = {photo}});
    page.layoutObjects.push_back({.id = 3, .width = 60, .height = 40, .verticalOffset = 100,
                                  .horizontalOffset = 10, .style = 2, .objects = {fax}});
    DocumentSpec spec;
    spec.pages.push_back(page);
    return spec;
}

void WriteBoxes(const std::filesystem::path& path, const JpmFile& file) {
    std::string text;
    for (const auto& [label, placed] : file.boxes)
        if (!label.empty())
            text += label + " " + std::to_string(placed.offset) + " " + std::to_string(placed.size) + "\n";
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Page `index` of a small document: colour, grey or bilevel by turn, with
// sizes that differ so pages cannot be mistaken for one another.
PageSpec SmallPage(uint32_t index) {
    const uint32_t width = 120 + 8 * index, height = 90 + 5 * index;
    PageSpec page{.width = width, .height = height};
    switch (index % 3) {
    case 0:
        page.layoutObjects.push_back({.id = 1, .objects = {J2kObject(width, height, 3, index)}});
        break;
    case 1:
        page.layoutObjects.push_back({.id = 1, .objects = {J2kObject(width, height, 1, index)}});
        break;
    default:
        page.layoutObjects.push_back({.id = 1, .objects = {BilevelObject(width, height, index % 4)}});
        break;
    }
    return page;
}

DocumentSpec SmallDocument(uint32_t pages) {
    DocumentSpec spec;
    for (uint32_t index = 0; index < pages; ++index) spec.pages.push_back(SmallPage(index));
    return spec;
}

// Page 1 also carries a thumbnail: a layout object numbered 0 on a page of type 3.
void AddThumbnail(PageSpec& page) {
    page.type = 3;
    page.layoutObjects.insert(page.layoutObjects.begin(),
                              {.id = 0, .objects = {J2kObject(page.width / 4, page.height / 4, 3, 99)}});
}

DocumentSpec HeavyDocument() {
    DocumentSpec spec;
    for (uint32_t index = 0; index < 2; ++index) {
        PageSpec page{.width = 1100, .height = 1100};
        page.layoutObjects.push_back({.id = 1, .objects = {J2kObject(1100, 1100, 3, 7 + index)}});
        spec.pages.push_back(page);
    }
    return spec;
}

void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, bytes);
    std::printf("wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fixtures FOLDER\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder / "batch");

        DocumentSpec twelve = SmallDocument(12);
        AddThumbnail(twelve.pages[0]);
        Write(folder / "pages12.jpm", BuildJpm(twelve).bytes);
        const JpmFile objects = BuildJpm(ObjectsDocument());
        Write(folder / "objects.jpm", objects.bytes);
        WriteBoxes(folder / "objects-boxes.txt", objects);
        Write(folder / "heavy.jpm", BuildJpm(HeavyDocument()).bytes);
        Write(folder / "fax.jpm", BuildJpm(FaxDocument()).bytes);
        // Two pages held, the largest count declared.
        DocumentSpec declared = SmallDocument(2);
        declared.pageCount = 0xFFFFFFFFu;
        Write(folder / "declared-most.jpm", BuildJpm(declared).bytes);
        // A page of no width, and one of no height, after a page of 120 x 90.
        DocumentSpec empty = SmallDocument(2);
        empty.pages[1].width = 0;
        Write(folder / "zero-width.jpm", BuildJpm(empty).bytes);
        empty.pages[1].width = 128;
        empty.pages[1].height = 0;
        Write(folder / "zero-height.jpm", BuildJpm(empty).bytes);
        // A file-type box of 100 bytes whose JPM brand is the last of its
        // compatible brands.
        DocumentSpec branded = SmallDocument(1);
        branded.fileType = false;
        std::vector<uint8_t> fileType{'j', 'p', 'x', ' ', 0, 0, 0, 0};
        for (int brand = 0; brand < 21; ++brand)
            fileType.insert(fileType.end(), {'j', 'p', 'x', uint8_t('a' + brand)});
        fileType.insert(fileType.end(), {'j', 'p', 'm', ' '});
        branded.boxesBeforeHeader.push_back(RawBox("ftyp", fileType));
        Write(folder / "long-file-type.jpm", BuildJpm(branded).bytes);

        Write(folder / "batch/three.jpm", BuildJpm(SmallDocument(3)).bytes);
        Write(folder / "batch/two.jpm", BuildJpm(SmallDocument(2)).bytes);

        DocumentSpec corrupt = SmallDocument(3);
        corrupt.pages[1].layoutObjects[0].objects[0].codestream.assign(300, 0x5a);
        Write(folder / "batch/corrupt-page2.jpm", BuildJpm(corrupt).bytes);

        // Cut inside the last page's codestream: the document opens, its
        // earlier pages render, the last does not.
        const JpmFile whole = BuildJpm(SmallDocument(2));
        const auto& last = whole.boxes.at("page1/lobj0/objc0/jp2c");
        Switches cut;
        cut.truncateAt = size_t(last.offset + last.size / 2);
        Write(folder / "batch/truncated.jpm", BuildJpm(SmallDocument(2), cut).bytes);

        const std::string text = "this is no JPM file\n";
        Write(folder / "batch/not-a-jpm.jpm", std::vector<uint8_t>(text.begin(), text.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-fixtures: %s\n", e.what());
        return 1;
    }
    return 0;
}
