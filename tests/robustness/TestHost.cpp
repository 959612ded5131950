// SPDX-License-Identifier: MIT
#include "TestHost.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Common/Jpm.h"
#include "HostServices.h"
#include "toolkit/Codecs.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace robust {
namespace {

// Each byte becomes one UTF-16 unit, which is right for ASCII only, so the temporary directory and
// the sample's path must be ASCII as well.
std::u16string Utf16(const std::filesystem::path& path) {
    const std::string text = path.string();
    return {text.begin(), text.end()};  // the fixture folders are plain ASCII
}

// The row callback carries 32 bits of user data, too narrow for a pointer;
// the rows go to one buffer per thread instead.
thread_local std::vector<uint8_t>* t_rows = nullptr;

// Appends whole lines, padding included, in the order they arrive. For a 64 x 48 target at 24
// bits, the fault sweep expects (64 * 24 + 31) / 32 * 4 = 192 bytes a row, 9216 in all. t_rows
// must be set on the calling thread, as RenderPage does around fltLoad.
StatusCode CollectRow(uint32_t, HostBitmap* page, const uint8_t* row, uint32_t, int32_t, int32_t,
                      uint32_t) {
    t_rows->insert(t_rows->end(), row, row + page->bytesPerLine);
    return 1;
}

// A folder made once per process and removed with what it holds when the
// process exits: every test runs in a process of its own.
class ProcessFolder {
public:
    explicit ProcessFolder(const char* stem) {
        std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + ".XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
        // call.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    // A copy's destructor would delete the folder while the other object still named it.
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;
    ~ProcessFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& WorkFolder() {
    static const ProcessFolder folder("jpmrobust");
    return folder.path();
}

const std::filesystem::path& StampFolder() {
    static const ProcessFolder folder("jpmstamp");
    // Runs once, after the folder exists. WorkFolder must have been called before this:
    // temp_directory_path follows TMPDIR too, so a work folder made later would land in here and
    // Leftovers would report it.
    static const bool becameTmpdir = setenv("TMPDIR", folder.path().c_str(), 1) == 0;
    (void)becameTmpdir;
    return folder.path();
}

std::filesystem::path WriteFixture(const std::string& name, std::span<const uint8_t> bytes) {
    const auto path = WorkFolder() / name;
    // Truncating lets a sweep reuse one name for each variant; the stream closes on return, so the
    // bytes are written out before the caller opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

StatusCode InfoOnly(const std::filesystem::path& file, int32_t page, ImageInfo* out) {
    const std::u16string name = Utf16(file);
    const HostFileHandle handle = HostFileOpen(name.c_str(), kHostOpenRead, kHostPermRead);
    if (handle == -1) return fltjpm::STATUS_FILE_OPEN;
    ImageInfo info{};
    info.recordSize = kImageInfoSize;
    LoadOptions options{};
    options.pageNumber = page;
    InfoRequest request{};
    request.fileHandle = handle;
    request.imageInfo = &info;
    request.loadOptions = &options;
    const StatusCode status = fltInfo(&request);
    HostFileClose(handle);
    // Filled even when fltInfo fails, but left untouched when the file could not be opened.
    if (out) *out = info;
    return status;
}

Rendered RenderPage(const std::filesystem::path& file, int32_t page, const Target& target) {
    Rendered result;
    const std::u16string name = Utf16(file);
    FilterCache cache{};
    // This status stands if the open below fails; the load is still tried, with an empty cache.
    result.info = fltjpm::STATUS_FILE_OPEN;
    const HostFileHandle handle = HostFileOpen(name.c_str(), kHostOpenRead, kHostPermRead);
    if (handle != -1) {
        result.imageInfo.recordSize = kImageInfoSize;
        LoadOptions options{};
        options.pageNumber = page;
        InfoRequest request{};
        request.fileHandle = handle;
        request.imageInfo = &result.imageInfo;
        // The same cache goes to fltInfo and fltLoad, and its document is released only after
        // both.
        request.filterCache = &cache;
        request.loadOptions = &options;
        result.info = fltInfo(&request);
        HostFileClose(handle);
    }
    HostBitmap bitmap{};
    bitmap.recordSize = kHostBitmapSize;
    bitmap.width = target.width;
    bitmap.height = target.height;
    bitmap.bitsPerPixel = target.bitsPerPixel;
    LoadRequest load{};
    load.fileName = name.c_str();
    load.bitmap = &bitmap;
    load.RowCallback = CollectRow;
    load.filterCache = &cache;
    load.DecodeFromMemory = HostDecodeFromMemory;
    load.SetDecodeCallback = HostSetDecodeCallback;
    load.pageFit = target.pageFit;
    // Points at this result's rows only while fltLoad runs, so no pointer to a local outlives the
    // call.
    t_rows = &result.rows;
    result.load = fltLoad(&load);
    t_rows = nullptr;
    fltFreeData(cache.document, 0);
    return result;
}

Stamped StampPage(const std::filesystem::path& file, int32_t page) {
    // TMPDIR has to point at the watched folder before fltGetStamp runs, or Leftovers would miss
    // its temporary files.
    StampFolder();
    Stamped result;
    const std::u16string name = Utf16(file);
    HostBitmap bitmap{};
    bitmap.recordSize = kHostBitmapSize;
    LoadOptions options{};
    options.pageNumber = page;
    StampRequest request{};
    request.fileName = name.c_str();
    request.bitmap = &bitmap;
    request.loadOptions = &options;
    request.LoadFile = HostLoadFile;
    result.status = fltGetStamp(&request);
    // The record is copied out without being freed, so the caller now owns the storage and must
    // pass the result to CollectAndFree.
    result.bitmap = bitmap;
    return result;
}

void CollectAndFree(Stamped& stamped) {
    HostBitmap& bitmap = stamped.bitmap;
    // A stamp without storage keeps zero sizes and no rows, and there is nothing to free.
    if ((bitmap.flags & kBitmapHasStorage) == 0) return;
    stamped.width = bitmap.width;
    stamped.height = bitmap.height;
    stamped.bitsPerPixel = bitmap.bitsPerPixel;
    if (HostBitmapAccess(&bitmap, 0) == 1) {
        std::vector<uint8_t> row(bitmap.bytesPerLine);
        for (int32_t y = 0; y < bitmap.height; ++y) {
            // A failed read ends the copy early, leaving fewer rows than height; the release and
            // free below still run.
            if (HostBitmapGetRow(&bitmap, row.data(), y, bitmap.bytesPerLine) < 1) break;
            stamped.rows.insert(stamped.rows.end(), row.begin(), row.end());
        }
        HostBitmapRelease(&bitmap, 1, 1);
    }
    HostBitmapFree(&bitmap);
}

bool IsClearStatus(StatusCode status) {
    using namespace fltjpm;
    for (StatusCode known : {STATUS_NO_MEMORY, STATUS_FILE_WRITE, STATUS_FILE_READ, STATUS_BAD_FORMAT,
                             STATUS_FILE_OPEN, STATUS_NO_STAMP, STATUS_PAGE_NOT_FOUND, STATUS_NOT_CODESTREAM})
        if (status == known) return true;
    // Success is ruled out first, so a text for status 1 could not make it pass as a failure.
    return status != 1 && toolkit::StatusText(status) != nullptr;
}

std::string Leftovers() {
    std::string held = toolkit::DescribeHeld();
    if (toolkit::OpenFileCount() != 0)
        held += std::to_string(toolkit::OpenFileCount()) + " file(s) open\n";
    // StampFolder creates the folder if no stamp has run yet, so there is a directory to list.
    for (const auto& entry : std::filesystem::directory_iterator(StampFolder()))
        held += "temporary file left: " + entry.path().string() + "\n";
    return held;
}

}  // namespace robust
