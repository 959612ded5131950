// Image writers that take a page one row at a time, as the filter delivers
// it, and never hold more than a row. Failures throw WriteError.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace cli {

enum class ImageFormat { Png, Tiff, Pnm };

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

struct WriterOptions {
    int compression = -1;  // format's own scale; -1 its fast default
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
std::unique_ptr<ImageWriter> MakePnmWriter(int fd);
std::unique_ptr<ImageWriter> MakeWriter(ImageFormat format, int fd, const WriterOptions& options);

}  // namespace cli
