#pragma once

#include "Timer.h"

#include <gtkmm/eventbox.h>
#include <gtkmm/frame.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>

namespace quire {

class TForm1;

// The splash window: the book's splash picture for four seconds, with the
// main window disabled; then the start page opens. Clicks and keys do nothing.
class TForm5 : public Gtk::Window {
public:
    explicit TForm5(TForm1& mainWindow);
    ~TForm5() override;
    TForm5(const TForm5&) = delete;
    TForm5& operator=(const TForm5&) = delete;

    // Makes the picture Image1's, stretched to the image.
    void SetPicture(const Glib::RefPtr<Gdk::Pixbuf>&);

    void Timer1Timer();

    Gtk::Frame Panel1;
    Gtk::EventBox Image1Box;
    Gtk::Image Image1;
    Timer Timer1;

private:
    TForm1& m_mainWindow;
};

}
