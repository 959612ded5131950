// SPDX-License-Identifier: MIT
// Records exchanged between the host toolkit and the filter.
//
// Offsets are those of the host's 32-bit layout. Records that hold no pointer
// the filter reads (HostBitmap, ImageInfo, LoadOptions, DecodeSettings) have
// those exact offsets on every platform. Request records and FilterCache hold
// pointers; their host-owned regions are reserved byte arrays so that a
// 32-bit build lands every field on its documented offset, while on 64-bit
// pointers simply take 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int32_t StatusCode;
typedef int32_t HostFileHandle;  // -1 is failure

struct HostBitmap {
    uint32_t recordSize;    // 0
    uint8_t hostA[8];       // 4
    int32_t width;          // 12
    int32_t height;         // 16
    uint32_t bitsPerPixel;  // 20
    uint32_t bytesPerLine;  // 24
    uint8_t hostB[8];       // 28
    uint32_t flags;         // 36: bit 0 set while the record holds storage
    uint8_t hostPrivate[176];  // 40: toolkit-private (storage pointer, ...)
};
inline constexpr uint32_t kHostBitmapSize = 216;
inline constexpr uint32_t kBitmapHasStorage = 1u;

struct ImageInfo {
    uint32_t recordSize;      // 0
    uint32_t format;          // 4
    uint8_t hostA[1024];      // 8
    uint32_t width;           // 1032
    uint32_t height;          // 1036
    uint32_t bitsPerPixel;    // 1040
    uint8_t hostB[8];         // 1044
    uint32_t imageSizeLow;    // 1052: 64-bit imageSize, low half
    uint32_t imageSizeHigh;   // 1056: high half
    char16_t compression[20]; // 1060
    uint32_t infoFlagA;       // 1100
    uint32_t infoFlagB;       // 1104
    uint32_t pageNumber;      // 1108
    uint32_t totalPages;      // 1112
    uint32_t xResolution;     // 1116
    uint32_t yResolution;     // 1120
    uint32_t flags;           // 1124
    // 1128, 1132: the host's own. In a decoder's record, the smallest size
    // the caller will use the image at; a decoder may then deliver any size
    // from that up to the full one. 0 asks for the full size.
    uint32_t neededWidth;
    uint32_t neededHeight;
    uint8_t hostC[1152];      // 1136
};
inline constexpr uint32_t kImageInfoSize = 2288;

struct LoadOptions {
    uint32_t recordSize;   // 0
    uint32_t xResolution;  // 4
    uint32_t yResolution;  // 8
    uint8_t hostA[8];      // 12
    int32_t pageNumber;    // 20
    uint8_t hostB[40];     // 24
};

struct DecodeSettings {
    uint32_t recordSize;    // 0
    uint32_t format;        // 4
    uint32_t width;         // 8
    uint32_t height;        // 12
    uint32_t bitsPerPixel;  // 16
    uint8_t hostA[8];       // 20
    uint32_t fieldA;        // 28: 0 from the filter's callback
    uint32_t fieldB;        // 32: 0
    uint32_t fieldC;        // 36: 1
    uint8_t hostB[24];      // 40
};

// Host entry points carried in the request records.
typedef StatusCode (*RowCallbackFn)(uint32_t callbackContext, HostBitmap* pageBitmap,
                                    const uint8_t* row, uint32_t rowFlags, int32_t rowIndex,
                                    int32_t rowCount, uint32_t userData);
typedef StatusCode (*DecodeCallbackFn)(void* ignored, DecodeSettings* settings, void* userData);
typedef StatusCode (*DecodeFromMemoryFn)(const void* block, HostBitmap* destination,
                                         uint32_t recordSize, uint32_t a, uint32_t b,
                                         uint32_t blockSize, uint32_t c, ImageInfo* info);
typedef StatusCode (*SetDecodeCallbackFn)(DecodeCallbackFn callback, void* userData);
typedef StatusCode (*LoadFileFn)(const char16_t* fileName, HostBitmap* destination,
                                 uint32_t recordSize, uint32_t a, uint32_t b, uint32_t c,
                                 uint32_t d);

struct FilterCache {
    uint8_t hostA[12];  // 0
    void* document;     // 12: the filter's parsed document, or null
    uint8_t hostB[16];
};

struct InfoRequest {
    uint8_t hostA[8];            // 0
    HostFileHandle fileHandle;   // 8
    ImageInfo* imageInfo;        // 12
    FilterCache* filterCache;    // 16
    uint8_t hostB[16];           // 20
    LoadOptions* loadOptions;    // 36
};

struct LoadRequest {
    const char16_t* fileName;    // 0
    HostBitmap* bitmap;          // 4
    uint8_t hostA[4];            // 8
    RowCallbackFn RowCallback;   // 12
    uint32_t userData;           // 16
    uint8_t hostB[36];           // 20
    uint32_t callbackContext;    // 56
    FilterCache* filterCache;    // 60
    // 64: the host's own. kScalePageToTarget asks for the whole page scaled
    // to the target bitmap's size; any other value keeps the target's size
    // as a crop of the page.
    uint32_t pageFit;
    uint8_t hostC[2012];         // 68
    DecodeFromMemoryFn DecodeFromMemory;    // 2080
    SetDecodeCallbackFn SetDecodeCallback;  // 2084
};
// "fit ", a value no cleared or stray host field holds by chance.
inline constexpr uint32_t kScalePageToTarget = 0x66697420u;

struct StampRequest {
    const char16_t* fileName;    // 0
    HostBitmap* bitmap;          // 4
    LoadOptions* loadOptions;    // 8
    // 12: the host's own. A host may put there the FilterCache of the same
    // file's fltInfo, whose page table the stamp then reads instead of
    // walking the collections again; a host that clears the record leaves
    // it null, and the stamp walks them itself.
    FilterCache* filterCache;
#if UINTPTR_MAX == 0xFFFFFFFFu
    uint8_t hostA[4];            // 16
#endif
    LoadFileFn LoadFile;         // 20
};

}  // extern "C"

static_assert(sizeof(HostBitmap) == 216);
static_assert(offsetof(HostBitmap, width) == 12 && offsetof(HostBitmap, height) == 16);
static_assert(offsetof(HostBitmap, bitsPerPixel) == 20 && offsetof(HostBitmap, bytesPerLine) == 24);
static_assert(offsetof(HostBitmap, flags) == 36);
static_assert(sizeof(ImageInfo) == 2288);
static_assert(offsetof(ImageInfo, format) == 4 && offsetof(ImageInfo, width) == 1032);
static_assert(offsetof(ImageInfo, height) == 1036 && offsetof(ImageInfo, bitsPerPixel) == 1040);
static_assert(offsetof(ImageInfo, imageSizeLow) == 1052 && offsetof(ImageInfo, imageSizeHigh) == 1056);
static_assert(offsetof(ImageInfo, compression) == 1060 && offsetof(ImageInfo, infoFlagA) == 1100);
static_assert(offsetof(ImageInfo, pageNumber) == 1108 && offsetof(ImageInfo, totalPages) == 1112);
static_assert(offsetof(ImageInfo, xResolution) == 1116 && offsetof(ImageInfo, yResolution) == 1120);
static_assert(offsetof(ImageInfo, flags) == 1124);
static_assert(offsetof(ImageInfo, neededWidth) == 1128 && offsetof(ImageInfo, neededHeight) == 1132);
static_assert(offsetof(LoadOptions, xResolution) == 4 && offsetof(LoadOptions, yResolution) == 8);
static_assert(offsetof(LoadOptions, pageNumber) == 20);
static_assert(offsetof(DecodeSettings, format) == 4 && offsetof(DecodeSettings, bitsPerPixel) == 16);
static_assert(offsetof(DecodeSettings, fieldA) == 28 && offsetof(DecodeSettings, fieldC) == 36);

#if UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit layout is the documented one, field for field.
static_assert(offsetof(FilterCache, document) == 12);
static_assert(offsetof(InfoRequest, fileHandle) == 8 && offsetof(InfoRequest, imageInfo) == 12);
static_assert(offsetof(InfoRequest, filterCache) == 16 && offsetof(InfoRequest, loadOptions) == 36);
static_assert(offsetof(LoadRequest, bitmap) == 4 && offsetof(LoadRequest, RowCallback) == 12);
static_assert(offsetof(LoadRequest, userData) == 16 && offsetof(LoadRequest, callbackContext) == 56);
static_assert(offsetof(LoadRequest, filterCache) == 60 && offsetof(LoadRequest, pageFit) == 64);
static_assert(offsetof(LoadRequest, DecodeFromMemory) == 2080);
static_assert(offsetof(LoadRequest, SetDecodeCallback) == 2084);
static_assert(offsetof(StampRequest, bitmap) == 4 && offsetof(StampRequest, loadOptions) == 8);
static_assert(offsetof(StampRequest, filterCache) == 12 && offsetof(StampRequest, LoadFile) == 20);
#endif
