// SPDX-License-Identifier: MIT
#include "Folder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

namespace serve {
namespace fs = std::filesystem;
namespace {

// The JPEG 2000 family's signature box opens every JPM file.
bool HasSignature(const fs::path& file) {
    static constexpr std::array<unsigned char, 12> kSignature = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10};
    std::ifstream in(file, std::ios::binary);
    std::array<char, 12> head{};
    // A file shorter than the signature, or one that cannot be opened, fails the read and counts
    // as no JPM file.
    if (!in.read(head.data(), head.size())) return false;
    return std::memcmp(head.data(), kSignature.data(), head.size()) == 0;
}

}  // namespace

// Compares whole path components, so /data2 is not inside /data though the text begins alike. The
// root itself is not inside either, as nothing is left of the path after the loop.
bool Inside(const fs::path& root, const fs::path& path) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == path.end() || *r != *p) return false;
    return p != path.end();
}

Folder::Folder(const fs::path& root) {
    std::error_code error;
    const fs::path canonical = fs::canonical(root, error);
    if (!error && fs::is_directory(canonical, error)) root_ = canonical;
}

std::optional<fs::path> Folder::File(std::string_view relative) const {
    if (!valid() || relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Normalizing first lets a/../b pass as b, while a/../../b keeps a leading .. and is refused.
    const fs::path named = fs::path(relative).lexically_normal();
    for (const auto& part : named)
        if (part == "..") return std::nullopt;
    std::error_code error;
    // Resolving the links comes before the Inside test, which therefore judges where the file
    // really lies. A missing file sets the error.
    const fs::path resolved = fs::canonical(root_ / named, error);
    if (error || !Inside(root_, resolved) || !fs::is_regular_file(resolved, error)) return std::nullopt;
    return resolved;
}

std::optional<fs::path> Folder::Document(std::string_view path) const {
    return File(std::string(path) + ".jpm");
}

std::vector<std::string> Folder::Documents(size_t most) const {
    std::vector<std::string> found;
    if (!valid()) return found;
    std::error_code error;
    // Links to folders are not followed: a walk never leaves the root or
    // goes round a loop. Links to files are taken when they resolve inside.
    fs::recursive_directory_iterator walk(root_, fs::directory_options::skip_permission_denied, error);
    size_t seen = 0;
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        // Also bounds the entries visited, folders and other files included: with most at 10, the
        // walk stops at the 41st entry even if little was found.
        if (++seen > most * 4 || found.size() >= most) break;
        const fs::path& entry = walk->path();
        if (entry.extension() != ".jpm") continue;
        const std::string relative = entry.lexically_relative(root_).string();
        const std::string identifier = relative.substr(0, relative.size() - 4);
        // Goes back through Document, so a name is listed only if the same lookup can find it.
        const auto file = Document(identifier);
        if (file && HasSignature(*file)) found.push_back(identifier);
    }
    // Sorting follows the cut-off, so when a bound is reached the walk's order decides which names
    // are kept.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace serve
