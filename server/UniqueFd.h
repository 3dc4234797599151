#pragma once

// The one owner of a file descriptor: closes it when the owner goes, moves
// but never copies, and can hand the descriptor on.

#include <unistd.h>

#include <utility>

namespace quire {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes fd, which may be -1 for none.
    explicit UniqueFd(int fd) noexcept
        : m_fd(fd)
    {
    }
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.Release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const noexcept { return m_fd; }
    bool Valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return Valid(); }
    // The descriptor is the caller's now; this owner holds none.
    int Release() noexcept { return std::exchange(m_fd, -1); }
    // Closes what is held and takes fd instead.
    void Reset(int fd = -1) noexcept
    {
        int old = std::exchange(m_fd, fd);
        if (old >= 0)
            ::close(old);
    }

private:
    int m_fd = -1;
};

}
