/*
 * Checks how a link or an extension is turned into a media kind. OfLink looks only at the path's
 * last extension, and OfExtension needs an exact match including the dot and the case. Both give
 * an empty optional for anything else, so such links are not treated as media.
 */
#include "MediaKind.h"

#include <gtest/gtest.h>

#include <vector>

namespace quire {
namespace {

TEST(MediaKindTest, ALinkPlaysAsTheLastExtensionOfItsPathCaseCounting)
{
    struct Case {
        const char* Url;
        int Number; // 0: not a media link
    };
    const std::vector<Case> cases {
        { "http://127.0.0.1:50000/a/song.wav", 1 },
        { "http://127.0.0.1:50000/a/song.mp3", 2 },
        { "http://127.0.0.1:50000/clip.avi", 3 },
        { "http://127.0.0.1:50000/clip.mpe", 4 },
        { "http://127.0.0.1:50000/clip.mpg", 5 },
        { "http://127.0.0.1:50000/clip.mpeg", 6 },
        { "http://127.0.0.1:50000/clip.asf", 7 },
        { "http://127.0.0.1:50000/clip.wmv", 8 },
        { "http://127.0.0.1:50000/clip.wma", 9 },
        // Only the last segment's last extension; query and fragment left aside.
        { "http://127.0.0.1:50000/x.wav.d/clip.avi", 3 },
        { "http://127.0.0.1:50000/clip.mp3?page.html", 2 },
        { "http://127.0.0.1:50000/clip.mp3#t=10", 2 },
        { "http://127.0.0.1:50000/page.html?play=a.wav", 0 },
        { "http://127.0.0.1:50000/tracks.wav.html", 0 },
        { "http://127.0.0.1:50000/a.avi/page.html", 0 },
        { "http://127.0.0.1:50000/method.Sound.wav.html", 0 },
        { "http://127.0.0.1:50000/film.mpeg", 6 },
        { "http://127.0.0.1:50000/song.mp3.wav", 1 },
        { "http://127.0.0.1:50000/clip.WAV", 0 },
        { "http://127.0.0.1:50000/page.html", 0 },
        { "http://127.0.0.1:50000/clip.mp4", 0 },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Url);
        // An empty result is mapped to 0, which no kind uses as its number, so one comparison
        // covers both outcomes.
        auto kind = MediaKind::OfLink(item.Url);
        EXPECT_EQ(kind ? kind->Number() : 0, item.Number);
    }
}

TEST(MediaKindTest, EachKindHasItsNumberExtensionAndPicture)
{
    std::vector<int> numbers;
    for (const MediaKind& kind : MediaKind::All()) {
        SCOPED_TRACE(kind.Extension());
        numbers.push_back(kind.Number());
        // Numbers 3 to 8 are video; 1, 2 and 9, which are wav, mp3 and wma, are sound only.
        EXPECT_EQ(kind.IsVideo(), kind.Number() >= 3 && kind.Number() <= 8);
        auto same = MediaKind::OfExtension(kind.Extension());
        ASSERT_TRUE(same.has_value());
        EXPECT_EQ(*same, kind);
    }
    // The comparison fixes the order of All() as well as its contents: 6 stands before 4 and 5, so
    // sorting the kinds by number would fail here.
    EXPECT_EQ(numbers, (std::vector<int> { 1, 2, 3, 6, 4, 5, 7, 8, 9 }));
    EXPECT_FALSE(MediaKind::OfExtension(".Wav").has_value());
    EXPECT_FALSE(MediaKind::OfExtension(".mp4").has_value());
    EXPECT_FALSE(MediaKind::OfExtension("").has_value());
}

}
}
