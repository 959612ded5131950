// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "ToolkitTest.h"

namespace {

namespace fs = std::filesystem;

// Exercises the host's temp-path, temp-file-name and file-deletion calls against a real directory
// under /tmp. Before each test the fixture saves $TMPDIR and makes a fresh directory; afterwards
// it restores the variable and removes the directory, so a test may change either freely. Tests
// set $TMPDIR or pass a directory, then compare the UTF-16 result with the expected path or with
// what the file system holds. Two tables feed parameterised tests, one of settings and one of name
// lengths.
std::u16string Units(const std::string& text) { return {text.begin(), text.end()}; }
// Like Units, this copies one code unit at a time, which is exact for the ASCII paths used here
// but is no UTF-8 conversion.
std::string Narrow(const std::u16string& text) { return {text.begin(), text.end()}; }

// Sets or clears $TMPDIR for one test and puts the old value back.
class TempFilesTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        // Copied at once, because a later setenv may invalidate the pointer. An unset variable
        // leaves saved_ without a value, which TearDown tells apart from an empty one.
        if (const char* value = std::getenv("TMPDIR")) saved_ = value;
        std::string pattern = "/tmp/toolkit-temp-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real name only after
        // this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(directory_);
        ToolkitTest::TearDown();
    }
    static std::u16string TempPath() {
        char16_t buffer[260] = {};
        uint32_t length = HostTempPath(260, buffer);
        EXPECT_GE(length, 1u);
        EXPECT_LT(length, 260u);
        // On success the returned length leaves out the terminator.
        EXPECT_EQ(std::char_traits<char16_t>::length(buffer), length);
        return buffer;
    }
    std::optional<std::string> saved_;
    std::string directory_;
};

struct DirectoryCase {
    const char* name;
    const char* tmpdir;  // "@" stands for the test's own directory; null unsets it
    const char* suffix;  // appended to it
    bool usesIt;
};

class TempDirectoryTest : public TempFilesTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(TempDirectoryTest, UsesTmpdirOnlyWhenItIsAnAbsoluteDirectory) {
    const DirectoryCase& c = GetParam();
    // Null is tested first because a std::string can't be built from it.
    std::string value = c.tmpdir == nullptr ? "" : std::string(c.tmpdir) == "@" ? directory_ : c.tmpdir;
    value += c.suffix;
    if (c.tmpdir == nullptr)
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", value.c_str(), 1);
    // The result ends in exactly one slash, whether or not $TMPDIR had one; a rejected setting
    // falls back to /tmp/.
    std::string expected = c.usesIt ? directory_ + "/" : "/tmp/";
    EXPECT_EQ(Narrow(TempPath()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TempDirectoryTest,
    ::testing::Values(DirectoryCase{"Unset", nullptr, "", false}, DirectoryCase{"Empty", "", "", false},
                      DirectoryCase{"Directory", "@", "", true},
                      DirectoryCase{"TrailingSlashKeptSingle", "@", "/", true},
                      DirectoryCase{"Relative", "relative/dir", "", false},
                      DirectoryCase{"Missing", "@", "/absent", false},
                      DirectoryCase{"NotADirectory", "/dev/null", "", false}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(TempFilesTest, SmallBufferGetsTheSizeNeeded) {
    ::setenv("TMPDIR", directory_.c_str(), 1);
    // Counts the slash the call appends. A buffer that is too small gets the terminator counted
    // too: a 24-character directory needs 26 units, where success would return 25.
    auto length = static_cast<uint32_t>(directory_.size() + 1);
    char16_t buffer[8] = {u'k'};
    EXPECT_EQ(HostTempPath(4, buffer), length + 1);
    // The marker survives, so a failed call leaves the buffer's start untouched.
    EXPECT_EQ(buffer[0], u'k');
    EXPECT_EQ(HostTempPath(0, nullptr), length + 1);
}

TEST_F(TempFilesTest, LongDirectoryMakesThePathTooLongForTheCaller) {
    std::string deep = directory_;
    while (deep.size() < 300) deep += "/" + std::string(40, 'd');
    fs::create_directories(deep);
    ::setenv("TMPDIR", deep.c_str(), 1);
    char16_t buffer[260] = {};
    // Slash and terminator add two: from 24 characters, seven 41-character steps give 311, so 313
    // is returned.
    EXPECT_EQ(HostTempPath(260, buffer), deep.size() + 2);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(TempFilesTest, CreatesAPrivateEmptyFileWithThePrefix) {
    // With no umask bits set, the mode checked below comes from the creating call alone. The old
    // mask is restored before the first assertion that could leave the test early.
    mode_t previous = ::umask(0);
    char16_t name[260] = {};
    uint32_t made = HostTempFileName(Units(directory_ + "/").c_str(), u"JPM", 0, name);
    ::umask(previous);
    ASSERT_NE(made, 0u);
    std::string path = Narrow(name);
    EXPECT_EQ(path.rfind(directory_ + "/JPM", 0), 0u) << path;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // mkstemp-style creation: never wider than owner read and write, even with umask 0.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_NE(HostDeleteFile(name), 0);
    EXPECT_FALSE(fs::exists(path));
    // The file is already gone, so a second deletion reports failure.
    EXPECT_EQ(HostDeleteFile(name), 0);
}

TEST_F(TempFilesTest, EveryCallGetsANewFile) {
    char16_t first[260] = {}, second[260] = {};
    // The directory is passed without its trailing slash here; the count of two below shows that
    // both files still land inside it.
    ASSERT_NE(HostTempFileName(Units(directory_).c_str(), u"JPM", 0, first), 0u);
    ASSERT_NE(HostTempFileName(Units(directory_).c_str(), u"JPM", 0, second), 0u);
    EXPECT_NE(Narrow(first), Narrow(second));
    EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 2);
}

struct NameLengthCase {
    const char* name;
    size_t directoryUnits;  // length of the directory given, with its trailing '/'
    bool made;
};

class TempNameLengthTest : public TempFilesTest, public ::testing::WithParamInterface<NameLengthCase> {};

// The name is the directory, "JPM" and six characters: 259 units fit, 260 do not.
TEST_P(TempNameLengthTest, NamesOf260UnitsOrMoreFailBeforeAnyFileExists) {
    const NameLengthCase& c = GetParam();
    std::string directory = directory_ + "/";
    while (directory.size() + 41 < c.directoryUnits) directory += std::string(40, 'n') + "/";
    // The last component fills the exact remainder. For 250 units and a 25-unit start, five
    // 41-unit steps reach 230, then 19 letters and a slash finish it. Short components keep each
    // one within the file system's name limit.
    directory += std::string(c.directoryUnits - directory.size() - 1, 'm') + "/";
    ASSERT_EQ(directory.size(), c.directoryUnits);
    fs::create_directories(directory);
    char16_t name[260] = {};
    uint32_t made = HostTempFileName(Units(directory).c_str(), u"JPM", 0, name);
    EXPECT_EQ(made != 0, c.made);
    size_t files = 0;
    // Adds one for a regular file and zero for a directory, so the nested directories made above
    // don't count.
    for (const auto& entry : fs::recursive_directory_iterator(directory_)) files += entry.is_regular_file();
    EXPECT_EQ(files, c.made ? 1u : 0u);
    if (made) {
        EXPECT_EQ(std::char_traits<char16_t>::length(name), 259u);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, TempNameLengthTest,
                         ::testing::Values(NameLengthCase{"LongestThatFits", 250, true},
                                           NameLengthCase{"OneUnitTooMany", 251, false},
                                           NameLengthCase{"FarTooLong", 400, false}),
                         [](const auto& tested) { return tested.param.name; });

TEST_F(TempFilesTest, BadArgumentsFail) {
    char16_t name[260] = {};
    EXPECT_EQ(HostTempFileName(nullptr, u"JPM", 0, name), 0u);
    EXPECT_EQ(HostTempFileName(Units(directory_).c_str(), u"JPM", 0, nullptr), 0u);
    // Both pointers are valid here; the call fails because the directory was never created.
    EXPECT_EQ(HostTempFileName(Units(directory_ + "/absent").c_str(), u"JPM", 0, name), 0u);
    EXPECT_EQ(HostDeleteFile(nullptr), 0);
    EXPECT_EQ(HostDeleteFile(u""), 0);
}

}  // namespace
