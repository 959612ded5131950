// SPDX-License-Identifier: MIT
// Levels and colours deflated after PNG row filters, as FlateDecode with a
// predictor reads them: smooth images compress far better than deflated
// as they are.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <cstddef>
#include <string>

namespace jpm::pdf {

// `pixels` points at `rows` rows of `rowBytes` bytes, 8 bits a sample,
// `samples` samples a pixel.
std::string DeflatePredicted(const uint8_t* pixels, size_t rowBytes, uint32_t rows, uint32_t samples);

// The /DecodeParms that undo it.
QPDFObjectHandle PredictorParms(uint32_t samples, uint32_t columns);

}  // namespace jpm::pdf
