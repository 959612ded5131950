// SPDX-License-Identifier: MIT
// Checksums of the decoded pixels of every page of the bundled sample and of
// the writer's fixture documents, one line per page:
//   <document> <page> <width>x<height>x<bits> <FNV-1a 64 of the rows' pixel bytes>
// golden_pixels SAMPLE            prints the manifest (scripts/update-golden keeps it)
// golden_pixels SAMPLE MANIFEST   compares with it; exit 1 and the differing lines if not
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "JpmWriter.h"
#include "SeedCodestreams.h"
#include "SeedDocuments.h"
#include <jpm/jpm.hpp>

namespace {

namespace fs = std::filesystem;

int32_t Depth(uint32_t bitsPerPixel) { return bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 8 ? 8 : 24; }

// Every page of one document, rendered at its own size and depth.
void DescribePages(const std::string& name, const fs::path& file, std::ostringstream& out) {
    auto document = jpm::Document::Open(file.string());
    if (!document) {
        out << name << " open-failed " << document.error().status << "\n";
        return;
    }
    const auto first = document->Info(1);
    const uint32_t pages = first ? first->pageCount : 1;
    for (uint32_t page = 1; page <= pages; ++page) {
        const auto info = document->Info(page);
        if (!info) {
            out << name << " " << page << " info-failed " << info.error().status << "\n";
            continue;
        }
        const int32_t depth = Depth(info->bitsPerPixel);
        const size_t used = (size_t(info->width) * size_t(depth) + 7) / 8;
        uint64_t hash = 14695981039346656037ull;
        auto options = jpm::DefaultRenderOptions();
        options.depth = uint32_t(depth);
        const auto status = document->Render(
            page,
            [&](const jpm::Row& row) {
                for (size_t i = 0; i < used; ++i) hash = (hash ^ row.bytes[i]) * 1099511628211ull;
                return true;
            },
            options);
        char line[160];
        if (status)
            std::snprintf(line, sizeof line, "%s %u %ux%ux%d %016" PRIx64 "\n", name.c_str(), page,
                          info->width, info->height, depth, hash);
        else
            std::snprintf(line, sizeof line, "%s %u render-failed %d\n", name.c_str(), page,
                          status.error().status);
        out << line;
    }
}

std::string Manifest(const fs::path& sample) {
    std::ostringstream out;
    DescribePages("sample", sample, out);
    std::string folder = (fs::temp_directory_path() / "jpm-golden-XXXXXX").string();
    if (!mkdtemp(folder.data())) throw std::runtime_error("mkdtemp");
    for (const auto& [name, bytes] : seeds::Documents(seeds::Make())) {
        const fs::path file = fs::path(folder) / (name + ".jpm");
        testsupport::WriteFile(file, bytes);
        DescribePages(name, file, out);
    }
    fs::remove_all(folder);
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: golden_pixels SAMPLE [MANIFEST]\n");
        return 2;
    }
    const std::string now = Manifest(argv[1]);
    if (argc == 2) {
        std::fputs(now.c_str(), stdout);
        return 0;
    }
    std::ifstream kept(argv[2]);
    std::stringstream expected;
    expected << kept.rdbuf();
    std::string text = expected.str(), body;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') body += line + "\n";
    if (body == now) return 0;
    std::fprintf(stderr, "golden_pixels: decoded pixels differ from %s (scripts/update-golden "
                         "regenerates it once the change is meant)\n--- kept\n%s--- now\n%s",
                 argv[2], body.c_str(), now.c_str());
    return 1;
}
