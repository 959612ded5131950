// SPDX-License-Identifier: MIT
#include "structure/Decode.h"

#include <algorithm>
#include <cstring>

#include "HostFormats.h"
#include "HostServices.h"
#include "toolkit/Codecs.h"
#include "toolkit/Status.h"

namespace jpm::structure {
namespace {

// Decodes one object's coded data through the host's decoder and copies the rows out without
// padding. Decode checks the data, describes the image in an ImageInfo and, for the lower
// compression types, registers FillSettings, which gives the same description from Params when
// called. The bitmap sits in an OwnedBitmap, so early returns release it too. Failures come back
// in the image's status and error text.
struct Params {
    uint32_t format, width, height, bits;
};

StatusCode FillSettings(void*, DecodeSettings* settings, void* user) {
    const auto& params = *static_cast<const Params*>(user);
    settings->format = params.format;
    settings->width = params.width;
    settings->height = params.height;
    settings->bitsPerPixel = params.bits;
    settings->fieldA = 0;
    settings->fieldB = 0;
    settings->fieldC = 1;
    return 1;
}

// The record starts zeroed, so its free bit is clear unless the decoder sets it. Copying is barred
// because two owners would free the same bitmap.
class OwnedBitmap {
public:
    OwnedBitmap() { std::memset(&record_, 0, sizeof record_); }
    ~OwnedBitmap() {
        if (record_.flags & 1u) HostBitmapFree(&record_);
    }
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;
    HostBitmap& record() { return record_; }

private:
    HostBitmap record_;
};

// A status without a text is shown by its number.
std::string Words(int32_t status) {
    if (const char* text = toolkit::StatusText(status)) return text;
    return "status " + std::to_string(status);
}

// The composition's stretch of levels 0..2^depth-1 onto 0..255.
void StretchLevels(DecodedImage& image, uint32_t depth) {
    // Depth 1 gives a step of 128 and maps 1 to 255; depth 4 gives 16 and maps 3 to 63 and 15 to
    // 255. Level 0 stays 0.
    const uint32_t step = 256u >> depth;
    for (uint8_t& level : image.pixels) level = level == 0 ? 0 : uint8_t((level + 1u) * step - 1u);
}

bool CopyRows(HostBitmap& bitmap, DecodedImage& image) {
    if (HostBitmapAccess(&bitmap, 0) != 1) return false;
    // Takes a whole line of the bitmap, which can be longer than the packed row kept from it.
    std::vector<uint8_t> row(bitmap.bytesPerLine);
    image.pixels.resize(image.RowBytes() * image.height);
    bool ok = true;
    for (uint32_t y = 0; y < image.height && ok; ++y) {
        ok = HostBitmapGetRow(&bitmap, row.data(), int32_t(y), int32_t(bitmap.bytesPerLine)) >= 1;
        if (ok) std::memcpy(image.pixels.data() + y * image.RowBytes(), row.data(), image.RowBytes());
    }
    // Reached after a failed row as well, because the loop ends instead of returning.
    HostBitmapRelease(&bitmap, 1, 1);
    return ok;
}

}  // namespace

DecodedImage Decode(std::span<const uint8_t> file, const Object& object) {
    DecodedImage image;
    const auto data = DataOf(file, object);
    if (!object.hasData || data.empty()) {
        image.status = toolkit::kTruncated;
        image.error = "no coded data";
        return image;
    }
    // The host takes the length in 32 bits, so longer data is refused before the cast below could
    // cut it.
    if (data.size() > UINT32_MAX) {
        image.status = toolkit::kBadArgument;
        image.error = "coded data of 4 GiB or more";
        return image;
    }
    ImageInfo info;
    std::memset(&info, 0, sizeof info);
    info.recordSize = sizeof info;
    info.format = host::FormatOfCompression(object.compressionType);
    info.width = object.width;
    info.height = object.height;
    // Uncompressed data holds every component of a pixel, as the composition reads it.
    const uint32_t pixelBits = object.compressionType == 0
                                   ? uint32_t(std::max<uint16_t>(object.components, 1)) * object.bitsPerComponent
                                   : object.bitsPerComponent;
    // Three components of 8 bits give 24 when uncompressed and 8 otherwise; a count of 0 is taken
    // as 1.
    info.bitsPerPixel = pixelBits;
    info.flags = 4096;
    Params params{info.format, object.width, object.height, pixelBits};
    // Passed by address, so params has to stay alive through the decode call.
    if (object.compressionType <= 4) HostSetDecodeCallback(FillSettings, &params);
    OwnedBitmap bitmap;
    image.status = HostDecodeFromMemory(data.data(), &bitmap.record(), sizeof(HostBitmap), 0, 3,
                                        uint32_t(data.size()), 0, &info);
    if (image.status != 1) {
        image.error = Words(image.status);
        return image;
    }
    const HostBitmap& record = bitmap.record();
    // The decoder's size, not the declared one, which lets a caller compare the two.
    image.width = uint32_t(record.width);
    image.height = uint32_t(record.height);
    image.bitsPerPixel = record.bitsPerPixel;
    if (!CopyRows(bitmap.record(), image)) {
        image.status = toolkit::kFileIo;
        image.error = "rows could not be read";
        return image;
    }
    // An absent colour space compares unequal to 17, so such an object keeps its levels as
    // decoded.
    if (object.colourSpace == 17u && image.bitsPerPixel == 8 && object.bitsPerComponent < 8)
        StretchLevels(image, object.bitsPerComponent);
    return image;
}

}  // namespace jpm::structure
