// SPDX-License-Identifier: MIT
// Many clients at once, each asking for tiles of two levels and a whole
// small page: every answer complete and right, whichever thread composed
// the level's page first.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ServerFixture.h"

namespace servetest {
namespace {

class Concurrency : public ServedFolder {};

TEST_F(Concurrency, ManyClientsAtOnceAreAllAnsweredRight) {
    struct Tile {
        std::string target;
        Pixels expected;
    };
    // Level 0 (the page's size) and level 1 (half), tiles of 512.
    const Pixels full = RenderedByCommand(sample_, 1), half = RenderedByCommand(sample_, 1, 1240);
    ASSERT_FALSE(full.empty());
    ASSERT_FALSE(half.empty());
    std::vector<Tile> tiles;
    for (uint32_t y = 0; y < 3508; y += 1024)
        for (uint32_t x = 0; x < 2480; x += 1024) {
            const uint32_t w = std::min(1024u, 2480 - x), h = std::min(1024u, 3508 - y);
            const uint32_t ow = (w + 1) / 2, oh = (h + 1) / 2;
            tiles.push_back({"/iiif/3/sample/" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) +
                                 "," + std::to_string(h) + "/" + std::to_string(ow) + ",/0/default.png",
                             Window(half, x / 2, y / 2, ow, oh)});
        }
    for (uint32_t y = 1024; y < 2048; y += 512)
        for (uint32_t x = 0; x < 2480; x += 512) {
            const uint32_t w = std::min(512u, 2480 - x);
            tiles.push_back({"/iiif/3/sample/" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) +
                                 ",512/max/0/default.png",
                             Window(full, x, y, w, 512)});
        }
    constexpr int kClients = 16, kRounds = 2;
    std::atomic<int> wrong{0}, answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            for (int round = 0; round < kRounds; ++round)
                for (size_t k = 0; k < tiles.size(); ++k) {
                    // Each client starts elsewhere in the list.
                    const Tile& tile = tiles[(k + size_t(c) * 3) % tiles.size()];
                    const Reply reply = Get(tile.target);
                    ++answered;
                    if (reply.status != 200 || Differences(ReadPng(reply.body), tile.expected) != 0) ++wrong;
                }
        });
    for (auto& client : clients) client.join();
    EXPECT_EQ(answered.load(), kClients * kRounds * int(tiles.size()));
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace servetest
