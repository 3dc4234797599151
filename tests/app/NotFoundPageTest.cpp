// The whole viewer on the real web engine, reading a book made by the real
// packer: a link to a page the book does not hold shows the viewer's own
// page on the screen, and the toolbar's Back returns from it.

#include "EnginePlatform.h"
#include "ViewerFixture.h"

#include "WebKitWeb.h"

namespace quire::testing {
namespace {

const std::string Fill = "style='display:block;position:fixed;left:0;top:0;width:100%;height:100%'";

class ViewerNotFoundPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string book = PackTestBook(
            {
                { "/index.html",
                    "<html><head><title>Start</title></head><body><a " + Fill
                        + " href='/chapter 9.html'>the chapter that was never written</a></body></html>" },
            },
            { "--title", "Not Found Book", "--width", "800", "--height", "600", "--top", "10", "--left", "10" });
        Platform = std::make_unique<EnginePlatform>(book, TestFolder() + "/config/quire/restrictions.ini");
        Main = std::make_unique<MainWindow>(*Platform);
        Info = std::make_unique<InfoWindow>(*Main);
        Splash = std::make_unique<SplashWindow>(*Main);
        Main->SetSecondaryWindows(*Info, *Splash);
        ASSERT_TRUE(Main->Server());
        ShowAndWait(Main->Window());
        ASSERT_TRUE(Loaded("/index.html"));
    }

    void TearDown() override
    {
        Splash.reset();
        Info.reset();
        Main.reset();
        RunFor(20);
    }

    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(Main->ServerPort()) + path;
    }
    bool Loaded(const std::string& path)
    {
        return RunUntil([&] { return Main->Browser().CurrentUri() == Url(path) && !Main->Browser().Busy(); }, 20000);
    }
    std::string Title()
    {
        const char* title = webkit_web_view_get_title(dynamic_cast<WebKitWeb&>(Main->Browser()).View());
        return title ? title : "";
    }

    // Pixels of the page as it is on the screen dark enough to be text on its light ground.
    int DarkPixelsOnScreen()
    {
        GtkWidget* page = Main->Browser().Widget();
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(page), 0, 0,
            gtk_widget_get_allocated_width(page), gtk_widget_get_allocated_height(page));
        if (!shot)
            return -1;
        int dark = 0;
        const int channels = gdk_pixbuf_get_n_channels(shot);
        const int stride = gdk_pixbuf_get_rowstride(shot);
        const guchar* pixels = gdk_pixbuf_read_pixels(shot);
        for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
            for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
                const guchar* pixel = pixels + y * stride + x * channels;
                if (pixel[0] + pixel[1] + pixel[2] < 3 * 96)
                    ++dark;
            }
        }
        g_object_unref(shot);
        return dark;
    }

    std::unique_ptr<EnginePlatform> Platform;
    std::unique_ptr<MainWindow> Main;
    std::unique_ptr<InfoWindow> Info;
    std::unique_ptr<SplashWindow> Splash;
};

TEST_F(ViewerNotFoundPageTest, AMissingPageShowsTheViewersPageAndTheToolbarsBackReturns)
{
    // The first press gives the page the focus; the link then takes the click.
    PressOn(Main->Browser().Widget(), 1);
    ReleaseOn(Main->Browser().Widget(), 1);
    ASSERT_TRUE(Loaded("/chapter%209.html")) << Main->Browser().CurrentUri();
    EXPECT_EQ(Title(), "Not in this book");
    EXPECT_TRUE(RunUntil([&] { return DarkPixelsOnScreen() > 500; })) << DarkPixelsOnScreen() << " dark pixels";

    ImageButton& back = Main->Toolbar().Back();
    ASSERT_TRUE(RunUntil([&] { return back.Enabled(); }, 10000));
    PressOn(back, 1);
    ReleaseOn(back, 1);
    ASSERT_TRUE(Loaded("/index.html")) << Main->Browser().CurrentUri();
    EXPECT_TRUE(RunUntil([&] { return Title() == "Start"; })) << Title();
}

}
}
