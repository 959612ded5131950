// SPDX-License-Identifier: MIT
#include "PartialPage.h"

#include <new>
#include <optional>

#include "Handle.h"
#include "structure/Structure.h"

namespace libjpm {
namespace {

// Reading the whole box tree of a larger input only to name the objects
// costs more than the names are worth; the failures are listed without.
constexpr uint64_t kMostBytesRead = uint64_t{64} << 20;

// An object the filter draws, in the order it draws them.
struct Drawn {
    int32_t layout = 0;
    int32_t object = 0;
    uint8_t style = 0;
    const jpm::structure::Object* model = nullptr;
    bool asked = false;  // a decode of it was seen
};

std::vector<Drawn> DrawnObjects(const jpm::structure::Page& page) {
    std::vector<Drawn> drawn;
    for (size_t index = 0; index < page.layoutObjects.size(); ++index) {
        const jpm::structure::LayoutObject& layout = page.layoutObjects[index];
        // The filter passes over a thumbnail in first place only.
        if ((index == 0 && layout.thumbnail) || layout.style > 3) continue;
        const size_t count = std::min<size_t>(layout.style == 0 ? 2 : 1, layout.objects.size());
        for (size_t k = 0; k < count; ++k)
            drawn.push_back(Drawn{static_cast<int32_t>(index), static_cast<int32_t>(k), layout.style,
                                  &layout.objects[k]});
    }
    return drawn;
}

bool Matches(const DecodeAttempt& attempt, const jpm::structure::Object& object) {
    if (!object.hasImageHeader || attempt.width != object.width || attempt.height != object.height)
        return false;
    return attempt.coding == "unknown coding" || attempt.coding == jpm::structure::CodingName(object.coding);
}

std::string Place(const Drawn& drawn) {
    const char* role = drawn.style != 0 ? "object" : drawn.object == 0 ? "mask" : "image";
    return "layout object " + std::to_string(drawn.layout) + "'s " + role;
}

std::string Sized(const std::string& coding, uint64_t bytes) {
    return bytes ? "(" + coding + ", " + std::to_string(bytes) + " bytes)" : "(" + coding + ")";
}

class Builder {
public:
    explicit Builder(PageFailures& out) : out_(out) {}

    void Add(std::optional<Drawn> drawn, const std::string& coding, uint64_t bytes, int status,
             const std::string& reason) {
        const std::string& codingText = out_.texts.emplace_back(coding);
        const std::string subject = drawn ? Place(*drawn) + " " + Sized(coding, bytes)
                                          : "an object " + Sized(coding, bytes);
        const std::string& message = out_.texts.emplace_back(subject + ": " + reason);
        out_.records.push_back(jpm_object_failure{drawn ? drawn->layout : -1, drawn ? drawn->object : -1,
                                                  codingText.c_str(), bytes, status, message.c_str()});
    }

private:
    PageFailures& out_;
};

}  // namespace

PageFailures DescribeDamage(jpm_document& document, uint32_t page, const PageDamage& damage) {
    PageFailures out;
    Builder builder(out);
    std::vector<Drawn> drawn;
    try {
        if (const jpm::structure::Page* model = ModelPage(document, page, kMostBytesRead))
            drawn = DrawnObjects(*model);
    } catch (const std::bad_alloc&) {
        drawn.clear();
    }
    // Decodes come in drawing order; an object passed over had none.
    size_t next = 0;
    for (const DecodeAttempt& attempt : damage.attempts) {
        std::optional<Drawn> placed;
        for (size_t k = next; k < drawn.size(); ++k)
            if (Matches(attempt, *drawn[k].model)) {
                drawn[k].asked = true;
                placed = drawn[k];
                next = k + 1;
                break;
            }
        if (attempt.failed())
            builder.Add(placed, attempt.coding, attempt.bytes, attempt.status > 0 ? -attempt.status : attempt.status,
                        "does not decode: " + StatusWords(attempt.status));
    }
    if (damage.failuresNotKept)
        builder.Add(std::nullopt, "unknown coding", 0, JPM_ERR_DECODE_FAILED,
                    std::to_string(damage.failuresNotKept) + " more objects do not decode");
    // A combine that met an object without pixels, with no decode failing
    // for it: its data was never read.
    if (damage.failedCombines != 0 && damage.attempts.size() < DecodeWitness::kMostKept)
        for (const Drawn& object : drawn)
            if (!object.asked)
                builder.Add(object, jpm::structure::CodingName(object.model->coding),
                            object.model->hasData ? object.model->dataLength : 0, JPM_ERR_NO_STORAGE,
                            "its coded data could not be read");
    if (out.records.empty())
        builder.Add(std::nullopt, "unknown coding", 0, JPM_ERR_NO_STORAGE, "could not be read or drawn");

    for (size_t k = 0; k < out.records.size(); ++k) out.listing += (k ? "; " : "") + std::string(out.records[k].message);
    return out;
}

}  // namespace libjpm
