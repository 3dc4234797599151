#pragma once

#include "ArchiveFormat.h"
#include "OptionsBlock.h"
#include "ScrambleKey.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quire {

// An open book: what start-up reads out of the book file once, fixed afterwards.
struct Book {
    std::string FilePath;
    uint64_t FileSize = 0;
    int Seed = 0;
    ScrambleKey Key;
    // False when the window holds no options marker: an empty book, as the
    // format defines it (every option empty, no entries).
    bool ArchiveFound = false;
    OptionsBlock Options;
    FileTable Files;
    // The sizes as numbers, checked once when the book is opened.
    std::vector<int32_t> Sizes;
    int32_t DataStart = 0;

    size_t EntryCount() const { return Files.Count(); }
    // File offset of entry i: 380,000 + DataStart + EntryOffsets[i].
    int64_t EntryFileOffset(size_t index) const;
};

// The start-up steps that turn a book file into an open book: read the
// window, build the key from the trailer, find the four sections, decode the
// options, compute the offsets and normalise the paths. workBuffer receives
// the window (the viewer keeps it as its entry buffer afterwards); it must
// hold WindowSize bytes.
//
// An archive the format excludes is refused whole with a BookError naming
// what is wrong, so nothing of a damaged book is ever served as if it were
// whole: a closing marker missing from the window, an options section over
// 5,000 bytes, more than 50,000 entries, a path over 99 characters, a line
// count that differs from the size record count, a size that is not a
// decimal number, offsets past 32 bits, and entries reaching past the end
// of the file (a truncated book).
Book OpenBook(const std::string& path, std::span<uint8_t> workBuffer);
Book OpenBook(const std::string& path);

// Index of the first entry whose path equals `path` regardless of case, or -1.
int FindEntry(const Book&, std::string_view path);

// Reads entry `index` into the start of workBuffer, unscrambled; gives back its size.
// An entry larger than the buffer, or a book that ends inside the entry, throws BookError.
size_t ReadEntryToBuffer(const Book&, size_t index, std::span<uint8_t> workBuffer);
// Reads entry `index` of any size into a new stream holding exactly its plain bytes.
EntryStream ReadEntryToStream(const Book&, size_t index);

// Reads an entry piece by piece, each piece unscrambled where it lies in the
// entry, so a large entry never has to be in memory at once.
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
    const Book& m_book;
    size_t m_index;
    int m_fd = -1;
    size_t m_size = 0;
    size_t m_done = 0;
};

}
