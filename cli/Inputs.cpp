// SPDX-License-Identifier: MIT
#include "Inputs.h"
#include "OutputNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <system_error>

namespace cli {
namespace {

namespace fs = std::filesystem;

struct StandardInput {
    std::vector<std::byte> bytes;
    std::string failure;  // why it could not be read; empty when it was
};

// A failed read also counts as the one call, so later callers get the same failure and no second
// attempt. Bytes that arrived before the failure stay in the buffer, so check failure before using
// them.
const StandardInput& ReadStandardInput() {
    static StandardInput input;
    static std::once_flag once;
    std::call_once(once, [] {
        std::array<std::byte, 1 << 16> chunk;
        for (;;) {
            const ssize_t got = ::read(0, chunk.data(), chunk.size());
            if (got > 0) {
                input.bytes.insert(input.bytes.end(), chunk.begin(), chunk.begin() + got);
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                // An interrupted read falls through to the loop and is tried again; other errors
                // end it.
                input.failure = std::string("cannot read standard input: ") + std::strerror(errno);
                break;
            }
        }
    });
    return input;
}

uint32_t BigEndian(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The compatibility list of the file-type box is short; a longer claim is
// not read through.
constexpr size_t kLeadingBytes = 12 + 8 + 8 + 4 * 32;

bool JpmHeader(const unsigned char* bytes, size_t size) {
    static constexpr unsigned char kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    // 28 bytes cover the signature and the file-type box up to its version, which makes the fixed
    // offsets below readable.
    if (size < 12 + 16 || std::memcmp(bytes, kSignature, 12) != 0) return false;
    const unsigned char* fileType = bytes + 12;
    if (std::memcmp(fileType + 4, "ftyp", 4) != 0) return false;
    const size_t length = BigEndian(fileType);
    if (length < 16) return false;
    // Neither the claimed length nor the bytes at hand may be overrun: with 156 bytes read and a
    // claimed length of 200, listed is 144 and the last brand compared starts at 140.
    const size_t listed = std::min(length, size - 12);
    // The offsets run 8, 16, 20, 24: the step of 8 jumps the version at 12.
    for (size_t at = 8; at + 4 <= listed; at += at == 8 ? 8 : 4)  // brand, then the list after the version
        if (std::memcmp(fileType + at, "jpm ", 4) == 0) return true;
    return false;
}

// The first bytes of a file, or nothing with `why` set when it cannot be
// opened or read.
std::optional<std::vector<unsigned char>> LeadingBytes(const fs::path& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(kLeadingBytes);
    size_t held = 0;
    while (held < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + held, bytes.size() - held);
        if (got > 0) held += size_t(got);
        else if (got == 0) break;
        else if (errno != EINTR) {
            why = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    bytes.resize(held);
    return bytes;
}

// Why a file that is not taken as JPM is passed over.
std::string NotJpmReason(std::span<const unsigned char> bytes) {
    static constexpr unsigned char kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), kSignature, 12) == 0)
        return bytes.size() < 12 + 16 ? jpm_strerror(JPM_ERR_TRUNCATED) : jpm_strerror(JPM_ERR_JPEG2000_IMAGE);
    return jpm_strerror(JPM_ERR_NOT_JPM);
}

// What a walk found: the JPM files, the others passed over, and the files
// and folders it could not read.
struct Walked {
    std::vector<fs::path> found;
    std::vector<SkippedFile> passed;
};

void TakeFile(const fs::path& path, Walked& walked) {
    std::string why;
    const auto bytes = LeadingBytes(path, why);
    if (!bytes) walked.passed.push_back(SkippedFile{path.string(), why, true});
    else if (JpmHeader(bytes->data(), bytes->size())) walked.found.push_back(path);
    else walked.passed.push_back(SkippedFile{path.string(), NotJpmReason(*bytes), false});
}

// Folders one after another, not by recursion: a deep tree takes no stack.
// A subfolder that cannot be read (or read through) is noted and the walk
// goes on; the root's failure is the caller's. Links to folders are not
// followed, so a loop cannot be walked.
void Walk(const fs::path& root, bool recursive, Walked& walked, std::error_code& rootError) {
    std::vector<fs::path> folders{root};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                if (recursive) folders.push_back(it->path());
            } else if (it->is_regular_file(ignored)) {
                TakeFile(it->path(), walked);
            }
        }
        if (!error) continue;
        if (folder == root) rootError = error;
        else walked.passed.push_back(SkippedFile{folder.string(), "cannot read the folder: " + error.message(), true});
        if (folder == root) return;
    }
}

void AddWalked(const fs::path& root, bool recursive, std::vector<Input>& inputs, std::error_code& error,
               std::vector<SkippedFile>* skipped) {
    Walked walked;
    Walk(root, recursive, walked, error);
    std::ranges::sort(walked.found);
    std::ranges::sort(walked.passed, {}, &SkippedFile::name);
    if (skipped) skipped->insert(skipped->end(), walked.passed.begin(), walked.passed.end());
    for (const fs::path& path : walked.found) {
        fs::path below = path.lexically_relative(root);
        below.replace_filename(InputStem(below.filename().string()));
        inputs.push_back(Input{path.string(), below.string()});
    }
}

}  // namespace

jpm::Result<jpm::Document> OpenInput(const std::string& name, const jpm::Settings* settings) {
    if (name != kStandardInput) return jpm::Document::Open(name, settings);
    const StandardInput& input = ReadStandardInput();
    if (!input.failure.empty()) return jpm::Error{JPM_ERR_CANNOT_OPEN, input.failure};
    return jpm::Document::OpenMemory(input.bytes, settings);
}

bool LooksLikeJpm(const fs::path& path) {
    std::string why;
    const auto bytes = LeadingBytes(path, why);
    return bytes && JpmHeader(bytes->data(), bytes->size());
}

std::optional<std::vector<Input>> CollectInputs(const std::vector<std::string>& arguments, bool recursive,
                                                std::string& why, std::vector<SkippedFile>* skipped) {
    std::vector<Input> inputs;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (argument != kStandardInput && fs::is_directory(argument, error)) {
            AddWalked(argument, recursive, inputs, error, skipped);
            if (error) {
                why = argument + ": cannot read the folder: " + error.message();
                return std::nullopt;
            }
            continue;
        }
        const std::string stem = argument == kStandardInput ? "stdin" : InputStem(argument);
        inputs.push_back(Input{argument, stem});
    }
    return inputs;
}

}  // namespace cli
