// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AtomicFile.h"
#include "ReadBack.h"
#include "writers/ImageWriter.h"

namespace {

namespace fs = std::filesystem;

// Checks how cli::AtomicFile brings a file into being, in a scratch directory that SetUp makes and
// TearDown removes for each test. Bytes go in through fd(); the target name must appear only with
// Commit(), and an object that ends without it must leave the directory as it found it. Forked
// children that die by signal show what happens to the temporary file when no destructor runs.
// RemoveStale() is judged by the count it returns and by the names Entries() still finds.
class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string rather
        // than the temporary path.
        std::string name = (fs::temp_directory_path() / "jpm-atomic-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(name.data()));
        directory_ = name;
    }
    void TearDown() override { fs::remove_all(directory_); }

    // Gives bare names, hidden ones included, in whatever order the directory yields them; sort
    // before comparing more than one.
    std::vector<fs::path> Entries() const {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(directory_)) entries.push_back(entry.path().filename());
        return entries;
    }

    fs::path directory_;
};

TEST_F(AtomicFileTest, AppearsOnlyOnCommit) {
    const fs::path target = directory_ / "page.png";
    cli::AtomicFile file(target);
    ASSERT_EQ(::write(file.fd(), "abc", 3), 3);
    EXPECT_FALSE(fs::exists(target));
    file.Commit();
    EXPECT_EQ(Entries(), std::vector<fs::path>{"page.png"});
    EXPECT_EQ(clitest::ReadBytes(target), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(AtomicFileTest, ReplacesAnOldFileWhole) {
    const fs::path target = directory_ / "page.png";
    {
        cli::AtomicFile first(target);
        ASSERT_EQ(::write(first.fd(), "old", 3), 3);
        first.Commit();
    }
    {
        // This scope ends without Commit(), so the three old bytes must outlive the four new ones.
        cli::AtomicFile dropped(target);
        ASSERT_EQ(::write(dropped.fd(), "new!", 4), 4);
    }
    EXPECT_EQ(clitest::ReadBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(Entries(), std::vector<fs::path>{"page.png"});
}

TEST_F(AtomicFileTest, LeavesNothingWithoutCommit) {
    {
        cli::AtomicFile file(directory_ / "page.png");
        ASSERT_EQ(::write(file.fd(), "abc", 3), 3);
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(AtomicFileTest, ASignalThatEndsTheProcessTakesTheTemporaryFileAlong) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            cli::AtomicFile file(directory_ / "page.png");
            // _exit(0) is reached if the write falls short or the signal does not end the child;
            // the WIFSIGNALED check in the parent then fails.
            if (::write(file.fd(), "abc", 3) == 3) std::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_TRUE(Entries().empty()) << signal;
    }
}

TEST_F(AtomicFileTest, MissingDirectoryIsAWriteError) {
    EXPECT_THROW(cli::AtomicFile(directory_ / "absent" / "page.png"), cli::WriteError);
}

}  // namespace

namespace {

// A writer killed while writing leaves its temporary; the next run removes
// it, and never one whose writer still lives.
TEST_F(AtomicFileTest, TemporariesOfKilledWritersAreRemovedLiveOnesStay) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL cannot be caught, so neither a handler nor the destructor gets to remove this
        // temporary.
        cli::AtomicFile left(directory_ / "killed.png");
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Our own, open and being written.
    cli::AtomicFile live(directory_ / "live.png");
    // A file of someone else's naming, and one of ours from a process that
    // is gone but still held open by a live one (here, by us).
    std::ofstream(directory_ / ".notes.txt.ABCDEF") << "x";
    // The name carries the process id of the child just reaped, so by its name alone this file
    // looks abandoned.
    const fs::path held = directory_ / (".held.png.jpm" + std::to_string(child) + ".QWERTY");
    std::ofstream(held) << "x";
    const int holder = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // The lock belongs to this open descriptor and lasts until it is closed, which is what marks
    // the file as in use.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // The four are the killed child's temporary, the one behind live.png, the notes file and the
    // held file.
    ASSERT_EQ(Entries().size(), 4u);

    EXPECT_EQ(cli::AtomicFile::RemoveStale(directory_), 1u);
    auto entries = Entries();
    // Sorted, the names start with .held, .live and .notes, which fixes the indices used below.
    std::ranges::sort(entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], held.filename());
    EXPECT_TRUE(entries[1].string().starts_with(".live.png.jpm" + std::to_string(::getpid()) + ".")) << entries[1];
    EXPECT_EQ(entries[2], ".notes.txt.ABCDEF");
    ::close(holder);
    // Closing the descriptor dropped the lock, so the held file now counts as stale; the live
    // temporary and the notes file remain.
    EXPECT_EQ(cli::AtomicFile::RemoveStale(directory_), 1u);
    EXPECT_EQ(Entries().size(), 2u);
}

}  // namespace
