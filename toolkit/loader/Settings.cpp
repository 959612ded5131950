// Process-wide settings, handed to the toolkit that applies them.
#include "toolkit/FilterHost.h"
#include "toolkit/Toolkit.h"

namespace jpm {

void Configure(const Settings& settings) {
    if (settings.decoderThreads) toolkit::SetDecoderThreads(*settings.decoderThreads);
    if (!settings.maxMemory && !settings.maxPixels) return;
    toolkit::Limits limits = toolkit::GetLimits();
    if (settings.maxMemory) limits.maxMemory = *settings.maxMemory;
    if (settings.maxPixels) limits.maxPixels = *settings.maxPixels;
    toolkit::SetLimits(limits);
}

}  // namespace jpm
