/*
 * Gives the media tests their files and a stream that can be made to fail. Fixtures are copied
 * into a test's own folder, opened through FileStream, and looked up among the process's
 * descriptors to see whether a player has let them go. FileStream owns its descriptor from
 * construction to destruction and serves reads at any position.
 */
#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace quire::testing {

namespace fs = std::filesystem;

std::string MediaFixture(const std::string& name)
{
    return std::string(MEDIA_FIXTURES_DIR) + "/" + name;
}

std::string CopyFixture(const TempFolder& folder, const std::string& name, const std::string& as)
{
    std::string copy = folder.File(as.empty() ? name : as);
    fs::copy_file(MediaFixture(name), copy, fs::copy_options::overwrite_existing);
    return copy;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    // An empty file sets the fail bit on this output stream, but str() still returns the empty
    // string.
    bytes << file.rdbuf();
    return bytes.str();
}

bool ProcessHoldsOpen(const std::string& path)
{
    fs::path wanted = fs::weakly_canonical(path);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor may be closed between the listing and this read, so an unreadable link is
        // skipped instead of throwing.
        std::error_code error;
        fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target == wanted)
            return true;
    }
    return false;
}

FileStream::FileStream(const std::string& path)
    : m_path(path)
    , m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    struct stat status {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0) {
        // The reason is saved before close, which may change errno. The destructor does not run
        // when a constructor throws, so the descriptor is closed here.
        std::string reason = std::strerror(errno);
        if (m_fd >= 0)
            ::close(m_fd);
        throw std::runtime_error("cannot open " + path + ": " + reason);
    }
    m_size = static_cast<uint64_t>(status.st_size);
}

FileStream::~FileStream()
{
    ::close(m_fd);
}

size_t FileStream::ReadAt(uint64_t position, std::span<uint8_t> into)
{
    if (position >= m_size)
        return 0;
    // The whole requested range counts: with FailFrom at 1000, 200 bytes at 800 are read, but 200
    // at 900 throw. At 0, every non-empty read that starts before the end fails.
    if (position + into.size() > FailFrom)
        throw std::runtime_error(FailureText);
    size_t count = 0;
    while (count < into.size()) {
        // pread may return fewer bytes than asked, so the loop continues from where it stopped; a
        // result of 0 means the file has ended and leaves a short count.
        ssize_t got = ::pread(m_fd, into.data() + count, into.size() - count, static_cast<off_t>(position + count));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error("cannot read " + m_path + ": " + std::strerror(errno));
        if (got == 0)
            break;
        count += static_cast<size_t>(got);
    }
    return count;
}

std::unique_ptr<FileStream> FileMedia(const std::string& path)
{
    return std::make_unique<FileStream>(path);
}

}
