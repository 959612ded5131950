// SPDX-License-Identifier: MIT
#include "Compression.h"

#include <algorithm>
#include <cctype>

namespace cli {

// Turns the text of a compression option into WriterOptions and tells whether an image format can
// use them. ParseCompression sets one field at most, the level for a digit or the TIFF coding for
// a name, and empty text leaves the defaults. FormatTakes then checks those fields, and the
// quality, against the format.
std::optional<WriterOptions> ParseCompression(std::string_view text) {
    if (text.empty()) return WriterOptions{};
    // Only a single digit is a level: "10" falls through to the names and gives nothing.
    if (text.size() == 1 && std::isdigit(static_cast<unsigned char>(text[0])))
        return WriterOptions{.compression = text[0] - '0'};
    std::string word(text);
    std::ranges::transform(word, word.begin(), [](unsigned char c) { return std::tolower(c); });
    if (word == "none") return WriterOptions{.tiffCoding = TiffCoding::None};
    if (word == "lzw") return WriterOptions{.tiffCoding = TiffCoding::Lzw};
    if (word == "deflate") return WriterOptions{.tiffCoding = TiffCoding::Deflate};
    if (word == "g4") return WriterOptions{.tiffCoding = TiffCoding::G4};
    return std::nullopt;
}

bool FormatTakes(ImageFormat format, const WriterOptions& options, std::string& why) {
    // Level 0 counts as given, hence >= 0.
    if (format == ImageFormat::Jpeg && (options.compression >= 0 || options.tiffCoding != TiffCoding::Default)) {
        why = "JPEG takes --quality, not --compression";
        return false;
    }
    if (options.quality != 0 && format != ImageFormat::Jpeg) {
        why = "--quality is for JPEG";
        return false;
    }
    if (options.tiffCoding == TiffCoding::Default || format == ImageFormat::Tiff) return true;
    why = "--compression none, lzw, deflate and g4 are for TIFF; PNG takes a level from 0 to 9";
    return false;
}

}  // namespace cli
