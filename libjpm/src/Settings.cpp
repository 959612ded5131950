// SPDX-License-Identifier: MIT
// Process defaults and each document's settings made from them.
#include "Settings.h"

#include <mutex>

namespace libjpm {
namespace {

std::mutex defaultsMutex;
jpm_settings defaults{sizeof(jpm_settings), 0, 0, 0, 0};

// The fields a caller's struct holds: older callers pass a shorter one.
#define JPM_COVERS(settings, field) \
    ((settings).struct_size >= offsetof(jpm_settings, field) + sizeof((settings).field))
jpm_settings Given(const jpm_settings& settings) {
    jpm_settings given{};
    given.struct_size = sizeof given;
    if (JPM_COVERS(settings, decoder_threads)) given.decoder_threads = settings.decoder_threads;
    if (JPM_COVERS(settings, max_memory)) given.max_memory = settings.max_memory;
    if (JPM_COVERS(settings, max_pixels)) given.max_pixels = settings.max_pixels;
    if (JPM_COVERS(settings, max_page_pixels)) given.max_page_pixels = settings.max_page_pixels;
    return given;
}
#undef JPM_COVERS

// The non-zero fields of `given` over `into`.
void Overlay(jpm_settings& into, const jpm_settings& given) {
    if (given.decoder_threads) into.decoder_threads = given.decoder_threads;
    if (given.max_memory) into.max_memory = given.max_memory;
    if (given.max_pixels) into.max_pixels = given.max_pixels;
    if (given.max_page_pixels) into.max_page_pixels = given.max_page_pixels;
}

}  // namespace

void SetDefaults(const jpm_settings& settings) {
    const jpm_settings given = Given(settings);
    std::lock_guard lock(defaultsMutex);
    Overlay(defaults, given);
    // The decoder's pool is the process's: its size is settled at the first decode.
    if (given.decoder_threads) toolkit::SetDecoderThreads(given.decoder_threads < 0 ? 0 : given.decoder_threads);
}

std::shared_ptr<DocumentSettings> SettingsFor(const jpm_settings* settings) {
    jpm_settings chosen;
    {
        std::lock_guard lock(defaultsMutex);
        chosen = defaults;
    }
    if (settings) Overlay(chosen, Given(*settings));
    toolkit::Limits limits;  // the toolkit's own defaults
    if (chosen.max_memory) limits.maxMemory = chosen.max_memory;
    if (chosen.max_pixels) limits.maxPixels = chosen.max_pixels;
    if (chosen.max_page_pixels) limits.maxPagePixels = chosen.max_page_pixels;
    auto made = std::make_shared<DocumentSettings>();
    made->context = toolkit::NewContext(limits);
    made->decoderThreads = chosen.decoder_threads;
    if (chosen.decoder_threads) toolkit::SetDecoderThreads(chosen.decoder_threads < 0 ? 0 : chosen.decoder_threads);
    return made;
}

}  // namespace libjpm
