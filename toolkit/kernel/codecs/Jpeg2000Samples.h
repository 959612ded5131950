// SPDX-License-Identifier: MIT
// Grok's decoded components as the rows of a bitmap.
#pragma once

#include <grok.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "HostRecords.h"

namespace toolkit::codecs {

// One component as it lands in the bitmap: which sample feeds each output
// column, and each level's value at the delivered precision.
struct ComponentMap {
    const grk_image_comp* comp;
    std::vector<uint32_t> columnOf;
    std::vector<uint8_t> levels;
    int32_t offset;   // moves signed samples to unsigned
    bool sameColumns; // column x takes sample x
    bool plain;       // unsigned 8-bit samples delivered at 8 bits: each its own level
    bool direct;      // sameColumns and plain
    // Columns [runStart, runEnd) take consecutive samples from runSample;
    // the columns before take the run's first sample, those after its last
    // (a window's edges, clamped).
    uint32_t runStart, runEnd, runSample;
    bool clampedRun;
};

// Maps the first `channels` components for delivery at deliveredBits (1..8);
// nothing when one of them is not a component Grok can have meant.
std::optional<std::vector<ComponentMap>> MapComponents(const grk_image& image, size_t channels,
                                                       int deliveredBits);

// Writes every row of out (storage of the image's size, one byte per
// channel), padding cleared, in bands on the toolkit's pool, and gives the
// memory of the mapped components' samples back to the system as the rows
// that read them are written: the samples and the bitmap are then never
// resident whole at once. The samples read as zeros afterwards, so only an
// image released next is written this way.
void WriteSamplesGivingBack(const grk_image& image, std::span<const ComponentMap> maps, HostBitmap& out);
// Whether giving samples back pays: only when a component's samples are
// beyond what the allocator keeps for reuse (it maps such blocks afresh and
// unmaps them when freed). Smaller buffers are reused by the next decode,
// which would otherwise fault every page given back in again.
bool SamplesWorthGivingBack(std::span<const ComponentMap> maps);
// The same for rows [firstRow, endRow) of out only; the others are not touched.
void WriteSampleRows(const grk_image& image, std::span<const ComponentMap> maps, HostBitmap& out,
                     int32_t firstRow, int32_t endRow);

}  // namespace toolkit::codecs
