/*
 * Pictures and labels are laid out at fixed positions, and what the reader does with them is
 * reported through three callbacks. Clicks on a boxed control end at its box; others reach the
 * window's background handlers. Keys, background clicks, a delete request and lost activation all
 * lead to CloseInfoWindow, which hides the window and calls OnClosed, while the product line hides
 * it without that call. The window is only hidden, not destroyed, so it can be shown again, and
 * m_activeSinceShown starts afresh with each showing.
 */
#include "InfoWindow.h"

#include "AboutTexts.h"
#include "GlibOwners.h"
#include "GObjectRef.h"
#include "SharpPicture.h"
#include "SignalConnection.h"
#include "ViewerArt.h"
#include "ViewerStyle.h"

#include <gdk/gdkkeysyms.h>
#include <glib.h>

#include <algorithm>
#include <memory>

namespace quire {

namespace {

// The designed size, with room below the designed 249 pixels for the book's two lines.
constexpr int DesignedWidth = 301;
constexpr int DesignedHeight = 291;
constexpr int LinesLeft = 109;
// The object data under this key is a cursor name that OnBoxRealized reads. The names are string
// literals, so only the pointer is stored and nothing has to be freed.
constexpr const char* CursorKey = "quire-cursor";

GtkWidget* SharpImage(Art art)
{
    GtkWidget* image = gtk_image_new();
    ShowSharp(GTK_IMAGE(image), ViewerPicture(art).Get(), DoubleSizePictureIfScaled(image, art).Get());
    return image;
}

// An ellipsized line keeps to the width requested for it and cuts a longer text at its end.
// Without ellipsizing, the label asks for room for its whole text.
GtkWidget* AboutLine(const char* styleClass, bool ellipsized)
{
    GtkWidget* line = gtk_label_new("");
    AddStyleClass(line, "quire-about-line");
    AddStyleClass(line, styleClass);
    gtk_label_set_xalign(GTK_LABEL(line), 0.0f);
    if (ellipsized)
        gtk_label_set_ellipsize(GTK_LABEL(line), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(line), TRUE);
    return line;
}

// Labels and images have no window of their own to receive mouse events, so the event box takes
// them. Its window is invisible, which lets the background show through. The box is returned
// because the signals are connected to it and not to the control.
GtkWidget* PutInBox(GtkWidget* layout, GtkWidget* control, int left, int top, int width, int height)
{
    gtk_widget_set_size_request(control, width, height);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), control);
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    gtk_fixed_put(GTK_FIXED(layout), box, left, top);
    return box;
}

// The width a line needs for its whole text.
int NaturalWidth(GtkWidget* line)
{
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_width(line, &minimum, &natural);
    return natural;
}

}

InfoWindow::InfoWindow(GtkWindow* parent)
    : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL))
{
    Build();
    gtk_window_set_transient_for(Window(), parent);
    // This must come before the first showing, which realizes the window and its boxes; a
    // "realize" handler connected later would miss it.
    ConnectSignals();
}

// Going is not closing: nothing is reported to a parent that may be going too.
InfoWindow::~InfoWindow()
{
    // Hide also clears m_activeSinceShown, so losing the activation while being destroyed does not
    // call OnClosed.
    Hide();
    gtk_widget_destroy(m_window);
}

void InfoWindow::Build()
{
    // The style comes first because PlaceLines measures a styled label to set the window's width.
    InstallViewerStyle();
    GtkWindow* window = Window();
    AddStyleClass(m_window, "quire-window");
    gtk_window_set_title(window, "eBook Info");
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_deletable(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_widget_add_events(m_window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK);
    m_layout = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(m_window), m_layout);
    gtk_widget_set_size_request(m_layout, DesignedWidth, DesignedHeight);
    PlacePictures();
    PlaceLines();
    // Only the contents are shown here; the window itself stays hidden until ShowOverParent.
    gtk_widget_show_all(m_layout);
}

void InfoWindow::PlacePictures()
{
    m_titlePicture = SharpImage(Art::InfoTitle);
    m_namePicture = SharpImage(Art::InfoName);
    m_sidePicture = SharpImage(Art::InfoSide);
    m_helpPicture = SharpImage(Art::InfoPicture);
    m_titlePictureBox = PutInBox(m_layout, m_titlePicture, 113, 11, 74, 43);
    m_namePictureBox = PutInBox(m_layout, m_namePicture, 91, 54, 120, 22);
    m_sidePictureBox = PutInBox(m_layout, m_sidePicture, 45, 82, 56, 63);
    m_helpPictureBox = PutInBox(m_layout, m_helpPicture, 54, 149, 198, 96);
    g_object_set_data(G_OBJECT(m_helpPictureBox), CursorKey, const_cast<char*>("help"));
}

void InfoWindow::PlaceLines()
{
    m_productLine = AboutLine("quire-about-grey", true);
    m_webAddressLine = AboutLine("quire-about-link", true);
    // The help line is a fixed text of the viewer: always shown whole, the
    // window growing to it where the desktop's font is wide.
    m_supportLine = AboutLine("quire-about-grey", false);
    // The text must be set before NaturalWidth measures the label, which is created empty.
    gtk_label_set_text(GTK_LABEL(m_supportLine), AboutSupportLine);
    int supportWidth = std::max(188, NaturalWidth(m_supportLine));
    m_productLineBox = PutInBox(m_layout, m_productLine, LinesLeft, 87, 188, 13);
    m_webAddressLineBox = PutInBox(m_layout, m_webAddressLine, LinesLeft, 108, 188, 13);
    m_supportLineBox = PutInBox(m_layout, m_supportLine, LinesLeft, 130, supportWidth, 13);
    // The 4 is the margin right of the line. At the least width of 188 the sum is 109 + 188 + 4 =
    // 301, just the designed width; a line of 220 widens the layout to 333.
    gtk_widget_set_size_request(m_layout, std::max(DesignedWidth, LinesLeft + supportWidth + 4), DesignedHeight);
    g_object_set_data(G_OBJECT(m_webAddressLineBox), CursorKey, const_cast<char*>("pointer"));
    g_object_set_data(G_OBJECT(m_supportLineBox), CursorKey, const_cast<char*>("default"));

    m_bookTitleLine = AboutLine("quire-about-book", true);
    m_bookEntriesLine = AboutLine("quire-about-grey", true);
    gtk_widget_set_size_request(m_bookTitleLine, 281, 16);
    gtk_widget_set_size_request(m_bookEntriesLine, 281, 16);
    // The book's lines go in without event boxes, so a click on them counts as one on the
    // background and closes the window.
    gtk_fixed_put(GTK_FIXED(m_layout), m_bookTitleLine, 10, 251);
    gtk_fixed_put(GTK_FIXED(m_layout), m_bookEntriesLine, 10, 269);
}

// Every signal of the window and its controls is connected here.
void InfoWindow::ConnectSignals()
{
    for (GtkWidget* box : { m_productLineBox, m_webAddressLineBox, m_helpPictureBox, m_supportLineBox,
             m_sidePictureBox, m_titlePictureBox, m_namePictureBox }) {
        ConnectSignal<&InfoWindow::OnControlPress>(box, "button-press-event", this);
        ConnectSignal<&InfoWindow::OnBoxRealized>(box, "realize", this);
    }
    ConnectSignal<&InfoWindow::OnProductLineRelease>(m_productLineBox, "button-release-event", this);
    ConnectSignal<&InfoWindow::OnHelpRelease>(m_webAddressLineBox, "button-release-event", this);
    ConnectSignal<&InfoWindow::OnHelpRelease>(m_helpPictureBox, "button-release-event", this);
    // These have no click handler, and their clicks stop at them.
    for (GtkWidget* box : { m_supportLineBox, m_sidePictureBox, m_titlePictureBox, m_namePictureBox })
        ConnectSignal<&InfoWindow::OnControlRelease>(box, "button-release-event", this);

    ConnectSignalAfter<&InfoWindow::OnButtonPress>(m_window, "button-press-event", this);
    ConnectSignalAfter<&InfoWindow::OnButtonRelease>(m_window, "button-release-event", this);
    ConnectSignal<&InfoWindow::OnKeyPress>(m_window, "key-press-event", this);
    ConnectSignal<&InfoWindow::OnDelete>(m_window, "delete-event", this);
    ConnectSignal<&InfoWindow::OnRealized>(m_window, "realize", this);
    ConnectSignal<&InfoWindow::OnActiveChanged>(m_window, "notify::is-active", this);
}

void InfoWindow::OnRealized(GtkWidget* widget)
{
    if (GdkWindow* window = gtk_widget_get_window(widget)) {
        // This needs the window's GdkWindow, which exists by now because "realize" runs GTK's own
        // handler before the connected ones.
        gdk_window_set_functions(window, GDK_FUNC_MOVE);
        gdk_window_set_decorations(window, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE));
    }
}

void InfoWindow::OnBoxRealized(GtkWidget* box)
{
    const auto* cursorName = static_cast<const char*>(g_object_get_data(G_OBJECT(box), CursorKey));
    GdkWindow* window = gtk_widget_get_window(box);
    if (!cursorName || !window)
        return;
    auto cursor = GObjectRef<GdkCursor>::Adopt(gdk_cursor_new_from_name(gtk_widget_get_display(box), cursorName));
    gdk_window_set_cursor(window, cursor.Get());
}

void InfoWindow::OnActiveChanged(GObject*, GParamSpec*)
{
    if (gtk_window_is_active(Window())) {
        // Becoming active arms the closing, and OnDeactivated follows only if it was armed. A
        // window that is shown but has not yet been given the activation therefore stays open.
        m_activeSinceShown = IsVisible();
        return;
    }
    if (IsVisible() && m_activeSinceShown)
        OnDeactivated();
}

void InfoWindow::ShowAboutLines()
{
    gtk_label_set_text(GTK_LABEL(m_productLine), AboutProductLine);
    gtk_label_set_text(GTK_LABEL(m_webAddressLine), AboutWebUrl);
    gtk_label_set_text(GTK_LABEL(m_supportLine), AboutSupportLine);
}

void InfoWindow::ShowBook(const std::string& title, size_t entries, uint64_t totalSize)
{
    gtk_label_set_text(GTK_LABEL(m_bookTitleLine), title.c_str());
    // g_format_size returns a new string, which OwnedText holds. It counts in thousands, so 12
    // entries of 1500 bytes in all read "12 entries, 1.5 kB" in an English locale.
    OwnedText size(g_format_size(totalSize));
    std::string line = std::to_string(entries) + (entries == 1 ? " entry, " : " entries, ") + size.Get();
    gtk_label_set_text(GTK_LABEL(m_bookEntriesLine), line.c_str());
}

void InfoWindow::ShowOverParent()
{
    // The flag is reset only for a hidden window. One that is already active gets no new notice of
    // it, so a reset would keep it open at the next loss of activation.
    if (!IsVisible())
        m_activeSinceShown = false;
    gtk_widget_show(m_window);
    gtk_window_present(Window());
}

void InfoWindow::Hide()
{
    // The flag is cleared before hiding, because hiding an active window takes its activation
    // away. Otherwise OnActiveChanged could close it again and OnClosed would be called twice.
    m_activeSinceShown = false;
    gtk_widget_hide(m_window);
}

void InfoWindow::CloseInfoWindow()
{
    Hide();
    if (OnClosed)
        OnClosed();
}

gboolean InfoWindow::OnButtonPress(GtkWidget*, GdkEventButton* event)
{
    // A double click also sends an event of type GDK_2BUTTON_PRESS, which is ignored here as its
    // single presses have already been seen.
    if (event->type == GDK_BUTTON_PRESS && event->button == 1)
        m_backgroundPressed = true;
    return TRUE;
}

// A left press and release on the window's background closes it.
gboolean InfoWindow::OnButtonRelease(GtkWidget*, GdkEventButton* event)
{
    // A release counts only after a left press on the background, so one whose press happened
    // elsewhere does not close the window.
    if (event->button != 1 || !m_backgroundPressed)
        return TRUE;
    m_backgroundPressed = false;
    CloseInfoWindow();
    return TRUE;
}

gboolean InfoWindow::OnKeyPress(GtkWidget*, GdkEventKey* event)
{
    switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_Escape:
    case GDK_KEY_space:
        CloseInfoWindow();
        break;
    default:
        break;
    }
    // Other keys are swallowed too, so GTK's own key handling for the window does not run.
    return TRUE;
}

gboolean InfoWindow::OnDelete(GtkWidget*, GdkEvent*)
{
    OnClose();
    // TRUE stops GTK from destroying the window, which this object still holds and may show again.
    return TRUE;
}

void InfoWindow::OnClose()
{
    CloseInfoWindow();
}

void InfoWindow::OnDeactivated()
{
    CloseInfoWindow();
}

gboolean InfoWindow::OnControlPress(GtkWidget*, GdkEventButton*)
{
    return TRUE;
}

gboolean InfoWindow::OnControlRelease(GtkWidget*, GdkEventButton*)
{
    return TRUE;
}

// The product line hides the window and shows the main one, without enabling it.
gboolean InfoWindow::OnProductLineRelease(GtkWidget*, GdkEventButton* event)
{
    if (event->button == 1) {
        // Hide is used and not CloseInfoWindow, so OnClosed is not called and the owner hears only
        // of the product line.
        Hide();
        if (OnProductChosen)
            OnProductChosen();
    }
    return TRUE;
}

gboolean InfoWindow::OnHelpRelease(GtkWidget*, GdkEventButton* event)
{
    // The window is not hidden here; if the help takes the activation away, OnActiveChanged closes
    // it.
    if (event->button == 1 && OnHelpRequested)
        OnHelpRequested();
    return TRUE;
}

}
