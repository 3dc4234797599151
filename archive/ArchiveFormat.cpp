/*
 * Finds and takes apart the marked sections of a book's archive. FindSection copies what lies
 * between two equal markers, and its NextStart feeds the search for the following section; the
 * Split functions turn that content into paths and size texts, and ComputeEntryOffsets turns the
 * sizes into positions. PathList holds paths in one buffer, each as a start and a length.
 */
#include "ArchiveFormat.h"

#include "BookError.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quire {

namespace {

// Stored apart from the brackets and shifted, so the seven bytes never stand
// together in the program image.
volatile uint8_t MarkerShift = 1;

bool MarkerAt(std::span<const uint8_t> window, size_t position, const std::array<uint8_t, MarkerLength>& marker)
{
    // The first byte alone rules out nearly every position, without a call.
    return position + MarkerLength <= window.size() && window[position] == marker[0]
        && std::memcmp(window.data() + position, marker.data(), MarkerLength) == 0;
}

}

const char* SectionName(Section section)
{
    switch (section) {
    case Section::Options: return "options";
    case Section::FileList: return "file list";
    case Section::Third: return "third";
    case Section::Sizes: return "size";
    }
    return "?";
}

std::array<uint8_t, MarkerLength> MarkerBytes(Section section)
{
    static const uint8_t ShiftedLetters[] = { 'o' + 1, 'f' + 1, 'p' + 1, 's' + 1 };
    // The volatile read happens at run time, so the compiler cannot fold the marker into a
    // constant. For Options, 'p' less 1 gives 'o', while 'c' and 'a' plus 1 give 'd' and 'b'.
    uint8_t shift = MarkerShift;
    auto letter = static_cast<uint8_t>(ShiftedLetters[static_cast<int>(section)] - shift);
    return { '<', '?', '#', static_cast<uint8_t>('c' + shift), static_cast<uint8_t>('a' + shift), letter, '>' };
}

SectionSearch FindSection(std::span<const uint8_t> window, Section section, size_t start, std::span<uint8_t> sectionArea)
{
    auto marker = MarkerBytes(section);
    SectionSearch result;

    size_t p = start;
    while (p < window.size() && !MarkerAt(window, p, marker))
        p += 2;
    if (p >= window.size()) {
        result.NextStart = window.size();
        return result;
    }
    result.Found = true;

    size_t q = p + MarkerLength;
    // Two markers in a row are an empty section: nothing is copied and ContentLength stays 0.
    if (MarkerAt(window, q, marker)) {
        result.ClosingMarkerAt = q;
        result.NextStart = q;
        return result;
    }

    size_t c = q;
    // Content may have an odd length, so the closing marker is sought byte by byte.
    while (c < window.size() && !MarkerAt(window, c, marker))
        ++c;
    if (c >= window.size())
        throw BookError(std::string("the closing marker of the ") + SectionName(section) + " section is missing");

    size_t length = c - q;
    if (length > sectionArea.size())
        throw BookError(std::string("the ") + SectionName(section) + " section is too long");
    std::memcpy(sectionArea.data(), window.data() + q, length);
    result.ContentLength = length;
    result.ClosingMarkerAt = c;
    // A marker right after the 7-byte closing one lies 6 bytes from here, a distance the steps of
    // two can reach.
    result.NextStart = c + 1;
    return result;
}

// "a", CR LF, LF, "b" gives "a", "" and "b": a blank line counts as an entry, which keeps the list
// in step with the size records.
std::vector<std::string> SplitFileList(std::span<const uint8_t> content)
{
    auto end = std::find(content.begin(), content.end(), uint8_t { 0 });
    std::vector<std::string> lines;
    std::string line;
    bool lineOpen = false;
    for (auto it = content.begin(); it != end; ++it) {
        if (*it == '\r' || *it == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            lineOpen = false;
            if (*it == '\r' && it + 1 != end && *(it + 1) == '\n')
                ++it;
            continue;
        }
        line += static_cast<char>(*it);
        lineOpen = true;
    }
    if (lineOpen)
        lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> SplitSizeRecords(std::span<const uint8_t> content)
{
    std::vector<std::string> records;
    for (size_t at = 0; at < content.size(); at += SizeRecordLength) {
        size_t length = std::min(SizeRecordLength, content.size() - at);
        auto record = content.subspan(at, length);
        auto zero = std::find(record.begin(), record.end(), uint8_t { 0 });
        records.emplace_back(record.begin(), zero);
    }
    return records;
}

std::vector<int32_t> ComputeEntryOffsets(const std::vector<std::string>& entrySizes)
{
    std::vector<int32_t> offsets(entrySizes.size(), 0);
    int64_t sum = 0;
    // Entry i starts where the entry before it ends: sizes 10, 20 and 30 give 0, 10 and 30. The
    // last size is not read here; LoadSections checks it.
    for (size_t i = 1; i < entrySizes.size(); ++i) {
        int size = ParseDecimal(entrySizes[i - 1]);
        if (size < 0)
            throw BookError("entry " + std::to_string(i) + " has a negative size");
        sum += size;
        if (sum > MaxBookBytes)
            throw BookError("the entries' offsets overflow 32 bits");
        offsets[i] = static_cast<int32_t>(sum);
    }
    return offsets;
}

std::string NormaliseEntryPath(const std::string& line)
{
    std::string path = line;
    // LoadSections refuses paths of more than 99 characters, so none of their backslashes lies
    // beyond this limit.
    size_t limit = std::min<size_t>(path.size(), 100);
    std::replace(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(limit), '\\', '/');
    return path;
}

PathList& PathList::operator=(const std::vector<std::string>& paths)
{
    m_bytes.clear();
    m_spans.clear();
    m_spans.reserve(paths.size());
    for (const auto& path : paths)
        push_back(path);
    return *this;
}

std::string_view PathList::at(size_t index) const
{
    if (index >= m_spans.size())
        throw std::out_of_range("no path " + std::to_string(index) + " in a list of " + std::to_string(m_spans.size()));
    return (*this)[index];
}

void PathList::push_back(std::string_view path)
{
    // The start is an offset, not a pointer, so it stays right when the buffer grows; views handed
    // out earlier may not.
    m_spans.push_back({ m_bytes.size(), static_cast<uint32_t>(path.size()) });
    m_bytes.insert(m_bytes.end(), path.begin(), path.end());
}

void PathList::Adopt(PathBytes bytes)
{
    m_bytes = std::move(bytes);
    m_spans.clear();
}

PathList::operator std::vector<std::string>() const
{
    return std::vector<std::string>(begin(), end());
}

}
