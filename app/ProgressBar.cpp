#include "ProgressBar.h"

#include <algorithm>

namespace quire {

ProgressBar::ProgressBar()
{
    get_style_context()->add_class("quire-browse-progress");
    ShowPosition();
}

void ProgressBar::SetMax(int max)
{
    m_max = std::max(max, 0);
    SetPosition(m_position);
}

void ProgressBar::SetPosition(int position)
{
    m_position = std::clamp(position, 0, m_max);
    ShowPosition();
}

void ProgressBar::ShowPosition()
{
    set_fraction(m_max > 0 ? static_cast<double>(m_position) / m_max : 0.0);
}

}
