// SPDX-License-Identifier: MIT
#include "DocumentFixtures.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <stdexcept>

#include "Encoders.h"

namespace documentfixtures {
namespace {

namespace ts = testsupport;
// Values for the last field of an image header. Nothing ties them to the bytes put in the
// codestream, so a helper must pass the value that fits its encoder.
constexpr uint8_t kUncompressed = 0, kMh = 1, kMr = 2, kMmr = 3, kJbig = 4, kJpeg = 5, kJpeg2000 = 7, kJbig2 = 8;

// Interleaved 8-bit samples, three to a pixel: red rises with x, green with y, and blue is a
// diagonal wave. The ranges stay within 28 to 228, so nothing wraps. The seed shifts the wave
// alone; equal size and seed give equal bytes.
std::vector<uint8_t> Colour(uint32_t w, uint32_t h, int seed) {
    std::vector<uint8_t> samples;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            samples.insert(samples.end(), {uint8_t(40 + (x * 180) / w), uint8_t(60 + (y * 150) / h),
                                           uint8_t(128 + 100 * std::sin((x + y + seed) / 9.0))});
    return samples;
}

// Blocks of 6 x 5 pixels, each step right or down 3 levels higher, wrapped so that the result
// stays below `levels`. With 8 levels, pixel (12, 5) is (2 + 1) x 3 = 9, which becomes 1. `levels`
// must not be zero.
std::vector<uint8_t> Grey(uint32_t w, uint32_t h, int levels) {
    std::vector<uint8_t> samples;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) samples.push_back(uint8_t(((x / 6 + y / 5) * 3) % levels));
    return samples;
}

// Packed rows, a set bit black: blocks and strokes like text.
std::vector<uint8_t> Bits(uint32_t w, uint32_t h, int seed) {
    // Rounds up to whole bytes, so a row of 110 pixels takes 14. The spare bits at the end of a
    // row stay 0.
    const size_t rowBytes = (w + 7) / 8;
    std::vector<uint8_t> bits(rowBytes * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Three patterns must meet: two of three 7-pixel columns, alternate bands of 9 rows,
            // and slanted strokes 3 pixels wide out of 5. The seed shifts columns and strokes so
            // that objects differ.
            const bool glyph = (x / 7 + seed) % 3 != 0 && (y / 9) % 2 == 0 && (x + y * 3 + seed) % 5 < 3;
            // The leftmost pixel is the top bit: x = 10 sets 0x20 in the row's second byte.
            if (glyph) bits[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    return bits;
}

// Starts an object with its header and leaves the codestream to the caller. The depth is stored
// minus one, so it must be at least 1; 0 would wrap to 255. Without a colour space no colour is
// set, as for the bilevel objects.
ts::ObjectSpec Header(uint32_t w, uint32_t h, uint16_t components, uint8_t depth, uint8_t type,
                      std::optional<uint32_t> space = std::nullopt) {
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{w, h, components, uint8_t(depth - 1), type};
    if (space) object.colour = ts::ColourSpecSpec{1, *space, {}};
    return object;
}

ts::ObjectSpec J2kColour(uint32_t w, uint32_t h, int seed) {
    auto object = Header(w, h, 3, 8, kJpeg2000, 16);
    // The span points into the temporary returned by Colour, which lives until this statement
    // ends. Keeping the span for later would leave it dangling.
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(Colour(w, h, seed)), w, h, 3, 8);
    return object;
}

// `precision` is the depth in the codestream and sets the range of levels, while `declared` goes
// into the header. Passing 3 and 4 gives a codestream of 8 levels under a header that claims 4
// bits.
ts::ObjectSpec J2kGrey(uint32_t w, uint32_t h, uint8_t precision, uint8_t declared) {
    auto object = Header(w, h, 1, declared, kJpeg2000, 17);
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(Grey(w, h, 1 << precision)), w, h, 1, precision);
    return object;
}

// The type goes into the header and the kind drives the encoder, so the two must be chosen
// together: kMh serves both MH and MHWithEol.
ts::ObjectSpec Fax(uint32_t w, uint32_t h, uint8_t type, ts::FaxKind kind, int seed) {
    auto object = Header(w, h, 1, 1, type);
    object.codestream = ts::EncodeFax(Bits(w, h, seed), w, h, kind);
    return object;
}

ts::ObjectSpec Jbig(uint32_t w, uint32_t h, int seed) {
    auto object = Header(w, h, 1, 1, kJbig);
    object.codestream = ts::EncodeJbig(Bits(w, h, seed), w, h);
    return object;
}

// Bands of blocks: poppler's MMR decoder inside JBIG2 garbles the diagonal
// strokes of Bits(), which jbig2dec and the CCITT decoders read alike.
std::vector<uint8_t> Bands(uint32_t w, uint32_t h, int seed) {
    const size_t rowBytes = (w + 7) / 8;
    std::vector<uint8_t> bits(rowBytes * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if ((x / 7 + y / 5 + uint32_t(seed)) % 3 == 0) bits[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return bits;
}

ts::ObjectSpec Jbig2(uint32_t w, uint32_t h, int seed) {
    auto object = Header(w, h, 1, 1, kJbig2);
    object.codestream = Jbig2File(Bands(w, h, seed), w, h);
    return object;
}

ts::ObjectSpec Jpeg(uint32_t w, uint32_t h) {
    auto object = Header(w, h, 3, 8, kJpeg, 16);
    object.codestream = ts::EncodeJpeg(Colour(w, h, 3), w, h, 3, 95);
    return object;
}

ts::ObjectSpec RawBits(uint32_t w, uint32_t h, int seed) {
    auto object = Header(w, h, 1, 1, kUncompressed);
    object.codestream = Bits(w, h, seed);
    return object;
}

ts::ObjectSpec RawGrey(uint32_t w, uint32_t h) {
    auto object = Header(w, h, 1, 8, kUncompressed, 17);
    object.codestream = Grey(w, h, 256);
    // The samples are multiples of 3, and multiplying by 7 modulo 256 moves neighbouring blocks 21
    // levels apart, not 3. As 7 is odd, different levels stay different.
    for (auto& level : object.codestream) level = uint8_t(level * 7 % 256);
    return object;
}

ts::ObjectSpec RawColour(uint32_t w, uint32_t h, int seed) {
    auto object = Header(w, h, 3, 8, kUncompressed, 16);
    object.codestream = Colour(w, h, seed);
    return object;
}

// Levels of `depth` bits packed from the top bit, rows on byte boundaries.
ts::ObjectSpec RawLevels(uint32_t w, uint32_t h, uint8_t depth) {
    auto object = Header(w, h, 1, depth, kUncompressed, 17);
    // 90 pixels of 2 bits are 180 bits, which take 23 bytes.
    const size_t rowBytes = (size_t(w) * depth + 7) / 8;
    object.codestream.assign(rowBytes * h, 0);
    const auto levels = Grey(w, h, 1 << depth);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t bit = size_t(x) * depth;
            // Moves the level to its place below the byte's top bit: at depth 4, pixel 0 is
            // shifted by 4 and pixel 1 by 0. The depth must divide 8; at depth 3 the third pixel
            // would need a shift of -1.
            object.codestream[y * rowBytes + bit / 8] |= uint8_t(levels[y * w + x] << (8 - depth - bit % 8));
        }
    return object;
}

// Records scale and trim and leaves header and codestream alone, so the image data keeps its own
// size. A factor of 1 gives a trim without enlargement.
ts::ObjectSpec Scaled(ts::ObjectSpec object, uint16_t factor, uint32_t trimX = 0, uint32_t trimY = 0) {
    object.scale = ts::Scale{factor, 1, factor, 1};
    object.horizontalOffset = trimX;
    object.verticalOffset = trimY;
    return object;
}

// Declares the size of its last object as placed (scaled, trim taken off).
ts::LayoutObjectSpec At(uint32_t x, uint32_t y, uint8_t style, std::vector<ts::ObjectSpec> objects, uint16_t id = 1) {
    // There must be at least one object, and the last must have an image header. Under style 0 the
    // mask comes first, so the size declared is that of the image and not of its mask.
    const ts::ObjectSpec& last = objects.back();
    const ts::Scale scale = last.scale.value_or(ts::Scale{});
    // Multiplies before dividing and takes the trim off afterwards, so the trim counts in scaled
    // pixels: a width of 40 at factor 2 with a trim of 6 gives 74.
    const uint32_t width = last.imageHeader->width * scale.horizontalNumerator / scale.horizontalDenominator -
                           last.horizontalOffset;
    const uint32_t height = last.imageHeader->height * scale.verticalNumerator / scale.verticalDenominator -
                            last.verticalOffset;
    // The objects are moved here, after both sizes have been read through `last`.
    return {.id = id, .width = width, .height = height, .verticalOffset = y, .horizontalOffset = x,
            .style = style, .objects = std::move(objects)};
}

// Ten bytes with the same value for both axes, each over 1, and zero exponents. 7874 dots per
// metre are about 200 dpi, 11811 about 300.
std::vector<uint8_t> Resolution(uint16_t dotsPerMetre) {
    return {uint8_t(dotsPerMetre >> 8), uint8_t(dotsPerMetre), 0, 1, uint8_t(dotsPerMetre >> 8),
            uint8_t(dotsPerMetre), 0, 1, 0, 0};
}

}  // namespace

// Wraps one packed bitmap as a one-page JBIG2 file: file header, page information, a region coded
// as MMR, end of page and end of file. The region covers the whole page.
std::vector<uint8_t> Jbig2File(const std::vector<uint8_t>& bits, uint32_t w, uint32_t h) {
    // The methods return the object itself so that calls chain in writing order. The chains below
    // end in `.v` on a temporary, so the result must be copied, as `const auto` does; a reference
    // would dangle.
    struct Bytes {
        std::vector<uint8_t> v;
        Bytes& U8(uint8_t b) { v.push_back(b); return *this; }
        Bytes& U32(uint32_t x) {
            // Most significant byte first.
            for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
            return *this;
        }
        Bytes& Append(const std::vector<uint8_t>& more) {
            v.insert(v.end(), more.begin(), more.end());
            return *this;
        }
        // An 11-byte header and then the data. The length is taken from the data as passed, so the
        // content must be complete before this call; that is why page information and region are
        // built beforehand.
        Bytes& Segment(uint32_t number, uint8_t type, uint8_t page, const std::vector<uint8_t>& data) {
            return U32(number).U8(type).U8(0).U8(page).U32(uint32_t(data.size())).Append(data);
        }
    };
    // 19 bytes: four 32-bit fields, of which width and height are set, and three single bytes.
    const auto pageInfo = Bytes{}.U32(w).U32(h).U32(0).U32(0).U8(0).U8(0).U8(0).v;
    // Width, height and a position of 0, 0, then the coded rows. The final 1 before the data marks
    // them as MMR, so it must change together with the encoder's kind.
    const auto region = Bytes{}.U32(w).U32(h).U32(0).U32(0).U8(0).U8(1)
                            .Append(ts::EncodeFax(bits, w, h, ts::FaxKind::MMR)).v;
    // Segments are numbered from 0 in file order. The first three belong to page 1; the last ends
    // the file as a whole and so names page 0.
    return Bytes{{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1}}
        .Segment(0, 48, 1, pageInfo)
        .Segment(1, 38, 1, region)
        .Segment(2, 49, 1, {})
        .Segment(3, 51, 0, {})
        .v;
}

// Pages go into the spec and their expectations into the fixture in pairs, so entry k describes
// page k. A page added to one list needs an entry at the same place in the other.
Fixture EveryCoding() {
    ts::DocumentSpec spec;
    Fixture fixture;
    // 1: JPEG 2000, JPEG, MH, MR under styles 1 to 3.
    spec.pages.push_back({.width = 260, .height = 180, .layoutObjects = {
        At(10, 10, 1, {J2kColour(120, 80, 0)}),
        At(150, 12, 2, {Jpeg(64, 48)}),
        At(8, 100, 1, {Fax(110, 40, kMh, ts::FaxKind::MH, 1)}),
        At(130, 110, 3, {Fax(100, 50, kMr, ts::FaxKind::MR, 2)}),
        At(200, 70, 1, {Fax(40, 30, kMh, ts::FaxKind::MHWithEol, 3)})}});
    fixture.pages.push_back({{"jpx", "jpeg", "ccitt", "ccitt", "ccitt"}});
    // 2: MMR, JBIG (as G4), JBIG2, uncompressed bits and grey (scaled and
    // trimmed), a grey codestream of 3 bits declared as 4.
    spec.pages.push_back({.width = 300, .height = 200, .layoutObjects = {
        At(5, 5, 1, {Fax(90, 40, kMmr, ts::FaxKind::MMR, 4)}),
        At(100, 5, 1, {Jbig(90, 40, 5)}),
        At(200, 5, 1, {Jbig2(90, 40, 6)}),
        At(5, 60, 1, {RawBits(80, 50, 7)}),
        At(100, 60, 1, {Scaled(RawGrey(40, 30), 2, 6, 4)}),
        At(200, 60, 1, {J2kGrey(64, 64, 3, 4)})}});
    // The names follow the six objects in order. The JBIG object is expected as "ccitt", and the
    // last, a codestream with fewer bits than declared, as "image" and not "jpx".
    fixture.pages.push_back({{"ccitt", "ccitt", "jbig2", "image", "image", "image"}});
    // 3: style 0: a stencil over a same-size image, a bilevel mask over a
    // larger low-resolution image, a grey mask.
    spec.pages.push_back({.width = 320, .height = 240, .layoutObjects = {
        At(0, 0, 1, {J2kColour(80, 60, 9)}),
        At(10, 10, 0, {Fax(140, 100, kMmr, ts::FaxKind::MMR, 8), J2kColour(140, 100, 1)}),
        At(160, 10, 0, {Fax(150, 100, kMmr, ts::FaxKind::MMR, 9), Scaled(J2kColour(38, 26, 2), 4)}),
        At(10, 130, 0, {J2kGrey(120, 90, 8, 8), J2kColour(120, 90, 4)})}});
    // The enlarged image reaches two pixels past its mask's right and four
    // past its bottom: those strips come from the composed page.
    fixture.pages.push_back({{"jpx", "jpx", "ccitt", "ccitt", "jpx", "jpx", "jpx", "image", "image"}});
    // 4: black background, a thumbnail (not drawn), style 0 and a style 7
    // object that is not drawn either.
    ts::PageSpec dark{.width = 200, .height = 150, .colour = 2, .type = 3, .layoutObjects = {
        At(0, 0, 1, {J2kColour(50, 38, 5)}, 0),
        At(20, 20, 0, {Fax(160, 110, kMmr, ts::FaxKind::MMR, 10), J2kColour(160, 110, 6)}),
        At(0, 0, 7, {J2kColour(200, 150, 7)})}};
    spec.pages.push_back(dark);
    // Two names for three layout objects: just the colour image and mask of the style 0 one are
    // drawn.
    fixture.pages.push_back({{"jpx", "ccitt"}});
    // 5: 300 dpi shown, 200 captured; an enlarged trimmed image and an
    // enlarged bilevel mask.
    spec.pages.push_back({.width = 300, .height = 240, .layoutObjects = {
        At(0, 0, 1, {Scaled(J2kColour(110, 90, 8), 3, 15, 20)}),
        At(30, 40, 0, {Scaled(Fax(100, 80, kMmr, ts::FaxKind::MMR, 11), 2), Scaled(J2kColour(50, 40, 3), 4)})}});
    // The resolution expected is that of the display box, about 300 dpi, although the capture box
    // is written before it.
    fixture.pages.push_back({{"jpx", "jpx", "ccitt"}, 25, true, 11811 * 0.0254});

    ts::Switches switches;
    ts::Box resolution = ts::RawBox("res ", {}, "res");
    resolution.children.push_back(ts::RawBox("resc", Resolution(7874)));
    resolution.children.push_back(ts::RawBox("resd", Resolution(11811)));
    // Labels count pages from zero, so this is the fifth page.
    switches.inserts.push_back({"page4", 1, resolution});
    fixture.file = ts::Serialise(ts::BuildTree(spec), switches);
    // Moved after the file is built, since the tree is made from this spec.
    fixture.spec = std::move(spec);
    return fixture;
}

// The title holds an escaped ampersand, which reads "Edge cases & shared data" once parsed. The
// second description uses a namespace of its own, so a reader that knows just the usual properties
// would lose it.
std::string EdgeCasesXmp() {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
           "   xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
           "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
           "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Edge cases &amp; shared data</rdf:li></rdf:Alt></dc:title>\n"
           "   <xmp:CreateDate>2020-02-02T10:00:00Z</xmp:CreateDate>\n"
           "  </rdf:Description>\n"
           "  <rdf:Description rdf:about=\"\" xmlns:scan=\"http://example.org/scan/1.0/\">\n"
           "   <scan:Station>desk 4</scan:Station>\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

// Pages and expectations are again added in pairs. The boxes to insert must be in place before the
// first of the two builds, because the second reuses offsets measured in it.
Fixture EdgeCases() {
    ts::DocumentSpec spec;
    Fixture fixture;
    // 1: a fax page at 204 x 98 dpi.
    spec.pages.push_back({.width = 408, .height = 196, .layoutObjects = {
        At(0, 0, 1, {Fax(408, 120, kMmr, ts::FaxKind::MMR, 12)}),
        At(20, 130, 1, {Jbig(300, 60, 13)})},
        .captureResolution = ts::ResolutionSpec{9800, 254, 20400, 254, 2, 2}});
    // The capture fractions work out as 20400 / 254 x 100 = 8031.5 dots per metre across, or 204
    // dpi, and 9800 / 254 x 100 = 3858.3 down, or 98 dpi.
    fixture.pages.push_back({{"ccitt", "ccitt"}, 35, false, 204, 98});
    // 2: uncompressed colour, 2- and 4-bit levels, and colour drawn
    // through an uncompressed stencil of its own size.
    spec.pages.push_back({.width = 280, .height = 200, .layoutObjects = {
        At(5, 5, 1, {RawColour(120, 30, 1)}),
        At(140, 5, 1, {RawLevels(100, 40, 4)}),
        At(140, 60, 1, {RawLevels(90, 30, 2)}),
        At(10, 80, 0, {RawBits(130, 100, 14), RawColour(130, 100, 2)})}});
    fixture.pages.push_back({{"image", "image", "image", "image", "image"}});
    // 3: images that reach beyond their masks: an enlarged image past a
    // bilevel mask, a larger image under a grey mask, a trimmed mask over
    // an image that is not; on a black page.
    spec.pages.push_back({.width = 330, .height = 250, .colour = 2, .layoutObjects = {
        At(10, 10, 0, {Fax(100, 80, kMmr, ts::FaxKind::MMR, 15), Scaled(J2kColour(40, 30, 3), 4)}),
        At(180, 10, 0, {J2kGrey(80, 60, 8, 8), RawColour(130, 90, 4)}),
        At(20, 150, 0, {Scaled(Fax(150, 100, kMmr, ts::FaxKind::MMR, 16), 1, 30, 20), J2kColour(150, 90, 5)})}});
    // Lists no names, but the entry is still needed to keep the pages after it in line.
    fixture.pages.push_back({{}});
    // 4: the same coded data drawn twice, once as a stencil's image, and a
    // mask shared by two layout objects.
    spec.pages.push_back({.width = 300, .height = 220, .layoutObjects = {
        At(5, 5, 1, {J2kColour(100, 70, 6)}),
        At(150, 5, 1, {J2kColour(100, 70, 6)}),
        At(5, 100, 0, {Fax(120, 100, kMmr, ts::FaxKind::MMR, 17), J2kColour(120, 100, 7)}),
        At(160, 100, 0, {Fax(120, 100, kMmr, ts::FaxKind::MMR, 17), J2kColour(120, 100, 8)})}});
    fixture.pages.push_back({{}});

    // 5: masks of every bilevel coding over colour of their own size
    // (stencils), and over smaller enlarged colour (soft masks).
    spec.pages.push_back({.width = 400, .height = 220, .layoutObjects = {
        At(5, 5, 0, {Fax(90, 60, kMh, ts::FaxKind::MH, 18), J2kColour(90, 60, 9)}),
        At(100, 5, 0, {Fax(90, 60, kMr, ts::FaxKind::MR, 19), J2kColour(90, 60, 10)}),
        At(200, 5, 0, {Jbig(90, 60, 20), J2kColour(90, 60, 11)}),
        At(300, 5, 0, {Jbig2(90, 60, 21), J2kColour(90, 60, 12)}),
        At(5, 100, 0, {Jbig(88, 60, 22), Scaled(J2kColour(20, 13, 13), 4)}),
        At(100, 100, 0, {Jbig2(88, 60, 23), Scaled(J2kColour(20, 13, 14), 4)}),
        At(200, 100, 0, {RawBits(88, 60, 24), Scaled(J2kColour(20, 13, 15), 4)}),
        At(300, 100, 0, {Fax(88, 60, kMh, ts::FaxKind::MHWithEol, 25), Scaled(J2kColour(20, 13, 16), 4)})}});
    fixture.pages.push_back({{}});

    // XMP of the file ("xmp"), a UUID box of page 1 ("pageuuid") and XML of
    // an object on page 2 ("objectxml").
    const std::string xmp = EdgeCasesXmp();
    spec.boxesBeforeHeader.push_back(ts::RawBox("xml ", std::vector<uint8_t>(xmp.begin(), xmp.end()), "xmp"));
    ts::Switches switches;
    // The first 16 bytes are the box's identifier; the content is the four letters after them.
    std::vector<uint8_t> uuid{0x5B, 0x1E, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                              0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 'p', 'a', 'g', 'e'};
    switches.inserts.push_back({"page0", 1, ts::RawBox("uuid", uuid, "pageuuid")});
    const std::string note = "<note>uncompressed levels</note>";
    switches.inserts.push_back({"page1/lobj1/objc0", 0, ts::RawBox("xml ", std::vector<uint8_t>(note.begin(), note.end()), "objectxml")});
    // The second copies point at the first copies' data.
    const ts::JpmFile first = ts::BuildJpm(spec, switches);
    // Sound just as long as both builds lay the file out alike. They share the same switches and
    // codestreams and differ in these two locators, so a change made between the builds could move
    // the data away from its offset.
    spec.pages[3].layoutObjects[1].objects[0].codestreamOffset = first.OffsetOf("page3/lobj0/objc0/jp2c");
    spec.pages[3].layoutObjects[3].objects[0].codestreamOffset = first.OffsetOf("page3/lobj2/objc0/jp2c");
    fixture.file = ts::BuildJpm(spec, switches);
    fixture.spec = std::move(spec);
    return fixture;
}

// One page box with `layouts` objects, listed `listings` times by a single page table. The file
// grows with the sum of the two numbers, while a reader that copied the objects for each listing
// would hold their product.
testsupport::JpmFile RepeatedPageBox(size_t layouts, size_t listings) {
    namespace ts = testsupport;
    ts::PageSpec page{.width = 64, .height = 64};
    for (size_t l = 0; l < layouts; ++l) {
        ts::ObjectSpec object;
        object.imageHeader = ts::ImageHeaderSpec{2, 2, 1, 7, 0};
        // The first two bytes carry the index, so the data differs from object to object up to
        // 65536 layouts.
        object.codestream = {uint8_t(l), uint8_t(l >> 8), 7, 9};  // uncompressed 2 x 2 levels
        // Fills columns of 62 rows: the lowest row is 61, and a height of 2 ends at 63, inside the
        // page of 64. Object 299 lands at x = 4, y = 51. Ids start at 1 and are 16 bits wide, so
        // 65536 layouts would wrap to 0.
        page.layoutObjects.push_back({.id = uint16_t(l + 1), .width = 2, .height = 2,
                                      .verticalOffset = uint32_t(l % 62), .horizontalOffset = uint32_t(l / 62),
                                      .style = 1, .objects = {object}});
    }
    ts::DocumentSpec spec;
    spec.pages = {page};
    spec.pageCount = uint32_t(listings);
    // The parentheses matter: they make `listings` entries that all name page 0, where braces
    // would make a list of two numbers.
    spec.collections = {ts::CollectionSpec{{ts::CollectionChild::Table(std::vector<size_t>(listings, 0))}}};
    return ts::BuildJpm(spec);
}

std::filesystem::path MakeScratch(const char* stem) {
    // mkdtemp replaces the six X in place, so the name must be a writable string. It also creates
    // the directory, which is left for the caller to remove.
    std::string name = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
    return name;
}

// Runs the text through the shell and collects its standard output, dropping the error output. The
// shell interprets the text, so paths with spaces or special characters must arrive quoted.
Outcome Shell(const std::string& command) {
    Outcome outcome;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    // If no pipe could be opened, the caller gets the outcome as it was initialised.
    if (!pipe) return outcome;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.out.append(buffer, n);
    // Waits for the command to end, so it comes after the output has been read to its end; a
    // command still writing to a full pipe would not finish.
    const int status = pclose(pipe);
    // The exit code is defined just for a normal exit, so a command ended by a signal gives -1.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Asks the shell to look the name up without running it. The name is pasted in unquoted, so it
// should be a plain word.
bool HaveTool(const std::string& name) { return Shell("command -v " + name).exitCode == 0; }

}  // namespace documentfixtures
