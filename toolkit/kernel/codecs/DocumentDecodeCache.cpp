// SPDX-License-Identifier: MIT
#include "DocumentDecodeCache.h"

#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "Identify.h"
#include "KeptImage.h"
#include "Ledger.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace toolkit {

// Keeps decoded images in a list ordered by use, under a byte limit, and serves them to later
// requests as copies. A thread reaches the list through `bound`, which BoundDecodedObjects sets
// for its own lifetime; with nothing bound, lookups miss and keeping does nothing. Several threads
// may bind the same object, so its mutex guards the list and the byte count.
class DecodedObjects {
public:
    std::mutex mutex;
    std::list<std::unique_ptr<codecs::KeptImage>> kept;  // the most recently used first
    uint64_t bytes = 0;
};

}  // namespace toolkit

namespace toolkit::codecs {
namespace {

thread_local std::shared_ptr<DecodedObjects> bound;

// JPEG 2000 images are decoded at the level and for the window each render
// asks for, so a kept one would seldom serve again.
bool KeptKind(const DecodeRequest& request) {
    if (request.expected.windowed) return false;
    if (request.raw) return true;
    const Coding coding = IdentifyCoding(request.data);
    return coding != Coding::Jpeg2000Codestream && coding != Coding::Jp2File && coding != Coding::Unknown;
}

// Call with the mutex held, and use the pointer only while it is: once unlocked, another thread
// could evict the image. A hit moves to the front of the list.
KeptImage* Find(DecodedObjects& objects, const DecodeRequest& request) {
    const uint64_t hash = HashOf(request.data);
    for (auto at = objects.kept.begin(); at != objects.kept.end(); ++at)
        if ((*at)->Matches(request, hash)) {
            objects.kept.splice(objects.kept.begin(), objects.kept, at);
            return objects.kept.front().get();
        }
    return nullptr;
}

}  // namespace

bool CopyFromDocumentCache(const DecodeRequest& request, HostBitmap& out, int32_t& status) {
    if (!bound || !KeptKind(request)) return false;
    const std::lock_guard lock(bound->mutex);
    KeptImage* kept = Find(*bound, request);
    if (!kept) return false;
    status = CopyBitmap(kept->image(), out);
    return status == kSuccess;
}

bool InDocumentCache(const DecodeRequest& request) {
    if (!bound || !KeptKind(request)) return false;
    const std::lock_guard lock(bound->mutex);
    // Asking counts as use: a hit is moved to the front and so evicted later.
    return Find(*bound, request) != nullptr;
}

void KeepInDocumentCache(const DecodeRequest& request, const HostBitmap& decoded) {
    if (!bound || !KeptKind(request)) return;
    // The coded bytes count as well: 100 rows of 300 bytes from 5,000 coded bytes make 35,000.
    const uint64_t bytes = uint64_t(decoded.bytesPerLine) * uint64_t(decoded.height) + request.data.size();
    const uint64_t most = GetLimits().maxMemory / 4;
    // Like the page's kept copies, never more than a quarter of what is left.
    if (bytes > most || bytes > detail::BudgetLeft() / 4) return;
    const std::lock_guard lock(bound->mutex);
    if (Find(*bound, request)) return;
    // Evicts the least recently used first; as bytes is no more than `most` here, an emptied list
    // has room.
    while (!bound->kept.empty() && bound->bytes + bytes > most) {
        bound->bytes -= bound->kept.back()->Bytes();
        bound->kept.pop_back();
    }
    auto kept = std::make_unique<KeptImage>(request, HashOf(request.data));
    // On failure nothing is added, but images evicted above stay gone.
    if (!kept->Reserve() || CopyBitmap(decoded, kept->image()) != kSuccess) return;
    bound->bytes += kept->Bytes();
    bound->kept.push_front(std::move(kept));
}

bool DropDocumentCache() {
    if (!bound) return false;
    const std::lock_guard lock(bound->mutex);
    if (bound->kept.empty()) return false;
    bound->kept.clear();
    bound->bytes = 0;
    return true;
}

}  // namespace toolkit::codecs

std::shared_ptr<toolkit::DecodedObjects> toolkit::NewDecodedObjects() { return std::make_shared<DecodedObjects>(); }

uint64_t toolkit::DecodedObjectBytes(DecodedObjects& objects) {
    const std::lock_guard lock(objects.mutex);
    return objects.bytes;
}

// The earlier binding is held here and put back by the destructor, so nested bindings must end in
// reverse order.
toolkit::BoundDecodedObjects::BoundDecodedObjects(std::shared_ptr<DecodedObjects> objects)
    : previous_(std::exchange(codecs::bound, std::move(objects))) {}

toolkit::BoundDecodedObjects::~BoundDecodedObjects() { codecs::bound = std::move(previous_); }
