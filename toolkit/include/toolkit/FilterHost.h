// The host side of the JPM filter for applications: loads libfltjpm.so,
// builds the request records, owns the filter's cache and turns statuses
// into words.
//
// Documents are independent: several threads may each use their own
// Document at the same time. One Document is not to be shared between
// threads without a lock.
//
// This is the library's C++ interface (link libjpmhost: pkg-config jpm, or
// CMake JpmReader::jpm); toolkit/jpm.h is the same for C. A short use:
//
//   auto document = jpm::Document::Open("scan.jpm");
//   if (!document) return Fail(document.error());          // status and words
//   auto info = document->Info(1);                          // pages from 1
//   if (!info) return Fail(info.error());
//   auto done = document->Render(1, info->width, info->height, 24,
//                                [&](const jpm::Row& row) { return Write(row.bytes); });
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "HostRecords.h"

namespace jpm {

// The filter library could not be loaded or lacks an entry point. Not a
// filter or toolkit status.
inline constexpr int32_t kFilterUnavailable = -2001;
// The file name is not valid UTF-8 and cannot be handed to the filter.
inline constexpr int32_t kBadFileName = -2002;
// The row sink asked to stop; Render reports this status.
inline constexpr int32_t kStoppedBySink = -2003;
// A size, depth or buffer the caller passed cannot be used.
inline constexpr int32_t kBadArgument = -2010;
// The requested page lies beyond the document's page count.
inline constexpr int32_t kPageNotFound = -310;
inline constexpr int32_t kNoThumbnail = -65;

struct Error {
    int32_t status = 0;
    std::string message;
};

// Words for a filter, toolkit or loader status; "status N" for others.
std::string StatusWords(int32_t status);
inline Error ErrorFor(int32_t status) { return Error{status, StatusWords(status)}; }

// A value or the Error that prevented it.
template <typename T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

struct Done {};
using Status = Result<Done>;

// UTF-8 <-> UTF-16 for file names and texts crossing into the filter.
// Malformed input (overlong forms, surrogates in UTF-8, unpaired surrogates
// in UTF-16, truncated sequences) gives nothing.
bool Utf8ToUtf16(std::string_view text, std::u16string& out);
bool Utf16ToUtf8(std::u16string_view text, std::string& out);

// The four entry points of a loaded filter. Loaded once per process.
struct FilterEntryPoints {
    StatusCode (*info)(InfoRequest*) = nullptr;
    StatusCode (*load)(LoadRequest*) = nullptr;
    StatusCode (*getStamp)(StampRequest*) = nullptr;
    StatusCode (*freeData)(void*, uint32_t) = nullptr;
};

// Loads the filter on first use: `explicitPath` when given, otherwise
// libfltjpm.so in the folder libjpmhost.so was loaded from (where both are
// built and installed), then ../lib/libfltjpm.so from the running
// executable's directory, then
// libfltjpm.so beside it, then $JPM_FILTER. Later calls return the library
// loaded first, whatever path they name.
Result<const FilterEntryPoints*> LoadFilter(const std::filesystem::path& explicitPath = {});

// Process-wide settings for every Document; an empty field keeps the
// current value. Set them before rendering starts.
struct Settings {
    std::optional<int> decoderThreads;   // JPEG 2000 decoder threads; 0: one per core
    std::optional<uint64_t> maxMemory;   // bytes of blocks and bitmaps held at once
    std::optional<uint64_t> maxPixels;   // pixels of any one bitmap
};
void Configure(const Settings& settings);

struct PageInfo {
    uint32_t pageCount = 0;
    uint32_t page = 0;  // the page the filter selected, from 1
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
    std::string compression;
};

// One row as the filter delivers it: `bytes` holds the page bitmap's
// bytesPerLine bytes, top-down, 24-bit as R, G, B, 8-bit as levels, 1-bit
// with a set bit for black. Valid only during the call.
struct Row {
    std::span<const uint8_t> bytes;
    int32_t index = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bitsPerPixel = 0;
};
// Returns false to stop the delivery; Render then fails with kStoppedBySink.
using RowSink = std::function<bool(const Row&)>;

// A HostBitmap that releases its storage when it goes.
class Bitmap {
public:
    Bitmap();
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    HostBitmap& record() { return record_; }
    const HostBitmap& record() const { return record_; }
    bool hasStorage() const { return (record_.flags & kBitmapHasStorage) != 0; }
    void reset();

private:
    HostBitmap record_;
};

// Passes every row of a bitmap with storage to the sink, top-down.
Status ForEachRow(Bitmap& bitmap, const RowSink& sink);

// One JPM file and the filter's cached document for it.
class Document {
public:
    static Result<Document> Open(const std::filesystem::path& path);

    Document(Document&& other) noexcept;
    Document& operator=(Document&& other) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    // Parses the file for that page (the filter brings it into range) and
    // keeps the parsed document for the next Render.
    Result<PageInfo> Info(uint32_t page);
    // Renders the page at the target size and depth (1, 8 or 24), handing
    // each row to the sink as it is made. kCrop keeps the page's own scale
    // (a smaller target shows its top left part); kScale composes the whole
    // page at the target size.
    enum class Fit { kCrop, kScale };
    Status Render(uint32_t page, int32_t targetWidth, int32_t targetHeight, int32_t targetBits,
                  const RowSink& sink, Fit fit = Fit::kCrop);
    // Renders the page at its own size into `bitmap`, for work on the whole
    // page (scaling it down, say); the page then counts against the budget.
    Status RenderToBitmap(uint32_t page, int32_t targetBits, Bitmap& bitmap);
    // Loads the page's embedded thumbnail into `bitmap`.
    Status Stamp(uint32_t page, Bitmap& bitmap);

    const std::filesystem::path& path() const { return path_; }

private:
    Document(const FilterEntryPoints* filter, std::filesystem::path path, std::u16string name);
    void ReleaseCached();

    const FilterEntryPoints* filter_ = nullptr;
    std::filesystem::path path_;
    std::u16string name_;
    std::unique_ptr<FilterCache> cache_;
};

// A picture of page 1 whose larger side is at most `size` pixels (never
// enlarged): the embedded thumbnail when there is one, else the page
// rendered whole (8-bit grey or 24-bit colour, so small text stays legible)
// and shrunk.
Status Thumbnail(Document& document, uint32_t size, Bitmap& bitmap);

}  // namespace jpm
