// SPDX-License-Identifier: MIT
// Where each rendered page goes: the image format from the name, and one
// name per page, a pattern's substitution or a single multi-page file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "writers/ImageWriter.h"

namespace cli {

inline constexpr std::string_view kStandardOutput = "-";

// By extension, ignoring case: .png; .tif, .tiff; .pnm, .pbm, .pgm, .ppm; .jpg, .jpeg.
std::optional<ImageFormat> FormatFromName(std::string_view name);
// Bits per pixel a PNM name asks for: .pbm 1, .pgm 8, .ppm 24; else 0.
uint32_t PnmDepthFromName(std::string_view name);
// The words --format takes: png, tiff (or tif), pnm, jpeg (or jpg).
std::optional<ImageFormat> FormatFromWord(std::string_view word);

// --format when given, else the output name's extension; standard output
// needs --format.
std::optional<ImageFormat> ChooseFormat(std::string_view output, std::string_view word,
                                        std::string& why);

// Whether the output names a folder ("out/"): its pages go to
// FolderPattern's names.
bool NamesFolder(std::string_view output);
// "DIR/" gives "DIR/%s-%d.EXT", EXT the format's usual extension.
std::string FolderPattern(std::string_view folder, ImageFormat format);
// Whether the name holds the input's-name pattern %s.
bool TakesInputName(std::string_view output);
// A file's name without its extension, for %s; a name whose stem would be
// "." or ".." ("...jpm", "..jpm") keeps its extension, so that %s never
// names a folder above the output's.
std::string InputStem(std::string_view file);
// Every %s replaced by `stem`, whose own percent signs are doubled, so the
// page pattern stays the output name's alone.
std::string WithInputName(std::string_view output, std::string_view stem);

struct OutputPlan {
    // One file (or standard output) holds every page; names has one entry.
    bool oneFile = false;
    std::vector<std::string> names;  // else one per page, in page order
};

// A "%d" or "%0Nd" in the name is replaced by the page number ("%%" is a
// percent sign), also for one page; "%d" pads it with zeros to the digits
// of pageCount, "%0Nd" to N. Without one, a single page writes exactly
// `output`; several go into one stream for a TIFF name or standard output,
// and otherwise become "name-N.ext", N padded as for "%d". Nothing when
// the name cannot take the pages (a bad pattern, several PNG pages to
// standard output).
std::optional<OutputPlan> PlanOutputs(std::string_view output, ImageFormat format,
                                      std::span<const uint32_t> pages, uint32_t pageCount,
                                      std::string& why);

}  // namespace cli
