// SPDX-License-Identifier: MIT
// Host entry points that an application puts into the filter's request
// records: the decoders for images in memory and in files.
#pragma once

#include "HostRecords.h"

#define TOOLKIT_API __attribute__((visibility("default")))

extern "C" {

// Decodes an image held in memory into a cleared HostBitmap. Data of
// compression types 0 to 4 is described by the callback registered with
// HostSetDecodeCallback just before; anything else is identified from its
// first bytes (JPEG 2000 codestream or JP2, JPEG, JBIG2).
TOOLKIT_API StatusCode HostDecodeFromMemory(const void* block, HostBitmap* destination,
                                            uint32_t recordSize, uint32_t a, uint32_t b,
                                            uint32_t blockSize, uint32_t c, ImageInfo* info);
// Registers a parameter callback for the next HostDecodeFromMemory call on
// this thread; that call consumes it.
TOOLKIT_API StatusCode HostSetDecodeCallback(DecodeCallbackFn callback, void* userData);
// Opens an image file by name and decodes it into a cleared HostBitmap.
TOOLKIT_API StatusCode HostLoadFile(const char16_t* fileName, HostBitmap* destination,
                                    uint32_t recordSize, uint32_t a, uint32_t b, uint32_t c,
                                    uint32_t d);

}  // extern "C"
