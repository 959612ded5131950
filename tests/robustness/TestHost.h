// SPDX-License-Identifier: MIT
// A minimal host for the robustness tests: renders and stamps documents held
// in files through the statically linked filter and the real toolkit, and
// tells what a run left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "HostRecords.h"

namespace robust {

struct Target {
    int32_t width = 64, height = 64;
    uint32_t bitsPerPixel = 24;
    uint32_t pageFit = 0;  // kScalePageToTarget: the whole page at the target's size
};

struct Rendered {
    StatusCode info = 0;
    StatusCode load = 0;
    ImageInfo imageInfo{};
    std::vector<uint8_t> rows;  // every delivered row, concatenated
};

// fltInfo on the file (the page as asked), then fltLoad into the target,
// then fltFreeData. fltLoad runs even when fltInfo failed.
Rendered RenderPage(const std::filesystem::path& file, int32_t page, const Target& target);
// fltInfo alone, leaving nothing cached.
StatusCode InfoOnly(const std::filesystem::path& file, int32_t page, ImageInfo* info = nullptr);

struct Stamped {
    StatusCode status = 0;
    HostBitmap bitmap{};  // as fltGetStamp left it, until CollectAndFree
    int32_t width = 0, height = 0;
    uint32_t bitsPerPixel = 0;
    std::vector<uint8_t> rows;
};
// fltGetStamp; the loaded bitmap stays held so the caller can read the
// toolkit's counters before the rows are read (which are bitmap calls too).
Stamped StampPage(const std::filesystem::path& file, int32_t page);
// Copies the loaded bitmap's size and rows into the record and frees it.
void CollectAndFree(Stamped& stamped);

// A private folder for fixtures and one that $TMPDIR points at, made once.
const std::filesystem::path& WorkFolder();
const std::filesystem::path& StampFolder();
std::filesystem::path WriteFixture(const std::string& name, std::span<const uint8_t> bytes);

// True for a failure status of the filter's or the toolkit's own.
bool IsClearStatus(StatusCode status);

// Empty when no block, bitmap storage, open file or temporary file is held;
// otherwise says what is.
std::string Leftovers();

}  // namespace robust
