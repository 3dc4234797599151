// The viewer program is the front of every book: the packer pads it up to
// the archive, and the archive's sections must lie in the window from
// 380,000 on. The file must stay small, and must not itself hold the options
// marker where the search would find it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string g_viewerPath;

std::vector<char> ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

TEST(ViewerFileTest, StaysBelowAMillionBytes)
{
    std::vector<char> bytes = ReadWholeFile(g_viewerPath);
    ASSERT_FALSE(bytes.empty()) << "cannot read " << g_viewerPath;
    EXPECT_LE(bytes.size(), 1000000u) << g_viewerPath << " has grown past 1,000,000 bytes; is it stripped?";
}

TEST(ViewerFileTest, HoldsNoOptionsMarkerAtAnEvenOffsetFromTheWindowOn)
{
    // Composed here so that this test's own file holds no marker either.
    std::string marker = std::string("<?#") + "dbo" + ">";
    std::vector<char> bytes = ReadWholeFile(g_viewerPath);
    ASSERT_FALSE(bytes.empty());
    for (size_t at = 380000; at + marker.size() <= bytes.size(); at += 2)
        ASSERT_NE(std::string(bytes.data() + at, marker.size()), marker) << "marker at offset " << at;
}

// Plain books begin with the viewer itself: the note that names a book's
// type must lie where a file manager looks, in the first 4 KB.
TEST(ViewerFileTest, NamesTheBookTypeInItsFirstFourKilobytes)
{
    std::vector<char> bytes = ReadWholeFile(g_viewerPath);
    ASSERT_GE(bytes.size(), 4096u);
    EXPECT_EQ(std::string(bytes.data(), 4), "\177ELF");
    std::string type = "application/x-quire-book";
    EXPECT_NE(std::string(bytes.data(), 4096).find(type), std::string::npos);
}

}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fputs("usage: viewer_file_tests PATH_OF_QUIRE_VIEWER\n", stderr);
        return 2;
    }
    g_viewerPath = argv[1];
    return RUN_ALL_TESTS();
}
