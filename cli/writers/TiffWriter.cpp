// SPDX-License-Identifier: MIT
// TIFF through libtiff, one directory per page, in strips of about 256 KiB.
// Bilevel pages are CCITT G4 with a set bit for black (min-is-white) and the
// others deflate, unless another coding is asked for. Deflate strips are
// compressed on all cores and stored as they are; the other codings go
// through libtiff's codecs row by row. Every page carries its PageNumber.
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FdOutput.h"
#include "ImageWriter.h"
#include "StripDeflate.h"

namespace cli {
namespace {

// libdeflate's level 5 on strips of 256 KiB comes within 5 % of what
// libvips writes (zlib at 6, strips of 128 rows) on the benchmark pages, in
// two thirds of the time of its level 6; at 4, or at 5 on strips of 64 KiB,
// the mixed A4 page came out 5-6 % larger.
constexpr int kDefaultDeflateLevel = 5;
constexpr size_t kStripBytes = 256 * 1024;

uint32_t RowsPerStrip(const PageShape& shape) {
    const size_t rowBytes = std::max<size_t>(PackedRowBytes(shape), 1);
    return static_cast<uint32_t>(std::clamp<size_t>(kStripBytes / rowBytes, 1, size_t(shape.height)));
}

// TIFF PageNumber holds 16-bit numbers; a total it cannot hold is unknown (0).
uint16_t PageTotal(uint32_t count) { return count <= 0xFFFF ? static_cast<uint16_t>(count) : 0; }

int KeepMessage(TIFF*, void* userData, const char*, const char* format, va_list arguments) {
    auto* message = static_cast<std::string*>(userData);
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (message->empty()) *message = text;
    return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff reads back what it wrote to link the pages.
bool SeeksAndReads(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDWR && ::lseek(fd, 0, SEEK_CUR) >= 0;
}

// Descriptor that libtiff owns and closes: a duplicate of the caller's, or
// an unnamed temporary file when the caller's cannot serve (a pipe, or
// standard output redirected write-only).
class TiffTarget {
public:
    explicit TiffTarget(int fd) : destination_(fd) {
        if (SeeksAndReads(fd)) {
            tiffFd_ = ::dup(fd);
        } else {
            spool_ = std::tmpfile();
            if (spool_) tiffFd_ = ::dup(fileno(spool_));
        }
        if (tiffFd_ < 0) throw WriteError(std::strerror(errno));
    }
    ~TiffTarget() {
        if (spool_) std::fclose(spool_);
    }
    TiffTarget(const TiffTarget&) = delete;
    TiffTarget& operator=(const TiffTarget&) = delete;

    int TiffDescriptor() const { return tiffFd_; }

    // After libtiff closed its descriptor: copies a spooled file out.
    void Deliver() {
        if (!spool_) return;
        const int spoolFd = fileno(spool_);
        if (::lseek(spoolFd, 0, SEEK_SET) < 0) throw WriteError(std::strerror(errno));
        FdOutput output(destination_);
        std::vector<uint8_t> chunk(1 << 16);
        for (;;) {
            const ssize_t got = ::read(spoolFd, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw WriteError(std::strerror(errno));
            if (got == 0) break;
            output.Write(std::span(chunk.data(), static_cast<size_t>(got)));
        }
        output.Flush();
    }

private:
    int destination_;
    std::FILE* spool_ = nullptr;
    int tiffFd_ = -1;
};

class TiffWriter final : public ImageWriter {
public:
    TiffWriter(int fd, const WriterOptions& options)
        : target_(fd), level_(options.compression < 0 ? kDefaultDeflateLevel : options.compression),
          coding_(options.tiffCoding), pageTotal_(PageTotal(options.pageCount)),
          deflateThreads_(options.deflateThreads) {
        if (level_ > 9) {
            ::close(target_.TiffDescriptor());
            throw WriteError("TIFF deflate level goes from 0 to 9");
        }
        TIFFOpenOptions* openOptions = TIFFOpenOptionsAlloc();
        if (openOptions) {
            TIFFOpenOptionsSetErrorHandlerExtR(openOptions, KeepMessage, &message_);
            TIFFOpenOptionsSetWarningHandlerExtR(openOptions, IgnoreWarning, nullptr);
        }
        tiff_ = TIFFFdOpenExt(target_.TiffDescriptor(), "output", "w", openOptions);
        TIFFOpenOptionsFree(openOptions);
        if (!tiff_) {
            ::close(target_.TiffDescriptor());
            throw WriteError(message_.empty() ? "cannot start TIFF" : message_);
        }
    }

    ~TiffWriter() override {
        if (tiff_) TIFFClose(tiff_);
    }

    bool TakesSeveralPages() const override { return true; }

    void BeginPage(const PageShape& shape) override {
        if (shape.bitsPerPixel != 1 && shape.bitsPerPixel != 8 && shape.bitsPerPixel != 24)
            throw WriteError("TIFF writer takes 1, 8 or 24 bits per pixel");
        shape_ = shape;
        nextRow_ = 0;
        row_.assign(PackedRowBytes(shape), 0);
        const bool bilevel = shape.bitsPerPixel == 1;
        bool ok = TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(shape.width)) &&
                  TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(shape.height)) &&
                  TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8) &&
                  TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, shape.bitsPerPixel == 24 ? 3 : 1) &&
                  TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(tiff_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
                  TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC,
                               bilevel                     ? PHOTOMETRIC_MINISWHITE
                               : shape.bitsPerPixel == 24 ? PHOTOMETRIC_RGB
                                                          : PHOTOMETRIC_MINISBLACK);
        ok = ok && SetCoding(bilevel);
        const uint32_t rowsPerStrip = RowsPerStrip(shape);
        ok = ok && TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        ok = ok && pageIndex_ < 0xFFFF &&
             TIFFSetField(tiff_, TIFFTAG_PAGENUMBER, pageIndex_, pageTotal_);
        if (shape.xDpi && shape.yDpi) {
            ok = ok && TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
                 TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, static_cast<float>(shape.xDpi)) &&
                 TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, static_cast<float>(shape.yDpi));
        }
        Check(ok);
        strips_.reset();
        // Raw strips are stored as given, so the strips take each row's
        // differences themselves.
        if (Deflates(bilevel))
            strips_.emplace(DeflateLevel(), rowsPerStrip * row_.size(),
                            [this](uint32_t strip, std::span<const uint8_t> stream) {
                                const auto size = static_cast<tmsize_t>(stream.size());
                                Check(TIFFWriteRawStrip(tiff_, strip, const_cast<uint8_t*>(stream.data()),
                                                        size) == size);
                            },
                            deflateThreads_, uint64_t(row_.size()) * uint64_t(shape.height),
                            bilevel ? 0 : row_.size(), shape.bitsPerPixel / 8);
    }

    // Rows for libtiff's codecs are copied first: they may work on the
    // scanline buffer in place.
    void WriteRow(std::span<const uint8_t> row) override {
        if (row.size() < row_.size()) throw WriteError("row shorter than the page");
        if (nextRow_ >= static_cast<uint32_t>(shape_.height)) throw WriteError("more rows than the page");
        if (strips_) {
            strips_->Write(row.first(row_.size()));
            ++nextRow_;
            return;
        }
        std::memcpy(row_.data(), row.data(), row_.size());
        Check(TIFFWriteScanline(tiff_, row_.data(), nextRow_++, 0) == 1);
    }

    void EndPage() override {
        if (nextRow_ != static_cast<uint32_t>(shape_.height)) throw WriteError("page ended early");
        if (strips_) strips_->Finish();
        strips_.reset();
        Check(TIFFWriteDirectory(tiff_) == 1);
        ++pageIndex_;
    }

    void Finish() override {
        TIFF* tiff = std::exchange(tiff_, nullptr);
        // TIFFClose flushes and closes libtiff's descriptor; a failed flush
        // shows up only as a message.
        const bool flushed = TIFFFlush(tiff) == 1;
        TIFFClose(tiff);
        Check(flushed);
        target_.Deliver();
    }

private:
    void Check(bool ok) {
        if (!ok) throw WriteError(message_.empty() ? "TIFF error" : message_);
    }

    bool SetCoding(bool bilevel) {
        switch (coding_) {
        case TiffCoding::None: return TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        case TiffCoding::Lzw:
            // The horizontal predictor helps continuous tone; bits gain nothing.
            return TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
                   (bilevel || TIFFSetField(tiff_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL));
        case TiffCoding::G4:
            if (!bilevel) throw WriteError("G4 takes bilevel pages only");
            return TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        case TiffCoding::Default:
            if (bilevel) return TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            break;
        case TiffCoding::Deflate: break;
        }
        // Continuous tone deflates smaller as differences between neighbours.
        return TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
               TIFFSetField(tiff_, TIFFTAG_ZIPQUALITY, DeflateLevel()) &&
               (bilevel || TIFFSetField(tiff_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL));
    }

    bool Deflates(bool bilevel) const {
        return coding_ == TiffCoding::Deflate || (coding_ == TiffCoding::Default && !bilevel);
    }

    // Level 0 is taken as the fastest coding, not as stored blocks.
    int DeflateLevel() const { return level_ == 0 ? 1 : level_; }

    TiffTarget target_;
    int level_;
    TiffCoding coding_;
    uint16_t pageTotal_;
    uint16_t pageIndex_ = 0;
    std::string message_;
    TIFF* tiff_ = nullptr;
    PageShape shape_;
    std::vector<uint8_t> row_;
    uint32_t nextRow_ = 0;
    std::optional<StripDeflate> strips_;
    uint32_t deflateThreads_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakeTiffWriter(int fd, const WriterOptions& options) {
    return std::make_unique<TiffWriter>(fd, options);
}

}  // namespace cli
