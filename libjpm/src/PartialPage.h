// SPDX-License-Identifier: MIT
// The objects a rendered page was drawn without, as jpm.h's records and in
// words: what the render's decodes and combines showed, placed on the
// page's layout objects where the file's model is at hand.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Library.h"
#include "jpm/jpm.h"

struct jpm_document;

namespace libjpm {

struct PageFailures {
    std::vector<jpm_object_failure> records;
    std::deque<std::string> texts;  // what the records' strings point at
    std::string listing;            // every record's message, for jpm_last_error
};

// Describes `damage`, the last render of `page`.
PageFailures DescribeDamage(jpm_document& document, uint32_t page, const PageDamage& damage);

}  // namespace libjpm
