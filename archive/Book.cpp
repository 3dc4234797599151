#include "Book.h"

#include "BookError.h"
#include "CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quire {

namespace {

// What a file that is not a regular file is, for the message that refuses it.
std::string KindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a regular file";
}

std::string EntryName(const Book& book, size_t index)
{
    return "entry " + std::to_string(index) + " (" + Windows1252ToUtf8(book.Files.EntryPaths.at(index)) + ")";
}

void CheckEntryIndex(const Book& book, size_t index)
{
    if (index >= book.EntryCount())
        throw BookError("list index out of bounds (" + std::to_string(index) + ")");
}

void LoadSections(Book& book, std::span<const uint8_t> window)
{
    std::vector<uint8_t> sectionArea(window.size());

    auto options = FindSection(window, Section::Options, 0, sectionArea);
    if (!options.Found)
        return;
    book.ArchiveFound = true;
    if (options.ContentLength > RawOptionsSize)
        throw BookError("the options section is " + std::to_string(options.ContentLength)
            + " bytes long, more than the 5000 it may hold");
    std::vector<uint8_t> rawOptions(RawOptionsSize, 0);
    std::copy_n(sectionArea.begin(), options.ContentLength, rawOptions.begin());

    auto fileList = FindSection(window, Section::FileList, options.NextStart, sectionArea);
    std::vector<std::string> lines = SplitFileList(std::span(sectionArea).first(fileList.ContentLength));
    auto third = FindSection(window, Section::Third, fileList.NextStart, sectionArea);
    auto sizes = FindSection(window, Section::Sizes, third.NextStart, sectionArea);
    for (auto [search, section] : { std::pair { fileList, Section::FileList }, std::pair { third, Section::Third },
             std::pair { sizes, Section::Sizes } }) {
        if (!search.Found)
            throw BookError(std::string("the book's ") + SectionName(section) + " section is missing from the archive window");
    }
    if (sizes.ContentLength % SizeRecordLength != 0)
        throw BookError("the size section is not a whole number of 12-byte records");
    std::vector<std::string> sizeTexts = SplitSizeRecords(std::span(sectionArea).first(sizes.ContentLength));
    book.DataStart = static_cast<int32_t>(sizes.ClosingMarkerAt + MarkerLength);

    book.Options = DecodeOptions(rawOptions, book.Key);

    if (lines.size() > MaxEntries)
        throw BookError("the book lists " + std::to_string(lines.size()) + " entries, more than 50000");
    if (lines.size() != sizeTexts.size())
        throw BookError("the book lists " + std::to_string(lines.size()) + " paths but "
            + std::to_string(sizeTexts.size()) + " sizes");
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > MaxPathLength)
            throw BookError("entry " + std::to_string(i) + " has a path of " + std::to_string(lines[i].size())
                + " characters, more than 99");
    }

    book.Files.EntrySizes = std::move(sizeTexts);
    book.Files.EntryOffsets = ComputeEntryOffsets(book.Files.EntrySizes);
    book.Files.EntryPaths.reserve(lines.size());
    for (const auto& line : lines)
        book.Files.EntryPaths.push_back(NormaliseEntryPath(line));

    int64_t dataEnd = int64_t { book.Layout.ScanStart } + book.DataStart;
    book.Sizes.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        int size = StrToInt(book.Files.EntrySizes[i]);
        if (size < 0)
            throw BookError(EntryName(book, i) + " has a negative size");
        book.Sizes.push_back(size);
        dataEnd += size;
    }
    if (dataEnd > MaxBookBytes)
        throw BookError("the book's entries reach past 2 GiB, beyond what its offsets can address");
    int64_t needed = dataEnd + static_cast<int64_t>(TrailerLength);
    if (static_cast<uint64_t>(needed) > book.FileSize)
        throw BookError("the book is truncated: its entries and trailer need " + std::to_string(needed)
            + " bytes but the file has " + std::to_string(book.FileSize));
}

}

BookFile::BookFile(const std::string& path, std::string displayName)
    : m_name(std::move(displayName))
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        throw BookError("cannot open " + m_name + ": " + std::strerror(errno));
    struct stat info { };
    if (::fstat(m_fd, &info) != 0) {
        int error = errno;
        ::close(m_fd);
        throw BookError("cannot read " + m_name + ": " + std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(m_fd);
        throw BookError("cannot read " + m_name + ": it is " + KindOfFile(info.st_mode) + ", not a book file");
    }
}

BookFile::~BookFile()
{
    ::close(m_fd);
}

uint64_t BookFile::CurrentSize() const
{
    struct stat info { };
    if (::fstat(m_fd, &info) != 0)
        throw BookError("cannot read " + m_name + ": " + std::strerror(errno));
    return static_cast<uint64_t>(info.st_size);
}

size_t BookFile::ReadAt(uint8_t* into, size_t count, uint64_t offset) const
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(m_fd, into + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw BookError("cannot read " + m_name + ": " + std::strerror(errno));
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::string BookFileName(const std::string& path)
{
    if (!path.starts_with("/proc/"))
        return path;
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error || target.empty())
        return path;
    return target.string();
}

int64_t Book::EntryFileOffset(size_t index) const
{
    return int64_t { Layout.ScanStart } + DataStart + Files.EntryOffsets.at(index);
}

Book OpenBook(const std::string& path, std::span<uint8_t> workBuffer, const BookLayout& layout)
{
    if (workBuffer.size() < layout.WindowSize)
        throw std::invalid_argument("OpenBook needs a work buffer of the window's size");
    Book book;
    book.FilePath = BookFileName(path);
    book.Layout = layout;
    book.File = std::make_shared<const BookFile>(path, book.FilePath);
    const BookFile& file = *book.File;

    auto window = workBuffer.first(layout.WindowSize);
    book.FileSize = file.CurrentSize();
    std::fill(window.begin(), window.end(), uint8_t { 0 });
    file.ReadAt(window.data(), window.size(), static_cast<uint64_t>(layout.ScanStart));

    uint8_t seedDigits[2] = { 0, 0 };
    if (book.FileSize >= 2)
        file.ReadAt(seedDigits, 2, book.FileSize - 2);
    book.Seed = SeedFromTrailer(seedDigits[0], seedDigits[1]);
    book.Key = ScrambleKey::FromSeed(book.Seed);

    try {
        LoadSections(book, window);
    } catch (const ConversionError& error) {
        throw BookError(book.FilePath + ": a size record is not a number: " + error.what());
    } catch (const BookError& error) {
        throw BookError(book.FilePath + ": " + error.what());
    }
    return book;
}

Book OpenBook(const std::string& path)
{
    std::vector<uint8_t> workBuffer(WindowSize);
    return OpenBook(path, workBuffer);
}

int FindEntry(const Book& book, std::string_view path)
{
    const auto& paths = book.Files.EntryPaths;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (EqualsIgnoringCase(paths[i], path))
            return static_cast<int>(i);
    }
    return -1;
}

size_t ReadEntryToBuffer(const Book& book, size_t index, std::span<uint8_t> workBuffer)
{
    CheckEntryIndex(book, index);
    size_t size = static_cast<size_t>(book.Sizes[index]);
    if (size > workBuffer.size())
        throw BookError(EntryName(book, index) + " is " + std::to_string(size) + " bytes, larger than the "
            + std::to_string(workBuffer.size()) + "-byte buffer");
    EntryReader reader(book, index);
    size_t done = 0;
    while (done < size)
        done += reader.ReadNext(workBuffer.subspan(done, size - done));
    return size;
}

EntryStream ReadEntryToStream(const Book& book, size_t index)
{
    EntryReader reader(book, index);
    EntryStream stream(reader.Size());
    size_t done = 0;
    while (done < stream.size())
        done += reader.ReadNext(std::span(stream).subspan(done, std::min(stream.size() - done, WindowSize)));
    return stream;
}

EntryReader::EntryReader(const Book& book, size_t index)
    : m_book(book)
    , m_index(index)
{
    CheckEntryIndex(book, index);
    if (!book.File)
        throw BookError("the book " + book.FilePath + " is not open");
    m_size = static_cast<size_t>(book.Sizes[index]);
}

size_t EntryReader::ReadNext(std::span<uint8_t> out)
{
    size_t count = std::min(out.size(), Remaining());
    if (count == 0)
        return 0;
    auto offset = static_cast<uint64_t>(m_book.EntryFileOffset(m_index)) + m_done;
    size_t got = m_book.File->ReadAt(out.data(), count, offset);
    if (got < count)
        throw BookError("the book ends inside " + EntryName(m_book, m_index) + ": "
            + std::to_string(m_done + got) + " of " + std::to_string(m_size) + " bytes are there");
    UnscrambleEntryPiece(m_book.Key, out.data(), count, m_done);
    m_done += count;
    return count;
}

void EntryReader::SkipTo(size_t position)
{
    if (position > m_size)
        throw std::out_of_range("position " + std::to_string(position) + " lies beyond " + EntryName(m_book, m_index));
    m_done = position;
}

}
