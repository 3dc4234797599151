#pragma once

#include "GObjectRef.h"

#include <gtk/gtk.h>

namespace quire {

// A progress bar with an integer range from 0 to Max; the position always
// stays within the range.
class ProgressBar {
public:
    ProgressBar();

    GtkWidget* Widget() const { return m_bar.Get(); }
    int Max() const { return m_max; }
    int Position() const { return m_position; }
    void SetMax(int max);
    void SetPosition(int position);

private:
    void ShowPosition();

    GObjectRef<GtkWidget> m_bar;
    int m_max = 100;
    int m_position = 0;
};

}
