// SPDX-License-Identifier: MIT
// Baseline JPEG through libjpeg-turbo, a row at a time: colour pages as
// YCbCr, grey and bilevel pages as one grey component (bilevel widened to
// 0 and 255), the resolution in the JFIF header. One page per file.
//
// libjpeg reports failures by calling error_exit, which jumps back to the
// setjmp of the small function that made the call; nothing with a
// destructor lives across one.
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <string>
#include <vector>

#include "FdOutput.h"
#include "ImageWriter.h"

namespace cli {
namespace {

// Drives libjpeg in the order Create, Start, WriteLine for each row, FinishCompress; each of these
// sets its own jump target and returns false on failure, which JpegWriter turns into a WriteError.
// Compressed bytes come back through the destination callbacks, which pass the buffer in JpegState
// on to FdOutput. The callbacks find that state through client_data. An error in the middle of a
// page releases the compressor, so the writer cannot continue after it.
constexpr int kDefaultQuality = 85;
constexpr size_t kBufferBytes = 64 * 1024;

struct JpegState {
    jpeg_compress_struct jpeg{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    // Valid only while the wrapper that set it is still running, so every wrapper sets it anew
    // before calling libjpeg.
    std::jmp_buf jump{};
    FdOutput* output = nullptr;
    std::vector<JOCTET> buffer;
    std::string error;  // why the last call failed
};

JpegState& StateOf(j_common_ptr jpeg) { return *static_cast<JpegState*>(jpeg->client_data); }

[[noreturn]] void OnError(j_common_ptr jpeg) {
    // A plain array, since longjmp would skip a string's destructor.
    char words[JMSG_LENGTH_MAX];
    (*jpeg->err->format_message)(jpeg, words);
    JpegState& state = StateOf(jpeg);
    // The first text wins: Pass stores the reason a write failed before it calls error_exit, and
    // libjpeg's own message must not replace it.
    if (state.error.empty()) state.error = words;
    std::longjmp(state.jump, 1);
}

// Drops the warnings and trace messages that libjpeg's standard handler could print to stderr.
void OnMessage(j_common_ptr, int) {}

void StartDestination(j_compress_ptr jpeg) {
    JpegState& state = StateOf(reinterpret_cast<j_common_ptr>(jpeg));
    state.destination.next_output_byte = state.buffer.data();
    state.destination.free_in_buffer = state.buffer.size();
}

// Hands `bytes` to the output; a failure leaves through error_exit after
// the exception is caught here.
void Pass(j_compress_ptr jpeg, size_t bytes) {
    JpegState& state = StateOf(reinterpret_cast<j_common_ptr>(jpeg));
    bool written = false;
    try {
        state.output->Write(std::span<const uint8_t>(state.buffer.data(), bytes));
        written = true;
    } catch (const std::exception& error) {
        state.error = error.what();
    }
    // Called outside the handler, because jumping out of a catch block would skip the end of the
    // exception's lifetime.
    if (!written) (*jpeg->err->error_exit)(reinterpret_cast<j_common_ptr>(jpeg));
}

boolean EmptyBuffer(j_compress_ptr jpeg) {
    JpegState& state = StateOf(reinterpret_cast<j_common_ptr>(jpeg));
    // libjpeg calls this when the buffer is full and expects all of it to be written, whatever
    // free_in_buffer says at that moment.
    Pass(jpeg, state.buffer.size());
    StartDestination(jpeg);
    return TRUE;
}

void EndDestination(j_compress_ptr jpeg) {
    JpegState& state = StateOf(reinterpret_cast<j_common_ptr>(jpeg));
    // Only the filled part goes out: with 65000 of 65536 bytes free, 536 are passed.
    Pass(jpeg, state.buffer.size() - state.destination.free_in_buffer);
}

bool Start(JpegState& state, const PageShape& shape, int quality) {
    // setjmp gives 0 when first called and 1 when OnError jumps back, so a failure anywhere below
    // returns false.
    if (setjmp(state.jump)) return false;
    jpeg_compress_struct& jpeg = state.jpeg;
    jpeg.image_width = static_cast<JDIMENSION>(shape.width);
    jpeg.image_height = static_cast<JDIMENSION>(shape.height);
    jpeg.input_components = shape.bitsPerPixel == 24 ? 3 : 1;
    jpeg.in_color_space = shape.bitsPerPixel == 24 ? JCS_RGB : JCS_GRAYSCALE;
    // Reads in_color_space to choose the stored components, so that is set before; it also resets
    // the densities, so those are set after.
    jpeg_set_defaults(&jpeg);
    // TRUE limits the quantization tables to 8-bit entries, which baseline JPEG requires at low
    // qualities.
    jpeg_set_quality(&jpeg, quality, TRUE);
    // JFIF densities are 16-bit: a larger resolution is not recorded.
    if (shape.xDpi && shape.yDpi && shape.xDpi <= 65535 && shape.yDpi <= 65535) {
        jpeg.write_JFIF_header = TRUE;
        // Unit 1 means dots per inch.
        jpeg.density_unit = 1;
        jpeg.X_density = static_cast<UINT16>(shape.xDpi);
        jpeg.Y_density = static_cast<UINT16>(shape.yDpi);
    }
    jpeg_start_compress(&jpeg, TRUE);
    return true;
}

bool WriteLine(JpegState& state, JSAMPROW row) {
    if (setjmp(state.jump)) return false;
    // A row beyond the image height is not an error to libjpeg: it takes 0 lines, and the
    // comparison turns that into false with no error text.
    return jpeg_write_scanlines(&state.jpeg, &row, 1) == 1;
}

bool FinishCompress(JpegState& state) {
    if (setjmp(state.jump)) return false;
    // Fails through error_exit when fewer rows than image_height were written.
    jpeg_finish_compress(&state.jpeg);
    return true;
}

bool Create(JpegState& state) {
    if (setjmp(state.jump)) return false;
    jpeg_create_compress(&state.jpeg);
    return true;
}

class JpegWriter final : public ImageWriter {
public:
    JpegWriter(int fd, const WriterOptions& options)
        : output_(fd), quality_(options.quality > 0 ? options.quality : kDefaultQuality) {
        if (quality_ > 100) throw WriteError("JPEG quality goes from 1 to 100");
        state_.output = &output_;
        state_.buffer.resize(kBufferBytes);
        // The error manager has to be in place before Create, which can already fail and report
        // through it.
        state_.jpeg.err = jpeg_std_error(&state_.errors);
        state_.errors.error_exit = OnError;
        state_.errors.emit_message = OnMessage;
        state_.jpeg.client_data = &state_;
        if (!Create(state_)) throw WriteError("cannot start a JPEG: " + state_.error);
        created_ = true;
        // Connected after Create, since jpeg_create_compress clears the struct except for err and
        // client_data and would lose dest.
        state_.destination.init_destination = StartDestination;
        state_.destination.empty_output_buffer = EmptyBuffer;
        state_.destination.term_destination = EndDestination;
        state_.jpeg.dest = &state_.destination;
    }

    ~JpegWriter() override {
        if (created_) jpeg_destroy_compress(&state_.jpeg);
    }

    // state_ holds pointers to its own members and to output_, so a copy would refer to the
    // original's. Declaring these also rules out moves.
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    bool TakesSeveralPages() const override { return false; }

    void BeginPage(const PageShape& shape) override {
        if (begun_) throw WriteError("a JPEG holds one page");
        if (shape.bitsPerPixel != 1 && shape.bitsPerPixel != 8 && shape.bitsPerPixel != 24)
            throw WriteError("JPEG takes 1, 8 or 24 bits per pixel");
        if (shape.width <= 0 || shape.height <= 0 || shape.width > JPEG_MAX_DIMENSION ||
            shape.height > JPEG_MAX_DIMENSION)
            throw WriteError("a JPEG is at most " + std::to_string(JPEG_MAX_DIMENSION) + " pixels on a side");
        begun_ = true;
        shape_ = shape;
        // One byte per pixel, not per packed byte; WriteRow takes its loop bound from this size.
        if (shape.bitsPerPixel == 1) levels_.resize(static_cast<size_t>(shape.width));
        if (!Start(state_, shape, quality_)) Fail("cannot write the JPEG header");
    }

    void WriteRow(std::span<const uint8_t> row) override {
        if (row.size() < PackedRowBytes(shape_)) throw WriteError("row shorter than the page");
        JSAMPROW samples = const_cast<JSAMPROW>(row.data());
        // Pixel 10 is in byte 1 at shift 5, so a byte of 0x20 there makes levels_[10] 0, which is
        // black.
        if (shape_.bitsPerPixel == 1) {
            // A set bit is black.
            for (size_t x = 0; x < levels_.size(); ++x)
                levels_[x] = (row[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
            samples = levels_.data();
        }
        if (!WriteLine(state_, samples)) Fail("cannot write a JPEG row");
    }

    // Nothing to do here: the end of the image is written by Finish.
    void EndPage() override {}

    void Finish() override {
        if (!begun_) throw WriteError("a JPEG needs a page");
        if (!FinishCompress(state_)) Fail("cannot complete the JPEG");
        // FinishCompress leaves its last bytes in output_, so the flush has to follow it.
        output_.Flush();
    }

private:
    [[noreturn]] void Fail(const char* what) {
        const std::string why = state_.error.empty() ? what : std::string(what) + ": " + state_.error;
        // The compressor cannot go on after an error: it is released now.
        jpeg_destroy_compress(&state_.jpeg);
        // Keeps the destructor from releasing the compressor a second time.
        created_ = false;
        throw WriteError(why);
    }

    FdOutput output_;
    int quality_;
    JpegState state_;
    bool created_ = false;
    bool begun_ = false;
    PageShape shape_;
    std::vector<JSAMPLE> levels_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakeJpegWriter(int fd, const WriterOptions& options) {
    return std::make_unique<JpegWriter>(fd, options);
}

}  // namespace cli
