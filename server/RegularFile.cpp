/*
 * Both overloads differ just in the open call and pass its raw result to Examine, which takes
 * ownership and sorts the outcome.
 */
#include "RegularFile.h"

#include <fcntl.h>

#include <cerrno>

namespace quire {

namespace {

RegularFile Examine(int fd)
{
    RegularFile file;
    if (fd < 0) {
        // Read before another system call can overwrite it.
        file.Error = errno;
        return file;
    }
    file.Fd.Reset(fd);
    if (::fstat(fd, &file.Info) != 0) {
        // Saved before Reset closes the descriptor, since close may set errno itself.
        file.Error = errno;
        file.Result = RegularFile::Outcome::StatFailed;
        file.Fd.Reset();
        return file;
    }
    if (!S_ISREG(file.Info.st_mode)) {
        file.Result = RegularFile::Outcome::NotRegular;
        file.Fd.Reset();
        return file;
    }
    file.Result = RegularFile::Outcome::Opened;
    return file;
}

constexpr int OpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}

RegularFile OpenRegularFile(const std::string& path, int extraFlags)
{
    return Examine(::open(path.c_str(), OpenFlags | extraFlags));
}

RegularFile OpenRegularFile(int directoryFd, const std::string& name, int extraFlags)
{
    return Examine(::openat(directoryFd, name.c_str(), OpenFlags | extraFlags));
}

}
