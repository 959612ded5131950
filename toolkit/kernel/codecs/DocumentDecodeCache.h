// SPDX-License-Identifier: MIT
// The decoded objects of the document whose render runs on this thread
// (toolkit::BoundDecodedObjects): images that are not JPEG 2000 ones, kept
// across renders and handed out as copies.
#pragma once

#include <cstdint>

#include "PageDecodeCache.h"

namespace toolkit::codecs {

// Copies the image kept for the request into out (which holds no storage).
// False when none is kept (status unchanged) or the copy does not fit the
// budget (status says so, out holds no storage).
bool CopyFromDocumentCache(const DecodeRequest& request, HostBitmap& out, int32_t& status);

// Keeps a copy of a fresh decode of a kind the document keeps, when it fits.
void KeepInDocumentCache(const DecodeRequest& request, const HostBitmap& decoded);

// True when an image is kept for the request.
bool InDocumentCache(const DecodeRequest& request);

// Lets go of every kept image; false when none was kept.
bool DropDocumentCache();

}  // namespace toolkit::codecs
