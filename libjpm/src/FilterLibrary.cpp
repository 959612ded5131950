// SPDX-License-Identifier: MIT
// Finds and loads libfltjpm.so once per process, relative to libjpm itself,
// and resolves its entry points. The plug-in links libjpm.so.0 for its host
// services, so loaded into this process it binds them to this library's
// toolkit (the one holding the documents' sources and budgets), whether or
// not this library is in the global scope.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "Library.h"

namespace libjpm {
namespace {

constexpr const char* kFilterFileName = "libfltjpm.so";

// Where this library was loaded from: the filter is installed beside it, so
// any program linked against it finds the filter, wherever the program is.
std::filesystem::path LibraryDirectory() {
    Dl_info where{};
    if (dladdr(reinterpret_cast<const void*>(&LibraryDirectory), &where) == 0 || !where.dli_fname)
        return {};
    std::error_code error;
    const auto library = std::filesystem::canonical(where.dli_fname, error);
    return error ? std::filesystem::path{} : library.parent_path();
}

// Installed, the filter lies in jpm/ beside libjpm; in the build tree, beside it.
std::vector<std::filesystem::path> CandidatePaths() {
    std::vector<std::filesystem::path> candidates;
    if (const auto directory = LibraryDirectory(); !directory.empty()) {
        candidates.push_back(directory / "jpm" / kFilterFileName);
        candidates.push_back(directory / kFilterFileName);
    }
    if (const char* fromEnvironment = std::getenv("JPM_FILTER"); fromEnvironment && *fromEnvironment)
        candidates.emplace_back(fromEnvironment);
    return candidates;
}

template <typename Fn>
bool Resolve(void* library, const char* name, Fn& entry) {
    entry = reinterpret_cast<Fn>(dlsym(library, name));
    return entry != nullptr;
}

Result<const FilterEntryPoints*> Load() {
    std::string reasons;
    for (const auto& candidate : CandidatePaths()) {
        void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            if (const char* why = dlerror()) reasons += std::string("; ") + why;
            continue;
        }
        // Never unloaded: documents of any thread may still hold its memory.
        static FilterEntryPoints entries;
        if (Resolve(library, "fltInfo", entries.info) && Resolve(library, "fltLoad", entries.load) &&
            Resolve(library, "fltGetStamp", entries.getStamp) &&
            Resolve(library, "fltFreeData", entries.freeData))
            return &entries;
        reasons += "; " + candidate.string() + " lacks an entry point";
        dlclose(library);
    }
    if (reasons.empty()) reasons = "; no candidate path";
    return Error{kFilterUnavailable, StatusWords(kFilterUnavailable) + reasons};
}

}  // namespace

Result<const FilterEntryPoints*> LoadFilter() {
    static std::mutex mutex;
    static std::optional<Result<const FilterEntryPoints*>> loaded;
    std::lock_guard lock(mutex);
    // A failure is not remembered, so a later call succeeds once the plug-in is there.
    if (!loaded || !loaded->ok()) loaded = Load();
    return *loaded;
}

}  // namespace libjpm
