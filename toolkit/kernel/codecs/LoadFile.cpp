// SPDX-License-Identifier: MIT
// HostLoadFile: decodes an image file whole, for thumbnails. There is no
// declared depth, so grey images come out in full range.
#include <memory>
#include <span>

#include "../FaultPlan.h"
#include "../Ledger.h"
#include "Decoders.h"
#include "HostServices.h"
#include "../ScratchBitmap.h"
#include "toolkit/Codecs.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {
namespace {

// Reads an image file into one block, decodes it and hands the resulting bitmap to the caller's
// record. HostLoadFile checks its arguments before it touches the file, then lets OpenFile and
// Block own the handle and the memory, so an early return gives both back. Decoding fills a
// scratch record, and the destination is written only after success, so a failed load leaves it as
// it was.
constexpr char16_t kTag[] = u"codecs\\LoadFile";

class OpenFile {
public:
    explicit OpenFile(const char16_t* name) : handle_(HostFileOpen(name, kHostOpenRead, kHostPermRead)) {}
    ~OpenFile() {
        // A handle of -1 means the open failed, and there is nothing to close.
        if (handle_ != -1) HostFileClose(handle_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    HostFileHandle get() const { return handle_; }

private:
    HostFileHandle handle_;
};

// Memory from HostMemAlloc has to go back through HostMemFree, so the default delete would not do.
struct BlockFree {
    void operator()(void* block) const { HostMemFree(block, __LINE__, kTag); }
};
using Block = std::unique_ptr<uint8_t, BlockFree>;

// The whole file in a block counted against the budget.
int32_t ReadWhole(const OpenFile& file, Block& block, size_t& size) {
    // The seek to the end yields the size, and the second one rewinds so that the read starts at
    // the first byte.
    const int64_t end = HostFileSeek(file.get(), 0, 0, 2);
    if (end < 0 || HostFileSeek(file.get(), 0, 0, 0) != 0) return kFileIo;
    // An empty file is refused here, before a block of zero bytes is asked for.
    if (end == 0) return kUnsupportedCoding;
    block.reset(static_cast<uint8_t*>(HostMemAlloc(end, 1, __LINE__, kTag)));
    if (!block) return kNoMemory;
    // A short read is a failure, so the decoder is not given a partly filled block.
    if (HostFileRead(file.get(), block.get(), end) != end) return kFileIo;
    size = static_cast<size_t>(end);
    return kSuccess;
}

}  // namespace
}  // namespace toolkit::codecs

using namespace toolkit;

extern "C" StatusCode HostLoadFile(const char16_t* fileName, HostBitmap* destination,
                                   uint32_t recordSize, uint32_t, uint32_t, uint32_t, uint32_t) {
    if (!fileName || !destination || recordSize != kHostBitmapSize) return kBadArgument;
    // Adopting a new bitmap over a record that already has storage would lose track of the old
    // one.
    if (destination->flags & kBitmapHasStorage) return kBadArgument;
    if (detail::Faults(FaultKind::Load)) return kFaultInjected;

    const codecs::OpenFile file(fileName);
    if (file.get() == -1) return kFileOpen;
    codecs::Block block;
    size_t size = 0;
    if (const int32_t status = codecs::ReadWhole(file, block, size); status != kSuccess)
        return status;
    detail::CountDecode();

    detail::ScratchBitmap scratch;
    const int32_t status =
        codecs::DecodeIdentified(std::span<const uint8_t>(block.get(), size), {}, scratch.record);
    if (status != kSuccess) return status;
    destination->recordSize = kHostBitmapSize;
    detail::AdoptStorage(*destination, scratch.record);
    return kSuccess;
}
