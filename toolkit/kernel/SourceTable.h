// SPDX-License-Identifier: MIT
// The file layer's side of the sources: blocks of a source kept for reading.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/Sources.h"

namespace toolkit::detail {

// open(2) retried over EINTR. With O_NONBLOCK among the flags the open does
// not wait (a FIFO without a writer cannot hold it forever) and the
// descriptor is then made blocking again, so reads wait as usual.
int OpenDescriptor(const std::string& path, int flags, int mode);

// Blocks of kBlock bytes of a source, the kBlocks most recently used kept.
// A reader holds on to the block it is in, so reading within it takes no lock.
class BlockCache {
public:
    static constexpr size_t kBlock = 64 * 1024;
    static constexpr size_t kBlocks = 16;

    struct Block {
        uint64_t start;
        std::vector<uint8_t> bytes;  // shorter than kBlock only at the end
    };

    explicit BlockCache(std::shared_ptr<Source> source) : source_(std::move(source)) {}
    // The block holding `offset`; null when the source fails there.
    std::shared_ptr<const Block> BlockAt(uint64_t offset);
    int64_t Size();

private:
    std::shared_ptr<Source> source_;
    std::mutex mutex_;
    std::list<std::shared_ptr<const Block>> recent_;
    std::unordered_map<uint64_t, std::list<std::shared_ptr<const Block>>::iterator> where_;
    int64_t size_ = -2;  // not yet asked
};

bool IsReservedName(std::u16string_view name);
// The blocks of the source registered under `name`, or null.
std::shared_ptr<BlockCache> RegisteredSource(std::u16string_view name);
// Blocks of an open descriptor, which closes with them.
std::shared_ptr<BlockCache> DescriptorBlocks(int descriptor);
void CountSystemRead();

}  // namespace toolkit::detail
