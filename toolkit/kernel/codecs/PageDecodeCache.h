// SPDX-License-Identifier: MIT
// Images decoded for the page this thread renders, kept until the page ends,
// so objects that share their data (the same bytes decoded the same way) are
// decoded once and handed out as copies.
#pragma once

#include <cstdint>
#include <span>

#include "Decoders.h"
#include "HostRecords.h"

namespace toolkit::codecs {

// How one decode was asked for: its data and everything that shapes the result.
struct DecodeRequest {
    std::span<const uint8_t> data;
    bool raw = false;  // settings came from the decode callback
    DecodeSettings settings{};
    Expected expected{};
};

// The same settings and expectations, whatever the data.
bool SameShape(const DecodeRequest& a, const DecodeRequest& b);
// The same bytes (none against none included).
bool SameData(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Starts or ends the page: ending releases every image kept.
void BeginPageCache();
void EndPageCache();

// Copies the image an earlier decode of the page gave for the same request
// into out (which holds no storage). Returns false when there is none (status
// unchanged), when that decode failed (status is its failure), or when the
// copy does not fit the budget (status says so, out holds no storage).
bool CopyFromPageCache(const DecodeRequest& request, HostBitmap& out, int32_t& status);

// Keeps a copy of a fresh decode for later requests of the page, when the
// page is rendered under BeginPageCache and the copy leaves room in the budget.
void KeepInPageCache(const DecodeRequest& request, const HostBitmap& decoded);

// Remembers that the request's data failed to decode, so that objects sharing
// it fail at once instead of repeating the work; failures for want of memory
// or of page pixels are not kept.
void KeepFailureInPageCache(const DecodeRequest& request, int32_t status);

// Releases what the cache keeps, so a decode refused by the budget can be tried again.
// False when it kept nothing.
bool DropPageCache();

}  // namespace toolkit::codecs
