// SPDX-License-Identifier: MIT
// Writes examples/sample.jpm: a two-page document in the usual forms.
//
// Page 1 (colour, 2480 x 3508, A4 at 300 dpi), page-table type 3:
//   0  thumbnail (JPEG 2000, a quarter of the page), not drawn
//   1  background: JPEG 2000 at a third of the resolution, scaled 3/1
//   2  text: a bilevel MMR mask with a low-resolution JPEG 2000 foreground (style 0)
//   3  a grey seal: a 3-bit JPEG 2000 codestream declared as 4 bits, trimmed at offsets
// Page 2 (grey, same size), reached through a second page collection:
//   0  text coded as JBIG
//   1  a grey picture, uncompressed, scaled 4/1 and trimmed
//   2  a signature line coded as MH
//
// Usage: make-sample OUTPUT.jpm
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "Encoders.h"
#include "JpmWriter.h"
#include "SampleArt.h"

namespace {

using namespace testsupport;
using sample::Bilevel;
using sample::Image;

constexpr uint32_t kPageWidth = 2480, kPageHeight = 3508;
constexpr uint8_t kJpeg2000 = 7, kUncompressed = 0, kMh = 1, kMmr = 3, kJbig = 4;

ObjectSpec J2kObject(const Image& image, double ratio, uint16_t scale) {
    J2kOptions options;
    options.reversible = ratio == 0;
    options.ratio = ratio;
    ObjectSpec object;
    object.scale = Scale{scale, 1, scale, 1};
    object.imageHeader = ImageHeaderSpec{uint32_t(image.width), uint32_t(image.height),
                                         uint16_t(image.components), 7, kJpeg2000};
    object.colour = ColourSpecSpec{1, image.components == 3 ? 16u : 17u, {}};
    object.codestream = EncodeJ2k(std::span<const uint8_t>(image.samples), image.width,
                                  image.height, uint16_t(image.components), 8, options);
    return object;
}

ObjectSpec BilevelObject(const Bilevel& mask, uint8_t compressionType) {
    ObjectSpec object;
    object.imageHeader = ImageHeaderSpec{uint32_t(mask.width), uint32_t(mask.height), 1, 0,
                                         compressionType};
    if (compressionType == kJbig)
        object.codestream = EncodeJbig(mask.bits, mask.width, mask.height);
    else
        object.codestream = EncodeFax(mask.bits, mask.width, mask.height,
                                      compressionType == kMmr ? FaxKind::MMR : FaxKind::MH);
    return object;
}

PageSpec ColourPage() {
    const Image background = sample::DrawBackground(kPageWidth / 3 + 1, kPageHeight / 3 + 1);
    const Image foreground = sample::DrawForeground(kPageWidth / 8, kPageHeight / 8 + 1);
    const Bilevel text = sample::DrawTextMask(kPageWidth, kPageHeight);
    const Image thumbnail = sample::ComposeThumbnail(background, 3, text, foreground, 8, 4);

    PageSpec page{.width = kPageWidth, .height = kPageHeight, .colour = 1, .type = 3};
    page.layoutObjects.push_back({.id = 0, .style = 1, .objects = {J2kObject(thumbnail, 20, 1)}});
    page.layoutObjects.push_back({.id = 1, .style = 1, .objects = {J2kObject(background, 40, 3)}});
    page.layoutObjects.push_back(
        {.id = 2, .style = 0,
         .objects = {BilevelObject(text, kMmr), J2kObject(foreground, 30, 8)}});

    // The seal: 3-bit levels in the codestream, 4 bits declared in its header,
    // trimmed by 32 pixels at its top and left.
    const Image seal = sample::DrawSeal(512, 3);
    ObjectSpec sealObject;
    sealObject.horizontalOffset = 32;
    sealObject.verticalOffset = 32;
    sealObject.imageHeader = ImageHeaderSpec{512, 512, 1, 3, kJpeg2000};
    sealObject.colour = ColourSpecSpec{1, 17, {}};
    sealObject.codestream = EncodeJ2k(std::span<const uint8_t>(seal.samples), 512, 512, 1, 3);
    page.layoutObjects.push_back({.id = 3, .verticalOffset = kPageHeight - 760,
                                  .horizontalOffset = 220, .style = 1,
                                  .objects = {sealObject}});
    return page;
}

PageSpec GreyPage() {
    Bilevel text(kPageWidth, kPageHeight / 2);
    const int margin = kPageWidth / 12, scale = kPageWidth / 480;
    sample::DrawText(text, margin, 200, kPageWidth / 300, "2. OTHER CODINGS");
    const char* lines[] = {"THIS TEXT IS CODED WITH JBIG (ITU-T T.82).",
                           "THE PICTURE BELOW IS UNCOMPRESSED GREY, SCALED FOUR TIMES.",
                           "THE SIGNATURE IS CODED WITH MODIFIED HUFFMAN (ITU-T T.4)."};
    int y = 200 + 11 * (kPageWidth / 300) + 40;
    for (const char* line : lines) {
        sample::DrawText(text, margin, y, scale, line);
        y += 11 * scale;
    }

    // A grey picture: the seal drawn at 8 bits and repeated in a band.
    const Image seal = sample::DrawSeal(128, 8);
    Image picture(400, 200, 1, 255);
    for (int yy = 0; yy < picture.height; ++yy)
        for (int xx = 0; xx < picture.width; ++xx)
            picture.At(xx, yy)[0] = uint8_t(seal.samples[size_t(yy % 128) * 128 + size_t(xx % 128)] * 3 / 4 + 40);
    ObjectSpec pictureObject;
    pictureObject.scale = Scale{4, 1, 4, 1};
    pictureObject.horizontalOffset = 40;
    pictureObject.verticalOffset = 20;
    pictureObject.imageHeader = ImageHeaderSpec{400, 200, 1, 7, kUncompressed};
    pictureObject.colour = ColourSpecSpec{1, 17, {}};
    pictureObject.codestream = picture.samples;

    Bilevel signature(900, 160);
    for (int xx = 0; xx < 900; ++xx) {
        const int yy = 80 + int(50 * std::sin(xx / 40.0) * std::cos(xx / 170.0));
        sample::FillRect(signature, xx, yy, 2, 5);
    }

    PageSpec page{.width = kPageWidth, .height = kPageHeight, .colour = 1, .type = 0};
    page.layoutObjects.push_back({.id = 1, .style = 1, .objects = {BilevelObject(text, kJbig)}});
    page.layoutObjects.push_back({.id = 2, .verticalOffset = 1000, .horizontalOffset = 200,
                                  .style = 1, .objects = {pictureObject}});
    page.layoutObjects.push_back({.id = 3, .verticalOffset = 3000, .horizontalOffset = 1400,
                                  .style = 1, .objects = {BilevelObject(signature, kMh)}});
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample OUTPUT.jpm\n");
        return 2;
    }
    try {
        DocumentSpec spec;
        spec.pages = {ColourPage(), GreyPage()};
        // The primary collection lists page 1 and links to a second collection with page 2.
        spec.collections = {
            {{CollectionChild::Table({0}), CollectionChild::Link(1)}},
            {{CollectionChild::Table({1})}},
        };
        const JpmFile file = BuildJpm(spec);
        WriteFile(argv[1], file.bytes);
        std::printf("wrote %s (%zu bytes)\n", argv[1], file.bytes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
