// SPDX-License-Identifier: MIT
// PNG through libpng, row by row. libpng reports errors by longjmp, so each
// call into it runs inside a frame of its own that holds nothing to destroy,
// and the error becomes a WriteError once that frame is left.
// At the fast levels libpng writes the header only: the rows are filtered
// here and deflated on all cores, and the image data and the end chunk are
// written as chunks of our own.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FdOutput.h"
#include "ImageWriter.h"
#include "ParallelDeflate.h"

namespace cli {
namespace {

constexpr int kFastLevel = 2;

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FdOutput* output = nullptr;
    std::string error;  // set before libpng longjmps
};

void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    if (state->error.empty()) state->error = message ? message : "PNG error";
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    // The jump out happens after the handler is left, never from inside it.
    try {
        state->output->Write(std::span<const uint8_t>(data, length));
        return;
    } catch (const std::exception& error) {
        state->error = error.what();
    }
    png_error(png, "write failed");
}

void OnFlush(png_structp) {}

struct HeaderArguments {
    const PageShape* shape;
    int level;
};

// The fast levels use the sub filter (none on 1-bit rows) and deflate in
// parallel; the others let libpng choose filters row by row.
bool FastLevel(int level) { return level <= 3; }

bool WriteHeader(PngState& state, const HeaderArguments& arguments) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    const PageShape& shape = *arguments.shape;
    const int colourType = shape.bitsPerPixel == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    const int depth = shape.bitsPerPixel == 1 ? 1 : 8;
    png_set_IHDR(state.png, state.info, static_cast<png_uint_32>(shape.width),
                 static_cast<png_uint_32>(shape.height), depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (shape.xDpi && shape.yDpi)
        png_set_pHYs(state.png, state.info, static_cast<png_uint_32>(shape.xDpi / 0.0254 + 0.5),
                     static_cast<png_uint_32>(shape.yDpi / 0.0254 + 0.5), PNG_RESOLUTION_METER);
    png_set_compression_level(state.png, arguments.level);
    if (FastLevel(arguments.level)) {
        png_write_info(state.png, state.info);
        return true;
    }
    // At the fast levels the sub filter alone gains most of what filtering
    // gives on scanned pages, for a fraction of the search.
    png_set_filter(state.png, 0,
                   shape.bitsPerPixel == 1 ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    png_write_info(state.png, state.info);
    // Our 1-bit rows mark black with a set bit; PNG grey marks white.
    if (depth == 1) png_set_invert_mono(state.png);
    return true;
}

void WriteChunk(FdOutput& output, const char (&type)[5], std::span<const uint8_t> data) {
    const auto length = static_cast<uint32_t>(data.size());
    const uint8_t head[8] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 8),  static_cast<uint8_t>(length),
                             static_cast<uint8_t>(type[0]),      static_cast<uint8_t>(type[1]),
                             static_cast<uint8_t>(type[2]),      static_cast<uint8_t>(type[3])};
    uLong crc = crc32(0, head + 4, 4);
    // zlib answers 0 for a null buffer, and an empty span's data may be null.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    const uint8_t tail[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                             static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    output.Write(head);
    output.Write(data);
    output.Write(tail);
}

// Each byte less the byte a pixel before it, sixteen at a time.
template <size_t Step>
void SubFilter(const uint8_t* __restrict row, size_t bytes, uint8_t* __restrict filtered) {
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    const size_t first = std::min(Step, bytes);
    for (size_t i = 0; i < first; ++i) filtered[i] = row[i];
    size_t i = first;
    for (; i + 16 <= bytes; i += 16) {
        Bytes16 now, before;
        std::memcpy(&now, row + i, 16);
        std::memcpy(&before, row + i - Step, 16);
        const Bytes16 difference = now - before;
        std::memcpy(filtered + i, &difference, 16);
    }
    for (; i < bytes; ++i) filtered[i] = static_cast<uint8_t>(row[i] - row[i - Step]);
}

// A row as PNG stores it: its filter type, then the filtered bytes. 1-bit
// rows are inverted (PNG grey 0 is black) and left unfiltered.
void FilterRow(const uint8_t* __restrict row, size_t bytes, uint32_t bitsPerPixel,
               uint8_t* __restrict out) {
    if (bitsPerPixel == 1) {
        out[0] = PNG_FILTER_VALUE_NONE;
        for (size_t i = 0; i < bytes; ++i) out[i + 1] = static_cast<uint8_t>(~row[i]);
        return;
    }
    out[0] = PNG_FILTER_VALUE_SUB;
    if (bitsPerPixel == 24)
        SubFilter<3>(row, bytes, out + 1);
    else
        SubFilter<1>(row, bytes, out + 1);
}

bool WriteOneRow(PngState& state, const uint8_t* row) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_write_row(state.png, row);
    return true;
}

bool WriteEnd(PngState& state) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_write_end(state.png, state.info);
    return true;
}

class PngWriter final : public ImageWriter {
public:
    PngWriter(int fd, const WriterOptions& options)
        : output_(fd), level_(options.compression < 0 ? kFastLevel : options.compression),
          deflateThreads_(options.deflateThreads) {
        if (level_ > 9) throw WriteError("PNG compression goes from 0 to 9");
        state_.output = &output_;
        state_.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state_, OnError, OnWarning);
        if (state_.png) state_.info = png_create_info_struct(state_.png);
        if (!state_.info) {
            png_destroy_write_struct(&state_.png, nullptr);
            throw WriteError("out of memory for PNG");
        }
        png_set_write_fn(state_.png, &state_, OnWrite, OnFlush);
    }

    ~PngWriter() override { png_destroy_write_struct(&state_.png, &state_.info); }

    bool TakesSeveralPages() const override { return false; }

    void BeginPage(const PageShape& shape) override {
        if (started_) throw WriteError("PNG holds one page");
        if (shape.bitsPerPixel != 1 && shape.bitsPerPixel != 8 && shape.bitsPerPixel != 24)
            throw WriteError("PNG writer takes 1, 8 or 24 bits per pixel");
        started_ = true;
        shape_ = shape;
        Check(WriteHeader(state_, {&shape_, level_}));
        if (FastLevel(level_)) {
            const size_t bytes = PackedRowBytes(shape);
            const uint32_t depth = shape.bitsPerPixel;
            DeflateRows rows{bytes, bytes + 1, [bytes, depth](const uint8_t* row, uint8_t* out) {
                                           FilterRow(row, bytes, depth, out);
                                       }};
            deflate_.emplace(
                level_,
                [this](std::span<const uint8_t> data) { WriteChunk(output_, "IDAT", data); },
                deflateThreads_, std::move(rows), uint64_t(bytes) * uint64_t(shape.height));
        }
    }

    void WriteRow(std::span<const uint8_t> row) override {
        const size_t bytes = PackedRowBytes(shape_);
        if (row.size() < bytes) throw WriteError("row shorter than the page");
        if (!deflate_) {
            Check(WriteOneRow(state_, row.data()));
            return;
        }
        deflate_->Write(row.first(bytes));
    }

    void EndPage() override {
        if (!deflate_) {
            Check(WriteEnd(state_));
            return;
        }
        deflate_->Finish();
        deflate_.reset();
        WriteChunk(output_, "IEND", {});
    }

    void Finish() override { output_.Flush(); }

private:
    void Check(bool ok) {
        if (!ok) throw WriteError(state_.error.empty() ? "PNG error" : state_.error);
    }

    FdOutput output_;
    int level_;
    PngState state_;
    PageShape shape_;
    bool started_ = false;
    std::optional<ParallelDeflate> deflate_;
    uint32_t deflateThreads_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePngWriter(int fd, const WriterOptions& options) {
    return std::make_unique<PngWriter>(fd, options);
}

}  // namespace cli
