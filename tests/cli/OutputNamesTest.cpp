// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "OutputNames.h"

namespace {

using cli::ImageFormat;
using Names = std::vector<std::string>;
using Pages = std::vector<uint32_t>;

// One row of the naming table. The page count is kept apart from the selection because padding
// comes from it and not from how many pages are written: page 4 alone gives p4.png when the count
// is 9 but p04.png when it is 12.
struct NamingCase {
    const char* output;
    ImageFormat format;
    Pages pages;
    uint32_t pageCount;
    // True where several pages go into a single output, as with a TIFF name or "-"; the rows with
    // one page expect false.
    bool oneFile;
    Names names;
};

class OutputNaming : public testing::TestWithParam<NamingCase> {};

// Checks that a plan exists before reading it: the ASSERT leaves the test at a refusal, so the
// lines after it can use the plan, and the reason is printed with the failure.
TEST_P(OutputNaming, NamesEachPage) {
    const NamingCase& c = GetParam();
    std::string why;
    const auto plan = cli::PlanOutputs(c.output, c.format, c.pages, c.pageCount, why);
    ASSERT_TRUE(plan) << c.output << ": " << why;
    EXPECT_EQ(plan->oneFile, c.oneFile) << c.output;
    EXPECT_EQ(plan->names, c.names) << c.output;
}

// The rows fix where a page number goes and how wide it is. With no pattern it goes before the
// last extension, so out.tar.png gives out.tar-1.png, and a dot in a folder name does not count:
// a.b/out gives a.b/out-1. A width in the pattern is a minimum, so %03d turns page 1000 into
// p1000. %% stands for one percent sign, while the lone % of 50%.png stays as it is for a single
// page.
INSTANTIATE_TEST_SUITE_P(
    Names, OutputNaming,
    testing::Values(
        // One page: a pattern is replaced, any other name written as given.
        NamingCase{"out.png", ImageFormat::Png, {4}, 12, false, {"out.png"}},
        NamingCase{"p%d.png", ImageFormat::Png, {4}, 9, false, {"p4.png"}},
        NamingCase{"p%d.png", ImageFormat::Png, {4}, 12, false, {"p04.png"}},
        NamingCase{"p%03d.png", ImageFormat::Png, {4}, 1, false, {"p004.png"}},
        NamingCase{"50%.png", ImageFormat::Png, {1}, 1, false, {"50%.png"}},
        // Several: padded to the page count's digits unless the pattern says.
        NamingCase{"p%d.png", ImageFormat::Png, {2, 10}, 10, false, {"p02.png", "p10.png"}},
        NamingCase{"p%d.png", ImageFormat::Png, {2, 3}, 100, false, {"p002.png", "p003.png"}},
        NamingCase{"p%03d.png", ImageFormat::Png, {2, 1000}, 1000, false, {"p002.png", "p1000.png"}},
        NamingCase{"p%02d.png", ImageFormat::Png, {2, 3}, 100, false, {"p02.png", "p03.png"}},
        NamingCase{"100%%-%d.pnm", ImageFormat::Pnm, {1, 2}, 2, false, {"100%-1.pnm", "100%-2.pnm"}},
        NamingCase{"dir/out.png", ImageFormat::Png, {1, 3}, 3, false, {"dir/out-1.png", "dir/out-3.png"}},
        NamingCase{"out.png", ImageFormat::Png, {1, 12}, 12, false, {"out-01.png", "out-12.png"}},
        NamingCase{"a.b/out", ImageFormat::Pnm, {1, 2}, 2, false, {"a.b/out-1", "a.b/out-2"}},
        NamingCase{"out.tar.png", ImageFormat::Png, {1, 2}, 2, false, {"out.tar-1.png", "out.tar-2.png"}},
        NamingCase{"out.TIF", ImageFormat::Tiff, {1, 2}, 20, true, {"out.TIF"}},
        NamingCase{"out.tiff", ImageFormat::Tiff, {1, 2}, 2, true, {"out.tiff"}},
        NamingCase{"p%d.tif", ImageFormat::Tiff, {1, 2}, 2, false, {"p1.tif", "p2.tif"}},
        // A TIFF forced onto another extension is numbered like any other.
        NamingCase{"out.img", ImageFormat::Tiff, {1, 2}, 2, false, {"out-1.img", "out-2.img"}},
        NamingCase{"-", ImageFormat::Tiff, {1, 2}, 2, true, {"-"}},
        NamingCase{"-", ImageFormat::Pnm, {1, 2}, 2, true, {"-"}},
        NamingCase{"-", ImageFormat::Png, {3}, 3, false, {"-"}}));

// Two pages are asked for because a single page could use a plain name as given. A usable pattern
// holds one %d, with a width only after a leading zero: %5d, %0d, %010d and a second %d are all
// refused. PNG to "-" is refused too, though TIFF and PNM pages may share that output.
TEST(OutputNamingRefusal, NamesThatCannotTakeSeveralPages) {
    const Pages twoPages{1, 2};
    // Only the first entry spells out std::pair: it fixes the element type of the list, and the
    // bare braces after it convert to that type.
    for (const auto& [output, format] :
         {std::pair{"-", ImageFormat::Png}, {"p%x.png", ImageFormat::Png},
          {"p%5d.png", ImageFormat::Png}, {"p%0d.png", ImageFormat::Png},
          {"p%d-%d.png", ImageFormat::Png}, {"p%010d.png", ImageFormat::Png},
          {"p%", ImageFormat::Png}}) {
        // Fresh for each name, so a reason left by an earlier refusal cannot satisfy the check
        // below.
        std::string why;
        EXPECT_FALSE(cli::PlanOutputs(output, format, twoPages, 2, why)) << output;
        EXPECT_FALSE(why.empty()) << output;
    }
}

// %s is the name without extension, but never "." or "..": those would
// put the outputs of "...jpm" in the folder above the output's.
TEST(InputStem, IsTheNameWithoutExtensionButNeverAFolderAbove) {
    // Only the last extension goes, so dir/scan.v2.jpm gives scan.v2. Plain removal would leave
    // ".." of "...jpm" and "." of "..jpm", hence the whole name is expected there.
    for (const auto& [file, stem] :
         {std::pair{"scan.jpm", "scan"}, {"dir/scan.v2.jpm", "scan.v2"}, {"...jpm", "...jpm"},
          {"..jpm", "..jpm"}, {"in/...jpm", "...jpm"}, {".jpm", ".jpm"}, {"noext", "noext"},
          {"a%d.jpm", "a%d"}})
        EXPECT_EQ(cli::InputStem(file), stem) << file;
    // Only %s is filled in; %d must survive, as the page number is not known at this step.
    EXPECT_EQ(cli::WithInputName("out/%s/p%d.png", cli::InputStem("...jpm")), "out/...jpm/p%d.png");
}

// An empty word leaves the choice to the extension; an empty format means the choice is refused.
struct FormatCase {
    const char* output;
    const char* word;
    std::optional<ImageFormat> format;
};

class FormatChoice : public testing::TestWithParam<FormatCase> {};

// Also holds the reason to the result: it is filled exactly when no format is chosen.
TEST_P(FormatChoice, FromWordElseExtension) {
    const FormatCase& c = GetParam();
    std::string why;
    EXPECT_EQ(cli::ChooseFormat(c.output, c.word, why), c.format) << c.output << " " << c.word;
    EXPECT_EQ(why.empty(), c.format.has_value());
}

// Extensions match in either case, and a word wins over the extension. A bad word is not rescued
// by a good extension: a.png with "gif" is refused. "-" has no extension, so it needs a word.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatChoice,
    testing::Values(FormatCase{"a.png", "", ImageFormat::Png}, FormatCase{"a.PNG", "", ImageFormat::Png},
                    FormatCase{"a.tif", "", ImageFormat::Tiff}, FormatCase{"a.tiff", "", ImageFormat::Tiff},
                    FormatCase{"a.pbm", "", ImageFormat::Pnm}, FormatCase{"a.ppm", "", ImageFormat::Pnm},
                    FormatCase{"a.pgm", "", ImageFormat::Pnm}, FormatCase{"a.pnm", "", ImageFormat::Pnm},
                    FormatCase{"a.png", "tiff", ImageFormat::Tiff}, FormatCase{"-", "png", ImageFormat::Png},
                    FormatCase{"a.jpg", "", ImageFormat::Jpeg}, FormatCase{"a.JPEG", "", ImageFormat::Jpeg},
                    FormatCase{"a.png", "jpg", ImageFormat::Jpeg}, FormatCase{"a.gif", "", std::nullopt},
                    FormatCase{"noextension", "", std::nullopt},
                    FormatCase{"-", "", std::nullopt}, FormatCase{"a.png", "gif", std::nullopt}));

}  // namespace
