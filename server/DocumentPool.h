// SPDX-License-Identifier: MIT
// Open documents kept between requests: a document is used by one thread
// at a time, so each request leases one and gives it back. A file changed
// on disk (its time or length) is opened afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <jpm/jpm.h>

namespace serve {

// What tells one version of a file from the next.
struct FileStamp {
    int64_t modified = 0;
    uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::filesystem::path& file);

class DocumentPool;

class Lease {
public:
    Lease() = default;
    Lease(DocumentPool* pool, std::string key, FileStamp stamp, jpm_document* document)
        : pool_(pool), key_(std::move(key)), stamp_(stamp), document_(document) {}
    Lease(Lease&& other) noexcept { *this = std::move(other); }
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    jpm_document* get() const { return document_; }
    const FileStamp& stamp() const { return stamp_; }

private:
    DocumentPool* pool_ = nullptr;
    std::string key_;
    FileStamp stamp_;
    jpm_document* document_ = nullptr;
};

class DocumentPool {
public:
    // `settings` for every document opened; at most `idle` kept per file.
    DocumentPool(jpm_settings settings, size_t idle) : settings_(settings), idle_(idle) {}
    ~DocumentPool();
    DocumentPool(const DocumentPool&) = delete;
    DocumentPool& operator=(const DocumentPool&) = delete;

    // A document of the file, or the status of the failed open with its words.
    struct Opened {
        Lease lease;
        int status = JPM_OK;
        std::string message;
    };
    Opened Take(const std::filesystem::path& file);

private:
    friend class Lease;
    void GiveBack(const std::string& key, FileStamp stamp, jpm_document* document);

    struct Kept {
        FileStamp stamp;
        std::vector<jpm_document*> documents;
    };
    const jpm_settings settings_;
    const size_t idle_;
    std::mutex mutex_;
    std::map<std::string, Kept> kept_;
};

}  // namespace serve
