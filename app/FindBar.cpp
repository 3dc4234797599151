/*
 * Typing, keys and buttons become find requests to the browser, and the browser's two answers, a
 * step done and the matches counted, become the text of the count label. A search or step first
 * notes its kind in m_pendingStep, because OnFindStep receives only a bool and must read there
 * what was asked. No position comes back either, so m_current is kept here by counting steps,
 * while m_matches comes from the separate count event. Both answers end in ShowCount, which
 * rebuilds the label from this shared state.
 */
#include "FindBar.h"

#include "SignalConnection.h"
#include "ViewerStyle.h"

#include <gdk/gdkkeysyms.h>

namespace quire {

// For the text "cat", 2 of 3 without an edge gives "2 of 3 matches"; 3 of 3 with "end of page"
// gives "3 of 3 matches, end of page". An empty search gives an empty label, and with no matches
// both the position and the edge are left out.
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

namespace {

// Bindings belong to a class: the field's Shift+Enter steps back as the
// search entry's own Ctrl+Shift+G does, and other search entries keep theirs.
void AddStepBackKeys(gpointer fieldClass, gpointer)
{
    GtkBindingSet* bindings = gtk_binding_set_by_class(fieldClass);
    // GTK has separate key values for the main, keypad and ISO Enter, so each needs its own
    // binding. The final 0 says that the signal takes no arguments.
    for (guint key : { GDK_KEY_Return, GDK_KEY_KP_Enter, GDK_KEY_ISO_Enter })
        gtk_binding_entry_add_signal(bindings, key, GDK_SHIFT_MASK, "previous-match", 0);
}

GType FindFieldType()
{
    // The static local registers the type once, as GObject refuses a second type of the same name.
    // The type adds no fields, so it uses the sizes of its parent's structures; AddStepBackKeys
    // runs as its class initialiser.
    static const GType type = g_type_register_static_simple(GTK_TYPE_SEARCH_ENTRY, "QuireFindField",
        sizeof(GtkSearchEntryClass), AddStepBackKeys, sizeof(GtkSearchEntry), nullptr, GTypeFlags {});
    return type;
}

}

FindBar::FindBar(Web& web)
    : m_web(web)
    , m_bar(GObjectRef<GtkWidget>::Adopt(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4)))
{
    Build();
    ConnectSignals();
}

// The bar leaves the browser area with its handlers, and the browser's find
// events no longer reach it.
FindBar::~FindBar()
{
    m_web.OnFindStep = nullptr;
    m_web.OnMatchesCounted = nullptr;
    gtk_widget_destroy(m_bar.Get());
}

void FindBar::Build()
{
    GtkWidget* bar = m_bar.Get();
    AddStyleClass(bar, "quire-find-bar");
    gtk_widget_set_halign(bar, GTK_ALIGN_FILL);
    gtk_widget_set_valign(bar, GTK_ALIGN_END);
    m_searchField = GTK_WIDGET(g_object_new(FindFieldType(), nullptr));
    gtk_entry_set_width_chars(GTK_ENTRY(m_searchField), 24);
    gtk_entry_set_placeholder_text(GTK_ENTRY(m_searchField), "Find in page");
    m_previousButton = gtk_button_new_with_label("Previous");
    m_nextButton = gtk_button_new_with_label("Next");
    m_closeButton = gtk_button_new_with_label("Close");
    m_wholeBookButton = gtk_button_new_with_label("Whole book");
    gtk_widget_set_tooltip_text(m_wholeBookButton, "Search every page of the book for these words");
    atk_object_set_name(gtk_widget_get_accessible(m_wholeBookButton), "Search every page of the book");
    m_matchCount = gtk_label_new("");
    gtk_widget_set_tooltip_text(m_previousButton, "Previous match (Shift+Enter)");
    gtk_widget_set_tooltip_text(m_nextButton, "Next match (Enter)");
    gtk_widget_set_tooltip_text(m_closeButton, "Close (Esc)");
    gtk_label_set_xalign(GTK_LABEL(m_matchCount), 0.0f);
    GtkBox* box = GTK_BOX(bar);
    gtk_box_pack_start(box, m_searchField, FALSE, FALSE, 0);
    gtk_box_pack_start(box, m_previousButton, FALSE, FALSE, 0);
    gtk_box_pack_start(box, m_nextButton, FALSE, FALSE, 0);
    gtk_box_pack_start(box, m_matchCount, TRUE, TRUE, 0);
    gtk_box_pack_end(box, m_closeButton, FALSE, FALSE, 0);
    gtk_box_pack_end(box, m_wholeBookButton, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    // The order matters: show_all must reach the children before no_show_all is set, since it
    // skips a widget with that flag. Afterwards a show_all on the window leaves the bar hidden
    // until Open or OpenAndFind shows it.
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_widget_hide(bar);
}

// Every signal of the bar and the browser's find events are connected here.
void FindBar::ConnectSignals()
{
    // The "changed" signal comes with each edit, while the search entry's own "search-changed"
    // waits for a pause in typing.
    ConnectSignal<&FindBar::OnTextChanged>(m_searchField, "changed", this);
    // Enter steps forward, Shift+Enter back, Escape closes.
    ConnectSignal<&FindBar::OnFieldActivated>(m_searchField, "activate", this);
    ConnectSignal<&FindBar::OnNextMatch>(m_searchField, "next-match", this);
    ConnectSignal<&FindBar::OnPreviousMatch>(m_searchField, "previous-match", this);
    ConnectSignal<&FindBar::OnStopSearch>(m_searchField, "stop-search", this);
    ConnectSignal<&FindBar::OnPreviousClicked>(m_previousButton, "clicked", this);
    ConnectSignal<&FindBar::OnNextClicked>(m_nextButton, "clicked", this);
    ConnectSignal<&FindBar::OnCloseClicked>(m_closeButton, "clicked", this);
    ConnectSignal<&FindBar::OnWholeBookClicked>(m_wholeBookButton, "clicked", this);
    m_web.OnFindStep = [this](bool found) { OnFindStep(found); };
    m_web.OnMatchesCounted = [this](unsigned matches) { OnMatchesCounted(matches); };
}

std::string FindBar::SearchText() const
{
    return gtk_entry_get_text(GTK_ENTRY(m_searchField));
}

void FindBar::Open()
{
    // This is read before the bar is shown, or it would be true every time. On an open bar Open
    // only takes the focus and selects the text, so the current match is kept.
    bool wasOpen = IsOpen();
    gtk_widget_show(m_bar.Get());
    gtk_widget_grab_focus(m_searchField);
    gtk_editable_select_region(GTK_EDITABLE(m_searchField), 0, -1);
    // Reopened with its text, the bar shows the matches again.
    if (!wasOpen && !SearchText().empty())
        OnTextChanged(nullptr);
}

void FindBar::OpenAndFind(const std::string& text)
{
    // Setting a different text searches through the field's change; the
    // same text is searched again, for the page is a new one.
    if (SearchText() != text)
        gtk_entry_set_text(GTK_ENTRY(m_searchField), text.c_str());
    else
        OnTextChanged(nullptr);
    // The bar is shown here and not through Open, which would find a closed bar with text in it
    // and start the same search a second time.
    gtk_widget_show(m_bar.Get());
    gtk_widget_grab_focus(m_searchField);
    gtk_editable_select_region(GTK_EDITABLE(m_searchField), 0, -1);
}

void FindBar::Close()
{
    // Closing a closed bar does nothing, so OnClosed is called once for one closing. The field
    // keeps its text, which lets Open search for it again.
    if (!IsOpen())
        return;
    gtk_widget_hide(m_bar.Get());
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
    // m_matches is also 0 from a change of text until its count arrives, so a step asked for in
    // that time is dropped.
    if (SearchText().empty() || m_matches == 0)
        return;
    // The kind is noted before the call, so OnFindStep reads the right one however soon the
    // browser answers.
    m_pendingStep = Step::Next;
    m_web.FindNext();
}

void FindBar::Previous()
{
    if (!IsOpen()) {
        Open();
        return;
    }
    if (SearchText().empty() || m_matches == 0)
        return;
    m_pendingStep = Step::Previous;
    m_web.FindPrevious();
}

// The argument is unused, which is why Open and OpenAndFind can pass nullptr to search again. The
// old position, count and edge are cleared before FindText, so that an answer arriving during the
// call is not wiped out. An empty text is passed on as well.
void FindBar::OnTextChanged(GtkEditable*)
{
    m_pendingStep = Step::Search;
    m_matches = 0;
    m_current = 0;
    m_edge = nullptr;
    ShowCount();
    m_web.FindText(SearchText());
}

void FindBar::OnFieldActivated(GtkEntry*)
{
    Next();
}

void FindBar::OnNextMatch(GtkSearchEntry*)
{
    Next();
}

void FindBar::OnPreviousMatch(GtkSearchEntry*)
{
    Previous();
}

void FindBar::OnStopSearch(GtkSearchEntry*)
{
    Close();
}

void FindBar::OnPreviousClicked(GtkButton*)
{
    Previous();
}

void FindBar::OnNextClicked(GtkButton*)
{
    Next();
}

void FindBar::OnCloseClicked(GtkButton*)
{
    Close();
}

void FindBar::OnWholeBookClicked(GtkButton*)
{
    if (OnSearchWholeBook)
        OnSearchWholeBook(SearchText());
}

void FindBar::OnFindStep(bool found)
{
    // An edge note lasts for one answer: stepping back from "3 of 3 matches, end of page" shows "2
    // of 3 matches".
    m_edge = nullptr;
    switch (m_pendingStep) {
    case Step::Search:
        m_current = found ? 1 : 0;
        break;
    case Step::Next:
        // The number moves only on a found step and stays within the count. At 3 of 3, a next step
        // that finds nothing keeps 3 and sets the edge.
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
    // A count below the position pulls the position down: 5 with a new count of 3 becomes 3, and a
    // count of 0 makes it 0.
    if (m_current > m_matches)
        m_current = m_matches;
    ShowCount();
}

void FindBar::ShowCount()
{
    gtk_label_set_text(GTK_LABEL(m_matchCount), MatchCountText(SearchText(), m_current, m_matches, m_edge).c_str());
}

}
