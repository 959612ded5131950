// SPDX-License-Identifier: MIT
#include "DocumentPool.h"

#include <sys/stat.h>

#include <utility>

namespace serve {

// Keeps library documents open between requests, grouped by path and tagged with the file's
// modification time and size. Take stamps the file, then hands out an idle document with the same
// stamp or opens a new one; the Lease carries key and stamp and calls GiveBack when it ends. The
// map is shared under mutex_, while opening and closing happen outside the lock.
FileStamp StampOf(const std::filesystem::path& file) {
    struct stat status {};
    // A failed stat is not reported here; Take goes on, and jpm_open gives the status.
    if (::stat(file.c_str(), &status) != 0) return {};
    // In nanoseconds: 2 s and 5 ns make 2000000005. The cast widens the seconds before they are
    // multiplied.
    return FileStamp{static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                     static_cast<uint64_t>(status.st_size)};
}

Lease& Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The document held so far goes back first, while key_ and stamp_ still belong to it.
        if (pool_ && document_) pool_->GiveBack(key_, stamp_, document_);
        // Nulling the other's pointers keeps its destructor from giving the same document back
        // twice.
        pool_ = std::exchange(other.pool_, nullptr);
        key_ = std::move(other.key_);
        stamp_ = other.stamp_;
        document_ = std::exchange(other.document_, nullptr);
    }
    return *this;
}

Lease::~Lease() {
    if (pool_ && document_) pool_->GiveBack(key_, stamp_, document_);
}

DocumentPool::~DocumentPool() {
    // Leased documents are not in kept_, and a Lease calls back into the pool, so all leases must
    // end first.
    for (auto& [key, kept] : kept_)
        for (jpm_document* document : kept.documents) jpm_close(document);
}

DocumentPool::Opened DocumentPool::Take(const std::filesystem::path& file) {
    const std::string key = file.string();
    const FileStamp stamp = StampOf(file);
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = kept_.find(key); found != kept_.end()) {
            Kept& kept = found->second;
            if (kept.stamp == stamp && !kept.documents.empty()) {
                jpm_document* document = kept.documents.back();
                kept.documents.pop_back();
                return Opened{Lease(this, key, stamp, document)};
            }
        }
    }
    jpm_document* document = nullptr;
    const int status = jpm_open(key.c_str(), &settings_, &document);
    if (status != JPM_OK) return Opened{Lease(), status, jpm_open_error()};
    return Opened{Lease(this, key, stamp, document)};
}

void DocumentPool::GiveBack(const std::string& key, FileStamp stamp, jpm_document* document) {
    std::vector<jpm_document*> stale;
    {
        const std::lock_guard lock(mutex_);
        Kept& kept = kept_[key];
        if (kept.stamp != stamp) {
            stale.swap(kept.documents);
            kept.stamp = stamp;
        }
        // idle_ bounds each path separately. Nulling the pointer marks the document as kept;
        // otherwise it is closed below.
        if (kept.documents.size() < idle_) {
            kept.documents.push_back(document);
            document = nullptr;
        }
    }
    for (jpm_document* old : stale) jpm_close(old);
    if (document) jpm_close(document);
}

}  // namespace serve
