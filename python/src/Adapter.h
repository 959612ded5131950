// The Python extension's only view of the reader library. Everything the
// bindings need goes through these few calls, so moving to another library
// interface changes Adapter.cpp alone. Nothing here knows about Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace jpm {
class Document;
}

namespace jpmpy {

// A status from the library with its words. Statuses are negative.
class Failure : public std::runtime_error {
public:
    Failure(int32_t status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int32_t status() const { return status_; }

private:
    int32_t status_;
};

struct PageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;  // as the file describes the page
    uint32_t depth = 0;         // of the rendered pixels: 1, 8 or 24
    uint32_t xDpi = 0;
    uint32_t yDpi = 0;
};

// Where rendered pixels go: height rows of rowBytes, each width pixels of
// 3 bytes (depth 24) or 1 byte (depth 8 and 1). Bilevel pixels become
// 1 for white and 0 for black, or 255 and 0 when `bilevelLevels` is set.
struct Canvas {
    uint8_t* pixels = nullptr;
    size_t rowBytes = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    bool bilevelLevels = false;
};

// A small picture copied out of the library (an embedded thumbnail).
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;  // 1, 8 or 24
    std::vector<uint8_t> pixels;  // rows as in a Canvas
};

// Process-wide settings; a negative value keeps the current one.
void Configure(int decoderThreads, int64_t maxMemory, int64_t maxPixels);

// One JPM document. Calls may come from several threads at once: each
// borrows a library document of its own from a small pool, so pages of the
// same file render side by side.
class Source {
public:
    static std::shared_ptr<Source> FromPath(const std::filesystem::path& path);
    // The library reads files only: the bytes are spilled to a temporary
    // file that lives as long as the Source (std::system_error when it
    // cannot be written).
    static std::shared_ptr<Source> FromBytes(std::span<const uint8_t> bytes);

    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    uint32_t PageCount() const { return pageCount_; }
    // Pages count from 1 here; a page beyond the count is a Failure.
    PageShape Describe(uint32_t page);
    // Renders the page at its own size into a canvas of Describe's shape.
    void Render(uint32_t page, const Canvas& canvas);
    // The page's embedded thumbnail; false when it has none.
    bool Thumbnail(uint32_t page, bool bilevelLevels, Picture& picture);

private:
    class Lease;
    Source(std::filesystem::path path, bool temporary);
    std::unique_ptr<jpm::Document> Borrow();
    void GiveBack(std::unique_ptr<jpm::Document> document);

    std::filesystem::path path_;
    bool temporary_ = false;
    uint32_t pageCount_ = 0;
    std::mutex mutex_;
    std::vector<std::unique_ptr<jpm::Document>> idle_;
};

}  // namespace jpmpy
