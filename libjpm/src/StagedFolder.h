// SPDX-License-Identifier: MIT
// Files written into a folder that appear under their names only together,
// once every one is complete: each is written under a temporary name
// (".NAME.jpmPID.XXXXXX", which `jpm` removes once its writer is gone) and
// all are renamed into place by Commit, in the order staged. A rename
// replaces whatever stands under the name, a planted link included, and
// never writes through it. Temporaries not committed are removed.
#pragma once

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace libjpm {

struct FolderWriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class StagedFolder {
public:
    // Makes the folder as needed. Throws FolderWriteError.
    explicit StagedFolder(const std::filesystem::path& folder);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // A new, empty temporary for the file `name` (no folder part), created
    // with the umask's permissions; its descriptor, which the caller closes.
    // Throws FolderWriteError.
    int Stage(const std::string& name);
    // Renames every staged file into place. Throws FolderWriteError; the
    // files not renamed yet are removed then.
    void Commit();

    // Removes each regular file of `names` that is not one of `keep`:
    // plain names only, in this folder, never through a link.
    void RemoveOthers(const std::vector<std::string>& names, const std::set<std::string>& keep) const;

private:
    struct Staged {
        std::string name;
        std::filesystem::path temporary;
    };
    std::filesystem::path folder_;
    int folderFd_ = -1;
    std::vector<Staged> staged_;
    size_t committed_ = 0;
};

}  // namespace libjpm
