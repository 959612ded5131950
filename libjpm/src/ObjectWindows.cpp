// SPDX-License-Identifier: MIT
#include "ObjectWindows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "structure/Structure.h"

namespace libjpm {
namespace {

// The same bound as for decodes started ahead: reading the model of a larger
// input costs more than a window saves.
constexpr uint64_t kMostBytesRead = uint64_t{64} << 20;

struct Span {
    uint32_t start = 0, end = 0;
};

// One axis: the window [from, to) of the page composed `composed` long
// (the page being `own` long), an object `declared` long scaled by
// numerator/denominator, trimmed at `trim` and drawn at `place` on the page.
// Object pixels within a resampling step of the span's ends are kept too,
// and a few more for the rounding of where the object lands.
std::optional<Span> SeenSpan(uint32_t from, uint32_t to, uint32_t own, uint32_t composed, uint32_t declared,
                             uint16_t numerator, uint16_t denominator, uint32_t trim, uint32_t place) {
    if (denominator == 0 || numerator == 0 || declared == 0 || composed == 0) return std::nullopt;
    const double scaled = std::trunc(double(numerator) / double(denominator) * double(declared));
    if (!(scaled >= 1.0)) return std::nullopt;
    const double perComposed = double(own) / double(composed);
    const double perScaled = double(declared) / scaled;
    const double shift = double(int64_t(int32_t(trim))) - double(int64_t(int32_t(place)));
    const double margin = 4.0 + 4.0 * std::ceil(perComposed * perScaled);
    const double low = std::floor((from * perComposed + shift) * perScaled) - margin;
    const double high = std::ceil((to * perComposed + shift) * perScaled) + margin;
    Span span;
    span.start = static_cast<uint32_t>(std::clamp(low, 0.0, double(declared)));
    span.end = static_cast<uint32_t>(std::clamp(high, 0.0, double(declared)));
    if (span.end <= span.start) span = {};
    return span;
}

std::optional<toolkit::DecodeWindow> AreaOf(const jpm::structure::LayoutObject& layout,
                                            const jpm::structure::Object& object, Document::Size own,
                                            const RegionPlan& plan) {
    if (!object.scale || !object.hasImageHeader) return std::nullopt;
    const jpm::structure::Scale& scale = *object.scale;
    const Window& window = plan.window;
    const auto across = SeenSpan(window.x, window.x + window.width, own.width, plan.page.width, object.width,
                                 scale.horizontalNumerator, scale.horizontalDenominator, object.horizontalOffset,
                                 layout.x);
    const auto down = SeenSpan(window.y, window.y + window.height, own.height, plan.page.height, object.height,
                               scale.verticalNumerator, scale.verticalDenominator, object.verticalOffset, layout.y);
    if (!across || !down) return std::nullopt;
    toolkit::DecodeWindow area;
    if (across->end > across->start && down->end > down->start)
        area = {{}, across->start, down->start, across->end, down->end};
    return area;
}

bool Empty(const toolkit::DecodeWindow& w) { return w.x1 <= w.x0 || w.y1 <= w.y0; }

// Objects that share their data are decoded once for the page: the window
// of the first grows to hold the other's.
void Join(toolkit::DecodeWindow& kept, const toolkit::DecodeWindow& more) {
    if (Empty(more)) return;
    if (Empty(kept)) {
        kept.x0 = more.x0, kept.y0 = more.y0, kept.x1 = more.x1, kept.y1 = more.y1;
        return;
    }
    kept.x0 = std::min(kept.x0, more.x0), kept.y0 = std::min(kept.y0, more.y0);
    kept.x1 = std::max(kept.x1, more.x1), kept.y1 = std::max(kept.y1, more.y1);
}

// False when an object of the page cannot be given a window: the page is
// then decoded whole, as without windows.
bool Add(jpm_document& document, const jpm::structure::LayoutObject& layout, const jpm::structure::Object& object,
         Document::Size own, const RegionPlan& plan, std::vector<toolkit::DecodeWindow>& windows) {
    if (object.coding != jpm::structure::Coding::Jpeg2000 || !object.hasData) return true;
    auto area = AreaOf(layout, object, own, plan);
    if (!area || !ReadObjectData(document, object, kMostBytesRead, area->data)) return false;
    for (toolkit::DecodeWindow& kept : windows)
        if (kept.data == area->data) {
            Join(kept, *area);
            ++kept.objects;
            return true;
        }
    windows.push_back(std::move(*area));
    return true;
}

bool WholePage(const RegionPlan& plan) {
    return plan.window.x == 0 && plan.window.y == 0 && plan.window.width == plan.page.width &&
           plan.window.height == plan.page.height;
}

}  // namespace

std::vector<toolkit::DecodeWindow> DecodeWindowsFor(jpm_document& document, uint32_t page, Document::Size own,
                                                    const RegionPlan& plan) {
    std::vector<toolkit::DecodeWindow> windows;
    if (WholePage(plan)) return windows;
    // Only a way to be faster: short of memory, the page decodes whole.
    try {
        const jpm::structure::Page* model = ModelPage(document, page, kMostBytesRead);
        if (!model) return windows;
        // The objects the page draws, as its composition takes them.
        for (size_t index = 0; index < model->layoutObjects.size(); ++index) {
            const jpm::structure::LayoutObject& layout = model->layoutObjects[index];
            if (index == 0 && layout.thumbnail) continue;
            if (layout.style > 3) continue;
            const size_t drawn = layout.style == 0 ? 2 : 1;
            for (size_t i = 0; i < drawn && i < layout.objects.size(); ++i)
                if (!Add(document, layout, layout.objects[i], own, plan, windows)) return {};
        }
    } catch (const std::bad_alloc&) {
        windows.clear();
    }
    return windows;
}

}  // namespace libjpm
