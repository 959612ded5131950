// SPDX-License-Identifier: MIT
// A least-recently-used map bounded by the bytes its values hold, shared by
// the request threads.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace serve {

template <typename Value>
class Cache {
public:
    explicit Cache(size_t capacity) : capacity_(capacity) {}

    std::shared_ptr<const Value> Find(const std::string& key) {
        const std::lock_guard lock(mutex_);
        const auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, found->second);
        return found->second->value;
    }

    // Keeps `value` of `bytes`, dropping the least recently used to make
    // room; a value larger than the whole cache is not kept.
    void Keep(const std::string& key, std::shared_ptr<const Value> value, size_t bytes) {
        if (bytes > capacity_) return;
        const std::lock_guard lock(mutex_);
        if (const auto found = index_.find(key); found != index_.end()) {
            held_ -= found->second->bytes;
            order_.erase(found->second);
            index_.erase(found);
        }
        while (held_ + bytes > capacity_ && !order_.empty()) {
            held_ -= order_.back().bytes;
            index_.erase(order_.back().key);
            order_.pop_back();
        }
        order_.push_front(Entry{key, std::move(value), bytes});
        index_[key] = order_.begin();
        held_ += bytes;
    }

    size_t capacity() const { return capacity_; }

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const Value> value;
        size_t bytes = 0;
    };
    const size_t capacity_;
    std::mutex mutex_;
    std::list<Entry> order_;
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
    size_t held_ = 0;
};

}  // namespace serve
