// SPDX-License-Identifier: MIT
#include "Predicted.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <cstdlib>
#include <vector>

namespace jpm::pdf {
namespace {

// Deflates 8-bit rows after replacing each byte with its difference from a prediction, as PNG
// does. DeflatePredicted has FilterRow try three filters on each row, keeps the one Cost rates
// cheapest and sends it to the deflater with its type byte in front. PredictorParms gives the
// reader the matching settings, so its samples and columns must describe the same rows.
uint8_t Paeth(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up), toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return uint8_t(left);
    return uint8_t(toUp <= toUpLeft ? up : upLeft);
}

// One row under filter `type` (1 sub, 2 up, 4 Paeth) after its type byte.
void FilterRow(int type, const uint8_t* row, const uint8_t* above, size_t bytes, size_t step, uint8_t* out) {
    out[0] = uint8_t(type);
    for (size_t i = 0; i < bytes; ++i) {
        // The left neighbour is the same sample of the previous pixel, 3 bytes back for RGB.
        // Neighbours outside the image count as 0, as they do for the reader.
        const int left = i >= step ? row[i - step] : 0;
        const int up = above ? above[i] : 0;
        const int upLeft = above && i >= step ? above[i - step] : 0;
        const int predicted = type == 1 ? left : type == 2 ? up : Paeth(left, up, upLeft);
        // The difference wraps at 256: 3 less a prediction of 5 is stored as 254, and the reader's
        // 254 + 5 wraps back to 3.
        out[1 + i] = uint8_t(row[i] - predicted);
    }
}

// The usual choice: the filter whose output bytes, taken as signed, sum least.
uint64_t Cost(const std::vector<uint8_t>& filtered) {
    uint64_t sum = 0;
    // The sum starts at 1 to leave out the type byte. A stored 254 is -2 as a signed byte and
    // costs 2.
    for (size_t i = 1; i < filtered.size(); ++i) sum += uint64_t(std::abs(int(int8_t(filtered[i]))));
    return sum;
}

}  // namespace

std::string DeflatePredicted(const uint8_t* pixels, size_t rowBytes, uint32_t rows, uint32_t samples) {
    std::string out;
    Pl_String sink("predicted", nullptr, out);
    Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
    std::vector<uint8_t> best(rowBytes + 1), trial(rowBytes + 1);
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* row = pixels + size_t(y) * rowBytes;
        const uint8_t* above = y ? row - rowBytes : nullptr;
        uint64_t bestCost = ~uint64_t{0};
        for (const int type : {1, 2, 4}) {
            FilterRow(type, row, above, rowBytes, samples, trial.data());
            // The strict comparison lets the earlier filter win a tie.
            if (const uint64_t cost = Cost(trial); cost < bestCost) {
                bestCost = cost;
                // Swapping saves a copy; the old bytes now in trial are overwritten by the next
                // FilterRow.
                best.swap(trial);
            }
        }
        deflate.write(best.data(), best.size());
    }
    // The deflater holds back data until finish, so `out` is complete only after it.
    deflate.finish();
    return out;
}

QPDFObjectHandle PredictorParms(uint32_t samples, uint32_t columns) {
    QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
    // 15 tells the reader to take the filter from the byte in front of each row, which lets it
    // change from row to row.
    parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
    parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(samples));
    parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(columns));
    return parms;
}

}  // namespace jpm::pdf
