// SPDX-License-Identifier: MIT
#include "Images.h"

#include <string_view>

#include "G4.h"
#include "Jbig2.h"
#include "Jp2.h"
#include "Predicted.h"

namespace jpm::pdf {
namespace {

using structure::Coding;
using structure::Object;
using Handle = QPDFObjectHandle;

// Turns one coded object into a PDF image stream, copying its data when a PDF filter reads it with
// the same result and decoding and recoding it otherwise. MakeImage asks Kept first; data Kept
// accepts must still pass DecodeChecks, and what it declines goes to Transcoded.
// SharedImages::Make sits in front of that and hands out one stream for equal data, header, role
// and variant. Both caches build their keys from the address and size of the coded data, so the
// file's bytes must stay in place and unchanged while a cache is in use. Failures come back as an
// empty optional with the reason in `why`.
std::string Copy(structure::Bytes data) { return std::string(reinterpret_cast<const char*>(data.data), data.size); }

// A PDF reader shows JPEG 2000 and JPEG levels at their full range. The
// composition shows grey levels of a declared depth below 8 stretched by
// that depth, which agrees with the full range only for one-bit levels.
bool ShownAsComposed(const Object& object, structure::Bytes data) {
    if (object.isSigned) return false;
    const auto coded = structure::ReadCodedHeader(object.coding, data);
    // The codestream's own component count wins over the one the object declares, which only fills
    // in when the header gives none.
    const uint16_t components = coded.components.value_or(object.components);
    if (components == 3) return coded.precision.value_or(8) <= 16;
    if (components != 1) return false;
    if (object.bitsPerComponent == 8) return true;
    // One-bit grey passes only if the codestream itself says one bit and the colour space is 17,
    // greyscale; a missing precision compares unequal and fails.
    return object.bitsPerComponent == 1 && coded.precision == uint8_t{1} && object.colourSpace == 17u;
}

Handle Dictionary(uint32_t width, uint32_t height) {
    Handle dict = Handle::newDictionary();
    dict.replaceKey("/Type", Handle::newName("/XObject"));
    dict.replaceKey("/Subtype", Handle::newName("/Image"));
    dict.replaceKey("/Width", Handle::newInteger(width));
    dict.replaceKey("/Height", Handle::newInteger(height));
    return dict;
}

void SetColour(Handle& dict, uint16_t components) {
    dict.replaceKey("/ColorSpace", Handle::newName(components == 3 ? "/DeviceRGB" : "/DeviceGray"));
}

// A one-bit image whose sample `black` is black, painted or used as a stencil.
void SetBilevel(Handle& dict, ImageRole role, int black) {
    dict.replaceKey("/BitsPerComponent", Handle::newInteger(1));
    if (role == ImageRole::Stencil) {
        // A stencil paints where its (decoded) sample is 0.
        dict.replaceKey("/ImageMask", Handle::newBool(true));
        // The decode array swaps the two sample values, so black samples of 1 become 0 and are the
        // ones painted. With black at 0 the default already does this.
        if (black == 1) dict.replaceKey("/Decode", Handle::parse("[1 0]"));
    } else {
        SetColour(dict, 1);
        // In DeviceGray 0 is black, so samples with black at 1 need the same swap.
        if (black == 1) dict.replaceKey("/Decode", Handle::parse("[1 0]"));
    }
}

Handle Stream(QPDF& pdf, Handle dict, std::string data, const char* filter, Handle parms = Handle::newNull()) {
    Handle stream = Handle::newStream(&pdf);
    stream.replaceStreamData(std::move(data), filter ? Handle::newName(filter) : Handle::newNull(), parms);
    // The keys are added one by one instead of replacing the stream's dictionary, which would lose
    // the filter and parameters set by replaceStreamData.
    for (const auto& key : dict.getKeys()) stream.getDict().replaceKey(key, dict.getKey(key));
    return stream;
}

Handle FaxParms(int k, uint32_t width, uint32_t height, bool byteAligned) {
    Handle parms = Handle::newDictionary();
    parms.replaceKey("/K", Handle::newInteger(k));
    parms.replaceKey("/Columns", Handle::newInteger(width));
    parms.replaceKey("/Rows", Handle::newInteger(height));
    if (byteAligned) parms.replaceKey("/EncodedByteAlign", Handle::newBool(true));
    return parms;
}

// T.4 data opens with an EOL (eleven zero bits, then a one); without EOLs
// it is the byte-aligned Modified Huffman of TIFF's CCITT RLE.
bool StartsWithEol(structure::Bytes data) {
    // The count runs on across byte borders: 0x00 0x10 gives 8 zeros, then 3 more before the one,
    // which makes 11 and passes. Longer runs pass too, so fill bits before the EOL do no harm.
    // Empty data or data of zeros alone ends in false.
    int zeros = 0;
    for (size_t at = 0; at < data.size; ++at) {
        const uint8_t byte = data.data[at];
        for (int bit = 7; bit >= 0; --bit) {
            if (byte >> bit & 1) return zeros >= 11;
            ++zeros;
        }
    }
    return false;
}

// Uncompressed grey levels of 2 or 4 bits kept at their depth: an indexed
// colour space gives each level the grey the composition shows for it,
// which is no linear map a /Decode array could give.
std::optional<ImageStream> UncompressedLevels(QPDF& pdf, const Object& object, structure::Bytes data,
                                              ImageRole role) {
    const uint32_t depth = object.bitsPerComponent;
    // Other depths, signed levels and stencils are declined here, which sends the object to
    // Transcoded.
    if (role == ImageRole::Stencil || object.components != 1 || (depth != 2 && depth != 4) || object.isSigned)
        return std::nullopt;
    // Rows are padded to whole bytes: 5 pixels of 2 bits are 10 bits, so 17 / 8 = 2 bytes.
    const uint64_t rowBytes = (uint64_t(object.width) * depth + 7) / 8;
    // The width test must stay ahead of the division, because a width of 0 makes rowBytes 0. Data
    // too short for all the rows is declined.
    if (object.width == 0 || object.height == 0 || data.size / rowBytes < object.height) return std::nullopt;
    const bool stretched = object.colourSpace == 17u;
    std::string greys;
    // The table has one grey byte for each level. At depth 2 the stretched levels are 0, 2 * 64 -
    // 1 = 127, 3 * 64 - 1 = 191 and 255; level 0 is held at 0, where the formula would give 63.
    // Without stretching the bytes are simply 0, 1, 2 and 3.
    for (uint32_t level = 0; level < (1u << depth); ++level)
        greys += char(stretched && level ? uint8_t((level + 1) * (256u >> depth) - 1) : uint8_t(level));
    Handle dict = Dictionary(object.width, object.height);
    dict.replaceKey("/BitsPerComponent", Handle::newInteger(depth));
    dict.replaceKey("/ColorSpace", Handle::newArray({Handle::newName("/Indexed"), Handle::newName("/DeviceGray"),
                                                     Handle::newInteger((1 << depth) - 1),
                                                     Handle::newString(greys)}));
    // Only the bytes the rows need are copied; anything after them is dropped.
    std::string rows(reinterpret_cast<const char*>(data.data), size_t(rowBytes * object.height));
    return ImageStream{Stream(pdf, dict, std::move(rows), nullptr), object.width, object.height};
}

// An empty result is no error here: it means the data can't go into the PDF as it stands, and
// MakeImage then tries Transcoded. That is why no reason is given.
std::optional<ImageStream> Kept(QPDF& pdf, const Object& object, structure::Bytes data, ImageRole role) {
    Handle dict = Dictionary(object.width, object.height);
    switch (object.coding) {
        case Coding::Jpeg2000: {
            if (role == ImageRole::Stencil || !ShownAsComposed(object, data)) return std::nullopt;
            const auto coded = structure::ReadCodedHeader(object.coding, data);
            // WrapAsJp2 would fill absent fields with defaults such as a size of 0, so a header
            // lacking any of the four is declined first.
            if (!coded.width || !coded.height || !coded.components || !coded.precision) return std::nullopt;
            SetColour(dict, *coded.components);
            // Data that is a JP2 file already is kept as it is.
            const bool jp2 = data.size >= 8 && std::string_view(reinterpret_cast<const char*>(data.data) + 4, 4) == "jP  ";
            // A bare codestream gets a JP2 wrapper; in a file that has one, the signature box type
            // stands at bytes 4 to 7, after the box length.
            return ImageStream{Stream(pdf, dict, jp2 ? Copy(data) : WrapAsJp2(data, coded), "/JPXDecode"),
                               object.width, object.height};
        }
        case Coding::Jpeg:
            if (role == ImageRole::Stencil || !ShownAsComposed(object, data)) return std::nullopt;
            SetColour(dict, object.components);
            dict.replaceKey("/BitsPerComponent", Handle::newInteger(8));
            return ImageStream{Stream(pdf, dict, Copy(data), "/DCTDecode"), object.width, object.height};
        case Coding::Mh:
        case Coding::Mr:
        case Coding::Mmr: {
            if (object.bitsPerComponent != 1) return std::nullopt;
            const bool eol = StartsWithEol(data);
            // /K selects the fax scheme: negative is pure two-dimensional coding, 0 is
            // one-dimensional, and positive mixes both.
            const int k = object.coding == Coding::Mmr ? -1 : object.coding == Coding::Mr ? 1 : 0;
            // Only one-dimensional data without EOLs starts each row on a byte border. Setting the
            // flag for other data would make the reader skip bits that belong to the code.
            const bool byteAligned = object.coding == Coding::Mh && !eol;
            // CCITTFaxDecode gives 0 for black unless /BlackIs1 is set, and FaxParms does not set
            // it.
            SetBilevel(dict, role, 0);
            return ImageStream{Stream(pdf, dict, Copy(data), "/CCITTFaxDecode",
                                      FaxParms(k, object.width, object.height, byteAligned)),
                               object.width, object.height};
        }
        case Coding::Jbig2: {
            // Data that can't be split into page and global segments falls back to decoding.
            auto split = SplitJbig2(data);
            if (!split) return std::nullopt;
            // Poppler's JBIG2Decode output has 0 for black, as CCITTFaxDecode's.
            SetBilevel(dict, role, 0);
            Handle parms = Handle::newNull();
            // The global segments go into a stream of their own that the parameters point to. The
            // key is left out when there are none.
            if (!split->globals.empty()) {
                parms = Handle::newDictionary();
                parms.replaceKey("/JBIG2Globals",
                                 pdf.makeIndirectObject(Stream(pdf, Handle::newDictionary(),
                                                               std::move(split->globals), nullptr)));
            }
            return ImageStream{Stream(pdf, dict, std::move(split->page), "/JBIG2Decode", parms), object.width,
                               object.height};
        }
        case Coding::Uncompressed: return UncompressedLevels(pdf, object, data, role);
        default: return std::nullopt;
    }
}

// Decoded as the composition decodes it, then kept losslessly: bilevel
// rows as G4 (JBIG) or Flate, levels and colours with Flate.
std::optional<ImageStream> Transcoded(QPDF& pdf, structure::Bytes file, const Object& object,
                                      ImageRole role, std::string& why) {
    // The size and depth used from here on are those of the decoded image, not those the object
    // declares.
    structure::DecodedImage image = structure::Decode(file, object);
    if (!image.ok()) {
        why = std::string(structure::CodingName(object.coding)) + " data does not decode: " + image.error;
        return std::nullopt;
    }
    Handle dict = Dictionary(image.width, image.height);
    // The last field marks the image as transcoded; streams from Kept leave it false.
    ImageStream result{Handle::newNull(), image.width, image.height, true};
    std::string pixels(image.pixels.begin(), image.pixels.end());
    if (image.bitsPerPixel == 1) {
        if (object.coding == Coding::Jbig) {
            // The black value differs between the two branches though the decoded rows are the
            // same. EncodeG4 takes a set bit as black, but the reader's fax decoder returns black
            // as 0. The plain rows below reach the reader with black still at 1.
            SetBilevel(dict, role, 0);
            const auto g4 = EncodeG4(image.pixels, image.width, image.height);
            result.stream = Stream(pdf, dict, std::string(g4.begin(), g4.end()), "/CCITTFaxDecode", FaxParms(-1, image.width, image.height, false));
        } else {
            SetBilevel(dict, role, 1);
            result.stream = Stream(pdf, dict, std::move(pixels), nullptr);
        }
        return result;
    }
    // Bilevel images have returned by now, so a stencil that gets here has levels or colours and
    // can't serve as a mask.
    if (role == ImageRole::Stencil) {
        why = "a stencil needs a bilevel mask";
        return std::nullopt;
    }
    // 24 bits a pixel means three 8-bit samples; anything else that gets this far is taken as one
    // 8-bit grey sample.
    const uint32_t samples = image.bitsPerPixel == 24 ? 3 : 1;
    SetColour(dict, uint16_t(samples));
    dict.replaceKey("/BitsPerComponent", Handle::newInteger(8));
    // The filter step and the parameters must agree on samples and width, or the reader would undo
    // the prediction with the wrong neighbours.
    result.stream = Stream(pdf, dict, DeflatePredicted(image.pixels.data(), image.RowBytes(), image.height, samples),
                           "/FlateDecode", PredictorParms(samples, image.width));
    return result;
}

}  // namespace

// Fax and JBIG codings count whatever depth the object declares; uncompressed data counts only at
// a declared depth of 1. JPEG and JPEG 2000 are never bilevel here, even with one-bit levels.
bool IsBilevel(const Object& object) {
    switch (object.coding) {
        case Coding::Mh: case Coding::Mr: case Coding::Mmr: case Coding::Jbig: case Coding::Jbig2: return true;
        case Coding::Uncompressed: return object.bitsPerComponent == 1;
        default: return false;
    }
}

const std::string& DecodeChecks::Problem(structure::Bytes file, const Object& object) {
    const auto data = structure::DataOf(file, object);
    std::string key = std::to_string(reinterpret_cast<uintptr_t>(data.data)) + ":" + std::to_string(data.size);
    // The header fields belong in the key because the same bytes can decode under one header and
    // fail under another.
    for (const uint64_t field : {uint64_t(object.compressionType), uint64_t(object.width), uint64_t(object.height),
                                 uint64_t(object.components), uint64_t(object.bitsPerComponent),
                                 uint64_t(object.isSigned)})
        key += ":" + std::to_string(field);
    if (const auto found = problems_.find(key); found != problems_.end()) return found->second;
    const structure::DecodedImage image = structure::Decode(file, object);
    std::string problem;
    if (!image.ok())
        problem = std::string(structure::CodingName(object.coding)) + " data does not decode: " + image.error;
    // Success is stored too, as an empty string, so each key is decoded once. The returned
    // reference stays valid as the map grows, since std::map does not move its entries.
    return problems_.emplace(std::move(key), std::move(problem)).first->second;
}

std::optional<ImageStream> MakeImage(QPDF& pdf, structure::Bytes file, const Object& object,
                                     ImageRole role, std::string& why, DecodeChecks& checks) {
    if (!object.hasData || !object.hasImageHeader) {
        why = "no coded data";
        return std::nullopt;
    }
    const auto data = structure::DataOf(file, object);
    if (auto kept = Kept(pdf, object, data, role)) {
        // Kept data that does not decode ends the attempt. Transcoded runs the same decoder, so
        // trying it would fail as well.
        if (const std::string& problem = checks.Problem(file, object); !problem.empty()) {
            why = problem;
            return std::nullopt;
        }
        return kept;
    }
    return Transcoded(pdf, file, object, role, why);
}

std::optional<ImageStream> SharedImages::Make(QPDF& pdf, structure::Bytes file, const Object& object,
                                              ImageRole role, std::string& why, const std::string& variant) {
    const auto data = structure::DataOf(file, object);
    std::string key = std::to_string(reinterpret_cast<uintptr_t>(data.data)) + ":" + std::to_string(data.size);
    // Role and colour space are part of this key because they change the image dictionary even
    // when the coded bytes are the same. An absent colour space is written as the largest 32-bit
    // value.
    for (const uint64_t field : {uint64_t(role), uint64_t(object.coding), uint64_t(object.width),
                                 uint64_t(object.height), uint64_t(object.components),
                                 uint64_t(object.bitsPerComponent), uint64_t(object.isSigned),
                                 uint64_t(object.colourSpace.value_or(~0u))})
        key += ":" + std::to_string(field);
    key += ":" + variant;
    // The key does not name the PDF, so an instance must serve one QPDF only: a hit returns a
    // stream that belongs to the document it was made for.
    if (const auto found = made_.find(key); found != made_.end()) return found->second;
    auto image = MakeImage(pdf, file, object, role, why, checks_);
    // Only successes are stored. A repeated request for a failed object runs MakeImage again,
    // which sets `why` again for that caller.
    if (image) {
        image->stream = pdf.makeIndirectObject(image->stream);
        made_.emplace(std::move(key), *image);
    }
    return image;
}

}  // namespace jpm::pdf
