// SPDX-License-Identifier: MIT
// What a jpm_document holds: its settings, its input registered with the
// toolkit's file layer, the filter's document, and the object-level
// description read from the same input when first asked for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Library.h"
#include "PartialPage.h"
#include "Settings.h"
#include "jpm/jpm.h"
#include "toolkit/Sources.h"
#include "toolkit/Toolkit.h"

namespace libjpm {

// The C records of one page box's layout objects and the storage their
// pointers reach, shared by every page that lists the box.
struct LayoutRecords {
    std::vector<jpm_layout_object> layouts;
    std::vector<std::vector<jpm_object>> objects;  // per layout object
};

struct PageLayout {
    jpm_page_layout record{};
    std::shared_ptr<const LayoutRecords> records;
};

class Layouts;

}  // namespace libjpm

namespace jpm::structure {
struct Page;
struct Object;
}

struct jpm_document {
    std::shared_ptr<libjpm::DocumentSettings> settings;
    std::shared_ptr<toolkit::Source> source;
    std::span<const uint8_t> memory;  // the caller's bytes, for input opened from memory
    std::string path;                 // the name it was opened by; empty for memory and callbacks
    std::unique_ptr<toolkit::SourceRegistration> registration;
    std::unique_ptr<libjpm::Document> document;
    std::string lastError;
    std::shared_ptr<libjpm::Layouts> layouts;  // read on first use
    std::map<uint32_t, libjpm::PageFailures> failures;  // of pages last drawn without an object
};

namespace libjpm {

// The description of `page` from the document's input: read through the
// source the document was opened on, never by the file's name again.
Result<const jpm_page_layout*> PageObjects(jpm_document& document, uint32_t page);
Result<std::span<const jpm_metadata_box>> MetadataBoxes(jpm_document& document);
// The most resolution levels the page's drawn JPEG 2000 objects carry (jpm_resolution_levels).
Result<uint32_t> ResolutionLevels(jpm_document& document, uint32_t page);

// The structure reader's model of `page`, read first when the input is in
// memory or holds at most `mostBytes`; null when it is not at hand so.
const jpm::structure::Page* ModelPage(jpm_document& document, uint32_t page, uint64_t mostBytes);

// The coded data of an object of the model, when it holds at most `mostBytes`
// and can be read whole.
bool ReadObjectData(jpm_document& document, const jpm::structure::Object& object, uint64_t mostBytes,
                    std::vector<uint8_t>& data);

// The decodes rendering `page` at its own size will ask for first, to be
// started ahead (empty when the page's description is not at hand cheaply);
// JPEG 2000 objects left out on request (a window decodes them in part).
std::vector<toolkit::AheadDecode> DecodesAheadFor(jpm_document& document, uint32_t page,
                                                  bool leaveJpeg2000 = false);

// The words of this thread's last failure outside a document (jpm_open_error).
std::string& ThreadError();

}  // namespace libjpm
