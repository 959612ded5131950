// SPDX-License-Identifier: MIT
// Words for the statuses an application meets: the filter's, the loader's
// and, through the toolkit's own table, the toolkit's.
#include "HostFormats.h"
#include "Library.h"
#include "toolkit/Status.h"

namespace libjpm {
namespace {

using namespace host::filter_status;

struct StatusWord {
    int32_t status;
    const char* words;
};

// -1 is shared with the toolkit and means the same there.
constexpr StatusWord kFilterWords[] = {
    {STATUS_NO_MEMORY, "out of memory"},
    {STATUS_FILE_WRITE, "cannot write temporary file"},
    {STATUS_FILE_READ, "file is truncated"},
    {STATUS_BAD_FORMAT, "not a JPM file"},
    {STATUS_NULL_ARGUMENT, "null argument"},
    {STATUS_FILE_OPEN, "cannot open file"},
    {STATUS_NO_STAMP, "page has no thumbnail"},
    {STATUS_PAGE_NOT_FOUND, "page not found"},
    {STATUS_NOT_CODESTREAM, "object is not a codestream"},
    {kFilterUnavailable, "cannot load the JPM filter"},
    {kStoppedBySink, "stopped while writing rows"},
    {kBadArgument, "bad argument"},
    {JPM_ERR_PARTIAL_PAGE, "the page was drawn without some of its objects"},
    {JPM_ERR_JPEG2000_IMAGE, "a JPEG 2000 image, not a JPM document"},
};

}  // namespace

const char* StaticStatusWords(int32_t status) {
    for (const auto& entry : kFilterWords)
        if (entry.status == status) return entry.words;
    return toolkit::StatusText(status);
}

std::string StatusWords(int32_t status) {
    if (const char* text = StaticStatusWords(status)) return text;
    return "status " + std::to_string(status);
}

}  // namespace libjpm
