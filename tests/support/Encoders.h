// SPDX-License-Identifier: MIT
// In-memory encoders for test fixtures and sample documents, each through
// the coding's own library. They throw std::runtime_error when the library
// refuses; sizes of a whole A4 page at 300 dpi and more are fine.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace testsupport {

struct J2kOptions {
    bool reversible = true;   // 5-3 wavelet, lossless
    double ratio = 0;         // lossy compression ratio (e.g. 20) when not reversible
    bool jp2 = false;         // wrap the codestream in a JP2 file
    uint32_t tileSize = 0;    // square tiles of this size; 0 for one tile
    // Components after the first coded at half resolution both ways (from
    // the samples at even coordinates), without a component transform.
    bool subsampleAfterFirst = false;
};

// samples: width x height pixels of `components` interleaved values, each
// below 2^precision (precision 1..16).
std::vector<uint8_t> EncodeJ2k(std::span<const uint16_t> samples, uint32_t width, uint32_t height,
                               uint16_t components, uint8_t precision,
                               const J2kOptions& options = {});
std::vector<uint8_t> EncodeJ2k(std::span<const uint8_t> samples, uint32_t width, uint32_t height,
                               uint16_t components, uint8_t precision,
                               const J2kOptions& options = {});

enum class FaxKind { MH, MHWithEol, MR, MMR };

// bits: packed rows of ceil(width / 8) bytes, most significant bit first,
// 1 = black. Returns the coded strip: MH as libtiff's CCITT RLE (no EOLs,
// rows byte-aligned), MHWithEol as T.4 one-dimensional with an EOL before
// every line, MR as T.4 two-dimensional with EOLs, MMR as T.6.
std::vector<uint8_t> EncodeFax(std::span<const uint8_t> bits, uint32_t width, uint32_t height,
                               FaxKind kind);

// JBIG (T.82) bi-level image entity, one plane, same bit layout as EncodeFax.
std::vector<uint8_t> EncodeJbig(std::span<const uint8_t> bits, uint32_t width, uint32_t height);

// Baseline JPEG of 1 (grey) or 3 (R, G, B interleaved) components.
std::vector<uint8_t> EncodeJpeg(std::span<const uint8_t> samples, uint32_t width, uint32_t height,
                                int components, int quality = 90);

}  // namespace testsupport
