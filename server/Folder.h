// SPDX-License-Identifier: MIT
// The served folder: identifiers to files inside it and never outside,
// whatever the identifier or the symbolic links say.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

class Folder {
public:
    // `root` is made canonical once; false from valid() when it is no folder.
    explicit Folder(const std::filesystem::path& root);
    bool valid() const { return !root_.empty(); }
    const std::filesystem::path& root() const { return root_; }

    // The regular file `relative` names below the root, resolved through
    // any links, when it still lies below the root.
    std::optional<std::filesystem::path> File(std::string_view relative) const;
    // The document of an identifier's path: the file path + ".jpm".
    std::optional<std::filesystem::path> Document(std::string_view path) const;
    // The identifiers of every JPM file (by its signature) named *.jpm
    // below the root, subfolders included, sorted; at most `most`.
    std::vector<std::string> Documents(size_t most = 100000) const;

private:
    std::filesystem::path root_;
};

// Whether `path` lies strictly below `root` (both canonical).
bool Inside(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace serve
