#pragma once

// Folders and books for the tests that run the real `quire` on real folders.

#include "Process.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quire::test {

inline const std::string Quire = QUIRE_BIN;

// A folder under /tmp, removed with everything in it.
class SourceFolder {
public:
    SourceFolder()
    {
        char pattern[] = "/tmp/quire-src-XXXXXX";
        m_root = ::mkdtemp(pattern);
    }
    ~SourceFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_root, std::filesystem::perms::all, ignored);
        for (auto it = std::filesystem::recursive_directory_iterator(m_root, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, ignored);
        }
        std::filesystem::remove_all(m_root, ignored);
    }
    SourceFolder(const SourceFolder&) = delete;
    SourceFolder& operator=(const SourceFolder&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    void Add(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::path path = Path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void Link(const std::string& relative, const std::string& target) const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
        std::filesystem::create_symlink(target, Path(relative));
    }
    // Everyone may read it, so a test can run quire as an unprivileged user.
    void OpenToAll() const
    {
        for (const auto& item : std::filesystem::recursive_directory_iterator(m_root)) {
            if (!item.is_symlink())
                ::chmod(item.path().c_str(), item.is_directory() ? 0755 : 0644);
        }
        ::chmod(m_root.c_str(), 0777);
    }

private:
    std::string m_root;
};

// The command line run as user nobody when the tests run as root, since root
// reads every file whatever its mode; as it is otherwise. Empty when nobody
// cannot run quire here (no setpriv, or a build folder only root may enter).
inline std::string AsUnprivileged(const std::string& commandLine)
{
    if (::geteuid() != 0)
        return commandLine;
    const std::string asNobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    static const bool nobodyRunsQuire = ::access("/usr/bin/setpriv", X_OK) == 0
        && RunCommand(asNobody + Quoted(Quire) + " --version").ExitCode == 0;
    return nobodyRunsQuire ? asNobody + commandLine : "";
}

inline constexpr const char* NoUnprivilegedRun = "running as root, and user nobody cannot run quire here (setpriv missing, "
                                                 "or the build folder is closed to others): root reads every file, so "
                                                 "unreadable entries cannot be made";

}
