// SPDX-License-Identifier: MIT
// The C interface of jpm.h over Document: statuses become ints, messages
// are kept per document (per thread for opens), and nothing thrown inside
// reaches the caller.
#include "jpm/jpm.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "CallbackSource.h"
#include "Handle.h"
#include "InputProblem.h"
#include "Library.h"
#include "Rounding.h"
#include "ObjectWindows.h"
#include "Region.h"
#include "Settings.h"
#include "toolkit/Sources.h"
#include "toolkit/Toolkit.h"


namespace {

// Each thread has its own copy, so an open that fails on one thread leaves the words seen by
// another as they were. It serves the calls that have no document yet to hold a message.
thread_local std::string openError;

// Failures pass through here twice: Fail returns a public status, and Guarded and GuardedOpen map
// the body's result again. The mapping therefore has to leave a public status as it is.
jpm_status Public(int32_t status) { return libjpm::PublicStatus(status); }

// The document may be null, as when jpm_stamp_file calls ToImage. The words are then dropped, and
// the caller has to make its own from the status.
jpm_status Fail(jpm_document* document, const libjpm::Error& error) {
    if (document) document->lastError = error.message;
    return Public(error.status);
}

jpm_status Fail(jpm_document* document, int32_t status) { return Fail(document, libjpm::ErrorFor(status)); }

// Runs the body of a call on a document. The last error is cleared first, so words found
// afterwards belong to this call and not to an older one. A body reports an expected failure by
// returning Fail's result; an exception ends here, because it must not cross the C boundary.
template <typename Body>
jpm_status Guarded(jpm_document* document, Body&& body) {
    if (!document) return JPM_ERR_BAD_ARGUMENT;
    try {
        document->lastError.clear();
        // Puts this document's settings in force for as long as the body runs. The scope ends them
        // on a return and on an exception alike.
        const libjpm::BoundSettings bound(*document->settings);
        return Public(body(document->document.get()));
    } catch (const std::bad_alloc&) {
        return Fail(document, JPM_ERR_NO_MEMORY);
    } catch (...) {
        return Fail(document, libjpm::Error{JPM_ERR_BAD_ARGUMENT, "unexpected failure"});
    }
}

template <typename T>
int Deliver(jpm_document* document, const libjpm::Result<T>& result) {
    return result ? JPM_OK : Fail(document, result.error());
}

// No options, or a depth of 0, selects the natural depth of the page. A depth that IsDepth refuses
// gives no value, which the callers turn into JPM_ERR_BAD_ARGUMENT.
std::optional<uint32_t> DepthFor(const jpm_render_options* options, const libjpm::PageInfo& info) {
    const uint32_t requested = options ? options->depth : 0;
    if (requested == 0) return libjpm::NaturalDepth(info.bitsPerPixel);
    if (libjpm::IsDepth(requested)) return requested;
    return std::nullopt;
}

// Rounds a row up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes. The width is
// widened before the multiplication, so the product is formed in size_t and not in 32 bits.
size_t PackedBytes(uint32_t width, uint32_t bits) { return (size_t{width} * bits + 7) / 8; }

// A field of the options, or 0 when the caller's struct predates it.
uint32_t OptionField(const jpm_render_options* options, size_t offset) {
    // The whole field must lie inside the size the caller declared: one at offset 8 is read only
    // when struct_size is at least 12.
    if (!options || options->struct_size < offset + sizeof(uint32_t)) return 0;
    uint32_t value = 0;
    // The field is known only by its byte offset, so it is copied out rather than read through a
    // cast pointer, which would have to respect alignment and type.
    std::memcpy(&value, reinterpret_cast<const char*>(options) + offset, sizeof value);
    return value;
}

// The size a render makes.
libjpm::Document::Size Drawn(libjpm::Document::Size size, const libjpm::PageInfo& info) {
    // Only 0 x 0 stands for the page's own size; TargetSize gives it when the options name neither
    // a dpi nor a side.
    return size.width == 0 && size.height == 0 ? libjpm::Document::Size{info.width, info.height} : size;
}

using libjpm::ScaledSide;

// The resolution of a side of `length` pixels at `resolution` drawn at `drawn`.
uint32_t ResolutionDrawn(uint32_t resolution, uint32_t drawn, uint32_t length) {
    // A side of 2480 pixels at 300 dpi drawn at 1240 pixels has 300 * 1240 / 2480 = 150 dpi. The
    // length is the divisor, so a side of 0 keeps its resolution unscaled.
    return length == 0 ? resolution : ScaledSide(resolution, drawn, length);
}

// The size the options ask for; zero when they ask for none.
std::optional<libjpm::Document::Size> TargetSize(const jpm_render_options* options,
                                                 const libjpm::PageInfo& info) {
    // The three fields are read through OptionField, so a shorter struct from an older caller
    // counts as asking for none of them. A dpi takes precedence: when it is set, width and height
    // are ignored.
    const uint32_t dpi = OptionField(options, offsetof(jpm_render_options, dpi));
    const uint32_t width = OptionField(options, offsetof(jpm_render_options, width));
    const uint32_t height = OptionField(options, offsetof(jpm_render_options, height));
    if (dpi != 0) {
        // The page's resolution is the divisor below. A page that declares none on either axis
        // cannot be sized by dpi, and the request is refused rather than guessed at.
        if (info.xResolution == 0 || info.yResolution == 0) return std::nullopt;
        // A page 2550 pixels wide at 300 dpi, asked for at 150, becomes 2550 * 150 / 300 = 1275
        // pixels wide. Each axis uses its own resolution, so a page with unequal ones changes its
        // pixel proportions.
        return libjpm::Document::Size{ScaledSide(info.width, dpi, info.xResolution),
                                      ScaledSide(info.height, dpi, info.yResolution)};
    }
    if (width == 0 && height == 0) return libjpm::Document::Size{};
    // The page's sides divide in the scaling that follows, so an empty page cannot be fitted into
    // a box.
    if (info.width == 0 || info.height == 0) return std::nullopt;
    // Fit inside: the side whose ratio is the smaller sets the scale.
    const bool byWidth = height == 0 || (width != 0 && uint64_t{width} * info.height <=
                                                           uint64_t{height} * info.width);
    // The ratios are compared by cross multiplication in 64 bits, which needs no fractions and
    // cannot overflow. A page of 2000 x 1000 in a box of 500 x 500 gives 500,000 <= 1,000,000, so
    // the width decides and the result is 500 x 250.
    if (byWidth) return libjpm::Document::Size{width, ScaledSide(info.height, width, info.width)};
    // Reached when the height is the tighter limit or the only one given: a page of 1000 x 2000 in
    // a box of 500 x 500 becomes 250 x 500.
    return libjpm::Document::Size{ScaledSide(info.width, height, info.height), height};
}

// The view borrows the pixels of the row and is valid only as long as that row is, so a callback
// that wants to keep them has to copy them.
jpm_row View(const libjpm::Row& row) {
    return jpm_row{row.bytes.data(), row.bytes.size(), row.index, row.width, row.height, row.bitsPerPixel};
}

// Copies a finished bitmap into a new image the caller frees.
int ToImage(jpm_document* document, libjpm::Bitmap& bitmap, jpm_image* image) {
    // The caller has already cleared the image, and it is written here only after the last row has
    // been copied, so a failure leaves it empty.
    const HostBitmap& record = bitmap.record();
    const auto depth = record.bitsPerPixel;
    // Rows are packed without padding. The bitmap's own lines can be longer, which is why the copy
    // below takes this many bytes of each row and not the row's full length.
    const size_t stride = PackedBytes(static_cast<uint32_t>(record.width), depth);
    const size_t bytes = stride * static_cast<size_t>(record.height);
    // At least one byte is asked for, because malloc(0) may return null and an empty picture would
    // then look like a lack of memory. The block comes from malloc since jpm_image_free releases
    // it with free.
    auto* data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes, 1)));
    if (!data) return Fail(document, JPM_ERR_NO_MEMORY);
    const libjpm::Status copied = libjpm::ForEachRow(bitmap, [&](const libjpm::Row& row) {
        std::memcpy(data + static_cast<size_t>(row.index) * stride, row.bytes.data(), stride);
        return true;
    });
    if (!copied) {
        std::free(data);
        return Fail(document, copied.error());
    }
    *image = jpm_image{static_cast<uint32_t>(record.width), static_cast<uint32_t>(record.height),
                       stride, depth, data};
    return JPM_OK;
}

// The thumbnail flag is a separate argument because it comes from a second lookup, HasThumbnail,
// and not from the page info. The struct starts zeroed, which also ends the compression text: at
// most its size less one byte is copied in.
jpm_page ToC(const libjpm::PageInfo& info, bool hasThumbnail) {
    jpm_page out{};
    out.page_count = info.pageCount;
    out.page = info.page;
    out.width = info.width;
    out.height = info.height;
    out.bits_per_pixel = info.bitsPerPixel;
    out.x_resolution = info.xResolution;
    out.y_resolution = info.yResolution;
    out.has_thumbnail = hasThumbnail ? 1 : 0;
    // Cut at a character boundary so the text stays valid UTF-8.
    size_t length = std::min(info.compression.size(), sizeof out.compression - 1);
    // A byte of the form 10xxxxxx continues a character. If the cut falls between C3 and A9, the
    // first byte left out is A9, and A9 & C0 = 80, so the length steps back once and C3 is dropped
    // too. Text that fits whole skips the loop.
    while (length > 0 && length < info.compression.size() &&
           (static_cast<unsigned char>(info.compression[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(out.compression, info.compression.data(), length);
    return out;
}

// Opens a document over a source under the reserved name that stands for it,
// or a file by its own name.
int OpenWith(std::shared_ptr<toolkit::Source> source, const jpm_settings* settings,
             jpm_document** document, std::span<const uint8_t> memory = {}) {
    // Words of an earlier open on this thread are removed first, so a successful open leaves no
    // message behind.
    openError.clear();
    if (!source) {
        openError = libjpm::StatusWords(JPM_ERR_CANNOT_OPEN);
        return JPM_ERR_CANNOT_OPEN;
    }
    // Until the release at the end the handle is owned here, so each failing return, and an
    // exception, frees it together with its source and registration.
    auto opened = std::make_unique<jpm_document>();
    opened->settings = libjpm::SettingsFor(settings);
    // Has to come before the registration, which takes the source by move. The handle keeps a
    // share of its own.
    opened->source = source;
    // This is a view and not a copy: for a document opened from memory the bytes remain the
    // caller's and have to outlive the handle. For the other kinds of input it is empty.
    opened->memory = memory;
    opened->registration = std::make_unique<toolkit::SourceRegistration>(std::move(source));
    // The settings have to be in force before Open runs, since opening already works under them.
    const libjpm::BoundSettings bound(*opened->settings);
    // The document is opened by name. The registration ties that name to the source, so it has to
    // exist before this call and is kept in the handle for later reads.
    auto made = libjpm::Document::Open(opened->registration->name());
    if (!made) {
        openError = made.error().message;
        return Public(made.error().status);
    }
    // Ownership passes to the caller only after the inner document is in place, so a half-made
    // handle is not handed out.
    opened->document = std::move(made.value());
    *document = opened.release();
    return JPM_OK;
}

// The counterpart of Guarded for calls that make a document. There is no handle to hold a message
// yet, so failures leave their words in the thread's openError.
template <typename Body>
jpm_status GuardedOpen(jpm_document** document, Body&& body) {
    // Cleared before the body runs, so input that is refused leaves null in the caller's variable
    // and not an old pointer that could be closed twice.
    if (document) *document = nullptr;
    if (!document) {
        openError = libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT);
        return JPM_ERR_BAD_ARGUMENT;
    }
    try {
        return Public(body());
    } catch (const std::bad_alloc&) {
        openError = libjpm::StatusWords(JPM_ERR_NO_MEMORY);
        return JPM_ERR_NO_MEMORY;
    } catch (...) {
        openError = "unexpected failure";
        return JPM_ERR_BAD_ARGUMENT;
    }
}

}  // namespace

namespace libjpm {

// Gives the rest of the library access to the same per-thread words that jpm_open_error returns.
std::string& ThreadError() { return openError; }

}  // namespace libjpm

extern "C" {

const char* jpm_version(void) { return JPM_VERSION_STRING; }

uint32_t jpm_version_number(void) { return JPM_VERSION_NUMBER; }

// The result is not null for a code without words of its own, so a caller can print it unchecked.
const char* jpm_strerror(int status) {
    if (status == JPM_OK) return "success";
    const char* words = libjpm::StaticStatusWords(status == -592 ? 592 : status);
    return words ? words : "unknown status";
}

jpm_settings jpm_settings_default(void) {
    jpm_settings settings{};
    // The other fields stay zero. The size records which version of the struct the caller was
    // built with.
    settings.struct_size = sizeof settings;
    return settings;
}

void jpm_set_defaults(const jpm_settings* settings) {
    if (settings) libjpm::SetDefaults(*settings);
}

jpm_render_options jpm_render_options_default(void) {
    jpm_render_options options{};
    // OptionField compares each offset with this size. With a struct_size of 0, the dpi, width,
    // height and allow_partial fields would all read as 0, whatever they hold.
    options.struct_size = sizeof options;
    return options;
}

jpm_status jpm_open(const char* path, const jpm_settings* settings, jpm_document** document) {
    return GuardedOpen(document, [&] {
        if (!path) {
            openError = libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT);
            // The returns of a lambda without a declared type must agree for its type to be
            // deduced, hence the casts to int here and in the other opens.
            return static_cast<int>(JPM_ERR_BAD_ARGUMENT);
        }
        // Said the same way by every entry: missing, a folder, unreadable,
        // not JPM, a JPEG 2000 image, cut short inside its first boxes.
        if (const auto problem = libjpm::InputProblem(path)) {
            openError = problem->message;
            return static_cast<int>(problem->status);
        }
        const int status = OpenWith(toolkit::OpenFileSource(path), settings, document);
        // The handle may be touched only after JPM_OK, because a refused open leaves the caller's
        // pointer null.
        if (status == JPM_OK) (*document)->path = path;
        return status;
    });
}

jpm_status jpm_open_memory(const void* data, size_t size, const jpm_settings* settings,
                    jpm_document** document) {
    return GuardedOpen(document, [&] {
        // A null pointer is refused only together with a size. No data at all goes on to the open,
        // which decides what to make of empty input.
        if (!data && size) {
            openError = libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT);
            return static_cast<int>(JPM_ERR_BAD_ARGUMENT);
        }
        return OpenWith(toolkit::MemorySource(data, size), settings, document,
                        {static_cast<const uint8_t*>(data), size});
    });
}

jpm_status jpm_open_source(const jpm_source* source, const jpm_settings* settings,
                    jpm_document** document) {
    return GuardedOpen(document, [&] {
        // Reading, seeking and the size are all required. The user pointer is not examined and may
        // be null.
        if (!source || !source->read || !source->seek || !source->size) {
            openError = libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT);
            return static_cast<int>(JPM_ERR_BAD_ARGUMENT);
        }
        return OpenWith(libjpm::MakeCallbackSource(*source), settings, document);
    });
}

void jpm_close(jpm_document* document) {
    // Closing null does nothing, which the C++ Document depends on: after a move its handle is
    // null, and its destructor still calls this.
    if (!document) return;
    // The filter's cached document goes back under the document's own budget.
    const libjpm::BoundSettings bound(*document->settings);
    std::unique_ptr<jpm_document> closing(document);
    // The inner document goes first, while the source and registration it reads through still
    // exist. The rest of the handle follows when `closing` leaves its scope.
    closing->document.reset();
}

// The pointer leads into this thread's string and holds only until the next call here that changes
// it. Calls on an open document report through jpm_last_error instead.
const char* jpm_open_error(void) { return openError.c_str(); }

// The pointer leads into the document's own string, which the next guarded call clears, so the
// words have to be copied if they are needed longer. A null document gives an empty text.
const char* jpm_last_error(const jpm_document* document) {
    return document ? document->lastError.c_str() : "";
}

jpm_status jpm_page_count(jpm_document* document, uint32_t* count) {
    // The output pointer is checked before Guarded, which would otherwise run a body that writes
    // through it. With a document the failure also leaves words in it; without one only the status
    // can tell. The calls below begin in the same way.
    if (!count) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        *count = opened->pageCount();
        return JPM_OK;
    });
}

jpm_status jpm_pages_held(jpm_document* document, uint32_t* count) {
    if (!count) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        *count = opened->PagesHeld();
        return JPM_OK;
    });
}

jpm_status jpm_page_info(jpm_document* document, uint32_t page, jpm_page* info) {
    if (!info) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        const auto found = opened->Info(page);
        if (!found) return Fail(document, found.error());
        // The page info and the thumbnail flag are two lookups, and the output is written only
        // when both succeed, so a failure leaves the caller's struct as it was.
        const auto thumbnail = opened->HasThumbnail(page);
        if (!thumbnail) return Fail(document, thumbnail.error());
        *info = ToC(found.value(), thumbnail.value());
        return JPM_OK;
    });
}

uint32_t jpm_natural_depth(const jpm_page* info) {
    // Without a page there is no depth to derive one from, and 24 is the answer.
    return info ? libjpm::NaturalDepth(info->bits_per_pixel) : 24;
}

namespace {

// What one render makes: its depth, the size asked (zero for the page's
// own), the size drawn and the resolution the picture has.
struct RenderPlan {
    // Bits per pixel, already settled by DepthFor, so the code that uses a plan has no default to
    // resolve.
    uint32_t depth = 0;
    libjpm::Document::Size asked;
    libjpm::Document::Size drawn;
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
    // Filled by PlanRender only when no other size is asked for, and moved out by the render, so a
    // plan serves one render.
    std::vector<toolkit::AheadDecode> ahead;  // at the page's own size
};

// The resolution drawn: the dpi asked for, else the page's own scaled by
// the size drawn.
void PlanResolution(const jpm_render_options* options, const libjpm::PageInfo& info, RenderPlan& plan) {
    // A dpi that was asked for is reported exactly as given. Working it back from the drawn size
    // would bring in the rounding of the sides.
    if (const uint32_t dpi = OptionField(options, offsetof(jpm_render_options, dpi)); dpi != 0) {
        plan.xResolution = plan.yResolution = dpi;
        return;
    }
    // Reads the drawn size, so it has to be in the plan before this function is called. The axes
    // are scaled separately.
    plan.xResolution = ResolutionDrawn(info.xResolution, plan.drawn.width, info.width);
    plan.yResolution = ResolutionDrawn(info.yResolution, plan.drawn.height, info.height);
}

int PlanSize(jpm_document* document, libjpm::Document& opened, uint32_t page,
             const jpm_render_options* options, RenderPlan& plan) {
    const auto found = opened.Info(page);
    if (!found) return Fail(document, found.error());
    const auto depth = DepthFor(options, found.value());
    const auto asked = TargetSize(options, found.value());
    // A depth the library does not offer and a size that cannot be worked out for this page are
    // both the caller's error, and are found before any pixel is drawn.
    if (!depth || !asked) return Fail(document, JPM_ERR_BAD_ARGUMENT);
    // The resolutions start at 0 and are filled by the next call, which needs the drawn size set
    // here.
    plan = RenderPlan{*depth, *asked, Drawn(*asked, found.value()), 0, 0, {}};
    PlanResolution(options, found.value(), plan);
    return JPM_OK;
}

int PlanRender(jpm_document* document, libjpm::Document& opened, uint32_t page,
               const jpm_render_options* options, RenderPlan& plan) {
    if (const int planned = PlanSize(document, opened, page, options, plan); planned != JPM_OK)
        return planned;
    // Decodes made ahead are at the page's own size, so a scaled render goes without them. The
    // test is on the size asked for, so naming the page's exact width and height also counts as a
    // scaled render.
    if (plan.asked.width == 0 && plan.asked.height == 0) plan.ahead = libjpm::DecodesAheadFor(*document, page);
    return JPM_OK;
}

// The outcome of a render of `page`: a page drawn without some of its
// objects fails unless the options allow it, and lists them either way.
int Rendered(jpm_document* document, uint32_t page, const jpm_render_options* options,
             const libjpm::Status& result) {
    // By now the render has finished, since its result is an argument. The page's old record goes
    // first, so a page now drawn whole lists no failures. Pointers given out earlier by
    // jpm_page_failures for this page end here.
    document->failures.erase(page);
    const libjpm::PageDamage* damage = document->document->Damage(page);
    if (!damage) return result ? JPM_OK : Fail(document, result.error());
    // The description is stored in the handle and used through a reference, because
    // jpm_page_failures later hands out pointers into these same records.
    const auto& described = document->failures[page] = libjpm::DescribeDamage(*document, page, *damage);
    const size_t count = described.records.size();
    // The filter fails a page whose last object is lost; others it draws without theirs.
    if (!result) return Fail(document, result.error());
    // The words are set even when the call then succeeds: with partial pages allowed, they are how
    // a caller reading only the last error learns that, say, 2 objects are absent.
    document->lastError = "the page was drawn without " + std::to_string(count) +
                          (count == 1 ? " object: " : " objects: ") + described.listing;
    // Null options, or a struct too short to hold the field, read as 0, so a partial page is an
    // error unless the caller explicitly allowed it.
    return OptionField(options, offsetof(jpm_render_options, allow_partial)) ? JPM_OK : JPM_ERR_PARTIAL_PAGE;
}

// Renders into `height` rows of `stride` bytes from `out`, each taking the
// row's first `rowBytes`.
int RenderInto(jpm_document* document, libjpm::Document& opened, uint32_t page, const jpm_render_options* options,
               RenderPlan& plan, uint8_t* out, size_t stride, size_t rowBytes) {
    // Returning false ends the render. A row beyond the planned height, or shorter than the bytes
    // to be copied, is refused this way before it can write or read out of bounds.
    return Rendered(document, page, options, opened.Render(page, plan.depth, [&](const libjpm::Row& row) {
        if (row.index >= plan.drawn.height || row.bytes.size() < rowBytes)
            return false;
        // Only the pixels are written. When the stride is longer than the row, the bytes between
        // them keep what the caller had there.
        std::memcpy(out + static_cast<size_t>(row.index) * stride, row.bytes.data(), rowBytes);
        return true;
    }, plan.asked, std::move(plan.ahead)));
}

}  // namespace

jpm_status jpm_render_size(jpm_document* document, uint32_t page, const jpm_render_options* options,
                    uint32_t* width, uint32_t* height, uint32_t* x_dpi, uint32_t* y_dpi) {
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        RenderPlan plan;
        if (const int planned = PlanSize(document, *opened, page, options, plan); planned != JPM_OK)
            return planned;
        // Each output may be null if the caller has no use for it. All are written after the plan
        // has succeeded, so a failure changes none of them.
        if (width) *width = plan.drawn.width;
        if (height) *height = plan.drawn.height;
        if (x_dpi) *x_dpi = plan.xResolution;
        if (y_dpi) *y_dpi = plan.yResolution;
        return JPM_OK;
    });
}

jpm_status jpm_render(jpm_document* document, uint32_t page, const jpm_render_options* options,
               jpm_row_callback callback, void* user) {
    if (!callback) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        RenderPlan plan;
        if (const int planned = PlanRender(document, *opened, page, options, plan); planned != JPM_OK)
            return planned;
        return Rendered(document, page, options, opened->Render(page, plan.depth, [&](const libjpm::Row& row) {
            const jpm_row view = View(row);
            // The two conventions are opposite: the C callback returns 0 to go on, while the sink
            // inside returns true. Any other value stops the render.
            return callback(user, &view) == 0;
        }, plan.asked, std::move(plan.ahead)));
    });
}

jpm_status jpm_render_to_buffer(jpm_document* document, uint32_t page, const jpm_render_options* options,
                         uint8_t* buffer, size_t stride, size_t size) {
    if (!buffer) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        RenderPlan plan;
        if (const int planned = PlanRender(document, *opened, page, options, plan); planned != JPM_OK)
            return planned;
        const uint32_t height = plan.drawn.height;
        // The size is tested by division, so no product can overflow. With 100 pixels of 24 bits a
        // row takes 300 bytes; at a stride of 304 and 10 rows, 9 * 304 + 300 = 3036 bytes are
        // needed. A size of 3036 gives (3036 - 300) / 304 = 9 and passes, while 3035 gives 8 and
        // is refused. The earlier tests keep the subtraction from wrapping.
        const size_t rowBytes = PackedBytes(plan.drawn.width, plan.depth);
        // Rows 0 .. height-2 take a whole stride, the last only its pixels.
        if (stride < rowBytes || size < rowBytes || height == 0 ||
            (height - 1) > (size - rowBytes) / stride)
            return Fail(document, libjpm::Error{JPM_ERR_BAD_ARGUMENT, "buffer too small for the page"});
        // Rows go straight into the caller's buffer, so a render that fails partway, or ends as a
        // partial page, leaves the rows drawn so far in it.
        return RenderInto(document, *opened, page, options, plan, buffer, stride, rowBytes);
    });
}

jpm_status jpm_render_image(jpm_document* document, uint32_t page, const jpm_render_options* options,
                     jpm_image* image) {
    if (!image) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    *image = jpm_image{};
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        RenderPlan plan;
        if (const int planned = PlanRender(document, *opened, page, options, plan); planned != JPM_OK)
            return planned;
        const size_t stride = PackedBytes(plan.drawn.width, plan.depth);
        const size_t bytes = stride * plan.drawn.height;
        auto* data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes, 1)));
        if (!data) return Fail(document, JPM_ERR_NO_MEMORY);
        // The stride is passed twice because these rows have no padding: the distance between rows
        // equals the bytes of one.
        if (const int status = RenderInto(document, *opened, page, options, plan, data, stride, stride);
            status != JPM_OK) {
            // A partial page that was not allowed ends here too: its pixels are freed, and the
            // caller's image stays as cleared above.
            std::free(data);
            return status;
        }
        *image = jpm_image{plan.drawn.width, plan.drawn.height, stride, plan.depth, data};
        return JPM_OK;
    });
}

namespace {

// A region's plan and depth, then its rows to `sink`.
int RenderRegionWith(jpm_document* document, libjpm::Document& opened, uint32_t page, libjpm::Window window,
                     libjpm::Document::Size out, const jpm_render_options* options,
                     const std::function<bool(uint32_t depth)>& start, const libjpm::WindowSink& sink) {
    // The steps run from cheap to costly: page, depth, plan and limits are settled before `start`
    // may allocate, and `start` runs before anything is decoded. `start` is also where the caller
    // learns the depth, ahead of the first row.
    const auto found = opened.Info(page);
    if (!found) return Fail(document, found.error());
    const auto depth = DepthFor(options, found.value());
    if (!depth) return Fail(document, JPM_ERR_BAD_ARGUMENT);
    const auto plan = libjpm::PlanRegion(found.value(), window, out);
    if (!plan) return Fail(document, plan.error());
    // The output and the page composed for it are bitmaps of the document:
    // beyond its limits nothing is taken.
    const toolkit::Limits limits = toolkit::GetLimits();
    // Both sizes are tested, because a modest output can still need a large composed page. The
    // pixel count is formed in 64 bits: 70,000 x 70,000 is 4,900,000,000, which would wrap in 32.
    for (const libjpm::Document::Size size : {out, plan->page})
        if (size.width > uint32_t(limits.maxSide) || size.height > uint32_t(limits.maxSide) ||
            uint64_t{size.width} * size.height > limits.maxPixels ||
            PackedBytes(size.width, *depth) * size.height > limits.maxMemory)
            return Fail(document, libjpm::Error{JPM_ERR_TOO_MANY_PIXELS,
                                                "the region needs " + std::to_string(size.width) + " x " +
                                                    std::to_string(size.height) +
                                                    " pixels, beyond the document's limits"});
    // A false from `start` is taken to mean that memory could not be had, so it should not be
    // returned for another reason.
    if (!start(*depth)) return Fail(document, JPM_ERR_NO_MEMORY);
    // The windows are worked out before the decodes ahead, whose choice depends on whether there
    // are any. A scaled plan gets no decodes ahead at all.
    auto windows = libjpm::DecodeWindowsFor(*document, page, {found->width, found->height}, plan.value());
    // A JPEG 2000 object decoded ahead would be decoded whole.
    auto ahead = plan->scaled ? std::vector<toolkit::AheadDecode>{}
                              : libjpm::DecodesAheadFor(*document, page, !windows.empty());
    return Rendered(document, page, options,
                    libjpm::RenderRegion(opened, page, *depth, plan.value(), sink, std::move(ahead), std::move(windows)));
}

}  // namespace

jpm_status jpm_render_region(jpm_document* document, uint32_t page, uint32_t x, uint32_t y, uint32_t width,
                      uint32_t height, uint32_t out_width, uint32_t out_height,
                      const jpm_render_options* options, jpm_image* image) {
    if (!image) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    *image = jpm_image{};
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        // The data pointer is null until `start` runs. A failure before that point can therefore
        // go through the same free below, which ignores null.
        jpm_image made{out_width, out_height, 0, 0, nullptr};
        const auto start = [&](uint32_t depth) {
            // Depth and stride are known only once the region has been planned, so the image is
            // completed here and not where it is declared.
            made.depth = depth;
            made.stride = PackedBytes(out_width, depth);
            made.data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(made.stride * out_height, 1)));
            return made.data != nullptr;
        };
        const auto keep = [&](uint32_t index, std::span<const uint8_t> row) {
            // Copies exactly one packed row of the output, so the sink counts on rows of at least
            // this length and on an index below the output height.
            std::memcpy(made.data + size_t{index} * made.stride, row.data(), made.stride);
            return true;
        };
        const int status =
            RenderRegionWith(document, *opened, page, {x, y, width, height}, {out_width, out_height}, options, start, keep);
        if (status != JPM_OK) {
            std::free(made.data);
            return status;
        }
        *image = made;
        return JPM_OK;
    });
}

jpm_status jpm_render_region_rows(jpm_document* document, uint32_t page, uint32_t x, uint32_t y, uint32_t width,
                           uint32_t height, uint32_t out_width, uint32_t out_height,
                           const jpm_render_options* options, jpm_row_callback callback, void* user) {
    if (!callback) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        uint32_t bits = 0;
        // Rows go directly to the callback, so there is nothing to allocate. Only the depth is
        // noted, for the row views made later.
        const auto start = [&](uint32_t depth) {
            bits = depth;
            return true;
        };
        const auto hand = [&](uint32_t index, std::span<const uint8_t> row) {
            const jpm_row view{row.data(), row.size(), index, out_width, out_height, bits};
            return callback(user, &view) == 0;
        };
        return RenderRegionWith(document, *opened, page, {x, y, width, height}, {out_width, out_height}, options,
                                start, hand);
    });
}

jpm_status jpm_plan_region(jpm_document* document, uint32_t page, uint32_t x, uint32_t y, uint32_t width,
                    uint32_t height, uint32_t out_width, uint32_t out_height, jpm_region_plan* plan) {
    if (!plan) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        const auto found = opened->Info(page);
        if (!found) return Fail(document, found.error());
        // Plans without drawing. The document's limits are not consulted here, so a region that
        // plans well can still be refused as too large when it is rendered.
        const auto planned = libjpm::PlanRegion(found.value(), {x, y, width, height}, {out_width, out_height});
        if (!planned) return Fail(document, planned.error());
        *plan = jpm_region_plan{planned->page.width, planned->page.height, planned->window.x, planned->window.y};
        return JPM_OK;
    });
}

jpm_status jpm_stamp(jpm_document* document, uint32_t page, jpm_image* image) {
    if (!image) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    *image = jpm_image{};
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        libjpm::Bitmap stamp;
        if (const auto loaded = opened->Stamp(page, stamp); !loaded) {
            // The error is copied so that its general words can be replaced by ones naming the
            // page. The status stays the same.
            libjpm::Error error = loaded.error();
            if (error.status == JPM_ERR_NO_THUMBNAIL)
                error.message = "page " + std::to_string(page) + " has no thumbnail";
            return Fail(document, error);
        }
        // The pixels are copied into memory of the caller's own, since the bitmap is released when
        // this body ends.
        return ToImage(document, stamp, image);
    });
}

// Works without a document, so Guarded cannot serve it: the settings, the errors and the lack of
// memory are handled here, and the words go to the thread's openError.
jpm_status jpm_stamp_file(const char* path, uint32_t page, jpm_image* image) {
    openError.clear();
    if (!path || !image) {
        openError = libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT);
        return JPM_ERR_BAD_ARGUMENT;
    }
    *image = jpm_image{};
    try {
        auto source = toolkit::OpenFileSource(path);
        if (!source) {
            openError = libjpm::StatusWords(JPM_ERR_CANNOT_OPEN);
            return JPM_ERR_CANNOT_OPEN;
        }
        // The stamp is loaded by the registered name, so the registration has to stay alive until
        // the load is done.
        const toolkit::SourceRegistration registration(std::move(source));
        const auto settings = libjpm::SettingsFor(nullptr);
        const libjpm::BoundSettings bound(*settings);
        libjpm::Bitmap stamp;
        if (const auto loaded = libjpm::StampUnopened(registration.name(), page, stamp); !loaded) {
            libjpm::Error error = loaded.error();
            if (error.status == JPM_ERR_NO_THUMBNAIL)
                error.message = "page " + std::to_string(page) + " has no thumbnail";
            openError = error.message;
            return Public(error.status);
        }
        const int status = ToImage(nullptr, stamp, image);
        // ToImage had no document to leave its words in, so they are made again from the status.
        if (status != JPM_OK) openError = libjpm::StatusWords(status);
        return Public(status);
    } catch (const std::bad_alloc&) {
        openError = libjpm::StatusWords(JPM_ERR_NO_MEMORY);
        return JPM_ERR_NO_MEMORY;
    }
}

jpm_status jpm_thumbnail(jpm_document* document, uint32_t size, jpm_image* image) {
    if (!image) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    *image = jpm_image{};
    return Guarded(document, [&](libjpm::Document* opened) -> int {
        libjpm::Bitmap picture;
        bool composed = false;
        // `composed` tells the two outcomes apart: a page drawn at the small size, or the
        // thumbnail embedded in the file.
        const auto made = libjpm::Thumbnail(*opened, size, picture, composed);
        // A page composed small is a render of page 1: drawn without some
        // of its objects it fails as a render does by default.
        if (composed) {
            // Passing no options means a partial page is not allowed. This also replaces the
            // failures listed for page 1, while an embedded thumbnail leaves that list alone.
            if (const int status = Rendered(document, 1, nullptr, made); status != JPM_OK) return status;
        } else if (!made) {
            return Fail(document, made.error());
        }
        return ToImage(document, picture, image);
    });
}

jpm_status jpm_page_objects(jpm_document* document, uint32_t page, const jpm_page_layout** layout) {
    if (!layout) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    *layout = nullptr;
    return Guarded(document, [&](libjpm::Document*) -> int {
        // The lookup takes the whole handle and not the inner document, so the body's parameter
        // has no name. The layout remains the document's, and the caller must not free it.
        const auto found = libjpm::PageObjects(*document, page);
        if (!found) return Fail(document, found.error());
        *layout = found.value();
        return JPM_OK;
    });
}

jpm_status jpm_resolution_levels(jpm_document* document, uint32_t page, uint32_t* levels) {
    if (!levels) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    *levels = 0;
    return Guarded(document, [&](libjpm::Document*) -> int {
        const auto found = libjpm::ResolutionLevels(*document, page);
        if (!found) return Fail(document, found.error());
        *levels = found.value();
        return JPM_OK;
    });
}

jpm_status jpm_metadata_boxes(jpm_document* document, const jpm_metadata_box** boxes, size_t* count) {
    if (!boxes || !count) return document ? Fail(document, JPM_ERR_BAD_ARGUMENT) : JPM_ERR_BAD_ARGUMENT;
    *boxes = nullptr;
    *count = 0;
    return Guarded(document, [&](libjpm::Document*) -> int {
        // What is handed out points at records the document keeps, not at a copy for the caller.
        // On failure both outputs stay as cleared above.
        const auto found = libjpm::MetadataBoxes(*document);
        if (!found) return Fail(document, found.error());
        *boxes = found.value().data();
        *count = found.value().size();
        return JPM_OK;
    });
}

jpm_status jpm_page_failures(jpm_document* document, uint32_t page, const jpm_object_failure** failures,
                      size_t* count) {
    // The outputs are cleared before the document and page are checked, so a caller that ignores
    // the status still sees an empty list.
    if (!failures || !count) return JPM_ERR_BAD_ARGUMENT;
    *failures = nullptr;
    *count = 0;
    if (!document) return JPM_ERR_BAD_ARGUMENT;
    // A lookup that leaves the words of the render it follows in place.
    if (page == 0 || page > document->document->pageCount()) return JPM_ERR_PAGE_NOT_FOUND;
    // A page not rendered yet and a page drawn whole look the same: null and a count of 0. The
    // lookup uses find because indexing the map would insert an empty record.
    if (const auto found = document->failures.find(page); found != document->failures.end()) {
        *failures = found->second.records.data();
        *count = found->second.records.size();
    }
    return JPM_OK;
}

void jpm_remove_temporary_files(void) { toolkit::RemoveTemporaryFiles(); }

void jpm_image_free(jpm_image* image) {
    if (!image) return;
    // Matches the malloc of the functions that fill images. The struct is then cleared, so freeing
    // it again, or freeing one that was only zeroed, does nothing.
    std::free(image->data);
    *image = jpm_image{};
}

}  // extern "C"
