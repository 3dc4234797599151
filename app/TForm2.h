#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

namespace quire {

class TForm1;

// The ebook-info window: three pictures and three lines about the viewer,
// and one picture that opens the viewer's page. Not modal; almost anything
// the reader does with it closes it again.
class TForm2 : public Gtk::Window {
public:
    explicit TForm2(TForm1& mainWindow);
    TForm2(const TForm2&) = delete;
    TForm2& operator=(const TForm2&) = delete;
    ~TForm2() override;

    // Shows the window centred over the main window, without taking it modal.
    void ShowBesideMainWindow();

    // Handlers.
    void FormClick();
    void FormClose();
    void FormDeactivate();
    void FormDestroy();
    void FormKeyPress(guint keyValue);
    void AboutBoxMemo1Click();
    void AboutBoxMemo2Click();
    void Image1Click();

    Gtk::Fixed Layout;
    Gtk::Image Image3;
    Gtk::Image Image4;
    Gtk::Image Image2;
    Gtk::Label AboutBoxMemo1;
    Gtk::Label AboutBoxMemo2;
    Gtk::Label AboutBoxMemo3;
    Gtk::Image Image1;

private:
    void BuildLayout();
    void ConnectHandlers();
    // Every closing handler: hide this window, show and enable the main one
    // (only hide it once the program is ending).
    void CloseInfoWindow();
    bool OnButtonPress(GdkEventButton*);
    bool OnButtonRelease(GdkEventButton*);
    bool OnKeyPress(GdkEventKey*);
    bool OnDelete(GdkEventAny*);

    TForm1& m_mainWindow;
    // Each control sits in an event box of its own: a click on a control
    // never reaches the window's own click handler.
    Gtk::EventBox m_image3Box;
    Gtk::EventBox m_image4Box;
    Gtk::EventBox m_image2Box;
    Gtk::EventBox m_memo1Box;
    Gtk::EventBox m_memo2Box;
    Gtk::EventBox m_memo3Box;
    Gtk::EventBox m_image1Box;
    bool m_backgroundPressed = false;
    // Only a window that has been active since it was shown can lose the activation.
    bool m_activeSinceShown = false;
};

}
