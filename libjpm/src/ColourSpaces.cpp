// SPDX-License-Identifier: MIT
// The names of the enumerated colour spaces a colr box may give.
#include "jpm/jpm.h"

namespace {

// Looks up a colour space number in a fixed table and returns a string literal, which the caller
// must not free.
struct Named {
    int32_t value;
    const char* name;
};

constexpr Named kNames[] = {
    {0, "bilevel"},      {1, "YCbCr(1)"},       {3, "YCbCr(2)"},       {4, "YCbCr(3)"},  {9, "PhotoYCC"},
    {11, "CMY"},         {12, "CMYK"},          {13, "YCCK"},          {14, "CIELab"},   {15, "bilevel(2)"},
    {16, "sRGB"},        {17, "greyscale"},     {18, "sYCC"},          {19, "CIEJab"},   {20, "e-sRGB"},
    {21, "ROMM-RGB"},    {22, "YPbPr(1125/60)"}, {23, "YPbPr(1250/50)"}, {24, "e-sYCC"},
};

}  // namespace

extern "C" const char* jpm_colour_space_name(int32_t colour_space) {
    // Negative numbers are answered before the search, apart from the unlisted ones: -1 gives
    // "none", 16 gives "sRGB", and 2, which has no entry, gives "unknown".
    if (colour_space < 0) return "none";
    for (const Named& named : kNames)
        if (named.value == colour_space) return named.name;
    return "unknown";
}
