// SPDX-License-Identifier: MIT
// Each toolkit decoder on raw data through HostDecodeFromMemory. The first
// bytes choose the coding and the settings the registered callback hands
// over; the rest is the data.
#include <cstdio>
#include <cstdlib>

#include "FuzzHarness.h"
#include "HostFormats.h"
#include "HostServices.h"
#include "toolkit/Codecs.h"
#include "toolkit/Toolkit.h"

namespace {


struct Settings {
    uint32_t format, width, height, bitsPerPixel;
};

StatusCode FillSettings(void*, DecodeSettings* settings, void* userData) {
    const auto* wanted = static_cast<const Settings*>(userData);
    settings->format = wanted->format;
    settings->width = wanted->width;
    settings->height = wanted->height;
    settings->bitsPerPixel = wanted->bitsPerPixel;
    settings->fieldA = 0;
    settings->fieldB = 0;
    settings->fieldC = 1;
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    std::span<const uint8_t> bytes(data, size);
    const fuzz::Trailer trailer = fuzz::TakeTrailer(bytes);
    fuzz::ByteReader reader(bytes);
    const uint8_t coding = reader.Byte();
    static Settings settings;  // outlives a registration no decode consumed
    settings = {};
    settings.bitsPerPixel = reader.Byte();
    settings.width = reader.U16();
    settings.height = reader.U16();
    const auto payload = reader.Rest();
    // Codings 0 to 4 come with a callback; anything else is identified from
    // the data itself, with the declared depth the filter would pass.
    const bool described = (coding & 0x07) < host::kCompressionTypesWithFormat;
    settings.format = described ? host::kFormatOfCompression[coding & 0x07] : 0;
    {
        ImageInfo info{};
        info.recordSize = kImageInfoSize;
        info.format = settings.format;
        info.width = settings.width;
        info.height = settings.height;
        info.bitsPerPixel = settings.bitsPerPixel;
        info.flags = 4096;
        HostBitmap bitmap{};

        fuzz::ArmFaults(trailer);
        if (described) HostSetDecodeCallback(FillSettings, &settings);
        const StatusCode status =
            HostDecodeFromMemory(payload.data(), &bitmap, kHostBitmapSize, 0, 3,
                                 static_cast<uint32_t>(payload.size()), 0, &info);
        toolkit::ClearFaultPlan();
        if (status == 1 && (bitmap.flags & kBitmapHasStorage) == 0) {
            std::fprintf(stderr, "fuzz_decode: success without storage\n");
            std::abort();
        }
        if (status == 1 && !fuzz::ReadEveryRow(bitmap)) {
            std::fprintf(stderr, "fuzz_decode: decoded record is inconsistent (%dx%d, %u bpp, %u)\n",
                         bitmap.width, bitmap.height, bitmap.bitsPerPixel, bitmap.bytesPerLine);
            std::abort();
        }
        if (status != 1 && (bitmap.flags & kBitmapHasStorage) != 0) {
            std::fprintf(stderr, "fuzz_decode: failed with %d but left storage\n", status);
            std::abort();
        }
        if (bitmap.flags & kBitmapHasStorage) HostBitmapFree(&bitmap);
    }
    fuzz::RequireNothingHeld("fuzz_decode");
    return 0;
}
