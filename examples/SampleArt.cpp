// SPDX-License-Identifier: MIT
#include "SampleArt.h"

#include <algorithm>
#include <cmath>

#include "Font5x7.h"

namespace sample {

// Computes the sample pages' pixels from formulas and a bitmap font. Text becomes a one-bit mask,
// its colours a separate image, and the paper another; ComposeThumbnail merges the three, so it
// runs after they are drawn. DrawText passes its font pixels through FillRect to Bilevel::Set,
// which drops points outside the mask. DrawTextMask and DrawForeground are tied together only by
// the height fractions 1/9 and 2/9, so moving a text zone in one needs the same move in the other.
// No state is kept between calls.
int DrawText(Bilevel& mask, int x, int y, int scale, std::string_view text) {
    for (char c : text) {
        const Glyph glyph = GlyphFor(c);
        // Bit 4 of a glyph row is its leftmost column, so 0x10 >> gx walks the row from left to
        // right.
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if (glyph[gy] & (0x10 >> gx))
                    FillRect(mask, x + gx * scale, y + gy * scale, scale, scale);
        x += 6 * scale;
    }
    return x;
}

void FillRect(Bilevel& mask, int x, int y, int w, int h) {
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) mask.Set(xx, yy);
}

Image DrawBackground(int width, int height) {
    Image image(width, height, 3);
    const int band = height / 9;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.At(x, y);
            // Paper: warm off-white with a faint grain.
            const int grain = ((x * 7 + y * 13) % 11) - 5;
            // The grain runs from -5 to 5 and the halving truncates toward zero, so each channel
            // moves by at most 2: red stays within 245 to 249.
            int r = 247 + grain / 2, g = 243 + grain / 2, b = 232 + grain / 2;
            if (y < band) {  // header band, light teal fading to the right
                const double t = double(x) / width;
                r = int(180 + 60 * t);
                g = int(220 + 20 * t);
                b = int(225 + 10 * t);
            }
            // A photo-like panel in the lower right: concentric colour rings.
            const int px = width * 55 / 100, py = height * 60 / 100;
            const int pw = width * 38 / 100, ph = height * 25 / 100;
            // A panel with no height matches no pixel here, which also keeps the division by ph
            // below from being reached with zero.
            if (x >= px && x < px + pw && y >= py && y < py + ph) {
                const double dx = x - (px + pw * 0.4), dy = y - (py + ph * 0.45);
                // Distance is counted in steps of 8% of the panel height, so red repeats about
                // every half panel height (2 pi steps); the other channels use slower rates, which
                // makes the rings change hue outward.
                const double d = std::sqrt(dx * dx + dy * dy) / (ph * 0.08);
                r = int(120 + 100 * std::sin(d));
                g = int(140 + 80 * std::sin(d * 0.7 + 1.0));
                b = int(170 + 70 * std::cos(d * 0.5));
            }
            // The formulas above already stay within 0 to 255; the clamp matters once their
            // constants change, because the cast alone would wrap.
            p[0] = uint8_t(std::clamp(r, 0, 255));
            p[1] = uint8_t(std::clamp(g, 0, 255));
            p[2] = uint8_t(std::clamp(b, 0, 255));
        }
    }
    return image;
}

Image DrawForeground(int width, int height) {
    Image image(width, height, 3);
    // These colours show only where the text mask is set, so plain blocks are enough and no glyph
    // shapes are needed here.
    const int titleEnd = height / 9, headingEnd = height * 2 / 9;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.At(x, y);
            if (y < titleEnd) {  // title: red to purple
                const double t = double(x) / width;
                p[0] = uint8_t(170 - 60 * t);
                p[1] = uint8_t(20);
                p[2] = uint8_t(40 + 120 * t);
            } else if (y < headingEnd) {
                p[0] = 150; p[1] = 30; p[2] = 30;
            } else {
                p[0] = 20; p[1] = 35; p[2] = 90;
            }
        }
    }
    return image;
}

Bilevel DrawTextMask(int width, int height) {
    Bilevel mask(width, height);
    const int margin = width / 12;
    DrawText(mask, margin, height / 28, width / 190, "JPM SAMPLE DOCUMENT");
    DrawText(mask, margin, height / 9 + height / 40, width / 300, "1. COMPOUND IMAGES");
    static constexpr std::string_view kLines[] = {
        "A JPM PAGE IS A BACKGROUND COLOUR WITH LAYOUT OBJECTS ON IT.",
        "EACH OBJECT IS AN IMAGE, A MASK, OR AN IMAGE WITH A MASK.",
        "THIS TEXT IS A BILEVEL MASK CODED WITH MMR (ITU-T T.6),",
        "PAINTED WITH A LOW RESOLUTION COLOUR FOREGROUND.",
        "THE BACKGROUND IS JPEG 2000 AT A THIRD OF THE RESOLUTION,",
        "SCALED UP THREE TIMES WHEN THE PAGE IS COMPOSED.",
        "",
        "ARCHIVES AND SCANNERS WRITE THIS FORMAT: 300 DPI, A4,",
        "MANY PAGES PER FILE, SMALL FILES, SHARP TEXT.",
    };
    // Integer division: a width of 2480 gives scale 5, while a width below 480 gives 0 and the
    // body text vanishes.
    const int scale = width / 480;
    int y = height * 2 / 9 + height / 40;
    for (std::string_view line : kLines) {
        DrawText(mask, margin, y, scale, line);
        // Seven glyph rows plus four blank ones, 55 pixels at scale 5; the empty string draws
        // nothing but still advances, leaving a paragraph gap.
        y += 11 * scale;
    }
    // A rule under the heading.
    FillRect(mask, margin, height * 2 / 9, width - 2 * margin, std::max(2, height / 700));
    return mask;
}

Image DrawSeal(int size, int bits) {
    Image image(size, size, 1);
    // With 3 bits the top level is 7. Samples are stored in one byte, so bits must not exceed 8.
    const int top = (1 << bits) - 1;
    const double c = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - c, y - c) / c;
            int level = top;
            // Rings swing between 35% and 100% of top, so 2 to 7 for 3 bits; corners beyond the
            // circle keep the top level.
            if (d < 1.0) level = int(std::lround(top * (0.35 + 0.65 * std::fabs(std::sin(d * 9.0)))));
            // Must follow the ring test, since it overrides the level for the inner disc.
            if (d < 0.3) level = top / 3;
            image.At(x, y)[0] = uint8_t(std::clamp(level, 0, top));
        }
    return image;
}

Image Reduce(const Image& image, int factor) {
    // Leftover columns and rows are dropped: a width of 10 reduced by 4 gives 2, and columns 8 and
    // 9 are not read.
    Image out(image.width / factor, image.height / factor, image.components);
    const int c = image.components;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int k = 0; k < c; ++k) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += image.samples[(size_t(y * factor + dy) * image.width + x * factor + dx) * c + k];
                // The mean is truncated: 10, 11, 11 and 11 sum to 43 and give 10.
                out.At(x, y)[k] = uint8_t(sum / (factor * factor));
            }
    return out;
}

Image ComposeThumbnail(const Image& background, int backgroundScale, const Bilevel& mask,
                       const Image& foreground, int foregroundScale, int factor) {
    Image out(mask.width / factor, mask.height / factor, 3);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx) {
                    const int px = x * factor + dx, py = y * factor + dy;
                    // The choice is made per full-size pixel, before averaging, so glyph edges
                    // come out as blends: with factor 4, 4 set pixels of 16 give a quarter
                    // foreground.
                    const Image& src = mask.Get(px, py) ? foreground : background;
                    const int s = mask.Get(px, py) ? foregroundScale : backgroundScale;
                    // The clamp covers sources whose size was rounded down: for a mask 10 wide and
                    // a source 3 wide at scale 3, pixel 9 maps to column 3 and is pulled back to
                    // 2.
                    const int sx = std::min(px / s, src.width - 1), sy = std::min(py / s, src.height - 1);
                    const uint8_t* p = &src.samples[(size_t(sy) * src.width + sx) * 3];
                    for (int k = 0; k < 3; ++k) sum[k] += p[k];
                }
            for (int k = 0; k < 3; ++k) out.At(x, y)[k] = uint8_t(sum[k] / (factor * factor));
        }
    return out;
}

}  // namespace sample
