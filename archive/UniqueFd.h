#pragma once

#include <cerrno>
#include <unistd.h>

#include <utility>

namespace quire {

// The one owner of a file descriptor: closed when the owner goes or is reset.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) { }
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    explicit operator bool() const { return Valid(); }

    // Gives the descriptor up to the caller, who closes it.
    int Release() { return std::exchange(m_fd, -1); }
    // Leaves errno as it was, so that a caller may reset and then report
    // why the call that gave the new descriptor failed.
    void Reset(int fd = -1)
    {
        if (int old = std::exchange(m_fd, fd); old >= 0) {
            int error = errno;
            ::close(old);
            errno = error;
        }
    }
    // Closes now, for a caller that must know whether the close failed (a
    // written file's last error may show only there); -1 with errno set then.
    int Close() { return m_fd >= 0 ? ::close(Release()) : 0; }

private:
    int m_fd = -1;
};

}
