// SPDX-License-Identifier: MIT
// Writes the PDF test documents into a folder, with `documents.tsv`: one
// line per page giving the file, the page, its resolution across and down,
// and the least PSNR poppler and the other renderers must reach.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "DocumentFixtures.h"

// Also: --repeated LAYOUTS LISTINGS FILE writes one page box of LAYOUTS
// layout objects listed LISTINGS times, the shape of a model that grows as
// entries x objects when a reader copies the box per listing.
int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--repeated") {
        const auto file = documentfixtures::RepeatedPageBox(std::stoul(argv[2]), std::stoul(argv[3]));
        testsupport::WriteFile(argv[4], file.bytes);
        return 0;
    }
    // An option is never taken for a folder to write into.
    if (argc != 2 || argv[1][0] == '-') {
        std::cerr << "usage: " << argv[0] << " FOLDER | --repeated LAYOUTS LISTINGS FILE\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::ofstream manifest(folder / "documents.tsv");
    const auto add = [&](const char* name, const documentfixtures::Fixture& fixture) {
        testsupport::WriteFile(folder / name, fixture.file.bytes);
        for (size_t page = 0; page < fixture.pages.size(); ++page) {
            const auto& expected = fixture.pages[page];
            const double others = expected.enlargedMask ? 22 : 28;
            manifest << name << '\t' << page + 1 << '\t' << expected.dpi << '\t'
                     << (expected.dpiDown ? expected.dpiDown : expected.dpi) << '\t' << expected.minimumPsnr
                     << '\t' << others << '\n';
        }
    };
    add("every.jpm", documentfixtures::EveryCoding());
    add("edges.jpm", documentfixtures::EdgeCases());
    return manifest.good() ? 0 : 1;
}
