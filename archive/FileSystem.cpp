/*
 * Opens files and examines them through the descriptor, so the kind and size reported belong to
 * the file held, whatever the path names later. Both openers hand their result straight to
 * CheckOpened, which reads errno before another call can change it.
 */
#include "FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quire {

namespace {

RegularFile CheckOpened(int fd)
{
    RegularFile file;
    if (fd < 0) {
        file.Failed = RegularFile::Failure::CannotOpen;
        file.Error = errno;
        return file;
    }
    // Owns the descriptor from here on, so the two failing branches close it on return and only
    // the last one moves it out.
    UniqueFd opened(fd);
    if (::fstat(fd, &file.Info) != 0) {
        file.Failed = RegularFile::Failure::CannotStat;
        file.Error = errno;
    } else if (!S_ISREG(file.Info.st_mode)) {
        file.Failed = RegularFile::Failure::NotRegular;
    } else {
        file.Fd = std::move(opened);
    }
    return file;
}

}

RegularFile OpenRegularFile(const std::string& path)
{
    return CheckOpened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

RegularFile OpenRegularFileAt(int folderFd, const std::string& name)
{
    return CheckOpened(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

bool ReadExactly(int fd, uint8_t* into, size_t count)
{
    while (count > 0) {
        ssize_t n = ::read(fd, into, count);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file with bytes still owed, so it fails like an error does.
        if (n <= 0)
            return false;
        into += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool IsFolder(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string SystemError()
{
    return std::strerror(errno);
}

}
