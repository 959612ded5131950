// SPDX-License-Identifier: MIT
// A JPM document seen through the filter: the page table read once at open,
// each page's information once, renders and stamps from the filter's cached
// document of that page.
#include <algorithm>
#include <cstring>

#include "DecodeWitness.h"
#include "HostFormats.h"
#include "HostServices.h"
#include "Jpeg2000Image.h"
#include "Library.h"
#include "SinkRegistry.h"
#include "toolkit/Codecs.h"
#include "toolkit/Sources.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace libjpm {
namespace {

// Clears every byte, padding included, so a field that is not set afterwards reaches the filter as
// zero.
template <typename Record>
Record Cleared() {
    Record record;
    std::memset(&record, 0, sizeof record);
    return record;
}

LoadOptions OptionsForPage(uint32_t page) {
    auto options = Cleared<LoadOptions>();
    options.recordSize = sizeof(LoadOptions);
    options.pageNumber = static_cast<int32_t>(page);
    return options;
}

// The field is a fixed array. Without a terminator find gives npos, and substr then keeps the
// whole array instead of reading past it. Text that cannot be converted gives an empty string.
std::string CompressionText(const ImageInfo& info) {
    std::u16string_view units(info.compression, std::size(info.compression));
    units = units.substr(0, units.find(u'\0'));
    std::string text;
    return toolkit::Utf16ToUtf8(units, text) ? text : std::string{};
}

// Closes a handle from HostFileOpen when the call that needed it ends.
struct OpenFile {
    HostFileHandle handle;
    ~OpenFile() {
        if (handle != -1) HostFileClose(handle);
    }
};

Error TemporaryFileError() {
    char16_t directory[260] = {};
    const uint32_t length = HostTempPath(260, directory);
    std::string text;
    // A length of 260 or more means the path did not fit the buffer, so the array must not be read
    // to that length.
    if (length >= 260 || !toolkit::Utf16ToUtf8(std::u16string_view(directory, length), text)) text = "?";
    return Error{kCannotOpen, "cannot create a temporary file in " + text};
}

StatusCode DeliverRow(uint32_t callbackContext, HostBitmap* pageBitmap, const uint8_t* row,
                      uint32_t, int32_t rowIndex, int32_t, uint32_t userData) {
    SinkSlot* slot = FindSink(userData);
    if (!slot || callbackContext != userData || !pageBitmap || !row) return kStoppedBySink;
    if (rowIndex < 0 || pageBitmap->width < 1 || pageBitmap->height < 1) return kStoppedBySink;
    const Row view{std::span(row, pageBitmap->bytesPerLine), static_cast<uint32_t>(rowIndex),
                   static_cast<uint32_t>(pageBitmap->width), static_cast<uint32_t>(pageBitmap->height),
                   pageBitmap->bitsPerPixel};
    // Nothing may unwind through the filter.
    try {
        return (*slot->sink)(view) ? 1 : kStoppedBySink;
    } catch (...) {
        slot->threw = true;
        return kStoppedBySink;
    }
}

// The stamp request's decoder when only the thumbnail's presence is wanted:
// the filter calls it only for a page that has one.
StatusCode NoteThumbnail(const char16_t*, HostBitmap*, uint32_t, uint32_t, uint32_t, uint32_t,
                         uint32_t) {
    return 1;
}

}  // namespace

// Rounds up to a depth that IsDepth accepts: 0 and 1 give 1, 4 gives 8, and 16 gives 24.
uint32_t NaturalDepth(uint32_t bitsPerPixel) {
    if (bitsPerPixel <= 1) return 1;
    return bitsPerPixel <= 8 ? 8 : 24;
}

bool IsDepth(uint32_t depth) { return depth == 1 || depth == 8 || depth == 24; }

Result<std::unique_ptr<Document>> Document::Open(std::u16string name) {
    auto filter = LoadFilter();
    if (!filter) return filter.error();
    std::unique_ptr<Document> document(
        new Document(filter.value(), std::move(name)));
    // Calls Parse rather than Info, because Info checks the page against the count that this very
    // call brings. The result is kept below, so asking for page 1 later needs no second parse.
    auto first = document->Parse(1);
    if (!first) return first.error();
    if (first->pageCount == 0) return ErrorFor(kPageNotFound);
    document->pageCount_ = first->pageCount;
    document->pages_.emplace(1, first.value());
    return document;
}

Document::Document(const FilterEntryPoints* filter, std::u16string name)
    : filter_(filter), name_(std::move(name)), cache_(Cleared<FilterCache>()) {}

// The cached parse was made by the filter, so the filter has to free it.
Document::~Document() {
    if (cache_.document) filter_->freeData(cache_.document, 0);
}

Error Document::PageNotFound(uint32_t page) const {
    const uint32_t count = pageCount_;
    return Error{kPageNotFound, "page " + std::to_string(page) + " not found; the file has " +
                                    std::to_string(count) + (count == 1 ? " page" : " pages")};
}

// The filter takes page numbers as signed: one above 2^31 - 1 cannot be
// asked for, and no file of less than 30 GiB can list that many.
Status Document::CheckPage(uint32_t page) const {
    if (page == 0 || page > pageCount_ || page > uint32_t(INT32_MAX)) return PageNotFound(page);
    return Done{};
}

// fltInfo parses the file for a page and keeps that parse in the cache,
// which fltLoad then renders.
Result<PageInfo> Document::Parse(uint32_t page) {
    parsedPage_ = 0;
    OpenFile file{HostFileOpen(name_.c_str(), kHostOpenRead, kHostPermRead)};
    if (file.handle == -1) return ErrorFor(kCannotOpen);
    auto info = Cleared<ImageInfo>();
    info.recordSize = kImageInfoSize;
    auto options = OptionsForPage(page);
    auto request = Cleared<InfoRequest>();
    request.fileHandle = file.handle;
    request.imageInfo = &info;
    request.filterCache = &cache_;
    request.loadOptions = &options;
    if (const StatusCode status = filter_->info(&request); status != 1) {
        // A JP2 file passes the filter's identification and then has no
        // compound header, which reads as truncated.
        if ((status == host::filter_status::STATUS_BAD_FORMAT ||
             status == host::filter_status::STATUS_FILE_READ) &&
            IsJpeg2000Image(file.handle))
            return Error{JPM_ERR_JPEG2000_IMAGE, kJpeg2000NotJpm};
        return ErrorFor(status);
    }
    parsedPage_ = info.pageNumber;
    // The filter reads the page number as signed and brings it into range:
    // a page above 2^31 - 1 would describe page 1 (or the last one).
    if (info.pageNumber != page) return PageNotFound(page);
    return PageInfo{.pageCount = info.totalPages,
                    .page = info.pageNumber,
                    .width = info.width,
                    .height = info.height,
                    .bitsPerPixel = info.bitsPerPixel,
                    .xResolution = info.xResolution,
                    .yResolution = info.yResolution,
                    .compression = CompressionText(info)};
}

// Keeps successes only, so a page that failed is parsed again on the next call. An answer from
// pages_ does not touch the filter's cache, which may still hold another page.
Result<PageInfo> Document::Info(uint32_t page) {
    if (Status valid = CheckPage(page); !valid) return valid.error();
    if (const auto kept = pages_.find(page); kept != pages_.end()) return kept->second;
    auto parsed = Parse(page);
    if (parsed) pages_.emplace(page, parsed.value());
    return parsed;
}

// The filter fills its page table in order and answers "page not found"
// exactly for the pages beyond what it holds, so the held count is where
// that answer starts. A page that fails otherwise is held (and damaged).
uint32_t Document::PagesHeld() {
    if (pagesHeld_ != 0) return pagesHeld_;
    const auto held = [this](uint32_t page) {
        const auto info = Info(page);
        return info || info.error().status != kPageNotFound;
    };
    uint32_t found = 1;  // page 1 was read at open
    if (held(pageCount_)) {
        found = pageCount_;
    } else {
        uint32_t missing = pageCount_;
        while (missing - found > 1) {
            const uint32_t middle = found + (missing - found) / 2;
            (held(middle) ? found : missing) = middle;
        }
    }
    pagesHeld_ = found;
    return found;
}

Result<bool> Document::HasThumbnail(uint32_t page) {
    if (Status valid = CheckPage(page); !valid) return valid.error();
    if (const auto known = thumbnails_.find(page); known != thumbnails_.end()) return known->second;
    Bitmap unused;
    auto options = OptionsForPage(page);
    auto request = Cleared<StampRequest>();
    request.fileName = name_.c_str();
    request.bitmap = &unused.record();
    request.loadOptions = &options;
    request.filterCache = &cache_;
    request.LoadFile = NoteThumbnail;
    const StatusCode status = filter_->getStamp(&request);
    if (status != 1 && status != kNoThumbnail) return ErrorFor(status);
    thumbnails_[page] = status == 1;
    return status == 1;
}

Status Document::Render(uint32_t page, uint32_t depth, const RowSink& sink, Size size,
                        std::vector<toolkit::AheadDecode> ahead) {
    auto info = Info(page);
    if (!info) return info.error();
    if (!IsDepth(depth))
        return Error{kBadArgument, "depth " + std::to_string(depth) + " is not 1, 8 or 24"};
    if (parsedPage_ != page)
        if (auto parsed = Parse(page); !parsed) return parsed.error();

    const Size own{info->width, info->height};
    const bool scaled = size.width != 0 || size.height != 0;
    const Size drawn = scaled ? size : own;
    if (scaled && (drawn.width == 0 || drawn.height == 0 || drawn.width > INT32_MAX ||
                   drawn.height > INT32_MAX))
        return Error{kBadArgument, "cannot render a page at " + std::to_string(drawn.width) + " x " +
                                       std::to_string(drawn.height) + " pixels"};
    const auto width = static_cast<int32_t>(drawn.width);
    const auto height = static_cast<int32_t>(drawn.height);
    Bitmap target;
    if (const StatusCode status = HostBitmapInit(&target.record(), kHostBitmapSize, width, height,
                                                 static_cast<int32_t>(depth));
        status != 1)
        return Error{status, "cannot render a page of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels: " + StatusWords(status)};

    SinkSlot slot{&sink};
    SinkRegistration registration(slot);
    damage_.erase(page);
    const DecodeWitness witness;
    toolkit::ResetFailedCombines();
    // The page's objects together decode at most the page pixel limit.
    struct PagePixels {
        PagePixels() { toolkit::BeginPagePixels(toolkit::GetLimits().maxPagePixels); }
        ~PagePixels() { toolkit::EndPagePixels(); }
    } pagePixels;
    const toolkit::PageRendering rendering;
    if (!scaled && !ahead.empty()) toolkit::DecodeAhead(std::move(ahead));
    auto request = Cleared<LoadRequest>();
    request.fileName = name_.c_str();
    request.bitmap = &target.record();
    request.RowCallback = DeliverRow;
    request.userData = registration.key();
    request.callbackContext = registration.key();
    request.filterCache = &cache_;
    request.DecodeFromMemory = WitnessedDecodeFromMemory;
    request.SetDecodeCallback = WitnessedSetDecodeCallback;
    // A size of its own composes the page straight at it.
    if (scaled) request.pageFit = kScalePageToTarget;
    const StatusCode status = filter_->load(&request);
    const uint32_t failedCombines = toolkit::FailedCombines();
    // Every object is drawn before the first row is handed over, so a render
    // the sink stopped (a window's last row reached) tells its damage too.
    if ((status == 1 || status == toolkit::kNoStorage || status == kStoppedBySink) &&
        (failedCombines != 0 || witness.anyFailed()))
        damage_[page] = PageDamage{witness.attempts(), witness.failuresNotKept(), failedCombines};
    if (status == 1) return Done{};
    if (slot.threw) return Error{kStoppedBySink, "the row sink failed"};
    // The page's last combine reports a bitmap without storage when the
    // object drawn there could not be read or decoded.
    if (status == toolkit::kNoStorage) {
        const auto& attempts = witness.attempts();
        const auto failure = std::ranges::find_if(attempts.rbegin(), attempts.rend(),
                                                  [](const DecodeAttempt& attempt) { return attempt.failed(); });
        if (failure != attempts.rend())
            return Error{status, "an object of the page could not be decoded (" + failure->coding + ", " +
                                     std::to_string(failure->bytes) +
                                     " bytes): " + StatusWords(failure->status)};
        return Error{status, "an object of the page is missing or could not be decoded"};
    }
    return ErrorFor(status);
}

const PageDamage* Document::Damage(uint32_t page) const {
    const auto found = damage_.find(page);
    return found == damage_.end() ? nullptr : &found->second;
}

Status Document::RenderToBitmap(uint32_t page, uint32_t depth, Bitmap& bitmap, Size size) {
    bitmap.reset();
    auto info = Info(page);
    if (!info) return info.error();
    if (!IsDepth(depth)) return ErrorFor(kBadArgument);
    if (size.width == 0 && size.height == 0) size = {info->width, info->height};
    if (size.width == 0 || size.height == 0 || size.width > INT32_MAX || size.height > INT32_MAX)
        return ErrorFor(kBadArgument);
    HostBitmap& record = bitmap.record();
    StatusCode status =
        HostBitmapInit(&record, kHostBitmapSize, static_cast<int32_t>(size.width),
                       static_cast<int32_t>(size.height), static_cast<int32_t>(depth));
    if (status == 1) status = HostBitmapAllocate(&record, 1);
    if (status != 1) {
        bitmap.reset();
        return ErrorFor(status);
    }
    const RowSink copyRow = [&record](const Row& row) {
        if (row.index >= static_cast<uint32_t>(record.height) || row.bytes.size() != record.bytesPerLine)
            return false;
        std::memcpy(toolkit::PixelRow(record, row.index), row.bytes.data(), row.bytes.size());
        return true;
    };
    Status rendered = Render(page, depth, copyRow, size);
    if (!rendered) bitmap.reset();
    return rendered;
}

// The stamp path needs no parsed document: it reads the file on its own,
// taking the page table from `cache` when that holds a parse of the file.
Status StampFromFilter(const FilterEntryPoints& filter, const std::u16string& name, uint32_t page,
                       Bitmap& bitmap, FilterCache* cache) {
    bitmap.reset();
    auto options = OptionsForPage(page);
    auto request = Cleared<StampRequest>();
    request.fileName = name.c_str();
    request.bitmap = &bitmap.record();
    request.loadOptions = &options;
    request.filterCache = cache;
    request.LoadFile = HostLoadFile;
    if (const StatusCode status = filter.getStamp(&request); status != 1) {
        bitmap.reset();
        if (status == kCannotOpen) {
            // The stamp copies the thumbnail through a temporary file; when
            // the input itself opens, that file is what could not be made.
            OpenFile input{HostFileOpen(name.c_str(), kHostOpenRead, kHostPermRead)};
            if (input.handle != -1) return TemporaryFileError();
        }
        return ErrorFor(status);
    }
    return Done{};
}

Status Document::Stamp(uint32_t page, Bitmap& bitmap) {
    bitmap.reset();
    if (Status valid = CheckPage(page); !valid) return valid;
    Status stamped = StampFromFilter(*filter_, name_, page, bitmap, &cache_);
    if (stamped) thumbnails_[page] = true;
    return stamped;
}

Status StampUnopened(const std::u16string& name, uint32_t page, Bitmap& bitmap) {
    auto filter = LoadFilter();
    if (!filter) return filter.error();
    return StampFromFilter(*filter.value(), name, page, bitmap, nullptr);
}

}  // namespace libjpm
