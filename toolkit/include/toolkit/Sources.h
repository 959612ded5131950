// SPDX-License-Identifier: MIT
// Inputs the file layer reads besides named files: a document in memory or
// behind callbacks is registered under a reserved name, which the filter
// opens with HostFileOpen like any file. Every read handle goes through a
// buffered reader, so small reads cost no system call each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace toolkit {

class Source {
public:
    virtual ~Source() = default;
    // Reads up to `size` bytes at `offset`: the count, 0 at the end, -1 on failure.
    virtual int64_t ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
    // The whole length, or -1 when it cannot be known.
    virtual int64_t Size() = 0;
};

// The file named by `path` (bytes, as the system takes them), opened now and
// kept open; null when it cannot be opened.
std::shared_ptr<Source> OpenFileSource(const std::string& path);
// Bytes that stay unchanged while the source lives.
std::shared_ptr<Source> MemorySource(const void* data, size_t size);
// Registers a source under a name no file name maps to; HostFileOpen of that
// name reads it until the registration ends. Open handles keep the source.
// Its recently read blocks are kept, so that parsing the same region again
// (a page table, for every page) does not read the source again.
class SourceRegistration {
public:
    explicit SourceRegistration(std::shared_ptr<Source> source);
    ~SourceRegistration();
    SourceRegistration(const SourceRegistration&) = delete;
    SourceRegistration& operator=(const SourceRegistration&) = delete;
    const std::u16string& name() const { return name_; }

private:
    std::u16string name_;
};

// File names are bytes: valid UTF-8 becomes its UTF-16, and every byte that
// does not decode becomes the lone surrogate U+DC00 + byte (0x80..0xFF), so
// any name survives the trip to the filter and back.
std::u16string NameFromBytes(std::string_view bytes);
// The inverse; nullopt-like empty result with `ok` false for text that holds
// a surrogate outside that mapping or an unpaired high surrogate.
bool NameToBytes(std::u16string_view name, std::string& bytes);

// UTF-16 text (as the filter writes it) to UTF-8; false on an unpaired surrogate.
bool Utf16ToUtf8(std::u16string_view text, std::string& converted);

// Calls of read(2) and pread(2) the file layer made, for benchmarks.
uint64_t SystemReadCount();

}  // namespace toolkit
