// SPDX-License-Identifier: MIT
// libjpm for C++: the C interface of <jpm/jpm.h> with owning types and
// results. Everything here is inline over the C calls, so the library's
// binary interface is the C one.
//
//   auto document = jpm::Document::Open("scan.jpm");
//   if (!document) return Fail(document.error());          // status and words
//   auto info = document->Info(1);                          // pages from 1
//   if (!info) return Fail(info.error());
//   auto done = document->Render(1, [&](const jpm::Row& row) { return Write(row.bytes); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "jpm.h"

namespace jpm {

struct Error {
    int status = 0;       // a jpm_status
    std::string message;  // the words of the failure
};

inline std::string StatusText(int status) { return jpm_strerror(status); }

// A value or the Error that prevented it.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

struct Done {};
using Status = Result<Done>;

using Settings = jpm_settings;
inline Settings DefaultSettings() { return jpm_settings_default(); }
inline void SetDefaults(const Settings& settings) { jpm_set_defaults(&settings); }

using RenderOptions = jpm_render_options;
inline RenderOptions DefaultRenderOptions() { return jpm_render_options_default(); }

struct PageInfo {
    uint32_t pageCount = 0;
    uint32_t page = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
    bool hasThumbnail = false;
    std::string compression;

    // The depth the page renders at without loss (jpm_natural_depth).
    uint32_t naturalDepth() const {
        jpm_page page{};
        page.bits_per_pixel = bitsPerPixel;
        return jpm_natural_depth(&page);
    }
};

// The size and resolution a render makes (jpm_render_size).
struct RenderSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
};

// One row, valid only during the sink's call.
struct Row {
    std::span<const uint8_t> bytes;
    uint32_t index = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
};
// Returns false to stop; the render then fails with JPM_ERR_STOPPED.
using RowSink = std::function<bool(const Row&)>;

// Pixels the library made: owns a jpm_image.
class Image {
public:
    Image() = default;
    explicit Image(jpm_image image) : image_(image) {}
    Image(Image&& other) noexcept : image_(std::exchange(other.image_, jpm_image{})) {}
    Image& operator=(Image&& other) noexcept {
        if (this != &other) {
            jpm_image_free(&image_);
            image_ = std::exchange(other.image_, jpm_image{});
        }
        return *this;
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() { jpm_image_free(&image_); }

    uint32_t width() const { return image_.width; }
    uint32_t height() const { return image_.height; }
    uint32_t depth() const { return image_.depth; }
    size_t stride() const { return image_.stride; }
    std::span<const uint8_t> row(uint32_t y) const {
        return {image_.data + static_cast<size_t>(y) * image_.stride, image_.stride};
    }
    const jpm_image& get() const { return image_; }

private:
    jpm_image image_{};
};

// Input read through calls: the C++ form of jpm_source.
class Source {
public:
    virtual ~Source() = default;
    virtual int64_t Read(std::span<std::byte> buffer) = 0;  // 0 at the end, negative on failure
    virtual bool Seek(uint64_t offset) = 0;
    virtual int64_t Size() = 0;
};

class Document {
public:
    [[nodiscard]] static Result<Document> Open(const std::string& path, const Settings* settings = nullptr) {
        jpm_document* opened = nullptr;
        const jpm_status status = jpm_open(path.c_str(), settings, &opened);
        if (status != JPM_OK) return Error{status, jpm_open_error()};
        return Document(opened, nullptr);
    }
    // The bytes must stay unchanged while the document is open.
    [[nodiscard]] static Result<Document> OpenMemory(std::span<const std::byte> bytes,
                                                     const Settings* settings = nullptr) {
        jpm_document* opened = nullptr;
        const jpm_status status = jpm_open_memory(bytes.data(), bytes.size(), settings, &opened);
        if (status != JPM_OK) return Error{status, jpm_open_error()};
        return Document(opened, nullptr);
    }
    [[nodiscard]] static Result<Document> OpenSource(std::shared_ptr<Source> source,
                                                     const Settings* settings = nullptr) {
        if (!source) return Error{JPM_ERR_BAD_ARGUMENT, StatusText(JPM_ERR_BAD_ARGUMENT)};
        jpm_source callbacks{source.get(), &ReadThrough, &SeekThrough, &SizeThrough};
        jpm_document* opened = nullptr;
        const jpm_status status = jpm_open_source(&callbacks, settings, &opened);
        if (status != JPM_OK) return Error{status, jpm_open_error()};
        return Document(opened, std::move(source));
    }

    Document(Document&& other) noexcept
        : document_(std::exchange(other.document_, nullptr)), source_(std::move(other.source_)) {}
    Document& operator=(Document&& other) noexcept {
        if (this != &other) {
            jpm_close(document_);
            document_ = std::exchange(other.document_, nullptr);
            source_ = std::move(other.source_);
        }
        return *this;
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() { jpm_close(document_); }

    [[nodiscard]] Result<uint32_t> PageCount() {
        uint32_t count = 0;
        if (const jpm_status status = jpm_page_count(document_, &count); status != JPM_OK) return Failure(status);
        return count;
    }
    // The pages the file holds: see jpm_pages_held.
    [[nodiscard]] Result<uint32_t> PagesHeld() {
        uint32_t count = 0;
        if (const jpm_status status = jpm_pages_held(document_, &count); status != JPM_OK) return Failure(status);
        return count;
    }
    [[nodiscard]] Result<PageInfo> Info(uint32_t page) {
        jpm_page info{};
        if (const jpm_status status = jpm_page_info(document_, page, &info); status != JPM_OK)
            return Failure(status);
        return PageInfo{info.page_count,   info.page,         info.width,
                        info.height,       info.bits_per_pixel, info.x_resolution,
                        info.y_resolution, info.has_thumbnail != 0, info.compression};
    }
    // The size and resolution Render gives with these options.
    [[nodiscard]] Result<RenderSize> SizeOfRender(uint32_t page,
                                                  const RenderOptions& options = DefaultRenderOptions()) {
        RenderSize size;
        if (const jpm_status status = jpm_render_size(document_, page, &options, &size.width, &size.height,
                                               &size.xResolution, &size.yResolution);
            status != JPM_OK)
            return Failure(status);
        return size;
    }
    // Renders the page at the size the options ask for, row by row. An exception from the
    // sink stops the render and is thrown again here.
    [[nodiscard]] Status Render(uint32_t page, const RowSink& sink,
                                const RenderOptions& options = DefaultRenderOptions()) {
        SinkCall call{&sink, nullptr};
        const jpm_status status = jpm_render(document_, page, &options, &SinkThrough, &call);
        if (call.thrown) std::rethrow_exception(call.thrown);
        if (status != JPM_OK) return Failure(status);
        return Done{};
    }
    [[nodiscard]] Result<Image> RenderImage(uint32_t page,
                                            const RenderOptions& options = DefaultRenderOptions()) {
        jpm_image image{};
        if (const jpm_status status = jpm_render_image(document_, page, &options, &image); status != JPM_OK)
            return Failure(status);
        return Image(image);
    }
    // The page's window x, y, width, height drawn at out_width x out_height
    // (jpm_render_region); of the options only the depth is used.
    [[nodiscard]] Result<Image> RenderRegion(uint32_t page, uint32_t x, uint32_t y, uint32_t width,
                                             uint32_t height, uint32_t outWidth, uint32_t outHeight,
                                             const RenderOptions& options = DefaultRenderOptions()) {
        jpm_image image{};
        if (const jpm_status status = jpm_render_region(document_, page, x, y, width, height, outWidth,
                                                 outHeight, &options, &image);
            status != JPM_OK)
            return Failure(status);
        return Image(image);
    }
    // The page's embedded thumbnail; JPM_ERR_NO_THUMBNAIL when it has none.
    [[nodiscard]] Result<Image> Stamp(uint32_t page) {
        jpm_image image{};
        if (const jpm_status status = jpm_stamp(document_, page, &image); status != JPM_OK)
            return Failure(status);
        return Image(image);
    }
    // Page 1 fitting `size` pixels: the embedded thumbnail, else the page rendered at that size.
    [[nodiscard]] Result<Image> Thumbnail(uint32_t size) {
        jpm_image image{};
        if (const jpm_status status = jpm_thumbnail(document_, size, &image); status != JPM_OK)
            return Failure(status);
        return Image(image);
    }

    // The page's layout objects and objects as the file's boxes give them;
    // the record belongs to the document (see jpm_page_objects).
    [[nodiscard]] Result<const jpm_page_layout*> Objects(uint32_t page) {
        const jpm_page_layout* layout = nullptr;
        if (const jpm_status status = jpm_page_objects(document_, page, &layout); status != JPM_OK)
            return Failure(status);
        return layout;
    }

    // The file's XML and UUID boxes (see jpm_metadata_boxes); the records
    // belong to the document.
    [[nodiscard]] Result<std::span<const jpm_metadata_box>> MetadataBoxes() {
        const jpm_metadata_box* boxes = nullptr;
        size_t count = 0;
        if (const jpm_status status = jpm_metadata_boxes(document_, &boxes, &count); status != JPM_OK)
            return Failure(status);
        return std::span<const jpm_metadata_box>(boxes, count);
    }

    // The objects the page's last render was drawn without (see
    // jpm_page_failures): empty when it was drawn whole. Valid until the
    // page is rendered again.
    [[nodiscard]] std::span<const jpm_object_failure> Failures(uint32_t page) const {
        const jpm_object_failure* records = nullptr;
        size_t count = 0;
        if (jpm_page_failures(document_, page, &records, &count) != JPM_OK || count == 0) return {};
        return {records, count};
    }
    // The words of the last failure, or of the objects a page allowed to be
    // partial was drawn without.
    [[nodiscard]] std::string LastError() const { return jpm_last_error(document_); }

    // Validates the document's input, whatever it was opened from (jpm_check_document).
    [[nodiscard]] Result<class CheckReport> Check();
    // Every object's coded data, with manifest.json (jpm_extract_document).
    [[nodiscard]] Status Extract(const std::string& folder, bool jp2 = false) {
        jpm_extract_options options = jpm_extract_options_default();
        options.jp2 = jp2 ? 1 : 0;
        if (const jpm_status status = jpm_extract_document(document_, folder.c_str(), &options); status != JPM_OK)
            return Failure(status);
        return Done{};
    }

    jpm_document* get() const { return document_; }

private:
    Document(jpm_document* document, std::shared_ptr<Source> source)
        : document_(document), source_(std::move(source)) {}

    Error Failure(int status) const { return Error{status, jpm_last_error(document_)}; }

    struct SinkCall {
        const RowSink* sink;
        std::exception_ptr thrown;
    };
    static int SinkThrough(void* user, const jpm_row* row) {
        auto* call = static_cast<SinkCall*>(user);
        try {
            return (*call->sink)(Row{{row->pixels, row->bytes}, row->index, row->width, row->height,
                                     row->bits_per_pixel})
                       ? 0
                       : 1;
        } catch (...) {
            call->thrown = std::current_exception();
            return 1;
        }
    }
    static int64_t ReadThrough(void* user, void* buffer, size_t size) {
        try {
            return static_cast<Source*>(user)->Read({static_cast<std::byte*>(buffer), size});
        } catch (...) {
            return -1;
        }
    }
    static int SeekThrough(void* user, uint64_t offset) {
        try {
            return static_cast<Source*>(user)->Seek(offset) ? 0 : -1;
        } catch (...) {
            return -1;
        }
    }
    static int64_t SizeThrough(void* user) {
        try {
            return static_cast<Source*>(user)->Size();
        } catch (...) {
            return -1;
        }
    }

    jpm_document* document_ = nullptr;
    std::shared_ptr<Source> source_;  // read by the document until it closes
};

inline std::span<const jpm_layout_object> LayoutObjects(const jpm_page_layout& page) {
    return {page.layout_objects, page.layout_count};
}
inline std::span<const jpm_object> Objects(const jpm_layout_object& layout) {
    return {layout.objects, layout.object_count};
}

struct PdfOptions {
    bool pdfa = false;
    std::string producer;  // empty: the library's own
    std::function<void(const std::string&)> warning;
    uint32_t dpi = 0;  // pages that declare no resolution; 0: 150
};

namespace detail {
// The C options for `options`, which must outlive them.
inline jpm_pdf_options PdfSettings(const PdfOptions& options) {
    jpm_pdf_options settings = jpm_pdf_options_default();
    settings.pdfa = options.pdfa ? 1 : 0;
    settings.dpi = options.dpi;
    settings.producer = options.producer.empty() ? nullptr : options.producer.c_str();
    if (options.warning) {
        settings.user = const_cast<std::function<void(const std::string&)>*>(&options.warning);
        settings.warning = [](void* user, const char* message) {
            try {
                (*static_cast<std::function<void(const std::string&)>*>(user))(message);
            } catch (...) {
            }
        };
    }
    return settings;
}
}  // namespace detail

// Every page of the inputs as one PDF, written to `output` atomically.
[[nodiscard]] inline Status WritePdf(const std::vector<std::string>& inputs, const std::string& output,
                                     const PdfOptions& options = {}) {
    std::vector<const char*> names;
    for (const std::string& input : inputs) names.push_back(input.c_str());
    const jpm_pdf_options settings = detail::PdfSettings(options);
    if (const jpm_status status = jpm_write_pdf(names.data(), names.size(), output.c_str(), &settings);
        status != JPM_OK)
        return Error{status, jpm_open_error()};
    return Done{};
}

// Every page of open documents, whatever their input, as one PDF (jpm_write_pdf_documents).
[[nodiscard]] inline Status WritePdf(std::span<Document* const> documents, const std::string& output,
                                     const PdfOptions& options = {}) {
    std::vector<jpm_document*> handles;
    for (Document* document : documents) handles.push_back(document ? document->get() : nullptr);
    const jpm_pdf_options settings = detail::PdfSettings(options);
    if (const jpm_status status = jpm_write_pdf_documents(handles.data(), handles.size(), output.c_str(), &settings);
        status != JPM_OK)
        return Error{status, jpm_open_error()};
    return Done{};
}

// Every object's coded data of the file as it is, with manifest.json (jpm_extract).
[[nodiscard]] inline Status Extract(const std::string& path, const std::string& folder, bool jp2 = false) {
    jpm_extract_options options = jpm_extract_options_default();
    options.jp2 = jp2 ? 1 : 0;
    if (const jpm_status status = jpm_extract(path.c_str(), folder.c_str(), &options); status != JPM_OK)
        return Error{status, jpm_open_error()};
    return Done{};
}

// What jpm_check found: owns a jpm_check_result.
class CheckReport {
public:
    explicit CheckReport(jpm_check_result result) : result_(result) {}
    CheckReport(CheckReport&& other) noexcept : result_(std::exchange(other.result_, jpm_check_result{})) {}
    CheckReport& operator=(CheckReport&& other) noexcept {
        if (this != &other) {
            jpm_check_free(&result_);
            result_ = std::exchange(other.result_, jpm_check_result{});
        }
        return *this;
    }
    CheckReport(const CheckReport&) = delete;
    CheckReport& operator=(const CheckReport&) = delete;
    ~CheckReport() { jpm_check_free(&result_); }

    bool valid() const { return result_.valid != 0; }
    uint32_t pageCount() const { return result_.page_count; }
    std::span<const jpm_problem> problems() const { return {result_.problems, result_.problem_count}; }

private:
    jpm_check_result result_{};
};

inline Result<CheckReport> Document::Check() {
    jpm_check_result result{};
    if (const jpm_status status = jpm_check_document(document_, &result); status != JPM_OK) return Failure(status);
    return CheckReport(result);
}

[[nodiscard]] inline Result<CheckReport> Check(const std::string& path) {
    jpm_check_result result{};
    if (const jpm_status status = jpm_check(path.c_str(), &result); status != JPM_OK)
        return Error{status, jpm_open_error()};
    return CheckReport(result);
}

// The embedded thumbnail of a page of the file named, without opening the
// document (jpm_stamp_file): for files whose leading boxes are damaged.
[[nodiscard]] inline Result<Image> StampFile(const std::string& path, uint32_t page) {
    jpm_image image{};
    if (const jpm_status status = jpm_stamp_file(path.c_str(), page, &image); status != JPM_OK)
        return Error{status, jpm_open_error()};
    return Image(image);
}

}  // namespace jpm
