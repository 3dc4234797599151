#pragma once

#include "Timer.h"

#include <gtkmm/eventbox.h>
#include <gtkmm/frame.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>

namespace quire {

class MainWindow;

// The splash window: the book's splash picture for four seconds, with the
// main window disabled; then the start page opens. Clicks and keys do nothing.
class SplashWindow : public Gtk::Window {
public:
    explicit SplashWindow(MainWindow& mainWindow);
    ~SplashWindow() override;
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    // Makes the picture Picture's, stretched to the image.
    void SetPicture(const Glib::RefPtr<Gdk::Pixbuf>&);

    void OnDelayElapsed();

    Gtk::Frame PictureFrame;
    Gtk::EventBox PictureBox;
    Gtk::Image Picture;
    Timer DelayTimer;

private:
    MainWindow& m_mainWindow;
};

}
