// SPDX-License-Identifier: MIT
// The Python extension's only view of the reader library: these few calls,
// in <jpm/jpm.hpp>'s records where the library has one (PageInfo,
// RenderSize). Nothing here knows about Python.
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

#include <jpm/jpm.hpp>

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

// Settings of the library; a field left at its default (negative) takes the
// library's own. decoderThreads 0 means one per core.
struct Limits {
    int decoderThreads = -1;
    int64_t maxMemory = -1;
    int64_t maxPixels = -1;
    int64_t maxPagePixels = -1;
};

// Process defaults for documents opened afterwards.
void Configure(const Limits& limits);

// The library's version, "MAJOR.MINOR.PATCH".
std::string LibraryVersion();


// The size a render asks for, as the library takes it: with dpi set, the
// page at that resolution; else width and/or height to fit inside; all
// zero, the page's own size.
struct RenderSize {
    uint32_t dpi = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};


// Pixels copied out of the library: height rows of width * (depth 24 ? 3 : 1)
// bytes. Bilevel pixels become 1 for white and 0 for black, or 255 and 0
// when asked for levels.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;  // 1, 8 or 24
    std::vector<uint8_t> pixels;
    size_t rowBytes() const { return size_t(width) * (depth == 24 ? 3 : 1); }
    // An allowed partial page: the objects it was drawn without, in words.
    std::string partial;
};

// One object of a layout object, as the file's boxes give it.
struct ObjectFields {
    std::string role;    // mask, image or object
    std::string coding;  // JPEG 2000, MH, MR, MMR, JBIG, JPEG, JBIG2, uncompressed
    uint32_t compressionType = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t components = 0;
    uint32_t bitsPerComponent = 0;
    int32_t colourSpace = -1;  // -1: none
    bool hasScale = false;
    uint32_t horizontalNumerator = 1;
    uint32_t horizontalDenominator = 1;
    uint32_t verticalNumerator = 1;
    uint32_t verticalDenominator = 1;
    uint32_t trimX = 0;
    uint32_t trimY = 0;
    uint64_t offset = 0;  // of its box
    bool hasData = false;
    uint64_t dataOffset = 0;
    uint64_t dataLength = 0;
};

struct LayoutFields {
    uint32_t id = 0;
    uint32_t style = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool thumbnail = false;
    uint64_t offset = 0;  // of its box
    std::vector<ObjectFields> objects;
};

// What the boxes say of a page: copied out, so it outlives the lease.
struct PageLayout {
    double xResolution = 0;
    double yResolution = 0;
    std::string resolutionSource;  // display, capture or default
    std::string background;        // white or black
    bool hasThumbnail = false;
    std::vector<LayoutFields> layoutObjects;
};

// Whole-file operations; the library takes them by name only.

// One JPM document. Calls may come from several threads at once: each
// borrows a library document of its own from a small pool, so pages of the
// same file render side by side.
class Source {
public:
    static std::shared_ptr<Source> FromPath(const std::filesystem::path& path, const Limits& limits);
    // The library reads the bytes in place; the Source keeps them.
    static std::shared_ptr<Source> FromBytes(std::vector<uint8_t> bytes, const Limits& limits);

    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    uint32_t PageCount() const { return pageCount_; }
    // The pages the header declares, which may be more than it holds.
    uint32_t DeclaredPageCount() const { return declaredPageCount_; }
    // Pages count from 1 here; the library refuses a page beyond the count.
    jpm::PageInfo Describe(uint32_t page);
    // A page drawn without some of its objects raises, unless `allowPartial`:
    // then the picture says what it lacks.
    Picture Render(uint32_t page, const RenderSize& size, bool bilevelLevels, bool allowPartial = false);
    // The size and resolution Render gives for `size`, as the library decides them.
    jpm::RenderSize SizeOfRender(uint32_t page, const RenderSize& size);
    // The page's embedded thumbnail; false when it has none.
    bool Thumbnail(uint32_t page, bool bilevelLevels, Picture& picture);
    // The window x, y, width, height of the page drawn at outWidth x outHeight
    // (jpm_render_region), at the page's natural depth.
    Picture RenderRegion(uint32_t page, const uint32_t (&window)[4], uint32_t outWidth, uint32_t outHeight,
                         bool bilevelLevels);
    PageLayout Objects(uint32_t page);
    // Every page as one PDF, written atomically; every object's coded data
    // with manifest.json. Both read the document's own input, whatever it is.
    void WritePdf(const std::filesystem::path& output, bool pdfa);
    void Extract(const std::filesystem::path& folder, bool jp2);
    // The file it was opened from; empty when opened from memory.
    const std::filesystem::path& path() const { return path_; }

private:
    class Lease;
    Source(std::filesystem::path path, std::shared_ptr<const std::vector<uint8_t>> bytes,
           const Limits& limits);
    static std::shared_ptr<Source> Opened(std::shared_ptr<Source> source);
    std::unique_ptr<jpm::Document> Borrow();
    void GiveBack(std::unique_ptr<jpm::Document> document);

    std::filesystem::path path_;                        // when read from a file
    std::shared_ptr<const std::vector<uint8_t>> bytes_;  // when held in memory
    Limits limits_;
    uint32_t pageCount_ = 0;
    uint32_t declaredPageCount_ = 0;
    std::mutex mutex_;
    std::vector<std::unique_ptr<jpm::Document>> idle_;
};

}  // namespace jpmpy
