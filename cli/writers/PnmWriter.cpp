// PBM (P4), PGM (P5) and PPM (P6) by hand: a text header, then packed rows.
// Several pages follow one another in one stream, as the formats allow.
#include <string>

#include "FdOutput.h"
#include "ImageWriter.h"

namespace cli {
namespace {

class PnmWriter final : public ImageWriter {
public:
    explicit PnmWriter(int fd) : output_(fd) {}

    bool TakesSeveralPages() const override { return true; }

    void BeginPage(const PageShape& shape) override {
        shape_ = shape;
        const char* magic = shape.bitsPerPixel == 1 ? "P4" : shape.bitsPerPixel == 8 ? "P5" : "P6";
        if (shape.bitsPerPixel != 1 && shape.bitsPerPixel != 8 && shape.bitsPerPixel != 24)
            throw WriteError("PNM takes 1, 8 or 24 bits per pixel");
        std::string header = std::string(magic) + "\n" + std::to_string(shape.width) + " " +
                             std::to_string(shape.height) + "\n";
        if (shape.bitsPerPixel != 1) header += "255\n";
        output_.Write(std::span(reinterpret_cast<const uint8_t*>(header.data()), header.size()));
    }

    // P4 also uses a set bit for black, so rows go out as they come.
    void WriteRow(std::span<const uint8_t> row) override {
        if (row.size() < PackedRowBytes(shape_)) throw WriteError("row shorter than the page");
        output_.Write(row.first(PackedRowBytes(shape_)));
    }

    void EndPage() override {}
    void Finish() override { output_.Flush(); }

private:
    FdOutput output_;
    PageShape shape_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePnmWriter(int fd) { return std::make_unique<PnmWriter>(fd); }

}  // namespace cli
