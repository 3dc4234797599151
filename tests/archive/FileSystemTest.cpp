/*
 * Checks the ownership of file descriptors and the opening of regular files. The UniqueFd tests
 * follow raw descriptor numbers through reset, move and release, and ask the system whether each
 * is still open. The OpenRegularFile tests run in a temporary folder holding a file, a pipe, a
 * folder and a link, and look at both the result and the reason for a refusal.
 */
#include "FileSystem.h"
#include "UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quire {
namespace {

// F_GETFD fails on a closed number. The system hands out the lowest free number again, so a check
// for closing must come before the next open, or it may see a different file.
bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesWhenItGoesOrIsResetAndNeverWhatItGaveUp)
{
    int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    {
        UniqueFd owner(first);
        owner.Reset(second);
        EXPECT_FALSE(IsOpen(first));
        EXPECT_TRUE(IsOpen(second));
        // After the move only the new owner may close the descriptor. Both go out of scope at the
        // brace below, and the emptied one must do nothing.
        UniqueFd moved(std::move(owner));
        EXPECT_FALSE(owner.Valid());
        EXPECT_EQ(moved.Get(), second);
    }
    EXPECT_FALSE(IsOpen(second));

    int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    {
        UniqueFd owner(kept);
        EXPECT_EQ(owner.Release(), kept);
    }
    EXPECT_TRUE(IsOpen(kept));
    ::close(kept);
}

TEST(UniqueFd, MoveAssignmentClosesTheOldDescriptorAndTakesTheOther)
{
    // Three of the four pipe ends pass to owners; second[1] never does, so the test closes it by
    // hand.
    int first[2];
    int second[2];
    ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
    UniqueFd owner(first[0]);
    owner.Reset(first[1]);
    EXPECT_FALSE(IsOpen(first[0]));
    UniqueFd other(second[0]);
    owner = std::move(other);
    EXPECT_FALSE(IsOpen(first[1]));
    EXPECT_FALSE(other.Valid());
    EXPECT_EQ(owner.Get(), second[0]);
    owner.Reset();
    EXPECT_FALSE(IsOpen(second[0]));
    ::close(second[1]);
}

TEST(UniqueFd, ResetLeavesTheFailedCallsErrorInPlace)
{
    UniqueFd owner(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // The failing open runs first and sets errno, then Reset closes the old /dev/null descriptor.
    // That close must not disturb errno, or the caller would lose the reason for the failure.
    owner.Reset(::open("/no/such/quire/file", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(owner);
}

class OpenRegularFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/quire-file-system-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        std::ofstream(m_folder + "/page.html") << "<p>seven</p>";
        ASSERT_EQ(::mkfifo((m_folder + "/pipe").c_str(), 0600), 0);
        ASSERT_EQ(::mkdir((m_folder + "/folder").c_str(), 0700), 0);
        // The target is relative and is resolved from the folder holding the link, not from the
        // working directory.
        ASSERT_EQ(::symlink("page.html", (m_folder + "/link").c_str()), 0);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::string m_folder;
};

TEST_F(OpenRegularFileTest, OpensARegularFileWithItsStatus)
{
    RegularFile file = OpenRegularFile(m_folder + "/page.html");
    ASSERT_TRUE(file);
    EXPECT_EQ(file.Failed, RegularFile::Failure::None);
    EXPECT_EQ(file.Info.st_size, 12);
    // Four zero bytes remain after the 12 that are read, which ends the text for EXPECT_STREQ.
    char bytes[16] = {};
    EXPECT_EQ(::read(file.Fd.Get(), bytes, sizeof bytes), 12);
    EXPECT_STREQ(bytes, "<p>seven</p>");
    // Through a link, as a path given by the reader is.
    EXPECT_TRUE(OpenRegularFile(m_folder + "/link"));
}

TEST_F(OpenRegularFileTest, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    struct Case {
        const char* Name;
        RegularFile::Failure Failed;
        // Zero where the open itself succeeded and the file type was the reason for refusal;
        // otherwise the errno of the failed open.
        int Error;
    };
    for (const Case& c : { Case { "pipe", RegularFile::Failure::NotRegular, 0 },
             Case { "folder", RegularFile::Failure::NotRegular, 0 },
             Case { "missing", RegularFile::Failure::CannotOpen, ENOENT } }) {
        SCOPED_TRACE(c.Name);
        // A FIFO opened for reading would wait for a writer that never comes.
        RegularFile file = OpenRegularFile(m_folder + "/" + c.Name);
        EXPECT_FALSE(file);
        EXPECT_EQ(file.Failed, c.Failed);
        EXPECT_EQ(file.Error, c.Error);
    }
    // The status is filled in even on refusal, so a caller can tell what kind of file it met.
    EXPECT_TRUE(S_ISFIFO(OpenRegularFile(m_folder + "/pipe").Info.st_mode));
}

TEST_F(OpenRegularFileTest, ByNameInAFolderFollowsNoLink)
{
    UniqueFd folder(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(OpenRegularFileAt(folder.Get(), "page.html"));
    // The same link opens through OpenRegularFile above; opened by name in a folder it must fail
    // with ELOOP.
    RegularFile link = OpenRegularFileAt(folder.Get(), "link");
    EXPECT_EQ(link.Failed, RegularFile::Failure::CannotOpen);
    EXPECT_EQ(link.Error, ELOOP);
    EXPECT_EQ(OpenRegularFileAt(folder.Get(), "pipe").Failed, RegularFile::Failure::NotRegular);
}

TEST_F(OpenRegularFileTest, ReadsExactlyWhatIsAskedOrSaysTheFileEndedFirst)
{
    RegularFile file = OpenRegularFile(m_folder + "/page.html");
    ASSERT_TRUE(file);
    uint8_t bytes[12] = {};
    // Moves the file position from 0 to 3 of 12, which the next read depends on.
    ASSERT_TRUE(ReadExactly(file.Fd.Get(), bytes, 3));
    EXPECT_EQ(std::string(bytes, bytes + 3), "<p>");
    // Nine bytes are left: asking for ten meets the end.
    EXPECT_FALSE(ReadExactly(file.Fd.Get(), bytes, 10));
}

TEST_F(OpenRegularFileTest, IsFolderTellsFoldersFromTheRest)
{
    EXPECT_TRUE(IsFolder(m_folder + "/folder"));
    EXPECT_FALSE(IsFolder(m_folder + "/page.html"));
    EXPECT_FALSE(IsFolder(m_folder + "/pipe"));
    EXPECT_FALSE(IsFolder(m_folder + "/missing"));
}

}
}
