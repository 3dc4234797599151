// The whole viewer on the real web engine, reading a book made by the real
// packer: a link to a page the book does not hold shows the viewer's own
// page on the screen, and the toolbar's Back returns from it.

#include "RunningBook.h"

namespace quire::testing {
namespace {

const std::string Fill = "style='display:block;position:fixed;left:0;top:0;width:100%;height:100%'";

class ViewerNotFoundPageTest : public RunningBookTest {
protected:
    void SetUp() override
    {
        OpenTestBook(
            {
                { "/index.html",
                    "<html><head><title>Start</title></head><body><a " + Fill
                        + " href='/chapter 9.html'>the chapter that was never written</a></body></html>" },
            },
            { "--title", "Not Found Book", "--width", "800", "--height", "600", "--top", "10", "--left", "10" });
    }

    // Pixels of the page as it is on the screen dark enough to be text on its light ground.
    int DarkPixelsOnScreen() { return quire::testing::DarkPixelsOnScreen(Main->Browser().Widget()); }
};

TEST_F(ViewerNotFoundPageTest, AMissingPageShowsTheViewersPageAndTheToolbarsBackReturns)
{
    // The first press gives the page the focus; the link then takes the click.
    PressOn(Main->Browser().Widget(), 1);
    ReleaseOn(Main->Browser().Widget(), 1);
    ASSERT_TRUE(Loaded("/chapter%209.html")) << Main->Browser().CurrentUri();
    // The title arrives from the web process after the load is done.
    EXPECT_TRUE(RunUntil([&] { return Title() == "Not in this book"; }, 10000)) << Title();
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
