// SPDX-License-Identifier: MIT
#include "PageCoding.h"

#include "Encoders.h"

namespace bench {
namespace {

// Compression ratios typical of mixed-content pages: the layers under the
// mask are smooth, so they take heavy compression.
constexpr double kBackgroundRatio = 40;
constexpr double kForegroundRatio = 80;

// Takes grey or RGB images alike, since the component count comes from the image; samples are
// coded as 8-bit.
std::vector<uint8_t> Lossy(const Image& image, double ratio) {
    testsupport::J2kOptions options;
    options.reversible = false;
    options.ratio = ratio;
    return testsupport::EncodeJ2k(image.samples, static_cast<uint32_t>(image.width),
                                  static_cast<uint32_t>(image.height),
                                  static_cast<uint16_t>(image.components), 8, options);
}

}  // namespace

// One seed drives all three drawings, so equal seeds give equal pages. The raw layers stay in the
// result beside their codestreams because callers read their sizes and encode the mask in other
// formats.
CodedPage CodeA4Page(uint32_t seed) {
    CodedPage page;
    // Sides are rounded up so that the enlarged layer covers the page: 2480 / 3 becomes 827, and
    // 827 * 3 = 2481.
    page.background = DrawBackground(ScaledDown(kA4Width, kBackgroundScale),
                                     ScaledDown(kA4Height, kBackgroundScale), seed);
    page.foreground = DrawForeground(ScaledDown(kA4Width, kForegroundScale),
                                     ScaledDown(kA4Height, kForegroundScale), seed);
    page.mask = DrawTextMask(kA4Width, kA4Height, seed);
    page.backgroundJ2k = Lossy(page.background, kBackgroundRatio);
    page.foregroundJ2k = Lossy(page.foreground, kForegroundRatio);
    // The mask is coded at full page size, so its dimensions are the page's own.
    page.maskMmr = testsupport::EncodeFax(page.mask.bits, kA4Width, kA4Height,
                                          testsupport::FaxKind::MMR);
    return page;
}

}  // namespace bench
