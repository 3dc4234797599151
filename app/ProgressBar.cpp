/*
 * Turns an integer position into the fraction GTK draws, again after each change.
 */
#include "ProgressBar.h"

#include <algorithm>

namespace quire {

ProgressBar::ProgressBar()
    : m_bar(GObjectRef<GtkWidget>::Adopt(gtk_progress_bar_new()))
{
    gtk_style_context_add_class(gtk_widget_get_style_context(m_bar.Get()), "quire-browse-progress");
    ShowPosition();
}

void ProgressBar::SetMax(int max)
{
    m_max = std::max(max, 0);
    // Clamps the old position to the new range: 80 of 100 becomes 50 when the maximum drops to 50.
    SetPosition(m_position);
}

void ProgressBar::SetPosition(int position)
{
    m_position = std::clamp(position, 0, m_max);
    ShowPosition();
}

void ProgressBar::ShowPosition()
{
    // An empty range draws an empty bar instead of dividing by zero.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_bar.Get()), m_max > 0 ? static_cast<double>(m_position) / m_max : 0.0);
}

}
