// SPDX-License-Identifier: MIT
// HostTempPath, HostTempFileName, HostDeleteFile on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "HostServices.h"
#include "Utf16.h"
#include "toolkit/Toolkit.h"

namespace {

using toolkit::detail::ReadUtf16;
using toolkit::detail::SystemName;
using toolkit::detail::Utf16ToUtf8;
using toolkit::detail::Utf8ToUtf16;

// Units of the name buffer HostTempFileName writes, terminator included.
constexpr size_t kNameUnits = 260;
// Leading units of the prefix that go into a name.
constexpr size_t kPrefixUnits = 3;

bool IsDirectory(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// $TMPDIR when it is an absolute path to a directory, else /tmp; with a trailing '/'.
std::u16string TempDirectory() {
    std::u16string directory = u"/tmp/";
    const char* variable = std::getenv("TMPDIR");
    std::u16string converted;
    if (variable != nullptr && variable[0] == '/' && IsDirectory(variable) &&
        Utf8ToUtf16(variable, converted)) {
        directory = converted;
        if (directory.back() != u'/') directory += u'/';
    }
    return directory;
}

bool StoreName(const std::string& path, char16_t* name) {
    std::u16string converted;
    if (!Utf8ToUtf16(path, converted) || converted.size() >= kNameUnits) return false;
    converted.copy(name, converted.size());
    name[converted.size()] = 0;
    return true;
}

// With a number of the caller's choosing the name is only formed, not created.
std::string NumberedName(const std::string& base, uint32_t unique) {
    char number[16];
    std::snprintf(number, sizeof number, "%X.TMP", unique & 0xFFFFu);
    return base + number;
}

// Names of the temporary files made here and not deleted yet, for
// RemoveTemporaryFiles; fixed storage, so a signal handler can walk it.
constexpr int kListedFiles = 64;
constexpr size_t kListedBytes = 4096;
struct ListedFile {
    std::atomic<bool> used{false};
    char path[kListedBytes];
};
ListedFile listed[kListedFiles];
std::mutex listing;

void List(const std::string& path) {
    if (path.size() >= kListedBytes) return;
    std::lock_guard lock(listing);
    for (ListedFile& entry : listed) {
        if (entry.used.load()) continue;
        std::memcpy(entry.path, path.c_str(), path.size() + 1);
        entry.used.store(true);
        return;
    }
}

void Unlist(const std::string& path) {
    std::lock_guard lock(listing);
    for (ListedFile& entry : listed)
        if (entry.used.load() && path == entry.path) entry.used.store(false);
}

}  // namespace

void toolkit::RemoveTemporaryFiles() {
    for (ListedFile& entry : listed)
        if (entry.used.load()) ::unlink(entry.path);
}

extern "C" uint32_t HostTempPath(uint32_t bufferLength, char16_t* buffer) {
    std::u16string directory = TempDirectory();
    auto length = static_cast<uint32_t>(directory.size());
    if (buffer == nullptr || bufferLength <= length) return length + 1;
    directory.copy(buffer, directory.size());
    buffer[length] = 0;
    return length;
}

extern "C" uint32_t HostTempFileName(const char16_t* directory, const char16_t* prefix,
                                     uint32_t unique, char16_t* name) {
    auto folder = SystemName(directory);
    if (!folder || folder->empty() || name == nullptr) return 0;
    std::u16string prefixUnits = prefix ? ReadUtf16(prefix).value_or(u"") : u"";
    std::string prefixText;
    if (!Utf16ToUtf8(prefixUnits.substr(0, kPrefixUnits), prefixText)) return 0;
    std::string base = *folder;
    if (base.back() != '/') base += '/';
    base += prefixText;
    if (unique != 0) return StoreName(NumberedName(base, unique), name) ? unique : 0;
    std::string path = base + "XXXXXX";
    std::u16string units;
    // The length is known before the file exists, so a name that would not fit creates nothing.
    if (!Utf8ToUtf16(path, units) || units.size() >= kNameUnits) return 0;
    // mkostemp creates the file with O_EXCL and mode 0600, trying new names on collision.
    int descriptor = ::mkostemp(path.data(), O_CLOEXEC);
    if (descriptor < 0) return 0;
    ::close(descriptor);
    if (!StoreName(path, name)) {
        ::unlink(path.c_str());
        return 0;
    }
    List(path);
    return 1;
}

extern "C" int32_t HostDeleteFile(const char16_t* name) {
    auto path = SystemName(name);
    if (!path || path->empty()) return 0;
    Unlist(*path);
    return ::unlink(path->c_str()) == 0 ? 1 : 0;
}
