// SPDX-License-Identifier: MIT
#include "Jpeg2000Structure.h"

#include <optional>
#include <vector>

#include "toolkit/Status.h"

namespace toolkit::codecs {
namespace {

constexpr uint16_t kSot = 0xFF90;
constexpr uint16_t kEoc = 0xFFD9;
constexpr uint32_t kJp2cBox = 0x6A703263;  // "jp2c"
constexpr uint64_t kMaxTiles = 65535;      // tile indices are 16-bit

// Big-endian, with no bounds check: the caller has made sure that the bytes from `at` on exist.
uint16_t Read16(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint16_t>(d[at] << 8 | d[at + 1]);
}
uint32_t Read32(std::span<const uint8_t> d, size_t at) {
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}
// b must not be 0. Callers pass 32-bit values widened to 64 bits, so the sum cannot wrap.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Number of tiles from the SIZ segment at offset 4 (after SOC, SIZ marker).
std::optional<uint64_t> TileCount(std::span<const uint8_t> cs) {
    // Lsiz Rsiz Xsiz Ysiz XOsiz YOsiz XTsiz YTsiz XTOsiz YTOsiz Csiz
    if (cs.size() < 4 + 38) return std::nullopt;
    const uint64_t xsiz = Read32(cs, 8), ysiz = Read32(cs, 12);
    const uint64_t xo = Read32(cs, 16), yo = Read32(cs, 20);
    const uint64_t xt = Read32(cs, 24), yt = Read32(cs, 28);
    const uint64_t xto = Read32(cs, 32), yto = Read32(cs, 36);
    // Besides zero tile sizes and empty images, this rejects a tile grid starting after the image
    // origin, so the subtractions below cannot wrap.
    if (xt == 0 || yt == 0 || xsiz <= xo || ysiz <= yo || xto > xo || yto > yo) return std::nullopt;
    // The first tile must reach past the image origin, or the count would include tiles holding
    // nothing of the image.
    if (xto + xt <= xo || yto + yt <= yo) return std::nullopt;
    // Tiles are counted from the tile grid's origin: 1000 x 600 with 256 x 256 tiles from 0 gives
    // 4 * 3 = 12.
    const uint64_t tiles = CeilDiv(xsiz - xto, xt) * CeilDiv(ysiz - yto, yt);
    // This also bounds the two per-tile vectors that TileParts allocates from the count.
    if (tiles == 0 || tiles > kMaxTiles) return std::nullopt;
    return tiles;
}

// Tallies tile-parts per tile in whatever order they come, against the number of parts the tile's
// headers announce.
class TileParts {
public:
    explicit TileParts(uint64_t tiles) : seen_(tiles, 0), promised_(tiles, 0) {}
    bool Add(uint32_t tile, uint8_t partCount) {
        if (tile >= seen_.size()) return false;
        ++seen_[tile];
        // A count of 0 leaves the number unstated, so an earlier promise stands; a later nonzero
        // count replaces it.
        if (partCount != 0) promised_[tile] = partCount;
        return true;
    }
    bool Complete() const {
        // Every tile needs at least one part, even with nothing promised. Two seen of three
        // promised is incomplete; more than promised passes.
        for (size_t t = 0; t < seen_.size(); ++t)
            if (seen_[t] == 0 || seen_[t] < promised_[t]) return false;
        return true;
    }

private:
    std::vector<uint32_t> seen_;
    std::vector<uint32_t> promised_;
};

int32_t CheckCodestream(std::span<const uint8_t> cs) {
    if (cs.size() < 4 || Read16(cs, 0) != 0xFF4F || Read16(cs, 2) != 0xFF51)
        return cs.size() < 4 ? kTruncated : kDecodeFailed;
    const auto tiles = TileCount(cs);
    if (!tiles) return cs.size() < 4 + 38 ? kTruncated : kDecodeFailed;

    // Main header: marker segments up to the first SOT.
    size_t pos = 2;
    for (;;) {
        if (pos + 4 > cs.size()) return kTruncated;
        const uint16_t marker = Read16(cs, pos);
        if ((marker >> 8) != 0xFF) return kDecodeFailed;
        if (marker == kSot) break;
        const uint16_t length = Read16(cs, pos + 2);
        if (length < 2) return kDecodeFailed;
        // The length counts its own two bytes but not the marker, so a segment of length 47 moves
        // pos by 49. The minimum of 2 checked above keeps pos on segment boundaries.
        pos += 2 + size_t{length};
    }

    TileParts parts(*tiles);
    for (;;) {
        if (pos == cs.size()) break;  // ends after a whole tile-part without EOC
        if (pos + 2 > cs.size()) return kTruncated;
        const uint16_t marker = Read16(cs, pos);
        if (marker == kEoc) break;
        if (marker != kSot) return kDecodeFailed;
        if (pos + 12 > cs.size()) return kTruncated;
        if (Read16(cs, pos + 2) != 10) return kDecodeFailed;
        const uint32_t tile = Read16(cs, pos + 4);
        const uint32_t length = Read32(cs, pos + 6);
        if (!parts.Add(tile, cs[pos + 11])) return kDecodeFailed;
        // Requiring 14 bytes keeps the closing EOC from being read out of the 12-byte SOT segment
        // itself.
        if (length == 0) {
            // The last tile-part runs to the EOC that ends the data.
            if (cs.size() < pos + 14 || Read16(cs, cs.size() - 2) != kEoc) return kTruncated;
            break;
        }
        // A tile-part's length runs from its SOT marker, so it covers at least that 12-byte
        // segment and the two-byte marker that opens the data.
        if (length < 14) return kDecodeFailed;
        if (pos + length > cs.size()) return kTruncated;
        pos += length;
    }
    // EOC, the end of the data and an open-ended last part all lead here, so a stream cut cleanly
    // between tile-parts is still found short.
    return parts.Complete() ? kSuccess : kTruncated;
}

// The contents of the "jp2c" box of a JP2 file, or the status that stops the walk.
int32_t FindCodestreamBox(std::span<const uint8_t> file, std::span<const uint8_t>& codestream) {
    size_t pos = 0;
    while (pos < file.size()) {
        if (pos + 8 > file.size()) return kTruncated;
        uint64_t length = Read32(file, pos);
        const uint32_t type = Read32(file, pos + 4);
        size_t header = 8;
        // Length 1 means a 64-bit length follows the type, making the header 16 bytes; length 0
        // means the box runs to the end of the file.
        if (length == 1) {
            if (pos + 16 > file.size()) return kTruncated;
            length = uint64_t{Read32(file, pos + 8)} << 32 | Read32(file, pos + 12);
            header = 16;
        } else if (length == 0) {
            length = file.size() - pos;
        }
        // A box shorter than its header would make the subtraction for the contents wrap.
        if (length < header) return kDecodeFailed;
        // Compared with what remains rather than added to pos, since a 64-bit length could
        // overflow the sum.
        if (length > file.size() - pos) return kTruncated;
        if (type == kJp2cBox) {
            codestream = file.subspan(pos + header, static_cast<size_t>(length) - header);
            return kSuccess;
        }
        pos += static_cast<size_t>(length);
    }
    return kTruncated;
}

}  // namespace

// A bare codestream is told by its first marker; anything else is walked as boxes, so empty input
// ends as kTruncated.
int32_t CheckJpeg2000Complete(std::span<const uint8_t> data) {
    if (data.size() >= 2 && Read16(data, 0) == 0xFF4F) return CheckCodestream(data);
    std::span<const uint8_t> codestream;
    if (const int32_t status = FindCodestreamBox(data, codestream); status != kSuccess)
        return status;
    return CheckCodestream(codestream);
}

}  // namespace toolkit::codecs
