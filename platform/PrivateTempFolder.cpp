#include "PrivateTempFolder.h"

#include "FileSystem.h"
#include "GlibOwners.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quire {

namespace {

constexpr std::string_view FolderPrefix = "quire-media-";
// mkdtemp replaces six X's.
constexpr size_t FolderSuffixLength = 6;
constexpr char LockName[] = ".lock";
// A folder without its lock file may be one another run has just made and
// not locked yet; only an older one is taken for abandoned.
constexpr time_t UnlockedGraceSeconds = 60;

bool IsFolderName(std::string_view name)
{
    return name.size() == FolderPrefix.size() + FolderSuffixLength && name.starts_with(FolderPrefix);
}

std::vector<std::string> NamesIn(int folderFd)
{
    std::vector<std::string> names;
    UniqueFd listFd(::dup(folderFd));
    if (!listFd)
        return names;
    DIR* folder = ::fdopendir(listFd.Get());
    if (!folder)
        return names;
    // The folder stream closes it now.
    listFd.Release();
    while (const dirent* item = ::readdir(folder)) {
        std::string_view name = item->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(folder);
    return names;
}

// unlinkat removes a link itself, never what it points to.
void EmptyFolder(int folderFd)
{
    for (const auto& name : NamesIn(folderFd)) {
        if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno == EISDIR)
            ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
    }
}

// True when the folder `name` under parentFd is this user's and abandoned;
// then it has been emptied under its lock, ready to be removed.
bool EmptyIfAbandoned(int parentFd, const std::string& name)
{
    struct stat entry { };
    if (::fstatat(parentFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(entry.st_mode)
        || entry.st_uid != ::geteuid())
        return false;
    UniqueFd folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened { };
    if (!folder || ::fstat(folder.Get(), &opened) != 0 || opened.st_dev != entry.st_dev
        || opened.st_ino != entry.st_ino)
        return false;
    RegularFile lock = OpenRegularFileAt(folder.Get(), LockName);
    if (lock.Failed == RegularFile::Failure::CannotOpen) {
        if (lock.Error != ENOENT || ::time(nullptr) - opened.st_mtime < UnlockedGraceSeconds)
            return false;
    } else {
        if (!lock || lock.Info.st_uid != ::geteuid())
            return false;
        // Held by a live run: that folder is in use.
        if (::flock(lock.Fd.Get(), LOCK_EX | LOCK_NB) != 0)
            return false;
    }
    // Emptied while the lock is held, so a second run sweeping at the same
    // moment leaves this folder alone.
    EmptyFolder(folder.Get());
    return true;
}

}

PrivateTempFolder::PrivateTempFolder(std::string parent)
    : m_parent(parent.empty() ? g_get_tmp_dir() : std::move(parent))
{
}

PrivateTempFolder::~PrivateTempFolder()
{
    Remove();
}

std::string PrivateTempFolder::Path()
{
    if (m_path.empty()) {
        OwnedText pattern(g_build_filename(m_parent.c_str(), "quire-media-XXXXXX", nullptr));
        // mkdtemp makes the folder with mode 0700.
        if (!g_mkdtemp(pattern.Get()))
            throw std::runtime_error("Cannot make a temporary folder in " + m_parent + ": " + std::strerror(errno));
        std::string made = pattern.Get();
        std::string lockPath = made + "/" + LockName;
        UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!lock || ::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            lock.Reset();
            ::unlink(lockPath.c_str());
            ::rmdir(made.c_str());
            throw std::runtime_error("Cannot lock the temporary folder " + made + ": " + std::strerror(error));
        }
        m_lockFd = std::move(lock);
        m_path = made;
    }
    return m_path + "/";
}

void PrivateTempFolder::Remove()
{
    if (m_path.empty())
        return;
    UniqueFd folder(::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder)
        EmptyFolder(folder.Get());
    ::rmdir(m_path.c_str());
    // The lock goes last: until the folder is gone nobody may take it for abandoned.
    m_lockFd.Reset();
    m_path.clear();
}

int PrivateTempFolder::RemoveAbandoned(std::string parent)
{
    if (parent.empty())
        parent = g_get_tmp_dir();
    UniqueFd parentFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFolder)
        return 0;
    int removed = 0;
    for (const auto& name : NamesIn(parentFolder.Get())) {
        if (IsFolderName(name) && EmptyIfAbandoned(parentFolder.Get(), name)
            && ::unlinkat(parentFolder.Get(), name.c_str(), AT_REMOVEDIR) == 0)
            ++removed;
    }
    return removed;
}

}
