// The private media folder and the removal of the folders killed runs leave.
// Plain files and processes; no display needed.

#include "PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quire {
namespace {

// Checks on real folders under /tmp that a private media folder vanishes with its owner, and that
// the sweep takes only what a killed run left. Each test works in a scratch parent of its own,
// removed at the end with all it holds. A killed run is played by a forked child, because the
// folder must outlive its process without its destructor running.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp writes the final name into this array, so it cannot be a string constant.
        char pattern[] = "/tmp/quire-sweep-test-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~ScratchFolder() { fs::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A run that made its folder, put a file in it and was killed: the folder
// stays, its lock is free. Gives back the folder's path.
std::string FolderOfAKilledRun(const std::string& parent)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        // The child pauses until SIGKILL, so this destructor does not run and the folder stays,
        // while the lock goes with the process. The parent waits for the child's end before
        // returning, so the lock is free by then.
        PrivateTempFolder folder(parent);
        std::string path = folder.Path();
        // Written before the path goes into the pipe: once the parent has read the path, the file
        // exists.
        WriteFile(path + "smedia.wav", "RIFF");
        (void)!::write(pipeEnds[1], path.data(), path.size());
        ::pause();
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    char buffer[512] = {};
    ssize_t length = ::read(pipeEnds[0], buffer, sizeof buffer - 1);
    ::close(pipeEnds[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // A failed or empty read gives an empty path, which callers must check for.
    std::string path(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    // Drops the slash that Path() ends with.
    return path.empty() ? path : path.substr(0, path.size() - 1);
}

TEST(PrivateTempFolder, HoldsItsLockWhileInUseAndLeavesNothingBehind)
{
    ScratchFolder parent;
    std::string path;
    {
        PrivateTempFolder folder(parent.Path());
        path = folder.Path();
        EXPECT_EQ(path.rfind(parent.Path() + "/quire-media-", 0), 0u) << path;
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        WriteFile(path + "smedia.mp3", "ID3");
        // The sweep runs in the very process that holds the lock and must still see the folder as
        // in use.
        EXPECT_EQ(PrivateTempFolder::RemoveAbandoned(parent.Path()), 0) << "a folder in use was taken";
        EXPECT_TRUE(fs::exists(path + "smedia.mp3"));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(PrivateTempFolder, TheFoldersOfKilledRunsAreRemovedAndNothingElse)
{
    ScratchFolder parent;
    ScratchFolder outside;
    WriteFile(outside.Path() + "/keep.txt", "not ours to remove");

    std::string killed = FolderOfAKilledRun(parent.Path());
    ASSERT_FALSE(killed.empty());
    ASSERT_TRUE(fs::exists(killed + "/smedia.wav"));
    // A link left in a killed run's folder goes; what it points to stays.
    fs::create_symlink(outside.Path() + "/keep.txt", killed + "/link.txt");

    PrivateTempFolder live(parent.Path());
    std::string livePath = live.Path();
    WriteFile(livePath + "smedia.wav", "in use");

    // Things under the pattern's name, or near it, that are not abandoned folders.
    fs::create_directory_symlink(outside.Path(), parent.Path() + "/quire-media-linkxx");
    // "fresh1", like "linkxx" and "plain1", has six characters after the prefix; "toolong" has
    // seven.
    fs::create_directory(parent.Path() + "/quire-media-fresh1");
    WriteFile(parent.Path() + "/quire-media-fresh1/smedia.wav", "made a moment ago, not locked yet");
    fs::create_directory(parent.Path() + "/quire-media-toolong");
    WriteFile(parent.Path() + "/quire-media-toolong/file", "another name");
    WriteFile(parent.Path() + "/quire-media-plain1", "a file, not a folder");

    EXPECT_EQ(PrivateTempFolder::RemoveAbandoned(parent.Path()), 1);
    EXPECT_FALSE(fs::exists(killed));
    // Two links lead to this file's folder, one inside the killed run's folder and one beside it;
    // the sweep must follow neither.
    EXPECT_TRUE(fs::exists(outside.Path() + "/keep.txt"));
    EXPECT_TRUE(fs::exists(livePath + "smedia.wav"));
    EXPECT_TRUE(fs::is_symlink(parent.Path() + "/quire-media-linkxx"));
    EXPECT_TRUE(fs::exists(parent.Path() + "/quire-media-fresh1/smedia.wav"));
    EXPECT_TRUE(fs::exists(parent.Path() + "/quire-media-toolong/file"));
    EXPECT_TRUE(fs::exists(parent.Path() + "/quire-media-plain1"));
}

TEST(PrivateTempFolder, AnotherUsersFolderIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    ScratchFolder parent;
    std::string killed = FolderOfAKilledRun(parent.Path());
    ASSERT_FALSE(killed.empty());
    // Only the folder changes hands, not the file in it. Its lock is free as in the test above, so
    // the owner alone makes the difference.
    ASSERT_EQ(::chown(killed.c_str(), 65534, 65534), 0);
    EXPECT_EQ(PrivateTempFolder::RemoveAbandoned(parent.Path()), 0);
    EXPECT_TRUE(fs::exists(killed + "/smedia.wav"));
}

}
}
