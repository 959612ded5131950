// SPDX-License-Identifier: MIT
// `jpm pdf` as a user runs it: where the output goes, the sizes --dpi
// gives, and outputs named after their inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "DocumentFixtures.h"
#include "ReadBack.h"

namespace {

namespace fs = std::filesystem;
using namespace documentfixtures;

const std::string kJpm = JPM_COMMAND;

class PdfCommands : public testing::Test {
protected:
    void SetUp() override { directory_ = MakeScratch("jpm-pdf-commands"); }
    void TearDown() override { fs::remove_all(directory_); }
    fs::path directory_;
};

// `jpm pdf -o` as render writes: standard output for "-", a FIFO or a
// symlink written into as it is, a new file with the umask's permissions.
// Each PDF is read back by qpdf.
TEST_F(PdfCommands, PdfOutputsFollowTheOutputRules) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const fs::path jpm = directory_ / "every.jpm";
    testsupport::WriteFile(jpm, EveryCoding().file.bytes);
    const std::string pdf = kJpm + " pdf " + jpm.string() + " -o ";

    fs::create_directories(directory_ / "run");
    ASSERT_EQ(Shell("cd " + (directory_ / "run").string() + " && " + pdf + "- > " + (directory_ / "out.pdf").string())
                  .exitCode, 0);
    EXPECT_FALSE(fs::exists(directory_ / "run" / "-"));
    EXPECT_EQ(Shell("qpdf --check " + (directory_ / "out.pdf").string()).exitCode, 0);

    const fs::path target = directory_ / "target.pdf", link = directory_ / "link.pdf";
    testsupport::WriteFile(target, std::vector<uint8_t>{1, 2, 3});
    fs::create_symlink(target, link);
    ASSERT_EQ(Shell(pdf + link.string()).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Shell("qpdf --check " + target.string()).exitCode, 0);

    const fs::path fifo = directory_ / "fifo.pdf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader gives up after 30 s should the FIFO never be opened.
    ASSERT_EQ(Shell("timeout 30 cat " + fifo.string() + " > " + (directory_ / "from-fifo.pdf").string() + " & " + pdf +
                    fifo.string() + "; status=$?; wait; exit $status")
                  .exitCode, 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Shell("qpdf --check " + (directory_ / "from-fifo.pdf").string()).exitCode, 0);

    const fs::path private_ = directory_ / "private.pdf";
    ASSERT_EQ(Shell("umask 077; " + pdf + private_.string()).exitCode, 0);
    EXPECT_EQ(fs::status(private_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Shell("qpdf --check " + private_.string()).exitCode, 0);
}

// --dpi sizes the pages that declare no resolution; a declared one (the
// 204 x 98 dpi fax page) is kept. Page sizes as poppler reads them.
TEST_F(PdfCommands, PdfDpiSizesOnlyPagesWithoutAResolution) {
    if (!HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils is not installed";
    const Fixture fixture = EdgeCases();
    const fs::path jpm = directory_ / "edges.jpm";
    testsupport::WriteFile(jpm, fixture.file.bytes);
    for (const uint32_t dpi : {0u, 300u}) {
        SCOPED_TRACE("--dpi " + std::to_string(dpi));
        const fs::path pdf = directory_ / ("at-" + std::to_string(dpi) + ".pdf");
        ASSERT_EQ(Shell(kJpm + " pdf " + jpm.string() + " -o " + pdf.string() + " --allow-partial" +
                        (dpi ? " --dpi " + std::to_string(dpi) : std::string{}))
                      .exitCode, 0);
        const std::string sizes = Shell("pdfinfo -f 1 -l 99 " + pdf.string() + " | grep '^Page .* size:'").out;
        std::istringstream lines(sizes);
        std::string line;
        size_t index = 0;
        for (; std::getline(lines, line); ++index) {
            ASSERT_LT(index, fixture.spec.pages.size()) << sizes;
            const testsupport::PageSpec& page = fixture.spec.pages[index];
            const bool declared = page.captureResolution || page.displayResolution;
            const double across = declared ? fixture.pages[index].dpi : dpi ? dpi : 150.0;
            const double down = declared && fixture.pages[index].dpiDown ? fixture.pages[index].dpiDown : across;
            double width = 0, height = 0;
            ASSERT_EQ(std::sscanf(line.c_str() + line.find("size:"), "size: %lf x %lf", &width, &height), 2) << line;
            EXPECT_NEAR(width, page.width * 72.0 / across, 0.01) << line;
            EXPECT_NEAR(height, page.height * 72.0 / down, 0.01) << line;
        }
        EXPECT_EQ(index, fixture.spec.pages.size()) << sizes;
    }
    EXPECT_NE(Shell(kJpm + " pdf " + jpm.string() + " -o " + (directory_ / "zero.pdf").string() + " --dpi 0").exitCode, 0);
}

// -o with %s names each PDF after its input: two inputs of one name are
// refused before anything is written.
TEST_F(PdfCommands, PdfPerInputRefusesTwoInputsOfOneOutput) {
    for (const char* folder : {"a", "b"}) {
        fs::create_directories(directory_ / folder);
        testsupport::WriteFile(directory_ / folder / "x.jpm", EveryCoding().file.bytes);
    }
    fs::create_directories(directory_ / "out");
    const std::string line = "{ " + kJpm + " pdf " + (directory_ / "a" / "x.jpm").string() + " " +
                             (directory_ / "b" / "x.jpm").string() + " -o " + (directory_ / "out").string() +
                             "/%s.pdf 2>&1; }";
    const Outcome refused = Shell(line);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.out.find("x.pdf: written for both " + (directory_ / "a" / "x.jpm").string() + " and " +
                               (directory_ / "b" / "x.jpm").string()),
              std::string::npos)
        << refused.out;
    EXPECT_TRUE(fs::is_empty(directory_ / "out"));
}

}  // namespace
