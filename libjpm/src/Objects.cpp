// SPDX-License-Identifier: MIT
// jpm_page_objects: the structure reader's model of the document's input,
// as the C records of jpm.h. The input is read once, when first asked for,
// through the source the document was opened on; bytes the caller holds in
// memory are read where they lie.
#include <algorithm>
#include <map>

#include "Handle.h"
#include "InputBytes.h"
#include "structure/Structure.h"

namespace libjpm {

// The model is kept beside the document's pixels: it and the copy of the
// input it is read from are held to the document's memory budget.
jpm::structure::Limits ModelLimits() { return jpm::structure::LimitsWithin(toolkit::GetLimits().maxMemory); }

// Holds the model together with the C records made from it. The records point into the model's
// strings and into the maps here, so what the functions below hand out lasts only as long as this
// object, which the document keeps in its layouts.
class Layouts {
public:
    // The model keeps offsets, not bytes: a copy of the input goes once it is read.
    explicit Layouts(std::span<const uint8_t> input) : model_(jpm::structure::Read(input, ModelLimits())) {}

    // Tries slot number - 1 first and searches only when that slot is missing or carries another
    // number. With pages numbered 1, 2 and 4, asking for 4 is out of range for the three slots,
    // and the search finds it in the third. Null when no page has the number.
    const jpm::structure::Page* Find(uint32_t number) const {
        // Pages are numbered in order from 1; a model cut short holds fewer.
        if (number >= 1 && number <= model_.pages.size() && model_.pages[number - 1].number == number)
            return &model_.pages[number - 1];
        const auto found = std::find_if(model_.pages.begin(), model_.pages.end(),
                                        [&](const jpm::structure::Page& page) { return page.number == number; });
        return found == model_.pages.end() ? nullptr : &*found;
    }
    // The words for a page that Find did not give: the first problem that is not a warning, or
    // fixed words when the model noted none.
    std::string FirstProblem() const {
        for (const auto& problem : model_.problems)
            if (!problem.warning) return problem.message + " at offset " + std::to_string(problem.offset);
        return "no such page box";
    }
    std::map<uint32_t, PageLayout>& made() { return made_; }
    // By the page box's layout records they were made from.
    std::map<const void*, std::shared_ptr<const LayoutRecords>>& recordsOf() { return recordsOf_; }

    // The C records of the model's metadata boxes, made on first use.
    std::span<const jpm_metadata_box> Metadata() {
        // The sizes serve as the mark of being made. A model without boxes compares equal at once
        // and gives an empty span; a list left short by a failed allocation differs, so the next
        // call clears it and starts again.
        if (metadata_.size() != model_.metadata.size()) {
            metadata_.clear();
            // By reference, because the records keep c_str() pointers: a copy of the box would
            // take its strings with it at the end of each pass.
            for (const auto& box : model_.metadata)
                metadata_.push_back(jpm_metadata_box{box.type.c_str(), box.uuid.c_str(), box.page, box.layoutObject,
                                                     box.object, box.offset, box.contentOffset, box.contentLength});
        }
        return metadata_;
    }

private:
    jpm::structure::Document model_;
    // A map's entries stay where they are when others are added, so the record pointers
    // PageObjects has returned remain good as more pages are made.
    std::map<uint32_t, PageLayout> made_;
    std::map<const void*, std::shared_ptr<const LayoutRecords>> recordsOf_;
    std::vector<jpm_metadata_box> metadata_;
};

namespace {

// Style 0 pairs a mask, in first place, with an image; with another style the position says
// nothing. The results are literals, so a record can keep the pointer.
const char* RoleOf(size_t index, uint8_t style) {
    if (style != 0) return "object";
    return index == 0 ? "mask" : "image";
}

jpm_object ToC(const jpm::structure::Object& object, size_t index, uint8_t style) {
    jpm_object out{};
    out.role = RoleOf(index, style);
    out.coding = jpm::structure::CodingName(object.coding);
    out.compression_type = object.compressionType;
    out.width = object.width;
    out.height = object.height;
    out.components = object.components;
    out.bits_per_component = object.bitsPerComponent;
    // -1 stands for no colour space given, which keeps it apart from a given value of 0.
    out.colour_space = object.colourSpace ? static_cast<int32_t>(*object.colourSpace) : -1;
    if (object.scale) {
        out.has_scale = 1;
        out.scale_horizontal_numerator = object.scale->horizontalNumerator;
        out.scale_horizontal_denominator = object.scale->horizontalDenominator;
        out.scale_vertical_numerator = object.scale->verticalNumerator;
        out.scale_vertical_denominator = object.scale->verticalDenominator;
    }
    out.trim_x = object.horizontalOffset;
    out.trim_y = object.verticalOffset;
    out.box_offset = object.boxOffset;
    out.has_data = object.hasData ? 1 : 0;
    // Without data both are zero, whatever the model holds, so a reader of the record gets no
    // range to follow.
    out.data_offset = object.hasData ? object.dataOffset : 0;
    out.data_length = object.hasData ? object.dataLength : 0;
    return out;
}

// Makes the C records of one list of layout objects. Each layout record points at its own list in
// made->objects, so the two are kept in one shared block.
std::shared_ptr<const LayoutRecords> BuildRecords(const jpm::structure::LayoutObjects& layouts) {
    auto made = std::make_shared<LayoutRecords>();
    made->objects.resize(layouts.size());
    for (size_t l = 0; l < layouts.size(); ++l) {
        const jpm::structure::LayoutObject& layout = layouts[l];
        for (size_t o = 0; o < layout.objects.size(); ++o)
            made->objects[l].push_back(ToC(layout.objects[o], o, layout.style));
        // The object list is full by now. Its address is taken only here, since a later push_back
        // could move the elements and leave the record pointing at the old place.
        made->layouts.push_back(jpm_layout_object{layout.id, layout.style, layout.x, layout.y, layout.width,
                                                  layout.height, layout.thumbnail ? 1 : 0, layout.boxOffset,
                                                  made->objects[l].size(), made->objects[l].data()});
    }
    return made;
}

// Fills the record in place. The texts are mapped to literals instead of pointing into the page: a
// resolution source other than "display" or "capture" becomes "default", and a colour other than 2
// becomes "white".
void Build(const jpm::structure::Page& page, std::shared_ptr<const LayoutRecords> records, PageLayout& made) {
    // Comes first: the last two fields of the record are read through made.records, and holding
    // the share keeps what they point at alive.
    made.records = std::move(records);
    made.record = jpm_page_layout{page.number,
                                  page.width,
                                  page.height,
                                  page.xResolution,
                                  page.yResolution,
                                  page.resolutionSource == "display"   ? "display"
                                  : page.resolutionSource == "capture" ? "capture"
                                                                       : "default",
                                  page.colour == 2 ? "black" : "white",
                                  page.Thumbnail() ? 1 : 0,
                                  made.records->layouts.size(),
                                  made.records->layouts.data()};
}

}  // namespace

// The page from the model, or null when there is no such page, the input cannot be read or reading
// it would cost too much. The bound counts only while no model exists and the input is not in
// memory: a file above mostBytes gives null at first, but is answered once PageObjects or
// MetadataBoxes has had the model read.
const jpm::structure::Page* ModelPage(jpm_document& document, uint32_t page, uint64_t mostBytes) {
    if (!document.layouts) {
        if (!document.memory.data()) {
            if (!document.source) return nullptr;
            const int64_t size = document.source->Size();
            if (size < 0 || static_cast<uint64_t>(size) > mostBytes) return nullptr;
        }
        const auto input = InputBytes::Of(document);
        if (!input) return nullptr;
        document.layouts = std::make_shared<Layouts>(input->bytes());
    }
    return document.layouts->Find(page);
}

// Copies the object's coded bytes into data. After false, data may already be resized and partly
// filled, so its content must not be used.
bool ReadObjectData(jpm_document& document, const jpm::structure::Object& object, uint64_t mostBytes,
                    std::vector<uint8_t>& data) {
    if (object.dataLength > mostBytes) return false;
    data.resize(static_cast<size_t>(object.dataLength));
    if (document.memory.data()) {
        // Compares with what is left after the offset, so that no sum can overflow. With 100 bytes
        // in memory, offset 90 and length 20, 20 is more than the 10 left and the read is refused.
        // The first test keeps the subtraction from wrapping.
        if (object.dataOffset > document.memory.size() ||
            object.dataLength > document.memory.size() - object.dataOffset)
            return false;
        std::copy_n(document.memory.data() + object.dataOffset, data.size(), data.begin());
        return true;
    }
    size_t done = 0;
    // A read may give less than was asked: if 4 of 10 bytes come, the next pass asks for 6 at 4
    // further on. Nothing more to read, or an error, before the end fails the whole object; an
    // object of length 0 succeeds without reading.
    while (done < data.size()) {
        const int64_t got = document.source->ReadAt(object.dataOffset + done, data.data() + done,
                                                     data.size() - done);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

namespace {

// The model of the document's input, read on first use.
Result<Layouts*> ModelOf(jpm_document& document) {
    // No size bound here, unlike in ModelPage. A failed read is passed on and leaves layouts
    // unset, so a later call tries again.
    if (!document.layouts) {
        const auto input = InputBytes::Of(document);
        if (!input) return input.error();
        document.layouts = std::make_shared<Layouts>(input->bytes());
    }
    return document.layouts.get();
}

}  // namespace

Result<std::span<const jpm_metadata_box>> MetadataBoxes(jpm_document& document) {
    const auto model = ModelOf(document);
    if (!model) return model.error();
    return model.value()->Metadata();
}

Result<const jpm_page_layout*> PageObjects(jpm_document& document, uint32_t page) {
    const uint32_t count = document.document->pageCount();
    // Checked before the model is asked for, so a wrong number does not cause the input to be
    // read.
    if (page == 0 || page > count)
        return Error{kPageNotFound, "page " + std::to_string(page) + " not found; the file has " +
                                        std::to_string(count) + (count == 1 ? " page" : " pages")};
    const auto model = ModelOf(document);
    if (!model) return model.error();
    Layouts& layouts = *model.value();
    auto& made = layouts.made();
    // A page made before is answered from the map, with the same pointer as the first time.
    if (const auto known = made.find(page); known != made.end()) return &known->second.record;
    const jpm::structure::Page* found = layouts.Find(page);
    if (!found)
        return Error{kPageNotFound, "page " + std::to_string(page) + " cannot be read: " + layouts.FirstProblem()};
    // Pages listing one page box share its records.
    std::shared_ptr<const LayoutRecords>& records = layouts.recordsOf()[found->layoutObjects.begin()];
    // The reference is to the map's own entry, so filling it also keeps the records for the next
    // page with the same list.
    if (!records) records = BuildRecords(found->layoutObjects);
    // The entry is created only after the records exist. Were it made earlier, a failed allocation
    // in BuildRecords would leave an empty page for the lookup above to return as known.
    PageLayout& built = made[page];
    Build(*found, records, built);
    return &built.record;
}

}  // namespace libjpm
