/*
 * Builds the browser control and the media player around the platform's own restriction store and
 * volume. A control that PrepareWeb started early goes out with the next CreateWeb.
 */
#include "ViewerPlatform.h"

#include "GStreamerMediaPlayer.h"
#include "WebKitWeb.h"

#include <glib.h>

namespace quire {

DesktopPlatform::DesktopPlatform() = default;

// Defined here because the header only forward-declares WebKitWeb, and unique_ptr needs the
// complete type to delete it.
DesktopPlatform::~DesktopPlatform() = default;

DesktopPlatform::DesktopPlatform(std::string bookFile)
    : m_application(std::move(bookFile))
{
}

std::unique_ptr<MediaPlayer> DesktopPlatform::CreateMediaPlayer()
{
    return std::make_unique<GStreamerMediaPlayer>(m_volume);
}

void DesktopPlatform::PrepareWeb()
{
    if (m_preparedWeb)
        return;
    m_preparedWeb = std::make_unique<WebKitWeb>(m_restrictions);
    m_preparedWeb->StartOnBlankPage();
}

std::unique_ptr<Web> DesktopPlatform::CreateWeb()
{
    // The move leaves m_preparedWeb null, so a later call builds a new control.
    if (m_preparedWeb)
        return std::move(m_preparedWeb);
    return std::make_unique<WebKitWeb>(m_restrictions);
}

// $XDG_STATE_HOME/quire, else ~/.local/state/quire.
std::string DesktopPlatform::StateFolder() const
{
    return std::string(g_get_user_state_dir()) + "/quire";
}

}
