// SPDX-License-Identifier: MIT
#include "SinkRegistry.h"

#include <mutex>
#include <unordered_map>

namespace libjpm {
namespace {

std::mutex registryMutex;
std::unordered_map<uint32_t, SinkSlot*> registry;
uint32_t lastKey = 0;

}  // namespace

SinkRegistration::SinkRegistration(SinkSlot& slot) {
    std::lock_guard lock(registryMutex);
    // Skips 0 and keys still in use after the counter wraps.
    do {
        key_ = ++lastKey;
    } while (key_ == 0 || registry.contains(key_));
    registry.emplace(key_, &slot);
}

SinkRegistration::~SinkRegistration() {
    std::lock_guard lock(registryMutex);
    registry.erase(key_);
}

// The lock covers only the lookup, not the caller's use of the slot.
SinkSlot* FindSink(uint32_t key) {
    std::lock_guard lock(registryMutex);
    const auto found = registry.find(key);
    return found == registry.end() ? nullptr : found->second;
}

}  // namespace libjpm
