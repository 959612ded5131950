// The reader library behind the Python extension: today the loader's C++
// interface (toolkit/FilterHost.h).
#include "Adapter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "toolkit/FilterHost.h"

namespace jpmpy {
namespace {

[[noreturn]] void Raise(const jpm::Error& error) { throw Failure(error.status, error.message); }

uint32_t RenderDepth(uint32_t bitsPerPixel) {
    if (bitsPerPixel <= 1) return 1;
    if (bitsPerPixel <= 8) return 8;
    return 24;
}

// One library row into one canvas row: bilevel rows arrive packed, most
// significant bit first, with a set bit for black.
void CopyRow(const jpm::Row& row, const Canvas& canvas) {
    uint8_t* out = canvas.pixels + size_t(row.index) * canvas.rowBytes;
    if (canvas.depth != 1) {
        std::memcpy(out, row.bytes.data(), size_t(canvas.width) * (canvas.depth / 8));
        return;
    }
    const uint8_t white = canvas.bilevelLevels ? 255 : 1;
    for (uint32_t x = 0; x < canvas.width; ++x)
        out[x] = (row.bytes[x / 8] & (0x80u >> (x % 8))) ? 0 : white;
}

bool RowFits(const jpm::Row& row, const Canvas& canvas) {
    const size_t needed = canvas.depth == 1 ? (size_t(canvas.width) + 7) / 8
                                            : size_t(canvas.width) * (canvas.depth / 8);
    return row.index >= 0 && uint32_t(row.index) < canvas.height &&
           uint32_t(row.width) == canvas.width && row.bitsPerPixel == canvas.depth &&
           row.bytes.size() >= needed;
}

std::filesystem::path SpillToTemporaryFile(std::span<const uint8_t> bytes) {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/jpm-python-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot make a temporary file");
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t step = write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) {
            const int error = step < 0 ? errno : EIO;
            close(fd);
            unlink(name.c_str());
            throw std::system_error(error, std::generic_category(), "cannot write a temporary file");
        }
        written += size_t(step);
    }
    close(fd);
    return name;
}

}  // namespace

void Configure(int decoderThreads, int64_t maxMemory, int64_t maxPixels) {
    jpm::Settings settings;
    if (decoderThreads >= 0) settings.decoderThreads = decoderThreads;
    if (maxMemory >= 0) settings.maxMemory = uint64_t(maxMemory);
    if (maxPixels >= 0) settings.maxPixels = uint64_t(maxPixels);
    jpm::Configure(settings);
}

// A library document borrowed from the pool for one call.
class Source::Lease {
public:
    explicit Lease(Source& source) : source_(source), document_(source.Borrow()) {}
    ~Lease() { source_.GiveBack(std::move(document_)); }
    jpm::Document& operator*() { return *document_; }
    jpm::Document* operator->() { return document_.get(); }

private:
    Source& source_;
    std::unique_ptr<jpm::Document> document_;
};

Source::Source(std::filesystem::path path, bool temporary)
    : path_(std::move(path)), temporary_(temporary) {}

Source::~Source() {
    idle_.clear();
    if (temporary_) unlink(path_.c_str());
}

std::shared_ptr<Source> Source::FromPath(const std::filesystem::path& path) {
    std::shared_ptr<Source> source(new Source(path, false));
    Lease document(*source);
    const auto info = document->Info(1);
    if (!info) Raise(info.error());
    source->pageCount_ = info->pageCount;
    return source;
}

std::shared_ptr<Source> Source::FromBytes(std::span<const uint8_t> bytes) {
    std::shared_ptr<Source> source(new Source(SpillToTemporaryFile(bytes), true));
    Lease document(*source);
    const auto info = document->Info(1);
    if (!info) Raise(info.error());
    source->pageCount_ = info->pageCount;
    return source;
}

std::unique_ptr<jpm::Document> Source::Borrow() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto document = std::move(idle_.back());
            idle_.pop_back();
            return document;
        }
    }
    auto opened = jpm::Document::Open(path_);
    if (!opened) Raise(opened.error());
    return std::make_unique<jpm::Document>(std::move(opened.value()));
}

void Source::GiveBack(std::unique_ptr<jpm::Document> document) {
    if (!document) return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(document));
}

PageShape Source::Describe(uint32_t page) {
    // The library takes the last page for any number beyond it.
    if (page < 1 || page > pageCount_) Raise(jpm::ErrorFor(jpm::kPageNotFound));
    Lease document(*this);
    const auto info = document->Info(page);
    if (!info) Raise(info.error());
    return PageShape{info->width,       info->height, info->bitsPerPixel, RenderDepth(info->bitsPerPixel),
                     info->xResolution, info->yResolution};
}

void Source::Render(uint32_t page, const Canvas& canvas) {
    if (page < 1 || page > pageCount_) Raise(jpm::ErrorFor(jpm::kPageNotFound));
    if (canvas.depth != 1 && canvas.depth != 8 && canvas.depth != 24) Raise(jpm::ErrorFor(jpm::kBadArgument));
    Lease document(*this);
    const jpm::RowSink sink = [&canvas](const jpm::Row& row) {
        if (!RowFits(row, canvas)) return false;
        CopyRow(row, canvas);
        return true;
    };
    const auto done = document->Render(page, int32_t(canvas.width), int32_t(canvas.height),
                                       int32_t(canvas.depth), sink);
    if (!done) Raise(done.error());
}

bool Source::Thumbnail(uint32_t page, bool bilevelLevels, Picture& picture) {
    if (page < 1 || page > pageCount_) Raise(jpm::ErrorFor(jpm::kPageNotFound));
    Lease document(*this);
    jpm::Bitmap bitmap;
    if (const auto stamped = document->Stamp(page, bitmap); !stamped) {
        if (stamped.error().status == jpm::kNoThumbnail) return false;
        Raise(stamped.error());
    }
    const HostBitmap& record = bitmap.record();
    picture.width = uint32_t(record.width);
    picture.height = uint32_t(record.height);
    picture.depth = RenderDepth(record.bitsPerPixel);
    if (picture.depth != record.bitsPerPixel) Raise(jpm::ErrorFor(jpm::kBadArgument));
    const size_t rowBytes = size_t(picture.width) * (picture.depth == 24 ? 3 : 1);
    picture.pixels.assign(rowBytes * picture.height, 0);
    const Canvas canvas{picture.pixels.data(), rowBytes, picture.width, picture.height, picture.depth,
                        bilevelLevels};
    const auto copied = jpm::ForEachRow(bitmap, [&canvas](const jpm::Row& row) {
        if (!RowFits(row, canvas)) return false;
        CopyRow(row, canvas);
        return true;
    });
    if (!copied) Raise(copied.error());
    return true;
}

}  // namespace jpmpy
