#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>

namespace quire {

// The ebook-info window: three pictures and three lines about the viewer,
// one picture that opens the viewer's help, and the book's own two lines.
// Not modal; almost anything the reader does with it closes it again. It
// knows nothing of the window it lies over: what the reader does with it is
// reported through its callbacks.
class InfoWindow {
public:
    // The window stays on top of its parent and is centred over it.
    explicit InfoWindow(GtkWindow* parent);
    InfoWindow(const InfoWindow&) = delete;
    InfoWindow& operator=(const InfoWindow&) = delete;
    ~InfoWindow();

    GtkWindow* Window() const { return GTK_WINDOW(m_window); }
    bool IsVisible() const { return gtk_widget_get_visible(m_window); }
    GtkWidget* ProductLine() const { return m_productLine; }
    GtkWidget* WebAddressLine() const { return m_webAddressLine; }
    GtkWidget* SupportLine() const { return m_supportLine; }
    GtkWidget* SidePicture() const { return m_sidePicture; }
    GtkWidget* HelpPicture() const { return m_helpPicture; }
    GtkWidget* BookTitleLine() const { return m_bookTitleLine; }
    GtkWidget* BookEntriesLine() const { return m_bookEntriesLine; }

    // The viewer's three lines.
    void ShowAboutLines();
    // The book's own lines: its title, and how many entries it holds in how many bytes.
    void ShowBook(const std::string& title, size_t entries, uint64_t totalSize);
    // Shows the window centred over its parent, without taking it modal.
    void ShowOverParent();

    // Handlers.
    void OnClose();
    void OnDeactivated();

    // The reader closed the window: its parent comes back, enabled.
    std::function<void()> OnClosed;
    // The product line was clicked: the window hides and its parent shows, as it is.
    std::function<void()> OnProductChosen;
    // The web address or the picture asks for the viewer's help.
    std::function<void()> OnHelpRequested;

private:
    void Build();
    void PlacePictures();
    void PlaceLines();
    void ConnectSignals();
    // No maximise or minimise box: the window manager is told the window can only be moved.
    void OnRealized(GtkWidget*);
    void OnActiveChanged(GObject*, GParamSpec*);
    gboolean OnButtonPress(GtkWidget*, GdkEventButton*);
    gboolean OnButtonRelease(GtkWidget*, GdkEventButton*);
    gboolean OnKeyPress(GtkWidget*, GdkEventKey*);
    gboolean OnDelete(GtkWidget*, GdkEvent*);
    void OnBoxRealized(GtkWidget*);
    // A press on a control is kept from the window below; a left release over it is its click.
    gboolean OnControlPress(GtkWidget*, GdkEventButton*);
    gboolean OnControlRelease(GtkWidget*, GdkEventButton*);
    gboolean OnProductLineRelease(GtkWidget*, GdkEventButton*);
    gboolean OnHelpRelease(GtkWidget*, GdkEventButton*);
    // Every closing handler: hide this window and report it closed.
    void CloseInfoWindow();
    void Hide();

    GtkWidget* m_window = nullptr;
    GtkWidget* m_layout = nullptr;
    GtkWidget* m_titlePicture = nullptr;
    GtkWidget* m_namePicture = nullptr;
    GtkWidget* m_sidePicture = nullptr;
    GtkWidget* m_productLine = nullptr;
    GtkWidget* m_webAddressLine = nullptr;
    GtkWidget* m_supportLine = nullptr;
    GtkWidget* m_helpPicture = nullptr;
    GtkWidget* m_bookTitleLine = nullptr;
    GtkWidget* m_bookEntriesLine = nullptr;
    // Each control sits in an event box of its own: a click on a control
    // never reaches the window's own click handler.
    GtkWidget* m_productLineBox = nullptr;
    GtkWidget* m_webAddressLineBox = nullptr;
    GtkWidget* m_supportLineBox = nullptr;
    GtkWidget* m_helpPictureBox = nullptr;
    GtkWidget* m_sidePictureBox = nullptr;
    GtkWidget* m_titlePictureBox = nullptr;
    GtkWidget* m_namePictureBox = nullptr;
    bool m_backgroundPressed = false;
    // Only a window that has been active since it was shown can lose the activation.
    bool m_activeSinceShown = false;
};

}
