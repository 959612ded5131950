// SPDX-License-Identifier: MIT
// The filter's document records and internal functions, in namespace fltjpm.
//
// Records that stand for a box hold its content byte for byte, in file
// order, so each is filled by one read and then converted to host order in
// place. JpmDocument and LoadContext are the filter's own and not packed.
#pragma once

#include <cstdint>

#include "HostFormats.h"
#include "HostRecords.h"
#include "HostServices.h"

namespace fltjpm {

// Statuses of the filter, as the host contract names them.
using namespace host::filter_status;

// Box types, compared as whole big-endian numbers.
constexpr uint32_t BoxType(const char (&name)[5]) {
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
           (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}
inline constexpr uint32_t kBoxSignature = BoxType("jP  ");
inline constexpr uint32_t kBoxFileType = BoxType("ftyp");
inline constexpr uint32_t kBrandJpm = BoxType("jpm ");
inline constexpr uint32_t kBoxCompoundHeader = BoxType("mhdr");
inline constexpr uint32_t kBoxPageTable = BoxType("pagt");
inline constexpr uint32_t kBoxCollectionLocator = BoxType("ppcl");
inline constexpr uint32_t kBoxPageHeader = BoxType("phdr");
inline constexpr uint32_t kBoxLayoutObject = BoxType("lobj");
inline constexpr uint32_t kBoxLayoutHeader = BoxType("lhdr");
inline constexpr uint32_t kBoxObject = BoxType("objc");
inline constexpr uint32_t kBoxObjectHeader = BoxType("ohdr");
inline constexpr uint32_t kBoxObjectScale = BoxType("scal");
inline constexpr uint32_t kBoxJp2Header = BoxType("jp2h");
inline constexpr uint32_t kBoxImageHeader = BoxType("ihdr");
inline constexpr uint32_t kBoxColourSpec = BoxType("colr");
inline constexpr uint32_t kBoxBaseColour = BoxType("bclr");
inline constexpr uint32_t kBoxCodestream = BoxType("jp2c");
inline constexpr uint32_t kBoxResolution = BoxType("res ");
inline constexpr uint32_t kBoxCaptureResolution = BoxType("resc");
inline constexpr uint32_t kBoxDisplayResolution = BoxType("resd");

// Allocation tags: the source unit that allocates or frees.
inline constexpr const char16_t* kTagBoxes = u"Common\\Boxes";
inline constexpr const char16_t* kTagJpm = u"Common\\JPM";
inline constexpr const char16_t* kTagRead = u"Common\\Read";

// Fixed line of each allocation and release site.
namespace line {
inline constexpr int32_t kInfoDocument = 18;
inline constexpr int32_t kLoadContext = 84;
inline constexpr int32_t kLoadDocument = 107;
inline constexpr int32_t kLoadContextFree = 138;
inline constexpr int32_t kStampDocument = 176;
inline constexpr int32_t kEntryTable = 55;
inline constexpr int32_t kEntryTableFree = 80;
inline constexpr int32_t kPageTable = 126;
inline constexpr int32_t kLayoutObjects = 339;
inline constexpr int32_t kPageBitmap = 150;
inline constexpr int32_t kPageBitmapInitFailed = 162;
inline constexpr int32_t kPageBitmapAllocateFailed = 177;
inline constexpr int32_t kPageBitmapFillFailed = 200;
inline constexpr int32_t kStampBlock = 265;
inline constexpr int32_t kStampBlockReadFailed = 276;
inline constexpr int32_t kStampBlockWriteFailed = 283;
inline constexpr int32_t kStampBlockDone = 288;
inline constexpr int32_t kCodestream = 317;
inline constexpr int32_t kCodestreamReadFailed = 324;
inline constexpr int32_t kCodestreamDone = 383;
inline constexpr int32_t kRowBuffer = 512;
inline constexpr int32_t kRowBufferAccessFailed = 519;
inline constexpr int32_t kRowBufferDone = 559;
inline constexpr int32_t kFreeLayoutObjects = 572;
inline constexpr int32_t kFreePageTable = 573;
inline constexpr int32_t kFreeDocument = 574;
inline constexpr int32_t kFreePageBitmap = 587;
inline constexpr int32_t kFreeLoadContext = 588;
}  // namespace line

// Page-table entry types with a meaning to the filter.
inline constexpr uint32_t kPageTypeSkippedA = 4;
inline constexpr uint32_t kPageTypeSkippedB = 12;
inline constexpr uint32_t kPageTypeThumbnailA = 3;
inline constexpr uint32_t kPageTypeThumbnailB = 11;

inline constexpr uint32_t kGreyColourSpace = 17;

// Bytes of one page-table entry in the file.
inline constexpr uint32_t kPageTableEntryBytes = 15;

// A chain of collection locators is followed at most this deep, and at most
// this many distinct collections are walked per document.
inline constexpr uint32_t kMaxCollectionDepth = 32;
inline constexpr uint32_t kMaxCollections = 256;

#pragma pack(push, 1)
struct BoxHeader {
    uint32_t length;
    uint32_t type;
};

struct BoxLocator {
    uint64_t offset;
    uint32_t length;
    uint16_t dataReference;
};

struct CompoundHeader {
    uint32_t numPages;
    uint16_t profile;
    BoxLocator primaryCollection;
    uint8_t intellectualProperty;
};

// In memory a locator and a 32-bit type; in the file the type is one byte.
struct PageTableEntry {
    BoxLocator locator;
    uint32_t type;
};

struct CollectionLocator {
    BoxLocator locator;
    uint32_t trailer;
};

struct PageHeader {
    uint16_t layoutCount;
    uint32_t height;
    uint32_t width;
    uint16_t orientation;
    uint16_t colour;
};

struct LayoutHeader {
    uint16_t id;
    uint32_t height;
    uint32_t width;
    uint32_t verticalOffset;
    uint32_t horizontalOffset;
    uint8_t style;
};

struct ObjectHeader {
    uint8_t objectType;
    uint8_t locatorCount;
    uint32_t verticalOffset;
    uint32_t horizontalOffset;
    BoxLocator codestream;
};

struct ObjectScale {
    uint16_t verticalNumerator;
    uint16_t verticalDenominator;
    uint16_t horizontalNumerator;
    uint16_t horizontalDenominator;
};

struct ImageHeader {
    uint32_t height;
    uint32_t width;
    uint16_t components;
    uint8_t bitsPerComponent;  // bit depth minus one
    uint8_t compressionType;
    uint8_t unknownColourSpace;
    uint8_t intellectualProperty;
};

// The first seven content bytes of a colour specification box.
struct ColourSpec {
    uint8_t method;
    uint8_t precedence;
    uint8_t approximation;
    uint32_t enumeratedColourSpace;
};

struct ObjectRecord {
    ObjectHeader header;
    ObjectScale scale;
    ImageHeader imageHeader;
    ColourSpec colourSpec;
};

struct LayoutObject {
    LayoutHeader header;
    ObjectRecord objects[2];
};

// Content of a capture or display resolution box: pixels per metre are
// numerator / denominator x 10^exponent, vertically and horizontally.
struct ResolutionRecord {
    uint16_t verticalNumerator;
    uint16_t verticalDenominator;
    uint16_t horizontalNumerator;
    uint16_t horizontalDenominator;
    int8_t verticalExponent;
    int8_t horizontalExponent;
};
#pragma pack(pop)

static_assert(sizeof(BoxHeader) == 8);
static_assert(sizeof(BoxLocator) == 14);
static_assert(sizeof(CompoundHeader) == 21);
static_assert(sizeof(PageTableEntry) == 18);
static_assert(sizeof(CollectionLocator) == 18);
static_assert(sizeof(PageHeader) == 14);
static_assert(sizeof(LayoutHeader) == 19);
static_assert(sizeof(ObjectHeader) == 24);
static_assert(sizeof(ObjectScale) == 8);
static_assert(sizeof(ImageHeader) == 14);
static_assert(sizeof(ColourSpec) == 7);
static_assert(sizeof(ObjectRecord) == 53);
static_assert(sizeof(LayoutObject) == 125);
static_assert(sizeof(ResolutionRecord) == 10);

// A page's resolution in dots per inch; 0 when the page declares none usable.
struct PageResolution {
    uint32_t x;
    uint32_t y;
};

// A page table already walked for a file, with what identifies that file:
// its length, where its compound header lies and the header's bytes. The
// table block is the document's from line kPageTable until it is adopted or
// released (line kFreePageTable).
struct WalkedTable {
    uint64_t fileLength;
    uint64_t headerPosition;  // of the compound header box
    uint64_t searchPosition;  // as the walk left it
    CompoundHeader header;
    PageTableEntry* entries;
    uint32_t used;
    uint32_t capacity;
    uint32_t lent;  // the entries stay another document's: read, never released here
};

// One file's parse for one requested page. Created zero; the parser relies
// on that (it appends to pageTable from pageTableUsed on).
struct JpmDocument {
    uint64_t fileLength;      // bound of the compound-header search
    uint64_t searchPosition;  // reached by the search and the collection walk
    uint32_t pageCount;       // as the compound header declares it
    uint32_t pageNumber;      // requested page, from 1
    CompoundHeader header;
    PageTableEntry* pageTable;
    PageHeader pageHeader;
    CollectionLocator pageCollection;
    LayoutObject* layoutObjects;  // pageHeader.layoutCount entries
    uint32_t pageTableUsed;
    uint32_t hasThumbnail;
    PageResolution resolution;  // from the page's resolution box
    uint32_t pageTableCapacity;  // pageCount, or fewer when the file cannot hold that many
    uint64_t headerPosition;     // of the compound header box
    // The table of an earlier parse of this file, taken instead of walking
    // the collections again when the compound header matches it; not owned.
    WalkedTable* walked;
    uint32_t tableLent;  // pageTable is another document's, released with it
};

struct LoadContext {
    JpmDocument* document;  // not owned
    HostBitmap* pageBitmap;
};

// Four signed numbers handed to the decode-parameter callback.
struct DecodeParams {
    int32_t bitsPerPixel;
    int32_t format;
    int32_t width;
    int32_t height;
};

// Collections already walked for one document, by offset; ends cycles and
// repeats whatever length a locator claims.
struct CollectionWalk {
    uint64_t visited[kMaxCollections];
    uint32_t visitedCount;
    uint32_t depth;
};

// Byte order (Boxes). Each reverses the bytes of the field at that address.
void SwapBytes64(void* field);
void SwapBytes32(void* field);
void SwapBytes16(void* field);

// File helpers (Boxes): positions are always whole 64-bit values.
int64_t FilePosition(HostFileHandle file);
StatusCode SeekTo(HostFileHandle file, uint64_t position);
// Skips forward by a box's length - 8, computed in 32 bits.
StatusCode SkipBox(HostFileHandle file, const BoxHeader& header);
bool ReadWhole(HostFileHandle file, void* buffer, int64_t count);

// Box reading and identification.
StatusCode ReadBoxHeader(HostFileHandle file, BoxHeader* header);
StatusCode IdentifyFile(HostFileHandle file, JpmDocument* document);
StatusCode ProbeStreamLength(HostFileHandle file, uint64_t* length);
// Bytes from the current position to the end of the file; 0 when unknown.
uint64_t BytesLeft(HostFileHandle file);
// Entries that count entries of the file's remaining bytes can really hold.
uint32_t EntriesThatFit(uint32_t count, uint64_t bytes);

// Compound header and page table.
StatusCode FindCompoundHeader(JpmDocument* document, HostFileHandle file);
StatusCode ReadCompoundHeader(JpmDocument* document, HostFileHandle file);
StatusCode ReadPageCollection(HostFileHandle file, JpmDocument* document, uint64_t offset,
                              uint32_t length, CollectionWalk* walk);

// Page parsing.
StatusCode ReadPage(HostFileHandle file, JpmDocument* document);
StatusCode ReadLayoutObject(HostFileHandle file, LayoutObject* layoutObject, uint32_t remaining);
StatusCode ReadObject(HostFileHandle file, ObjectRecord* object, uint32_t remaining);
StatusCode ReadJp2Header(HostFileHandle file, ObjectRecord* object, uint32_t remaining);
// The page's first layout object is a thumbnail (Boxes; also used by composition).
bool FirstLayoutObjectIsThumbnail(const JpmDocument& document);
// The page's resolution box: the display resolution when present, else the
// capture resolution. Leaves the position at the end of the box.
StatusCode ReadResolution(HostFileHandle file, PageResolution* resolution, uint32_t remaining);
// Dots per inch of one direction of a record, rounded; 0 when unusable.
uint32_t DotsPerInch(uint16_t numerator, uint16_t denominator, int8_t exponent);

// Entry-point bodies (JPM).
StatusCode GetInfo(InfoRequest* request);
StatusCode LoadPage(LoadRequest* request);
StatusCode GetStamp(StampRequest* request);
int32_t ComputeBitsPerPixel(const JpmDocument& document);
// Page selection of fltInfo and fltGetStamp: below 1 gives 1, above the count the count.
uint32_t SelectPage(int32_t requested, uint32_t pageCount);

// Page rendering and release (Read).
void FreeDocument(JpmDocument* document);
// Releases the document but keeps its page table in `kept`, for the next
// parse of the same file; releases all of it when it holds no table.
void FreeDocumentKeepingTable(JpmDocument* document, WalkedTable* kept);
// Releases a kept table that no parse adopted.
void ReleaseWalkedTable(WalkedTable* kept);
// The page table of a cached document, lent for one parse of the same file.
WalkedTable LendWalkedTable(const JpmDocument& document);
StatusCode CreatePageBitmap(LoadContext* context, const HostBitmap* target);
StatusCode ComposeLayoutObjects(LoadRequest* request, HostFileHandle file, LoadContext* context);
StatusCode DeliverRows(LoadRequest* request, LoadContext* context);
void ReleaseLoadContext(LoadContext* context);
StatusCode DecodeObject(LoadRequest* request, HostFileHandle file, const ObjectRecord& object,
                        HostBitmap* bitmap);
// DecodeObject telling the decoder the smallest size the object will be
// used at (0, 0: the full size); it may deliver any size from that up.
StatusCode DecodeObjectNeeding(LoadRequest* request, HostFileHandle file,
                               const ObjectRecord& object, HostBitmap* bitmap,
                               uint32_t neededWidth, uint32_t neededHeight);
StatusCode LoadScaledObject(LoadRequest* request, HostFileHandle file, const ObjectRecord& object,
                            HostBitmap* bitmap);
StatusCode FillDecodeSettings(void* ignored, DecodeSettings* settings, void* params);
void ExpandLevels(HostBitmap* bitmap, uint32_t bitDepth);
StatusCode LoadStampCodestream(HostFileHandle file, StampRequest* request, ObjectRecord object);

// The page scaled to the target (Fit): asked for by the request's pageFit,
// on a page whose header gives it a size, for a target of at most 2^24
// pixels a side; otherwise the target crops the page as always.
bool FitsPageToTarget(const LoadRequest& request, const JpmDocument& document);
StatusCode ComposeFittedLayoutObjects(LoadRequest* request, HostFileHandle file,
                                      LoadContext* context);

}  // namespace fltjpm

// The exported entry points.
#define FLT_EXPORT __attribute__((visibility("default")))
extern "C" {
FLT_EXPORT StatusCode fltInfo(InfoRequest* request);
FLT_EXPORT StatusCode fltLoad(LoadRequest* request);
FLT_EXPORT StatusCode fltGetStamp(StampRequest* request);
FLT_EXPORT StatusCode fltFreeData(void* document, uint32_t flag);
FLT_EXPORT int32_t fltLibraryEntry(void* handle, uint32_t reason, void* reserved);
}
