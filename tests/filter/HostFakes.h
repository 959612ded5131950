// SPDX-License-Identifier: MIT
// Recording stand-ins for the host entry points carried in request records.
// They are plain functions, so they record into one Recorder per test.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/Jpm.h"

namespace filtertest {

struct Row {
    uint32_t flags;
    int32_t index;
    int32_t count;
    uint32_t context;
    uint32_t userData;
    int32_t width;
    std::vector<uint8_t> bytes;
};

struct Recorder {
    std::vector<std::string> calls;  // "callback <format>", "decode <first byte>"
    std::vector<Row> rows;
    int32_t stopAtRow = -1;          // that row's callback returns stopValue
    StatusCode stopValue = 0;
    DecodeCallbackFn callback = nullptr;
    void* callbackData = nullptr;
    std::vector<DecodeSettings> settings;  // what the registered callback wrote
    std::vector<ImageInfo> infos;          // ImageInfo of each decode
    // Makes the decoded bitmap; the default gives an 8-bit image of the
    // declared size filled with the codestream's first byte as level.
    std::function<StatusCode(const uint8_t*, uint32_t, HostBitmap*, const ImageInfo&)> decode;
    std::vector<std::u16string> loadedNames;
    std::vector<std::vector<uint8_t>> loadedBytes;
    StatusCode loadResult = 1;

    static Recorder*& Current() {
        static Recorder* current = nullptr;
        return current;
    }
    Recorder() { Current() = this; }
    ~Recorder() { Current() = nullptr; }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
};

// A bitmap with storage of the given size and depth, every pixel `colour`.
inline StatusCode MakeBitmap(HostBitmap* bitmap, int32_t width, int32_t height, int32_t depth,
                             uint32_t colour) {
    StatusCode status = HostBitmapInit(bitmap, kHostBitmapSize, width, height, depth);
    if (status == 1) status = HostBitmapAllocate(bitmap, 1);
    if (status == 1) status = HostBitmapFill(bitmap, colour);
    return status;
}

inline StatusCode FakeRowCallback(uint32_t context, HostBitmap* page, const uint8_t* row,
                                  uint32_t flags, int32_t index, int32_t count, uint32_t userData) {
    Recorder& r = *Recorder::Current();
    r.rows.push_back({flags, index, count, context, userData, page->width,
                      std::vector<uint8_t>(row, row + page->bytesPerLine)});
    return index == r.stopAtRow ? r.stopValue : 1;
}

inline StatusCode FakeSetDecodeCallback(DecodeCallbackFn callback, void* userData) {
    Recorder& r = *Recorder::Current();
    r.callback = callback;
    r.callbackData = userData;
    r.calls.push_back("register");
    return 1;
}

inline StatusCode FakeDecodeFromMemory(const void* block, HostBitmap* destination,
                                       uint32_t recordSize, uint32_t a, uint32_t b,
                                       uint32_t blockSize, uint32_t c, ImageInfo* info) {
    Recorder& r = *Recorder::Current();
    const auto* bytes = static_cast<const uint8_t*>(block);
    r.calls.push_back("decode " + std::to_string(blockSize ? bytes[0] : -1));
    r.infos.push_back(*info);
    if (recordSize != kHostBitmapSize || a != 0 || b != 3 || c != 0) return -999;
    if (r.callback != nullptr) {
        DecodeSettings settings;
        std::memset(&settings, 0xEE, sizeof settings);
        r.callback(nullptr, &settings, r.callbackData);
        r.settings.push_back(settings);
        r.callback = nullptr;
    }
    if (r.decode) return r.decode(bytes, blockSize, destination, *info);
    return MakeBitmap(destination, int32_t(info->width), int32_t(info->height), 8,
                      (blockSize ? bytes[0] : 0) * 0x010101u);
}

// Records the file's name and bytes while it exists.
inline StatusCode FakeLoadFile(const char16_t* name, HostBitmap* destination, uint32_t recordSize,
                               uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Recorder& r = *Recorder::Current();
    r.loadedNames.emplace_back(name);
    std::vector<uint8_t> bytes;
    HostFileHandle file = HostFileOpen(name, kHostOpenRead, kHostPermRead);
    if (file != -1) {
        uint8_t buffer[4096];
        int64_t n;
        while ((n = HostFileRead(file, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        HostFileClose(file);
    }
    r.loadedBytes.push_back(bytes);
    if (recordSize != kHostBitmapSize || a != 0 || b != 3 || c != 0 || d != 0) return -999;
    if (r.loadResult == 1) return MakeBitmap(destination, 4, 4, 8, 0x808080);
    return r.loadResult;
}

}  // namespace filtertest

namespace filtertest {
inline void ReleaseIfHeld(HostBitmap* bitmap) {
    if (bitmap->flags & kBitmapHasStorage) HostBitmapFree(bitmap);
}
}  // namespace filtertest
