// SPDX-License-Identifier: MIT
// JBIG2 files (with their file header) through jbig2dec; the first page.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "BitmapStore.h"
#include "Ledger.h"
#include "Decoders.h"
#include "RowPadding.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

// Last: the header defines "inline" away when it is not a macro, as in C++.
#include <jbig2.h>
#undef inline

namespace toolkit::codecs {
namespace {

void NoteFatal(void* data, const char*, Jbig2Severity severity, uint32_t) {
    if (severity == JBIG2_SEVERITY_FATAL) *static_cast<bool*>(data) = true;
}

// jbig2dec allocates whatever the segments declare (a page of 2^32 rows,
// say) before it reads a pixel, so it gets an allocator with a ceiling.
class BoundedAllocator {
public:
    explicit BoundedAllocator(size_t limit) : limit_(limit) {
        base_.alloc = Alloc;
        base_.free = Free;
        base_.realloc = Realloc;
    }
    Jbig2Allocator* get() { return &base_; }
    // Whether a request was refused: jbig2dec reports that as any other failure.
    bool refused() const { return refused_; }

private:
    // Each block carries its size in front, so frees and reallocations are counted.
    static constexpr size_t kPrefix = alignof(std::max_align_t);

    static BoundedAllocator& Of(Jbig2Allocator* allocator) {
        return *reinterpret_cast<BoundedAllocator*>(allocator);
    }
    static size_t SizeOf(void* p) {
        size_t size;
        std::memcpy(&size, static_cast<uint8_t*>(p) - kPrefix, sizeof size);
        return size;
    }
    static void* Alloc(Jbig2Allocator* allocator, size_t size) {
        BoundedAllocator& self = Of(allocator);
        if (size > self.limit_ - self.used_ || !detail::ReserveBytes(size)) return self.Refuse();
        auto* block = static_cast<uint8_t*>(std::malloc(size + kPrefix));
        if (!block) {
            detail::ReturnBytes(size);
            return nullptr;
        }
        std::memcpy(block, &size, sizeof size);
        self.used_ += size;
        return block + kPrefix;
    }
    static void Free(Jbig2Allocator* allocator, void* p) {
        if (!p) return;
        const size_t size = SizeOf(p);
        Of(allocator).used_ -= size;
        detail::ReturnBytes(size);
        std::free(static_cast<uint8_t*>(p) - kPrefix);
    }
    static void* Realloc(Jbig2Allocator* allocator, void* p, size_t size) {
        if (!p) return Alloc(allocator, size);
        BoundedAllocator& self = Of(allocator);
        const size_t old = SizeOf(p);
        if (size > old && (size - old > self.limit_ - self.used_ || !detail::ReserveBytes(size - old)))
            return self.Refuse();
        auto* block = static_cast<uint8_t*>(std::realloc(static_cast<uint8_t*>(p) - kPrefix, size + kPrefix));
        if (!block) {
            if (size > old) detail::ReturnBytes(size - old);
            return nullptr;
        }
        if (size < old) detail::ReturnBytes(old - size);
        std::memcpy(block, &size, sizeof size);
        self.used_ = self.used_ - old + size;
        return block + kPrefix;
    }

    void* Refuse() {
        refused_ = true;
        return nullptr;
    }

    Jbig2Allocator base_;  // first, so the library's pointer is this object's
    size_t limit_;
    size_t used_ = 0;
    bool refused_ = false;
};

// Room for a few images of the largest page the caller or the limits allow;
// what it takes comes from the budget of the document being read as well.
size_t AllocationLimit(const Expected& expected) {
    const Limits limits = GetLimits();
    const uint64_t pixels = expected.width && expected.height
                                ? std::min<uint64_t>(uint64_t(expected.width) * expected.height, limits.maxPixels)
                                : limits.maxPixels;
    return size_t(std::min<uint64_t>(4 * (pixels / 8) + (16u << 20), limits.maxMemory));
}

class Jbig2Context {
public:
    Jbig2Context(bool* fatal, Jbig2Allocator* allocator)
        : ctx_(jbig2_ctx_new(allocator, static_cast<Jbig2Options>(0), nullptr, NoteFatal, fatal)) {}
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
    BoundedAllocator allocator(AllocationLimit(expected));
    Jbig2Context context(&fatal, allocator.get());
    if (!context.get()) return kNoMemory;
    if (jbig2_data_in(context.get(), data.data(), data.size()) < 0 || fatal)
        return allocator.refused() ? kOverBudget : kDecodeFailed;
    // A file cut short never sees its end-of-page segment; no page comes out
    // of it then, and none is made up.
    const Jbig2Image* page = context.TakePage();
    if (!page) return allocator.refused() ? kOverBudget : kTruncated;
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
