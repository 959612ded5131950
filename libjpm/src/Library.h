// SPDX-License-Identifier: MIT
// The library's inside: the filter's entry points, the request records built
// from the host's, the filter's cached document and the page information
// kept for a document. jpm.h and jpm.hpp are the outside.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <unordered_map>
#include <vector>

#include "DecodeWitness.h"
#include "HostRecords.h"
#include "jpm/jpm.h"
#include "jpm/jpm.hpp"
#include "toolkit/Toolkit.h"

namespace libjpm {

// The statuses the library itself gives, named once in jpm.h.
inline constexpr int32_t kFilterUnavailable = JPM_ERR_FILTER_UNAVAILABLE;
inline constexpr int32_t kStoppedBySink = JPM_ERR_STOPPED;
inline constexpr int32_t kBadArgument = JPM_ERR_BAD_ARGUMENT;
inline constexpr int32_t kPageNotFound = JPM_ERR_PAGE_NOT_FOUND;
inline constexpr int32_t kNoThumbnail = JPM_ERR_NO_THUMBNAIL;
inline constexpr int32_t kCannotOpen = JPM_ERR_CANNOT_OPEN;

// The public C++ vocabulary, used inside the library as well.
using jpm::Done;
using jpm::Error;
using jpm::Result;
using jpm::Status;

// Words for a filter, toolkit or library status; "status N" for others.
std::string StatusWords(int32_t status);
// The same words, static; null for a status without them.
const char* StaticStatusWords(int32_t status);
inline Error ErrorFor(int32_t status) { return Error{status, StatusWords(status)}; }
// The number a filter, toolkit or library status is given as by the C calls.
jpm_status PublicStatus(int32_t status);


// The four entry points of the filter, loaded once per process.
struct FilterEntryPoints {
    StatusCode (*info)(InfoRequest*) = nullptr;
    StatusCode (*load)(LoadRequest*) = nullptr;
    StatusCode (*getStamp)(StampRequest*) = nullptr;
    StatusCode (*freeData)(void*, uint32_t) = nullptr;
};

// The filter's entry points. The shared library loads the plug-in on first
// use: jpm/libfltjpm.so beside libjpm (its installed place), libfltjpm.so
// beside libjpm (the build tree), then $JPM_FILTER; later calls return the
// plug-in loaded first. The static form returns the filter linked with it.
Result<const FilterEntryPoints*> LoadFilter();

// What the filter says of a page; hasThumbnail is filled only where asked for.
using jpm::PageInfo;

// The depth a page renders at without loss: 1 stays 1, 2 to 8 become 8-bit
// grey, anything deeper 24-bit colour.
uint32_t NaturalDepth(uint32_t bitsPerPixel);
bool IsDepth(uint32_t depth);

// A row of a page or bitmap, and what takes the rows: the public ones. The
// filter's signed index and sides are checked before a row is made.
using jpm::Row;
using jpm::RowSink;

// A HostBitmap that releases its storage when it goes.
class Bitmap {
public:
    Bitmap();
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    HostBitmap& record() { return record_; }
    const HostBitmap& record() const { return record_; }
    bool hasStorage() const { return (record_.flags & kBitmapHasStorage) != 0; }
    void reset();

private:
    HostBitmap record_;
};

// Passes every row of a bitmap with storage to the sink, top-down.
Status ForEachRow(Bitmap& bitmap, const RowSink& sink);

// A size to render at; zero in both is the page's own.
struct RenderSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// What the last render of a page was drawn without: the filter goes on past
// an object it could not read or decode, and reports only its last combine.
struct PageDamage {
    std::vector<DecodeAttempt> attempts;  // every decode the page asked for, in order
    uint32_t failuresNotKept = 0;         // failed decodes beyond those kept
    uint32_t failedCombines = 0;          // combines that met an object without pixels
};

// One document: its input registered with the toolkit's file layer, the
// filter's cached parse and every page's information once read.
class Document {
public:
    // Opens `name` (the filter's UTF-16 name of a file or of a source
    // registered with the toolkit) and reads the compound header and page
    // table.
    static Result<std::unique_ptr<Document>> Open(std::u16string name);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    uint32_t pageCount() const { return pageCount_; }
    // The pages the file's page table lists (at most the declared count);
    // pages beyond them are not found. Found out once, by asking the filter
    // about pages (at most about 33 for any count).
    uint32_t PagesHeld();
    // Page information, read from the file the first time and kept.
    Result<PageInfo> Info(uint32_t page);
    // Whether the page holds an embedded thumbnail, found out once and kept.
    Result<bool> HasThumbnail(uint32_t page);
    using Size = RenderSize;
    // The images kept for the document's windows, bound while one renders:
    // tile after tile draws the same objects. Whole pages keep none, so a run
    // over many pages holds no more than one page's.
    const std::shared_ptr<toolkit::DecodedObjects>& KeptObjects() const { return decoded_; }
    // Renders the page at the depth (1, 8 or 24), at its own size or composed
    // straight at `size` (every object scaled once to it).
    // `ahead`: decodes the page will ask for, started while it is composed
    // (used at the page's own size only).
    Status Render(uint32_t page, uint32_t depth, const RowSink& sink, Size size = {},
                  std::vector<toolkit::AheadDecode> ahead = {});
    // Renders the page into `bitmap`, at its own size or at `size`.
    Status RenderToBitmap(uint32_t page, uint32_t depth, Bitmap& bitmap, Size size = {});
    // Loads the page's embedded thumbnail into `bitmap`.
    Status Stamp(uint32_t page, Bitmap& bitmap);
    // What the page's last render lost, or null when it was drawn whole
    // (or not rendered yet): a page delivered without some objects, or one
    // that failed when its last object was lost.
    const PageDamage* Damage(uint32_t page) const;

private:
    Document(const FilterEntryPoints* filter, std::u16string name);
    Result<PageInfo> Parse(uint32_t page);
    Status CheckPage(uint32_t page) const;
    Error PageNotFound(uint32_t page) const;

    const FilterEntryPoints* filter_ = nullptr;
    std::u16string name_;
    FilterCache cache_{};
    uint32_t parsedPage_ = 0;  // the page the filter's cached document describes
    // The declared count; what is kept grows with the pages asked about,
    // never with what a header declares.
    uint32_t pageCount_ = 0;
    uint32_t pagesHeld_ = 0;  // 0: not yet known
    std::unordered_map<uint32_t, PageInfo> pages_;
    std::unordered_map<uint32_t, bool> thumbnails_;  // absent: not yet known
    std::unordered_map<uint32_t, PageDamage> damage_;  // pages last drawn without an object
    // Objects other than JPEG 2000 images, decoded once for the windows drawn.
    std::shared_ptr<toolkit::DecodedObjects> decoded_ = toolkit::NewDecodedObjects();
};

// The page's embedded thumbnail read straight from the file, without the
// identification and page table an open needs: thumbnailers meet files
// whose leading boxes are missing but whose thumbnail is whole.
Status StampUnopened(const std::u16string& name, uint32_t page, Bitmap& bitmap);

// A picture of page 1 whose larger side is at most `size` pixels (never
// enlarged): the embedded thumbnail when there is one, else the page
// rendered whole (8-bit grey or 24-bit colour) and shrunk; `composed` says
// which, as only a render can leave objects out.
Status Thumbnail(Document& document, uint32_t size, Bitmap& bitmap, bool& composed);

}  // namespace libjpm
