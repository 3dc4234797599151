/*
 * Serves a folder's files as book entries straight from disk. The constructor walks the folder
 * once and fills parallel lists, so one index finds an entry's path, route and last seen size.
 * Later requests reach the file again through OpenAlongRoute, starting from the root descriptor
 * opened at construction. ReadWhole and OpenBody hand the result to OpenSourceFile, which turns a
 * failed open, a non-regular file or a size other than the promised one into a BookError. The
 * routes must be filled before Size can be called.
 */
#include "FolderEntrySource.h"

#include "BookError.h"
#include "BookWriter.h"
#include "CodePage.h"
#include "FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace quire {

namespace {

// What a book may hold in one entry, so the preview serves what a book would.
constexpr auto LargestEntry = static_cast<int64_t>(MaxCompactEntryBytes);

// The canonical path of an entry's file as the walk found it (every link
// it went through resolved), relative to the canonical root when it lies
// below it.
std::string RouteOf(const std::string& filePath, const std::string& canonicalRoot)
{
    // An empty result means the path could not be resolved; OpenAlongRoute reports it as ENOENT.
    char* resolved = ::realpath(filePath.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string route = resolved;
    std::free(resolved);
    // The added slash keeps a sibling out: with the root /srv/book, /srv/book2/a.html does not
    // count as below it and stays absolute.
    if (route.starts_with(canonicalRoot + "/"))
        return route.substr(canonicalRoot.size() + 1);
    return route;
}

// Opens the file at the end of a route one name at a time, following no
// link: a link put in place of a file or folder after the walk is refused
// (ELOOP, ENOTDIR), while a file saved anew under its name is found.
RegularFile OpenAlongRoute(int rootFd, const std::string& route)
{
    RegularFile unreached;
    unreached.Failed = RegularFile::Failure::CannotOpen;
    if (route.empty()) {
        unreached.Error = ENOENT;
        return unreached;
    }
    // The root descriptor is duplicated because this handle is closed at each step down, while
    // m_rootFd must stay open for later requests.
    UniqueFd directory(route[0] == '/' ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    size_t at = route[0] == '/' ? 1 : 0;
    // For docs/a.html the first pass opens docs and moves at to 5; the second finds no further
    // slash and opens a.html as the file. A folder that fails to open ends the loop.
    while (directory) {
        size_t slash = route.find('/', at);
        std::string name = route.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (slash == std::string::npos)
            return OpenRegularFileAt(directory.Get(), name);
        directory.Reset(::openat(directory.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        at = slash + 1;
    }
    unreached.Error = errno;
    return unreached;
}

std::string OpenFailure(const std::string& path, int failure)
{
    if (failure == ELOOP || failure == ENOTDIR)
        return path + " is reached through a link that was not there when serving started; restart to serve it";
    return "cannot read " + path + ": " + std::strerror(failure);
}

// An open file of exactly the size the answer promised.
class OpenSourceFile {
public:
    OpenSourceFile(const std::string& path, RegularFile file, int64_t size)
        : m_path(path)
    {
        if (file.Failed == RegularFile::Failure::CannotOpen)
            throw BookError(OpenFailure(path, file.Error));
        if (!file)
            throw BookError(path + " is no longer a regular file");
        // A file that has grown or shrunk since its size was promised is refused before a byte of
        // it is read.
        if (file.Info.st_size != size)
            throw BookError(path + " changed while being served");
        m_fd = std::move(file.Fd);
    }

    void SkipTo(size_t position)
    {
        if (::lseek(m_fd.Get(), static_cast<off_t>(position), SEEK_SET) < 0)
            throw BookError("cannot read " + m_path + ": " + std::strerror(errno));
    }

    void StepBack(size_t count)
    {
        // The cast comes before the minus sign, since negating the unsigned count would wrap round
        // to a huge number.
        if (::lseek(m_fd.Get(), -static_cast<off_t>(count), SEEK_CUR) < 0)
            throw BookError("cannot read " + m_path + ": " + std::strerror(errno));
    }

    void ReadExactly(uint8_t* into, size_t count)
    {
        // The qualified name is needed: the member of the same name hides the free function here.
        if (!quire::ReadExactly(m_fd.Get(), into, count))
            throw BookError(m_path + " changed while being served");
    }

private:
    std::string m_path;
    UniqueFd m_fd;
};

class FileBodySource : public EntryBodySource {
public:
    FileBodySource(const std::string& path, RegularFile file, int64_t size, size_t first, size_t count)
        : m_file(path, std::move(file), size)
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
        // Appends: with 10 bytes in out, 50 remaining and maxBytes 64, out grows to 60 and the
        // span covers the new 50. If the read throws, out keeps its grown size.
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
        // The position moves first, so a failed seek leaves m_remaining as it was. Callers may
        // give back no more than they have read.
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
    char* canonicalRoot = ::realpath(root.c_str(), nullptr);
    if (!canonicalRoot)
        throw PackError("cannot read the source folder " + root + ": " + std::strerror(errno));
    std::string canonical = canonicalRoot;
    std::free(canonicalRoot);
    m_rootFd.Reset(::open(canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!m_rootFd)
        throw PackError("cannot read the source folder " + root + ": " + std::strerror(errno));
    for (const auto& entry : m_walk.Entries)
        m_routes.push_back(RouteOf(entry.FilePath, canonical));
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
        // The slot must exist before Size runs, because Size writes to it and returns it when the
        // file cannot be opened.
        m_sizes.back() = Size(m_sizes.size() - 1);
        m_table.EntrySizes.push_back(std::to_string(m_sizes.back()));
    }
}

FolderEntrySource::~FolderEntrySource() = default;

int64_t FolderEntrySource::Size(size_t index) const
{
    RegularFile file = OpenAlongRoute(m_rootFd.Get(), m_routes[index]);
    // A missing or oversized file leaves the earlier value, which is 0 if no look has succeeded
    // yet.
    if (file && file.Info.st_size <= LargestEntry)
        m_sizes[index] = static_cast<int64_t>(file.Info.st_size);
    return m_sizes[index];
}

void FolderEntrySource::ReadWhole(size_t index, std::span<uint8_t> out) const
{
    // The length of out is the promised size. FilePath serves only for error messages; the route
    // does the opening.
    OpenSourceFile file(m_walk.Entries[index].FilePath, OpenAlongRoute(m_rootFd.Get(), m_routes[index]), static_cast<int64_t>(out.size()));
    file.ReadExactly(out.data(), out.size());
}

std::unique_ptr<EntryBodySource> FolderEntrySource::OpenBody(size_t index, int64_t size, size_t first, size_t count) const
{
    return std::make_unique<FileBodySource>(
        m_walk.Entries[index].FilePath, OpenAlongRoute(m_rootFd.Get(), m_routes[index]), size, first, count);
}

}
