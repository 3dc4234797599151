#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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
inline constexpr uint64_t MaxTableExpansion = 1024;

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

struct FileTable {
    std::vector<std::string> EntryPaths;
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
