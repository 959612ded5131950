// SPDX-License-Identifier: MIT
// Shared fixture of the filter tests: a fresh folder (also $TMPDIR) per test,
// fixture files written there, and a check that nothing is left held.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/Jpm.h"
#include "JpmWriter.h"
#include "toolkit/Toolkit.h"

namespace filtertest {

inline std::u16string Utf16(const std::string& text) { return {text.begin(), text.end()}; }

// 8-bit ramp-free image header for an object of the given size.
inline testsupport::ImageHeaderSpec Grey(uint32_t width, uint32_t height, uint8_t storedDepth = 7,
                                         uint8_t compression = 7) {
    return {width, height, 1, storedDepth, compression};
}

// Names parameterised cases by their `name` field.
struct ByName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& p) const {
        return p.param.name;
    }
};

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        toolkit::ClearFaultPlan();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "jpmfilter-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        tmp_ = dir_ / "tmp";
        std::filesystem::create_directory(tmp_);
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) oldTmp_ = old;
        setenv("TMPDIR", tmp_.c_str(), 1);
    }

    void TearDown() override {
        toolkit::ClearFaultPlan();
        EXPECT_EQ(toolkit::DescribeHeld(), "");
        EXPECT_EQ(toolkit::OpenFileCount(), 0u);
        if (oldTmp_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Writes a fixture and returns its name as the host takes it.
    std::u16string Write(const std::vector<uint8_t>& bytes, const std::string& name = "f.jpm") {
        std::filesystem::path path = dir_ / name;
        testsupport::WriteFile(path, bytes);
        return Utf16(path.string());
    }

    HostFileHandle Open(const std::vector<uint8_t>& bytes) {
        std::u16string name = Write(bytes);
        return HostFileOpen(name.c_str(), kHostOpenRead, kHostPermRead);
    }

    bool TempDirEmpty() const { return std::filesystem::is_empty(tmp_); }

    std::filesystem::path dir_;
    std::filesystem::path tmp_;
    std::string oldTmp_;
};

// A document built for the parse-only tests; released by its destructor.
struct ParsedDocument {
    fltjpm::JpmDocument* document = nullptr;
    ParsedDocument() {
        document = static_cast<fltjpm::JpmDocument*>(
            HostMemAlloc(sizeof(fltjpm::JpmDocument), 1, 1, u"test"));
        HostMemSet(document, 0, sizeof(fltjpm::JpmDocument));
    }
    ~ParsedDocument() { fltjpm::FreeDocument(document); }
    fltjpm::JpmDocument* operator->() { return document; }
    ParsedDocument(const ParsedDocument&) = delete;
    ParsedDocument& operator=(const ParsedDocument&) = delete;
};

// Closes a host file at scope end.
struct FileCloser {
    HostFileHandle file;
    ~FileCloser() {
        if (file != -1) HostFileClose(file);
    }
};

}  // namespace filtertest
