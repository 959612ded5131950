// SPDX-License-Identifier: MIT
// Describes a JPM document with the C++ interface: its pages, page 1's size
// and the size of a 64-pixel thumbnail. describe IN.jpm
#include <cstdio>
#include <jpm/jpm.hpp>

int main(int argc, char** argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: describe IN.jpm\n"), 2;
    auto document = jpm::Document::Open(argv[1]);
    if (!document) return std::fprintf(stderr, "describe: %s\n", document.error().message.c_str()), 1;
    const auto info = document->Info(1);
    if (!info) return std::fprintf(stderr, "describe: %s\n", info.error().message.c_str()), 1;
    const auto thumbnail = document->Thumbnail(64);
    if (!thumbnail) return std::fprintf(stderr, "describe: %s\n", thumbnail.error().message.c_str()), 1;
    std::printf("%u pages, %u x %u, thumbnail %u x %u\n", info->pageCount, info->width, info->height,
                thumbnail->width(), thumbnail->height());
    return 0;
}
