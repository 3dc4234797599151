#pragma once

#include "Timer.h"

#include <gtk/gtk.h>

namespace quire {

class MainWindow;

// The splash window: the book's splash picture for four seconds, with the
// main window disabled; then the start page opens. Clicks and keys do nothing.
class SplashWindow {
public:
    explicit SplashWindow(MainWindow& mainWindow);
    ~SplashWindow();
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    GtkWindow* Window() const { return GTK_WINDOW(m_window); }
    bool IsVisible() const { return gtk_widget_get_visible(m_window); }
    // The picture shown, nothing until the book gives one.
    GdkPixbuf* Picture() const { return gtk_image_get_pixbuf(GTK_IMAGE(m_picture)); }
    Timer& DelayTimer() { return m_delayTimer; }

    // Shows the picture stretched to the window's picture area.
    void SetPicture(GdkPixbuf*);
    // Shows the window and starts the four seconds.
    void Start();
    // The four seconds are over: the main window takes over.
    void OnDelayElapsed();

private:
    void Build();
    void ConnectSignals();
    void OnPictureRealized(GtkWidget*);

    MainWindow& m_mainWindow;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_pictureBox = nullptr;
    GtkWidget* m_picture = nullptr;
    Timer m_delayTimer;
};

}
