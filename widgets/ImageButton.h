#pragma once

#include "GObjectRef.h"
#include "SignalConnection.h"

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <string>

namespace quire {

// A picture that acts as a button: an event box placed at a position of its
// window's GtkFixed, which draws the picture. It reports press, release and
// click (a left press and release over it); being insensitive while disabled,
// it then receives no mouse events at all, and shows its picture faded.
class ImageButton {
public:
    ImageButton(GtkFixed* parent, int left, int top, GObjectRef<GdkPixbuf> picture);
    ImageButton(const ImageButton&) = delete;
    ImageButton& operator=(const ImageButton&) = delete;

    // The button's widget, owned by the parent it was put in.
    GtkWidget* Widget() const { return m_box; }

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    // Moves the button within its window.
    void SetTop(int top);

    bool Enabled() const { return gtk_widget_get_sensitive(m_box); }
    void SetEnabled(bool enabled);
    // From now on the button is enabled exactly while the group's action of
    // this name is: the action's state is the one to change.
    void FollowAction(GActionGroup*, const std::string& actionName);

    // The book's hint for the button; while it has one, it shows instead of the key hint.
    void SetHint(const std::string& hint);

    // What assistive technologies announce (a push button of this name), and
    // the tool tip naming the button and its key, "Back (Alt+Left)".
    void Describe(const std::string& name, const std::string& keyHint);

    // Where the same picture drawn at twice the size comes from, for screens
    // that scale by 2 or more. It is taken the first time such a screen shows
    // the button: most screens never need it, and decoding it costs start-up time.
    using PictureSource = std::function<GObjectRef<GdkPixbuf>()>;
    void SetDoubleSizePicture(PictureSource source);

    // The share of the picture's opacity shown while disabled.
    static constexpr double DisabledOpacity = 0.4;

    // The mouse button number as GDK gives it (1 left, 2 middle, 3 right).
    std::function<void(unsigned button)> OnMouseDown;
    std::function<void(unsigned button)> OnMouseUp;
    std::function<void()> OnClick;

    // What a real press and release do, for callers that drive the button without a pointer.
    void Press(unsigned button);
    void Release(unsigned button, bool overButton = true);

private:
    void ConnectSignals();
    gboolean OnButtonPress(GtkWidget*, GdkEventButton*);
    gboolean OnButtonRelease(GtkWidget*, GdkEventButton*);
    gboolean OnDraw(GtkWidget*, cairo_t*);
    void OnActionEnabledChanged(GActionGroup*, const char* actionName, gboolean enabled);

    GtkFixed* m_parent;
    GtkWidget* m_box;
    // Takes the picture's place and carries the key hint; the button draws the picture itself.
    GtkWidget* m_face;
    GObjectRef<GdkPixbuf> m_picture;
    GObjectRef<GdkPixbuf> m_doubleSizePicture;
    PictureSource m_doubleSizeSource;
    std::string m_keyHint;
    int m_left;
    int m_top;
    bool m_leftPressed = false;
    // The widget may outlive the button inside a parent that goes later.
    std::array<SignalConnection, 3> m_connections;
    SignalConnection m_actionConnection;
};

}
