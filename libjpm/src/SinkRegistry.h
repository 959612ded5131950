// SPDX-License-Identifier: MIT
// The filter hands 32-bit values back to RowCallback, too narrow for a
// pointer, so each render registers its sink under a number for its duration.
#pragma once

#include <cstdint>

#include "Library.h"

namespace libjpm {

struct SinkSlot {
    const RowSink* sink = nullptr;
    bool threw = false;  // the sink let an exception out; the delivery stopped
};

class SinkRegistration {
public:
    explicit SinkRegistration(SinkSlot& slot);
    ~SinkRegistration();
    SinkRegistration(const SinkRegistration&) = delete;
    SinkRegistration& operator=(const SinkRegistration&) = delete;
    uint32_t key() const { return key_; }

private:
    uint32_t key_;
};

// The slot registered under key, or null.
SinkSlot* FindSink(uint32_t key);

}  // namespace libjpm
