// libFuzzer target for book loading: any bytes may be handed to the viewer
// as a book. The bytes are the archive window onwards (the viewer's part of
// a real book is cut away) and are opened with a small window, so one run
// takes microseconds. Besides not crashing, every entry that opens must give
// the same bytes through every read; a compressed entry that is damaged must
// fail every read with a BookError.

#include "Book.h"
#include "BookError.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quire;

namespace {

constexpr BookLayout SmallLayout { 0, 24 * 1024 };
// The buffer read refuses entries larger than its buffer; a smaller one
// than the window lets both outcomes happen.
constexpr size_t EntryBufferSize = 4096;

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "book fuzzer: %s\n", what);
        std::abort();
    }
}

// One file in memory, rewritten for every input and opened by its name.
int BookFileDescriptor()
{
    static int fd = [] {
        int made = ::memfd_create("book", MFD_CLOEXEC);
        Require(made >= 0, "cannot make the in-memory book file");
        return made;
    }();
    return fd;
}

void WriteBookFile(const uint8_t* data, size_t size)
{
    int fd = BookFileDescriptor();
    Require(::ftruncate(fd, 0) == 0, "cannot empty the book file");
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        Require(n > 0, "cannot write the book file");
        done += static_cast<size_t>(n);
    }
}

std::vector<uint8_t> ReadInPieces(const Book& book, size_t index, size_t pieceSize)
{
    EntryReader reader(book, index);
    std::vector<uint8_t> bytes(reader.Size());
    size_t done = 0;
    while (reader.Remaining() > 0) {
        size_t count = std::min(pieceSize, reader.Remaining());
        size_t got = reader.ReadNext(std::span(bytes).subspan(done, count));
        Require(got == count, "a piece read gave fewer bytes than asked with the entry not done");
        done += got;
    }
    Require(reader.ReadNext(std::span(bytes)) == 0, "a finished reader gave more bytes");
    return bytes;
}

// Compressed entries may declare up to 32768 times their stored bytes; a
// whole read takes what the entry declares, so the fuzzer stays below this.
constexpr int64_t LargestWholeRead = 64 << 20;

void RequireEveryReadFails(const Book& book, size_t index, std::vector<uint8_t>& buffer)
{
    for (size_t piece : { size_t { 61 }, size_t { 70000 } }) {
        try {
            ReadInPieces(book, index, piece);
            Require(false, "a piecewise read of a damaged entry succeeded");
        } catch (const BookError&) {
        }
    }
    try {
        ReadEntryToBuffer(book, index, buffer);
        Require(false, "a buffer read of a damaged entry succeeded");
    } catch (const BookError&) {
    }
}

void ReadEveryWay(const Book& book, size_t index, std::vector<uint8_t>& buffer)
{
    if (book.Sizes[index] > LargestWholeRead)
        return;
    std::vector<uint8_t> whole;
    try {
        whole = ReadEntryToStream(book, index);
    } catch (const BookError&) {
        Require(book.IsCompressed(index), "an entry stored as it is failed to read from a whole book");
        RequireEveryReadFails(book, index, buffer);
        return;
    }
    Require(whole.size() == static_cast<size_t>(book.Sizes[index]), "the stream read's size is not the entry's");
    // Odd piece sizes cross the key's period at every offset.
    for (size_t piece : { size_t { 61 }, size_t { 1999 }, size_t { 70000 } })
        Require(ReadInPieces(book, index, piece) == whole, "a piecewise read differs from the stream read");
    try {
        size_t size = ReadEntryToBuffer(book, index, buffer);
        Require(size == whole.size(), "the buffer read's size is not the entry's");
        Require(std::equal(whole.begin(), whole.end(), buffer.begin()), "the buffer read differs from the stream read");
    } catch (const BookError&) {
        Require(whole.size() > buffer.size(), "the buffer read refused an entry that fits");
    }
}

void CheckBook(const Book& book)
{
    Require(book.Sizes.size() == book.EntryCount() && book.Files.EntryOffsets.size() == book.EntryCount(),
        "the file table's lists differ in length");
    for (size_t i = 0; i < OptionFields().size(); ++i)
        (void)book.Options.FieldText(i);
    std::vector<uint8_t> buffer(EntryBufferSize);
    for (size_t i = 0; i < book.EntryCount(); ++i) {
        int found = FindEntry(book, book.Files.EntryPaths[i]);
        Require(found >= 0 && static_cast<size_t>(found) <= i, "an entry's own path does not find it");
        Require(book.EntryFileOffset(i) + book.EntryStoredSize(i) <= static_cast<int64_t>(book.FileSize),
            "an opened book lists an entry beyond its end");
        ReadEveryWay(book, i, buffer);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteBookFile(data, size);
    static const std::string name = "/proc/self/fd/" + std::to_string(BookFileDescriptor());
    static std::vector<uint8_t> window(SmallLayout.WindowSize);
    Book book;
    try {
        book = OpenBook(name, window, SmallLayout);
    } catch (const BookError&) {
        // Refused whole, with a message: what a damaged book should get.
        return 0;
    }
    CheckBook(book);
    return 0;
}
