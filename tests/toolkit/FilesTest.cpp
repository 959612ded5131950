// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "ToolkitTest.h"

namespace {

namespace fs = std::filesystem;

// A private directory for one test, removed with everything in it.
class FilesTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "toolkit-files-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // string; afterwards pattern holds the name of the directory that was made.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override {
        fs::remove_all(directory_);
        ToolkitTest::TearDown();
    }
    // Widens each byte of the directory path to one UTF-16 unit, which is right only while the
    // temporary directory's path is ASCII. The leaf is appended untouched, so a test can pass
    // ill-formed UTF-16 through it.
    std::u16string Name(const std::u16string& leaf) const {
        std::u16string name;
        for (char c : directory_.string()) name += static_cast<char16_t>(c);
        return name + u"/" + leaf;
    }
    std::string Path(const std::string& leaf) const { return (directory_ / leaf).string(); }
    void WriteFile(const std::string& leaf, const std::string& contents) const {
        int fd = ::open(Path(leaf).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // An ASSERT in a helper ends only the helper: the failure is recorded, but the calling
        // test runs on.
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
        ::close(fd);
    }
    fs::path directory_;
};

struct NameCase {
    // Becomes the last part of the test's name, so it must be unique within its suite and made of
    // letters and digits.
    const char* name;
    std::u16string leaf;     // the UTF-16 name given to HostFileOpen
    const char* systemLeaf;  // the UTF-8 file it must reach, or null when it must fail
};

class FileNameTest : public FilesTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FileNameTest, OpensTheUtf8NameOrFails) {
    const NameCase& c = GetParam();
    // The file is created from raw UTF-8 bytes and then opened by its UTF-16 name, so the open
    // succeeds only if the conversion yields exactly these bytes.
    if (c.systemLeaf != nullptr) WriteFile(c.systemLeaf, "x");
    HostFileHandle file = HostFileOpen(Name(c.leaf).c_str(), kHostOpenRead, kHostPermRead);
    EXPECT_EQ(file >= 0, c.systemLeaf != nullptr);
    // In the failing cases this passes a negative handle, which HostFileClose has to accept.
    HostFileClose(file);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameTest,
    ::testing::Values(NameCase{"Ascii", u"plain.jpm", "plain.jpm"},
                      NameCase{"TwoByte", u"caf\u00e9.jpm", "caf\xc3\xa9.jpm"},
                      NameCase{"ThreeByte", u"\u6587\u66f8", "\xe6\x96\x87\xe6\x9b\xb8"},
                      NameCase{"SurrogatePair", u"\U0001F600", "\xf0\x9f\x98\x80"},
                      NameCase{"LoneHighSurrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", nullptr},
                      NameCase{"LoneLowSurrogate", std::u16string(1, char16_t(0xDC00)), nullptr},
                      NameCase{"HighAtEnd", std::u16string(u"z") + char16_t(0xDBFF), nullptr}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(FilesTest, NullOrMissingNameFails) {
    EXPECT_EQ(HostFileOpen(nullptr, kHostOpenRead, kHostPermRead), -1);
    EXPECT_EQ(HostFileOpen(u"", kHostOpenRead, kHostPermRead), -1);
    EXPECT_EQ(HostFileOpen(Name(u"absent").c_str(), kHostOpenRead, kHostPermRead), -1);
}

struct ModeCase {
    const char* name;
    uint32_t flags;
    uint32_t permission;
    bool opens;           // on a file that does not exist yet
    // Left at 0 where opens is false, since the test returns before it looks at the mode.
    mode_t createdMode;   // permission bits of the created file
    bool writable;
};

class OpenModeTest : public FilesTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OpenModeTest, CreatesWithTheOwnerPermission) {
    const ModeCase& c = GetParam();
    // With the mask cleared, the new file shows exactly the permission bits that were asked for; a
    // mask of 022 would hide an unwanted group or other write bit. The mask belongs to the whole
    // process, so it is put back before any assertion can leave the test.
    mode_t previous = ::umask(0);
    HostFileHandle file = HostFileOpen(Name(u"new").c_str(), c.flags, c.permission);
    ::umask(previous);
    ASSERT_EQ(file >= 0, c.opens);
    if (!c.opens) {
        // A refused open must not leave an empty file behind.
        EXPECT_FALSE(fs::exists(Path("new")));
        return;
    }
    struct stat info {};
    ASSERT_EQ(::fstat(file, &info), 0);
    // st_mode also carries the file type; the mask keeps only the permission bits.
    EXPECT_EQ(info.st_mode & 0777, c.createdMode);
    EXPECT_EQ(::fcntl(file, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // CreateOwnerReadOnly expects 3 here although the file's mode is 0400: the mode is checked
    // when a file is opened later, not on the descriptor that created it.
    EXPECT_EQ(HostFileWrite(file, "abc", 3), c.writable ? 3 : -1);
    HostFileClose(file);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OpenModeTest,
    ::testing::Values(ModeCase{"ReadOnlyDoesNotCreate", kHostOpenRead, kHostPermRead, false, 0, false},
                      ModeCase{"CreateReadWrite", kHostOpenReadWriteCreate, kHostPermReadWrite, true, 0600, true},
                      ModeCase{"CreateOwnerReadOnly", kHostOpenReadWriteCreate, kHostPermRead, true, 0400, true},
                      ModeCase{"UnknownFlags", 0x2, kHostPermReadWrite, false, 0, false},
                      ModeCase{"UnknownPermission", kHostOpenReadWriteCreate, 0x1FF, false, 0, false}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(FilesTest, ReadOnlyOpenKeepsAnExistingFileIntactAndUnwritable) {
    WriteFile("data", "0123456789");
    HostFileHandle file = HostFileOpen(Name(u"data").c_str(), kHostOpenRead, kHostPermRead);
    ASSERT_GE(file, 0);
    EXPECT_EQ(toolkit::OpenFileCount(), 1u);
    char buffer[16] = {};
    EXPECT_EQ(HostFileRead(file, buffer, 16), 10);  // a read past the end moves what there is
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // The position is now 10, the end of the file, and a read there gives 0 rather than the -1 of
    // a failure.
    EXPECT_EQ(HostFileRead(file, buffer, 4), 0);
    EXPECT_EQ(HostFileWrite(file, "x", 1), -1);
    // Counts bytes moved, 10 + 0, not the 16 + 4 that were requested.
    EXPECT_EQ(toolkit::GetStatistics().bytesRead, 10u);
    HostFileClose(file);
    EXPECT_EQ(toolkit::OpenFileCount(), 0u);
}

struct SeekCase {
    const char* name;
    int64_t offset;
    int32_t origin;
    int64_t expected;  // from position 100 in a 1000-byte file
};

class SeekTest : public FilesTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(SeekTest, ReturnsTheNewPosition) {
    const SeekCase& c = GetParam();
    WriteFile("sparse", std::string(1000, 'a'));
    HostFileHandle file = HostFileOpen(Name(u"sparse").c_str(), kHostOpenRead, kHostPermRead);
    ASSERT_GE(file, 0);
    // Starting from 100 tells the origins apart: an offset of -40 gives 60 from the current
    // position but would lie before the start if counted from 0.
    ASSERT_EQ(HostFileSeek(file, 100, 0, 0), 100);
    // HostFileSeek takes the offset as two 32-bit halves. For -40 the low half is 0xFFFFFFD8 and
    // the high half 0xFFFFFFFF, so the sign survives only if both are joined before the value is
    // read as signed.
    auto bits = static_cast<uint64_t>(c.offset);
    EXPECT_EQ(HostFileSeek(file, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), c.origin),
              c.expected);
    HostFileClose(file);
}

// Origins 0, 1 and 2 count from the start, the current position and the end. A target past the end
// is allowed, as in BeyondFourGiB on a 1000-byte file, while one before the start gives -1.
// HighHalfOnly has a zero low half, so dropping the high half would return 100. INT64_MIN from the
// end is still negative after 1000 is added.
INSTANTIATE_TEST_SUITE_P(
    Origins, SeekTest,
    ::testing::Values(SeekCase{"Start", 5, 0, 5}, SeekCase{"CurrentForward", 7, 1, 107},
                      SeekCase{"CurrentBack", -40, 1, 60}, SeekCase{"End", 0, 2, 1000},
                      SeekCase{"EndBack", -1, 2, 999},
                      SeekCase{"BeyondFourGiB", (int64_t{5} << 30) + 3, 0, (int64_t{5} << 30) + 3},
                      SeekCase{"HighHalfOnly", int64_t{1} << 32, 1, (int64_t{1} << 32) + 100},
                      SeekCase{"BeforeTheStart", -101, 1, -1}, SeekCase{"UnknownOrigin", 0, 3, -1},
                      SeekCase{"MostNegative", std::numeric_limits<int64_t>::min(), 0, -1},
                      SeekCase{"MostNegativeFromTheEnd", std::numeric_limits<int64_t>::min(), 2, -1}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(FilesTest, ReadsAndWritesBeyondFourGiBOffsets) {
    HostFileHandle file = HostFileOpen(Name(u"big").c_str(), kHostOpenReadWriteCreate, kHostPermReadWrite);
    ASSERT_GE(file, 0);
    // Low half 7 and high half 1 make 2^32 + 7. Nothing is written below that offset, so a file
    // system with sparse files stores only the tail.
    ASSERT_EQ(HostFileSeek(file, 7, 1, 0), (int64_t{1} << 32) + 7);
    EXPECT_EQ(HostFileWrite(file, "tail", 4), 4);
    // The end is 2^32 + 7 + 4. Had the write lost the high half of the position, the file would
    // end at 11.
    EXPECT_EQ(HostFileSeek(file, 0, 0, 2), (int64_t{1} << 32) + 11);
    ASSERT_EQ(HostFileSeek(file, 7, 1, 0), (int64_t{1} << 32) + 7);
    char back[4] = {};
    EXPECT_EQ(HostFileRead(file, back, 4), 4);
    EXPECT_EQ(std::string(back, 4), "tail");
    HostFileClose(file);
}

struct ShortCase {
    const char* name;
    toolkit::FaultKind kind;
    // Counted from 1: a value of 2 with FaultKind::Read cuts the second read.
    uint64_t nth;
    std::vector<int64_t> counts;  // what each of three transfers of 8 bytes moves
};

class ShortTransferTest : public FilesTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortTransferTest, PlanCutsTheNamedTransferShort) {
    const ShortCase& c = GetParam();
    // Three full transfers need 24 bytes, so with 64 in the file only the plan can make one short.
    WriteFile("data", std::string(64, 'd'));
    // Opening an existing file with the create flag must keep its contents, or the first read
    // would find nothing.
    HostFileHandle file = HostFileOpen(Name(u"data").c_str(), kHostOpenReadWriteCreate, kHostPermReadWrite);
    ASSERT_GE(file, 0);
    toolkit::SetFaultPlan({c.kind, c.nth, false});
    char buffer[8] = {};
    for (int64_t expected : c.counts) {
        int64_t moved = c.kind == toolkit::FaultKind::Read ? HostFileRead(file, buffer, 8)
                                                           : HostFileWrite(file, buffer, 8);
        EXPECT_EQ(moved, expected);
    }
    HostFileClose(file);
}

INSTANTIATE_TEST_SUITE_P(Plans, ShortTransferTest,
                         ::testing::Values(ShortCase{"SecondRead", toolkit::FaultKind::Read, 2, {8, 4, 8}},
                                           ShortCase{"FirstWrite", toolkit::FaultKind::Write, 1, {4, 8, 8}}),
                         [](const auto& tested) { return tested.param.name; });

TEST_F(FilesTest, PlanFailsOpenAndSeek) {
    WriteFile("data", "abc");
    // The last field is false, so only the first open fails and the same call succeeds right after
    // it.
    toolkit::SetFaultPlan({toolkit::FaultKind::Open, 1, false});
    EXPECT_EQ(HostFileOpen(Name(u"data").c_str(), kHostOpenRead, kHostPermRead), -1);
    HostFileHandle file = HostFileOpen(Name(u"data").c_str(), kHostOpenRead, kHostPermRead);
    ASSERT_GE(file, 0);
    // With the last field true the fault stays on from the first seek, so both seeks below fail.
    toolkit::SetFaultPlan({toolkit::FaultKind::Seek, 1, true});
    EXPECT_EQ(HostFileSeek(file, 1, 0, 0), -1);
    EXPECT_EQ(HostFileSeek(file, 1, 0, 0), -1);
    // Asking for the position is itself a seek, so the plan has to go before the check below can
    // work.
    toolkit::ClearFaultPlan();
    EXPECT_EQ(HostFileSeek(file, 0, 0, 1), 0);  // the failed seeks did not move
    HostFileClose(file);
}

TEST_F(FilesTest, CloseLeavesDescriptorsItDidNotOpen) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The descriptor is valid but did not come from HostFileOpen, so the close must leave it
    // alone. F_GETFD gives -1 on a closed descriptor, which is how the next check tells.
    HostFileClose(fd);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    ::close(fd);
    HostFileClose(-1);
    EXPECT_EQ(HostFileRead(-1, &fd, 1), -1);
    EXPECT_EQ(HostFileWrite(-1, &fd, 1), -1);
    EXPECT_EQ(HostFileSeek(-1, 0, 0, 0), -1);
}

}  // namespace
