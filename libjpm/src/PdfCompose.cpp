// SPDX-License-Identifier: MIT
// The PDF writer's composed rows, through the library's own rendering of
// the page from the bytes the writer reads.
#include "PdfCompose.h"

#include <memory>

#include "jpm/jpm.h"

namespace libjpm {
namespace {

struct Collect {
    uint32_t first = 0, count = 0;
    std::vector<uint8_t>* pixels = nullptr;
};

// Relies on rows coming in rising order. With first 10 and count 5, rows 0 to 9 are passed over,
// 10 to 14 are kept and row 15 stops the render. A row of the wrong depth or too short stops it as
// well, leaving pixels short.
int KeepRows(void* user, const jpm_row* row) {
    auto& collect = *static_cast<Collect*>(user);
    if (row->index < collect.first) return 0;
    if (row->index >= collect.first + collect.count) return 1;  // every row wanted is in
    const size_t bytes = size_t(row->width) * 3;
    if (row->bits_per_pixel != 24 || row->bytes < bytes) return 1;
    // Takes only the pixels, without bytes that may follow them in the row.
    collect.pixels->insert(collect.pixels->end(), row->pixels, row->pixels + bytes);
    return 0;
}

std::vector<uint8_t> ComposeRows(const uint8_t* file, size_t size, uint32_t page, uint32_t first, uint32_t count) {
    jpm_document* opened = nullptr;
    if (jpm_open_memory(file, size, nullptr, &opened) != JPM_OK) return {};
    const std::unique_ptr<jpm_document, void (*)(jpm_document*)> document(opened, jpm_close);
    jpm_render_options options = jpm_render_options_default();
    options.depth = 24;
    std::vector<uint8_t> pixels;
    Collect collect{first, count, &pixels};
    const int status = jpm_render(document.get(), page, &options, KeepRows, &collect);
    jpm_page info{};
    // Being stopped is the normal end when rows remain below the wanted ones, so the status alone
    // proves little. The size decides: 5 rows of 100 pixels must give 1500 bytes.
    if ((status != JPM_OK && status != JPM_ERR_STOPPED) || jpm_page_info(document.get(), page, &info) != JPM_OK ||
        pixels.size() != size_t(info.width) * 3 * count)
        return {};
    return pixels;
}

}  // namespace

jpm::pdf::ComposePage PdfComposer() { return ComposeRows; }

}  // namespace libjpm
