#pragma once

#include <gtkmm/progressbar.h>

namespace quire {

// A progress bar with an integer range from 0 to Max; the position always
// stays within the range.
class ProgressBar : public Gtk::ProgressBar {
public:
    ProgressBar();

    int Max() const { return m_max; }
    int Position() const { return m_position; }
    void SetMax(int max);
    void SetPosition(int position);

private:
    void ShowPosition();

    int m_max = 100;
    int m_position = 0;
};

}
