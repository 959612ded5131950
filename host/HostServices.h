// SPDX-License-Identifier: MIT
// The host toolkit's services, as the filter calls them: memory, files,
// bitmap records and row access, resize, trim, combine, invert and the
// temporary-file services of the platform layer. The contract names the
// entry points, not the shared objects that implement them: here libjpm.so.0,
// which holds the toolkit, or a program that links the toolkit in.
//
// Every StatusCode result is 1 on success or a negative toolkit status.
#pragma once

#include "HostRecords.h"

#if defined(_WIN32)
#define HOST_API __declspec(dllimport)
#else
#define HOST_API __attribute__((visibility("default")))
#endif

extern "C" {

// Memory. count x size is computed without overflow; a negative or
// overflowing request, or one beyond the budget, gives null.
HOST_API void* HostMemAlloc(int64_t count, int64_t size, int32_t line, const char16_t* tag);
HOST_API void HostMemFree(void* block, int32_t line, const char16_t* tag);
HOST_API void HostMemSet(void* block, int32_t value, int64_t count);

// Files. Flags 0 = read only, 0x102 = read and write, create if absent.
// Permission 0x100 = owner read, 0x180 = owner read and write.
inline constexpr uint32_t kHostOpenRead = 0;
inline constexpr uint32_t kHostOpenReadWriteCreate = 0x102;
inline constexpr uint32_t kHostPermRead = 0x100;
inline constexpr uint32_t kHostPermReadWrite = 0x180;
HOST_API HostFileHandle HostFileOpen(const char16_t* name, uint32_t flags, uint32_t permission);
HOST_API int64_t HostFileRead(HostFileHandle file, void* buffer, int64_t count);
HOST_API int64_t HostFileWrite(HostFileHandle file, const void* buffer, int64_t count);
// Origin 0 start, 1 current, 2 end. Returns the new position, or -1.
HOST_API int64_t HostFileSeek(HostFileHandle file, uint32_t offsetLow, uint32_t offsetHigh,
                              int32_t origin);
HOST_API void HostFileClose(HostFileHandle file);

// Bitmap records.
HOST_API StatusCode HostBitmapInit(HostBitmap* bitmap, uint32_t recordSize, int32_t width,
                                   int32_t height, int32_t bitsPerPixel);
HOST_API StatusCode HostBitmapPrepareGrey(HostBitmap* bitmap);
HOST_API StatusCode HostBitmapAllocate(HostBitmap* bitmap, int32_t mode);
HOST_API StatusCode HostBitmapFill(HostBitmap* bitmap, uint32_t colour);
HOST_API void HostBitmapFree(HostBitmap* bitmap);
HOST_API uint32_t HostBitmapGetPixel(const HostBitmap* bitmap, int32_t row, int32_t column);
HOST_API StatusCode HostBitmapPutPixel(HostBitmap* bitmap, int32_t row, int32_t column,
                                       uint32_t colour);
HOST_API StatusCode HostBitmapResize(HostBitmap* bitmap, int32_t width, int32_t height,
                                     int32_t mode);
HOST_API StatusCode HostBitmapTrim(HostBitmap* bitmap, int32_t x, int32_t y, int32_t width,
                                   int32_t height);

// Row access.
HOST_API StatusCode HostBitmapAccess(HostBitmap* bitmap, int32_t mode);
// Copies one row; 1 or more on success, below 1 on failure.
HOST_API int32_t HostBitmapGetRow(HostBitmap* bitmap, void* buffer, int32_t row,
                                  uint32_t byteCount);
HOST_API StatusCode HostBitmapRelease(HostBitmap* bitmap, int32_t a, int32_t b);

// Combining.
inline constexpr uint32_t kCombineMultiply = 0x600;
inline constexpr uint32_t kCombineAdd = 0x300;
HOST_API StatusCode HostBitmapCombine(HostBitmap* destination, int32_t x, int32_t y,
                                      int32_t width, int32_t height, const HostBitmap* source,
                                      int32_t sourceX, int32_t sourceY, uint32_t operation,
                                      uint32_t flags);

// Colour.
HOST_API StatusCode HostBitmapInvert(HostBitmap* bitmap, uint32_t flags);

// Temporary files (platform layer).
// Stores the temporary directory with a trailing separator and returns its
// length in units, without the terminator. Returns the size needed when the
// buffer is too small, 0 on failure.
HOST_API uint32_t HostTempPath(uint32_t bufferLength, char16_t* buffer);
// Makes and creates (exclusively, owner-only) a new empty file in directory
// whose name starts with prefix; unique 0 lets the system choose the number.
// The name buffer holds 260 units. Returns non-zero on success.
HOST_API uint32_t HostTempFileName(const char16_t* directory, const char16_t* prefix,
                                   uint32_t unique, char16_t* name);
// Deletes a file by name. Returns non-zero on success.
HOST_API int32_t HostDeleteFile(const char16_t* name);

}  // extern "C"
