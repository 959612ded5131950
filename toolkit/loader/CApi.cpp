// The C interface of toolkit/jpm.h over Document: errors become values, and
// nothing thrown inside ever reaches the C caller.
#include "toolkit/jpm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "toolkit/FilterHost.h"

// The type C callers see only as a pointer; it owns the Document, which goes when the handle is
// deleted.
struct jpm_document {
    jpm::Document document;
};

namespace {

jpm_error Success() {
    jpm_error result{};
    result.status = JPM_OK;
    return result;
}

// The record starts zeroed and at most size - 1 message bytes are copied, so the text is always
// terminated.
jpm_error Failure(const jpm::Error& error) {
    jpm_error result{};
    result.status = error.status;
    // Cut at a character boundary so the message stays valid UTF-8.
    size_t length = std::min(error.message.size(), sizeof result.message - 1);
    // message[length] is the first byte left out. If it is a continuation byte, the cut splits a
    // character, so the cut moves back to that character's lead byte. With room for 11 bytes and a
    // character in bytes 9 to 11, length goes from 11 to 9 and the whole character is dropped. A
    // message that fits skips the loop.
    while (length > 0 && length < error.message.size() &&
           (static_cast<unsigned char>(error.message[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(result.message, error.message.data(), length);
    return result;
}

jpm_error Failure(int32_t status) { return Failure(jpm::ErrorFor(status)); }

// Runs the body of an entry point and turns whatever it throws into a jpm_error. The bad_alloc
// handler has to come first, since the general one would otherwise take shortages of memory too.
template <typename Body>
jpm_error Guarded(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Failure(-1);
    } catch (...) {
        return Failure(jpm::Error{JPM_BAD_ARGUMENT, "unexpected failure"});
    }
}

// Info for a page that exists: the filter itself would bring a page
// number beyond the end back into range.
jpm::Result<jpm::PageInfo> ExistingPage(jpm::Document& document, uint32_t page) {
    // Pages count from 1. Page 0 is looked up as page 1, so a document that cannot be read reports
    // its own error, and is refused only afterwards. Page 9 of a 5-page document may get an answer
    // from Info, but 9 > 5 makes it JPM_PAGE_NOT_FOUND.
    auto info = document.Info(page == 0 ? 1 : page);
    if (info && (page == 0 || page > info->pageCount)) return jpm::ErrorFor(JPM_PAGE_NOT_FOUND);
    return info;
}

// 0 asks for the page's natural depth. Values other than 1, 8 and 24 give nullopt, which the
// render functions report as JPM_BAD_ARGUMENT.
std::optional<uint32_t> DepthFor(uint32_t requested, const jpm_page& info) {
    if (requested == 0) return jpm_natural_depth(&info);
    if (requested == 1 || requested == 8 || requested == 24) return requested;
    return std::nullopt;
}

jpm_page ToC(const jpm::PageInfo& info) {
    jpm_page out{};
    out.page_count = info.pageCount;
    out.page = info.page;
    out.width = info.width;
    out.height = info.height;
    out.bits_per_pixel = info.bitsPerPixel;
    out.x_resolution = info.xResolution;
    out.y_resolution = info.yResolution;
    // A longer name is cut without an error; the zeroed record supplies the terminator.
    const size_t length = std::min(info.compression.size(), sizeof out.compression - 1);
    std::memcpy(out.compression, info.compression.data(), length);
    return out;
}

// Bytes the pixels of a row fill, without padding: 10 pixels take 2 bytes at 1 bit and 30 at 24
// bits. The width is widened to size_t before it is multiplied.
size_t PackedBytes(uint32_t width, uint32_t bits) { return (size_t{width} * bits + 7) / 8; }

// Hands the rows of a finished bitmap to a C callback.
jpm_error DeliverBitmap(jpm::Bitmap& bitmap, jpm_row_callback callback, void* user) {
    const jpm::Status delivered = jpm::ForEachRow(bitmap, [&](const jpm::Row& row) {
        // The view is a local that points at the row's bytes, so the callback must not keep the
        // pointer it is given.
        const jpm_row view{row.bytes.data(), row.bytes.size(), static_cast<uint32_t>(row.index),
                           static_cast<uint32_t>(row.width), static_cast<uint32_t>(row.height),
                           row.bitsPerPixel};
        // The C callback answers 0 to go on, while the C++ side expects true, hence the
        // comparison.
        return callback(user, &view) == 0;
    });
    return delivered ? Success() : Failure(delivered.error());
}

}  // namespace

extern "C" {

// A zero argument leaves that limit as a new jpm::Settings has it.
void jpm_set_limits(uint64_t max_memory, uint64_t max_pixels) {
    jpm::Settings settings;
    if (max_memory) settings.maxMemory = max_memory;
    if (max_pixels) settings.maxPixels = max_pixels;
    jpm::Configure(settings);
}

void jpm_set_decoder_threads(int threads) {
    jpm::Settings settings;
    settings.decoderThreads = threads;
    jpm::Configure(settings);
}

jpm_error jpm_open(const char* path, jpm_document** document) {
    // Cleared before any check, so after a failure the caller holds null, which jpm_close accepts.
    if (document) *document = nullptr;
    if (!path || !document) return Failure(JPM_BAD_ARGUMENT);
    return Guarded([&] {
        auto opened = jpm::Document::Open(path);
        if (!opened) return Failure(opened.error());
        // The file is read now, so a file that is not JPM fails here
        // rather than at the first page.
        if (auto info = opened->Info(1); !info) return Failure(info.error());
        // Owned by the caller from here until jpm_close.
        *document = std::make_unique<jpm_document>(jpm_document{std::move(opened.value())}).release();
        return Success();
    });
}

// Deletes the document as the pointer leaves scope; null does nothing. The handle must not be used
// afterwards.
void jpm_close(jpm_document* document) { std::unique_ptr<jpm_document> closing(document); }

jpm_error jpm_page_count(jpm_document* document, uint32_t* count) {
    if (!document || !count) return Failure(JPM_BAD_ARGUMENT);
    return Guarded([&] {
        // The page count comes with the info of any page, and page 1 is the one jpm_open has
        // already asked for.
        const auto info = document->document.Info(1);
        if (!info) return Failure(info.error());
        *count = info->pageCount;
        return Success();
    });
}

jpm_error jpm_page_info(jpm_document* document, uint32_t page, jpm_page* info) {
    if (!document || !info) return Failure(JPM_BAD_ARGUMENT);
    return Guarded([&] {
        // The caller's record is written only when the page was found; on failure it keeps its old
        // content.
        const auto found = ExistingPage(document->document, page);
        if (!found) return Failure(found.error());
        *info = ToC(found.value());
        return Success();
    });
}

// Up to 1 bit gives 1, 2 to 8 bits give 8, and anything deeper gives 24. Null also gives 24, the
// depth that can hold colour.
uint32_t jpm_natural_depth(const jpm_page* info) {
    if (!info || info->bits_per_pixel > 8) return 24;
    return info->bits_per_pixel <= 1 ? 1 : 8;
}

jpm_error jpm_render(jpm_document* document, uint32_t page, uint32_t bits_per_pixel,
                     jpm_row_callback callback, void* user) {
    if (!document || !callback) return Failure(JPM_BAD_ARGUMENT);
    return Guarded([&] {
        const auto found = ExistingPage(document->document, page);
        if (!found) return Failure(found.error());
        const jpm_page info = ToC(found.value());
        const auto depth = DepthFor(bits_per_pixel, info);
        if (!depth) return Failure(JPM_BAD_ARGUMENT);
        // The page is rendered at its own width and height, so no scaling is asked for; only the
        // depth can differ from the page's.
        const jpm::Status rendered = document->document.Render(
            page, static_cast<int32_t>(info.width), static_cast<int32_t>(info.height),
            static_cast<int32_t>(*depth), [&](const jpm::Row& row) {
                const jpm_row view{row.bytes.data(), row.bytes.size(),
                                   static_cast<uint32_t>(row.index), static_cast<uint32_t>(row.width),
                                   static_cast<uint32_t>(row.height), row.bitsPerPixel};
                return callback(user, &view) == 0;
            });
        return rendered ? Success() : Failure(rendered.error());
    });
}

jpm_error jpm_render_to_buffer(jpm_document* document, uint32_t page, uint32_t bits_per_pixel,
                               uint8_t* buffer, size_t stride, size_t size) {
    if (!document || !buffer) return Failure(JPM_BAD_ARGUMENT);
    return Guarded([&] {
        const auto found = ExistingPage(document->document, page);
        if (!found) return Failure(found.error());
        const jpm_page info = ToC(found.value());
        const auto depth = DepthFor(bits_per_pixel, info);
        if (!depth) return Failure(JPM_BAD_ARGUMENT);
        // The size test comes before the subtraction, and the height test before height - 1, so
        // neither wraps. For 3 rows of 10 bytes with stride 12, the least size is 2 * 12 + 10 =
        // 34: (34 - 10) / 12 = 2 covers the two full strides, while 33 gives 1 and is refused.
        const size_t rowBytes = PackedBytes(info.width, *depth);
        // Rows 0 .. height-2 take a whole stride, the last only its pixels.
        if (stride < rowBytes || size < rowBytes || info.height == 0 ||
            (info.height - 1) > (size - rowBytes) / stride)
            return Failure(jpm::Error{JPM_BAD_ARGUMENT, "buffer too small for the page"});
        const jpm::Status rendered = document->document.Render(
            page, static_cast<int32_t>(info.width), static_cast<int32_t>(info.height),
            static_cast<int32_t>(*depth), [&](const jpm::Row& row) {
                // The size check above covers just the rows 0 to height - 1 at rowBytes each. A
                // row outside that range would be written past the buffer, and a shorter one read
                // past its end, so either ends in false.
                if (row.index < 0 || static_cast<uint32_t>(row.index) >= info.height ||
                    row.bytes.size() < rowBytes)
                    return false;
                // Only the pixel bytes are copied; the caller's bytes between rowBytes and stride
                // stay as they were.
                std::memcpy(buffer + static_cast<size_t>(row.index) * stride, row.bytes.data(),
                            rowBytes);
                return true;
            });
        return rendered ? Success() : Failure(rendered.error());
    });
}

jpm_error jpm_thumbnail(jpm_document* document, uint32_t size, jpm_row_callback callback,
                        void* user) {
    if (!document || !callback) return Failure(JPM_BAD_ARGUMENT);
    return Guarded([&] {
        // The picture is finished before the first row is delivered, so a thumbnail that fails
        // never reaches the callback. It is local to this call, and the callback has to copy what
        // it wants to keep.
        jpm::Bitmap picture;
        if (const jpm::Status made = jpm::Thumbnail(document->document, size, picture); !made)
            return Failure(made.error());
        return DeliverBitmap(picture, callback, user);
    });
}

}  // extern "C"
