#pragma once

#include "ArchiveFormat.h"
#include "EntryCompression.h"
#include "OptionsBlock.h"
#include "ScrambleKey.h"
#include "UniqueFd.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quire {

// Where the archive window lies in a book file. Every real book uses the
// defaults; a smaller window lets a test open many small books quickly.
// ScanStart is where the window starts in a file with no compact front; in
// an open book it is where the window was found, right after the compressed
// viewer of a compact book (see BookFront.h).
struct BookLayout {
    int32_t ScanStart = quire::ScanStart;
    size_t WindowSize = quire::WindowSize;
};

// The book file, opened once and read with positioned reads only, so any
// number of readers can share it. It is opened without blocking and must be a
// regular file: a FIFO or a device would hang the open or the reads.
class BookFile {
public:
    // Throws BookError naming path when it cannot be opened or is no regular file.
    // displayName is the name messages give the file.
    BookFile(const std::string& path, std::string displayName);
    BookFile(const BookFile&) = delete;
    BookFile& operator=(const BookFile&) = delete;

    int Fd() const { return m_fd.Get(); }
    const std::string& Name() const { return m_name; }
    // The file's size now: a book can shrink under a running reader.
    uint64_t CurrentSize() const;
    // Reads until count bytes or the end of the file; gives back how many were read.
    size_t ReadAt(uint8_t* into, size_t count, uint64_t offset) const;

private:
    UniqueFd m_fd;
    std::string m_name;
};

// The name messages give a book file: for a link the system keeps to an
// open file (/proc/self/exe), the file it stands for.
std::string BookFileName(const std::string& path);

// An open book: what start-up reads out of the book file once, fixed afterwards.
struct Book {
    // The book file's own name, as messages give it.
    std::string FilePath;
    // The open book file every entry is read from; shared by all readers.
    std::shared_ptr<const BookFile> File;
    BookLayout Layout;
    uint64_t FileSize = 0;
    int Seed = 0;
    ScrambleKey Key;
    // False when the window holds no options marker: an empty book, as the
    // format defines it (every option empty, no entries).
    bool ArchiveFound = false;
    OptionsBlock Options;
    BookFormat Format = BookFormat::Plain;
    FileTable Files;
    // The entries' own sizes as numbers, checked once when the book is opened:
    // what readers get, whether or not the entry is stored compressed.
    std::vector<int64_t> Sizes;
    int32_t DataStart = 0;
    // Compact books: how each entry is stored and what it takes in the book,
    // where the file table and the dictionary lie, and the dictionary itself.
    std::vector<StoredAs> Storage;
    std::vector<int64_t> StoredSizes;
    int64_t TableStoredSize = 0;
    // What the dictionaries take in the book, all together.
    int64_t DictionarySize = 0;
    std::vector<std::shared_ptr<const DecompressionDictionary>> Dictionaries;
    // Which dictionary each entry stored with one uses.
    std::vector<uint8_t> EntryDictionaries;
    // How the compressed entries' frames are written, by the table's layout.
    FrameKind Frames = FrameKind::Standard;

    size_t EntryCount() const { return Files.Count(); }
    // File offset of entry i: Layout.ScanStart + DataStart + EntryOffsets[i].
    int64_t EntryFileOffset(size_t index) const;
    // What entry i takes in the book file.
    int64_t EntryStoredSize(size_t index) const;
    bool IsCompressed(size_t index) const;
    // The dictionary entry i is decompressed with; null for none.
    const DecompressionDictionary* DictionaryFor(size_t index) const;
};

// The start-up steps that turn a book file into an open book: find where the
// window starts (behind a compact book's front, else at layout.ScanStart),
// read the window, build the key from the trailer, find the four sections, decode the
// options, compute the offsets and normalise the paths. workBuffer receives
// the window (the viewer keeps it as its entry buffer afterwards); it must
// hold WindowSize bytes.
//
// A compact book's window holds the same four sections; its file list names
// the compressed file table at the start of the data area, which is read,
// checked and decompressed here (its declared size capped), followed by the
// dictionary when the book has one.
//
// An archive the format excludes is refused whole with a BookError naming
// what is wrong, so nothing of a damaged book is ever served as if it were
// whole: a closing marker missing from the window, an options section over
// 5,000 bytes, more than 50,000 entries, a path over 99 characters, a line
// count that differs from the size record count, a size that is not a
// decimal number, offsets past 32 bits, and entries reaching past the end
// of the file (a truncated book). Anything but a regular file is refused
// before a byte is read, and messages name the book's own file.
Book OpenBook(const std::string& path, std::span<uint8_t> workBuffer, const BookLayout& layout = {});
Book OpenBook(const std::string& path);

// Index of the first entry whose path equals `path` regardless of case, or -1.
int FindEntry(const Book&, std::string_view path);

// Reads entry `index` into the start of workBuffer, unscrambled; gives back its size.
// An entry larger than the buffer, or a book that ends inside the entry, throws BookError.
size_t ReadEntryToBuffer(const Book&, size_t index, std::span<uint8_t> workBuffer);
// Reads entry `index` of any size into a new stream holding exactly its plain bytes.
EntryStream ReadEntryToStream(const Book&, size_t index);

// Reads an entry piece by piece, each piece unscrambled where it lies in the
// entry, so a large entry never has to be in memory at once. A compressed
// entry is decompressed as it is read: a small one whole on the first read,
// a large one through a window of its latest bytes, so stepping back a little
// (GiveBack) costs nothing and only a step back past the window starts again.
// Positions are always those of the entry's own bytes. A damaged compressed
// entry throws BookError naming the entry.
class EntryReader {
public:
    EntryReader(const Book&, size_t index);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    size_t Size() const { return m_size; }
    size_t Remaining() const { return m_size - m_done; }
    // Fills up to out.size() bytes with the next plain bytes; gives back how many.
    size_t ReadNext(std::span<uint8_t> out);
    // Goes on from byte `position` of the entry (at most its size) without
    // reading what lies before it.
    void SkipTo(size_t position);

private:
    size_t ReadStored(std::span<uint8_t> out);
    size_t ReadDecompressed(std::span<uint8_t> out);
    void RefillInput(uint64_t storedSize);
    void FinishFrame(uint64_t storedSize);

    const Book& m_book;
    size_t m_index;
    size_t m_size = 0;
    size_t m_done = 0;
    struct Inflation;
    std::unique_ptr<Inflation> m_inflation;
};

}
