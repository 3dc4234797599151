#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

namespace quire {

class MainWindow;

// The ebook-info window: three pictures and three lines about the viewer,
// and one picture that opens the viewer's page. Not modal; almost anything
// the reader does with it closes it again.
class InfoWindow : public Gtk::Window {
public:
    explicit InfoWindow(MainWindow& mainWindow);
    InfoWindow(const InfoWindow&) = delete;
    InfoWindow& operator=(const InfoWindow&) = delete;
    ~InfoWindow() override;

    // Shows the window centred over the main window, without taking it modal.
    void ShowBesideMainWindow();

    // Handlers.
    void OnBackgroundClicked();
    void OnClose();
    void OnDeactivated();
    void OnDestroy();
    void OnKeyPressed(guint keyValue);
    void OnProductLineClicked();
    void OnWebAddressClicked();
    void OnHelpPictureClicked();

    Gtk::Fixed Layout;
    Gtk::Image TitlePicture;
    Gtk::Image NamePicture;
    Gtk::Image SidePicture;
    Gtk::Label ProductLine;
    Gtk::Label WebAddressLine;
    Gtk::Label SupportLine;
    Gtk::Image HelpPicture;

private:
    void BuildLayout();
    void ConnectHandlers();
    // Every closing handler: hide this window, show and enable the main one
    // (only hide it once the program is ending).
    void CloseInfoWindow();
    bool OnButtonPressEvent(GdkEventButton*);
    bool OnButtonReleaseEvent(GdkEventButton*);
    bool OnKeyPressEvent(GdkEventKey*);
    bool OnDeleteEvent(GdkEventAny*);

    MainWindow& m_mainWindow;
    // Each control sits in an event box of its own: a click on a control
    // never reaches the window's own click handler.
    Gtk::EventBox m_titlePictureBox;
    Gtk::EventBox m_namePictureBox;
    Gtk::EventBox m_sidePictureBox;
    Gtk::EventBox m_productLineBox;
    Gtk::EventBox m_webAddressLineBox;
    Gtk::EventBox m_supportLineBox;
    Gtk::EventBox m_helpPictureBox;
    bool m_backgroundPressed = false;
    // Only a window that has been active since it was shown can lose the activation.
    bool m_activeSinceShown = false;
};

}
