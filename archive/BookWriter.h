#pragma once

#include "ArchiveFormat.h"
#include "OptionsBlock.h"
#include "ScrambleKey.h"

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace quire {

// Something the packer cannot write so that the viewer reads it back; the
// message names the file or option and what is wrong.
class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PackEntry {
    // The path as the viewer stores it: "/", lower case, "/" between folders.
    std::string Path;
    // A file to copy, or the bytes themselves.
    std::variant<std::string, std::vector<uint8_t>> Content;
};

// How Write treats the place the book goes to.
struct WriteOptions {
    // An existing regular file under the book's name is replaced only when
    // this is set; anything else lying there (a folder, a device, a FIFO, a
    // link) is never replaced.
    bool ReplaceExisting = true;
    // Runs on the complete temporary file before it takes the book's name;
    // throwing leaves the book's name untouched.
    std::function<void(const std::string& finishedPath)> CheckFinished;
};

struct PackProgress {
    uint64_t BytesDone = 0;
    uint64_t BytesTotal = 0;
    size_t EntriesDone = 0;
    size_t EntriesTotal = 0;
};

// "a folder", "a FIFO", "a socket", "a device", "a symbolic link" for a stat mode.
std::string FileKindOf(unsigned mode);

// Throws PackError unless a book can be written to path: its folder exists
// and is writable, and nothing lies there that a book may not replace.
void CheckBookDestination(const std::string& path, bool replaceExisting);

// Writes a book: the viewer (in a compact book with a launcher, the launcher
// and the viewer compressed behind it), padding up to the archive, the four sections,
// the scrambled entries and the trailer. Every rule the viewer's search
// relies on is checked before anything is written.
class BookWriter {
public:
    explicit BookWriter(int seed);

    void SetViewer(std::vector<uint8_t> viewerBytes, std::string viewerName);
    // A compact book begins with this launcher and the viewer compressed
    // behind it, in place of the viewer itself; without one, and in a plain
    // book, the viewer comes first as it is.
    void SetLauncher(std::vector<uint8_t> launcherBytes, std::string launcherName);
    // Text in the book's single-byte code page; name is a field of the options table.
    void SetOption(const std::string& name, const std::string& text);
    void AddEntry(PackEntry entry);
    // Compact stores what compresses compressed, with a
    // dictionary trained on the book where that makes it smaller; Plain (the
    // default here; quire pack chooses Compact) writes the uncompressed book
    // every reader knows, byte for byte.
    void SetFormat(BookFormat format) { m_format = format; }

    // Checks everything, then writes the book to path and makes it
    // executable. The bytes go to a fresh temporary file beside it, created
    // exclusively, which takes the book's name only once complete; an error
    // or SIGINT, SIGTERM or SIGHUP on the way removes it.
    void Write(const std::string& path, const std::function<void(const PackProgress&)>& progress = {},
        const WriteOptions& options = {}) const;

private:
    // The bytes from the archive's start to the end of the size section, for
    // entries of the given sizes (each taken once, so the records and the
    // copied bytes cannot disagree).
    std::vector<uint8_t> ComposeSections(const std::vector<uint64_t>& sizes) const;
    std::vector<uint8_t> ComposeWindowSections(const std::vector<uint8_t>& fileList, const std::vector<uint8_t>& third,
        const std::vector<uint8_t>& sizes) const;
    void CheckPath(const std::string& path, size_t maxLength, std::set<std::string>& seen) const;
    void WritePlain(const std::string& path, const std::vector<uint64_t>& sizes,
        const std::function<void(const PackProgress&)>& progress, const WriteOptions& options) const;
    void WriteCompact(const std::string& path, const std::vector<uint64_t>& sizes,
        const std::function<void(const PackProgress&)>& progress, const WriteOptions& options) const;
    // What the book begins with: the viewer, or the launcher with the viewer compressed behind it.
    std::vector<uint8_t> Front() const;
    void CheckSectionsFit(uint64_t frontSize, size_t sectionsSize) const;
    void WriteFront(class OutputFile&, const std::vector<uint8_t>& front, const std::vector<uint8_t>& sections) const;
    void WriteTrailer(class OutputFile&) const;
    std::vector<uint8_t> ReadEntryBytes(const PackEntry&, uint64_t size) const;
    // A compact book with the launcher: the viewer is compressed behind it.
    bool FrontCarriesViewer() const;
    uint64_t ArchiveStart(uint64_t frontSize) const;
    std::vector<uint8_t> StoredOptions() const;
    void CheckFront(const std::vector<uint8_t>& front) const;
    uint64_t EntrySize(const PackEntry&) const;
    void CopyEntry(const PackEntry&, uint64_t size, class OutputFile&, PackProgress&,
        const std::function<void(const PackProgress&)>& progress) const;

    int m_seed;
    ScrambleKey m_key;
    std::vector<uint8_t> m_viewer;
    std::string m_viewerName;
    std::vector<uint8_t> m_launcher;
    std::string m_launcherName;
    std::vector<std::string> m_optionTexts;
    std::vector<PackEntry> m_entries;
    BookFormat m_format = BookFormat::Plain;
};

}
