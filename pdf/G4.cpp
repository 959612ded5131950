// SPDX-License-Identifier: MIT
#include "G4.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace jpm::pdf {
namespace {

// Codes packed one-bit rows as a single Group 4 strip by letting libtiff write a whole TIFF into a
// memory buffer and then taking the raw strip out of it. libtiff reaches the buffer through the
// callbacks below, which share one MemoryFile: its bytes and the one position that reading,
// writing and seeking move. EncodeG4 opens that buffer twice, first to write and then to read, and
// the writer has to be closed before the reader opens.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
};

tmsize_t Read(thandle_t h, void* buffer, tmsize_t count) {
    auto* f = static_cast<MemoryFile*>(h);
    if (count <= 0 || f->position >= f->bytes.size()) return 0;
    const size_t n = std::min<uint64_t>(uint64_t(count), f->bytes.size() - f->position);
    std::memcpy(buffer, f->bytes.data() + f->position, n);
    f->position += n;
    return tmsize_t(n);
}
tmsize_t Write(thandle_t h, void* buffer, tmsize_t count) {
    auto* f = static_cast<MemoryFile*>(h);
    if (count <= 0) return 0;
    const auto n = size_t(count);
    // The position may lie past the end after a Seek; the resize fills the gap with zeros. Bytes
    // that exist are overwritten in place, as when libtiff goes back to patch an offset.
    if (f->bytes.size() < f->position + n) f->bytes.resize(f->position + n);
    std::memcpy(f->bytes.data() + f->position, buffer, n);
    f->position += n;
    return count;
}
toff_t Seek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    const uint64_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->bytes.size() : 0;
    f->position = base + offset;
    return f->position;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Returning 0 tells libtiff there is no mapping, so it goes through Read.
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

TiffHandle Open(MemoryFile& file, const char* mode) {
    file.position = 0;
    return TiffHandle(TIFFClientOpen("g4", mode, &file, Read, Write, Seek, Close, Size, Map, Unmap));
}

}  // namespace

std::vector<uint8_t> EncodeG4(const std::vector<uint8_t>& bits, uint32_t width, uint32_t height) {
    // Rows are padded to whole bytes: a width of 10 gives 17 / 8 = 2.
    const size_t rowBytes = (size_t(width) + 7) / 8;
    if (width == 0 || height == 0 || bits.size() < rowBytes * height)
        throw std::runtime_error("G4: no rows to code");
    MemoryFile file;
    {
        TiffHandle tif = Open(file, "w");
        if (!tif) throw std::runtime_error("G4: libtiff cannot open a writer");
        TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif.get(), TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        // One strip holds all the rows, so raw strip 0 read below is the complete coded image.
        TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, height);
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t y = 0; y < height; ++y) {
            std::memcpy(row.data(), bits.data() + y * rowBytes, rowBytes);  // libtiff may scribble
            if (TIFFWriteScanline(tif.get(), row.data(), y, 0) < 0)
                throw std::runtime_error("G4: libtiff refused a row");
        }
    }
    // The block above ends the writer's life: TIFFClose flushes the strip and the directory into
    // file, and without it there would be nothing to read back.
    TiffHandle tif = Open(file, "rm");
    if (!tif) throw std::runtime_error("G4: cannot read the coded strip back");
    const tmsize_t size = TIFFRawStripSize(tif.get(), 0);
    std::vector<uint8_t> strip(size > 0 ? size_t(size) : 0);
    if (size <= 0 || TIFFReadRawStrip(tif.get(), 0, strip.data(), size) != size)
        throw std::runtime_error("G4: cannot read the coded strip back");
    return strip;
}

}  // namespace jpm::pdf
