// SPDX-License-Identifier: MIT
// Data that carries its own header goes to the decoder its first bytes name.
#include "Decoders.h"
#include "Identify.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {

int32_t DecodeIdentified(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out) {
    switch (IdentifyCoding(data)) {
        case Coding::Jpeg2000Codestream:
        case Coding::Jp2File:
            return DecodeJpeg2000(data, expected, out);
        case Coding::Jpeg:
            return DecodeJpeg(data, expected, out);
        case Coding::Jbig2File:
            return DecodeJbig2(data, expected, out);
        case Coding::Unknown:
            break;
    }
    return kUnsupportedCoding;
}

}  // namespace toolkit::codecs
