// Opening a file that must be a regular one, and the descriptor owner it
// hands back: real files, a folder, a FIFO and a link in a private folder.

#include "RegularFile.h"
#include "UniqueFd.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

using namespace quire;
using namespace quire::test;

namespace {

// F_GETFD changes nothing and fails on a closed number. The kernel reuses numbers, so ask before
// anything else is opened.
bool IsOpenDescriptor(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

struct OpenCase {
    std::string Name;
    int ExtraFlags;
    RegularFile::Outcome Expected;
    // errno for OpenFailed; otherwise 0.
    int Error;
};

// GoogleTest finds this by argument-dependent lookup and shows the case by name in failure
// messages.
void PrintTo(const OpenCase& value, std::ostream* out)
{
    *out << value.Name;
}

class OpeningRegularFiles : public testing::TestWithParam<OpenCase> {
protected:
    void SetUp() override
    {
        // The temporary stream closes at the end of the statement, so the 12 bytes that Check
        // expects are on disk before any test opens the file.
        std::ofstream(m_folder.File("page.html")) << "<p>seven</p>";
        ASSERT_EQ(::mkdir(m_folder.File("folder").c_str(), 0700), 0);
        // A FIFO would hold a blocking open until some writer came.
        ASSERT_EQ(::mkfifo(m_folder.File("fifo").c_str(), 0600), 0);
        // The target is relative and resolves against the folder holding the link, whatever the
        // working directory is.
        ASSERT_EQ(::symlink("page.html", m_folder.File("link").c_str()), 0);
    }

    // Both ways of opening must give the same result for a case, so they share these checks. A
    // descriptor is held exactly when the outcome is Opened.
    void Check(const RegularFile& file) const
    {
        const OpenCase& expected = GetParam();
        EXPECT_EQ(file.Result, expected.Expected);
        EXPECT_EQ(file.Opened(), expected.Expected == RegularFile::Outcome::Opened);
        EXPECT_EQ(file.Fd.Valid(), file.Opened());
        EXPECT_EQ(file.Error, expected.Error);
        if (file.Opened()) {
            EXPECT_EQ(file.Info.st_size, 12);
            // Not handed to programs this one starts.
            EXPECT_NE(::fcntl(file.Fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
        }
        // Info is filled in for a refused file too, so its mode can be looked at although no
        // descriptor comes back.
        if (expected.Expected == RegularFile::Outcome::NotRegular) {
            EXPECT_FALSE(S_ISREG(file.Info.st_mode));
        }
    }

    TempFolder m_folder;
};

TEST_P(OpeningRegularFiles, ByPath)
{
    Check(OpenRegularFile(m_folder.File(GetParam().Name), GetParam().ExtraFlags));
}

TEST_P(OpeningRegularFiles, WithinAnOpenFolder)
{
    // An O_PATH descriptor cannot be read from, but it is enough as the starting point for a
    // relative name.
    UniqueFd folder(::open(m_folder.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.Valid());
    Check(OpenRegularFile(folder.Get(), GetParam().Name, GetParam().ExtraFlags));
}

INSTANTIATE_TEST_SUITE_P(Files, OpeningRegularFiles,
    testing::Values(OpenCase { "page.html", 0, RegularFile::Outcome::Opened, 0 },
        OpenCase { "link", 0, RegularFile::Outcome::Opened, 0 },
        OpenCase { "link", O_NOFOLLOW, RegularFile::Outcome::OpenFailed, ELOOP },
        OpenCase { "folder", 0, RegularFile::Outcome::NotRegular, 0 },
        OpenCase { "fifo", 0, RegularFile::Outcome::NotRegular, 0 },
        OpenCase { "missing", 0, RegularFile::Outcome::OpenFailed, ENOENT }),
    [](const testing::TestParamInfo<OpenCase>& param) {
        // Test names may not contain a dot, so "page.html" becomes "page". Without a dot, find
        // gives npos and the whole name stays. The suffix keeps the two "link" cases apart, as
        // names must be unique.
        std::string name = param.param.Name.substr(0, param.param.Name.find('.'));
        return name + (param.param.ExtraFlags ? "NoFollow" : "");
    });

TEST(UniqueFd, ClosesWhatItOwnsOnce)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        UniqueFd reading(fds[0]);
        // The move must empty the source, or both owners would close the same number at the end of
        // the block.
        UniqueFd moved(std::move(reading));
        EXPECT_FALSE(reading.Valid());
        EXPECT_EQ(moved.Get(), fds[0]);
        UniqueFd writing(fds[1]);
        int handedOn = writing.Release();
        EXPECT_EQ(handedOn, fds[1]);
        EXPECT_FALSE(writing.Valid());
    }
    EXPECT_FALSE(IsOpenDescriptor(fds[0]));
    // Released, so still open and the caller's to close.
    EXPECT_TRUE(IsOpenDescriptor(fds[1]));
    ::close(fds[1]);
}

TEST(UniqueFd, ResetAndMoveAssignmentCloseTheOldDescriptor)
{
    int first[2];
    int second[2];
    ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
    UniqueFd owner(first[0]);
    // Reset closes first[0] and takes over first[1], which the move assignment below closes in its
    // turn.
    owner.Reset(first[1]);
    EXPECT_FALSE(IsOpenDescriptor(first[0]));
    UniqueFd other(second[0]);
    owner = std::move(other);
    EXPECT_FALSE(IsOpenDescriptor(first[1]));
    EXPECT_EQ(owner.Get(), second[0]);
    owner.Reset();
    EXPECT_FALSE(IsOpenDescriptor(second[0]));
    ::close(second[1]);
}

}
