// SPDX-License-Identifier: MIT
// The built `jpm` on fixture files made with the test JPM writer: what it
// prints, what it writes and its exit codes.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <compare>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "Encoders.h"
#include "FaxPages.h"
#include "JpmWriter.h"
#include "ReadBack.h"
#include "StrictReaders.h"

// Runs the built command as a child process and checks its exit code, its two output streams and
// the files it leaves. SetUpTestSuite writes the fixture documents once per suite and keeps their
// source pixels in static members, while each test gets an empty output folder of its own. Jpm()
// spawns the command, and Decode() and the clitest readers turn its output back into images to
// compare with those pixels. Later suites derive from JpmCommand to add case tables, folder trees
// with JSON reports, and renders at other sizes that outside programs read back.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;
using clitest::Image;

// Every complaint of the strict readers fails the test, with the file named.
void ExpectStrictReadersTake(const fs::path& file, clitest::FileKind kind) {
    // ADD_FAILURE does not end the test, so one run shows the whole list of complaints.
    for (const auto& complaint : clitest::StrictReaderComplaints(file, kind))
        ADD_FAILURE() << file.filename() << ": " << complaint;
}

struct Outcome {
    // Stays negative when the command could not be started, which no real exit code can be.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Takes the bytes as they are, so binary output caught from standard output survives unchanged.
std::string Text(const fs::path& path) {
    const auto bytes = clitest::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Creates a fresh folder under the system's temporary folder, which follows TMPDIR, and returns
// its path. The caller has to remove it.
fs::path MakeScratch(const char* stem) {
    std::string name = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
    return name;
}

// Pixels of the fixture pages, as a reader of the output should see them.
Image Rgb(int width, int height) {
    // Samples run row by row with the channels interleaved. Each channel varies differently with x
    // and y, so swapped channels or axes show; pixel (2, 1) is 20, 15, 197.
    Image image{width, height, 3, 8, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.samples.insert(image.samples.end(), {uint8_t(x * 10), uint8_t(y * 15), uint8_t(200 - x - y)});
    return image;
}

// Gentle ramps in place of the steep steps of Rgb(), so that a shrunk page can be compared with
// block averages. At 160 x 120 the third channel runs from 99 to 167.
Image Smooth(int width, int height) {
    Image image{width, height, 3, 8, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.samples.insert(image.samples.end(), {uint8_t(x * 255 / width), uint8_t(y * 255 / height),
                                                       uint8_t(128 + (x - y) / 4)});
    return image;
}

// The seed shifts all levels, which gives pages of one size different content: with seed 17, pixel
// (1, 1) is 11 + 23 + 17 = 51.
Image Grey(int width, int height, int seed) {
    Image image{width, height, 1, 8, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.samples.push_back(uint8_t((x * 11 + y * 23 + seed) % 256));
    return image;
}

// Samples are stored as whole bytes, 0 for black and 255 for white, though the depth is 1. Black
// falls on diagonals three pixels apart, so a shift by one row or column shows.
Image Bilevel(int width, int height) {
    Image image{width, height, 1, 1, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.samples.push_back((x + y) % 3 == 0 ? 0 : 255);
    return image;
}

ts::ObjectSpec J2kObject(const Image& image) {
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{uint32_t(image.width), uint32_t(image.height),
                                             uint16_t(image.channels), 7, 7};
    // In JPEG 2000 the enumerated colour spaces 16 and 17 are sRGB and greyscale, so the value has
    // to follow the number of channels.
    object.colour = ts::ColourSpecSpec{1, image.channels == 3 ? 16u : 17u, {}};
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(image.samples), image.width, image.height,
                                      uint16_t(image.channels), 8);
    return object;
}

// Uncompressed bilevel data: packed rows, a set bit for black.
ts::ObjectSpec BilevelObject(const Image& image) {
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{uint32_t(image.width), uint32_t(image.height), 1, 0, 0};
    // Rows are padded to whole bytes: a width of 35 takes (35 + 7) / 8 = 5 bytes.
    const size_t rowBytes = (size_t(image.width) + 7) / 8;
    // Starting from zero makes everything white, padding included; the loop sets bits for black
    // pixels alone, the leftmost pixel in the highest bit.
    object.codestream.assign(rowBytes * image.height, 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.samples[size_t(y) * image.width + x] == 0)
                object.codestream[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return object;
}

// Places one image at its own pixel size. The id defaults to 1; the stamped fixture passes 0 for
// the layout object that holds its thumbnail.
ts::LayoutObjectSpec Layout(const Image& image, ts::ObjectSpec object, uint16_t id = 1) {
    return {.id = id, .width = uint32_t(image.width), .height = uint32_t(image.height),
            .style = 1, .objects = {std::move(object)}};
}

// Page and image have the same size, so a render at full size gives the source pixels back one for
// one and tests can compare them for equality.
ts::PageSpec PageOf(const Image& image, ts::ObjectSpec object) {
    return {.width = uint32_t(image.width), .height = uint32_t(image.height),
            .layoutObjects = {Layout(image, std::move(object))}};
}

class JpmCommand : public testing::Test {
protected:
    // Runs once for each suite, the derived ones included, and refills the static members. Tests
    // share these files, so a test that adds to the folder should remove what it added.
    static void SetUpTestSuite() {
        fixtures_ = MakeScratch("jpm-cli-fixtures");
        // One colour, one grey and one bilevel page, in this order; many expectations below rely
        // on it. The width of 35 is no multiple of 8, so bilevel rows end in a part byte.
        pages_ = {Rgb(24, 16), Grey(20, 10, 5), Bilevel(35, 9)};

        ts::DocumentSpec three;
        three.pages = {PageOf(pages_[0], J2kObject(pages_[0])), PageOf(pages_[1], J2kObject(pages_[1])),
                       PageOf(pages_[2], BilevelObject(pages_[2]))};
        const ts::JpmFile threeFile = ts::BuildJpm(three);
        ts::WriteFile(Fixture("three.jpm"), threeFile.bytes);

        thumbnail_ = Grey(12, 8, 40);
        const Image picture = Rgb(30, 20);
        ts::PageSpec stampedPage = PageOf(picture, J2kObject(picture));
        stampedPage.type = 3;
        // The thumbnail goes in front of the page's own layout object. Its 12 x 8 grey pixels
        // differ from the 30 x 20 colour page in size and channels, so a test can tell which of
        // the two it was given.
        stampedPage.layoutObjects.insert(stampedPage.layoutObjects.begin(),
                                         Layout(thumbnail_, J2kObject(thumbnail_), 0));
        ts::DocumentSpec stamped;
        stamped.pages = {stampedPage};
        ts::WriteFile(Fixture("stamped.jpm"), ts::BuildJpm(stamped).bytes);

        // Eight pages of 1024 x 1024 grey, each rendered in about 3 MiB.
        ts::DocumentSpec heavy;
        for (int page = 0; page < 8; ++page) {
            const Image grey = Grey(1024, 1024, page);
            ts::ObjectSpec object;
            object.imageHeader = ts::ImageHeaderSpec{1024, 1024, 1, 7, 0};
            object.colour = ts::ColourSpecSpec{1, 17u, {}};
            // The samples go in uncompressed, so the object's data is as large as the page's
            // pixels: 1 MiB for each page.
            object.codestream = grey.samples;
            heavy.pages.push_back(PageOf(grey, std::move(object)));
        }
        ts::WriteFile(Fixture("heavy.jpm"), ts::BuildJpm(heavy).bytes);

        // Page 2's codestream locator points at the signature box.
        ts::DocumentSpec broken;
        ts::ObjectSpec misplaced = J2kObject(pages_[1]);
        // The image data itself is sound and only its location is wrong, so the failure comes when
        // page 2 is rendered, while page 1 stays readable.
        misplaced.codestreamOffset = 0;
        broken.pages = {PageOf(pages_[1], J2kObject(pages_[1])), PageOf(pages_[1], misplaced)};
        ts::WriteFile(Fixture("broken.jpm"), ts::BuildJpm(broken).bytes);

        // Pages the toolkit cannot hold: no pixels at all, and wider than any bitmap.
        ts::DocumentSpec sizeless;
        sizeless.pages = {ts::PageSpec{.width = 0, .height = 0}, ts::PageSpec{.width = 70000, .height = 2}};
        ts::WriteFile(Fixture("sizeless.jpm"), ts::BuildJpm(sizeless).bytes);

        // Page 1 captured at 300 dpi; page 2 displayed at 200 dpi across and
        // 100 down, over a capture resolution of 600.
        ts::DocumentSpec dpi;
        dpi.pages = {PageOf(pages_[1], J2kObject(pages_[1])), PageOf(pages_[0], J2kObject(pages_[0]))};
        // Each axis is a fraction times a power of ten, in pixels per metre: 30000 / 254 x 100 is
        // about 11811, which is 300 dpi.
        dpi.pages[0].captureResolution = ts::ResolutionSpec{30000, 254, 30000, 254, 2, 2};
        dpi.pages[1].captureResolution = ts::ResolutionSpec{60000, 254, 60000, 254, 2, 2};
        // The vertical value comes first: 3937 pixels per metre is 100 dpi down and 7874 is 200
        // dpi across. Unequal axes expose a swap, and the capture value of 600 dpi shows which
        // resolution was taken.
        dpi.pages[1].displayResolution = ts::ResolutionSpec{3937, 1, 7874, 1, 0, 0};
        ts::WriteFile(Fixture("dpi.jpm"), ts::BuildJpm(dpi).bytes);

        // Twelve small grey pages that differ in content.
        ts::DocumentSpec twelve;
        for (int page = 1; page <= 12; ++page) {
            // The seed 17 x page is repeated in the tests, which rebuild the expected page from
            // its number alone.
            const Image grey = Grey(6, 4, page * 17);
            twelve.pages.push_back(PageOf(grey, J2kObject(grey)));
        }
        ts::WriteFile(Fixture("twelve.jpm"), ts::BuildJpm(twelve).bytes);

        // JPEG 2000 images that are no JPM documents: JP2, JPX, a bare
        // codestream; and a JP2-branded file that lists "jpm " among its
        // compatible brands but has no compound header, which is ours.
        const Image small = Grey(8, 8, 3);
        const std::vector<uint8_t> codestream = ts::EncodeJ2k(std::span<const uint8_t>(small.samples), 8, 8, 1, 8);
        // Builds a minimal boxed file around one codestream: signature, file type with the given
        // brand, image header, data. The compatible list is a run of four-character codes, so "jpx
        // jp2 " holds two.
        const auto jpeg2000 = [&](const std::string& brand, const std::string& compatible) {
            ts::Box root;
            root.children.push_back(ts::RawBox("jP  ", {0x0D, 0x0A, 0x87, 0x0A}));
            std::vector<uint8_t> fileType(brand.begin(), brand.end());
            // Four zero bytes of minor version stand between the brand and the compatible list.
            fileType.insert(fileType.end(), {0, 0, 0, 0});
            fileType.insert(fileType.end(), compatible.begin(), compatible.end());
            root.children.push_back(ts::RawBox("ftyp", fileType));
            ts::Box header = ts::RawBox("jp2h");
            // Height and width of 8, one component, then the coded depth: 7 stands for 8 bits, as
            // the field holds the depth less one.
            header.children.push_back(ts::RawBox("ihdr", {0, 0, 0, 8, 0, 0, 0, 8, 0, 1, 7, 7, 0, 0}));
            root.children.push_back(header);
            root.children.push_back(ts::RawBox("jp2c", codestream));
            return ts::Serialise(root).bytes;
        };
        ts::WriteFile(Fixture("image.jp2"), jpeg2000("jp2 ", "jp2 "));
        ts::WriteFile(Fixture("image.jpx"), jpeg2000("jpx ", "jpx jp2 "));
        ts::WriteFile(Fixture("image.j2c"), codestream);
        ts::WriteFile(Fixture("headless.jpm"), jpeg2000("jp2 ", "jp2 jpm "));

        // Objects whose data their decoder refuses: a JPEG 2000 codestream
        // cut after its first 40 bytes, and uncompressed rows a byte short.
        ts::ObjectSpec cut = J2kObject(pages_[1]);
        // The header boxes still describe a whole 20 x 10 image, so the page can be described and
        // fails only when its data is decoded.
        cut.codestream.resize(40);
        ts::ObjectSpec shortRows = BilevelObject(pages_[2]);
        // Nine rows of 5 bytes make 45; one less leaves the 44 bytes that the error message is
        // expected to name.
        shortRows.codestream.pop_back();
        ts::DocumentSpec undecodable;
        undecodable.pages = {PageOf(pages_[1], cut), PageOf(pages_[2], shortRows)};
        ts::WriteFile(Fixture("undecodable.jpm"), ts::BuildJpm(undecodable).bytes);
        // The stamped page without signature and file-type boxes: the stamp
        // path reads it, identification does not.
        stamped.signature = false;
        stamped.fileType = false;
        ts::WriteFile(Fixture("unidentified.jpm"), ts::BuildJpm(stamped).bytes);

        // Three pages held, 300,000 declared.
        three.pageCount = 300000;
        ts::WriteFile(Fixture("declared.jpm"), ts::BuildJpm(three).bytes);
        // The largest count: read as signed, it names page -1.
        three.pageCount = 0xFFFFFFFFu;
        ts::WriteFile(Fixture("declared-most.jpm"), ts::BuildJpm(three).bytes);

        // A page of the largest unsigned size.
        ts::DocumentSpec widest;
        // The page has no layout objects, so the size by itself must be enough to refuse it.
        widest.pages = {ts::PageSpec{.width = 0xFFFFFFFFu, .height = 0xFFFFFFFFu}};
        ts::WriteFile(Fixture("widest.jpm"), ts::BuildJpm(widest).bytes);

        // A 300 dpi page of smooth colour, for renders at other sizes.
        smooth_ = Smooth(160, 120);
        ts::DocumentSpec smooth;
        smooth.pages = {PageOf(smooth_, J2kObject(smooth_))};
        // 300 dpi makes the size arithmetic whole: 75 dpi is a quarter and gives 40 x 30.
        smooth.pages[0].captureResolution = ts::ResolutionSpec{30000, 254, 30000, 254, 2, 2};
        ts::WriteFile(Fixture("smooth.jpm"), ts::BuildJpm(smooth).bytes);
        ts::WriteFile(Fixture("fax.jpm"), ts::BuildJpm(ts::FaxDocument()).bytes);

        const std::string notJpm = "plain text, not a compound image\n";
        ts::WriteFile(Fixture("text.bin"), std::span(reinterpret_cast<const uint8_t*>(notJpm.data()), notJpm.size()));
    }

    // Runs after the last test of each suite, so the next suite builds the fixtures anew.
    static void TearDownTestSuite() { fs::remove_all(fixtures_); }

    void SetUp() override { output_ = MakeScratch("jpm-cli-output"); }
    void TearDown() override { fs::remove_all(output_); }

    static std::string Fixture(const std::string& name) { return (fixtures_ / name).string(); }
    std::string Output(const std::string& name) const { return (output_ / name).string(); }

    // Lists the direct entries of the output folder, hidden files and subfolders too. A set makes
    // the comparison independent of directory order, and a leftover temporary file shows up as an
    // extra name.
    std::set<std::string> OutputNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(output_)) names.insert(entry.path().filename());
        return names;
    }

    // Runs the command; stdout goes to `stdoutPath` when given. A run that
    // has not ended after 20 s is killed and reported as exit code -2.
    Outcome Jpm(std::vector<std::string> arguments, const fs::path& stdoutPath = {},
                const fs::path& stdinPath = {}) const {
        // Without a path of its own, standard output is caught in a hidden file inside the output
        // folder. That file is removed before returning, so OutputNames() does not see it.
        const fs::path out = stdoutPath.empty() ? output_ / ".stdout" : stdoutPath;
        const fs::path err = output_ / ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both streams go to files rather than pipes, so the child cannot stall on a full pipe
        // while the test waits for it.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!stdinPath.empty()) posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        // The program's own path has to come first, as argument zero.
        arguments.insert(arguments.begin(), JPM_COMMAND);
        std::vector<char*> argv;
        // These pointers refer to the strings in `arguments`, which must not change between here
        // and the spawn. The list ends with a null pointer, as the call requires.
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        Outcome run;
        // The child receives the current environment, so a variable set by a test, such as TMPDIR,
        // reaches the command.
        if (posix_spawn(&child, JPM_COMMAND, &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            int waited = 0;
            while ((waited = waitpid(child, &status, WNOHANG)) == 0 && run.exitCode > -200) {
                usleep(10000);
                --run.exitCode;
            }
            // Zero means that the child is still running. After the kill it is waited for, so no
            // dead process is left behind.
            if (waited == 0) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                run.exitCode = -2;
            } else {
                // A death by signal becomes 128 plus the signal number, as shells report it, and
                // so cannot pass for one of the command's small exit codes.
                run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        posix_spawn_file_actions_destroy(&actions);
        // With a path given, `out` stays empty. The path may be a device such as /dev/full, which
        // must be neither read nor removed.
        if (stdoutPath.empty()) run.out = Text(out);
        run.err = Text(err);
        if (stdoutPath.empty()) fs::remove(out);
        fs::remove(err);
        return run;
    }

    // Chooses the reader by extension and takes anything but .pnm for PNG. From a PNM stream it
    // returns the first image; at() throws if there is none.
    static Image Decode(const fs::path& path) {
        const auto bytes = clitest::ReadBytes(path);
        if (path.extension() == ".pnm") return clitest::DecodePnmStream(bytes).at(0);
        return clitest::DecodePng(bytes);
    }

    static inline fs::path fixtures_;
    static inline std::vector<Image> pages_;  // of three.jpm
    static inline Image thumbnail_;           // of stamped.jpm
    static inline Image smooth_;              // of smooth.jpm
    // Set anew for each test, unlike the static fixtures, so files written by one test cannot
    // satisfy another.
    fs::path output_;
};

TEST_F(JpmCommand, InfoDescribesEachFile) {
    const Outcome run = Jpm({"info", Fixture("three.jpm"), Fixture("stamped.jpm")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // These documents carry no resolution of their own, and the expected text shows 150 x 150 dpi
    // for them. stamped.jpm is described by its 30 x 20 colour page, not by its thumbnail.
    EXPECT_EQ(run.out, Fixture("three.jpm") +
                           ": JPM, 3 pages; page 1: 24 x 16, 24 bits per pixel, 150 x 150 dpi\n" +
                           Fixture("stamped.jpm") +
                           ": JPM, 1 page; page 1: 30 x 20, 24 bits per pixel, 150 x 150 dpi\n");
    EXPECT_EQ(run.err, "");

    const Outcome third = Jpm({"info", "--page", "3", Fixture("three.jpm")});
    EXPECT_EQ(third.out, Fixture("three.jpm") + ": JPM, 3 pages; page 3: 35 x 9, 1 bits per pixel, 150 x 150 dpi\n");
}

TEST_F(JpmCommand, InfoGoesOnPastAFailingFile) {
    // The good file stands between two bad ones: its line must still be printed after the first
    // failure, and the last failure must still be reported after it.
    const Outcome run = Jpm({"info", Fixture("text.bin"), Fixture("three.jpm"), Fixture("absent.jpm")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, Fixture("three.jpm") + ": JPM, 3 pages; page 1: 24 x 16, 24 bits per pixel, 150 x 150 dpi\n");
    EXPECT_EQ(run.err, "jpm: " + Fixture("text.bin") + ": not a JPM file [-9]\njpm: " + Fixture("absent.jpm") +
                           ": cannot open file: no such file [-14]\n");

    // The byte FF cannot occur in UTF-8. The message has to repeat it unchanged, not replace it or
    // fail on it.
    const Outcome badName = Jpm({"info", Fixture("bad\xFFname.jpm")});
    EXPECT_EQ(badName.exitCode, 1);
    EXPECT_EQ(badName.err, "jpm: " + Fixture("bad\xFFname.jpm") + ": cannot open file: no such file [-14]\n");

    const Outcome beyond = Jpm({"info", "--page", "4", Fixture("three.jpm")});
    EXPECT_EQ(beyond.exitCode, 1);
    // The message names the page asked for and the number the file has.
    EXPECT_EQ(beyond.err, "jpm: " + Fixture("three.jpm") + ": page 4 not found; the file has 3 pages [-310]\n");
}

// A name that is not UTF-8 opens, and comes back as given: the same bytes in
// messages, each undecodable byte as \udcXX in JSON.
TEST_F(JpmCommand, NamesAreBytes) {
    // E9 and C3 both open a longer UTF-8 sequence, but a space and a dot follow them, so neither
    // can be decoded.
    const std::string latin1 = Fixture("caf\xE9 \xC3.jpm");
    fs::copy_file(Fixture("three.jpm"), latin1, fs::copy_options::overwrite_existing);
    const Outcome info = Jpm({"info", latin1});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, latin1 + ": JPM, 3 pages; page 1: 24 x 16, 24 bits per pixel, 150 x 150 dpi\n");

    // The second file does not exist: an error entry has to escape its name in the same way as a
    // good one.
    const Outcome json = Jpm({"info", "--json", latin1, Fixture("\xFF.jpm")});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_NE(json.out.find("{\"file\": \"" + Fixture("caf\\udce9 \\udcc3.jpm") + "\", \"format\": \"JPM\""),
              std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"file\": \"" + Fixture("\\udcff.jpm") + "\", \"error\""), std::string::npos)
        << json.out;

    const Outcome render = Jpm({"render", latin1, "--pages", "2", "-o", (output_ / "p\xE9.png").string()});
    EXPECT_EQ(render.exitCode, 0) << render.err;
    EXPECT_TRUE(fs::exists(output_ / "p\xE9.png"));
    // The copy sits in the shared fixture folder and is taken out again, as other tests read that
    // folder.
    fs::remove(latin1);
}

TEST_F(JpmCommand, InfoAsJson) {
    const Outcome run = Jpm({"info", "--json", "--page", "2", Fixture("three.jpm"), Fixture("text.bin")});
    EXPECT_EQ(run.exitCode, 1);
    // A failing file gets an entry in the same array, with its status and message there. This pins
    // the whole text, so a changed key order or spacing fails too.
    EXPECT_EQ(run.out, "[\n  {\"file\": \"" + Fixture("three.jpm") +
                           "\", \"format\": \"JPM\", \"page_count\": 3, \"page\": {\"number\": 2, \"width\": 20, "
                           "\"height\": 10, \"bits_per_pixel\": 8, \"x_resolution\": 150, \"y_resolution\": 150, "
                           "\"compression\": \"Compressed\"}},\n  {\"file\": \"" +
                           Fixture("text.bin") + "\", \"error\": {\"status\": -9, \"message\": \"not a JPM file\"}}\n]\n");
}

TEST_F(JpmCommand, ThePagesResolutionReachesInfoAndEveryFormat) {
    const Outcome text = Jpm({"info", Fixture("dpi.jpm")});
    EXPECT_EQ(text.out, Fixture("dpi.jpm") + ": JPM, 2 pages; page 1: 20 x 10, 8 bits per pixel, 300 x 300 dpi\n");
    const Outcome json = Jpm({"info", "--json", "--page", "2", Fixture("dpi.jpm")});
    // Page 2 must report its display resolution of 200 x 100 rather than the 600 dpi it was
    // captured at.
    EXPECT_NE(json.out.find("\"x_resolution\": 200, \"y_resolution\": 100,"), std::string::npos) << json.out;

    ASSERT_EQ(Jpm({"render", Fixture("dpi.jpm"), "-o", Output("r-%d.png")}).exitCode, 0);
    // 300, 200 and 100 dpi are 11811, 7874 and 3937 pixels per metre.
    EXPECT_EQ(clitest::ReadPngDensity(clitest::ReadBytes(output_ / "r-1.png")), (clitest::PngDensity{11811, 11811, 1}));
    EXPECT_EQ(clitest::ReadPngDensity(clitest::ReadBytes(output_ / "r-2.png")), (clitest::PngDensity{7874, 3937, 1}));
    EXPECT_EQ(Decode(output_ / "r-2.png"), pages_[0]);

    ASSERT_EQ(Jpm({"render", Fixture("dpi.jpm"), "-o", Output("r.tif")}).exitCode, 0);
    const auto tags = clitest::ReadTiffTags(output_ / "r.tif");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].resolutionUnit, RESUNIT_INCH);
    // TIFF can store dots per inch directly, so exact values are expected here, not ones rounded
    // through metres.
    EXPECT_EQ(tags[0].xResolution, 300.0f);
    EXPECT_EQ(tags[0].yResolution, 300.0f);
    EXPECT_EQ(tags[1].resolutionUnit, RESUNIT_INCH);
    EXPECT_EQ(tags[1].xResolution, 200.0f);
    EXPECT_EQ(tags[1].yResolution, 100.0f);
}

TEST_F(JpmCommand, PageNumbersHaveTheDigitsOfThePageCount) {
    // A pattern with %d and a plain name have to give the same file names: the plain name gains a
    // dash and the number before its extension.
    for (const char* output : {"page-%d.png", "page.png"}) {
        ASSERT_EQ(Jpm({"render", Fixture("twelve.jpm"), "-o", Output(output)}).exitCode, 0) << output;
        std::set<std::string> expected;
        for (int page = 1; page <= 12; ++page) {
            // With twelve pages each number has two digits, so names sort in page order.
            const std::string name = (page < 10 ? "page-0" : "page-") + std::to_string(page) + ".png";
            expected.insert(name);
            EXPECT_EQ(Decode(output_ / name), Grey(6, 4, page * 17)) << name;
        }
        EXPECT_EQ(OutputNames(), expected) << output;
        // Cleared before the second round, or files of the first would satisfy it.
        for (const auto& name : expected) fs::remove(output_ / name);
    }
    // One page takes the pattern too.
    ASSERT_EQ(Jpm({"render", Fixture("twelve.jpm"), "--pages", "7", "-o", Output("bal%d.png")}).exitCode, 0);
    // The width comes from the twelve pages of the file, not from the single page chosen, so page
    // 7 is 07.
    EXPECT_EQ(OutputNames(), std::set<std::string>{"bal07.png"});
    EXPECT_EQ(Decode(output_ / "bal07.png"), Grey(6, 4, 7 * 17));
}

TEST_F(JpmCommand, AJpeg2000ImageIsNamedForWhatItIs) {
    // A boxed JP2, a JPX and a bare codestream start differently, yet get the same words, from
    // info and from render alike.
    for (const char* name : {"image.jp2", "image.jpx", "image.j2c"}) {
        const Outcome info = Jpm({"info", Fixture(name)});
        EXPECT_EQ(info.exitCode, 1) << name;
        EXPECT_TRUE(info.err.starts_with("jpm: " + Fixture(name) + ": a JPEG 2000 image, not a JPM document ["))
            << info.err;
        const Outcome render = Jpm({"render", Fixture(name), "-o", Output("x.png")});
        EXPECT_EQ(render.exitCode, 1) << name;
        EXPECT_NE(render.err.find(": a JPEG 2000 image, not a JPM document ["), std::string::npos) << render.err;
    }
    const Outcome headless = Jpm({"info", Fixture("headless.jpm")});
    EXPECT_EQ(headless.exitCode, 1);
    // Listing "jpm " as a compatible brand is enough to be taken for a JPM document, so the
    // failure is about the content, not about the kind of file.
    EXPECT_EQ(headless.err, "jpm: " + Fixture("headless.jpm") + ": file is truncated [-7]\n");
}

TEST_F(JpmCommand, AnObjectThatCannotBeDecodedIsDescribed) {
    // Each message names the page, the coding and the number of data bytes. What follows the colon
    // is the decoder's own text and is left unchecked.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"1", "page 1: an object of the page could not be decoded (JPEG 2000, 40 bytes): "},
        {"2", "page 2: an object of the page could not be decoded (uncompressed, 44 bytes): "},
    };
    for (const auto& [page, text] : cases) {
        const Outcome run = Jpm({"render", Fixture("undecodable.jpm"), "--pages", page, "-o", Output("u.png")});
        EXPECT_EQ(run.exitCode, 1) << page;
        EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    }
    EXPECT_TRUE(OutputNames().empty());
}

TEST_F(JpmCommand, AnUnknownCommandGetsTheNearestNamed) {
    // "rendr" lacks one letter of render, near enough for a suggestion; "bogus" resembles no
    // command and gets the whole list.
    const Outcome typo = Jpm({"rendr", Fixture("three.jpm"), "-o", Output("x.png")});
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_EQ(typo.err, "jpm: unknown command 'rendr'; did you mean 'render'?\n");
    const Outcome far = Jpm({"bogus"});
    EXPECT_EQ(far.exitCode, 2);
    EXPECT_EQ(far.err, "jpm: unknown command 'bogus'; the commands are info, render, stamp, thumbnail, pdf, extract, check, serve\n");
    EXPECT_TRUE(OutputNames().empty());
}

TEST_F(JpmCommand, UsageErrorsExitTwo) {
    const std::string three = Fixture("three.jpm");
    // Each line breaks one rule, among them: page numbers start at 1, ranges run upwards, standard
    // output needs a format and does not take PNG, 12 is no compression level, --dpi excludes
    // --width, and thumbnail needs its size.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"bogus"},
        {"info"},
        {"info", "--page", "0", three},
        {"render", three},
        {"render", three, "-o", "-"},
        {"render", three, "-o", Output("x.gif")},
        {"render", three, "--pages", "3-1", "-o", Output("x.png")},
        {"render", three, "-o", "-", "--format", "png"},
        {"render", three, "-o", Output("p%x.png")},
        {"render", three, "-o", Output("x.png"), "--compression", "12"},
        {"render", three, "-o", Output("x.png"), "--dpi", "75", "--width", "10"},
        {"render", three, "-o", Output("x.png"), "--dpi", "0"},
        {"thumbnail", three, Output("t.png")},
    };
    for (const auto& arguments : cases) {
        const Outcome run = Jpm(arguments);
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(arguments) << run.err;
    }
    // A usage error has to be found before an output file is created.
    EXPECT_TRUE(OutputNames().empty());
    for (const char* asked : {"--help", "--version"}) EXPECT_EQ(Jpm({asked}).exitCode, 0) << asked;
}

// One choice of pages, the output name given, and the files that must come out of it.
struct SelectionCase {
    const char* pages;
    const char* output;
    std::map<std::string, int> files;  // name -> page of three.jpm
};

// Adds no state; deriving from JpmCommand is what gives the cases the fixtures and the runner.
class RenderSelection : public JpmCommand, public testing::WithParamInterface<SelectionCase> {};

TEST_P(RenderSelection, WritesThePagesNamed) {
    const SelectionCase& c = GetParam();
    const Outcome run = Jpm({"render", Fixture("three.jpm"), "--pages", c.pages, "-o", Output(c.output)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Standard error goes to a file here, so a progress display would show up as text.
    EXPECT_EQ(run.err, "");  // no terminal, no progress
    std::set<std::string> expected;
    for (const auto& [name, page] : c.files) expected.insert(name);
    // Comparing the whole folder catches extra files as well as missing ones.
    EXPECT_EQ(OutputNames(), expected);
    // Pages count from 1 and the vector from 0, hence the minus one.
    for (const auto& [name, page] : c.files) EXPECT_EQ(Decode(output_ / name), pages_[page - 1]) << name;
}

// A single page keeps the plain name it was given, while several pages get numbers. %02d asks for
// two digits although the file has three pages, and "2-" runs to the last page.
INSTANTIATE_TEST_SUITE_P(
    Pages, RenderSelection,
    testing::Values(SelectionCase{"2", "one.png", {{"one.png", 2}}},
                    SelectionCase{"3", "bits.pnm", {{"bits.pnm", 3}}},
                    SelectionCase{"1,3", "p-%02d.png", {{"p-01.png", 1}, {"p-03.png", 3}}},
                    SelectionCase{"2-", "x.pnm", {{"x-2.pnm", 2}, {"x-3.pnm", 3}}},
                    SelectionCase{"all", "all.png", {{"all-1.png", 1}, {"all-2.png", 2}, {"all-3.png", 3}}}));

TEST_F(JpmCommand, ParallelJobsWriteTheSamePages) {
    // Three jobs finish in no fixed order, so this checks that each file name still goes with its
    // own page.
    const Outcome run = Jpm({"render", Fixture("three.jpm"), "--jobs", "3", "--threads", "2", "-o", Output("j%d.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(OutputNames(), (std::set<std::string>{"j1.png", "j2.png", "j3.png"}));
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(Decode(output_ / ("j" + std::to_string(page) + ".png")), pages_[page - 1]) << page;
}

// Each job reads its own document under its own budget: a budget that one
// page fits renders every page whatever the number of jobs.
TEST_F(JpmCommand, EveryJobHasTheWholeBudget) {
    // A budget shared among the jobs would fail at 2 or 4 jobs: two pages of about 3 MiB do not
    // fit into 4 MiB together.
    for (const char* jobs : {"1", "2", "4"}) {
        const Outcome run = Jpm({"render", "-q", Fixture("heavy.jpm"), "--max-memory", "4M", "--jobs", jobs,
                                 "--threads", "1", "-o", Output("h%d.pnm")});
        EXPECT_EQ(run.exitCode, 0) << "--jobs " << jobs << ": " << run.err;
        EXPECT_EQ(OutputNames().size(), 8u) << "--jobs " << jobs;
        // h8 is the eighth page, which was built with seed 7 because the fixture counts from 0.
        EXPECT_EQ(Decode(output_ / "h8.pnm"), Grey(1024, 1024, 7)) << "--jobs " << jobs;
        for (const auto& entry : fs::directory_iterator(output_)) fs::remove(entry.path());
    }
}

TEST_F(JpmCommand, SeveralPagesIntoOneTiff) {
    const Outcome run = Jpm({"render", Fixture("three.jpm"), "-o", Output("doc.tif")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(OutputNames(), std::set<std::string>{"doc.tif"});
    // Comparing the whole vector checks the number and the order of the pages along with their
    // pixels.
    EXPECT_EQ(clitest::DecodeTiffPages(output_ / "doc.tif"), pages_);
    ExpectStrictReadersTake(output_ / "doc.tif", clitest::FileKind::Tiff);
    const auto tags = clitest::ReadTiffTags(output_ / "doc.tif");
    ASSERT_EQ(tags.size(), 3u);
    for (uint16_t index = 0; index < 3; ++index) {
        EXPECT_TRUE(tags[index].hasPageNumber) << index;
        // TIFF's page number tag counts from 0 and carries the total beside it.
        EXPECT_EQ(tags[index].pageIndex, index);
        EXPECT_EQ(tags[index].pageTotal, 3);
    }
}

// An empty compression name stands for leaving the option out.
struct TiffCodingCase {
    const char* compression;
    std::vector<uint16_t> codings;  // of pages 1 (colour), 2 (grey), 3 (bilevel)
};

class TiffCodings : public JpmCommand, public testing::WithParamInterface<TiffCodingCase> {};

TEST_P(TiffCodings, CodeEveryPageAndKeepItsPixels) {
    std::vector<std::string> arguments{"render", Fixture("three.jpm"), "-o", Output("c.tif")};
    if (*GetParam().compression) arguments.insert(arguments.end(), {"--compression", GetParam().compression});
    const Outcome run = Jpm(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<uint16_t> codings;
    // The codings are read back from the tags, so the test sees what was stored and not what was
    // asked for.
    for (const auto& tags : clitest::ReadTiffTags(output_ / "c.tif")) codings.push_back(tags.compression);
    EXPECT_EQ(codings, GetParam().codings);
    // Whichever coding is used, the pixels must come back unchanged, so a lossy one would fail.
    EXPECT_EQ(clitest::DecodeTiffPages(output_ / "c.tif"), pages_);
    ExpectStrictReadersTake(output_ / "c.tif", clitest::FileKind::Tiff);
}

// By default, and with a bare level, bilevel pages get Group 4 and the others deflate. A coding
// given by name applies to the three pages alike, so "deflate" takes the bilevel page too.
INSTANTIATE_TEST_SUITE_P(
    Names, TiffCodings,
    testing::Values(
        TiffCodingCase{"", {COMPRESSION_ADOBE_DEFLATE, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_CCITTFAX4}},
        TiffCodingCase{"7", {COMPRESSION_ADOBE_DEFLATE, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_CCITTFAX4}},
        TiffCodingCase{"none", {COMPRESSION_NONE, COMPRESSION_NONE, COMPRESSION_NONE}},
        TiffCodingCase{"LZW", {COMPRESSION_LZW, COMPRESSION_LZW, COMPRESSION_LZW}},
        TiffCodingCase{"deflate", {COMPRESSION_ADOBE_DEFLATE, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_ADOBE_DEFLATE}}),
    [](const testing::TestParamInfo<TiffCodingCase>& param) {
        // Test names may not be empty, so the case without an option needs a word of its own.
        return *param.param.compression ? std::string(param.param.compression) : std::string("Default");
    });

// Colour, grey and bilevel pages at the default level and at every other.
TEST_F(JpmCommand, PngsAtEveryLevelAreValid) {
    // The level is part of the file name, so the rounds do not overwrite each other; the default
    // gives l-1.png.
    for (const std::string level : {"", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
        std::vector<std::string> arguments{"render", Fixture("three.jpm"), "-o", Output("l" + level + "-%d.png")};
        if (!level.empty()) arguments.insert(arguments.end(), {"--compression", level});
        const Outcome run = Jpm(arguments);
        ASSERT_EQ(run.exitCode, 0) << level << run.err;
        for (int page = 1; page <= 3; ++page) {
            const auto file = output_ / ("l" + level + "-" + std::to_string(page) + ".png");
            EXPECT_EQ(Decode(file), pages_[size_t(page - 1)]) << file;
            ExpectStrictReadersTake(file, clitest::FileKind::Png);
        }
    }
}

TEST_F(JpmCommand, G4IsForBilevelPagesOnly) {
    const Outcome bilevel = Jpm({"render", Fixture("three.jpm"), "--pages", "3", "--compression", "g4",
                                 "-o", Output("g4.tif")});
    ASSERT_EQ(bilevel.exitCode, 0) << bilevel.err;
    EXPECT_EQ(clitest::ReadTiffTags(output_ / "g4.tif").at(0).compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(clitest::DecodeTiffPages(output_ / "g4.tif"), std::vector<Image>{pages_[2]});

    // Page 3 could be coded and comes first; page 2 then cannot. The output must not appear with
    // page 3 alone in it.
    const Outcome grey = Jpm({"render", Fixture("three.jpm"), "--pages", "3,2", "--compression", "g4",
                              "-o", Output("grey.tif")});
    EXPECT_EQ(grey.exitCode, 2);
    EXPECT_EQ(grey.err, "jpm: " + Fixture("three.jpm") +
                            ": page 2 is not bilevel; --compression g4 takes bilevel pages only\n");
    // LZW is a TIFF coding, so asking for it with a .png name is a usage error and not something
    // to ignore.
    const Outcome png = Jpm({"render", Fixture("three.jpm"), "--compression", "lzw", "-o", Output("l.png")});
    EXPECT_EQ(png.exitCode, 2);
    EXPECT_NE(png.err.find("are for TIFF"), std::string::npos) << png.err;
    EXPECT_EQ(OutputNames(), std::set<std::string>{"g4.tif"});
}

// Strips hold as many whole rows as fit in 256 KiB, not one row each: two
// strips for 300 KB of rows, the second shorter.
TEST_F(JpmCommand, TiffStripsHoldAbout256KiB) {
    // 300 bytes a row and 1000 rows make 300,000 bytes, a little more than one strip of 262,144.
    const Image large = Grey(300, 1000, 9);
    ts::DocumentSpec spec;
    spec.pages = {PageOf(large, J2kObject(large))};
    ts::WriteFile(output_ / "large.jpm", ts::BuildJpm(spec).bytes);
    ASSERT_EQ(Jpm({"render", (output_ / "large.jpm").string(), "-o", Output("large.tif")}).exitCode, 0);
    const auto tags = clitest::ReadTiffTags(output_ / "large.tif").at(0);
    EXPECT_EQ(tags.rowBytes, 300u);
    // Integer division gives 873 whole rows, or 261,900 bytes, and leaves 127 rows for the second
    // strip.
    EXPECT_EQ(tags.rowsPerStrip, 262144u / 300u);
    EXPECT_EQ(clitest::DecodeTiffPages(output_ / "large.tif"), std::vector<Image>{large});
}

// Levels as a PNM reader of each type must see them, worked out from the
// fixture's own pixels.
Image AsType(const Image& page, int channels, int bitDepth) {
    Image out{page.width, page.height, channels, bitDepth, {}};
    for (size_t pixel = 0; pixel < size_t(page.width) * page.height; ++pixel) {
        const uint8_t* at = &page.samples[pixel * page.channels];
        // The weights add up to 1000, and the 500 rounds to the nearest level: the pixel 0, 0, 200
        // gives (22,800 + 500) / 1000 = 23.
        uint8_t level = page.channels == 3 ? uint8_t((299 * at[0] + 587 * at[1] + 114 * at[2] + 500) / 1000) : at[0];
        // Levels below 128 turn black; 127 becomes 0 and 128 becomes 255. Levels of a bilevel page
        // are 0 or 255 already and stay as they are.
        if (bitDepth == 1) level = level < 128 ? 0 : 255;
        if (channels == 3 && page.channels == 3)
            out.samples.insert(out.samples.end(), at, at + 3);
        else
            out.samples.insert(out.samples.end(), size_t(channels), level);
    }
    return out;
}

TEST_F(JpmCommand, PnmNamesGiveTheirType) {
    struct Case {
        const char* pages;
        const char* name;
        Image expected;
    };
    // .ppm, .pgm and .pbm force colour, grey and bilevel whatever the page is, while .pnm keeps
    // the page's own type.
    const std::vector<Case> cases{
        {"2", "grey.ppm", AsType(pages_[1], 3, 8)},
        {"1", "colour.pgm", AsType(pages_[0], 1, 8)},
        {"1", "colour.pbm", AsType(pages_[0], 1, 1)},
        {"2", "grey.pbm", AsType(pages_[1], 1, 1)},  // 20 wide: a part byte per row
        {"3", "bits.pgm", AsType(pages_[2], 1, 8)},
        {"3", "bits.ppm", AsType(pages_[2], 3, 8)},
        {"1", "colour.ppm", pages_[0]},
        {"2", "grey.pnm", pages_[1]},
    };
    for (const Case& c : cases) {
        const Outcome run = Jpm({"render", Fixture("three.jpm"), "--pages", c.pages, "-o", Output(c.name)});
        ASSERT_EQ(run.exitCode, 0) << c.name << run.err;
        const auto images = clitest::DecodePnmStream(clitest::ReadBytes(output_ / c.name));
        // Each file must hold exactly one image; bytes after it that read as a second one would
        // fail here.
        ASSERT_EQ(images.size(), 1u) << c.name;
        EXPECT_EQ(images[0], c.expected) << c.name;
        ExpectStrictReadersTake(output_ / c.name, clitest::FileKind::Pnm);
    }
}

TEST_F(JpmCommand, RendersToStandardOutput) {
    // Standard output has no extension to tell the format, so --format has to.
    const Outcome pnm = Jpm({"render", Fixture("three.jpm"), "--pages", "2", "-o", "-", "--format", "pnm"});
    ASSERT_EQ(pnm.exitCode, 0) << pnm.err;
    const std::vector<uint8_t> bytes(pnm.out.begin(), pnm.out.end());
    EXPECT_EQ(clitest::DecodePnmStream(bytes), std::vector<Image>{pages_[1]});

    const Outcome tiff = Jpm({"render", Fixture("three.jpm"), "-o", "-", "--format", "tiff"});
    ASSERT_EQ(tiff.exitCode, 0) << tiff.err;
    // The TIFF reader takes a file name, so the bytes caught from the pipe are put into a file
    // first.
    ts::WriteFile(output_ / "piped.tif",
                  std::span(reinterpret_cast<const uint8_t*>(tiff.out.data()), tiff.out.size()));
    EXPECT_EQ(clitest::DecodeTiffPages(output_ / "piped.tif"), pages_);
}

TEST_F(JpmCommand, AFailingPageLeavesNoFile) {
    // The name is free and the folder writable, so the missing file is due to the failing page
    // alone.
    const Outcome one = Jpm({"render", Fixture("broken.jpm"), "--pages", "2", "-o", Output("bad.png")});
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_NE(one.err.find("jpm: " + Fixture("broken.jpm") + ": page 2: "), std::string::npos) << one.err;
    EXPECT_TRUE(OutputNames().empty());

    // The other pages are still written; a multi-page file is not.
    const Outcome each = Jpm({"render", Fixture("broken.jpm"), "-o", Output("b.png")});
    EXPECT_EQ(each.exitCode, 1);
    EXPECT_EQ(OutputNames(), std::set<std::string>{"b-1.png"});
    // One TIFF for both pages must not appear with page 1 alone, and b-1.png from the run before
    // has to stay.
    const Outcome tiff = Jpm({"render", Fixture("broken.jpm"), "-o", Output("b.tif"), "--report", Output("b.jsonl")});
    EXPECT_EQ(tiff.exitCode, 1);
    // The failure is page 2's, said for page 2; page 1 is not written for it.
    EXPECT_NE(tiff.err.find("jpm: " + Fixture("broken.jpm") + ": page 2: "), std::string::npos) << tiff.err;
    EXPECT_EQ(tiff.err.find(": page 1"), std::string::npos) << tiff.err;
    std::istringstream lines(Text(output_ / "b.jsonl"));
    std::vector<nlohmann::json> report;
    for (std::string line; std::getline(lines, line);) report.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(report.size(), 3u);  // two pages and the summary
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(report[k]["page"], k + 1);
        EXPECT_EQ(report[k]["status"], "failed");
    }
    // Page 1 could be read but has no output, so the report marks it failed and points to the page
    // that was at fault.
    EXPECT_EQ(report[0]["message"], "not written: page 2 of the same output failed");
    const std::string said = report[1]["message"];
    // The report and standard error must give the same reason for page 2.
    EXPECT_NE(tiff.err.find(said), std::string::npos) << said << "\n" << tiff.err;
    fs::remove(output_ / "b.jsonl");
    EXPECT_EQ(OutputNames(), std::set<std::string>{"b-1.png"});
}

TEST_F(JpmCommand, FailuresToReadOrWrite) {
    // Page 2 exists, but the list also names page 9. The empty folder checked at the end shows
    // that page 2 was not written either.
    const Outcome missingPage = Jpm({"render", Fixture("three.jpm"), "--pages", "2,9", "-o", Output("m.png")});
    EXPECT_EQ(missingPage.exitCode, 1);
    EXPECT_EQ(missingPage.err, "jpm: " + Fixture("three.jpm") + ": page 9 not found; the file has 3 pages [-310]\n");
    // The same message for a file of one page uses the singular, "1 page".
    const Outcome missingStamp = Jpm({"stamp", Fixture("stamped.jpm"), "--page", "2", "-o", Output("m.png")});
    EXPECT_EQ(missingStamp.exitCode, 1);
    EXPECT_EQ(missingStamp.err, "jpm: " + Fixture("stamped.jpm") + ": page 2 not found; the file has 1 page [-310]\n");

    const Outcome notJpm = Jpm({"render", Fixture("text.bin"), "-o", Output("n.png")});
    EXPECT_EQ(notJpm.exitCode, 1);
    EXPECT_EQ(notJpm.err, "jpm: " + Fixture("text.bin") + ": not a JPM file [-9]\n");

    // A page that needs more than the memory limit fails before any pixel.
    const Outcome overBudget = Jpm({"render", Fixture("three.jpm"), "--pages", "1", "--max-memory", "1K",
                                    "-o", Output("big.png")});
    EXPECT_EQ(overBudget.exitCode, 1);
    EXPECT_NE(overBudget.err.find("page 1: "), std::string::npos) << overBudget.err;

    // The folder is absent, so the output is at fault: exit code 3, where trouble with the input
    // gives 1.
    const Outcome unwritable = Jpm({"render", Fixture("three.jpm"), "-o", Output("absent/x.png")});
    EXPECT_EQ(unwritable.exitCode, 3);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
    EXPECT_TRUE(OutputNames().empty());
}

// A page size the toolkit refuses is the file's fault (exit 1), not the output's.
TEST_F(JpmCommand, PagesOfNoOrHugeSizeFailAsReadErrors) {
    // Page 1 has no pixels and page 2 is 70,000 wide. Each is run by itself, so both sizes are
    // known to be refused.
    for (const char* page : {"1", "2"}) {
        const Outcome run = Jpm({"render", Fixture("sizeless.jpm"), "--pages", page, "-o", Output("s.png")});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("cannot render a page of"), std::string::npos) << run.err;
        EXPECT_TRUE(OutputNames().empty());
    }
}

TEST_F(JpmCommand, StampWritesTheThumbnail) {
    const Outcome run = Jpm({"stamp", Fixture("stamped.jpm"), "-o", Output("s.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The result must be the embedded 12 x 8 grey image and not a reduced copy of the colour page.
    EXPECT_EQ(Decode(output_ / "s.png"), thumbnail_);
    ExpectStrictReadersTake(output_ / "s.png", clitest::FileKind::Png);

    // The page exists but has no thumbnail, which is an error here: stamp does not render one in
    // its place, as thumbnail does.
    const Outcome none = Jpm({"stamp", Fixture("three.jpm"), "--page", "2", "-o", Output("none.png")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "jpm: " + Fixture("three.jpm") + ": page 2 has no thumbnail [-65]\n");
    EXPECT_EQ(OutputNames(), std::set<std::string>{"s.png"});
}

// `size` is the largest side asked for; the other numbers describe the image that must come out.
struct ThumbnailCase {
    const char* fixture;
    const char* size;
    int width, height, channels;
};

class Thumbnailer : public JpmCommand, public testing::WithParamInterface<ThumbnailCase> {};

// The output name has no extension: the desktop hands out such names.
TEST_P(Thumbnailer, WritesAPngThatFits) {
    const ThumbnailCase& c = GetParam();
    // The input comes before the output, and neither needs an option in front of it.
    const Outcome run = Jpm({"thumbnail", "-s", c.size, Fixture(c.fixture), Output("thumb")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Image image = clitest::DecodePng(clitest::ReadBytes(output_ / "thumb"));
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    // The channel count tells the sources apart: 1 for the embedded grey thumbnail, 3 for the
    // rendered colour page.
    EXPECT_EQ(image.channels, c.channels);
    ExpectStrictReadersTake(output_ / "thumb", clitest::FileKind::Png);
}

// The shape is kept: 12 x 8 fitted into 6 gives 6 x 4, and 24 x 16 fitted into 12 gives 12 x 8.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Thumbnailer,
    testing::Values(ThumbnailCase{"stamped.jpm", "6", 6, 4, 1},     // embedded, shrunk
                    ThumbnailCase{"stamped.jpm", "256", 12, 8, 1},  // embedded, never enlarged
                    ThumbnailCase{"three.jpm", "12", 12, 8, 3}));   // page 1 rendered, shrunk

TEST_F(JpmCommand, ThumbnailOfABadFileWritesNothing) {
    const Outcome run = Jpm({"thumbnail", "-s", "64", Fixture("text.bin"), Output("thumb")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "jpm: " + Fixture("text.bin") + ": not a JPM file [-9]\n");
    EXPECT_TRUE(OutputNames().empty());
}

// Inputs and outputs an attack from outside the fuzzers found mishandled.
TEST_F(JpmCommand, StampReadsFilesThatInfoDoesNotIdentify) {
    // The file lacks the boxes that identify a JPM document, but its thumbnail can still be found
    // and must match the source.
    const Outcome run = Jpm({"stamp", Fixture("unidentified.jpm"), "-o", Output("s.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Decode(output_ / "s.png"), thumbnail_);
}

TEST_F(JpmCommand, OpenRangesEndAtThePagesTheFileHolds) {
    // The second count is 2^32 - 1, the largest a 32-bit field holds. It must be printed as such,
    // and the run must end after page 3 rather than try the rest.
    for (const std::string declared : {"300000", "4294967295"}) {
        const std::string file = Fixture(declared == "300000" ? "declared.jpm" : "declared-most.jpm");
        // Both rounds write the same names, so the folder is made anew in between.
        fs::remove_all(output_);
        fs::create_directories(output_);
        const Outcome all = Jpm({"render", file, "-o", Output("p%d.png")});
        EXPECT_EQ(all.exitCode, 1);
        // The missing pages are reported as one range on one line, not page by page.
        EXPECT_EQ(all.err, "jpm: " + file + ": pages 4-" + declared + " not found: the file declares " +
                               declared + " pages and holds 3 [-310]\n");
        EXPECT_EQ(OutputNames(), (std::set<std::string>{"p1.png", "p2.png", "p3.png"}));
        EXPECT_EQ(Decode(output_ / "p3.png"), pages_[2]);
        EXPECT_EQ(Decode(output_ / "p1.png"), pages_[0]);
    }

    // A page named outright is a different case from an open range: the message goes by the three
    // pages held, not by the 300,000 declared.
    const Outcome named = Jpm({"render", Fixture("declared.jpm"), "--pages", "2,9", "-o", Output("n%d.png")});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.err, "jpm: " + Fixture("declared.jpm") + ": page 9 not found; the file has 3 pages [-310]\n");
}

// A run whose output hits the file size limit, or whose standard output is
// a pipe nobody reads: the write fails (exit 3, one line, nothing left
// behind), where the signals the system sends would end the run at once.
TEST_F(JpmCommand, FileSizeLimitAndAClosedPipeAreWriteFailures) {
    // Jpm() cannot set a limit or hand over a broken pipe between fork and exec, so this test
    // starts the command by itself.
    enum class Limit { FileSize, ClosedPipe };
    for (const Limit limit : {Limit::FileSize, Limit::ClosedPipe}) {
        const bool toPipe = limit == Limit::ClosedPipe;
        // 1200 dpi enlarges the 150 dpi page eightfold to 192 x 128, or 73,728 bytes of colour
        // samples, far beyond the limit of 4096.
        std::vector<std::string> arguments{JPM_COMMAND, "render", Fixture("three.jpm"), "--pages", "1",
                                           "--dpi", "1200", "--format", "pnm", "-o",
                                           toPipe ? "-" : Output("big.pnm")};
        const fs::path err = output_ / ".stderr";
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only calls safe after fork in a threaded process, then exec.
            const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(errFile, 2);
            if (toPipe) {
                dup2(pipeEnds[1], 1);
            } else {
                // The limit survives exec and applies to each file the child writes, standard
                // error included; one line of message fits easily.
                const rlimit small{4096, 4096};
                setrlimit(RLIMIT_FSIZE, &small);
            }
            // The child must give up its reading end, or it would count as a reader of its own
            // pipe.
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            std::vector<char*> argv;
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(JPM_COMMAND, argv.data());
            // Reached when exec fails; 127 then differs from the exit code 3 that is expected.
            _exit(127);
        }
        // The pipe is without a reader once the parent has closed its end too; from then on a
        // write to it fails.
        close(pipeEnds[0]);  // nobody reads
        close(pipeEnds[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string words = Text(err);
        // Removed before the folder is checked, as it is the test's own file.
        fs::remove(err);
        // Death by SIGXFSZ or SIGPIPE, the default effect of these conditions, fails here and
        // names the signal.
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 3) << words;
        EXPECT_EQ(std::count(words.begin(), words.end(), '\n'), 1) << words;
        // The text after << is evaluated when the check fails, so begin() is not read from an
        // empty set.
        EXPECT_TRUE(OutputNames().empty()) << (toPipe ? "pipe" : "file size") << ": " << *OutputNames().begin();
    }
}

TEST_F(JpmCommand, OutputsThatAreNotRegularFilesAreWrittenInPlace) {
    // A symlink keeps pointing at its target, which receives the image.
    const fs::path target = output_ / "target.png", link = output_ / "link.png";
    // Three bytes that are no image, so a target left untouched cannot pass the comparison.
    ts::WriteFile(target, std::vector<uint8_t>{1, 2, 3});
    fs::create_symlink(target, link);
    const Outcome viaLink = Jpm({"render", Fixture("three.jpm"), "--pages", "2", "-o", link.string()});
    ASSERT_EQ(viaLink.exitCode, 0) << viaLink.err;
    // Renaming a finished file over the link would turn it into a regular file; the link has to
    // survive.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Decode(target), pages_[1]);

    // A FIFO stays a FIFO and carries the image to its reader.
    const fs::path fifo = output_ / "fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening without blocking succeeds before there is a writer, and having a reader in place
    // lets the command open its end without waiting.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Outcome viaFifo = Jpm({"render", Fixture("three.jpm"), "--pages", "3", "-o", fifo.string()});
    std::vector<uint8_t> carried(1 << 16);
    // Read after the command has ended, which works because the small bilevel PNG fits in the
    // pipe's buffer.
    const ssize_t got = read(reader, carried.data(), carried.size());
    close(reader);
    ASSERT_EQ(viaFifo.exitCode, 0) << viaFifo.err;
    ASSERT_GT(got, 0);
    carried.resize(size_t(got));
    EXPECT_EQ(clitest::DecodePng(carried), pages_[2]);
    EXPECT_TRUE(fs::is_fifo(fifo));

    // The name has no extension, so the format must be given. The device must still be a device
    // afterwards, not a file put in its place.
    const Outcome devNull = Jpm({"render", Fixture("three.jpm"), "--pages", "1", "-o", "/dev/null", "--format", "png"});
    EXPECT_EQ(devNull.exitCode, 0) << devNull.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(JpmCommand, InputFifoWithoutWriterDoesNotBlock) {
    const fs::path fifo = output_ / "input.jpm";
    // An ordinary open for reading would wait here for a writer that never comes.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Outcome run = Jpm({"info", fifo.string()});
    // Exit code 1 shows that the command gave up by itself; a run that hangs comes back from Jpm()
    // as -2.
    EXPECT_EQ(run.exitCode, 1) << run.err;
}

TEST_F(JpmCommand, SmallFailuresSayWhat) {
    const Outcome negative = Jpm({"render", Fixture("three.jpm"), "--max-memory", "-1", "-o", Output("x.png")});
    EXPECT_EQ(negative.exitCode, 2);
    EXPECT_NE(negative.err.find("must not be negative"), std::string::npos) << negative.err;

    // Writes to /dev/full fail with "no space left", so a short text that is lost must still
    // change the exit code.
    const Outcome full = Jpm({"info", Fixture("three.jpm")}, "/dev/full");
    EXPECT_EQ(full.exitCode, 3);
    EXPECT_NE(full.err.find("standard output: cannot write"), std::string::npos) << full.err;

    const Outcome widest = Jpm({"render", Fixture("widest.jpm"), "-o", Output("w.png")});
    EXPECT_EQ(widest.exitCode, 1);
    // The size must be printed as unsigned numbers; read as signed it would show -1 x -1.
    EXPECT_NE(widest.err.find("4294967295 x 4294967295"), std::string::npos) << widest.err;
    EXPECT_TRUE(OutputNames().empty());
}

// /proc is a folder no one can create files in, root included.
TEST_F(JpmCommand, ReadOnlyTemporaryFolderIsNamed) {
    const char* previous = getenv("TMPDIR");
    // Copied, because setenv may change or release the memory that getenv returned.
    const std::string saved = previous ? previous : "";
    setenv("TMPDIR", "/proc", 1);
    const Outcome run = Jpm({"stamp", Fixture("stamped.jpm"), "-o", Output("s.png")});
    // Put back before the checks: later tests make their own scratch folders under TMPDIR and
    // would fail in /proc.
    previous ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
    // The output folder is writable, so the temporary file is what fails, and that counts as a
    // failure to read: exit code 1, not 3.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "jpm: " + Fixture("stamped.jpm") + ": cannot create a temporary file in /proc/ [-14]\n");
    EXPECT_TRUE(OutputNames().empty());
}

}  // namespace

// Many files in one run: folders walked, files taken by content, failures
// reported page by page while the rest is written.
class BatchRender : public JpmCommand {
protected:
    struct ReportLine {
        std::string file;
        // 0 stands for a report line about a whole file, where the JSON has null.
        uint32_t page;
        std::string status;
        // Orders by file, then page, then status, and also supplies the equality that the
        // comparison of vectors needs.
        auto operator<=>(const ReportLine&) const = default;
    };
    struct RunReport {
        std::vector<ReportLine> pages;  // in the order written
        nlohmann::json summary;
        bool wellFormed = true;
    };

    // Parses one JSON object per line. The last is the summary and is taken off first, so `pages`
    // holds lines about pages and files alone; an empty report comes back as not well formed.
    static RunReport ReadReport(const fs::path& path) {
        RunReport report;
        std::istringstream lines(Text(path));
        std::vector<nlohmann::json> objects;
        for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
        if (objects.empty()) return {{}, {}, false};
        report.summary = objects.back();
        objects.pop_back();
        for (const auto& object : objects) {
            report.wellFormed &= object.contains("output") && object.contains("message") &&
                                 object["milliseconds"].is_number();
            report.pages.push_back({object["file"], object["page"].is_null() ? 0u : object["page"].get<uint32_t>(),
                                    object["status"]});
        }
        return report;
    }

    // in/ holds two JPM files under other extensions, text, and damaged
    // files; in/sub/ one more JPM file and a JPEG 2000 image.
    fs::path MakeTree() const {
        // The extensions mislead on purpose: three.dat and twelve are JPM documents, while
        // notes.jpm is text and image.jpm a JPEG 2000 image.
        const fs::path in = output_ / "in";
        fs::create_directories(in / "sub");
        fs::copy_file(Fixture("three.jpm"), in / "three.dat");
        fs::copy_file(Fixture("broken.jpm"), in / "broken.jpm");
        fs::copy_file(Fixture("text.bin"), in / "notes.jpm");
        auto cut = clitest::ReadBytes(Fixture("three.jpm"));
        // Half of a good file: its beginning still identifies it as JPM, so it counts as damaged
        // and is not skipped.
        cut.resize(cut.size() / 2);
        ts::WriteFile((in / "cut.jpm").string(), cut);
        fs::copy_file(Fixture("twelve.jpm"), in / "sub" / "twelve");
        fs::copy_file(Fixture("image.jp2"), in / "sub" / "image.jpm");
        return in;
    }
};

TEST_F(BatchRender, AFolderTreeWithDamagedFiles) {
    const fs::path in = MakeTree();
    const fs::path out = output_ / "out";
    // The trailing slash marks the output as a folder, which does not exist yet. Names are then
    // made from the input names, and subfolders are repeated.
    const Outcome run = Jpm({"render", "-r", in.string(), "-o", out.string() + "/", "--jobs", "3",
                             "--report", Output("run.jsonl")});
    EXPECT_EQ(run.exitCode, 1) << run.err;

    // Every good page, the good pages of the damaged files included.
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(Decode(out / ("three-" + std::to_string(page) + ".png")), pages_[page - 1]) << page;
    for (int page = 1; page <= 12; ++page) {
        const std::string name = (page < 10 ? "twelve-0" : "twelve-") + std::to_string(page) + ".png";
        EXPECT_EQ(Decode(out / "sub" / name), Grey(6, 4, page * 17)) << name;
    }
    EXPECT_EQ(Decode(out / "broken-1.png"), pages_[1]);
    EXPECT_FALSE(fs::exists(out / "broken-2.png"));
    EXPECT_FALSE(fs::exists(out / "notes-1.png"));
    EXPECT_FALSE(fs::exists(out / "sub" / "image-1.png"));
    // Only the damaged JPM files are named; the others are not JPM at all.
    EXPECT_NE(run.err.find((in / "broken.jpm").string() + ": page 2: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find((in / "cut.jpm").string() + ": "), std::string::npos) << run.err;
    // Files found in a folder that are not JPM go unmentioned on standard error; the report lists
    // them.
    EXPECT_EQ(run.err.find("notes"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("image"), std::string::npos) << run.err;

    const RunReport report = ReadReport(output_ / "run.jsonl");
    EXPECT_TRUE(report.wellFormed);
    std::vector<ReportLine> expected{{(in / "broken.jpm").string(), 1, "done"},
                                     {(in / "broken.jpm").string(), 2, "failed"}};
    for (uint32_t page = 1; page <= 3; ++page) expected.push_back({(in / "three.dat").string(), page, "done"});
    for (uint32_t page = 1; page <= 12; ++page) expected.push_back({(in / "sub" / "twelve").string(), page, "done"});
    // The files that are not JPM are listed as skipped, not as failures.
    expected.push_back({(in / "notes.jpm").string(), 0, "skipped"});
    expected.push_back({(in / "sub" / "image.jpm").string(), 0, "skipped"});
    std::vector<ReportLine> seen;
    size_t cutFailures = 0;
    for (const ReportLine& line : report.pages) {
        // How many lines the cut file gives depends on where reading stops, so they are counted
        // instead of compared with fixed pages.
        if (line.file == (in / "cut.jpm").string()) {
            EXPECT_EQ(line.status, "failed");
            ++cutFailures;
        } else {
            seen.push_back(line);
        }
    }
    EXPECT_GE(cutFailures, 1u);
    // Three jobs write the report in whatever order they finish, so both lists are sorted before
    // comparing.
    std::ranges::sort(expected);
    std::ranges::sort(seen);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(report.summary["files"], 4);  // three.dat, broken, cut, twelve
    // 1 page of broken.jpm, 3 of three.dat and 12 of twelve make 16.
    EXPECT_EQ(report.summary["done"], 16);
    EXPECT_EQ(report.summary["skipped"], 0);
    EXPECT_EQ(report.summary["skipped_files"], 2);
    // Page 2 of broken.jpm plus whatever was counted for cut.jpm.
    EXPECT_EQ(report.summary["failed"], 1 + cutFailures);
    EXPECT_TRUE(report.summary["seconds"].is_number());

    // Without --recursive the subfolder stays unread; a file named that is
    // no JPM file is an error, not skipped.
    fs::remove_all(out);
    // notes.jpm in the folder is the same text as text.bin; only the one named on the command line
    // is reported.
    const Outcome flat = Jpm({"render", in.string(), Fixture("text.bin"), "-o", out.string() + "/"});
    EXPECT_EQ(flat.exitCode, 1);
    EXPECT_FALSE(fs::exists(out / "sub"));
    EXPECT_TRUE(fs::exists(out / "three-3.png"));
    EXPECT_NE(flat.err.find(Fixture("text.bin") + ": not a JPM file [-9]"), std::string::npos) << flat.err;
}

TEST_F(BatchRender, AResumedRunRedoesNothing) {
    const fs::path in = MakeTree();
    // The damaged files are removed so that a complete run can end with exit code 0.
    fs::remove(in / "broken.jpm");
    fs::remove(in / "cut.jpm");
    const fs::path out = output_ / "out";
    ASSERT_EQ(Jpm({"render", "-r", in.string(), "-o", out.string() + "/"}).exitCode, 0);

    // A file replaced by renaming gets a new inode, and one rewritten in place gets a new time, so
    // the two together show either.
    struct Stamp {
        ino_t inode;
        timespec modified;
    };
    std::map<std::string, Stamp> before;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        struct stat status{};
        ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
        if (S_ISREG(status.st_mode)) before[entry.path().string()] = {status.st_ino, status.st_mtim};
    }
    // 3 pages of three.dat and 12 of twelve.
    ASSERT_EQ(before.size(), 15u);
    // An interrupted run: one output never appeared.
    const fs::path lost = out / "sub" / "twelve-07.png";
    fs::remove(lost);

    const Outcome resumed = Jpm({"render", "-r", in.string(), "-o", out.string() + "/", "--skip-existing",
                                 "--report", Output("again.jsonl")});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    for (const auto& [name, stamp] : before) {
        // The lost file has to be made again, so its old stamp says nothing.
        if (name == lost.string()) continue;
        struct stat status{};
        ASSERT_EQ(::stat(name.c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_ino, stamp.inode) << name;
        EXPECT_EQ(status.st_mtim.tv_sec, stamp.modified.tv_sec) << name;
        EXPECT_EQ(status.st_mtim.tv_nsec, stamp.modified.tv_nsec) << name;
    }
    EXPECT_EQ(Decode(lost), Grey(6, 4, 7 * 17));
    const RunReport report = ReadReport(output_ / "again.jsonl");
    // Page 7 of twelve is the one page whose output is missing. Lines for files that are not JPM
    // carry page 0 and are skipped as well.
    for (const ReportLine& line : report.pages)
        EXPECT_EQ(line.status, line.page == 7 && line.file.ends_with("twelve") ? "done" : "skipped")
            << line.file << " " << line.page;
    // 15 pages, and the two files that are not JPM.
    EXPECT_EQ(report.pages.size(), 17u);
    EXPECT_EQ(report.summary["skipped_files"], 2);
    // The summary counts the 14 skipped pages apart from the 2 skipped files.
    EXPECT_EQ(report.summary["skipped"], 14);
    EXPECT_EQ(report.summary["done"], 1);
    EXPECT_EQ(report.summary["failed"], 0);
}

TEST_F(BatchRender, InputNamesInThePattern) {
    const Outcome run = Jpm({"render", Fixture("three.jpm"), Fixture("twelve.jpm"), "--pages", "2",
                             "-o", Output("%s-p%d.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // %s becomes the input's name without its extension. Digits follow each file's own page count:
    // 2 of three pages, but 02 of twelve.
    EXPECT_EQ(OutputNames(), (std::set<std::string>{"three-p2.png", "twelve-p02.png"}));
    EXPECT_EQ(Decode(output_ / "three-p2.png"), pages_[1]);
    EXPECT_EQ(Decode(output_ / "twelve-p02.png"), Grey(6, 4, 2 * 17));

    // %s alone with a TIFF name: every page of each file into its own TIFF.
    ASSERT_EQ(Jpm({"render", Fixture("three.jpm"), Fixture("dpi.jpm"), "-o", Output("%s.tif")}).exitCode, 0);
    EXPECT_EQ(clitest::DecodeTiffPages(output_ / "three.tif").size(), 3u);
    EXPECT_EQ(clitest::DecodeTiffPages(output_ / "dpi.tif").size(), 2u);
}

// A % in an input's name is part of the name, not a pattern of the output's.
TEST_F(BatchRender, APercentInAnInputsNameIsNoPattern) {
    const fs::path in = output_ / "in";
    fs::create_directories(in);
    // "50%d" and "a%%" would change if the name were put into the pattern first and the result
    // expanded again.
    fs::copy_file(Fixture("three.jpm"), in / "50%d.jpm");
    fs::copy_file(Fixture("twelve.jpm"), in / "a%%.jpm");
    const Outcome run = Jpm({"render", (in / "50%d.jpm").string(), (in / "a%%.jpm").string(), "--pages", "2",
                             "-o", Output("%s-%d.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The folder "in" holds the inputs and is part of the listing.
    EXPECT_EQ(OutputNames(), (std::set<std::string>{"in", "50%d-2.png", "a%%-02.png"}));
    EXPECT_EQ(Decode(output_ / "50%d-2.png"), pages_[1]);
    EXPECT_EQ(Decode(output_ / "a%%-02.png"), Grey(6, 4, 2 * 17));
}

TEST_F(BatchRender, SeveralInputsNeedNamesThatTellThemApart) {
    const fs::path other = output_ / "other";
    fs::create_directories(other);
    fs::copy_file(Fixture("three.jpm"), other / "three.jpm");
    // In turn: two files with no %s to tell them apart, a folder without %s, and two files of the
    // same name from different folders, where %s gives "three" twice.
    const std::vector<std::vector<std::string>> cases{
        {Fixture("three.jpm"), Fixture("twelve.jpm"), "-o", Output("p%d.png")},
        {fixtures_.string(), "-o", Output("p%d.png")},
        {Fixture("three.jpm"), (other / "three.jpm").string(), "-o", Output("%s-%d.png")},
    };
    // Taken by value, because the command's name is put in front of the list.
    for (auto arguments : cases) {
        arguments.insert(arguments.begin(), "render");
        const Outcome run = Jpm(arguments);
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(arguments);
        EXPECT_NE(run.err, "");
    }
    EXPECT_EQ(OutputNames(), std::set<std::string>{"other"});
}

// The full page shrunk by averaging each block of block x block pixels.
Image AreaAveraged(const Image& image, int block) {
    // Pixels beyond the last whole block are dropped; 160 x 120 in blocks of 4 divides evenly into
    // 40 x 30.
    Image small{image.width / block, image.height / block, image.channels, 8, {}};
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int c = 0; c < image.channels; ++c) {
                int sum = 0;
                for (int dy = 0; dy < block; ++dy)
                    for (int dx = 0; dx < block; ++dx)
                        sum += image.samples[(size_t(y * block + dy) * image.width + x * block + dx) * image.channels + c];
                // Adding half the divisor rounds to nearest: a sum of 152 over 16 pixels gives
                // (152 + 8) / 16 = 10, where plain division gives 9.
                small.samples.push_back(uint8_t((sum + block * block / 2) / (block * block)));
            }
    return small;
}

// The images must have the same size and channels, since the loop runs over the samples of the
// first; callers check the dimensions beforehand. Samples widen to int, so the difference may be
// negative before abs.
int LargestDifference(const Image& a, const Image& b) {
    int largest = 0;
    for (size_t k = 0; k < a.samples.size(); ++k) largest = std::max(largest, std::abs(a.samples[k] - b.samples[k]));
    return largest;
}

// The size options to add, then the pixels and the resolution that must result from them.
struct SizeCase {
    std::vector<std::string> arguments;
    int width, height;
    float xDpi, yDpi;
};

class SizedRender : public JpmCommand, public testing::WithParamInterface<SizeCase> {};

TEST_P(SizedRender, ComposesAtTheSizeAndRecordsItsResolution) {
    const SizeCase& c = GetParam();
    std::vector<std::string> arguments{"render", Fixture("smooth.jpm"), "-o", Output("s.tif")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome run = Jpm(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto pages = clitest::DecodeTiffPages(output_ / "s.tif");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, c.width);
    EXPECT_EQ(pages[0].height, c.height);
    const auto tags = clitest::ReadTiffTags(output_ / "s.tif");
    // The recorded resolution must change along with the pixels, so that the page keeps its size
    // on paper.
    EXPECT_EQ(tags.at(0).xResolution, c.xDpi);
    EXPECT_EQ(tags.at(0).yResolution, c.yDpi);
}

// smooth.jpm: 160 x 120 at 300 dpi.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SizedRender,
    testing::Values(SizeCase{{"--dpi", "75"}, 40, 30, 75, 75},
                    SizeCase{{"--dpi", "600"}, 320, 240, 600, 600},
                    SizeCase{{"--width", "80"}, 80, 60, 150, 150},
                    SizeCase{{"--height", "30"}, 40, 30, 75, 75},
                    SizeCase{{"--width", "80", "--height", "30"}, 40, 30, 75, 75},   // fits inside
                    SizeCase{{"--width", "80", "--height", "300"}, 80, 60, 150, 150}));

// What a command printed on its standard output; empty when it failed.
std::string Printed(const std::string& command) {
    std::string text;
    // The shell drops the program's own error output, so a failure shows as empty text.
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        // A program that is missing makes the shell exit with a nonzero code, so that case comes
        // back empty too.
        if (pclose(pipe) != 0) text.clear();
    }
    return text;
}

// The numbers after `label` in `text`, as far as they go ("1, 2" or "3x4").
std::vector<double> NumbersAfter(const std::string& text, const std::string& label) {
    std::vector<double> numbers;
    const size_t at = text.find(label);
    if (at == std::string::npos) return numbers;
    std::istringstream rest(text.substr(at + label.size()));
    for (double value; rest >> value;) {
        numbers.push_back(value);
        while (rest.peek() == ',' || rest.peek() == 'x' || rest.peek() == ' ') rest.get();
    }
    return numbers;
}

// One page of fax.jpm with size options, and the pixels and the resolution of each axis that must
// result.
struct FaxCase {
    uint32_t page;
    std::vector<std::string> arguments;
    int width, height;
    double xDpi, yDpi;
};

class FaxResolution : public JpmCommand, public testing::WithParamInterface<FaxCase> {};

// The fax pages at their own size and at others, into TIFF and PNG: the
// size and each axis's resolution as tiffinfo, pngcheck and ImageMagick
// read them back.
TEST_P(FaxResolution, EachAxisKeepsItsOwnResolution) {
    const FaxCase& c = GetParam();
    // Fewer than two numbers count as a mismatch, so empty output from a tool fails the check
    // instead of passing unseen.
    const auto near = [](const std::vector<double>& got, double x, double y, double within) {
        return got.size() >= 2 && std::abs(got[0] - x) <= within && std::abs(got[1] - y) <= within;
    };
    for (const std::string name : {"f.tif", "f.png"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> arguments{"render", Fixture("fax.jpm"), "--pages", std::to_string(c.page), "-o",
                                           Output(name)};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome run = Jpm(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string file = Output(name);
        // Asks for width, height, the two resolutions and their unit. If the tool fails, the
        // numbers stay 0 and the checks below report it.
        const std::string magick = Printed("identify -format '%w %h %x %y %U' " + file);
        std::istringstream fields(magick);
        double width = 0, height = 0, x = 0, y = 0;
        std::string unit;
        fields >> width >> height >> x >> y >> unit;
        EXPECT_EQ(width, c.width) << magick;
        EXPECT_EQ(height, c.height) << magick;
        if (name == "f.tif") {
            const std::string info = Printed("tiffinfo " + file);
            EXPECT_EQ(NumbersAfter(info, "Image Width:"), std::vector<double>{double(c.width)}) << info;
            EXPECT_EQ(NumbersAfter(info, "Image Length:"), std::vector<double>{double(c.height)}) << info;
            EXPECT_TRUE(near(NumbersAfter(info, "Resolution:"), c.xDpi, c.yDpi, 0.01)) << info;
            EXPECT_EQ(unit, "PixelsPerInch") << magick;
            EXPECT_TRUE(near({x, y}, c.xDpi, c.yDpi, 0.01)) << magick;
        } else {
            const std::string check = Printed("pngcheck -v " + file);
            // The header chunk of a PNG is 13 bytes long, and pngcheck prints the image size on
            // the line after that length. The tolerance of 0 asks for exact sizes.
            EXPECT_TRUE(near(NumbersAfter(check, "length 13\n"), c.width, c.height, 0)) << check;
            // Pixels per metre, rounded.
            EXPECT_TRUE(near(NumbersAfter(check, "length 9:"), c.xDpi / 0.0254, c.yDpi / 0.0254, 0.5)) << check;
            EXPECT_EQ(unit, "PixelsPerCentimeter") << magick;
            // ImageMagick gives PNG density per centimetre, so 204 dpi is expected as about 80.31.
            EXPECT_TRUE(near({x, y}, c.xDpi / 2.54, c.yDpi / 2.54, 0.01)) << magick;
        }
    }
}

// Page 1 measures 408 / 204 by 196 / 98, which is 2 by 2 inches, so --dpi 100 gives a square of
// 200 x 200. A width or height alone scales both axes equally: half of 408 x 196 is 204 x 98 at
// 102 x 49 dpi.
INSTANTIATE_TEST_SUITE_P(
    Pages, FaxResolution,
    testing::Values(FaxCase{1, {}, 408, 196, 204, 98},
                    FaxCase{1, {"--dpi", "100"}, 200, 200, 100, 100},
                    FaxCase{1, {"--width", "204"}, 204, 98, 102, 49},
                    FaxCase{1, {"--height", "98"}, 204, 98, 102, 49},
                    FaxCase{2, {}, 196, 408, 98, 204},
                    FaxCase{2, {"--dpi", "100"}, 200, 200, 100, 100},
                    FaxCase{2, {"--width", "98"}, 98, 204, 49, 102}));

TEST_F(JpmCommand, InfoGivesEachFaxPageItsResolution) {
    // Page 2 is page 1 with its axes exchanged, so a mix-up of across and down shows in one of the
    // two.
    for (const auto& [page, words] : {std::pair{"1", "page 1: 408 x 196, 1 bits per pixel, 204 x 98 dpi"},
                                      std::pair{"2", "page 2: 196 x 408, 1 bits per pixel, 98 x 204 dpi"}}) {
        const Outcome info = Jpm({"info", "--page", page, Fixture("fax.jpm")});
        EXPECT_EQ(info.out, Fixture("fax.jpm") + ": JPM, 2 pages; " + words + "\n");
    }
}

TEST_F(JpmCommand, AtADpiAndInThumbnailsThePixelsAreTheFullPageShrunk) {
    ASSERT_EQ(Jpm({"render", Fixture("smooth.jpm"), "--dpi", "75", "-o", Output("small.png")}).exitCode, 0);
    const Image small = Decode(output_ / "small.png");
    // The size is asserted first, because LargestDifference() relies on both images having it.
    ASSERT_EQ(small.width, 40);
    ASSERT_EQ(small.height, 30);
    // 75 of 300 dpi shrinks by 4 on each side, hence blocks of 4. The command need not average in
    // exactly this way, so up to 6 levels of difference pass.
    EXPECT_LE(LargestDifference(small, AreaAveraged(smooth_, 4)), 6);
    // 75 dpi is 2953 pixels per metre.
    EXPECT_EQ(clitest::ReadPngDensity(clitest::ReadBytes(output_ / "small.png")), (clitest::PngDensity{2953, 2953, 1}));

    // A page without an embedded thumbnail is composed at the thumbnail's size.
    ASSERT_EQ(Jpm({"thumbnail", "-s", "40", Fixture("smooth.jpm"), Output("thumb.png")}).exitCode, 0);
    const Image thumbnail = Decode(output_ / "thumb.png");
    ASSERT_EQ(thumbnail.width, 40);
    ASSERT_EQ(thumbnail.height, 30);
    EXPECT_LE(LargestDifference(thumbnail, AreaAveraged(smooth_, 4)), 6);
}

TEST_F(JpmCommand, StandardInputForInfoAndRender) {
    // The empty second argument leaves standard output to be caught as usual; the third is opened
    // as the child's standard input. The dash stands for the file's name in the output.
    const Outcome info = Jpm({"info", "-"}, {}, Fixture("three.jpm"));
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, "-: JPM, 3 pages; page 1: 24 x 16, 24 bits per pixel, 150 x 150 dpi\n");

    // Two jobs work from one standard input, so both must see the whole document for the three
    // pages to come out right.
    const Outcome render = Jpm({"render", "-", "--jobs", "2", "-o", Output("in-%d.png")}, {}, Fixture("three.jpm"));
    ASSERT_EQ(render.exitCode, 0) << render.err;
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(Decode(output_ / ("in-" + std::to_string(page) + ".png")), pages_[page - 1]) << page;

    // Input from standard input is judged by its content as well, and the error names it as "-".
    const Outcome text = Jpm({"render", "-", "-o", Output("t.png")}, {}, Fixture("text.bin"));
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.err, "jpm: -: not a JPM file [-9]\n");
}
