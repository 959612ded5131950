// SPDX-License-Identifier: MIT
// Writes the seed corpora of the fuzz targets into <folder>/<target>/:
// documents from the JPM writer covering each box kind, collection shape and
// object style, raw data of each coding for the decoder target, and call
// sequences for the bitmap target, and the hostile documents. Every seed ends
// in the 4-byte trailer the targets read (page 1, no fault); the render
// target also gets each document with the page scaled to a smaller target
// ("-fit").
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "HostileFiles.h"
#include "JpmWriter.h"
#include "SeedCodestreams.h"
#include "SeedDocuments.h"

namespace {

using namespace testsupport;
using Bytes = std::vector<uint8_t>;

const Bytes kTrailer = {1, 0x0F, 0, 0};
const Bytes kFitTrailer = {1, 0x4F, 0, 0};

Bytes WithTrailer(Bytes bytes, const Bytes& trailer = kTrailer) {
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

void Write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    WriteFile(folder / name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_corpus <folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    try {
        const seeds::Set coded = seeds::Make();
        for (const auto& [name, bytes] : seeds::Documents(coded)) {
            for (const char* target : {"fuzz_info", "fuzz_load", "fuzz_stamp", "fuzz_document"})
                Write(root / target, name, WithTrailer(bytes));
            for (const char* target : {"fuzz_check", "fuzz_pdf"}) Write(root / target, name, bytes);
            Write(root / "fuzz_load", name + "-fit", WithTrailer(bytes, kFitTrailer));
        }
        // What an attack found, replayed by the document and stamp targets.
        for (const HostileFile& file : HostileFiles()) {
            const Bytes bytes = WithTrailer(file.build());
            Write(root / "fuzz_document", "hostile-" + file.name, bytes);
            Write(root / "fuzz_stamp", "hostile-" + file.name, bytes);
        }
        // Request targets of every route and form of the image grammar.
        const char* const targets[] = {
            "/", "/iiif/3/sample/info.json", "/iiif/3/sub%2Fdoc;2", "/iiif/3/a/full/max/0/default.jpg",
            "/iiif/3/a;3/square/^max/!90/gray.png", "/iiif/3/a/1,2,300,400/150,/180/color.webp",
            "/iiif/3/a/pct:10.5,20,30,40/pct:50/270/bitonal.tif", "/iiif/3/a/full/!200,100/0/default.jpg",
            "/iiif/3/a/full/,100/0/default.jpg", "/iiif/3/a/full/^300,200/0/default.jpg?x=1",
            "/iiif/presentation/collection", "/iiif/presentation/a%2Fb/manifest", "/view/a;1",
            "/thumbnail/a;1.jpg", "/pdf/a.pdf", "/osd/images/home_rest.png", "/iiif/3/..%2Fa/info.json",
        };
        for (size_t k = 0; k < std::size(targets); ++k) {
            const std::string_view text = targets[k];
            Write(root / "fuzz_request", "target-" + std::to_string(k), Bytes(text.begin(), text.end()));
        }
        for (const auto& [name, input] : seeds::DecoderInputs(coded))
            Write(root / "fuzz_decode", name, WithTrailer(input));
        for (const auto& [name, input] : seeds::BitmapSequences())
            Write(root / "fuzz_bitmap", name, WithTrailer(input));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz_make_corpus: %s\n", error.what());
        return 1;
    }
    return 0;
}
