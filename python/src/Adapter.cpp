// SPDX-License-Identifier: MIT
// The reader library behind the Python extension: libjpm's C++ interface.
#include "Adapter.h"

#include <cstring>
#include <jpm/jpm.hpp>

namespace jpmpy {
namespace {

// Turns the library's results into plain C++ values and its errors into thrown Failures. A Source
// keeps opened library documents in idle_, guarded by mutex_; a call takes one out through a
// Lease, works on it without the lock, and puts it back when the Lease ends, by return or by
// throw. Pixel calls feed rows to a RowCopier, which fills a Picture; Objects copies fields and
// strings out before its document goes back. Opened sets the page counts before a Source reaches
// the caller.
[[noreturn]] void Raise(const jpm::Error& error) { throw Failure(error.status, error.message); }
[[noreturn]] void Raise(int status) { throw Failure(status, jpm::StatusText(status)); }

// Starts from the library's defaults and overwrites just what the caller set. A negative thread
// count matches neither test and keeps the default; for the three size limits 0 counts as unset as
// well.
jpm::Settings SettingsFor(const Limits& limits) {
    jpm::Settings settings = jpm::DefaultSettings();
    // The library takes -1 for one thread per core and 0 for its default.
    if (limits.decoderThreads == 0) settings.decoder_threads = -1;
    if (limits.decoderThreads > 0) settings.decoder_threads = limits.decoderThreads;
    if (limits.maxMemory > 0) settings.max_memory = uint64_t(limits.maxMemory);
    if (limits.maxPixels > 0) settings.max_pixels = uint64_t(limits.maxPixels);
    if (limits.maxPagePixels > 0) settings.max_page_pixels = uint64_t(limits.maxPagePixels);
    return settings;
}

// Fills a picture from the library's rows, sized by the first one: the
// library alone decides the size a dpi or a box gives. Bilevel rows arrive
// packed, most significant bit first, with a set bit for black.
class RowCopier {
public:
    RowCopier(Picture& picture, uint32_t depth, bool bilevelLevels)
        : picture_(picture), depth_(depth), white_(bilevelLevels ? 255 : 1) {}

    // Returns false for a row that does not fit the picture, before any of it is written;
    // Thumbnail and RenderRegion turn that into JPM_ERR_SIZE_MISMATCH. The first row fixes the
    // size, and later rows are held to it.
    bool operator()(const jpm::Row& row) {
        if (picture_.pixels.empty()) Start(row);
        // Bytes the row must hold, rounded up: 10 bilevel pixels take (10 * 1 + 7) / 8 = 2, 10
        // colour pixels (10 * 24 + 7) / 8 = 30. Widening to size_t first keeps the product from
        // wrapping at 32 bits.
        const size_t packed = (size_t(picture_.width) * depth_ + 7) / 8;
        if (row.index >= picture_.height || row.width != picture_.width || row.height != picture_.height ||
            row.bitsPerPixel != depth_ || row.bytes.size() < packed)
            return false;
        uint8_t* out = picture_.pixels.data() + size_t(row.index) * picture_.rowBytes();
        // At depths 8 and 24 the packed size equals rowBytes(), so the row is copied as it is; a
        // bilevel row grows from a bit to a byte per pixel and needs the loop.
        if (depth_ != 1) {
            std::memcpy(out, row.bytes.data(), packed);
            return true;
        }
        // Pixel 10, for example, is the bit 0x80 >> 2 = 0x20 of byte 1.
        for (uint32_t x = 0; x < picture_.width; ++x)
            out[x] = (row.bytes[x / 8] & (0x80u >> (x % 8))) ? 0 : white_;
        return true;
    }

private:
    // The depth must be set before rowBytes() is called, which picks 3 bytes or 1 per pixel by it.
    // Pixels of rows that never arrive stay 0.
    void Start(const jpm::Row& row) {
        picture_.width = row.width;
        picture_.height = row.height;
        picture_.depth = depth_;
        picture_.pixels.assign(picture_.rowBytes() * row.height, 0);
    }

    Picture& picture_;
    uint32_t depth_;
    uint8_t white_;
};

// The strings are copied because the record holds bare pointers; a null one becomes "", since a
// std::string cannot be built from null.
ObjectFields Copied(const jpm_object& object) {
    ObjectFields fields;
    fields.role = object.role ? object.role : "";
    fields.coding = object.coding ? object.coding : "";
    fields.compressionType = object.compression_type;
    fields.width = object.width;
    fields.height = object.height;
    fields.components = object.components;
    fields.bitsPerComponent = object.bits_per_component;
    fields.colourSpace = object.colour_space;
    fields.hasScale = object.has_scale != 0;
    fields.horizontalNumerator = object.scale_horizontal_numerator;
    fields.horizontalDenominator = object.scale_horizontal_denominator;
    fields.verticalNumerator = object.scale_vertical_numerator;
    fields.verticalDenominator = object.scale_vertical_denominator;
    fields.trimX = object.trim_x;
    fields.trimY = object.trim_y;
    fields.offset = object.box_offset;
    fields.hasData = object.has_data != 0;
    fields.dataOffset = object.data_offset;
    fields.dataLength = object.data_length;
    return fields;
}

LayoutFields Copied(const jpm_layout_object& layout) {
    // Filled by position, so the order must follow the members of LayoutFields: a swapped x and y
    // would still compile.
    LayoutFields fields{layout.id, layout.style, layout.x,   layout.y, layout.width,
                        layout.height, layout.thumbnail != 0, layout.box_offset, {}};
    for (const jpm_object& object : jpm::Objects(layout)) fields.objects.push_back(Copied(object));
    return fields;
}

}  // namespace

void Configure(const Limits& limits) { jpm::SetDefaults(SettingsFor(limits)); }

std::string LibraryVersion() { return jpm_version(); }

// A library document borrowed from the pool for one call.
class Source::Lease {
public:
    // If Borrow throws, no Lease exists and its destructor does not run, so nothing is given back.
    explicit Lease(Source& source) : source_(source), document_(source.Borrow()) {}
    ~Lease() { source_.GiveBack(std::move(document_)); }
    jpm::Document* operator->() { return document_.get(); }
    jpm::Document* get() { return document_.get(); }

private:
    Source& source_;
    std::unique_ptr<jpm::Document> document_;
};

Source::Source(std::filesystem::path path, std::shared_ptr<const std::vector<uint8_t>> bytes,
               const Limits& limits)
    : path_(std::move(path)), bytes_(std::move(bytes)), limits_(limits) {}

// Documents opened from memory read bytes_ in place, so they must go before it does.
Source::~Source() { idle_.clear(); }

std::shared_ptr<Source> Source::Opened(std::shared_ptr<Source> source) {
    // The Lease holds a plain reference, so the Source has to outlive it: on return the shared
    // pointer has already moved into the result, and on a throw the parameter dies after the
    // Lease. The document opened here then waits in idle_ for the next call.
    Lease document(*source);
    // A header may declare far more pages than the file holds; the
    // sequence is the pages that can be read.
    const auto count = document->PagesHeld();
    if (!count) Raise(count.error());
    source->pageCount_ = *count;
    const auto declared = document->PageCount();
    if (!declared) Raise(declared.error());
    source->declaredPageCount_ = *declared;
    return source;
}

std::shared_ptr<Source> Source::FromPath(const std::filesystem::path& path, const Limits& limits) {
    // The constructor is private, which rules out std::make_shared.
    return Opened(std::shared_ptr<Source>(new Source(path, nullptr, limits)));
}

std::shared_ptr<Source> Source::FromBytes(std::vector<uint8_t> bytes, const Limits& limits) {
    auto held = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return Opened(std::shared_ptr<Source>(new Source({}, std::move(held), limits)));
}

// Reuses the document given back last, or opens another when none is idle. The lock covers idle_
// alone, so a slow open does not hold up other threads.
std::unique_ptr<jpm::Document> Source::Borrow() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto document = std::move(idle_.back());
            idle_.pop_back();
            return document;
        }
    }
    const jpm::Settings settings = SettingsFor(limits_);
    auto opened = bytes_ ? jpm::Document::OpenMemory(std::as_bytes(std::span(*bytes_)), &settings)
                         : jpm::Document::Open(path_.string(), &settings);
    if (!opened) Raise(opened.error());
    return std::make_unique<jpm::Document>(std::move(opened.value()));
}

void Source::GiveBack(std::unique_ptr<jpm::Document> document) {
    if (!document) return;
    // No document is closed here, so idle_ grows to the largest number of calls that ran at once:
    // three overlapping renders leave three documents until the Source ends.
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(document));
}

jpm::PageInfo Source::Describe(uint32_t page) {
    Lease document(*this);
    auto info = document->Info(page);
    if (!info) Raise(info.error());
    return std::move(info.value());
}

Picture Source::Render(uint32_t page, const RenderSize& size, bool bilevelLevels, bool allowPartial) {
    Lease document(*this);
    // The natural depth has to be known before drawing: it goes both into the options and into the
    // copier, which refuses rows of another depth.
    const auto info = document->Info(page);
    if (!info) Raise(info.error());
    jpm::RenderOptions options = jpm::DefaultRenderOptions();
    options.depth = info->naturalDepth();
    options.dpi = size.dpi;
    options.width = size.width;
    options.height = size.height;
    options.allow_partial = allowPartial ? 1 : 0;
    Picture picture;
    RowCopier copier(picture, options.depth, bilevelLevels);
    // std::ref hands over this copier itself rather than a copy of it.
    const auto done = document->Render(page, std::ref(copier), options);
    if (!done) Raise(done.error());
    // Still empty means that no row with pixels arrived, although the render reported success.
    if (picture.pixels.empty()) Raise(JPM_ERR_SIZE_MISMATCH);
    // The words are taken while the Lease still holds the document that drew the page.
    if (!document->Failures(page).empty()) picture.partial = document->LastError();
    return picture;
}

jpm::RenderSize Source::SizeOfRender(uint32_t page, const RenderSize& size) {
    Lease document(*this);
    jpm::RenderOptions options = jpm::DefaultRenderOptions();
    options.dpi = size.dpi;
    options.width = size.width;
    options.height = size.height;
    const auto drawn = document->SizeOfRender(page, options);
    if (!drawn) Raise(drawn.error());
    return drawn.value();
}

void Source::WritePdf(const std::filesystem::path& output, bool pdfa) {
    Lease document(*this);
    jpm::PdfOptions options;
    options.pdfa = pdfa;
    jpm::Document* documents[] = {document.get()};
    const auto done = jpm::WritePdf(std::span<jpm::Document* const>(documents), output.string(), options);
    if (!done) Raise(done.error());
}

void Source::Extract(const std::filesystem::path& folder, bool jp2) {
    Lease document(*this);
    const auto done = document->Extract(folder.string(), jp2);
    if (!done) Raise(done.error());
}

bool Source::Thumbnail(uint32_t page, bool bilevelLevels, Picture& picture) {
    Lease document(*this);
    const auto stamp = document->Stamp(page);
    if (!stamp) {
        // A missing thumbnail is an ordinary answer; any other error is thrown.
        if (stamp.error().status == JPM_ERR_NO_THUMBNAIL) return false;
        Raise(stamp.error());
    }
    // Other depths would break the copy: at 16 bits a row needs two bytes per pixel, while
    // rowBytes() makes room for one.
    if (stamp->depth() != 1 && stamp->depth() != 8 && stamp->depth() != 24) Raise(JPM_ERR_BAD_DEPTH);
    RowCopier copier(picture, stamp->depth(), bilevelLevels);
    for (uint32_t y = 0; y < stamp->height(); ++y) {
        const jpm::Row row{stamp->row(y), y, stamp->width(), stamp->height(), stamp->depth()};
        if (!copier(row)) Raise(JPM_ERR_SIZE_MISMATCH);
    }
    // An image without rows never reaches the copier, leaves the picture's height at 0 and counts
    // as no thumbnail.
    return picture.height != 0;
}

Picture Source::RenderRegion(uint32_t page, const uint32_t (&window)[4], uint32_t outWidth, uint32_t outHeight,
                             bool bilevelLevels) {
    Lease document(*this);
    const auto info = document->Info(page);
    if (!info) Raise(info.error());
    jpm::RenderOptions options = jpm::DefaultRenderOptions();
    options.depth = info->naturalDepth();
    const auto image = document->RenderRegion(page, window[0], window[1], window[2], window[3], outWidth, outHeight,
                                              options);
    if (!image) Raise(image.error());
    Picture picture;
    // The depth comes from the finished image, not from the one asked for in the options.
    RowCopier copier(picture, image->depth(), bilevelLevels);
    for (uint32_t y = 0; y < image->height(); ++y) {
        const jpm::Row row{image->row(y), y, image->width(), image->height(), image->depth()};
        if (!copier(row)) Raise(JPM_ERR_SIZE_MISMATCH);
    }
    return picture;
}

PageLayout Source::Objects(uint32_t page) {
    Lease document(*this);
    const auto found = document->Objects(page);
    if (!found) Raise(found.error());
    // This refers to the library's own record, so it is copied in full before the Lease ends.
    const jpm_page_layout& layout = **found;
    PageLayout copied{layout.x_resolution, layout.y_resolution,
                      layout.resolution_source ? layout.resolution_source : "",
                      layout.background ? layout.background : "", layout.has_thumbnail != 0, {}};
    for (const jpm_layout_object& one : jpm::LayoutObjects(layout))
        copied.layoutObjects.push_back(Copied(one));
    return copied;
}

}  // namespace jpmpy
