/*
 * Copies a media entry out of a book into a file on disk, piece by piece. MediaTempFile::Write
 * fills the caller's buffer from an EntryReader and passes each piece to a local OutputFile, which
 * owns the descriptor. The path it stores is what Delete later works from.
 */
#include "MediaTempFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace quire {

namespace {

// Closes the descriptor however the write ends.
class OutputFile {
public:
    explicit OutputFile(const std::string& path)
        : m_path(path)
        , m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
        if (m_fd < 0)
            Fail("create");
    }
    ~OutputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::span<const uint8_t> bytes)
    {
        while (!bytes.empty()) {
            ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                Fail("write");
            // A write may take only part of the bytes, so the loop goes on with the rest.
            bytes = bytes.subspan(static_cast<size_t>(written));
        }
    }
    void Close()
    {
        int fd = m_fd;
        // Given up before closing, so the destructor does not close it again when Fail throws.
        m_fd = -1;
        if (::close(fd) != 0)
            Fail("write");
    }

private:
    [[noreturn]] void Fail(const char* action) const
    {
        throw std::runtime_error("Cannot " + std::string(action) + " the temporary media file " + m_path + ": "
            + std::strerror(errno));
    }

    std::string m_path;
    int m_fd;
};

}

void MediaTempFile::Write(const Book& book, size_t entryIndex, std::span<uint8_t> workBuffer, MediaKind kind)
{
    // Set before the file is created, so Delete can also remove one left half written.
    m_path = m_folder.Path() + kind.TempFileName();
    EntryReader reader(book, entryIndex);
    OutputFile file(m_path);
    while (reader.Remaining() > 0) {
        size_t count = reader.ReadNext(workBuffer);
        // Without this an entry cut short would keep the loop running forever.
        if (count == 0)
            throw std::runtime_error("The book ends inside the media entry " + book.Files.EntryPaths[entryIndex]);
        file.Write(workBuffer.first(count));
    }
    file.Close();
}

void MediaTempFile::Delete()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

}
