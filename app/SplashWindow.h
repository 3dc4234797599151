#pragma once

#include "Timer.h"

#include <gtk/gtk.h>

#include <functional>

namespace quire {

// The splash window: the book's splash picture for four seconds, while the
// window that started it waits; then it hides and reports the end. Clicks
// and keys do nothing.
class SplashWindow {
public:
    SplashWindow();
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
    // The four seconds are over: the window hides and reports it.
    void OnDelayElapsed();

    // The splash is over: the book's start page may open.
    std::function<void()> OnFinished;

private:
    void Build();
    void ConnectSignals();
    void OnPictureRealized(GtkWidget*);

    GtkWidget* m_window = nullptr;
    GtkWidget* m_pictureBox = nullptr;
    GtkWidget* m_picture = nullptr;
    Timer m_delayTimer;
};

}
