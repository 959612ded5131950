// Writes the PDF test documents into a folder, with `documents.tsv`: one
// line per page giving the file, the page, its resolution across and down,
// the least PSNR poppler and the other renderers must reach, and whether
// the page is held to those bars.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "Fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::ofstream manifest(folder / "documents.tsv");
    const auto add = [&](const char* name, const archivetest::Fixture& fixture) {
        testsupport::WriteFile(folder / name, fixture.file.bytes);
        for (size_t page = 0; page < fixture.pages.size(); ++page) {
            const auto& expected = fixture.pages[page];
            const double others = expected.enlargedMask ? 22 : 28;
            manifest << name << '\t' << page + 1 << '\t' << expected.dpi << '\t'
                     << (expected.dpiDown ? expected.dpiDown : expected.dpi) << '\t' << expected.minimumPsnr
                     << '\t' << others << '\t'
                     << (expected.renderersAgree ? 1 : 0) << '\n';
        }
    };
    add("every.jpm", archivetest::EveryCoding());
    add("edges.jpm", archivetest::EdgeCases());
    return manifest.good() ? 0 : 1;
}
