// SPDX-License-Identifier: MIT
#include "SeedDocuments.h"

#include "JpmWriter.h"

namespace seeds {
namespace {

using namespace testsupport;
using Bytes = std::vector<uint8_t>;

// Turns the coded images of a Set into complete JPM files held in memory. Object wraps one image
// with its header and colour, Single or MaskedImage puts objects into a layout object, and Page
// collects those into a page. Documents joins pages into specs and passes each through its add
// lambda to BuildJpm, keeping the resulting bytes under a name. The loop makes one document per
// coding; the later blocks each exercise one feature of the format.
ObjectSpec Object(const Coded& coded, uint32_t colourSpace = 17) {
    ObjectSpec object;
    // The header stores the depth less one: 8 bits become 7, a bilevel image's 1 becomes 0. A
    // depth of 0 would wrap to 255.
    object.imageHeader = ImageHeaderSpec{coded.width, coded.height, coded.components,
                                         static_cast<uint8_t>(coded.bitsPerComponent - 1),
                                         coded.compressionType};
    object.colour = ColourSpecSpec{.enumeratedColourSpace = colourSpace};
    object.codestream = coded.data;
    return object;
}

PageSpec Page(uint32_t width, uint32_t height, std::vector<LayoutObjectSpec> layoutObjects,
              uint8_t type = 0) {
    PageSpec page;
    page.width = width;
    page.height = height;
    page.type = type;
    page.layoutObjects = std::move(layoutObjects);
    return page;
}

LayoutObjectSpec Single(ObjectSpec object, uint8_t style = 1, uint16_t id = 1) {
    return {.id = id, .width = 0, .height = 0, .verticalOffset = 2, .horizontalOffset = 3,
            .style = style, .objects = {std::move(object)}};
}

// Style 0 takes two objects where Single takes one, and their order carries the roles: mask first,
// then image.
LayoutObjectSpec MaskedImage(ObjectSpec mask, ObjectSpec image) {
    return {.id = 2, .style = 0, .objects = {std::move(mask), std::move(image)}};
}

}  // namespace

Named Documents(const Set& coded) {
    Named out;
    auto add = [&](const std::string& name, const DocumentSpec& spec) {
        out.emplace_back(name, BuildJpm(spec).bytes);
    };
    for (const auto& [name, codestream] : coded.objects) {
        DocumentSpec spec;
        // Single places the object 2 down and 3 across on a page just as large as the image, so at
        // its own size it runs past the page's edge.
        spec.pages.push_back(Page(codestream.width, codestream.height, {Single(Object(codestream))}));
        add("single-" + name, spec);
    }

    DocumentSpec masked;
    masked.pages.push_back(
        Page(32, 16, {MaskedImage(Object(coded.mask), Object(coded.image, 16))}));
    masked.pages[0].colour = 2;
    add("masked-image", masked);

    DocumentSpec thumbnail;
    ObjectSpec thumb = Object(coded.thumbnail);
    // Single takes its object by value, so thumb is copied here and can be used again for the
    // second page. Its id 0 sets it apart from ordinary layout objects, which start at 1.
    thumbnail.pages.push_back(Page(32, 16, {Single(thumb, 1, 0), Single(Object(coded.image))}, 3));
    thumbnail.pages.push_back(Page(16, 8, {Single(thumb, 1, 0)}, 11));
    add("thumbnail-two-pages", thumbnail);

    DocumentSpec scaled;
    ObjectSpec big = Object(coded.image);
    big.scale = Scale{2, 1, 3, 2};
    big.horizontalOffset = 4;
    big.verticalOffset = 1;
    big.colour->extra = Bytes(20, 0x5A);
    big.baseColour = 0x00FF00FFu;
    big.placement = Placement::InsideObject;
    ObjectSpec early = Object(coded.mask);
    early.placement = Placement::BeforeCollections;
    // Leaves this object with no scale at all, in contrast to big, which carries one.
    early.scale.reset();
    scaled.pages.push_back(Page(48, 24, {Single(big, 2), Single(early, 3)}));
    add("scaled-offsets", scaled);

    // Collection A lists pages 0 and 1, links to B (page 2), then lists page 3;
    // types 4 and 12 are dropped, a label box is skipped.
    DocumentSpec collections;
    for (int i = 0; i < 4; ++i) collections.pages.push_back(Page(8, 8, {Single(Object(coded.mask))}));
    // Page 1 appears twice, once as type 4 and once as type 12. B links back to A, so a reader
    // that follows links without noting visited collections would never finish.
    collections.collections = {
        {{CollectionChild::Table({0, 1}, {0, 4}), CollectionChild::Link(1),
          CollectionChild::Other(RawBox("lbl ", {'s', 'e', 'e', 'd'})),
          CollectionChild::Table({3, 1}, {3, 12})}},
        {{CollectionChild::Table({2}), CollectionChild::Link(0)}},
    };
    add("collections", collections);

    DocumentSpec empty;
    empty.pages.push_back(Page(5, 3, {}));
    empty.boxesBeforeHeader.push_back(RawBox("uuid", Bytes(16, 0x11)));
    add("empty-page", empty);

    // Capture and display resolutions, which differ across and down.
    DocumentSpec resolution;
    resolution.pages.push_back(Page(32, 16, {Single(Object(coded.image))}));
    // Each value is a numerator over a denominator times a power of ten, per metre: 30000 / 254 *
    // 100 is about 11811, or 300 dpi. The display values below, 3937 and 7874, are about 100 and
    // 200 dpi.
    resolution.pages[0].captureResolution = ResolutionSpec{30000, 254, 30000, 254, 2, 2};
    resolution.pages[0].displayResolution = ResolutionSpec{3937, 1, 7874, 1, 0, 0};
    add("resolution", resolution);

    return out;
}

}  // namespace seeds
