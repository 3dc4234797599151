/*
 * Opens a book and gives back its entries as plain bytes. OpenBook takes the key from the file's
 * last two bytes, reads the window that holds the sections and lets LoadSections fill in paths,
 * sizes and offsets, with LoadCompactTable taking over for compact books. Reading then needs only
 * the Book: an entry's bytes are found by ScanStart, DataStart and its offset, unscrambled with
 * the key and, where compressed, decompressed. EntryReader does this in steps from a chosen
 * position.
 */
#include "Book.h"

#include "BookError.h"
#include "BookFront.h"
#include "CodePage.h"
#include "CompactTable.h"
#include "FileSystem.h"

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

// Reads `size` stored bytes that start `storedOffset` into the data area and
// were scrambled as one piece.
std::vector<uint8_t> ReadDataPiece(const Book& book, int64_t storedOffset, int64_t size, const std::string& what)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    uint64_t at = static_cast<uint64_t>(int64_t { book.Layout.ScanStart } + book.DataStart + storedOffset);
    if (book.File->ReadAt(bytes.data(), bytes.size(), at) != bytes.size())
        throw BookError("the book is truncated inside its " + what);
    // Position 0, as the table and each dictionary are scrambled from their own first byte, not
    // from the data area's.
    UnscrambleEntryPiece(book.Key, bytes.data(), bytes.size(), 0);
    return bytes;
}

// Reads the data area in the order it is laid out: the file table, the dictionaries, then the
// entries' stored bytes, which are only measured here. One running offset follows all three, so a
// wrong size early on would shift the entries after it.
void LoadCompactTable(Book& book, const std::vector<std::string>& lines, const std::vector<std::string>& sizeTexts)
{
    book.Format = BookFormat::Compact;
    if (lines.size() != 1 || lines[0] != CompactTablePath)
        throw BookError("the compact book's file list does not name its file table");
    int tableSize = ParseDecimal(sizeTexts[0]);
    int64_t dataArea = int64_t { book.Layout.ScanStart } + book.DataStart;
    auto fileSize = static_cast<int64_t>(book.FileSize);
    if (tableSize <= 0 || dataArea + tableSize + static_cast<int64_t>(TrailerLength) > fileSize)
        throw BookError("the book is truncated: its file table reaches past the end of the file");
    book.TableStoredSize = tableSize;

    // The paths stay in the decompressed table; the book keeps it whole.
    PathBytes decoded;
    CompactRecords table;
    try {
        std::vector<uint8_t> stored = ReadDataPiece(book, 0, tableSize, "file table");
        // A real table shrinks to a few times less, never many thousand times:
        // a small damaged book cannot make the reader allocate gigabytes.
        uint64_t largest = std::min<uint64_t>(MaxCompactTableBytes, uint64_t { stored.size() } * MaxTableExpansion);
        // The limit grows with the stored size: 1,000 stored bytes may declare up to 4,096,000,
        // and from 786,432 stored bytes on the 3 GiB cap decides.
        decoded.resize(static_cast<size_t>(DeclaredFrameSize(stored, largest)));
        DecompressWhole(stored, nullptr, decoded);
        table = DecodeCompactRecords(decoded);
        book.Frames = FramesOfLayout(table.Layout);
    } catch (const BookError& error) {
        throw BookError(std::string("the file table cannot be read: ") + error.what());
    }

    // Counted from the data area's start: a table of 500 bytes and one dictionary of 100 put the
    // first entry at 600.
    int64_t offset = tableSize;
    for (size_t d = 0; d < table.Dictionaries.size(); ++d) {
        const StoredDictionary& stored = table.Dictionaries[d];
        // The subtraction cannot go below zero, since the table and each earlier dictionary were
        // found to end within the file; so the cast to unsigned keeps its value.
        if (stored.StoredSize > static_cast<uint64_t>(fileSize - dataArea - offset))
            throw BookError("the book is truncated: its compression dictionary reaches past the end of the file");
        auto storedSize = static_cast<int64_t>(stored.StoredSize);
        std::vector<uint8_t> bytes = ReadDataPiece(book, offset, storedSize, "compression dictionary");
        if (stored.Compressed) {
            try {
                bytes = DecompressSized(bytes, nullptr, stored.Size);
            } catch (const BookError& error) {
                throw BookError("compression dictionary " + std::to_string(d) + " cannot be read: " + error.what());
            }
            if (bytes.size() != stored.Size)
                throw BookError("compression dictionary " + std::to_string(d) + " decompresses to "
                    + std::to_string(bytes.size()) + " bytes, not the " + std::to_string(stored.Size) + " it declares");
        }
        book.Dictionaries.push_back(std::make_shared<const DecompressionDictionary>(bytes));
        book.DictionarySize += storedSize;
        offset += storedSize;
    }

    size_t count = table.Records.size();
    PathList& paths = book.Files.EntryPaths;
    // The records' path starts are offsets into one of these buffers: SpelledPaths when the
    // decoder filled it, else the decompressed table itself. Moving the buffer into the list keeps
    // them valid, and nothing reads decoded after this.
    paths.Adopt(table.SpelledPaths.empty() ? std::move(decoded) : std::move(table.SpelledPaths));
    paths.reserve(count);
    book.Files.EntrySizes.reserve(count);
    book.Files.EntryOffsets.reserve(count);
    book.Sizes.reserve(count);
    book.Storage.reserve(count);
    book.StoredSizes.reserve(count);
    // Without dictionaries this list stays empty; DictionaryFor reads it only for an entry that
    // uses one, and the loop below refuses such an entry in a book that has none.
    if (!book.Dictionaries.empty())
        book.EntryDictionaries.reserve(count);
    // A dictionary may reach into the trailer and leave offset above room, so the loop tests that
    // first: room - offset would be negative, and as an unsigned number huge enough to let the
    // entry pass.
    int64_t room = fileSize - dataArea - static_cast<int64_t>(TrailerLength);
    for (size_t i = 0; i < count; ++i) {
        const CompactRecord& entry = table.Records[i];
        paths.Add(entry.PathStart, entry.PathLength);
        // Only a refused entry needs its name spelled out.
        auto name = [&] { return "entry " + std::to_string(i) + " (" + Windows1252ToUtf8(paths[i]) + ")"; };
        // A shared entry names an earlier one through SameAs and takes its offset: entry 5 with
        // SameAs 2 gets entry 2's offset, and the running offset does not move.
        bool shared = entry.SameAs != NotShared;
        // Each is checked against what is left of the file before it is added,
        // so no sum can overflow. A shared entry's bytes were checked with
        // the entry that holds them.
        if (!shared && (offset > room || entry.StoredSize > static_cast<uint64_t>(room - offset)))
            throw BookError("the book is truncated: " + name() + " reaches past the end of the file");
        if (entry.Size > MaxCompactEntryBytes)
            throw BookError(name() + " is " + std::to_string(entry.Size) + " bytes; an entry is smaller than 1 TiB");
        if (entry.Storage == StoredAs::Plain && entry.Size != entry.StoredSize)
            throw BookError(name() + " is stored as it is but its two sizes differ");
        // ReadEntryToStream allocates the declared size before it decompresses, so a claim the
        // stored bytes cannot meet is refused here.
        if (entry.Storage != StoredAs::Plain && entry.Size > entry.StoredSize * MaxExpansion)
            throw BookError(name() + " declares " + std::to_string(entry.Size) + " bytes, more than its "
                + std::to_string(entry.StoredSize) + " compressed bytes can hold");
        if (entry.Storage == StoredAs::ZstdWithDictionary && entry.Dictionary >= book.Dictionaries.size())
            throw BookError(name() + " needs the book's dictionary, which the book does not have");
        book.Files.EntrySizes.push_back(std::to_string(entry.Size));
        book.Files.EntryOffsets.push_back(shared ? book.Files.EntryOffsets[entry.SameAs] : offset);
        book.Sizes.push_back(static_cast<int64_t>(entry.Size));
        book.Storage.push_back(entry.Storage);
        book.StoredSizes.push_back(static_cast<int64_t>(entry.StoredSize));
        if (!book.Dictionaries.empty())
            book.EntryDictionaries.push_back(entry.Dictionary);
        if (!shared)
            offset += static_cast<int64_t>(entry.StoredSize);
    }
}

// Searches the four sections in file order, each from where the one before ended. They share
// sectionArea, and a search overwrites the content of the last, so options, list and third text
// are copied out before the next search runs. The plain and the compact format part after the
// checks they have in common.
void LoadSections(Book& book, std::span<const uint8_t> window)
{
    // Only as much as each section holds is written and read back.
    std::vector<uint8_t, UnclearedAllocator<uint8_t>> sectionArea(window.size());

    auto options = FindSection(window, Section::Options, 0, sectionArea);
    // No options marker means no archive, which is not an error here: the book goes back with
    // ArchiveFound not set and no entries.
    if (!options.Found)
        return;
    book.ArchiveFound = true;
    if (options.ContentLength > RawOptionsSize)
        throw BookError("the options section is " + std::to_string(options.ContentLength)
            + " bytes long, more than the 5000 it may hold");
    std::vector<uint8_t> rawOptions(RawOptionsSize, 0);
    std::copy_n(sectionArea.begin(), options.ContentLength, rawOptions.begin());

    // A section that is not found has length 0, so the steps up to the loop work on empty content
    // and the loop then names the first one missing.
    auto fileList = FindSection(window, Section::FileList, options.NextStart, sectionArea);
    std::vector<std::string> lines = SplitFileList(std::span(sectionArea).first(fileList.ContentLength));
    auto third = FindSection(window, Section::Third, fileList.NextStart, sectionArea);
    std::string thirdText(sectionArea.begin(), sectionArea.begin() + static_cast<std::ptrdiff_t>(third.ContentLength));
    auto sizes = FindSection(window, Section::Sizes, third.NextStart, sectionArea);
    for (auto [search, section] : { std::pair { fileList, Section::FileList }, std::pair { third, Section::Third },
             std::pair { sizes, Section::Sizes } }) {
        if (!search.Found)
            throw BookError(std::string("the book's ") + SectionName(section) + " section is missing from the archive window");
    }
    if (sizes.ContentLength % SizeRecordLength != 0)
        throw BookError("the size section is not a whole number of 12-byte records");
    std::vector<std::string> sizeTexts = SplitSizeRecords(std::span(sectionArea).first(sizes.ContentLength));
    // Counted from the window's start: a closing marker at 20,000 puts the data area at 20,007.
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

    if (thirdText == CompactThirdSection) {
        LoadCompactTable(book, lines, sizeTexts);
        return;
    }

    book.Files.EntrySizes = std::move(sizeTexts);
    std::vector<int32_t> offsets = ComputeEntryOffsets(book.Files.EntrySizes);
    book.Files.EntryOffsets.assign(offsets.begin(), offsets.end());
    book.Files.EntryPaths.reserve(lines.size());
    for (const auto& line : lines)
        book.Files.EntryPaths.push_back(NormaliseEntryPath(line));

    int64_t dataEnd = int64_t { book.Layout.ScanStart } + book.DataStart;
    book.Sizes.reserve(lines.size());
    // This also reads the last entry's size, which ComputeEntryOffsets leaves out. The sum is kept
    // in 64 bits: 50,000 sizes below 2^31 add up to about 10^14 at most, so one test after the
    // loop is enough.
    for (size_t i = 0; i < lines.size(); ++i) {
        int size = ParseDecimal(book.Files.EntrySizes[i]);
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

// Opens by path but speaks of displayName in messages, as the path may be a /proc link. Each
// failure throws, so a BookFile that exists holds an open regular file.
BookFile::BookFile(const std::string& path, std::string displayName)
    : m_name(std::move(displayName))
{
    RegularFile file = OpenRegularFile(path);
    switch (file.Failed) {
    case RegularFile::Failure::None:
        break;
    case RegularFile::Failure::CannotOpen:
        throw BookError("cannot open " + m_name + ": " + std::strerror(file.Error));
    case RegularFile::Failure::CannotStat:
        throw BookError("cannot read " + m_name + ": " + std::strerror(file.Error));
    case RegularFile::Failure::NotRegular:
        throw BookError("cannot read " + m_name + ": it is " + KindOfFile(file.Info.st_mode) + ", not a book file");
    }
    m_fd = std::move(file.Fd);
}

uint64_t BookFile::CurrentSize() const
{
    struct stat info { };
    if (::fstat(m_fd.Get(), &info) != 0)
        throw BookError("cannot read " + m_name + ": " + std::strerror(errno));
    return static_cast<uint64_t>(info.st_size);
}

// pread leaves the file position alone, so several readers can share one BookFile. One call may
// return fewer bytes than asked for, hence the loop; a result below count means the file ended:
// 100 bytes asked for with 60 left gives 60. The caller decides whether that is an error.
size_t BookFile::ReadAt(uint8_t* into, size_t count, uint64_t offset) const
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(m_fd.Get(), into + done, count - done, static_cast<off_t>(offset + done));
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

// A book opened as /proc/self/fd/3 gets the name the link points to. When the link cannot be read
// the path is used as it is.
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

// With ScanStart 380,000, DataStart 20,007 and an offset of 500 the entry begins at byte 400,507.
int64_t Book::EntryFileOffset(size_t index) const
{
    return int64_t { Layout.ScanStart } + DataStart + Files.EntryOffsets.at(index);
}

// Plain books fill no StoredSizes: their entries take as many bytes in the file as they hold.
int64_t Book::EntryStoredSize(size_t index) const
{
    return StoredSizes.empty() ? Sizes.at(index) : StoredSizes.at(index);
}

bool Book::IsCompressed(size_t index) const
{
    return !Storage.empty() && Storage.at(index) != StoredAs::Plain;
}

const DecompressionDictionary* Book::DictionaryFor(size_t index) const
{
    if (Storage.empty() || Storage.at(index) != StoredAs::ZstdWithDictionary)
        return nullptr;
    return Dictionaries.at(EntryDictionaries.at(index)).get();
}

// Needs a buffer of at least the window's size, which it overwrites. The seed comes first, because
// the options, the file table and the entries are read with its key; then the window's start is
// settled, and last the sections are read. Errors from those last two steps get the file's path
// put in front.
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

    uint8_t seedDigits[2] = { 0, 0 };
    // Below two bytes there is no seed to read, and FileSize - 2 would wrap round to a huge
    // offset; the digits stay 0.
    if (book.FileSize >= 2)
        file.ReadAt(seedDigits, 2, book.FileSize - 2);
    book.Seed = SeedFromTrailer(seedDigits[0], seedDigits[1]);
    book.Key = ScrambleKey::FromSeed(book.Seed);

    // A compact book's window begins right after the viewer it carries.
    // Books made when the window began at the fixed start behind the same
    // front still have their sections within reach: their padding is zeros,
    // and the sections lie a few kilobytes past it.
    std::optional<uint64_t> payloadEnd;
    try {
        payloadEnd = FindViewerPayloadEnd(file, book.FileSize);
    } catch (const BookError& error) {
        throw BookError(book.FilePath + ": " + error.what());
    }
    // An odd end is rounded up, 400,001 to 400,002, as the section search moves in steps of two
    // from the window's start.
    if (payloadEnd)
        book.Layout.ScanStart = static_cast<int32_t>(*payloadEnd + *payloadEnd % 2);
    // A book shorter than the window reads as if zeros followed it.
    size_t read = file.ReadAt(window.data(), window.size(), static_cast<uint64_t>(book.Layout.ScanStart));
    // Also clears what an earlier book left in a reused buffer, whose markers could otherwise be
    // found.
    std::fill(window.begin() + static_cast<std::ptrdiff_t>(read), window.end(), uint8_t { 0 });

    try {
        LoadSections(book, window);
    } catch (const NumberParseError& error) {
        throw BookError(book.FilePath + ": a size record is not a number: " + error.what());
    } catch (const BookError& error) {
        throw BookError(book.FilePath + ": " + error.what());
    }
    return book;
}

Book OpenBook(const std::string& path)
{
    std::vector<uint8_t, UnclearedAllocator<uint8_t>> workBuffer(WindowSize);
    return OpenBook(path, workBuffer);
}

// Compares one path after the other and gives back the first match, so of two paths that differ
// only in case the earlier wins. A lookup may walk the whole list.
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
    // A book without an open file falls through to EntryReader, whose constructor refuses it with
    // a message of its own.
    if (book.IsCompressed(index) && book.File) {
        // Straight into the buffer: a page is decompressed once, never copied.
        static thread_local std::vector<uint8_t> stored;
        stored.resize(static_cast<size_t>(book.EntryStoredSize(index)));
        try {
            if (book.File->ReadAt(stored.data(), stored.size(), static_cast<uint64_t>(book.EntryFileOffset(index)))
                != stored.size())
                throw BookError("the book ends inside it");
            UnscrambleEntryPiece(book.Key, stored.data(), stored.size(), 0);
            DecompressWhole(stored, book.DictionaryFor(index), workBuffer.first(size), book.Frames);
        } catch (const BookError& error) {
            throw BookError("cannot read " + EntryName(book, index) + ": " + error.what());
        }
        // The buffer stays with the thread for the next read, but one grown above 1,500,000 bytes
        // is given up, or a single large entry would hold its memory for the thread's life.
        if (stored.capacity() > WindowSize)
            stored = {};
        return size;
    }
    EntryReader reader(book, index);
    size_t done = 0;
    // Ends because ReadNext gives at least one byte or throws while bytes remain; an empty entry
    // never enters the loop.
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

namespace {

// A compressed entry up to this size is decompressed whole on its first read.
constexpr size_t WholeEntryLimit = 1 << 20;
// A larger one keeps its latest bytes: at least as many as the server hands
// back after a short send.
constexpr size_t KeptWindow = 1 << 20;
constexpr size_t StoredPiece = 64 * 1024;

}

// What a compressed entry keeps between reads. A small one fills Window once, with WindowStart at
// 0 and no Frame; a large one moves Window along as Frame gives out more.
struct EntryReader::Inflation {
    // The decompressed bytes from WindowStart on.
    std::vector<uint8_t> Window;
    uint64_t WindowStart = 0;
    // Large entries only: the frame read piece by piece.
    std::unique_ptr<FrameDecompressor> Frame;
    // Unscrambled but still compressed bytes; those before InputAt are used up. StoredRead counts
    // what was fetched from the file, the unused rest of Input included.
    std::vector<uint8_t> Input;
    size_t InputAt = 0;
    uint64_t StoredRead = 0;
};

// Holds a reference to the book, which has to outlive the reader. Whether Inflation exists decides
// in ReadNext which way the entry is read.
EntryReader::EntryReader(const Book& book, size_t index)
    : m_book(book)
    , m_index(index)
{
    CheckEntryIndex(book, index);
    if (!book.File)
        throw BookError("the book " + book.FilePath + " is not open");
    m_size = static_cast<size_t>(book.Sizes[index]);
    if (book.IsCompressed(index))
        m_inflation = std::make_unique<Inflation>();
}

// Defined here, where Inflation is a complete type, as destroying it needs.
EntryReader::~EntryReader() = default;

size_t EntryReader::ReadNext(std::span<uint8_t> out)
{
    return m_inflation ? ReadDecompressed(out) : ReadStored(out);
}

size_t EntryReader::ReadStored(std::span<uint8_t> out)
{
    size_t count = std::min(out.size(), Remaining());
    if (count == 0)
        return 0;
    auto offset = static_cast<uint64_t>(m_book.EntryFileOffset(m_index)) + m_done;
    size_t got = m_book.File->ReadAt(out.data(), count, offset);
    if (got < count)
        throw BookError("the book ends inside " + EntryName(m_book, m_index) + ": "
            + std::to_string(m_done + got) + " of " + std::to_string(m_size) + " bytes are there");
    // The position in the entry picks up the scrambling where the last read stopped: after 1,000
    // bytes the next piece is unscrambled from 1,000.
    UnscrambleEntryPiece(m_book.Key, out.data(), count, m_done);
    m_done += count;
    return count;
}

// Fills out completely, up to the entry's end, or throws. The loop hands out what Window holds at
// m_done and otherwise decompresses more behind it. After a skip forward nothing can be copied
// until the window has reached m_done, so the bytes between are decompressed as well.
size_t EntryReader::ReadDecompressed(std::span<uint8_t> out)
{
    size_t count = std::min(out.size(), Remaining());
    if (count == 0)
        return 0;
    Inflation& state = *m_inflation;
    auto storedSize = static_cast<uint64_t>(m_book.EntryStoredSize(m_index));
    try {
        // m_size is above 0 here, so an empty Window means not loaded yet. It is set only after
        // the whole entry was decompressed, so a failed read leaves nothing half done.
        if (m_size <= WholeEntryLimit && state.Window.size() != m_size) {
            std::vector<uint8_t> stored(static_cast<size_t>(storedSize));
            if (m_book.File->ReadAt(stored.data(), stored.size(), static_cast<uint64_t>(m_book.EntryFileOffset(m_index)))
                != stored.size())
                throw BookError("the book ends inside it");
            UnscrambleEntryPiece(m_book.Key, stored.data(), stored.size(), 0);
            std::vector<uint8_t> whole(m_size);
            DecompressWhole(stored, m_book.DictionaryFor(m_index), whole, m_book.Frames);
            state.Window = std::move(whole);
        }
        size_t done = 0;
        while (done < count) {
            // A step back behind the window starts the frame again from its first byte.
            // WindowStart leaves 0 only by sliding, which happens after Frame was made, so Frame
            // is not null here.
            if (m_done < state.WindowStart) {
                state.Frame->Restart();
                state.Window.clear();
                state.WindowStart = 0;
                state.Input.clear();
                state.InputAt = 0;
                state.StoredRead = 0;
            }
            uint64_t windowEnd = state.WindowStart + state.Window.size();
            if (m_done < windowEnd) {
                auto n = static_cast<size_t>(std::min<uint64_t>(count - done, windowEnd - m_done));
                std::copy_n(state.Window.begin() + static_cast<std::ptrdiff_t>(m_done - state.WindowStart), n,
                    out.begin() + static_cast<std::ptrdiff_t>(done));
                done += n;
                m_done += n;
                continue;
            }
            if (!state.Frame)
                state.Frame = std::make_unique<FrameDecompressor>(m_book.DictionaryFor(m_index), m_size, m_book.Frames);
            // Slide: keep the latest bytes, drop the older ones.
            if (state.Window.size() >= 2 * KeptWindow) {
                // A full window of 2 MiB loses its older half: holding 0 to 2,097,152 it then
                // starts at 1,048,576, and a step back of up to 1 MiB from its end needs no
                // restart.
                size_t drop = state.Window.size() - KeptWindow;
                state.Window.erase(state.Window.begin(), state.Window.begin() + static_cast<std::ptrdiff_t>(drop));
                state.WindowStart += drop;
            }
            // With all stored bytes fetched the loop goes on with the input it has, even none, as
            // the decompressor may still hold output.
            if (state.InputAt == state.Input.size() && state.StoredRead < storedSize)
                RefillInput(storedSize);
            size_t had = state.Window.size();
            state.Window.resize(2 * KeptWindow);
            size_t consumed = 0;
            size_t produced = state.Frame->Decompress(std::span(state.Input).subspan(state.InputAt), consumed,
                std::span(state.Window).subspan(had));
            state.Window.resize(had + produced);
            state.InputAt += consumed;
            // No input left, none taken and nothing produced: without this test the loop would run
            // for ever.
            if (produced == 0 && consumed == 0 && state.InputAt == state.Input.size() && state.StoredRead == storedSize)
                throw BookError("its compressed bytes are cut short");
        }
        if (m_done == m_size && state.Frame)
            FinishFrame(storedSize);
    } catch (const BookError& error) {
        throw BookError("cannot read " + EntryName(m_book, m_index) + ": " + error.what());
    }
    return count;
}

// Replaces Input, so it must be called with its bytes used up. A stored entry of 200,000 bytes
// comes in three pieces of 65,536 and one of 3,392, each unscrambled from its own position.
void EntryReader::RefillInput(uint64_t storedSize)
{
    Inflation& state = *m_inflation;
    if (state.StoredRead == storedSize)
        throw BookError("its compressed bytes are cut short");
    state.Input.resize(static_cast<size_t>(std::min<uint64_t>(StoredPiece, storedSize - state.StoredRead)));
    auto at = static_cast<uint64_t>(m_book.EntryFileOffset(m_index)) + state.StoredRead;
    if (m_book.File->ReadAt(state.Input.data(), state.Input.size(), at) != state.Input.size())
        throw BookError("the book ends inside it");
    UnscrambleEntryPiece(m_book.Key, state.Input.data(), state.Input.size(), state.StoredRead);
    state.StoredRead += state.Input.size();
    state.InputAt = 0;
}

void EntryReader::FinishFrame(uint64_t storedSize)
{
    // The frame's end holds its checksum: an entry damaged there must fail
    // in pieces as it fails whole.
    Inflation& state = *m_inflation;
    while (!state.Frame->Finished()) {
        if (state.InputAt == state.Input.size())
            RefillInput(storedSize);
        size_t consumed = 0;
        // The output is empty because the entry's bytes are all out; input is still taken, and a
        // step that takes none without finishing would repeat for ever.
        state.Frame->Decompress(std::span(state.Input).subspan(state.InputAt), consumed, std::span<uint8_t>());
        state.InputAt += consumed;
        if (!state.Frame->Finished() && consumed == 0)
            throw BookError("its compressed bytes are damaged");
    }
    if (state.InputAt != state.Input.size() || state.StoredRead != storedSize)
        throw BookError("its stored bytes go on after its compressed frame");
}

// Only sets the position; the next read does the work. The entry's end is allowed and reads as 0
// bytes. In a large compressed entry a step back behind the window costs decompressing from the
// start.
void EntryReader::SkipTo(size_t position)
{
    if (position > m_size)
        throw std::out_of_range("position " + std::to_string(position) + " lies beyond " + EntryName(m_book, m_index));
    m_done = position;
}

}
