/*
 * Packs a book, runs the viewer on it inside the test process and drives its browser. Both open
 * methods store the packed path that Start reads, so one of them has to come first. The page
 * helpers then work through Main, which Start creates and CloseBook destroys.
 */
#include "RunningBook.h"

#include "WebKitWeb.h"

namespace quire::testing {

void RunningBookTest::OpenSampleBook(const std::vector<std::string>& packOptions)
{
    m_bookPath = PackFolder(QUIRE_SAMPLE_BOOK, packOptions);
    Start();
}

void RunningBookTest::OpenTestBook(
    const std::map<std::string, std::string>& pages, const std::vector<std::string>& packOptions)
{
    m_bookPath = PackTestBook(pages, packOptions);
    Start();
}

void RunningBookTest::Start()
{
    Platform = std::make_unique<EnginePlatform>(m_bookPath, TestFolder() + "/config/quire/restrictions.ini");
    Main = std::make_unique<MainWindow>(*Platform);
    Info = &Main->Info();
    Splash = &Main->Splash();
    ASSERT_TRUE(Main->Server());
    ShowAndWait(Main->Window());
    ASSERT_TRUE(Loaded("/index.html"));
}

void RunningBookTest::CloseBook()
{
    // The borrowed pointers are cleared before the window that owns their targets goes, and the
    // window goes before the platform it was built on.
    Splash = nullptr;
    Info = nullptr;
    Main.reset();
    Platform.reset();
    RunFor(20);
}

WebKitWebView* RunningBookTest::View() { return dynamic_cast<WebKitWeb&>(Main->Browser()).View(); }

std::string RunningBookTest::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(Main->ServerPort()) + path;
}

bool RunningBookTest::Loaded(const std::string& path)
{
    // An idle browser may still be on the previous page, so the address has to match too.
    return RunUntil([&] { return Main->Browser().CurrentUri() == Url(path) && !Main->Browser().Busy(); }, 20000);
}

void RunningBookTest::Load(const std::string& path)
{
    Main->Browser().Navigate(Url(path));
    ASSERT_TRUE(Loaded(path)) << path;
}

std::string RunningBookTest::Title()
{
    const char* title = webkit_web_view_get_title(View());
    return title ? title : "";
}

}
