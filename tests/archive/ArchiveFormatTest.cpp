/*
 * Checks the functions that take a raw archive apart: finding its four marked sections in the
 * window, splitting the file list and the size records, and summing sizes to offsets. The windows
 * are built in memory, so no book file is involved. Section searches are chained, each one
 * starting at the NextStart of the one before, which fixes the order options, file list, third,
 * sizes. PathList is checked apart from that, by filling it in different ways and comparing what
 * comes back.
 */
#include "ArchiveFormat.h"
#include "BookError.h"
#include "RawArchive.h"

#include <gtest/gtest.h>

namespace quire {
namespace {

using test::Append;
using test::Bytes;
using test::SectionBytes;
using test::ToBytes;

// dataStart has a meaning only when sizes is true, because it is worked out from the closing
// marker of that section.
struct Found {
    bool options, fileList, third, sizes;
    size_t dataStart;
};

Found SearchAll(const Bytes& window)
{
    // One scratch area serves the four searches in turn; only flags and positions are kept from
    // them.
    Bytes area(WindowSize);
    auto o = FindSection(window, Section::Options, 0, area);
    auto f = FindSection(window, Section::FileList, o.NextStart, area);
    auto t = FindSection(window, Section::Third, f.NextStart, area);
    auto s = FindSection(window, Section::Sizes, t.NextStart, area);
    return { o.Found, f.Found, t.Found, s.Found, s.ClosingMarkerAt + MarkerLength };
}

Bytes FourSections(size_t at)
{
    // The leading zeros move the first marker to the offset under test. With at = 0 the markers
    // stand at 0 and 7 + 2775 = 2782; with at = 1 they stand at 1 and 2783.
    Bytes window(at, 0);
    // A real options record is 2,775 bytes: from an odd offset its closing marker is odd too.
    Append(window, SectionBytes(Section::Options, Bytes(2775, 'o')));
    Append(window, SectionBytes(Section::FileList, ToBytes("/a.html\n")));
    Append(window, SectionBytes(Section::Third, ToBytes("x")));
    Append(window, SectionBytes(Section::Sizes, test::SizeRecords({ "5" })));
    Append(window, ToBytes("DATA"));
    // Fills up to the full window with zeros. The offset must leave room for the sections and
    // DATA, since a longer buffer would be cut here.
    window.resize(WindowSize, 0);
    return window;
}

TEST(FindSection, FindsFourSectionsBackToBackFromAnEvenOffset)
{
    for (size_t at : { 0, 2, 1000, 1490000 }) {
        Bytes window = FourSections(at);
        Found found = SearchAll(window);
        EXPECT_TRUE(found.options && found.fileList && found.third && found.sizes) << "at " << at;
        EXPECT_EQ(window[found.dataStart], 'D') << "the data area begins right after the closing size marker";
    }
}

TEST(FindSection, NeverLooksAtOddOffsetsOrPastTheWindow)
{
    // Both options markers are at odd offsets, so a scan of even ones cannot take the closing
    // marker for the opening one either.
    EXPECT_FALSE(SearchAll(FourSections(1)).options) << "an options marker at an odd offset is not examined";
    EXPECT_FALSE(SearchAll(FourSections(1001)).options);

    // The first six marker bytes end the window; the seventh would lie beyond it.
    Bytes beyond(WindowSize, 0);
    auto marker = MarkerBytes(Section::Options);
    std::copy(marker.begin(), marker.begin() + 6, beyond.end() - 6);
    Bytes area(WindowSize);
    EXPECT_FALSE(FindSection(beyond, Section::Options, 0, area).Found) << "a marker cut by the window's end";
}

TEST(FindSection, AnEmptySectionHidesAMarkerRightBehindIt)
{
    // After an empty section the next search steps from its closing marker at
    // even distances and misses a marker 7 bytes on: writers never leave one empty.
    Bytes window;
    // The options markers stand at 0 and 7, the file list's first one at 14. Steps of two from 7
    // visit 13 and then 15, passing over 14.
    Append(window, SectionBytes(Section::Options, {}));
    Append(window, SectionBytes(Section::FileList, ToBytes("/a\n")));
    window.resize(WindowSize, 0);
    Bytes area(WindowSize);
    auto options = FindSection(window, Section::Options, 0, area);
    EXPECT_TRUE(options.Found);
    EXPECT_EQ(options.ContentLength, 0u);
    EXPECT_FALSE(FindSection(window, Section::FileList, options.NextStart, area).Found);
}

// A section that is absent is reported through Found, but one that opens and never closes throws.
TEST(FindSection, AMissingClosingMarkerRefusesTheBook)
{
    Bytes window = test::Marker(Section::Options);
    Append(window, ToBytes("options that never end"));
    window.resize(WindowSize, 0);
    Bytes area(WindowSize);
    EXPECT_THROW(FindSection(window, Section::Options, 0, area), BookError);
}

TEST(FileList, SplitsOnEveryKindOfLineBreak)
{
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    };
    // A break at the end adds no empty path, while a lone \r followed by \r\n counts as two breaks
    // and leaves an empty one between. A zero byte ends the list; that case passes its length of
    // 9, as a plain literal would stop at the zero.
    const Case cases[] = {
        { "/a\n/b", { "/a", "/b" } },
        { "/a\n/b\n", { "/a", "/b" } },
        { "/a\r\n/b\r\n", { "/a", "/b" } },
        { "/a\r/b", { "/a", "/b" } },
        { "/a\r\r\n/b", { "/a", "", "/b" } },
        { std::string("/a\n/b\0/c\n", 9), { "/a", "/b" } },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitFileList(ToBytes(c.content)), c.lines) << c.content;
    EXPECT_EQ(NormaliseEntryPath("\\new folder\\a.gif"), "/new folder/a.gif");
}

TEST(SizeRecords, ReadDigitsUpToTheFirstZeroAndSumToOffsets)
{
    auto records = SplitSizeRecords(test::SizeRecords({ "4714", "0", "12345678901" }));
    EXPECT_EQ(records, (std::vector<std::string> { "4714", "0", "12345678901" }));
    // An offset is the sum of the sizes before it: 0, 4714, 4714 + 10 = 4724. The last size adds
    // to no offset. In the next case the third offset would be 4,000,000,000, more than an int32_t
    // holds, so it throws instead of wrapping.
    EXPECT_EQ(ComputeEntryOffsets({ "4714", "10", "3" }), (std::vector<int32_t> { 0, 4714, 4724 }));
    EXPECT_THROW(ComputeEntryOffsets({ "2000000000", "2000000000", "1" }), BookError);
    for (const char* notANumber : { "12x", "+-5", "", " 1", "0x10" })
        EXPECT_THROW(ComputeEntryOffsets({ notANumber, "1" }), NumberParseError) << notANumber;
}

// Paths appended one by one and paths named inside a buffer taken over
// whole read back the same, in order, and as strings of their own.
TEST(PathListTest, GivesEveryPathBackFromOneBuffer)
{
    // The second path is 3 + 250 + 4 = 257 bytes long, more than a single byte could count.
    std::vector<std::string> paths = { "/index.html", "/a/" + std::string(250, 'x') + ".css", "/", "/b c.png" };
    PathList appended;
    for (const auto& path : paths)
        appended.push_back(path);
    PathBytes bytes;
    PathList adopted;
    std::vector<std::pair<uint64_t, uint32_t>> spans;
    // The '#' keeps neighbouring paths apart, so a wrong start or length shows up in the text read
    // back. The first path starts at 1 with length 11, the second at 13.
    for (const auto& path : paths) {
        bytes.push_back('#');
        spans.push_back({ bytes.size(), static_cast<uint32_t>(path.size()) });
        bytes.insert(bytes.end(), path.begin(), path.end());
    }
    // The buffer is handed over first, because the ranges given to Add are positions inside it.
    adopted.Adopt(std::move(bytes));
    for (auto [start, length] : spans)
        adopted.Add(start, length);
    for (const PathList* list : { &appended, &adopted }) {
        ASSERT_EQ(list->size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(list->at(i), paths[i]);
        EXPECT_EQ(std::vector<std::string>(*list), paths);
        EXPECT_EQ(std::vector<std::string>(list->begin(), list->end()), paths);
        EXPECT_THROW(list->at(paths.size()), std::out_of_range);
    }
    PathList assigned;
    assigned = paths;
    EXPECT_EQ(std::vector<std::string>(assigned), paths);
}

TEST(Markers, AreTheSevenArchiveBytes)
{
    auto text = [](Section s) { auto m = MarkerBytes(s); return std::string(m.begin(), m.end()); };
    EXPECT_EQ(text(Section::Options), "<?#dbo>");
    EXPECT_EQ(text(Section::FileList), "<?#dbf>");
    EXPECT_EQ(text(Section::Third), "<?#dbp>");
    EXPECT_EQ(text(Section::Sizes), "<?#dbs>");
}

}
}
