// SPDX-License-Identifier: MIT
// Settings of one document: its own budget and limits in a toolkit context,
// bound to the calling thread for the duration of each call on it (the
// filter's calls to the host carry no context of their own).
#pragma once

#include <memory>

#include "jpm/jpm.h"
#include "toolkit/Toolkit.h"

namespace libjpm {

struct DocumentSettings {
    std::shared_ptr<toolkit::Context> context;
    int decoderThreads = 0;
};

// The given settings with process defaults in their zero fields; null for
// the defaults alone.
std::shared_ptr<DocumentSettings> SettingsFor(const jpm_settings* settings);
void SetDefaults(const jpm_settings& settings);

class BoundSettings {
public:
    explicit BoundSettings(const DocumentSettings& settings) : bound_(settings.context) {}

private:
    toolkit::BoundContext bound_;
};

}  // namespace libjpm
