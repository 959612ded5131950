// SPDX-License-Identifier: MIT
#include "MemoryTiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace toolkit::codecs {
namespace {

// Presents one strip of fax data as a complete little-endian TIFF file without copying the strip.
// The MemoryTiff constructor appends the file header and a single directory to header_ through
// DirectoryWriter, so the order of its calls is the byte layout of the file. Read then treats
// header_ and the strip as one run of bytes. The strip is held only as a span, so the caller's
// data must outlive the object.
class DirectoryWriter {
public:
    explicit DirectoryWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    void Put16(uint32_t v) { Put(v, 2); }
    void Put32(uint32_t v) { Put(v, 4); }
    void Short(uint16_t tag, uint16_t value) { Entry(tag, TIFF_SHORT, value); }
    void Long(uint16_t tag, uint32_t value) { Entry(tag, TIFF_LONG, value); }

private:
    void Put(uint32_t v, int bytes) {
        // Lowest byte first, to agree with the II mark: Put16(42) appends 2A 00.
        for (int i = 0; i < bytes; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // One value fits in the entry itself, left-justified.
    void Entry(uint16_t tag, uint16_t type, uint32_t value) {
        Put16(tag);
        Put16(type);
        Put32(1);
        // A short takes two bytes and two of padding, so an entry is 12 bytes with either type, as
        // dataOffset assumes.
        if (type == TIFF_SHORT) {
            Put16(value);
            Put16(0);
        } else {
            Put32(value);
        }
    }
    std::vector<uint8_t>& bytes_;
};

}  // namespace

MemoryTiff::MemoryTiff(const FaxStrip& strip, std::span<const uint8_t> data) : data_(data) {
    const bool group3 = strip.compression == COMPRESSION_CCITTFAX3;
    // Must equal the number of Short and Long calls below, because dataOffset is computed from it.
    const uint16_t entries = group3 ? 11 : 10;
    // File header, entry count, entries and the link to a next directory: 134 bytes with 10
    // entries, 146 with 11. The strip starts right there, at the end of header_.
    const uint32_t dataOffset = 8 + 2 + 12u * entries + 4;
    DirectoryWriter out(header_);
    // Room for the whole directory first: GCC takes an insert into an empty
    // vector for an overflow.
    header_.reserve(dataOffset);
    header_.assign({'I', 'I'});
    out.Put16(42);
    out.Put32(8);
    out.Put16(entries);
    // Tags in ascending order, as readers expect.
    out.Long(TIFFTAG_IMAGEWIDTH, strip.width);
    out.Long(TIFFTAG_IMAGELENGTH, strip.height);
    out.Short(TIFFTAG_BITSPERSAMPLE, 1);
    out.Short(TIFFTAG_COMPRESSION, strip.compression);
    out.Short(TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    out.Short(TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    out.Long(TIFFTAG_STRIPOFFSETS, dataOffset);
    out.Short(TIFFTAG_SAMPLESPERPIXEL, 1);
    // As many rows per strip as the image has, which makes the data a single strip.
    out.Long(TIFFTAG_ROWSPERSTRIP, strip.height);
    out.Long(TIFFTAG_STRIPBYTECOUNTS, static_cast<uint32_t>(data.size()));
    if (group3) out.Long(TIFFTAG_GROUP3OPTIONS, strip.t4Options);
    out.Put32(0);  // no further directory
}

size_t MemoryTiff::Read(uint64_t offset, void* buffer, size_t count) const {
    auto* target = static_cast<uint8_t*>(buffer);
    size_t copied = 0;
    // Takes at most two passes, one for each part. With a 134-byte header, 10 bytes from offset
    // 130 are 4 of the header and then 6 of the strip. An offset at or past the end copies nothing
    // and returns 0.
    while (copied < count && offset < Size()) {
        const bool inHeader = offset < header_.size();
        const uint8_t* from = inHeader ? header_.data() + offset
                                       : data_.data() + (offset - header_.size());
        const uint64_t left = inHeader ? header_.size() - offset : Size() - offset;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, count - copied));
        std::memcpy(target + copied, from, n);
        copied += n;
        offset += n;
    }
    return copied;
}

}  // namespace toolkit::codecs
