// SPDX-License-Identifier: MIT
// jpm_resolution_levels: the decomposition levels of the page's JPEG 2000
// objects, read from the coding style marker of each codestream's main header.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Handle.h"

namespace libjpm {
namespace {

// The main header's markers lie in its first bytes; a coding style found
// past them is not looked for.
constexpr size_t kHeaderBytes = 4096;
constexpr uint16_t kStartOfCodestream = 0xFF4F, kCodingStyle = 0xFF52, kStartOfTile = 0xFF90;

uint16_t Big16(const uint8_t* at) { return uint16_t(at[0] << 8 | at[1]); }

// Decomposition levels of a codestream's default coding style; 0 when the
// header does not give one.
uint32_t CodestreamLevels(const std::vector<uint8_t>& head) {
    if (head.size() < 4 || Big16(head.data()) != kStartOfCodestream) return 0;
    size_t at = 2;
    while (at + 4 <= head.size()) {
        const uint16_t marker = Big16(&head[at]);
        const size_t length = Big16(&head[at + 2]);
        if ((marker >> 8) != 0xFF || marker == kStartOfTile || length < 2) return 0;
        // Lcod, Scod, progression, layers (2), colour transform, then the levels.
        if (marker == kCodingStyle) return length >= 8 && at + 9 < head.size() ? head[at + 9] : 0;
        at += 2 + length;
    }
    return 0;
}

bool ReadHead(jpm_document& document, const jpm_object& object, std::vector<uint8_t>& head) {
    head.resize(static_cast<size_t>(std::min<uint64_t>(object.data_length, kHeaderBytes)));
    if (document.memory.data()) {
        if (object.data_offset > document.memory.size() || head.size() > document.memory.size() - object.data_offset)
            return false;
        std::memcpy(head.data(), document.memory.data() + object.data_offset, head.size());
        return true;
    }
    size_t done = 0;
    while (done < head.size()) {
        const int64_t got = document.source->ReadAt(object.data_offset + done, head.data() + done, head.size() - done);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

Result<uint32_t> ResolutionLevels(jpm_document& document, uint32_t page) {
    const auto layout = PageObjects(document, page);
    if (!layout) return layout.error();
    uint32_t most = 0;
    std::vector<uint8_t> head;
    for (size_t i = 0; i < layout.value()->layout_count; ++i) {
        const jpm_layout_object& drawn = layout.value()->layout_objects[i];
        if (drawn.thumbnail || drawn.style > 3) continue;
        const size_t drawnObjects = std::min<size_t>(drawn.object_count, drawn.style == 0 ? 2 : 1);
        for (size_t k = 0; k < drawnObjects; ++k) {
            const jpm_object& object = drawn.objects[k];
            if (!object.has_data || std::strcmp(object.coding, "JPEG 2000") != 0) continue;
            if (ReadHead(document, object, head)) most = std::max(most, CodestreamLevels(head));
        }
    }
    return most;
}

}  // namespace libjpm
