// Every media kind played by the real player straight from a real book: the
// entry is read through MediaEntryStream, unscrambled wherever the demuxer
// asks, and nothing of it is written anywhere first.

#include "Book.h"
#include "BookWriter.h"
#include "GStreamerMediaPlayer.h"
#include "MediaEntryStream.h"
#include "MediaTestSupport.h"

#include <gtest/gtest.h>

namespace quire::testing {
namespace {

// A book of every generated file under /media/, written by the real archive writer.
std::string WriteMediaBook(const TempFolder& folder)
{
    BookWriter writer(42);
    writer.SetViewer(std::vector<uint8_t>(4096, 0x90), "test-viewer");
    writer.SetOption("StartPage", "/index.html");
    // This page is given as bytes, while the media entries below are given as paths to the
    // generated files.
    writer.AddEntry({ "/index.html", std::vector<uint8_t> { '<', 'p', '>' } });
    for (const auto& kind : EveryKind)
        writer.AddEntry({ std::string("/media/") + kind.File, MediaFixture(kind.File) });
    std::string path = folder.File("book");
    writer.Write(path);
    return path;
}

// Member order matters: Folder must exist before TheBook, whose initializer writes the book file
// into it, and Volume before Player, which is constructed from it. Destruction runs the other way,
// so the player goes before the book it reads from.
class MediaFromBook : public ::testing::TestWithParam<MediaKindCase> {
protected:
    MediaFromBook()
        : TheBook(OpenBook(WriteMediaBook(Folder)))
        , Volume(Folder.File("volume.ini"))
        , Player(Volume)
    {
        gtk_container_add(GTK_CONTAINER(Window), Display);
        gtk_window_set_default_size(GTK_WINDOW(Window), 720, 400);
        gtk_widget_show_all(Window);
        // The window has to be on the screen before the player is given its video area.
        RunUntil([this] { return gtk_widget_get_mapped(Window); });
        Player.SetVideoArea(GTK_CONTAINER(Display));
    }
    ~MediaFromBook() override
    {
        // Closing comes first because the player may still have a picture inside Display, which is
        // destroyed along with the window.
        Player.Close();
        gtk_widget_destroy(Window);
    }

    std::unique_ptr<MediaEntryStream> Entry(const std::string& name)
    {
        int index = FindEntry(TheBook, "/media/" + name);
        // A negative index means no such entry; cast to size_t it would become a huge index, so it
        // is stopped here.
        if (index < 0)
            throw std::runtime_error("the book has no /media/" + name);
        return std::make_unique<MediaEntryStream>(TheBook, static_cast<size_t>(index));
    }

    TempFolder Folder;
    Book TheBook;
    StreamWaveVolume Volume;
    GtkWidget* Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* Display = gtk_event_box_new();
    GStreamerMediaPlayer Player;
};

TEST_P(MediaFromBook, OpensWithItsLengthAndSizeSeeksAndPlaysToTheEnd)
{
    Player.Open(Entry(GetParam().File));
    EXPECT_TRUE(Player.IsOpen());
    EXPECT_EQ(Player.Position(), 0);
    EXPECT_NEAR(Player.Length(), MediaLength, 100);
    EXPECT_EQ(Player.GetPictureRect(), GetParam().Natural);

    Player.Play();
    ASSERT_TRUE(RunUntil([&] { return Player.Position() >= 300; }));
    // The jumps go forward to 1000 and back to 200, so the demuxer has to read the entry out of
    // order.
    Player.SetPosition(1000);
    EXPECT_NEAR(Player.Position(), 1000, SeekTolerance);
    Player.SetPosition(200);
    EXPECT_NEAR(Player.Position(), 200, SeekTolerance);
    // Starting 300 ms before the end keeps the wait for AtEnd short.
    Player.SetPosition(Player.Length() - 300);
    ASSERT_TRUE(RunUntil([&] { return Player.AtEnd(); }));
    EXPECT_GE(Player.Position(), Player.Length() - 100);
}

INSTANTIATE_TEST_SUITE_P(Media, MediaFromBook, ::testing::ValuesIn(EveryKind),
    [](const auto& test) {
        // GoogleTest allows only letters, digits and underscores in these names, so "video.avi"
        // becomes "video_avi".
        std::string name = test.param.File;
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name;
    });

}
}
