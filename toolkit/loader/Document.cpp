// A JPM file seen through the filter: info, render and stamp requests built
// from the host's records, with the filter's document cached between them.
#include <cstring>

#include "../kernel/BitmapStore.h"
#include "HostServices.h"
#include "SinkRegistry.h"
#include "toolkit/Codecs.h"
#include "toolkit/FilterHost.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace jpm {
namespace {

// Bytes are zeroed wholesale, so pointers and counts that a caller leaves unset read as null and
// 0. This suits plain records only: a member with a constructor would be overwritten.
template <typename Record>
Record Cleared() {
    Record record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// Shared by Info and Stamp; the page goes through unchecked, so the filter judges whether it
// exists.
LoadOptions OptionsForPage(uint32_t page) {
    auto options = Cleared<LoadOptions>();
    options.recordSize = sizeof(LoadOptions);
    options.pageNumber = static_cast<int32_t>(page);
    return options;
}

// The compression field is a fixed array that need not end in a zero: find then yields npos and
// substr keeps the full array. Malformed UTF-16 gives an empty text instead of failing Info.
std::string CompressionText(const ImageInfo& info) {
    std::u16string_view units(info.compression, std::size(info.compression));
    units = units.substr(0, units.find(u'\0'));
    std::string text;
    return Utf16ToUtf8(units, text) ? text : std::string{};
}

// Closes a handle from HostFileOpen when the call that needed it ends.
struct OpenFile {
    // -1 marks a failed open, which the destructor must not pass to HostFileClose. A copy of this
    // struct would close the same handle twice.
    HostFileHandle handle;
    ~OpenFile() {
        if (handle != -1) HostFileClose(handle);
    }
};

// Stamp calls this once it knows that the input itself can be opened.
Error TemporaryFileError() {
    char16_t directory[260] = {};
    const uint32_t length = HostTempPath(260, directory);
    std::string text;
    // HostTempPath leaves the buffer alone when it is too small and returns the size needed,
    // terminator included. A directory of 260 units returns 261, so the length must be tested
    // before the view is built.
    if (length >= 260 || !Utf16ToUtf8(std::u16string_view(directory, length), text)) text = "?";
    return Error{-14, "cannot create a temporary file in " + text};
}

// Render passes this to the filter as its row callback. The sink is found through a numeric key,
// not a pointer, and both key arguments must agree, because Render sets them to the same value.
StatusCode DeliverRow(uint32_t callbackContext, HostBitmap* pageBitmap, const uint8_t* row,
                      uint32_t, int32_t rowIndex, int32_t, uint32_t userData) {
    SinkSlot* slot = FindSink(userData);
    if (!slot || callbackContext != userData || !pageBitmap || !row) return kStoppedBySink;
    // The view borrows the filter's row without copying it, so a sink that wants the pixels later
    // must copy them during the call, as RenderToBitmap does.
    const Row view{std::span(row, pageBitmap->bytesPerLine), rowIndex, pageBitmap->width,
                   pageBitmap->height, pageBitmap->bitsPerPixel};
    // Nothing may unwind through the filter.
    try {
        return (*slot->sink)(view) ? 1 : kStoppedBySink;
    } catch (...) {
        // A refusing sink and a throwing one return the same status; this flag lets Render tell
        // them apart.
        slot->threw = true;
        return kStoppedBySink;
    }
}

}  // namespace

// Loads the filter and converts the name, but does not touch the file. A missing file therefore
// shows up later, in Info, Render or Stamp.
Result<Document> Document::Open(const std::filesystem::path& path) {
    auto filter = LoadFilter();
    if (!filter) return filter.error();
    std::u16string name;
    if (!Utf8ToUtf16(path.string(), name)) return ErrorFor(kBadFileName);
    return Document(filter.value(), path, std::move(name));
}

// The cache record lives on the heap, so its address stays the same when the Document is moved.
Document::Document(const FilterEntryPoints* filter, std::filesystem::path path, std::u16string name)
    : filter_(filter), path_(std::move(path)), name_(std::move(name)),
      cache_(std::make_unique<FilterCache>(Cleared<FilterCache>())) {}

// The moved-from object is left with a null cache_, which ReleaseCached tests, so the filter's
// document is not freed twice.
Document::Document(Document&& other) noexcept = default;

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        // The old document has to go first, while filter_ and cache_ still belong together.
        ReleaseCached();
        filter_ = other.filter_;
        path_ = std::move(other.path_);
        name_ = std::move(other.name_);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Document::~Document() { ReleaseCached(); }

// Clearing the pointer after the free makes a repeated call harmless.
void Document::ReleaseCached() {
    if (!cache_ || !cache_->document) return;
    filter_->freeData(cache_->document, 0);
    cache_->document = nullptr;
}

// Besides returning the page's data, this hands cache_ to the filter, and Render depends on that
// side effect. The file handle is closed on return, whether the filter succeeded or not.
Result<PageInfo> Document::Info(uint32_t page) {
    OpenFile file{HostFileOpen(name_.c_str(), kHostOpenRead, kHostPermRead)};
    if (file.handle == -1) return ErrorFor(-14);

    auto info = Cleared<ImageInfo>();
    info.recordSize = kImageInfoSize;
    auto options = OptionsForPage(page);
    auto request = Cleared<InfoRequest>();
    request.fileHandle = file.handle;
    request.imageInfo = &info;
    request.filterCache = cache_.get();
    request.loadOptions = &options;
    if (const StatusCode status = filter_->info(&request); status != 1) return ErrorFor(status);

    return PageInfo{info.totalPages,   info.pageNumber,  info.width,
                    info.height,       info.bitsPerPixel, info.xResolution,
                    info.yResolution,  CompressionText(info)};
}

Status Document::Render(uint32_t page, int32_t targetWidth, int32_t targetHeight, int32_t targetBits,
                        const RowSink& sink) {
    // fltLoad renders whatever page the cached document was parsed for.
    if (auto info = Info(page); !info) return info.error();

    // This bitmap only describes the wanted size and depth to the filter; no storage is allocated
    // for it here, and the pixels leave through DeliverRow.
    Bitmap target;
    if (const StatusCode status =
            HostBitmapInit(&target.record(), kHostBitmapSize, targetWidth, targetHeight, targetBits);
        status != 1)
        return Error{status, "cannot render a page of " + std::to_string(targetWidth) + " x " +
                                 std::to_string(targetHeight) + " pixels: " + StatusWords(status)};

    SinkSlot slot{&sink};
    // Declared after the slot, so it is destroyed before the slot it refers to.
    SinkRegistration registration(slot);
    // The page's objects together decode at most the page pixel limit.
    struct PagePixels {
        // Tied to scope so that EndPagePixels runs on the error returns too.
        PagePixels() { toolkit::BeginPagePixels(toolkit::GetLimits().maxPagePixels); }
        ~PagePixels() { toolkit::EndPagePixels(); }
    } pagePixels;
    auto request = Cleared<LoadRequest>();
    request.fileName = name_.c_str();
    request.bitmap = &target.record();
    request.RowCallback = DeliverRow;
    request.userData = registration.key();
    request.callbackContext = registration.key();
    request.filterCache = cache_.get();
    request.DecodeFromMemory = HostDecodeFromMemory;
    request.SetDecodeCallback = HostSetDecodeCallback;
    const StatusCode status = filter_->load(&request);
    if (status == 1) return Done{};
    // Tested before the status is interpreted, since the status alone would not reveal that the
    // sink threw.
    if (slot.threw) return Error{kStoppedBySink, "the row sink failed"};
    // The page's last combine reports a bitmap without storage when the
    // object drawn there could not be read or decoded.
    if (status == toolkit::kNoStorage)
        return Error{status, "an object of the page is missing or could not be decoded"};
    return ErrorFor(status);
}

// Renders at the page's own size. On failure the bitmap is left reset, so a caller does not see a
// half-filled one.
Status Document::RenderToBitmap(uint32_t page, int32_t targetBits, Bitmap& bitmap) {
    bitmap.reset();
    auto info = Info(page);
    if (!info) return info.error();
    const auto width = static_cast<int32_t>(info->width);
    const auto height = static_cast<int32_t>(info->height);
    HostBitmap& record = bitmap.record();
    StatusCode status = HostBitmapInit(&record, kHostBitmapSize, width, height, targetBits);
    if (status == 1) status = HostBitmapAllocate(&record, 1);
    if (status != 1) {
        bitmap.reset();
        return ErrorFor(status);
    }
    // Index and length are checked before the copy, so a row that does not fit the bitmap ends the
    // render instead of writing outside its storage. Captured by reference, the record outlives
    // the lambda.
    const RowSink copyRow = [&record](const Row& row) {
        if (row.index < 0 || row.index >= record.height || row.bytes.size() != record.bytesPerLine)
            return false;
        std::memcpy(toolkit::detail::Row(record, row.index), row.bytes.data(), row.bytes.size());
        return true;
    };
    // Render gets the same width, height and depth as the record, which is why equal bytesPerLine
    // values can be demanded in copyRow.
    Status rendered = Render(page, width, height, targetBits, copyRow);
    if (!rendered) bitmap.reset();
    return rendered;
}

// Hands the filter a file name and HostLoadFile, not the cache, so the request does not involve
// the document kept for Render.
Status Document::Stamp(uint32_t page, Bitmap& bitmap) {
    bitmap.reset();
    auto options = OptionsForPage(page);
    auto request = Cleared<StampRequest>();
    request.fileName = name_.c_str();
    request.bitmap = &bitmap.record();
    request.loadOptions = &options;
    request.LoadFile = HostLoadFile;
    if (const StatusCode status = filter_->getStamp(&request); status != 1) {
        bitmap.reset();
        if (status == -14) {
            // The stamp copies the thumbnail through a temporary file; when
            // the input itself opens, that file is what could not be made.
            OpenFile input{HostFileOpen(name_.c_str(), kHostOpenRead, kHostPermRead)};
            if (input.handle != -1) return TemporaryFileError();
        }
        return ErrorFor(status);
    }
    return Done{};
}

}  // namespace jpm
