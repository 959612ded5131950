// SPDX-License-Identifier: MIT
#include "StripDeflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace cli {
namespace {

// Enough input that handing it to another thread is worth the while: one
// of the TIFF writer's strips of about 256 KiB.
constexpr size_t kLeastBatchBytes = size_t{128} << 10;

// libdeflate compresses a strip, all of it in memory, in well under half
// zlib's time at the same level, and smaller.
struct CompressorEnd {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorEnd>;

std::vector<uint8_t> DeflateStrip(std::span<const uint8_t> strip, libdeflate_compressor* compressor) {
    std::vector<uint8_t> stream(libdeflate_zlib_compress_bound(compressor, strip.size()));
    const size_t size =
        libdeflate_zlib_compress(compressor, strip.data(), strip.size(), stream.data(), stream.size());
    // libdeflate returns 0 when the output does not fit, which the bound above is there to
    // prevent.
    if (size == 0) throw std::runtime_error("deflate failed");
    stream.resize(size);
    return stream;
}

// The horizontal predictor on whole rows, in place: each sample less the
// same sample of the pixel before, modulo 256, from the row's end back.
void DifferenceRows(std::vector<uint8_t>& rows, size_t rowBytes, size_t samples) {
    for (size_t start = 0; start + rowBytes <= rows.size(); start += rowBytes) {
        uint8_t* row = rows.data() + start;
        for (size_t i = rowBytes; i-- > samples;) row[i] = static_cast<uint8_t>(row[i] - row[i - samples]);
    }
}

std::vector<std::vector<uint8_t>> DeflateBatch(std::vector<uint8_t> batch, size_t stripBytes,
                                               int level, size_t predictedRowBytes, size_t samples) {
    if (predictedRowBytes != 0) DifferenceRows(batch, predictedRowBytes, samples);
    const Compressor compressor(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::runtime_error("deflate: out of memory");
    std::vector<std::vector<uint8_t>> streams;
    for (size_t at = 0; at < batch.size(); at += stripBytes)
        streams.push_back(DeflateStrip(
            std::span(batch).subspan(at, std::min(stripBytes, batch.size() - at)), compressor.get()));
    return streams;
}

}  // namespace

StripDeflate::StripDeflate(int level, size_t stripBytes, Sink sink, size_t threads,
                           uint64_t expectedBytes, size_t predictedRowBytes, size_t samplesPerPixel)
    : level_(level), stripBytes_(std::max<size_t>(stripBytes, 1)),
      batchBytes_((kLeastBatchBytes + stripBytes_ - 1) / stripBytes_ * stripBytes_),
      mostInFlight_(ThreadsForInput(threads, batchBytes_, expectedBytes) + 1),
      predictedRowBytes_(predictedRowBytes), samplesPerPixel_(std::max<size_t>(samplesPerPixel, 1)),
      sink_(std::move(sink)), threads_(mostInFlight_ - 1) {
    // Strips, and so batches, hold whole rows.
    if (predictedRowBytes_ != 0 && stripBytes_ % predictedRowBytes_ != 0)
        throw std::logic_error("deflate: predicted strips must hold whole rows");
    batch_.reserve(batchBytes_);
}

StripDeflate::~StripDeflate() {
    for (auto& streams : inFlight_) streams.wait();
}

void StripDeflate::Write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const size_t take = std::min(bytes.size(), batchBytes_ - batch_.size());
        batch_.insert(batch_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (batch_.size() == batchBytes_) Dispatch();
    }
}

void StripDeflate::Finish() {
    // An empty batch is not sent, so input that ends on a batch boundary gets no extra empty
    // strip.
    if (!batch_.empty()) Dispatch();
    while (!inFlight_.empty()) {
        Streams streams = TakeOldest();
        Emit(std::move(streams));
    }
}

void StripDeflate::Dispatch() {
    std::vector<uint8_t> input;
    input.swap(batch_);
    batch_.reserve(batchBytes_);
    auto batch = std::make_shared<std::vector<uint8_t>>(std::move(input));
    inFlight_.push_back(threads_.Run<Streams>(
        [batch, stripBytes = stripBytes_, level = level_, rowBytes = predictedRowBytes_,
         samples = samplesPerPixel_] {
            return DeflateBatch(std::move(*batch), stripBytes, level, rowBytes, samples);
        }));
    while (inFlight_.size() >= mostInFlight_) {
        Streams streams = TakeOldest();
        Emit(std::move(streams));
    }
}

// Out of the queue before its result is taken: a chunk that failed leaves
// no spent future for the destructor to wait on.
StripDeflate::Streams StripDeflate::TakeOldest() {
    auto oldest = std::move(inFlight_.front());
    inFlight_.pop_front();
    return oldest.get();
}

void StripDeflate::Emit(Streams streams) {
    for (const auto& stream : streams) sink_(nextStrip_++, stream);
}

}  // namespace cli
