#pragma once

#include <array>
#include <cstddef>
#include <compare>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

inline constexpr int32_t ScanStart = 380000;
inline constexpr size_t WindowSize = 1500000;
inline constexpr size_t MarkerLength = 7;
inline constexpr size_t MaxEntries = 50000;
inline constexpr size_t MaxPathLength = 99;
inline constexpr size_t RawOptionsSize = 5000;
inline constexpr size_t SizeRecordLength = 12;
inline constexpr size_t TrailerLength = 8;
inline constexpr size_t DecodedPathSize = 256;
// Offsets, sizes and the book file itself stay below 2^31.
inline constexpr int64_t MaxBookBytes = 0x7FFFFFFF;

// Compact books keep the sections above so every reader's window search
// finds them; the file list names one entry, the compressed file table,
// which lies at the start of the data area. The third section tells them apart.
enum class BookFormat {
    Plain,
    Compact,
};
inline constexpr char CompactThirdSection[] = "quire book compact 1";
inline constexpr char CompactTablePath[] = "/.quire/file-table";
inline constexpr size_t MaxCompactEntries = 10000000;
inline constexpr size_t MaxCompactPathLength = 255;
// A compact book's entries are counted in 64 bits; the cap keeps every sum
// of sizes and every Range number far from overflowing.
inline constexpr uint64_t MaxCompactEntryBytes = (uint64_t { 1 } << 40) - 1;
// What the decompressed file table may take: ten million long paths.
inline constexpr uint64_t MaxCompactTableBytes = uint64_t { 3 } << 30;
// How many times its stored size a table may declare: a column-by-column
// table of numbered files in one folder shrinks about 1,500 times.
inline constexpr uint64_t MaxTableExpansion = 4096;

enum class Section {
    Options,
    FileList,
    Third,
    Sizes,
};

const char* SectionName(Section);

// The seven marker bytes. They are composed at run time so that the viewer's
// own image never holds a marker the search could mistake for the archive's.
std::array<uint8_t, MarkerLength> MarkerBytes(Section);

struct SectionSearch {
    bool Found = false;
    size_t ContentLength = 0;
    // Where the closing marker begins; the data area starts 7 bytes later.
    size_t ClosingMarkerAt = 0;
    // Where the next section's search begins.
    size_t NextStart = 0;
};

// Searches the window from start, at even distances only, for the section's
// opening marker; copies the content to the start of sectionArea. A closing
// marker missing from the window throws BookError: the format excludes it and
// a section running to the window's end would be garbage.
SectionSearch FindSection(std::span<const uint8_t> window, Section, size_t start, std::span<uint8_t> sectionArea);

// Leaves the elements it makes uninitialised: a buffer about to be written
// whole is not cleared first.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
    UnclearedAllocator() = default;
    template <typename U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* at, Arguments&&... arguments)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
};
using PathBytes = std::vector<uint8_t, UnclearedAllocator<uint8_t>>;

// Every entry's path as a view into one buffer: a table of a million paths
// costs a few allocations, not a million. Callers that want strings of their
// own make them where they iterate.
class PathList {
public:
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        Iterator() = default;
        Iterator(const PathList* list, size_t index)
            : m_list(list)
            , m_index(index)
        {
        }
        std::string_view operator*() const { return (*m_list)[m_index]; }
        std::string_view operator[](difference_type n) const { return (*m_list)[m_index + static_cast<size_t>(n)]; }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++m_index;
            return before;
        }
        Iterator& operator--()
        {
            --m_index;
            return *this;
        }
        Iterator operator--(int)
        {
            Iterator before = *this;
            --m_index;
            return before;
        }
        Iterator& operator+=(difference_type n)
        {
            m_index += static_cast<size_t>(n);
            return *this;
        }
        Iterator& operator-=(difference_type n)
        {
            m_index -= static_cast<size_t>(n);
            return *this;
        }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b)
        {
            return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_index <=> b.m_index; }

    private:
        const PathList* m_list = nullptr;
        size_t m_index = 0;
    };

    PathList() = default;
    PathList(const std::vector<std::string>& paths) { *this = paths; }
    PathList& operator=(const std::vector<std::string>& paths);

    size_t size() const { return m_spans.size(); }
    bool empty() const { return m_spans.empty(); }
    std::string_view operator[](size_t index) const
    {
        const Span& span = m_spans[index];
        return { reinterpret_cast<const char*>(m_bytes.data()) + span.Start, span.Length };
    }
    // Throws std::out_of_range past the last path.
    std::string_view at(size_t index) const;
    Iterator begin() const { return { this, 0 }; }
    Iterator end() const { return { this, m_spans.size() }; }

    void reserve(size_t count) { m_spans.reserve(count); }
    void push_back(std::string_view path);
    // Takes over a buffer the paths already lie in; Add then names each
    // path by where it starts in the buffer and its length.
    void Adopt(PathBytes bytes);
    void Add(uint64_t start, uint32_t length) { m_spans.push_back({ start, length }); }

    // The paths as strings of their own, for callers that keep or change them.
    operator std::vector<std::string>() const;

private:
    struct Span {
        uint64_t Start;
        uint32_t Length;
    };
    PathBytes m_bytes;
    std::vector<Span> m_spans;
};

struct FileTable {
    PathList EntryPaths;
    std::vector<std::string> EntrySizes;
    // Where each entry's stored bytes start, counted from the data area's start.
    std::vector<int64_t> EntryOffsets;

    size_t Count() const { return EntryPaths.size(); }
};

// Lines end at CR, LF or CR LF; a zero byte ends the list; a trailing break adds no entry.
std::vector<std::string> SplitFileList(std::span<const uint8_t> content);
// Each 12-byte record up to its first zero byte.
std::vector<std::string> SplitSizeRecords(std::span<const uint8_t> content);
// Running sums of the sizes in signed 32-bit arithmetic; an overflow throws BookError.
std::vector<int32_t> ComputeEntryOffsets(const std::vector<std::string>& entrySizes);
// Every "\" of the first 100 characters becomes "/".
std::string NormaliseEntryPath(const std::string& line);

}
