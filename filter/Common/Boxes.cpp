// SPDX-License-Identifier: MIT
// Box walks: headers and byte order, the compound header, the page
// collections and the requested page.
#include <cmath>
#include <cstring>

#include "Jpm.h"

namespace fltjpm {

namespace {

// Swaps in place and without asking for the host's byte order: the file bytes 00 00 0D B4 become
// B4 0D 00 00, which a little-endian machine reads as 3508. A second call on the same field undoes
// the first.
void Reverse(void* field, size_t size) {
    auto* bytes = static_cast<uint8_t*>(field);
    for (size_t i = 0; i < size / 2; ++i) {
        uint8_t t = bytes[i];
        bytes[i] = bytes[size - 1 - i];
        bytes[size - 1 - i] = t;
    }
}

void ConvertLocator(BoxLocator* locator) {
    SwapBytes64(&locator->offset);
    SwapBytes32(&locator->length);
    SwapBytes16(&locator->dataReference);
}

// Content reads inside the page box are lenient: a short read leaves the
// rest of the record as it was.
void ReadLeniently(HostFileHandle file, void* record, int64_t size) {
    HostFileRead(file, record, size);
}

}  // namespace

void SwapBytes64(void* field) { Reverse(field, 8); }
void SwapBytes32(void* field) { Reverse(field, 4); }
void SwapBytes16(void* field) { Reverse(field, 2); }

// The last argument of HostFileSeek picks the origin: 0 the start, 1 the current position, 2 the
// end. Moving by nothing from the current position therefore reports it.
int64_t FilePosition(HostFileHandle file) { return HostFileSeek(file, 0, 0, 1); }

// Splits the position into its low and high 32 bits. Success needs the exact position back, so one
// of 2^63 or more fails too, as no non-negative int64_t can equal it.
StatusCode SeekTo(HostFileHandle file, uint64_t position) {
    int64_t reached = HostFileSeek(file, uint32_t(position), uint32_t(position >> 32), 0);
    return reached >= 0 && uint64_t(reached) == position ? STATUS_SUCCESS : STATUS_FILE_READ;
}

// Expects the file just behind the 8-byte box header; the length counts that header, so only the
// rest is stepped over.
StatusCode SkipBox(HostFileHandle file, const BoxHeader& header) {
    // A length below 8 wraps to a skip of about 4 GiB; the next header read
    // past the end then fails, so the walk still ends.
    uint32_t distance = header.length - 8;
    return HostFileSeek(file, distance, 0, 1) >= 0 ? STATUS_SUCCESS : STATUS_FILE_READ;
}

// Measures by moving to the end and back, so the caller's position survives a successful call. A
// failed seek reports 0, which callers treat as room for nothing.
uint64_t BytesLeft(HostFileHandle file) {
    int64_t position = FilePosition(file);
    int64_t end = HostFileSeek(file, 0, 0, 2);
    if (position < 0 || end < position || SeekTo(file, uint64_t(position)) != STATUS_SUCCESS)
        return 0;
    return uint64_t(end - position);
}

// The smaller of the claimed count and what the bytes can hold: a count of 1000 with 150 bytes
// gives 10. The narrowing is exact because the value is then below count.
uint32_t EntriesThatFit(uint32_t count, uint64_t bytes) {
    uint64_t fit = bytes / kPageTableEntryBytes;
    return fit < count ? uint32_t(fit) : count;
}

bool ReadWhole(HostFileHandle file, void* buffer, int64_t count) {
    return HostFileRead(file, buffer, count) == count;
}

// Leaves the file at the first content byte. The length includes these 8 bytes, which is why the
// walks subtract 8 to get the content size.
StatusCode ReadBoxHeader(HostFileHandle file, BoxHeader* header) {
    HostMemSet(header, 0, sizeof(BoxHeader));
    if (!ReadWhole(file, header, sizeof(BoxHeader))) return STATUS_FILE_READ;
    SwapBytes32(&header->length);
    SwapBytes32(&header->type);
    return STATUS_SUCCESS;
}

namespace {

bool SameCompoundHeader(const CompoundHeader& a, const CompoundHeader& b) {
    return std::memcmp(&a, &b, sizeof(CompoundHeader)) == 0;
}

// The walked table is this file's when the file has the same length and its
// compound header the same place and bytes; the document then takes it
// over instead of walking the collections again.
bool AdoptWalkedTable(JpmDocument* document) {
    WalkedTable* walked = document->walked;
    if (walked == nullptr || walked->entries == nullptr) return false;
    if (walked->fileLength != document->fileLength ||
        walked->headerPosition != document->headerPosition ||
        !SameCompoundHeader(walked->header, document->header)) {
        ReleaseWalkedTable(walked);
        return false;
    }
    document->pageTable = walked->entries;
    document->tableLent = walked->lent;
    document->pageTableUsed = walked->used;
    document->pageTableCapacity = walked->capacity;
    document->searchPosition = walked->searchPosition;
    walked->entries = nullptr;
    return true;
}

}  // namespace

StatusCode ReadCompoundHeader(JpmDocument* document, HostFileHandle file) {
    if (!ReadWhole(file, &document->header, sizeof(CompoundHeader))) return STATUS_FILE_READ;
    SwapBytes32(&document->header.numPages);
    SwapBytes64(&document->header.primaryCollection.offset);
    SwapBytes32(&document->header.primaryCollection.length);
    document->headerPosition = document->searchPosition;
    document->searchPosition += 8 + sizeof(CompoundHeader);
    document->pageCount = document->header.numPages;
    if (AdoptWalkedTable(document)) return STATUS_SUCCESS;
    // The table holds what the file can list, not what the header claims:
    // every entry takes 15 bytes of the file.
    document->pageTableCapacity = EntriesThatFit(document->pageCount, document->fileLength);

    document->pageTable = static_cast<PageTableEntry*>(HostMemAlloc(
        document->pageTableCapacity, sizeof(PageTableEntry), line::kPageTable, kTagBoxes));
    if (document->pageTable == nullptr) return STATUS_NO_MEMORY;
    HostMemSet(document->pageTable, 0,
               int64_t(document->pageTableCapacity) * sizeof(PageTableEntry));

    CollectionWalk walk;
    std::memset(&walk, 0, sizeof walk);
    return ReadPageCollection(file, document, document->header.primaryCollection.offset,
                              document->header.primaryCollection.length, &walk);
}

namespace {

// Compares offsets only: a second locator with the same offset but another length counts as the
// same collection.
bool AlreadyWalked(const CollectionWalk& walk, const BoxLocator& locator) {
    for (uint32_t i = 0; i < walk.visitedCount; ++i) {
        if (walk.visited[i] == locator.offset) return true;
    }
    return false;
}

// Collections already walked, and chains past the depth or count bounds,
// are not followed.
bool ShouldFollow(const CollectionWalk& walk, const BoxLocator& locator) {
    // ReadPageCollection appends to the visited list without testing its size, so the count must
    // be tested here before a link is followed.
    return !AlreadyWalked(walk, locator) && walk.visitedCount < kMaxCollections &&
           walk.depth < kMaxCollectionDepth;
}

// Skipped types take no slot, so page numbers count kept entries only: if the second of three
// entries is skipped, the third becomes page 2.
void KeepEntry(JpmDocument* document, const PageTableEntry& entry) {
    if (entry.type == kPageTypeSkippedA || entry.type == kPageTypeSkippedB) return;
    // Entries beyond the declared page count (or beyond what the file can
    // hold, which no real entry reaches) have no room and are dropped.
    if (document->pageTableUsed >= document->pageTableCapacity) return;
    document->pageTable[document->pageTableUsed++] = entry;
}

// The entry of 15 file bytes: offset, length, data reference, then the type
// in one byte.
PageTableEntry UnpackEntry(const uint8_t* bytes) {
    PageTableEntry entry;
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(&entry.locator.offset, bytes, 8);
    std::memcpy(&entry.locator.length, bytes + 8, 4);
    std::memcpy(&entry.locator.dataReference, bytes + 12, 2);
    std::memcpy(&entry.type, bytes + 14, 1);
    ConvertLocator(&entry.locator);
    return entry;
}

// Reads up to `capacity` entries in one call into the front of the table,
// then spreads them to their records from the last one back: a record lies
// at or after the bytes it is made from, and past them only over the bytes
// of later entries, already spread. Returns the entries that arrived whole.
uint32_t ReadPackedEntries(HostFileHandle file, PageTableEntry* entries, uint32_t capacity) {
    const int64_t wanted = int64_t(capacity) * kPageTableEntryBytes;
    if (wanted == 0) return 0;
    const int64_t arrived = HostFileRead(file, entries, wanted);
    if (arrived <= 0) return 0;
    const auto whole = uint32_t(arrived / kPageTableEntryBytes);
    const auto* packed = reinterpret_cast<const uint8_t*>(entries);
    for (uint32_t i = whole; i-- > 0;) {
        uint8_t bytes[kPageTableEntryBytes];
        std::memcpy(bytes, packed + size_t(i) * kPageTableEntryBytes, kPageTableEntryBytes);
        entries[i] = UnpackEntry(bytes);
    }
    return whole;
}

StatusCode ReadPageTableBox(HostFileHandle file, JpmDocument* document) {
    uint32_t count = 0;
    if (!ReadWhole(file, &count, 4)) return STATUS_FILE_READ;
    SwapBytes32(&count);
    // Sized by the entries the rest of the file can hold; a count beyond
    // them ends in a short read all the same.
    const uint32_t capacity = EntriesThatFit(count, BytesLeft(file));
    auto* entries = static_cast<PageTableEntry*>(
        HostMemAlloc(capacity, sizeof(PageTableEntry), line::kEntryTable, kTagBoxes));
    if (entries == nullptr) return STATUS_NO_MEMORY;
    HostMemSet(entries, 0, int64_t(capacity) * sizeof(PageTableEntry));

    // Entries before a short read are kept, as when they come one by one.
    const uint32_t whole = ReadPackedEntries(file, entries, capacity);
    for (uint32_t i = 0; i < whole; ++i) KeepEntry(document, entries[i]);
    HostMemFree(entries, line::kEntryTableFree, kTagBoxes);
    return whole == count ? STATUS_SUCCESS : STATUS_FILE_READ;
}

// A link that is not followed counts as success, so the boxes behind it are still read. A followed
// one moves the file elsewhere, hence the saved position: without the return, the caller would
// take its next child header from the linked collection.
StatusCode FollowLocator(HostFileHandle file, JpmDocument* document,
                         const CollectionLocator& locator, CollectionWalk* walk) {
    if (!ShouldFollow(*walk, locator.locator)) return STATUS_SUCCESS;
    int64_t resume = FilePosition(file);
    if (resume < 0) return STATUS_FILE_READ;
    ++walk->depth;
    StatusCode status = ReadPageCollection(file, document, locator.locator.offset,
                                           locator.locator.length, walk);
    // Lowered before the status is looked at, so the depth matches the open calls on failure too.
    // The visited list is not undone, which stops a collection from being walked twice through
    // different parents.
    --walk->depth;
    if (status != STATUS_SUCCESS) return status;
    return SeekTo(file, uint64_t(resume));
}

}  // namespace

// The offset points at the box header, and the length includes it. The offset is recorded before
// anything is read, so a link back to this collection or to one of its parents is refused.
StatusCode ReadPageCollection(HostFileHandle file, JpmDocument* document, uint64_t offset,
                              uint32_t length, CollectionWalk* walk) {
    walk->visited[walk->visitedCount++] = offset;
    CollectionLocator locator;
    std::memset(&locator, 0, sizeof locator);

    StatusCode status = SeekTo(file, offset);
    if (status != STATUS_SUCCESS) return status;
    BoxHeader header;
    status = ReadBoxHeader(file, &header);
    if (status != STATUS_SUCCESS) return status;

    // The locator's length drives the loop, not the one in the header just read. The child lengths
    // must add up exactly: a length of 60 leaves 52, which children of 22 and 30 bring to zero.
    uint32_t remaining = length - 8;
    while (remaining != 0) {
        BoxHeader child;
        status = ReadBoxHeader(file, &child);
        if (status != STATUS_SUCCESS) return status;
        if (child.type == kBoxCollectionLocator) {
            // Must be complete, unlike the locator inside a page box: a partial offset would send
            // the walk to the wrong place.
            if (!ReadWhole(file, &locator, sizeof locator)) return STATUS_FILE_READ;
            ConvertLocator(&locator.locator);
            SwapBytes32(&locator.trailer);
            status = FollowLocator(file, document, locator, walk);
        } else if (child.type == kBoxPageTable) {
            status = ReadPageTableBox(file, document);
        } else {
            status = SkipBox(file, child);
        }
        if (status != STATUS_SUCCESS) return status;
        remaining -= child.length;
        // Nested collections add their children to the same counter, since they share the
        // document.
        document->searchPosition += child.length;
    }
    return STATUS_SUCCESS;
}

// Takes the content size without the box's own header and fills in the colour and image
// description of one object.
StatusCode ReadJp2Header(HostFileHandle file, ObjectRecord* object, uint32_t remaining) {
    while (remaining != 0) {
        BoxHeader child;
        StatusCode status = ReadBoxHeader(file, &child);
        if (status != STATUS_SUCCESS) return status;
        if (child.type == kBoxColourSpec) {
            // A 15-byte box is the header and the seven bytes read here. One of 600 bytes has 585
            // more, which are stepped over so that the next header read starts at the next box.
            ReadLeniently(file, &object->colourSpec, sizeof(ColourSpec));
            // Only the first seven bytes are kept; a profile or more follows.
            if (child.length > 15 && HostFileSeek(file, child.length - 15, 0, 1) < 0)
                return STATUS_FILE_READ;
            SwapBytes32(&object->colourSpec.enumeratedColourSpace);
        } else if (child.type == kBoxImageHeader) {
            ReadLeniently(file, &object->imageHeader, sizeof(ImageHeader));
            SwapBytes32(&object->imageHeader.height);
            SwapBytes32(&object->imageHeader.width);
            SwapBytes16(&object->imageHeader.components);
        } else if ((status = SkipBox(file, child)) != STATUS_SUCCESS) {
            return status;
        }
        remaining -= child.length;
    }
    return STATUS_SUCCESS;
}

// Collects the position, scale and image description of one object. Boxes may come in any order,
// and a field whose box is absent keeps the zeros set in ReadPageHeader.
StatusCode ReadObject(HostFileHandle file, ObjectRecord* object, uint32_t remaining) {
    while (remaining != 0) {
        BoxHeader child;
        StatusCode status = ReadBoxHeader(file, &child);
        if (status != STATUS_SUCCESS) return status;
        if (child.type == kBoxObjectHeader) {
            ObjectHeader& header = object->header;
            ReadLeniently(file, &header, sizeof(ObjectHeader));
            SwapBytes32(&header.verticalOffset);
            SwapBytes32(&header.horizontalOffset);
            // Only the place of the coded data is noted; the data itself is not read during the
            // walk.
            ConvertLocator(&header.codestream);
        } else if (child.type == kBoxObjectScale) {
            ObjectScale& scale = object->scale;
            ReadLeniently(file, &scale, sizeof(ObjectScale));
            SwapBytes16(&scale.verticalNumerator);
            SwapBytes16(&scale.verticalDenominator);
            SwapBytes16(&scale.horizontalNumerator);
            SwapBytes16(&scale.horizontalDenominator);
        } else if (child.type == kBoxJp2Header) {
            // The status is dropped, in line with the lenient reads: a failure inside the JP2
            // header does not by itself fail the object, and what was read so far stays.
            ReadJp2Header(file, object, child.length - 8);
        } else if ((status = SkipBox(file, child)) != STATUS_SUCCESS) {
            // A base colour box is skipped like any other: nothing uses it.
            return status;
        }
        remaining -= child.length;
    }
    return STATUS_SUCCESS;
}

// Keeps the first two objects in file order. A third fails the count test and is skipped like an
// unknown box.
StatusCode ReadLayoutObject(HostFileHandle file, LayoutObject* layoutObject, uint32_t remaining) {
    uint32_t objectCount = 0;
    while (remaining != 0) {
        BoxHeader child;
        StatusCode status = ReadBoxHeader(file, &child);
        if (status != STATUS_SUCCESS) return status;
        if (child.type == kBoxLayoutHeader) {
            LayoutHeader& header = layoutObject->header;
            ReadLeniently(file, &header, sizeof(LayoutHeader));
            SwapBytes16(&header.id);
            SwapBytes32(&header.height);
            SwapBytes32(&header.width);
            SwapBytes32(&header.verticalOffset);
            SwapBytes32(&header.horizontalOffset);
        } else if (child.type == kBoxObject && objectCount < 2) {
            // The slot is used up even when the object could not be read in full.
            ReadObject(file, &layoutObject->objects[objectCount++], child.length - 8);
        } else if ((status = SkipBox(file, child)) != STATUS_SUCCESS) {
            return status;
        }
        remaining -= child.length;
    }
    return STATUS_SUCCESS;
}

// The tests ahead of the comparison keep both array accesses in range. Id 0 alone proves nothing,
// since a slot that was never filled has it too, so the page type must also announce a thumbnail.
bool FirstLayoutObjectIsThumbnail(const JpmDocument& document) {
    if (document.layoutObjects == nullptr || document.pageHeader.layoutCount < 1) return false;
    if (document.pageNumber == 0 || document.pageNumber > document.pageTableUsed) return false;
    uint32_t type = document.pageTable[document.pageNumber - 1].type;
    return document.layoutObjects[0].header.id == 0 &&
           (type == kPageTypeThumbnailA || type == kPageTypeThumbnailB);
}

namespace {

// The count has to be in host order before it sizes the array. ReadPage calls this for the first
// page header only, so the array is not allocated a second time over the first.
StatusCode ReadPageHeader(HostFileHandle file, JpmDocument* document) {
    PageHeader& header = document->pageHeader;
    ReadLeniently(file, &header, sizeof(PageHeader));
    SwapBytes16(&header.layoutCount);
    SwapBytes32(&header.height);
    SwapBytes32(&header.width);
    SwapBytes16(&header.orientation);
    SwapBytes16(&header.colour);
    document->layoutObjects = static_cast<LayoutObject*>(HostMemAlloc(
        header.layoutCount, sizeof(LayoutObject), line::kLayoutObjects, kTagBoxes));
    if (document->layoutObjects == nullptr) return STATUS_NO_MEMORY;
    // Fewer layout objects than declared leave zeroed slots at the end, not random contents.
    HostMemSet(document->layoutObjects, 0, int64_t(header.layoutCount) * sizeof(LayoutObject));
    return STATUS_SUCCESS;
}

// Stores the page's link to a collection without following it.
void ReadPageLocator(HostFileHandle file, JpmDocument* document) {
    CollectionLocator& locator = document->pageCollection;
    ReadLeniently(file, &locator, sizeof(CollectionLocator));
    ConvertLocator(&locator.locator);
    SwapBytes32(&locator.trailer);
}

// Pixels per metre beyond this many dots per inch are taken for a damaged box.
inline constexpr double kMaxDotsPerInch = 1000000.0;
inline constexpr uint32_t kResolutionContent = sizeof(ResolutionRecord);

// Works on its own copy of the record, so the swaps do not reach the caller. The exponents are
// single bytes and need none.
PageResolution ConvertResolution(ResolutionRecord record) {
    SwapBytes16(&record.verticalNumerator);
    SwapBytes16(&record.verticalDenominator);
    SwapBytes16(&record.horizontalNumerator);
    SwapBytes16(&record.horizontalDenominator);
    PageResolution resolution{DotsPerInch(record.horizontalNumerator, record.horizontalDenominator,
                                          record.horizontalExponent),
                              DotsPerInch(record.verticalNumerator, record.verticalDenominator,
                                          record.verticalExponent)};
    // Half a resolution is no resolution.
    if (resolution.x == 0 || resolution.y == 0) return PageResolution{0, 0};
    return resolution;
}

}  // namespace

// Turns a fraction with a decimal exponent, in pixels per metre, into whole dots per inch: 30000 /
// 254 with exponent 2 is about 11811 per metre, and times 0.0254 that rounds to 300. Zero means no
// usable resolution.
uint32_t DotsPerInch(uint16_t numerator, uint16_t denominator, int8_t exponent) {
    if (numerator == 0 || denominator == 0) return 0;
    const double perMetre = double(numerator) / double(denominator) * std::pow(10.0, exponent);
    const double perInch = std::round(perMetre * 0.0254);
    // Tested before the cast, so the converted value lies in 1..1000000 and fits.
    if (!(perInch >= 1.0) || perInch > kMaxDotsPerInch) return 0;
    return uint32_t(perInch);
}

// Prefers the display resolution to the capture one and leaves the caller's value alone when
// neither is usable. Damaged children are no error; only a failure to get the position or to reach
// the end of the box is.
StatusCode ReadResolution(HostFileHandle file, PageResolution* resolution, uint32_t remaining) {
    const int64_t start = FilePosition(file);
    if (start < 0) return STATUS_FILE_READ;
    const uint64_t end = uint64_t(start) + remaining;
    PageResolution capture{0, 0};
    PageResolution display{0, 0};
    // Children that do not fit the box end the walk; the box is skipped whole.
    uint64_t at = uint64_t(start);
    // A child longer than the rest is refused before it is added, so the position does not pass
    // the end and this subtraction cannot wrap. Fewer than 8 bytes cannot hold another header.
    while (end - at >= 8) {
        BoxHeader child;
        if (ReadBoxHeader(file, &child) != STATUS_SUCCESS) break;
        if (child.length < 8 || child.length > end - at) break;
        const bool known = child.type == kBoxCaptureResolution || child.type == kBoxDisplayResolution;
        ResolutionRecord record;
        if (known && child.length - 8 >= kResolutionContent &&
            ReadWhole(file, &record, kResolutionContent)) {
            // A later box of the same type replaces an earlier one, even when it converts to no
            // resolution.
            PageResolution& slot = child.type == kBoxDisplayResolution ? display : capture;
            slot = ConvertResolution(record);
        }
        // Advances by the declared length and not by the bytes read, so a longer record or an
        // unknown child still leads to the next header.
        at += child.length;
        if (SeekTo(file, at) != STATUS_SUCCESS) break;
    }
    // Testing x is enough, because ConvertResolution clears both values together.
    if (display.x != 0)
        *resolution = display;
    else if (capture.x != 0)
        *resolution = capture;
    return SeekTo(file, end) == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FILE_READ;
}

// Page numbers start at 1 and index the table that ReadCompoundHeader filled; 0 and numbers past
// the kept entries give STATUS_PAGE_NOT_FOUND. The rest walks the children of that page's box.
StatusCode ReadPage(HostFileHandle file, JpmDocument* document) {
    if (document->pageNumber == 0 || document->pageTableUsed < document->pageNumber)
        return STATUS_PAGE_NOT_FOUND;
    const PageTableEntry& entry = document->pageTable[document->pageNumber - 1];
    StatusCode status = SeekTo(file, entry.locator.offset);
    if (status != STATUS_SUCCESS) return status;
    BoxHeader pageBox;
    status = ReadBoxHeader(file, &pageBox);
    if (status != STATUS_SUCCESS) return status;

    bool pageHeaderRead = false;
    uint32_t layoutObjectCount = 0;
    // Here the length comes from the page box's own header, while a collection walk uses its
    // locator's.
    uint32_t remaining = pageBox.length - 8;
    while (remaining != 0) {
        BoxHeader child;
        status = ReadBoxHeader(file, &child);
        if (status != STATUS_SUCCESS) return status;
        // Layout objects without a slot (before the page header, or beyond
        // its count) and a second page header are skipped like unknown boxes.
        if (child.type == kBoxLayoutObject && pageHeaderRead &&
            layoutObjectCount < document->pageHeader.layoutCount) {
            // A failure inside a layout object is not passed on, so the page can still be used
            // with the parts that were read.
            ReadLayoutObject(file, &document->layoutObjects[layoutObjectCount++], child.length - 8);
        } else if (child.type == kBoxPageHeader && !pageHeaderRead) {
            pageHeaderRead = true;
            status = ReadPageHeader(file, document);
        } else if (child.type == kBoxCollectionLocator) {
            ReadPageLocator(file, document);
        } else if (child.type == kBoxResolution) {
            status = ReadResolution(file, &document->resolution, child.length - 8);
        } else {
            status = SkipBox(file, child);
        }
        if (status != STATUS_SUCCESS) return status;
        remaining -= child.length;
    }
    // Decided after the walk, once the page header and the first layout object have both had their
    // chance to be read.
    if (FirstLayoutObjectIsThumbnail(*document)) document->hasThumbnail = 1;
    return STATUS_SUCCESS;
}

}  // namespace fltjpm
