#pragma once

// A book running in the whole viewer: the real application object, web
// engine and page server, the three windows as the program makes them, and
// the start page loaded. Each test packs its own book with its own options.

#include "EnginePlatform.h"
#include "ViewerFixture.h"

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quire::testing {

class RunningBookTest : public ::testing::Test {
protected:
    void TearDown() override { CloseBook(); }

    // Packs the sample book with the options and starts the viewer on it.
    void OpenSampleBook(const std::vector<std::string>& packOptions);
    // Packs a book of these pages with the options and starts the viewer on it.
    void OpenTestBook(const std::map<std::string, std::string>& pages, const std::vector<std::string>& packOptions);
    // Starts the viewer on the book last packed, as the program does, and waits for the start page.
    void Start();
    // Closes the windows in the order the program does and lets the loop settle.
    void CloseBook();

    WebKitWebView* View();
    std::string Url(const std::string& path) const;
    // Waits until the page at the path is the current one and done loading.
    bool Loaded(const std::string& path);
    // Goes to the page at the path and waits until it is loaded.
    void Load(const std::string& path);
    // The page's title, empty when it has none.
    std::string Title();
    const std::string& BookPath() const { return m_bookPath; }

    std::unique_ptr<EnginePlatform> Platform;
    std::unique_ptr<MainWindow> Main;
    // The main window's own, while it lives.
    InfoWindow* Info = nullptr;
    SplashWindow* Splash = nullptr;

private:
    std::string m_bookPath;
};

}
