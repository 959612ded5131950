// SPDX-License-Identifier: MIT
// Check, extraction and PDF on documents already open: from memory and
// through callbacks they give what the path forms give for the same bytes,
// an input beyond the document's budget is refused, and qpdf reads the PDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpm/jpm.hpp>

namespace {

namespace fs = std::filesystem;

// Bytes are taken through istreambuf_iterator, which skips no whitespace. A file that cannot be
// opened gives an empty vector, not an error, so a missing input shows up only in a later
// assertion.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Keyed by bare file name, so folders under different parents compare equal when their names and
// bytes agree. It does not descend into subfolders.
std::map<std::string, std::vector<uint8_t>> FilesIn(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename()] = ReadAll(entry.path());
    return files;
}

// What a command prints, and its exit status.
std::pair<int, std::string> RunCommand(const std::string& command) {
    // Only standard output is captured; a caller that wants error text redirects it in the command
    // itself.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, out};
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // pclose waits for the command and gives its wait status, so 0 means it ran and exited with 0.
    // A pipe that never opened is reported above as -1.
    return {pclose(pipe), out};
}

// The bytes behind a callback source together with its read position. Sources made over the same
// Memory share that one position.
struct Memory {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

// The source keeps a pointer to the caller's Memory, which must therefore outlive any document
// opened through it. The lambdas capture nothing, so they convert to plain function pointers and
// get their state from `user`.
jpm_source SourceOver(Memory& memory) {
    return jpm_source{
        &memory,
        [](void* user, void* buffer, size_t size) -> int64_t {
            auto& m = *static_cast<Memory*>(user);
            // Clamping the position first keeps the unsigned subtraction from wrapping. With 100
            // bytes and the position at 90, a request for 25 gives min(25, 100 - 90) = 10.
            const size_t n = std::min(size, m.bytes.size() - std::min(m.at, m.bytes.size()));
            std::copy_n(m.bytes.data() + m.at, n, static_cast<uint8_t*>(buffer));
            // The next read carries on where this one ended; only the seek callback moves the
            // position otherwise.
            m.at += n;
            return static_cast<int64_t>(n);
        },
        [](void* user, uint64_t offset) {
            // Any offset is accepted here; the bound is applied by the read callback.
            static_cast<Memory*>(user)->at = static_cast<size_t>(offset);
            return 0;
        },
        [](void* user) { return static_cast<int64_t>(static_cast<Memory*>(user)->bytes.size()); }};
}

class OpenDocument : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "jpm-open-document-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and
        // `name` holds the real folder afterwards.
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
        directory_ = name;
        // The sample cut short inside its second page: the checker finds problems to compare.
        const std::vector<uint8_t> whole = ReadAll(JPM_SAMPLE);
        // Multiplied before dividing, so little is lost to rounding: 1001 bytes keep 3003 / 4 =
        // 750.
        cut_.bytes.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 4));
        cutPath_ = directory_ / "cut.jpm";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a test opens it.
        std::ofstream(cutPath_, std::ios::binary)
            .write(reinterpret_cast<const char*>(cut_.bytes.data()), std::streamsize(cut_.bytes.size()));
        sample_.bytes = whole;
    }
    void TearDown() override { fs::remove_all(directory_); }

    fs::path directory_, cutPath_;
    // Open documents may read from these buffers through their sources, so each test closes its
    // documents before the fixture goes away.
    Memory cut_, sample_;
};

TEST_F(OpenDocument, CheckFindsWhatThePathFormFinds) {
    jpm_check_result byPath{};
    ASSERT_EQ(jpm_check(cutPath_.c_str(), &byPath), JPM_OK) << jpm_open_error();
    // Without at least one problem the loop below would compare nothing and still pass.
    ASSERT_GT(byPath.problem_count, 0u);
    jpm_document* inMemory = nullptr;
    jpm_document* throughCalls = nullptr;
    ASSERT_EQ(jpm_open_memory(cut_.bytes.data(), cut_.bytes.size(), nullptr, &inMemory), JPM_OK) << jpm_open_error();
    jpm_source source = SourceOver(cut_);
    ASSERT_EQ(jpm_open_source(&source, nullptr, &throughCalls), JPM_OK) << jpm_open_error();
    // Both ways of opening are held to the same path result, which is why `byPath` is freed only
    // after the loop.
    for (jpm_document* document : {inMemory, throughCalls}) {
        jpm_check_result result{};
        ASSERT_EQ(jpm_check_document(document, &result), JPM_OK) << jpm_last_error(document);
        EXPECT_EQ(result.valid, byPath.valid);
        EXPECT_EQ(result.page_count, byPath.page_count);
        // Must stop the test on a mismatch: the loop indexes both problem arrays with this one
        // count.
        ASSERT_EQ(result.problem_count, byPath.problem_count);
        for (size_t i = 0; i < result.problem_count; ++i) {
            EXPECT_STREQ(result.problems[i].message, byPath.problems[i].message);
            EXPECT_EQ(result.problems[i].offset, byPath.problems[i].offset);
        }
        jpm_check_free(&result);
    }
    jpm_check_free(&byPath);
    jpm_close(inMemory);
    jpm_close(throughCalls);
}

TEST_F(OpenDocument, ExtractWritesWhatThePathFormWrites) {
    const fs::path byPath = directory_ / "by-path", byDocument = directory_ / "by-document";
    ASSERT_EQ(jpm_extract(JPM_SAMPLE, byPath.c_str(), nullptr), JPM_OK) << jpm_open_error();
    jpm_source source = SourceOver(sample_);
    jpm_document* opened = nullptr;
    ASSERT_EQ(jpm_open_source(&source, nullptr, &opened), JPM_OK) << jpm_open_error();
    ASSERT_EQ(jpm_extract_document(opened, byDocument.c_str(), nullptr), JPM_OK) << jpm_last_error(opened);
    jpm_close(opened);
    auto expected = FilesIn(byPath), written = FilesIn(byDocument);
    // Two empty folders would also compare equal; more than one file means there is something
    // besides the manifest.
    ASSERT_GT(expected.size(), 1u);
    // The manifests differ in the file's name alone: the path, or null.
    const std::string named = std::string("\"file\": \"") + JPM_SAMPLE + "\"";
    // operator[] would create an empty entry for a missing manifest, and the search below would
    // then fail on it.
    std::string manifest(expected["manifest.json"].begin(), expected["manifest.json"].end());
    ASSERT_NE(manifest.find(named), std::string::npos);
    // The document opened through callbacks has no path to record, so the expected manifest is
    // rewritten to null before the folders are compared byte for byte.
    manifest.replace(manifest.find(named), named.size(), "\"file\": null");
    expected["manifest.json"].assign(manifest.begin(), manifest.end());
    EXPECT_EQ(written, expected);
}

TEST_F(OpenDocument, PdfOfSeveralDocumentsHoldsAllTheirPages) {
    auto first = jpm::Document::OpenMemory(std::as_bytes(std::span(sample_.bytes)));
    auto second = jpm::Document::Open(JPM_SAMPLE);
    ASSERT_TRUE(first && second);
    const fs::path output = directory_ / "both.pdf";
    // One document from memory and one from a path, so a single PDF draws on both kinds of input.
    jpm::Document* documents[] = {&first.value(), &second.value()};
    const auto written = jpm::WritePdf(std::span<jpm::Document* const>(documents), output.string());
    ASSERT_TRUE(written) << written.error().message;
    // Error output is merged in, so a failed check prints qpdf's complaints.
    const auto [checked, report] = RunCommand("qpdf --check '" + output.string() + "' 2>&1");
    EXPECT_EQ(checked, 0) << report;
    const auto [counted, pages] = RunCommand("qpdf --show-npages '" + output.string() + "'");
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(pages, "4\n");  // the sample's two pages, twice
    // The documents are still open and usable.
    EXPECT_TRUE(first->Info(2));
}

TEST_F(OpenDocument, RefusalsNameTheirReason) {
    jpm_settings tight = jpm_settings_default();
    // Half the sample's size: opening through callbacks still succeeds, and the refusals come from
    // the operations that follow.
    tight.max_memory = sample_.bytes.size() / 2;
    jpm_source source = SourceOver(sample_);
    jpm_document* document = nullptr;
    ASSERT_EQ(jpm_open_source(&source, &tight, &document), JPM_OK) << jpm_open_error();
    jpm_check_result result{};
    EXPECT_EQ(jpm_check_document(document, &result), JPM_ERR_NO_MEMORY);
    EXPECT_NE(std::string(jpm_last_error(document)).find("memory budget"), std::string::npos)
        << jpm_last_error(document);
    // A refused check leaves the result with no problems listed.
    EXPECT_EQ(result.problem_count, 0u);
    EXPECT_EQ(jpm_extract_document(document, (directory_ / "x").c_str(), nullptr), JPM_ERR_NO_MEMORY);
    // The refusal comes before the output folder is created, so nothing is left behind.
    EXPECT_FALSE(fs::exists(directory_ / "x"));
    EXPECT_EQ(jpm_extract_document(document, nullptr, nullptr), JPM_ERR_BAD_ARGUMENT);
    jpm_document* const documents[] = {document};
    EXPECT_EQ(jpm_write_pdf_documents(documents, 1, (directory_ / "x.pdf").c_str(), nullptr), JPM_ERR_NO_MEMORY);
    EXPECT_FALSE(fs::exists(directory_ / "x.pdf"));
    // An empty list is a bad argument, not an empty PDF. The same document serves all these calls,
    // so one refusal must not spoil the next.
    EXPECT_EQ(jpm_write_pdf_documents(documents, 0, (directory_ / "x.pdf").c_str(), nullptr), JPM_ERR_BAD_ARGUMENT);
    jpm_close(document);
    EXPECT_EQ(jpm_check_document(nullptr, &result), JPM_ERR_BAD_ARGUMENT);
    // A null entry inside the list is refused like a null document.
    jpm_document* const none[] = {nullptr};
    EXPECT_EQ(jpm_write_pdf_documents(none, 1, (directory_ / "x.pdf").c_str(), nullptr), JPM_ERR_BAD_ARGUMENT);
}

}  // namespace
