/*
 * Closes the viewer down in steps that the ways out share: Quit or Close may run first, then
 * Destroy, so the media device can be closed and the lock-down lifted more than once in one exit.
 * Removing the media folder waits for Destroy, after the device is closed.
 */
#include "ViewerExit.h"

#include "Application.h"
#include "BrowserLockDown.h"
#include "MediaPanel.h"
#include "PageServer.h"
#include "PrivateTempFolder.h"
#include "Web.h"

namespace quire {

ViewerExit::ViewerExit(
    Application& application, Web& web, MediaPanel& mediaPanel, BrowserLockDown& lockDown, PrivateTempFolder& mediaFolder)
    : m_application(application)
    , m_web(web)
    , m_mediaPanel(mediaPanel)
    , m_lockDown(lockDown)
    , m_mediaFolder(mediaFolder)
{
}

void ViewerExit::Quit()
{
    m_web.Stop();
    StopServing();
    m_mediaPanel.CloseDevice();
    m_lockDown.Lift();
    m_application.RunPendingEvents();
    m_application.Quit();
}

void ViewerExit::Close()
{
    m_mediaPanel.CloseDevice();
    m_lockDown.Lift();
    StopServing();
}

void ViewerExit::Destroy()
{
    m_mediaPanel.CloseDevice();
    m_lockDown.Lift();
    m_mediaFolder.Remove();
}

void ViewerExit::StopServing()
{
    if (m_server)
        m_server->SetActive(false);
}

}
