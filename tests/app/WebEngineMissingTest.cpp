// The viewer on a desktop without the web engine: it does not need the
// engine to start, and where the engine cannot be loaded it says which
// package to install, in a message dialog and on standard error, and ends
// with a failure status. Runs the real viewer under the test's X display.

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* ViewerPath = QUIRE_VIEWER_PATH;
constexpr const char* DialogTitle = "WebKitGTK 4.1 is missing";
constexpr const char* AbsentEngine = "libquire-absent-engine.so.0";

std::string CommandOutput(const std::vector<std::string>& argv)
{
    std::string output;
    quire::test::RunProgram(argv, &output);
    return output;
}

TEST(WebEngineMissingTest, TheViewerDoesNotLinkTheWebEngine)
{
    std::string dynamicSection = CommandOutput({ "readelf", "-d", ViewerPath });
    ASSERT_NE(dynamicSection.find("(NEEDED)"), std::string::npos) << dynamicSection;
    EXPECT_NE(dynamicSection.find("libgtk-3.so"), std::string::npos) << dynamicSection;
    EXPECT_EQ(dynamicSection.find("libwebkit2gtk"), std::string::npos) << dynamicSection;
    EXPECT_EQ(dynamicSection.find("libjavascriptcoregtk"), std::string::npos) << dynamicSection;
}

// The viewer, started with its standard error in a file and the web engine
// looked for under the given name.
quire::test::ChildSetup ViewerSetup(const std::string& errorFile, const std::string& engineLibrary)
{
    quire::test::ChildSetup setup;
    setup.CaptureOutput = false;
    setup.ErrorFile = errorFile;
    setup.Environment = { { "QUIRE_WEB_ENGINE_LIBRARY", engineLibrary } };
    return setup;
}

// A top-level window of the display with the given title, or None.
Window WindowTitled(Display* display, const std::string& title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return None;
    for (unsigned i = 0; i < count && found == None; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes {};
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name && XGetWindowAttributes(display, children[i], &attributes)
                && attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// What a window manager sends when the window's close button is pressed.
void AskToClose(Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Closed by the reader or ended by a signal while it is up, the message ends
// the viewer with the same failure status.
TEST(WebEngineMissingTest, WithoutTheEngineAMessageNamesThePackageAndTheViewerFails)
{
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(display) << "the test needs an X display";
    char folderTemplate[] = "/tmp/quire-engine-missing-XXXXXX";
    ASSERT_TRUE(mkdtemp(folderTemplate));
    const std::string errorFile = std::string(folderTemplate) + "/stderr";

    struct Way {
        const char* Name;
        int Signal; // 0: the window manager's close button
    };
    for (const Way& way : { Way { "its close button", 0 }, Way { "SIGTERM", SIGTERM }, Way { "SIGINT", SIGINT } }) {
        SCOPED_TRACE(way.Name);
        quire::test::ChildProcess viewer({ ViewerPath }, ViewerSetup(errorFile, AbsentEngine));
        ASSERT_GT(viewer.Pid(), 0);
        Window dialog = None;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (dialog == None && viewer.Running() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            dialog = WindowTitled(display.get(), DialogTitle);
        }
        ASSERT_NE(dialog, None) << "no message dialog; the viewer said: " << FileText(errorFile);
        // The dialog waits for the reader.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(viewer.Running());

        if (way.Signal)
            viewer.Signal(way.Signal);
        else
            AskToClose(display.get(), dialog);
        std::optional<int> status = viewer.WaitFor(std::chrono::seconds(20));
        ASSERT_TRUE(status.has_value());
        // 128 and more: ended by a signal.
        EXPECT_EQ(*status, 1);

        // The dialog's text, on standard error too.
        std::string said = FileText(errorFile);
        EXPECT_NE(said.find("WebKitGTK 4.1"), std::string::npos) << said;
        EXPECT_NE(said.find("libwebkit2gtk-4.1-0 (Debian, Ubuntu)"), std::string::npos) << said;
        EXPECT_NE(said.find("webkit2gtk4.1 (Fedora)"), std::string::npos) << said;
        EXPECT_NE(said.find(AbsentEngine), std::string::npos) << said;
    }
    std::filesystem::remove_all(folderTemplate);
}

}
