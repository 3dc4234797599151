#pragma once

#include "SignalConnection.h"

#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <functional>

namespace quire {

// The volume bar: a level from 1 to its maximum, drawn as a filled part of
// the bar, reporting pointer presses, moves and releases in its own
// coordinates. Its widget belongs to the container it is put in.
class VolumeBar {
public:
    VolumeBar();
    VolumeBar(const VolumeBar&) = delete;
    VolumeBar& operator=(const VolumeBar&) = delete;

    GtkWidget* Widget() const { return m_area; }

    int Max() const { return m_max; }
    void SetMax(int max);
    int Position() const { return m_position; }
    // Kept within 1 to Max.
    void SetPosition(int64_t position);

    std::function<void(double x, unsigned button)> OnPress;
    // held: the left or the right button is down.
    std::function<void(double x, bool held)> OnMove;
    // A button let go: a press or a drag is over.
    std::function<void()> OnRelease;

private:
    void ConnectSignals();
    gboolean OnDraw(GtkWidget*, cairo_t*);
    gboolean OnButtonPress(GtkWidget*, GdkEventButton*);
    gboolean OnButtonRelease(GtkWidget*, GdkEventButton*);
    gboolean OnMotion(GtkWidget*, GdkEventMotion*);
    void OnRealize(GtkWidget*);

    GtkWidget* m_area;
    int m_min = 1;
    int m_max = 65535;
    int m_position = 1;
    std::array<SignalConnection, 5> m_connections;
};

}
