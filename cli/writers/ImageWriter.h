// SPDX-License-Identifier: MIT
// Image writers that take a page one row at a time, as the filter delivers
// it, and never hold more than a row. Failures throw WriteError.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace cli {

enum class ImageFormat { Png, Tiff, Pnm, Jpeg };

struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Rows are packed top-down: 24-bit as R, G, B; 8-bit grey levels; 1-bit
// with the first pixel in the top bit and a set bit for black.
struct PageShape {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bitsPerPixel = 0;  // 1, 8 or 24
    uint32_t xDpi = 0;          // 0: not recorded
    uint32_t yDpi = 0;
};

inline size_t PackedRowBytes(const PageShape& shape) {
    return (static_cast<size_t>(shape.width) * shape.bitsPerPixel + 7) / 8;
}

// TIFF codings. By default bilevel pages are G4 and the others deflate.
enum class TiffCoding { Default, None, Lzw, Deflate, G4 };

struct WriterOptions {
    int compression = -1;  // deflate level 0-9; -1 the fast default
    TiffCoding tiffCoding = TiffCoding::Default;
    uint32_t pageCount = 0;  // pages the file will hold, for TIFF PageNumber; 0 unknown
    uint32_t pnmDepth = 0;   // PNM: 1, 8 or 24 bits whatever the page's; 0 the page's
    uint32_t deflateThreads = 0;  // PNG chunks or TIFF strip batches deflated at once; 0 one per core
    int quality = 0;              // JPEG 1-100; 0 the default (85)
};

class ImageWriter {
public:
    virtual ~ImageWriter() = default;
    // Only TIFF and PNM take more than one page.
    virtual bool TakesSeveralPages() const = 0;
    virtual void BeginPage(const PageShape& shape) = 0;
    // At least PackedRowBytes(shape) bytes; anything beyond is padding.
    virtual void WriteRow(std::span<const uint8_t> row) = 0;
    virtual void EndPage() = 0;
    // Completes the file; nothing is reliably written before it returns.
    virtual void Finish() = 0;
};

// Writes to `fd`, which stays the caller's. TIFF seeks; on a descriptor
// that cannot seek it goes through an unnamed temporary file.
std::unique_ptr<ImageWriter> MakePngWriter(int fd, const WriterOptions& options);
std::unique_ptr<ImageWriter> MakeTiffWriter(int fd, const WriterOptions& options);
std::unique_ptr<ImageWriter> MakePnmWriter(int fd, const WriterOptions& options = {});
std::unique_ptr<ImageWriter> MakeJpegWriter(int fd, const WriterOptions& options = {});
std::unique_ptr<ImageWriter> MakeWriter(ImageFormat format, int fd, const WriterOptions& options);

}  // namespace cli
