// SPDX-License-Identifier: MIT
// PBM (P4), PGM (P5) and PPM (P6) by hand: a text header, then packed rows.
// Several pages follow one another in one stream, as the formats allow. A
// type asked for by the output's name takes every page: grey widens to
// colour, colour narrows to grey by luma, and to black and white at half
// the luma range.
#include <algorithm>
#include <string>
#include <vector>

#include "FdOutput.h"
#include "ImageWriter.h"

namespace cli {
namespace {

uint8_t Luma(const uint8_t* rgb) {
    return static_cast<uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

// The level of pixel x of a packed row, 0 black to 255 white.
uint8_t LevelAt(std::span<const uint8_t> row, uint32_t bitsPerPixel, size_t x) {
    if (bitsPerPixel == 1) return (row[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
    if (bitsPerPixel == 8) return row[x];
    return Luma(&row[3 * x]);
}

void ConvertRow(std::span<const uint8_t> row, uint32_t from, uint32_t to, size_t width,
                std::vector<uint8_t>& out) {
    std::fill(out.begin(), out.end(), 0);
    for (size_t x = 0; x < width; ++x) {
        if (to == 24 && from == 24) {
            std::copy_n(&row[3 * x], 3, &out[3 * x]);
        } else if (to == 24) {
            const uint8_t level = LevelAt(row, from, x);
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = level;
        } else if (to == 8) {
            out[x] = LevelAt(row, from, x);
        } else if (LevelAt(row, from, x) < 128) {
            out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
}

// A page of this much goes out while its later rows are made; smaller ones
// are written by the thread that makes them.
constexpr uint64_t kWrittenBehindBytes = uint64_t{4} << 20;

class PnmWriter final : public ImageWriter {
public:
    PnmWriter(int fd, const WriterOptions& options) : output_(fd), depth_(options.pnmDepth) {
        if (depth_ != 0 && depth_ != 1 && depth_ != 8 && depth_ != 24)
            throw WriteError("PNM takes 1, 8 or 24 bits per pixel");
    }

    bool TakesSeveralPages() const override { return true; }

    void BeginPage(const PageShape& shape) override {
        if (shape.bitsPerPixel != 1 && shape.bitsPerPixel != 8 && shape.bitsPerPixel != 24)
            throw WriteError("PNM takes 1, 8 or 24 bits per pixel");
        shape_ = shape;
        written_ = shape;
        if (PackedRowBytes(shape) * static_cast<uint64_t>(shape.height) >= kWrittenBehindBytes) output_.WriteBehind();
        if (depth_ != 0) written_.bitsPerPixel = depth_;
        converted_.assign(written_.bitsPerPixel == shape.bitsPerPixel ? 0 : PackedRowBytes(written_), 0);
        const char* magic = written_.bitsPerPixel == 1 ? "P4" : written_.bitsPerPixel == 8 ? "P5" : "P6";
        std::string header = std::string(magic) + "\n" + std::to_string(shape.width) + " " +
                             std::to_string(shape.height) + "\n";
        if (written_.bitsPerPixel != 1) header += "255\n";
        output_.Write(std::span(reinterpret_cast<const uint8_t*>(header.data()), header.size()));
    }

    // P4 also uses a set bit for black, so rows of the page's own type go
    // out as they come.
    void WriteRow(std::span<const uint8_t> row) override {
        if (row.size() < PackedRowBytes(shape_)) throw WriteError("row shorter than the page");
        if (converted_.empty()) {
            output_.Write(row.first(PackedRowBytes(shape_)));
            return;
        }
        ConvertRow(row, shape_.bitsPerPixel, written_.bitsPerPixel, static_cast<size_t>(shape_.width),
                   converted_);
        output_.Write(converted_);
    }

    void EndPage() override {}
    void Finish() override { output_.Flush(); }

private:
    FdOutput output_;
    uint32_t depth_;
    PageShape shape_;
    PageShape written_;
    std::vector<uint8_t> converted_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePnmWriter(int fd, const WriterOptions& options) {
    return std::make_unique<PnmWriter>(fd, options);
}

}  // namespace cli
