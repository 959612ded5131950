// Uses the installed C++ API: page count, page 1's size and a thumbnail's.
#include <toolkit/FilterHost.h>

#include <cstdio>

// Opens the document named by its single argument and prints a one-line summary, stopping at the
// first step that fails; the exit code is 2 for a wrong argument count, 1 for a library error and
// 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto document = jpm::Document::Open(argv[1]);
    if (!document) return std::fprintf(stderr, "%s\n", document.error().message.c_str()), 1;
    const auto info = document->Info(1);
    if (!info) return std::fprintf(stderr, "%s\n", info.error().message.c_str()), 1;
    jpm::Bitmap thumbnail;
    if (const auto made = jpm::Thumbnail(document.value(), 64, thumbnail); !made)
        return std::fprintf(stderr, "%s\n", made.error().message.c_str()), 1;
    std::printf("%u pages, %u x %u, thumbnail %d x %d\n", info->pageCount, info->width,
                info->height, thumbnail.record().width, thumbnail.record().height);
    return 0;
}
