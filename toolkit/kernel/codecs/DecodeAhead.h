// SPDX-License-Identifier: MIT
// Decodes started for the page this thread renders before its filter asks
// for them, each as a job on the toolkit's pool: a page's objects are asked
// for one after another, and one small image does not keep every core busy.
#pragma once

#include "HostRecords.h"
#include "PageDecodeCache.h"

namespace toolkit::codecs {

// Runs one decode as asked (counted in the statistics).
int32_t Decode(const DecodeRequest& request, HostBitmap& out);
// Pixels the decodes of this thread's page may still deliver.
uint64_t PagePixelsLeft();

// Hands over the image a decode started ahead gave for exactly this request
// (waiting for it to finish). False when none was started for it, or when
// it failed: the caller then decodes as usual, so failures read the same.
// An image no other object of the page draws marks the request drawn once.
bool TakeDecodedAhead(DecodeRequest& request, HostBitmap& out);

// Waits for the decodes still running and releases what they gave.
void EndDecodesAhead();

}  // namespace toolkit::codecs
