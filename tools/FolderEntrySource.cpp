#include "FolderEntrySource.h"

#include "BookError.h"
#include "BookWriter.h"
#include "CodePage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace quire {

namespace {

constexpr int64_t LargestEntry = 0x7FFFFFFF;

// An open file of exactly the size the answer promised.
class OpenSourceFile {
public:
    OpenSourceFile(const std::string& path, int32_t size)
        : m_path(path)
        , m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))
    {
        struct stat info { };
        if (m_fd < 0)
            throw BookError("cannot read " + path + ": " + std::strerror(errno));
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(m_fd);
            throw BookError(path + " is no longer a regular file");
        }
        if (info.st_size != size) {
            ::close(m_fd);
            throw BookError(path + " changed while being served");
        }
    }
    ~OpenSourceFile() { ::close(m_fd); }
    OpenSourceFile(const OpenSourceFile&) = delete;
    OpenSourceFile& operator=(const OpenSourceFile&) = delete;

    void SkipTo(size_t position)
    {
        if (::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0)
            throw BookError("cannot read " + m_path + ": " + std::strerror(errno));
    }

    void StepBack(size_t count)
    {
        if (::lseek(m_fd, -static_cast<off_t>(count), SEEK_CUR) < 0)
            throw BookError("cannot read " + m_path + ": " + std::strerror(errno));
    }

    void ReadExactly(uint8_t* into, size_t count)
    {
        while (count > 0) {
            ssize_t n = ::read(m_fd, into, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw BookError(m_path + " changed while being served");
            into += n;
            count -= static_cast<size_t>(n);
        }
    }

private:
    std::string m_path;
    int m_fd;
};

class FileBodySource : public EntryBodySource {
public:
    FileBodySource(const std::string& path, int32_t size, size_t first, size_t count)
        : m_file(path, size)
        , m_remaining(count)
    {
        if (first + count > static_cast<size_t>(size))
            throw std::out_of_range("the part lies beyond the entry");
        m_file.SkipTo(first);
    }

    size_t Remaining() const override { return m_remaining; }

    void ReadInto(std::vector<uint8_t>& out, size_t maxBytes) override
    {
        size_t start = out.size();
        out.resize(start + std::min(maxBytes, m_remaining));
        ReadInto(std::span(out).subspan(start));
    }

    size_t ReadInto(std::span<uint8_t> out) override
    {
        size_t count = std::min(out.size(), m_remaining);
        m_file.ReadExactly(out.data(), count);
        m_remaining -= count;
        return count;
    }

    void GiveBack(size_t count) override
    {
        m_file.StepBack(count);
        m_remaining += count;
    }

private:
    OpenSourceFile m_file;
    size_t m_remaining;
};

}

FolderEntrySource::FolderEntrySource(const std::string& root, const SourceWalkOptions& options)
    : m_walk(WalkSourceFolder(root, options))
{
    if (m_walk.Entries.empty())
        throw PackError("the source folder " + root + " holds no file to serve");
    std::set<std::string> seen;
    for (const auto& entry : m_walk.Entries) {
        if (!seen.insert(entry.BookPath).second)
            throw PackError("the path " + entry.BookPath + " stands twice in the book");
        if (entry.BookPath.size() > MaxPathLength)
            throw PackError("the path " + entry.BookPath + " is " + std::to_string(entry.BookPath.size())
                + " characters long; a book path holds at most 99");
        m_table.EntryPaths.push_back(entry.BookPath);
        m_table.EntryOffsets.push_back(0);
        m_sizes.push_back(0);
        m_sizes.back() = Size(m_sizes.size() - 1);
        m_table.EntrySizes.push_back(std::to_string(m_sizes.back()));
    }
}

int32_t FolderEntrySource::Size(size_t index) const
{
    struct stat info { };
    if (::stat(m_walk.Entries[index].FilePath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= LargestEntry)
        m_sizes[index] = static_cast<int32_t>(info.st_size);
    return m_sizes[index];
}

void FolderEntrySource::ReadWhole(size_t index, std::span<uint8_t> out) const
{
    OpenSourceFile file(m_walk.Entries[index].FilePath, static_cast<int32_t>(out.size()));
    file.ReadExactly(out.data(), out.size());
}

std::unique_ptr<EntryBodySource> FolderEntrySource::OpenBody(size_t index, int32_t size, size_t first, size_t count) const
{
    return std::make_unique<FileBodySource>(m_walk.Entries[index].FilePath, size, first, count);
}

}
