/*
 * Shows a picture in an undecorated, centred window for a fixed time, then tells its owner. The
 * constructor builds the widgets and connects the handlers but shows nothing; SetPicture fills the
 * image, and Start runs the timer and shows the window. When the timer fires, OnDelayElapsed calls
 * OnFinished, stops the timer and hides the window.
 */
#include "SplashWindow.h"

#include "GObjectRef.h"
#include "SignalConnection.h"
#include "ViewerStyle.h"

namespace quire {

namespace {

constexpr int PictureWidth = 404;
constexpr int PictureHeight = 282;

}

SplashWindow::SplashWindow()
    : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL))
    , m_delayTimer(4000, false)
{
    Build();
    ConnectSignals();
}

SplashWindow::~SplashWindow()
{
    // GTK keeps its own reference to a top-level window, so it has to be destroyed explicitly; the
    // widgets inside go with it.
    gtk_widget_destroy(m_window);
}

void SplashWindow::Build()
{
    InstallViewerStyle();
    GtkWindow* window = Window();
    AddStyleClass(m_window, "quire-window");
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // Two pixels more than the picture each way: 404 + 2 by 282 + 2.
    gtk_window_set_default_size(window, 406, 284);

    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_OUT);
    AddStyleClass(frame, "quire-panel");
    m_picture = gtk_image_new();
    gtk_widget_set_size_request(m_picture, PictureWidth, PictureHeight);
    // An image has no GdkWindow of its own; the event box provides one to carry the cursor.
    m_pictureBox = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(m_pictureBox), m_picture);
    gtk_container_add(GTK_CONTAINER(frame), m_pictureBox);
    gtk_container_add(GTK_CONTAINER(m_window), frame);
    // Marks the frame and its contents visible, while the window itself stays hidden until Start.
    gtk_widget_show_all(frame);
}

void SplashWindow::ConnectSignals()
{
    // The box's GdkWindow does not exist before it is realized, so the cursor cannot be set in
    // Build.
    ConnectSignal<&SplashWindow::OnPictureRealized>(m_pictureBox, "realize", this);
    m_delayTimer.OnTimer = [this] { OnDelayElapsed(); };
}

// The picture shows that the book is starting.
void SplashWindow::OnPictureRealized(GtkWidget* box)
{
    if (GdkWindow* window = gtk_widget_get_window(box)) {
        auto cursor = GObjectRef<GdkCursor>::Adopt(gdk_cursor_new_from_name(gtk_widget_get_display(box), "progress"));
        gdk_window_set_cursor(window, cursor.Get());
    }
}

void SplashWindow::SetPicture(GdkPixbuf* picture)
{
    // Scaling returns a new pixbuf owned here; the image takes its own reference, so this one may
    // go on return.
    auto scaled = GObjectRef<GdkPixbuf>::Adopt(
        gdk_pixbuf_scale_simple(picture, PictureWidth, PictureHeight, GDK_INTERP_BILINEAR));
    gtk_image_set_from_pixbuf(GTK_IMAGE(m_picture), scaled.Get());
}

void SplashWindow::Start()
{
    m_delayTimer.SetEnabled(true);
    gtk_widget_show(m_window);
}

void SplashWindow::OnDelayElapsed()
{
    // The waiting window takes over before this one hides, so the focus goes to it.
    if (OnFinished)
        OnFinished();
    // Members are still used after OnFinished returns, so the callback must not destroy this
    // object.
    m_delayTimer.SetEnabled(false);
    gtk_widget_hide(m_window);
}

}
