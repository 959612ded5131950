// SPDX-License-Identifier: MIT
// The page bitmap and its rows, object decoding, scaling and composition,
// the stamp's codestream copy, the stream-length probe and the releases.
#include <limits>

#include "Jpm.h"

namespace fltjpm {

namespace {

inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kBlack = 0x000000;
inline constexpr uint16_t kColourBlack = 2;
// This is the largest signed 32-bit value. A file that really is 0x7FFFFFFF bytes long is refused
// too, because the second measurement gives the same number again.
inline constexpr uint32_t kUntrustedEnd = 0x7FFFFFFF;
inline constexpr uint32_t kRowFlagsAlways = 3;
inline constexpr uint32_t kRowFlagFirst = 4;
inline constexpr uint32_t kRowFlagLast = 8;
inline constexpr uint32_t kDecodeFlags = 4096;
// Counted in char16_t units with the terminating zero included, so the longest usable directory
// has 259 characters.
inline constexpr size_t kTempPathCapacity = 260;

inline constexpr uint8_t kCompressionUncompressed = 0;

// Frees the pixel storage but not the HostBitmap record. The flag check lets callers pass a zeroed
// bitmap that never received storage.
void ReleaseStorage(HostBitmap* bitmap) {
    if (bitmap->flags & kBitmapHasStorage) HostBitmapFree(bitmap);
}

// Frees only the record, so pixel storage has to go through ReleaseStorage first, while the flag
// that tells of it can still be read. Clearing the pointer keeps ReleaseLoadContext from freeing
// the record a second time.
void FreePageBitmapRecord(LoadContext* context, int32_t line) {
    HostMemFree(context->pageBitmap, line, kTagRead);
    context->pageBitmap = nullptr;
}

// With a height of 3 the rows get 3|4 = 7, then 3, then 3|8 = 11. A page of one row is both first
// and last and gets 15.
uint32_t RowFlags(int32_t row, int32_t height) {
    uint32_t flags = kRowFlagsAlways;
    if (row == 0) flags |= kRowFlagFirst;
    if (row == height - 1) flags |= kRowFlagLast;
    return flags;
}

// A seek to the end that reports exactly 0x7FFFFFFF is measured again by
// stepping back one byte and reading it.
StatusCode RemeasureEnd(HostFileHandle file, uint64_t* length) {
    *length = 0;
    // The two 32-bit halves together form -1, and mode 1 counts from the current position. The
    // file must therefore still stand at its end, where ProbeStreamLength left it.
    if (HostFileSeek(file, 0xFFFFFFFF, 0xFFFFFFFF, 1) <= 0) return STATUS_FILE_READ;
    uint8_t last = 0;
    // Reading the last byte moves the file back to its end, so the position reported afterwards is
    // the length.
    if (!ReadWhole(file, &last, 1)) return STATUS_FILE_READ;
    int64_t position = FilePosition(file);
    if (position <= 0 || uint64_t(position) == kUntrustedEnd) return STATUS_FILE_READ;
    *length = uint64_t(position);
    return STATUS_SUCCESS;
}

}  // namespace

void FreeDocument(JpmDocument* document) {
    FreeDocumentKeepingTable(document, nullptr);
}

// Frees the document and, when kept is given, hands the page table over instead of freeing it.
// Kept is written only if the document owns a table; otherwise it stays as the caller set it, so
// the caller has to initialise it.
void FreeDocumentKeepingTable(JpmDocument* document, WalkedTable* kept) {
    if (document->layoutObjects != nullptr) {
        HostMemFree(document->layoutObjects, line::kFreeLayoutObjects, kTagRead);
        document->layoutObjects = nullptr;
    }
    // A lent table belongs to someone else. Dropping the pointer here makes both the hand-over and
    // the free below pass it by.
    if (document->tableLent) document->pageTable = nullptr;
    if (document->pageTable != nullptr && kept != nullptr) {
        *kept = LendWalkedTable(*document);
        // LendWalkedTable marks its result as lent. Zero turns that into ownership, so
        // ReleaseWalkedTable will free the entries later.
        kept->lent = 0;
        document->pageTable = nullptr;
    }
    if (document->pageTable != nullptr) {
        HostMemFree(document->pageTable, line::kFreePageTable, kTagRead);
        document->pageTable = nullptr;
    }
    HostMemFree(document, line::kFreeDocument, kTagRead);
}

// Frees the entries only when this record owns them. The pointer is cleared either way, so a
// second call does nothing.
void ReleaseWalkedTable(WalkedTable* kept) {
    if (kept->entries != nullptr && !kept->lent)
        HostMemFree(kept->entries, line::kFreePageTable, kTagRead);
    kept->entries = nullptr;
}

// The result shares the document's entries rather than copying them, and the final 1 marks it as
// lent. It must not be used after the document's table has been freed.
WalkedTable LendWalkedTable(const JpmDocument& document) {
    return WalkedTable{document.fileLength,  document.headerPosition, document.searchPosition,
                       document.header,      document.pageTable,      document.pageTableUsed,
                       document.pageTableCapacity, 1};
}

// Measures the file by seeking to its end and then returns to the starting position, so a
// successful probe does not disturb the caller's reading. An empty file counts as a read failure,
// and length is 0 whenever the status is not success.
StatusCode ProbeStreamLength(HostFileHandle file, uint64_t* length) {
    *length = 0;
    int64_t start = FilePosition(file);
    int64_t end = HostFileSeek(file, 0, 0, 2);
    if (start < 0 || end <= 0) return STATUS_FILE_READ;
    *length = uint64_t(end);
    if (*length == kUntrustedEnd) {
        StatusCode status = RemeasureEnd(file, length);
        if (status != STATUS_SUCCESS) return status;
    }
    StatusCode status = SeekTo(file, uint64_t(start));
    if (status != STATUS_SUCCESS) *length = 0;
    return status;
}

// Builds the page in the target's size and depth, filled with its background colour. On each
// failure the record is freed and context->pageBitmap is null again, so the caller has nothing of
// the page to undo.
StatusCode CreatePageBitmap(LoadContext* context, const HostBitmap* target) {
    context->pageBitmap =
        static_cast<HostBitmap*>(HostMemAlloc(kHostBitmapSize, 1, line::kPageBitmap, kTagRead));
    if (context->pageBitmap == nullptr) return STATUS_NO_MEMORY;
    HostBitmap* page = context->pageBitmap;
    HostMemSet(page, 0, kHostBitmapSize);

    StatusCode status = HostBitmapInit(page, kHostBitmapSize, target->width, target->height,
                                       int32_t(target->bitsPerPixel));
    if (status != STATUS_SUCCESS) {
        FreePageBitmapRecord(context, line::kPageBitmapInitFailed);
        return status;
    }
    // Grey preparation applies only to 8-bit pages and comes after the record is initialised but
    // before its storage is allocated.
    if (target->bitsPerPixel == 8) HostBitmapPrepareGrey(page);
    status = HostBitmapAllocate(page, 1);
    if (status != STATUS_SUCCESS) {
        FreePageBitmapRecord(context, line::kPageBitmapAllocateFailed);
        return status;
    }
    // Only colour value 2 gives a black page; every other value gives white.
    uint32_t colour = context->document->pageHeader.colour == kColourBlack ? kBlack : kWhite;
    status = HostBitmapFill(page, colour);
    if (status != STATUS_SUCCESS) {
        // From here on the page can own pixels, which have to go before the record that points to
        // them.
        ReleaseStorage(page);
        FreePageBitmapRecord(context, line::kPageBitmapFillFailed);
        return status;
    }
    return STATUS_SUCCESS;
}

// Hands the page to the host one row at a time, from top to bottom. One buffer serves all rows and
// is freed before returning, so a callback that wants to keep a row has to copy it.
StatusCode DeliverRows(LoadRequest* request, LoadContext* context) {
    HostBitmap* page = context->pageBitmap;
    auto* buffer =
        static_cast<uint8_t*>(HostMemAlloc(page->bytesPerLine, 1, line::kRowBuffer, kTagRead));
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    StatusCode status = HostBitmapAccess(page, 0);
    if (status != STATUS_SUCCESS) {
        HostMemFree(buffer, line::kRowBufferAccessFailed, kTagRead);
        return status;
    }
    StatusCode result = STATUS_SUCCESS;
    for (int32_t row = 0; row < page->height; ++row) {
        int32_t copied = HostBitmapGetRow(page, buffer, row, page->bytesPerLine);
        // A count below 1 ends the delivery and is itself returned as the status.
        if (copied < 1) {
            result = copied;
            break;
        }
        StatusCode answer = request->RowCallback(request->callbackContext, page, buffer,
                                                 RowFlags(row, page->height), row, 1,
                                                 request->userData);
        // Any answer other than 1 stops the delivery and becomes the result, so the host can
        // cancel between rows.
        if (answer != 1) {
            result = answer;
            break;
        }
    }
    // Both early exits from the loop use break, so they also come through here and the access
    // taken above is given back.
    HostBitmapRelease(page, 1, 1);
    HostMemFree(buffer, line::kRowBufferDone, kTagRead);
    return result;
}

// Frees the page bitmap, if there is one, and the context itself. The document that the context
// points to is left alone and needs its own release.
void ReleaseLoadContext(LoadContext* context) {
    if (context->pageBitmap != nullptr) {
        ReleaseStorage(context->pageBitmap);
        FreePageBitmapRecord(context, line::kFreePageBitmap);
    }
    HostMemFree(context, line::kFreeLoadContext, kTagRead);
}

// Decode callback that copies the DecodeParams registered by DecodeObjectNeeding into the
// decoder's settings. The first argument is not used.
StatusCode FillDecodeSettings(void*, DecodeSettings* settings, void* userData) {
    const auto* params = static_cast<const DecodeParams*>(userData);
    settings->format = uint32_t(params->format);
    settings->width = uint32_t(params->width);
    settings->height = uint32_t(params->height);
    settings->bitsPerPixel = uint32_t(params->bitsPerPixel);
    settings->fieldC = 1;
    settings->fieldA = 0;
    settings->fieldB = 0;
    return STATUS_SUCCESS;
}

// Spreads grey levels of bitDepth bits over 0 to 255, in place. At 2 bits the step is 64, so
// levels 0, 1, 2 and 3 become 0, 127, 191 and 255; at 1 bit the step is 128 and level 1 becomes
// 255.
void ExpandLevels(HostBitmap* bitmap, uint32_t bitDepth) {
    const int32_t step = int32_t(256.0 / double(1u << bitDepth));
    for (int32_t row = 0; row < bitmap->height; ++row) {
        for (int32_t column = 0; column < bitmap->width; ++column) {
            int32_t level = int32_t(HostBitmapGetPixel(bitmap, row, column) & 0xFF);
            // Level 0 is treated apart because the formula would give step - 1, which is 127 at 1
            // bit, and black would turn grey.
            int32_t value = level == 0 ? 0 : (level + 1) * step - 1;
            uint32_t grey = uint32_t(value) & 0xFF;
            // Multiplying by 0x010101 repeats the grey byte in all three colour bytes: 0x7F
            // becomes 0x7F7F7F.
            HostBitmapPutPixel(bitmap, row, column, grey * 0x010101);
        }
    }
}

namespace {

// Reads the contents of the "jp2c" box at the object's codestream offset
// into a new block; each caller allocates and frees at lines of its own.
StatusCode ReadCodestream(HostFileHandle file, const ObjectRecord& object, int32_t allocationLine,
                          int32_t readFailedLine, void** block, int64_t* size) {
    // The box header is read at this offset, and the contents are later read from where the header
    // ended, with no seek in between.
    StatusCode status = SeekTo(file, object.header.codestream.offset);
    if (status != STATUS_SUCCESS) return status;
    BoxHeader header;
    status = ReadBoxHeader(file, &header);
    if (status != STATUS_SUCCESS) return status;
    if (header.type != kBoxCodestream) return STATUS_NOT_CODESTREAM;

    // A length below 8 gives a negative size, which the allocation refuses.
    *size = int64_t(header.length) - 8;
    // A length the rest of the file cannot hold would end in a short read:
    // it fails the same way before anything is allocated.
    if (*size > 0 && uint64_t(*size) > BytesLeft(file)) return STATUS_FILE_READ;
    *block = HostMemAlloc(*size, 1, allocationLine, kTagRead);
    if (*block == nullptr) return STATUS_NO_MEMORY;
    HostMemSet(*block, 0, *size);
    // A short read counts as failure. The block is then freed and cleared here; only on success
    // does it pass to the caller, who must free it.
    if (HostFileRead(file, *block, *size) != *size) {
        HostMemFree(*block, readFailedLine, kTagRead);
        *block = nullptr;
        return STATUS_FILE_READ;
    }
    return STATUS_SUCCESS;
}

}  // namespace

StatusCode DecodeObject(LoadRequest* request, HostFileHandle file, const ObjectRecord& object,
                        HostBitmap* bitmap) {
    return DecodeObjectNeeding(request, file, object, bitmap, 0, 0);
}

// Reads the codestream into memory, describes it from the object's image header and lets the host
// decode it into bitmap. The needed sizes are passed on in the image info; DecodeObject passes 0
// for both.
StatusCode DecodeObjectNeeding(LoadRequest* request, HostFileHandle file,
                               const ObjectRecord& object, HostBitmap* bitmap,
                               uint32_t neededWidth, uint32_t neededHeight) {
    void* block = nullptr;
    int64_t size = 0;
    StatusCode status =
        ReadCodestream(file, object, line::kCodestream, line::kCodestreamReadFailed, &block, &size);
    if (status != STATUS_SUCCESS) return status;

    const ImageHeader& imageHeader = object.imageHeader;
    // The header stores the depth less one, so a stored 7 means 8 bits.
    const uint32_t bitDepth = uint32_t(imageHeader.bitsPerComponent) + 1;
    // Uncompressed data carries every component of a pixel: three 8-bit
    // components are 24 bits a pixel, not the first component's 8.
    const uint32_t pixelDepth = imageHeader.compressionType == kCompressionUncompressed
                                    ? uint32_t(imageHeader.components > 1 ? imageHeader.components : 1) * bitDepth
                                    : bitDepth;
    // The compression type indexes the format table, so this check also keeps the lookup within
    // bounds. Types beyond it get format 0 and no callback.
    const bool describedByCallback = imageHeader.compressionType < host::kCompressionTypesWithFormat;
    const uint32_t format =
        describedByCallback ? host::kFormatOfCompression[imageHeader.compressionType] : 0;
    ImageInfo info;
    HostMemSet(&info, 0, kImageInfoSize);
    info.recordSize = kImageInfoSize;
    info.format = format;
    info.width = imageHeader.width;
    info.height = imageHeader.height;
    info.bitsPerPixel = pixelDepth;
    info.flags = kDecodeFlags;
    info.neededWidth = neededWidth;
    info.neededHeight = neededHeight;
    DecodeParams params{int32_t(pixelDepth), int32_t(format), int32_t(imageHeader.width),
                        int32_t(imageHeader.height)};
    // The callback receives a pointer to the local params, which must stay alive until
    // DecodeFromMemory has returned.
    if (describedByCallback) request->SetDecodeCallback(FillDecodeSettings, &params);

    status = request->DecodeFromMemory(block, bitmap, kHostBitmapSize, 0, 3, uint32_t(size), 0,
                                       &info);
    // Above 8 bits the decoder already gives full-range 8-bit levels.
    if (status == STATUS_SUCCESS && object.colourSpec.enumeratedColourSpace == kGreyColourSpace &&
        bitDepth != bitmap->bitsPerPixel && bitDepth <= 8)
        ExpandLevels(bitmap, bitDepth);
    // The block is freed whether or not decoding succeeded.
    HostMemFree(block, line::kCodestreamDone, kTagRead);
    return status;
}

namespace {

// Scaled size of one side; a zero denominator or a size beyond 32 bits is
// not a size the host can be handed.
StatusCode ScaledSide(uint16_t numerator, uint16_t denominator, int32_t side, int32_t* scaled) {
    if (denominator == 0) return STATUS_BAD_FORMAT;
    // The fraction is dropped by the later conversion: 1/2 of 101 is 50.5 and gives 50. A scale of
    // 65535/1 on a side of 40000 gives 2621400000, which does not fit and is refused.
    double value = double(numerator) / double(denominator) * double(side);
    if (!(value >= double(std::numeric_limits<int32_t>::min()) &&
          value < double(std::numeric_limits<int32_t>::max()) + 1.0))
        return STATUS_BAD_FORMAT;
    *scaled = int32_t(value);
    return STATUS_SUCCESS;
}

// Resizes first and trims afterwards, so the offsets count in scaled pixels. A 400 pixel wide
// bitmap scaled by 1/2 with a horizontal offset of 50 is trimmed from x = 50 with a width of 200 -
// 50 = 150.
StatusCode ScaleAndTrim(HostBitmap* bitmap, const ObjectRecord& object) {
    const ObjectScale& scale = object.scale;
    int32_t width = 0;
    int32_t height = 0;
    StatusCode status = ScaledSide(scale.horizontalNumerator, scale.horizontalDenominator,
                                   bitmap->width, &width);
    if (status == STATUS_SUCCESS)
        status = ScaledSide(scale.verticalNumerator, scale.verticalDenominator, bitmap->height,
                            &height);
    if (status == STATUS_SUCCESS) status = HostBitmapResize(bitmap, width, height, 0);
    if (status != STATUS_SUCCESS) return status;
    // 32-bit differences, wrapping as the host's signed arguments.
    const uint32_t x = object.header.horizontalOffset;
    // Unsigned arithmetic keeps the subtraction well defined when the offset exceeds the side: 200
    // - 250 wraps and reaches the host as -50.
    const uint32_t y = object.header.verticalOffset;
    return HostBitmapTrim(bitmap, int32_t(x), int32_t(y), int32_t(uint32_t(width) - x),
                          int32_t(uint32_t(height) - y));
}

}  // namespace

// Decodes, then scales and trims. On success the bitmap's storage belongs to the caller.
StatusCode LoadScaledObject(LoadRequest* request, HostFileHandle file, const ObjectRecord& object,
                            HostBitmap* bitmap) {
    StatusCode status = DecodeObject(request, file, object, bitmap);
    if (status == STATUS_SUCCESS) status = ScaleAndTrim(bitmap, object);
    if (status != STATUS_SUCCESS) ReleaseStorage(bitmap);
    return status;
}

namespace {

// Draws one layout object; returns the status of its last combine, or
// nothing (false) when its style draws nothing.
bool DrawLayoutObject(LoadRequest* request, HostFileHandle file, HostBitmap* page,
                      const LayoutObject& layoutObject, HostBitmap* first, HostBitmap* second,
                      StatusCode* result) {
    const int32_t x = int32_t(layoutObject.header.horizontalOffset);
    const int32_t y = int32_t(layoutObject.header.verticalOffset);
    const int32_t w = page->width;
    const int32_t h = page->height;
    switch (layoutObject.header.style) {
    case 0:  // the first object masks the second
        LoadScaledObject(request, file, layoutObject.objects[0], first);
        LoadScaledObject(request, file, layoutObject.objects[1], second);
        // Where the mask is 255 the page keeps its value, and where it is 0 the page goes to 0 and
        // leaves room for the image.
        HostBitmapCombine(page, x, y, w, h, first, 0, 0, kCombineMultiply, 0);
        // The inverted mask blanks the image wherever the page was kept, so the final add never
        // mixes the two. With page 200 and image 90, a mask of 255 gives 200 + 0 and a mask of 0
        // gives 0 + 90.
        HostBitmapInvert(first, 0);
        HostBitmapCombine(second, 0, 0, w, h, first, 0, 0, kCombineMultiply, 0);
        *result = HostBitmapCombine(page, x, y, w, h, second, 0, 0, kCombineAdd, 0);
        return true;
    case 1:
    case 2:
    case 3:
        LoadScaledObject(request, file, layoutObject.objects[0], first);
        *result = HostBitmapCombine(page, x, y, w, h, first, 0, 0, kCombineMultiply, 0);
        return true;
    // The result is left untouched, so the status of the object drawn before stays in place.
    default:
        return false;
    }
}

}  // namespace

// Draws the layout objects onto the page in stored order, later ones over earlier ones. A page
// without layout objects succeeds and keeps its plain background.
StatusCode ComposeLayoutObjects(LoadRequest* request, HostFileHandle file, LoadContext* context) {
    const JpmDocument& document = *context->document;
    const uint32_t count = document.pageHeader.layoutCount;
    if (count == 0 || document.layoutObjects == nullptr) return STATUS_SUCCESS;
    // A thumbnail in first place is not part of the page, so drawing starts at index 1.
    const uint32_t start = FirstLayoutObjectIsThumbnail(document) ? 1 : 0;

    StatusCode result = STATUS_SUCCESS;
    HostBitmap first;
    HostBitmap second;
    for (uint32_t index = start; index < count; ++index) {
        // Zeroed flags say that no storage is held. Styles 1 to 3 never fill the second bitmap,
        // and its release below then does nothing.
        HostMemSet(&first, 0, kHostBitmapSize);
        HostMemSet(&second, 0, kHostBitmapSize);
        DrawLayoutObject(request, file, context->pageBitmap, document.layoutObjects[index], &first,
                         &second, &result);
        ReleaseStorage(&first);
        ReleaseStorage(&second);
    }
    return result;
}

namespace {

// Accepts the directory only if the reported length is between 1 and 259 and equals the number of
// characters before the terminator. A reported 260 or more means that the path did not fit.
bool TempPathUsable(uint32_t reported, const char16_t* directory) {
    if (reported < 1 || reported >= kTempPathCapacity) return false;
    size_t length = 0;
    while (length < kTempPathCapacity && directory[length] != 0) ++length;
    return length == reported;
}

// Copies the contents of the "jp2c" box at the object's codestream offset
// into the temporary file.
StatusCode CopyCodestream(HostFileHandle file, HostFileHandle temporary,
                          const ObjectRecord& object) {
    void* block = nullptr;
    int64_t size = 0;
    StatusCode status =
        ReadCodestream(file, object, line::kStampBlock, line::kStampBlockReadFailed, &block, &size);
    if (status != STATUS_SUCCESS) return status;
    // A partial write counts as failure, so the host is never asked to load a truncated
    // codestream.
    if (HostFileWrite(temporary, block, size) != size) {
        HostMemFree(block, line::kStampBlockWriteFailed, kTagRead);
        return STATUS_FILE_WRITE;
    }
    HostMemFree(block, line::kStampBlockDone, kTagRead);
    return STATUS_SUCCESS;
}

}  // namespace

// Copies the object's codestream into a temporary file and has the host load the stamp from that
// file by name.
StatusCode LoadStampCodestream(HostFileHandle file, StampRequest* request, ObjectRecord object) {
    char16_t directory[kTempPathCapacity] = {};
    char16_t name[kTempPathCapacity] = {};
    if (!TempPathUsable(HostTempPath(kTempPathCapacity, directory), directory))
        return STATUS_FILE_OPEN;
    if (HostTempFileName(directory, u"JPM", 0, name) == 0) return STATUS_FILE_OPEN;
    HostFileHandle temporary = HostFileOpen(name, kHostOpenReadWriteCreate, kHostPermReadWrite);
    if (temporary == -1) {
        // The name has already been handed out, so whatever stands under it is removed even though
        // opening failed.
        HostDeleteFile(name);
        return STATUS_FILE_OPEN;
    }
    StatusCode status = CopyCodestream(file, temporary, object);
    // Closed before the host opens it.
    HostFileClose(temporary);
    if (status == STATUS_SUCCESS)
        status = request->LoadFile(name, request->bitmap, kHostBitmapSize, 0, 3, 0, 0);
    // Reached after a failed copy or load as well, so the temporary file does not stay behind, and
    // the status returned is still that of the copy or load.
    HostDeleteFile(name);
    return status;
}

}  // namespace fltjpm
