// SPDX-License-Identifier: MIT
// Reads a written image back through readers no one here wrote, strictly:
// pngcheck, libpng to the end chunk, ImageMagick with warnings as errors,
// tiffinfo over every directory's data, netpbm, djpeg and the desktop
// thumbnailer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace clitest {

enum class FileKind { Png, Tiff, Pnm, Jpeg };

// What each reader said about the file, one line per reader that refused
// it or warned; empty when every one took it. A missing reader is a
// complaint too: scripts/install-deps installs them all.
std::vector<std::string> StrictReaderComplaints(const std::filesystem::path& file, FileKind kind);

// libpng's full read: every row, then png_read_end, which checks the
// chunks after the image data. Warnings count. Empty when clean.
std::string LibpngFullReadComplaint(const std::filesystem::path& file);

}  // namespace clitest
