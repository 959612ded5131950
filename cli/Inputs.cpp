// SPDX-License-Identifier: MIT
#include "Inputs.h"
#include "OutputNames.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

namespace cli {
namespace {

namespace fs = std::filesystem;

struct StandardInput {
    std::vector<std::byte> bytes;
    std::string failure;  // why it could not be read; empty when it was
};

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
    if (size < 12 + 16 || std::memcmp(bytes, kSignature, 12) != 0) return false;
    const unsigned char* fileType = bytes + 12;
    if (std::memcmp(fileType + 4, "ftyp", 4) != 0) return false;
    const size_t length = BigEndian(fileType);
    if (length < 16) return false;
    const size_t listed = std::min(length, size - 12);
    for (size_t at = 8; at + 4 <= listed; at += at == 8 ? 8 : 4)  // brand, then the list after the version
        if (std::memcmp(fileType + at, "jpm ", 4) == 0) return true;
    return false;
}

// Why a file that is not taken as JPM is passed over.
std::string NotJpmReason(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::array<unsigned char, kLeadingBytes> bytes{};
    file.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    const auto size = static_cast<size_t>(file.gcount());
    static constexpr unsigned char kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (!file.is_open()) return "cannot be read";
    if (size >= 12 && std::memcmp(bytes.data(), kSignature, 12) == 0)
        return size < 12 + 16 ? jpm_strerror(JPM_ERR_TRUNCATED) : jpm_strerror(JPM_ERR_JPEG2000_IMAGE);
    return jpm_strerror(JPM_ERR_NOT_JPM);
}

void AddWalked(const fs::path& root, bool recursive, std::vector<Input>& inputs, std::error_code& error,
               std::vector<SkippedFile>* skipped) {
    std::vector<fs::path> found;
    std::vector<SkippedFile> passed;
    const auto take = [&](const fs::directory_entry& entry) {
        std::error_code ignored;
        if (!entry.is_regular_file(ignored)) return;
        if (LooksLikeJpm(entry.path())) found.push_back(entry.path());
        else if (skipped) passed.push_back(SkippedFile{entry.path().string(), NotJpmReason(entry.path())});
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error))
            take(*it);
    } else {
        for (fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error))
            take(*it);
    }
    std::ranges::sort(found);
    std::ranges::sort(passed, {}, &SkippedFile::name);
    if (skipped) skipped->insert(skipped->end(), passed.begin(), passed.end());
    for (const fs::path& path : found) {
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
    std::ifstream file(path, std::ios::binary);
    std::array<unsigned char, kLeadingBytes> bytes{};
    file.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    return JpmHeader(bytes.data(), static_cast<size_t>(file.gcount()));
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
