// SPDX-License-Identifier: MIT
// Bodies of the entry points, identification and the compound-header search.
#include "Jpm.h"

namespace fltjpm {

namespace {

inline constexpr uint32_t kInfoFormat = 347;
// Pages without a usable resolution box.
inline constexpr uint32_t kResolution = 150;
// Ten characters and the terminator, 11 units in all, so it fits the 20 of kCompressionCapacity.
inline constexpr char16_t kCompressionText[] = u"Compressed";
inline constexpr size_t kCompressionCapacity = 20;

// Returns a zeroed document or null. The zeros matter beyond tidiness: a null layoutObjects is how
// ComputeBitsPerPixel tells that there are no objects to measure.
JpmDocument* NewDocument(int32_t line) {
    auto* document =
        static_cast<JpmDocument*>(HostMemAlloc(sizeof(JpmDocument), 1, line, kTagJpm));
    if (document != nullptr) HostMemSet(document, 0, sizeof(JpmDocument));
    return document;
}

// The terminator is copied before the loop stops, and units of the destination after it keep what
// they held.
void CopyCompressionText(char16_t* destination) {
    for (size_t i = 0; i < kCompressionCapacity; ++i) {
        destination[i] = kCompressionText[i];
        if (kCompressionText[i] == 0) break;
    }
}

// Needs a document whose parse succeeded, because the page number, page size and layout objects
// are read as they stand.
void DescribePage(const JpmDocument& document, ImageInfo* info, LoadOptions* options) {
    info->format = kInfoFormat;
    info->totalPages = document.pageCount;
    info->pageNumber = document.pageNumber;
    info->bitsPerPixel = uint32_t(ComputeBitsPerPixel(document));
    info->width = document.pageHeader.width;
    info->height = document.pageHeader.height;
    info->infoFlagA = 1;
    info->infoFlagB = 0;
    // The page's own resolution wins over the constant: reporting 150 for a
    // 300 dpi scan doubles the printed size of every derived page.
    const bool declared = document.resolution.x != 0 && document.resolution.y != 0;
    // Both directions must be declared. With only one of them non-zero, both fall back to 150, so
    // the two values come from the same source.
    info->xResolution = declared ? document.resolution.x : kResolution;
    info->yResolution = declared ? document.resolution.y : kResolution;
    // The resolution is written back into the caller's load options as well as the image info.
    options->xResolution = info->xResolution;
    options->yResolution = info->yResolution;
    CopyCompressionText(info->compression);
    // In 64 bits, so a page of 4 GiB or more reports its whole size.
    uint64_t stride = (uint64_t(info->bitsPerPixel) * info->width + 31) / 32 * 4;
    // Rows are padded to whole 4-byte units. A 1-bit page 2550 pixels wide takes (2550 + 31) / 32
    // * 4 = 320 bytes a row, so 3300 rows give 1056000.
    uint64_t size = stride * info->height;
    info->imageSizeLow = uint32_t(size);
    info->imageSizeHigh = uint32_t(size >> 32);
}

// Identification, the compound header and the page, as fltInfo parses them.
StatusCode ParseIdentified(HostFileHandle file, JpmDocument* document, int32_t requestedPage) {
    // Any identification failure, a failed read included, is reported as a bad format. This step
    // also sets fileLength, which bounds the search that follows.
    if (IdentifyFile(file, document) != STATUS_SUCCESS) return STATUS_BAD_FORMAT;
    StatusCode status = FindCompoundHeader(document, file);
    if (status != STATUS_SUCCESS) return status;
    // The page can be chosen only now, since the count it is clamped to comes from the compound
    // header; ReadPage then works on pageNumber.
    document->pageNumber = SelectPage(requestedPage, document->pageCount);
    return ReadPage(file, document);
}

// The stamp path measures the file itself and does not identify it.
StatusCode ParseUnidentified(HostFileHandle file, JpmDocument* document, int32_t requestedPage) {
    int64_t start = FilePosition(file);
    int64_t end = HostFileSeek(file, 0, 0, 2);
    // If the end cannot be found the length is 0, and the search then gives up after the first box
    // that is not the compound header.
    document->fileLength = end > 0 ? uint64_t(end) : 0;
    SeekTo(file, start > 0 ? uint64_t(start) : 0);
    StatusCode status = FindCompoundHeader(document, file);
    if (status != STATUS_SUCCESS) return status;
    document->pageNumber = SelectPage(requestedPage, document->pageCount);
    status = ReadPage(file, document);
    if (status != STATUS_SUCCESS) return status;
    // Success promises a thumbnail, which GetStamp relies on when it takes the first object of the
    // first layout object.
    return document->hasThumbnail ? STATUS_SUCCESS : STATUS_NO_STAMP;
}

// A document for fltLoad when none is cached: page 1, identified as fltInfo does.
StatusCode BuildDocument(HostFileHandle file, JpmDocument** built) {
    // The caller's pointer is written only on success; on failure the partly parsed document is
    // freed here.
    JpmDocument* document = NewDocument(line::kLoadDocument);
    if (document == nullptr) return STATUS_NO_MEMORY;
    StatusCode status = ParseIdentified(file, document, 1);
    if (status != STATUS_SUCCESS) {
        FreeDocument(document);
        return status;
    }
    *built = document;
    return STATUS_SUCCESS;
}

}  // namespace

// Reads the first two boxes, records the file length and leaves the position just after the
// file-type box, where FindCompoundHeader starts.
StatusCode IdentifyFile(HostFileHandle file, JpmDocument* document) {
    BoxHeader signature;
    StatusCode status = ReadBoxHeader(file, &signature);
    if (status != STATUS_SUCCESS) return status;
    uint32_t signatureContent = 0;
    if (!ReadWhole(file, &signatureContent, 4)) return STATUS_FILE_READ;
    if (signature.length != 12 && signature.type != kBoxSignature) return STATUS_BAD_FORMAT;

    BoxHeader fileType;
    status = ReadBoxHeader(file, &fileType);
    if (status != STATUS_SUCCESS) return status;
    uint32_t brand = 0;
    if (!ReadWhole(file, &brand, 4)) return STATUS_FILE_READ;
    // The brand is read as raw big-endian bytes, so it is put in host order before it is compared.
    SwapBytes32(&brand);
    if (fileType.type != kBoxFileType && brand != kBrandJpm) return STATUS_BAD_FORMAT;

    // The position is kept across the length probe, so that the final skip counts from the end of
    // the brand.
    int64_t afterBrand = FilePosition(file);
    if (afterBrand < 0) return STATUS_FILE_READ;
    uint64_t length = 0;
    status = ProbeStreamLength(file, &length);
    if (status != STATUS_SUCCESS) return status;
    document->fileLength = length;
    status = SeekTo(file, uint64_t(afterBrand));
    if (status != STATUS_SUCCESS) return status;
    // The rest of the file-type box: minor version and compatibility list.
    uint32_t rest = fileType.length - 12;
    // The 12 bytes already read are the 8-byte box header and the 4-byte brand, so a box of 20
    // bytes leaves 8 to skip.
    return HostFileSeek(file, rest, 0, 1) >= 0 ? STATUS_SUCCESS : STATUS_FILE_READ;
}

// Walks box by box from the current position. When the compound header turns up, searchPosition
// still holds the start of that box, not of its content.
StatusCode FindCompoundHeader(JpmDocument* document, HostFileHandle file) {
    int64_t position = FilePosition(file);
    if (position < 0) return STATUS_FILE_READ;
    document->searchPosition = uint64_t(position);
    for (;;) {
        BoxHeader header;
        StatusCode status = ReadBoxHeader(file, &header);
        if (status != STATUS_SUCCESS) return status;
        if (header.type == kBoxCompoundHeader) return ReadCompoundHeader(document, file);
        position = HostFileSeek(file, header.length - 8, 0, 1);
        if (position < 0) return STATUS_FILE_READ;
        document->searchPosition = uint64_t(position);
        // Reaching the end without a compound header counts as a read failure, not as a bad
        // format.
        if (document->searchPosition >= document->fileLength) return STATUS_FILE_READ;
    }
}

uint32_t SelectPage(int32_t requested, uint32_t pageCount) {
    if (requested < 1) return 1;
    // Compared in 64 bits, so a count above the signed 32-bit range is not taken for a negative
    // one. With 5 pages, a request for 9 gives 5.
    if (int64_t(requested) > int64_t(pageCount)) return pageCount;
    return uint32_t(requested);
}

int32_t ComputeBitsPerPixel(const JpmDocument& document) {
    int32_t result = 1;
    if (document.layoutObjects == nullptr) return result;
    for (uint32_t i = 0; i < document.pageHeader.layoutCount; ++i) {
        for (const ObjectRecord& object : document.layoutObjects[i].objects) {
            // The stored depth is one less than the real one: 3 components with a stored 7 give 3
            // * (7 + 1) = 24. The deepest object decides for the page, and the result is never
            // below 1.
            int32_t value = int32_t(object.imageHeader.components) *
                            (int32_t(object.imageHeader.bitsPerComponent) + 1);
            if (value > result) result = value;
        }
    }
    return result;
}

StatusCode GetInfo(InfoRequest* request) {
    // The cached document goes first; its page table is kept aside, so that
    // asking for page after page of one file walks its collections once.
    FilterCache* cache = request->filterCache;
    WalkedTable walked;
    HostMemSet(&walked, 0, sizeof walked);
    if (cache != nullptr && cache->document != nullptr) {
        FreeDocumentKeepingTable(static_cast<JpmDocument*>(cache->document), &walked);
        // Cleared at once, so that a failure further on leaves the cache empty and not pointing at
        // a freed document.
        cache->document = nullptr;
    }
    JpmDocument* document = NewDocument(line::kInfoDocument);
    if (document == nullptr) {
        ReleaseWalkedTable(&walked);
        return STATUS_NO_MEMORY;
    }

    // The handle is the caller's and may stand anywhere, while identification reads from the
    // current position.
    HostFileSeek(request->fileHandle, 0, 0, 0);
    document->walked = &walked;
    StatusCode status =
        ParseIdentified(request->fileHandle, document, request->loadOptions->pageNumber);
    // The table record lives on this stack frame, so the link must go before the document is
    // cached and outlives the call.
    document->walked = nullptr;
    ReleaseWalkedTable(&walked);
    if (status == STATUS_SUCCESS) DescribePage(*document, request->imageInfo, request->loadOptions);
    // On success the cache takes ownership; without a cache the document is freed once the page
    // has been described.
    if (status == STATUS_SUCCESS && cache != nullptr)
        cache->document = document;
    else
        FreeDocument(document);
    return status;
}

StatusCode LoadPage(LoadRequest* request) {
    auto* context = static_cast<LoadContext*>(
        HostMemAlloc(sizeof(LoadContext), 1, line::kLoadContext, kTagJpm));
    if (context == nullptr) return STATUS_NO_MEMORY;
    // Zeroing makes pageBitmap null until one is created, which the cleanup below tests.
    HostMemSet(context, 0, sizeof(LoadContext));
    HostFileHandle file = HostFileOpen(request->fileName, kHostOpenRead, kHostPermRead);
    if (file == -1) {
        HostMemFree(context, line::kLoadContextFree, kTagJpm);
        return STATUS_FILE_OPEN;
    }

    FilterCache* cache = request->filterCache;
    JpmDocument* owned = nullptr;  // built here with no cache to keep it
    StatusCode status = STATUS_SUCCESS;
    if (cache != nullptr && cache->document != nullptr) {
        // A cached document fixes the page to be loaded: the one GetInfo selected last. Without
        // one, page 1 is parsed.
        context->document = static_cast<JpmDocument*>(cache->document);
    } else {
        status = BuildDocument(file, &context->document);
        // The cache owns the new document from here on, even if composing or delivering the page
        // then fails.
        if (status == STATUS_SUCCESS && cache != nullptr) cache->document = context->document;
        if (status == STATUS_SUCCESS && cache == nullptr) owned = context->document;
    }
    if (status == STATUS_SUCCESS) status = CreatePageBitmap(context, request->bitmap);
    if (status == STATUS_SUCCESS)
        status = FitsPageToTarget(*request, *context->document)
                     ? ComposeFittedLayoutObjects(request, file, context)
                     : ComposeLayoutObjects(request, file, context);
    if (status == STATUS_SUCCESS) status = DeliverRows(request, context);

    if (context->pageBitmap != nullptr)
        ReleaseLoadContext(context);
    else
        HostMemFree(context, line::kLoadContextFree, kTagJpm);
    // The context does not own its document, so one built without a cache is freed separately,
    // after the context is gone.
    if (owned != nullptr) FreeDocument(owned);
    HostFileClose(file);
    return status;
}

StatusCode GetStamp(StampRequest* request) {
    JpmDocument* document = NewDocument(line::kStampDocument);
    if (document == nullptr) return STATUS_NO_MEMORY;
    HostFileHandle file = HostFileOpen(request->fileName, kHostOpenRead, kHostPermRead);
    if (file == -1) {
        FreeDocument(document);
        return STATUS_FILE_OPEN;
    }
    // The page table of the host's cached document of this file, when it
    // gives one, is read in place: probing page after page for a thumbnail
    // then walks the collections once.
    WalkedTable lent;
    HostMemSet(&lent, 0, sizeof lent);
    const FilterCache* cache = request->filterCache;
    if (cache != nullptr && cache->document != nullptr)
        lent = LendWalkedTable(*static_cast<const JpmDocument*>(cache->document));
    // With no cached document this points to an all-zero record, so the parse has no earlier table
    // to use.
    document->walked = &lent;
    StatusCode status = ParseUnidentified(file, document, request->loadOptions->pageNumber);
    document->walked = nullptr;
    if (status == STATUS_SUCCESS)
        status = LoadStampCodestream(file, request, document->layoutObjects[0].objects[0]);
    FreeDocument(document);
    HostFileClose(file);
    return status;
}

}  // namespace fltjpm
