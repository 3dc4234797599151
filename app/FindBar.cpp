#include "FindBar.h"

#include <gdk/gdkkeysyms.h>

namespace quire {

std::string MatchCountText(const std::string& searchText, unsigned current, unsigned matches, const char* edge)
{
    if (searchText.empty())
        return {};
    if (matches == 0)
        return "No matches";
    std::string text = std::to_string(current) + " of " + std::to_string(matches) + (matches == 1 ? " match" : " matches");
    if (edge)
        text += std::string(", ") + edge;
    return text;
}

FindBar::FindBar(Web& web)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4)
    , PreviousButton("Previous")
    , NextButton("Next")
    , CloseButton("Close")
    , m_web(web)
{
    get_style_context()->add_class("quire-find-bar");
    set_halign(Gtk::ALIGN_FILL);
    set_valign(Gtk::ALIGN_END);
    SearchField.set_width_chars(24);
    SearchField.set_placeholder_text("Find in page");
    PreviousButton.set_tooltip_text("Previous match (Shift+Enter)");
    NextButton.set_tooltip_text("Next match (Enter)");
    CloseButton.set_tooltip_text("Close (Esc)");
    MatchCount.set_xalign(0.0f);
    pack_start(SearchField, Gtk::PACK_SHRINK);
    pack_start(PreviousButton, Gtk::PACK_SHRINK);
    pack_start(NextButton, Gtk::PACK_SHRINK);
    pack_start(MatchCount, Gtk::PACK_EXPAND_WIDGET);
    pack_end(CloseButton, Gtk::PACK_SHRINK);
    show_all_children();
    set_no_show_all(true);
    hide();
    ConnectHandlers();
}

// Every signal of the bar and the browser's find events are connected here.
void FindBar::ConnectHandlers()
{
    SearchField.signal_changed().connect(sigc::mem_fun(*this, &FindBar::OnTextChanged));
    SearchField.signal_key_press_event().connect(sigc::mem_fun(*this, &FindBar::OnFieldKeyPress), false);
    PreviousButton.signal_clicked().connect(sigc::mem_fun(*this, &FindBar::Previous));
    NextButton.signal_clicked().connect(sigc::mem_fun(*this, &FindBar::Next));
    CloseButton.signal_clicked().connect(sigc::mem_fun(*this, &FindBar::Close));
    m_web.OnFindStep = [this](bool found) { OnFindStep(found); };
    m_web.OnMatchesCounted = [this](unsigned matches) { OnMatchesCounted(matches); };
}

void FindBar::Open()
{
    bool wasOpen = IsOpen();
    show();
    SearchField.grab_focus();
    SearchField.select_region(0, -1);
    // Reopened with its text, the bar shows the matches again.
    if (!wasOpen && !SearchField.get_text().empty())
        OnTextChanged();
}

void FindBar::Close()
{
    if (!IsOpen())
        return;
    hide();
    m_web.FindEnd();
    if (OnClosed)
        OnClosed();
}

void FindBar::Next()
{
    if (!IsOpen()) {
        Open();
        return;
    }
    if (SearchField.get_text().empty() || m_matches == 0)
        return;
    m_pendingStep = Step::Next;
    m_web.FindNext();
}

void FindBar::Previous()
{
    if (!IsOpen()) {
        Open();
        return;
    }
    if (SearchField.get_text().empty() || m_matches == 0)
        return;
    m_pendingStep = Step::Previous;
    m_web.FindPrevious();
}

void FindBar::OnTextChanged()
{
    m_pendingStep = Step::Search;
    m_matches = 0;
    m_current = 0;
    m_edge = nullptr;
    ShowCount();
    m_web.FindText(SearchField.get_text());
}

// Enter steps forward, Shift+Enter back.
bool FindBar::OnFieldKeyPress(GdkEventKey* key)
{
    if (key->keyval != GDK_KEY_Return && key->keyval != GDK_KEY_KP_Enter && key->keyval != GDK_KEY_ISO_Enter)
        return false;
    if (key->state & GDK_SHIFT_MASK)
        Previous();
    else
        Next();
    return true;
}

void FindBar::OnFindStep(bool found)
{
    m_edge = nullptr;
    switch (m_pendingStep) {
    case Step::Search:
        m_current = found ? 1 : 0;
        break;
    case Step::Next:
        if (found && m_current < m_matches)
            ++m_current;
        else if (!found)
            m_edge = "end of page";
        break;
    case Step::Previous:
        if (found && m_current > 1)
            --m_current;
        else if (!found)
            m_edge = "start of page";
        break;
    }
    ShowCount();
}

void FindBar::OnMatchesCounted(unsigned matches)
{
    m_matches = matches;
    if (m_current > m_matches)
        m_current = m_matches;
    ShowCount();
}

void FindBar::ShowCount()
{
    MatchCount.set_text(MatchCountText(SearchField.get_text(), m_current, m_matches, m_edge));
}

}
