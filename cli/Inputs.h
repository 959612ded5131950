// SPDX-License-Identifier: MIT
// What `jpm` reads: files by name, directories walked for JPM files, and
// standard input ("-"), read whole into memory once for the whole run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <jpm/jpm.hpp>

namespace cli {

inline constexpr std::string_view kStandardInput = "-";

// Opens a named file, or standard input for "-" (read at the first call;
// every later call opens the same bytes).
jpm::Result<jpm::Document> OpenInput(const std::string& name, const jpm::Settings* settings = nullptr);

// Whether the file starts as a JPM file does: the JPEG 2000 signature box,
// then a file-type box whose brand, or one of whose compatible brands, is
// "jpm ". Unreadable files are not.
bool LooksLikeJpm(const std::filesystem::path& path);

struct Input {
    std::string name;  // as messages and reports give it
    std::string stem;  // what %s becomes: the name without folder and extension,
                       // or for a file found in a walk its path below the folder
};

// A file a walk passed over, and why; `unreadable` when it (or a folder)
// could not be read, which fails the run, unlike a file that is not JPM.
struct SkippedFile {
    std::string name;
    std::string reason;
    bool unreadable = false;
};

// The inputs the arguments name, in order: a directory gives the JPM files
// in it (and in its subfolders when `recursive`), sorted by name, and skips
// every other file (into `skipped` when given, as are the files and
// subfolders that cannot be read); anything else is taken as named.
// Nothing, with `why` set, when a named directory cannot be read.
std::optional<std::vector<Input>> CollectInputs(const std::vector<std::string>& arguments, bool recursive,
                                                std::string& why, std::vector<SkippedFile>* skipped = nullptr);

}  // namespace cli
