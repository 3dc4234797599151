#include "MainWindow.h"

#include "BookUrl.h"
#include "GlibOwners.h"

#include <glib.h>

// The search through the whole book: the panel over the page, and a page
// chosen in it opened as a link would be, with its words found once it has loaded.

namespace quire {

namespace {

// The panel's distance to the browser area's top and right edges.
constexpr int BookSearchMargin = 6;

// An address without its fragment and with its escapes decoded, so the
// engine's spelling of an address compares equal to the one asked for.
std::string ComparableAddress(const std::string& url)
{
    std::string withoutFragment = url.substr(0, url.find('#'));
    OwnedText decoded(g_uri_unescape_string(withoutFragment.c_str(), nullptr));
    return decoded ? decoded.String() : withoutFragment;
}

}

BookSearchPanel* MainWindow::EnsureBookSearch()
{
    if (m_bookSearch || !m_book)
        return m_bookSearch.get();
    m_bookSearch = std::make_unique<BookSearchPanel>(*m_book);
    GtkWidget* panel = m_bookSearch->Widget();
    gtk_widget_set_halign(panel, GTK_ALIGN_END);
    gtk_widget_set_valign(panel, GTK_ALIGN_START);
    gtk_widget_set_margin_top(panel, BookSearchMargin);
    gtk_widget_set_margin_end(panel, BookSearchMargin);
    gtk_overlay_add_overlay(GTK_OVERLAY(m_browserArea), panel);
    m_bookSearch->OnOpenResult = [this](const std::string& path, const std::string& words) {
        OnSearchResultChosen(path, words);
    };
    m_bookSearch->OnClosed = [this] { gtk_widget_grab_focus(m_web->Widget()); };
    return m_bookSearch.get();
}

void MainWindow::OpenBookSearch()
{
    if (BookSearchPanel* search = EnsureBookSearch())
        search->Open();
}

// The find bar's "whole book" control: the panel takes over from the bar.
void MainWindow::SearchWholeBook(const std::string& words)
{
    BookSearchPanel* search = EnsureBookSearch();
    if (!search)
        return;
    m_finder->Close();
    search->OpenWithWords(words);
}

// The page goes through the navigation control's rules as a link's does.
void MainWindow::OnSearchResultChosen(const std::string& path, const std::string& words)
{
    m_bookSearch->Close();
    std::string url = BookUrl(m_serverPort, path);
    m_findAfterLoad = FindAfterLoad { url, words };
    m_web->Navigate(url);
}

// The chosen page has loaded: its words are found as the find bar finds
// them, so F3 and Enter go on to the next. A completion while another load
// is on its way is a load that was replaced; another page loaded with
// nothing more coming means the chosen one is not coming.
void MainWindow::OnPageComplete()
{
    if (!m_findAfterLoad || m_web->Busy())
        return;
    FindAfterLoad chosen = std::move(*m_findAfterLoad);
    m_findAfterLoad.reset();
    if (ComparableAddress(m_web->CurrentUri()) == ComparableAddress(chosen.Url) && !chosen.Words.empty())
        m_finder->OpenAndFind(chosen.Words);
}

}
