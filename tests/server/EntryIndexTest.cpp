/*
 * Checks that an index built over a file table finds the same entry numbers as a plain scan of its
 * paths. The tests make a small table, construct the index from it and query it while the table is
 * still in scope. Exact lookups give every matching position in ascending order, or None when
 * there is no match. The query-aware lookup builds on this by trying the full path first and a
 * shortened one second, and it reports which name it settled on.
 */
#include "EntryIndex.h"

#include <gtest/gtest.h>

using namespace quire;

namespace {

FileTable TableOf(std::vector<std::string> paths)
{
    // The three lists run in parallel, one element per entry, so sizes and offsets are filled to
    // the same length as the paths. The count is taken from the table because the argument has
    // already been moved from.
    FileTable table;
    table.EntryPaths = std::move(paths);
    table.EntrySizes.assign(table.EntryPaths.size(), "0");
    table.EntryOffsets.assign(table.EntryPaths.size(), 0);
    return table;
}

// The linear pass the index stands in for.
std::vector<size_t> LinearPass(const FileTable& table, const std::string& path)
{
    std::vector<size_t> matches;
    for (size_t i = 0; i < table.Count(); ++i) {
        if (table.EntryPaths[i] == path)
            matches.push_back(i);
    }
    return matches;
}

TEST(EntryIndexTest, GivesEveryEntryUnderAPathInListOrder)
{
    FileTable table = TableOf({ "/a.html", "/b.html", "/a.html", "/c.html", "/a.html" });
    EntryIndex index(table);
    EXPECT_EQ(index.All("/a.html"), (std::vector<size_t> { 0, 2, 4 }));
    EXPECT_EQ(index.All("/b.html"), (std::vector<size_t> { 1 }));
    EXPECT_TRUE(index.All("/d.html").empty());
    EXPECT_EQ(index.First("/d.html"), EntryIndex::None);
}

TEST(EntryIndexTest, ComparesWholePathsByteForByte)
{
    FileTable table = TableOf({ "/Index.html", "/index.html", "/index.htm", "/new folder/a.gif" });
    EntryIndex index(table);
    EXPECT_EQ(index.All("/index.html"), (std::vector<size_t> { 1 }));
    EXPECT_EQ(index.All("/Index.html"), (std::vector<size_t> { 0 }));
    EXPECT_TRUE(index.All("/index.h").empty());
    EXPECT_TRUE(index.All("/index.html ").empty());
    EXPECT_EQ(index.All("/new folder/a.gif"), (std::vector<size_t> { 3 }));
}

TEST(EntryIndexTest, AgreesWithALinearPassOverAManyEntryBook)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 50000; ++i)
        paths.push_back("/p/" + std::to_string(i % 49000) + ".html");
    FileTable table = TableOf(paths);
    EntryIndex index(table);
    // The 50000 entries hold 49000 distinct paths, so numbers 0 to 999 occur twice: "/p/999.html"
    // is at 999 and 49999. "/p/48999.html" occurs once and "/p/49000.html" not at all.
    for (const std::string probe : { "/p/0.html", "/p/999.html", "/p/48999.html", "/p/49000.html", "/p/5.htm" })
        EXPECT_EQ(index.All(probe), LinearPass(table, probe)) << probe;
}

TEST(EntryIndexTest, EmptyTableFindsNothing)
{
    FileTable table;
    EntryIndex index(table);
    EXPECT_EQ(index.First("/index.html"), EntryIndex::None);
    EXPECT_EQ(index.First(""), EntryIndex::None);
}

TEST(EntryIndexTest, LookupTriesThePathThenThePathWithoutItsQuery)
{
    FileTable table = TableOf({ "/search.html", "/style.css", "/odd?v=1.html", "/a?b", "/a" });
    EntryIndex index(table);
    struct Case {
        std::string Path;
        size_t First;
        std::string Name;
    };
    // A full match wins, so "/a?b" gives entry 3 although "/a" exists. Otherwise the cut is at the
    // first question mark: "/a?c?d" becomes "/a", entry 4. The shortened name is reported even
    // when it finds nothing.
    for (const Case& row : std::vector<Case> {
             { "/search.html?q=word", 0, "/search.html" },
             { "/style.css?2022.1", 1, "/style.css" },
             { "/style.css", 1, "/style.css" },
             { "/odd?v=1.html", 2, "/odd?v=1.html" },
             { "/odd?v=2.html", EntryIndex::None, "/odd" },
             { "/a?b", 3, "/a?b" },
             { "/a?c?d", 4, "/a" },
             { "/missing.html?x", EntryIndex::None, "/missing.html" },
             { "/missing.html", EntryIndex::None, "/missing.html" },
         }) {
        EntryIndex::Found found = index.Lookup(row.Path);
        EXPECT_EQ(found.First, row.First) << row.Path;
        EXPECT_EQ(found.Name, row.Name) << row.Path;
    }
}

}
