// SPDX-License-Identifier: MIT
// `jpm check` and `jpm extract` as a user runs them.
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <cstdio>
#include <sys/stat.h>
#include <nlohmann/json.hpp>
#include <tiffio.h>

#include "DocumentFixtures.h"
#include "ReadBack.h"

namespace {

namespace fs = std::filesystem;
using namespace documentfixtures;

// Runs the jpm command through the shell on documents the fixtures build, and checks exit codes,
// printed JSON and extracted files. Each test works in its own scratch folder, removed afterwards.
// The extract tests read manifest.json to learn which file holds which object, then compare that
// file's payload with the bytes in the source document, after taking off any TIFF or PNM wrapping.
// The later tests take snapshots of whole folders with extracted::Files, to see what a failed or
// repeated extract, or one into a folder with planted links, leaves behind.
const std::string kJpm = JPM_COMMAND;

class Commands : public testing::Test {
protected:
    void SetUp() override { directory_ = MakeScratch("jpm-commands"); }
    void TearDown() override { fs::remove_all(directory_); }
    // Paths below this folder are joined into shell commands without quotes, so its name must hold
    // no spaces or other characters the shell treats specially.
    fs::path directory_;
};

TEST_F(Commands, CheckExitsByValidityAndReportsAsJson) {
    const Fixture fixture = EveryCoding();
    const fs::path good = directory_ / "good.jpm";
    testsupport::WriteFile(good, fixture.file.bytes);
    const fs::path cut = directory_ / "cut.jpm";
    // Losing the last 100 bytes leaves a box whose declared length runs past the end of the file,
    // which the JSON part below looks for by message.
    testsupport::WriteFile(cut, std::span(fixture.file.bytes).first(fixture.file.bytes.size() - 100));
    const fs::path sample = fs::path(JPM_SOURCE_DIR) / "examples/sample.jpm";

    EXPECT_EQ(Shell(kJpm + " check " + sample.string() + " " + good.string()).exitCode, 0);
    // One invalid file is enough for exit code 1, even beside a valid one.
    EXPECT_EQ(Shell(kJpm + " check " + sample.string() + " " + cut.string()).exitCode, 1);
    // No file at all is a usage error, 2, while a named file that is absent counts as a failed
    // check, 1.
    EXPECT_EQ(Shell(kJpm + " check").exitCode, 2);
    EXPECT_EQ(Shell(kJpm + " check " + (directory_ / "absent.jpm").string()).exitCode, 1);

    // The results come as an array in argument order: index 0 is the whole file, index 1 the cut
    // one.
    const auto json = nlohmann::json::parse(Shell(kJpm + " check --json " + good.string() + " " + cut.string()).out);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_TRUE(json[0]["valid"]);
    EXPECT_FALSE(json[1]["valid"]);
    bool overrun = false;
    // The message may stand anywhere in the list, so other problems caused by the same cut do not
    // break the test.
    for (const auto& problem : json[1]["problems"])
        overrun |= problem["message"] == "box overruns the file" && problem["severity"] == "error";
    EXPECT_TRUE(overrun) << json.dump(1);
}

// Returns the first strip as stored, still compressed, because the test compares it with the coded
// bytes in the document. A file that libtiff cannot open gives an empty vector.
std::vector<uint8_t> Strip(const fs::path& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return {};
    std::vector<uint8_t> strip(size_t(TIFFRawStripSize(tif, 0)));
    TIFFReadRawStrip(tif, 0, strip.data(), tmsize_t(strip.size()));
    TIFFClose(tif);
    return strip;
}

std::vector<uint8_t> Raster(const fs::path& path) {
    // PNM: the raster follows the header's last line.
    const auto bytes = clitest::ReadBytes(path);
    // A P4 header has two lines, the magic and the size; the other kinds have a third for the
    // maximum value. For "P4\n40 30\n" the count reaches 0 after 9 bytes, so the raster starts at
    // 9, and newline bytes inside it are not counted. The file must have at least two bytes and no
    // comment lines in its header.
    int lines = bytes[1] == '4' ? 2 : 3;
    size_t at = 0;
    while (lines > 0 && at < bytes.size()) lines -= bytes[at++] == '\n';
    return {bytes.begin() + long(at), bytes.end()};
}

// A page box listed 200 times: its objects are written once and the later
// pages name the first in the manifest.
TEST_F(Commands, ExtractWritesAPageBoxListedManyTimesOnce) {
    const fs::path jpm = directory_ / "repeated.jpm";
    // 50 layout objects on a page box listed 200 times: written page by page, that would be 10,000
    // files instead of 50.
    testsupport::WriteFile(jpm, RepeatedPageBox(50, 200).bytes);
    const fs::path out = directory_ / "objects";
    ASSERT_EQ(Shell(kJpm + " extract " + jpm.string() + " -o " + out.string()).exitCode, 0);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out)) files += entry.path().filename() != "manifest.json";
    EXPECT_EQ(files, 50u);
    const auto manifest = nlohmann::json::parse(clitest::ReadBytes(out / "manifest.json"));
    ASSERT_EQ(manifest["pages"].size(), 200u);
    ASSERT_EQ(manifest["pages"][0]["layout_objects"].size(), 50u);
    // File names count pages from 1 but layout objects and objects from 0, so lobj49 is the last
    // of the 50.
    EXPECT_EQ(manifest["pages"][0]["layout_objects"][49]["objects"][0]["file"], "page1-lobj49-obj0.pgm");
    for (size_t page = 1; page < 200; ++page) {
        // The value is a page number counted from 1, while `page` is an index from 0; the 1
        // therefore means manifest["pages"][0].
        EXPECT_EQ(manifest["pages"][page]["same_page_box_as"], 1) << page;
        EXPECT_FALSE(manifest["pages"][page].contains("layout_objects")) << page;
    }
}

TEST_F(Commands, ExtractWritesEveryObjectsDataUnchangedWithAManifest) {
    const Fixture fixture = EveryCoding();
    const fs::path jpm = directory_ / "every.jpm";
    testsupport::WriteFile(jpm, fixture.file.bytes);
    const fs::path out = directory_ / "objects";
    ASSERT_EQ(Shell(kJpm + " extract " + jpm.string() + " -o " + out.string()).exitCode, 0);
    const auto manifest = nlohmann::json::parse(clitest::ReadBytes(out / "manifest.json"));
    ASSERT_EQ(manifest["pages"].size(), fixture.pages.size());
    size_t files = 0, thumbnails = 0;
    for (const auto& page : manifest["pages"])
        for (const auto& layout : page["layout_objects"])
            for (const auto& object : layout["objects"]) {
                const std::string name = object["file"];
                SCOPED_TRACE(name);
                // Offsets count from the start of the source file, so the expected bytes are cut
                // straight from the fixture's copy of it.
                const size_t offset = object["data_offset"], length = object["data_length"];
                const std::vector<uint8_t> data(fixture.file.bytes.begin() + long(offset),
                                                fixture.file.bytes.begin() + long(offset + length));
                const std::string extension = fs::path(name).extension();
                // Fax data comes wrapped in TIFF and uncompressed data in PNM, so the wrapping is
                // removed before comparing. The other kinds are written bare and must match byte
                // for byte.
                if (extension == ".tif")
                    EXPECT_EQ(Strip(out / name), data);
                else if (extension == ".pbm" || extension == ".pgm")
                    EXPECT_EQ(Raster(out / name), data);
                else
                    EXPECT_EQ(clitest::ReadBytes(out / name), data);
                // This adds one for each object of a thumbnail layout object, not one for each
                // layout object.
                thumbnails += layout["thumbnail"] == true;
                ++files;
                const std::string coding = object["coding"];
                // Uncompressed data may become .pgm or .pbm, so that entry accepts whichever of
                // the two was written and falls back to .pbm for anything else. A coding missing
                // from the map makes at() throw, which fails the test.
                const std::map<std::string, std::string> extensions{
                    {"JPEG 2000", ".j2k"}, {"MH", ".tif"}, {"MR", ".tif"}, {"MMR", ".tif"}, {"JBIG", ".jbg"},
                    {"JPEG", ".jpg"}, {"JBIG2", ".jb2"}, {"uncompressed", extension == ".pgm" ? ".pgm" : ".pbm"}};
                EXPECT_EQ(extension, extensions.at(coding));
            }
    // The totals keep the loops honest: a manifest with empty lists would pass the checks above
    // without running them.
    EXPECT_EQ(files, 25u);
    EXPECT_EQ(thumbnails, 1u);
    EXPECT_NE(clitest::ReadBytes(out / "page4-thumbnail-obj0.j2k").size(), 0u);
}

TEST_F(Commands, ExtractWritesXmlAndUuidBoxesWithTheManifest) {
    const Fixture fixture = EdgeCases();
    const fs::path jpm = directory_ / "edges.jpm";
    testsupport::WriteFile(jpm, fixture.file.bytes);
    const fs::path out = directory_ / "parts";
    ASSERT_EQ(Shell(kJpm + " extract " + jpm.string() + " -o " + out.string()).exitCode, 0);
    const auto manifest = nlohmann::json::parse(clitest::ReadBytes(out / "manifest.json"));
    const auto& metadata = manifest["metadata"];
    ASSERT_EQ(metadata.size(), 3u);
    const std::string xmp = EdgeCasesXmp();
    const std::vector<std::vector<uint8_t>> contents{
        {xmp.begin(), xmp.end()}, {'p', 'a', 'g', 'e'}, {'<', 'n', 'o', 't', 'e', '>'}};
    for (size_t k = 0; k < 3; ++k) {
        // Stops here if the entry is not a string, since get<std::string> below would throw on it.
        ASSERT_TRUE(metadata[k]["file"].is_string()) << metadata.dump();
        const auto written = clitest::ReadBytes(out / metadata[k]["file"].get<std::string>());
        if (k == 2)
            EXPECT_EQ(std::string(written.begin(), written.end()), "<note>uncompressed levels</note>");
        else
            EXPECT_EQ(written, contents[k]) << k;
    }
    // The UUID is reported only in the manifest; the box's file holds just the four data bytes
    // that follow it.
    EXPECT_EQ(metadata[1]["uuid"], "5b1e00112233445566778899aabbccdd");
    EXPECT_EQ(metadata[2]["page"], 2);
}

TEST_F(Commands, ExtractedFaxStripsDecodeAndJp2WrapsTheCodestream) {
    const Fixture fixture = EveryCoding();
    const fs::path jpm = directory_ / "every.jpm";
    testsupport::WriteFile(jpm, fixture.file.bytes);
    const fs::path out = directory_ / "objects";
    // With --jp2 the codestream is written inside a JP2 file, so the name checked below ends in
    // .jp2 rather than .j2k.
    ASSERT_EQ(Shell(kJpm + " extract --jp2 " + jpm.string() + " -o " + out.string()).exitCode, 0);
    // libtiff reads every fax TIFF back to its full size.
    for (const char* name : {"page1-lobj2-obj0.tif", "page1-lobj3-obj0.tif", "page1-lobj4-obj0.tif",
                             "page2-lobj0-obj0.tif"}) {
        SCOPED_TRACE(name);
        const auto pages = clitest::DecodeTiffPages(out / name);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_GT(pages[0].width, 0);
    }
    const auto jp2 = clitest::ReadBytes(out / "page1-lobj0-obj0.jp2");
    // The size check also keeps the slice below inside the buffer.
    ASSERT_GT(jp2.size(), 40u);
    // A JP2 file opens with a signature box: four bytes of length, then its type, "jP" and two
    // spaces, in bytes 4 to 7.
    EXPECT_EQ(std::string(jp2.begin() + 4, jp2.begin() + 8), "jP  ");
    // OpenJPEG's tool is optional; where it is not installed, only the signature is checked.
    if (HaveTool("opj_dump")) {
        EXPECT_EQ(Shell("opj_dump -i " + (out / "page1-lobj0-obj0.jp2").string()).exitCode, 0);
    }
}

namespace extracted {

// Every file in a folder, by name, with its length and a digest of its
// bytes (a link by what it names), short enough to print when they differ.
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // With an error code, a folder that does not exist gives an empty map instead of an exception.
    // The test of a failed extract into a new folder relies on this.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename();
        // Links are tested first because reading one would follow it and hide that it is a link.
        if (it->is_symlink()) {
            files[name] = "-> " + fs::read_symlink(it->path()).string();
            continue;
        }
        const auto bytes = clitest::ReadBytes(it->path());
        // The hash starts from this value, so an empty file is listed as "0 bytes,
        // 14695981039346656037". The multiplication wraps modulo 2^64, as unsigned arithmetic
        // does.
        uint64_t digest = 14695981039346656037u;  // FNV-1a
        for (const uint8_t byte : bytes) digest = (digest ^ byte) * 1099511628211u;
        files[name] = std::to_string(bytes.size()) + " bytes, " + std::to_string(digest);
    }
    return files;
}

// Drops lengths and digests, for comparing which files stand in a folder whatever they contain.
std::set<std::string> Names(const std::map<std::string, std::string>& files) {
    std::set<std::string> names;
    for (const auto& [name, digest] : files) names.insert(name);
    return names;
}

}  // namespace extracted

// A file size limit cuts the largest object file short: nothing of the
// failed extract stands under a final name, and an earlier extract in the
// folder is left exactly as it was, without temporaries beside it.
TEST_F(Commands, ExtractThatCannotWriteLeavesNothingHalfWritten) {
    const fs::path jpm = directory_ / "every.jpm";
    testsupport::WriteFile(jpm, EveryCoding().file.bytes);
    const fs::path earlier = directory_ / "earlier";
    ASSERT_EQ(Shell(kJpm + " extract " + jpm.string() + " -o " + earlier.string()).exitCode, 0);
    const auto before = extracted::Files(earlier);
    uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(earlier)) largest = std::max(largest, entry.file_size());
    // More than 2 keeps the halved limit at 1 byte or above.
    ASSERT_GT(largest, 2u);
    // Half the largest size guarantees that at least one file cannot be written whole, while
    // smaller ones may still succeed before it.
    const std::string limited = "prlimit --fsize=" + std::to_string(largest / 2) + " " + kJpm + " extract " +
                                jpm.string() + " -o ";

    const fs::path fresh = directory_ / "fresh";
    // By default a write past the file size limit ends a process with SIGXFSZ, so exit code 3
    // shows that the command reported the failure itself.
    EXPECT_EQ(Shell(limited + fresh.string()).exitCode, 3);
    // Passes whether the folder was never made or was left empty.
    EXPECT_EQ(extracted::Files(fresh), (std::map<std::string, std::string>{}));

    EXPECT_EQ(Shell(limited + earlier.string()).exitCode, 3);
    EXPECT_EQ(extracted::Files(earlier), before);
}

// A link planted at manifest.json or at an object's name is replaced by the
// file, and what it pointed to is left alone.
TEST_F(Commands, ExtractReplacesPlantedLinksAndDoesNotWriteThroughThem) {
    const fs::path jpm = directory_ / "every.jpm";
    testsupport::WriteFile(jpm, EveryCoding().file.bytes);
    const fs::path plain = directory_ / "plain";
    ASSERT_EQ(Shell(kJpm + " extract " + jpm.string() + " -o " + plain.string()).exitCode, 0);
    const auto expected = extracted::Files(plain);
    // The planted name has to be one that extract really writes; otherwise its link would never be
    // touched and the test would prove nothing.
    ASSERT_TRUE(expected.contains("page1-lobj0-obj0.j2k"));

    const fs::path planted = directory_ / "planted";
    fs::create_directories(planted);
    const std::vector<uint8_t> mine{'m', 'i', 'n', 'e'};
    for (const char* name : {"manifest.json", "page1-lobj0-obj0.j2k"}) {
        const fs::path victim = directory_ / ("victim-" + std::string(name));
        testsupport::WriteFile(victim, mine);
        // The victims lie outside the planted folder, so they do not show up in its snapshot.
        fs::create_symlink(victim, planted / name);
    }
    ASSERT_EQ(Shell(kJpm + " extract " + jpm.string() + " -o " + planted.string()).exitCode, 0);
    // A snapshot lists a link by its target, so a link left in place would already differ here, as
    // would a stray temporary file.
    EXPECT_EQ(extracted::Files(planted), expected);
    for (const char* name : {"manifest.json", "page1-lobj0-obj0.j2k"}) {
        EXPECT_FALSE(fs::is_symlink(planted / name)) << name;
        EXPECT_EQ(clitest::ReadBytes(directory_ / ("victim-" + std::string(name))), mine) << name;
    }
}

// Extracting again into a folder: the files the earlier manifest listed and
// the new one does not go; a file of the user's and names outside the
// folder that a manifest claims stay.
TEST_F(Commands, ExtractAgainLeavesOnlyTheNewFilesOfItsOwn) {
    const fs::path every = directory_ / "every.jpm", small = directory_ / "small.jpm";
    testsupport::WriteFile(every, EveryCoding().file.bytes);
    testsupport::WriteFile(small, RepeatedPageBox(3, 2).bytes);
    const fs::path alone = directory_ / "alone";
    ASSERT_EQ(Shell(kJpm + " extract " + small.string() + " -o " + alone.string()).exitCode, 0);
    auto expected = extracted::Names(extracted::Files(alone));
    // Three objects and the manifest: the second page repeats the first one's box and adds no
    // files.
    ASSERT_EQ(expected.size(), 4u);

    const fs::path reused = directory_ / "reused";
    ASSERT_EQ(Shell(kJpm + " extract " + every.string() + " -o " + reused.string()).exitCode, 0);
    ASSERT_GT(extracted::Files(reused).size(), 20u);
    testsupport::WriteFile(reused / "notes.txt", std::vector<uint8_t>{'n'});
    // The umask lasts only for this shell. It turns the usual 0666 of a new file into 0600, which
    // the permission check below expects, so the files must follow the user's umask rather than a
    // fixed mode.
    ASSERT_EQ(Shell("umask 077; " + kJpm + " extract " + small.string() + " -o " + reused.string()).exitCode, 0);
    expected.insert("notes.txt");
    EXPECT_EQ(extracted::Names(extracted::Files(reused)), expected);
    EXPECT_EQ(fs::status(reused / "page1-lobj2-obj0.pgm").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A manifest naming files outside its folder, or not plain names.
    const fs::path outside = directory_ / "outside.txt";
    testsupport::WriteFile(outside, std::vector<uint8_t>{'o'});
    const fs::path hostile = directory_ / "hostile";
    fs::create_directories(hostile / "sub");
    testsupport::WriteFile(hostile / "sub" / "inner.txt", std::vector<uint8_t>{'i'});
    // Four names that cleanup must not act on: a path climbing out of the folder, an absolute
    // path, a file inside a subfolder and a folder itself.
    const std::string text = R"({"pages": [{"layout_objects": [{"objects": [{"file": "../outside.txt"},
        {"file": ")" + outside.string() + R"("}, {"file": "sub/inner.txt"}, {"file": "sub"}]}]}], "metadata": []})";
    testsupport::WriteFile(hostile / "manifest.json", std::vector<uint8_t>(text.begin(), text.end()));
    // The odd manifest must not make the extract fail; its entries are passed over and the new
    // manifest takes its place.
    ASSERT_EQ(Shell(kJpm + " extract " + small.string() + " -o " + hostile.string()).exitCode, 0);
    EXPECT_EQ(clitest::ReadBytes(outside), std::vector<uint8_t>{'o'});
    EXPECT_EQ(clitest::ReadBytes(hostile / "sub" / "inner.txt"), std::vector<uint8_t>{'i'});
}

}  // namespace
