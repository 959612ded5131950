// JBIG2 files (with their file header) through jbig2dec; the first page.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BitmapStore.h"
#include "Decoders.h"
#include "RowPadding.h"
#include "toolkit/Status.h"

// Last: the header defines "inline" away when it is not a macro, as in C++.
#include <jbig2.h>
#undef inline

namespace toolkit::codecs {
namespace {

void NoteFatal(void* data, const char*, Jbig2Severity severity, uint32_t) {
    if (severity == JBIG2_SEVERITY_FATAL) *static_cast<bool*>(data) = true;
}

class Jbig2Context {
public:
    explicit Jbig2Context(bool* fatal)
        : ctx_(jbig2_ctx_new(nullptr, static_cast<Jbig2Options>(0), nullptr, NoteFatal, fatal)) {}
    ~Jbig2Context() {
        if (page_) jbig2_release_page(ctx_, page_);
        if (ctx_) jbig2_ctx_free(ctx_);
    }
    Jbig2Context(const Jbig2Context&) = delete;
    Jbig2Context& operator=(const Jbig2Context&) = delete;

    Jbig2Ctx* get() const { return ctx_; }
    Jbig2Image* TakePage() { return page_ = jbig2_page_out(ctx_); }

private:
    Jbig2Ctx* ctx_;
    Jbig2Image* page_ = nullptr;
};

}  // namespace

int32_t DecodeJbig2(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out) {
    bool fatal = false;
    Jbig2Context context(&fatal);
    if (!context.get()) return kNoMemory;
    if (jbig2_data_in(context.get(), data.data(), data.size()) < 0 || fatal) return kDecodeFailed;
    // A file cut short never sees its end-of-page segment; no page comes out
    // of it then, and none is made up.
    const Jbig2Image* page = context.TakePage();
    if (!page) return kTruncated;
    if (page->width == 0 || page->height == 0 || page->width > INT32_MAX || page->height > INT32_MAX)
        return kDecodeFailed;
    if ((expected.width && expected.width != page->width) ||
        (expected.height && expected.height != page->height))
        return kSizeMismatch;
    const auto width = static_cast<int32_t>(page->width);
    const auto height = static_cast<int32_t>(page->height);
    if (const int32_t status = detail::CreateBitmap(out, width, height, 1); status != kSuccess)
        return status;
    const size_t rowBytes = (page->width + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(detail::Row(out, y), page->data + static_cast<size_t>(y) * page->stride, rowBytes);
        ClearRowPadding(out, y);
    }
    return kSuccess;
}

}  // namespace toolkit::codecs
