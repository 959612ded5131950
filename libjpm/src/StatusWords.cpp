// Words for the statuses an application meets: the filter's, the loader's
// and, through the toolkit's own table, the toolkit's.
#include "Library.h"
#include "toolkit/Status.h"

namespace libjpm {
namespace {

struct StatusWord {
    int32_t status;
    const char* words;
};

// -1 is shared with the toolkit and means the same there.
constexpr StatusWord kFilterWords[] = {
    {-1, "out of memory"},
    {-5, "cannot write temporary file"},
    {-7, "file is truncated"},
    {-9, "not a JPM file"},
    {-13, "null argument"},
    {-14, "cannot open file"},
    {-65, "page has no thumbnail"},
    {-310, "page not found"},
    {592, "object is not a codestream"},
    {kFilterUnavailable, "cannot load the JPM filter"},
    {kStoppedBySink, "stopped while writing rows"},
    {kBadArgument, "bad argument"},
};

}  // namespace

std::string StatusWords(int32_t status) {
    for (const auto& entry : kFilterWords)
        if (entry.status == status) return entry.words;
    if (const char* text = toolkit::StatusText(status)) return text;
    return "status " + std::to_string(status);
}

}  // namespace libjpm
