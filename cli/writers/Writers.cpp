// SPDX-License-Identifier: MIT
#include "ImageWriter.h"

namespace cli {

// Maps an image format to its writer factory, passing the descriptor and options on unchanged; a
// value that matches none of the cases throws WriteError.
std::unique_ptr<ImageWriter> MakeWriter(ImageFormat format, int fd, const WriterOptions& options) {
    switch (format) {
    case ImageFormat::Png: return MakePngWriter(fd, options);
    case ImageFormat::Tiff: return MakeTiffWriter(fd, options);
    case ImageFormat::Pnm: return MakePnmWriter(fd, options);
    case ImageFormat::Jpeg: return MakeJpegWriter(fd, options);
    }
    throw WriteError("unknown image format");
}

}  // namespace cli
