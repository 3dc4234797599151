// Books made by the real `quire pack` with the real viewer, run as programs
// of their own on the X display: the window, the page server inside the
// book's process, the start page on the screen, the splash, and every way
// out with the browser restriction values and the temporary media folder.

#include "ChildProcess.h"
#include "GlibOwners.h"
#include "GObjectRef.h"
#include "RestrictionStore.h"
#include "TestBooks.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
// After the toolkit's C++ headers, whose names the X headers' macros would clash with.
#include <gdk/gdkx.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using quire::GObjectRef;

namespace {

std::string Setting(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set; run the test through ctest");
    return value;
}

struct CommandResult {
    int ExitStatus = -1;
    std::string Output;
};

CommandResult RunCommand(const std::vector<std::string>& arguments)
{
    CommandResult result;
    try {
        std::string errors;
        result.ExitStatus = quire::test::RunProgram(arguments, &result.Output, &errors);
        // What the program says goes to the test's log, as its own would.
        std::cerr << errors;
    } catch (const std::runtime_error& error) {
        result.Output = error.what();
    }
    return result;
}

void Pause(int milliseconds)
{
    g_usleep(static_cast<gulong>(milliseconds) * 1000);
}

struct WindowInfo {
    std::string Id;
    std::string Name;
    int Width = 0;
    int Height = 0;
};

std::vector<WindowInfo> VisibleWindowsOf(pid_t pid)
{
    std::vector<WindowInfo> windows;
    CommandResult found = RunCommand({ "xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid) });
    std::istringstream ids(found.Output);
    std::string id;
    while (ids >> id) {
        WindowInfo window;
        window.Id = id;
        window.Name = RunCommand({ "xdotool", "getwindowname", id }).Output;
        if (!window.Name.empty() && window.Name.back() == '\n')
            window.Name.pop_back();
        std::istringstream geometry(RunCommand({ "xdotool", "getwindowgeometry", "--shell", id }).Output);
        std::string line;
        while (std::getline(geometry, line)) {
            if (line.rfind("WIDTH=", 0) == 0)
                window.Width = std::stoi(line.substr(6));
            if (line.rfind("HEIGHT=", 0) == 0)
                window.Height = std::stoi(line.substr(7));
        }
        windows.push_back(window);
    }
    return windows;
}

std::optional<WindowInfo> VisibleWindowOfSize(pid_t pid, int width, int height)
{
    for (const auto& window : VisibleWindowsOf(pid)) {
        if (window.Width == width && window.Height == height)
            return window;
    }
    return std::nullopt;
}

// The TCP ports the process listens on, from its socket descriptors and the kernel's table.
std::vector<int> ListeningPortsOf(pid_t pid)
{
    std::vector<std::string> inodes;
    std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* folder = opendir(fdFolder.c_str())) {
        while (dirent* item = readdir(folder)) {
            char target[128] = {};
            std::string link = fdFolder + "/" + item->d_name;
            ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            std::string text(target, length > 0 ? static_cast<size_t>(length) : 0);
            if (text.rfind("socket:[", 0) == 0)
                inodes.push_back(text.substr(8, text.size() - 9));
        }
        closedir(folder);
    }
    std::vector<int> ports;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (state != "0A")
            continue;
        for (const auto& own : inodes) {
            if (own == inode)
                ports.push_back(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
        }
    }
    return ports;
}

bool AnyoneListensOn(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && std::stoi(local.substr(local.find(':') + 1), nullptr, 16) == port)
            return true;
    }
    return false;
}

std::string HttpGet(int port, const std::string& path)
{
    int connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        if (send(connection, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = recv(connection, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<size_t>(got));
        }
    }
    close(connection);
    return answer;
}

struct Colour {
    int Red, Green, Blue;
};

// How many pixels of the rectangle are within a small distance of the colour.
int CountColour(const GObjectRef<GdkPixbuf>& shot, Colour colour, int left, int top, int width, int height)
{
    int count = 0;
    for (int y = top; y < std::min(top + height, gdk_pixbuf_get_height(shot.Get())); ++y) {
        const guint8* row = gdk_pixbuf_read_pixels(shot.Get()) + y * gdk_pixbuf_get_rowstride(shot.Get());
        for (int x = left; x < std::min(left + width, gdk_pixbuf_get_width(shot.Get())); ++x) {
            const guint8* pixel = row + x * gdk_pixbuf_get_n_channels(shot.Get());
            if (std::abs(pixel[0] - colour.Red) <= 8 && std::abs(pixel[1] - colour.Green) <= 8
                && std::abs(pixel[2] - colour.Blue) <= 8)
                ++count;
        }
    }
    return count;
}

// The sample book's colours: its page, its heading bar, and the window's own.
constexpr Colour PageCream { 0xfb, 0xf7, 0xec };
constexpr Colour HeadingGreen { 0x2f, 0x5d, 0x50 };
constexpr Colour WindowColour { 0xec, 0xe8, 0xd9 };

// A book running as a program of its own. Its per-user settings and its
// temporary files go to folders of the test, never to the user's own.
// screenScale: the GDK_SCALE the book runs with; 0 leaves it as the test has it.
using RunningBook = quire::test::ChildProcess;
quire::test::ChildSetup BookSetup(const quire::testing::BookCommand& command, const std::string& configFolder,
    const std::string& tempFolder, int screenScale)
{
    quire::test::ChildSetup setup;
    setup.CaptureOutput = false;
    setup.Environment.assign(command.Environment.begin(), command.Environment.end());
    setup.Environment.emplace_back("XDG_CONFIG_HOME", configFolder);
    setup.Environment.emplace_back("TMPDIR", tempFolder);
    if (screenScale > 0)
        setup.Environment.emplace_back("GDK_SCALE", std::to_string(screenScale));
    return setup;
}

class ViewerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quire::OwnedError error;
        quire::OwnedText folder(g_dir_make_tmp("quire-viewer-e2e-XXXXXX", error.Out()));
        ASSERT_TRUE(folder) << error.Message();
        m_folder = folder.Get();
        m_configFolder = m_folder + "/config";
        m_tempFolder = m_folder + "/tmp";
        g_mkdir_with_parents(m_tempFolder.c_str(), 0700);
    }

    RunningBook Start(const std::string& book, int screenScale = 0)
    {
        quire::testing::BookCommand command = quire::testing::CommandToRun(book);
        std::vector<std::string> argv { command.Program };
        argv.insert(argv.end(), command.Arguments.begin(), command.Arguments.end());
        return RunningBook(argv, BookSetup(command, m_configFolder, m_tempFolder, screenScale));
    }
    void TearDown() override { RunCommand({ "rm", "-rf", m_folder }); }

    std::string PackSampleBook(const std::string& splash, const std::string& startPage = "/index.html",
        const std::string& format = "compact")
    {
        std::string book = m_folder + "/making-a-quire";
        // The other options come from the sample book's quire.ini.
        CommandResult packed = RunCommand({ Setting("QUIRE_PACK"), "pack", Setting("QUIRE_SAMPLE_BOOK"), "-o", book,
            "--viewer", quire::testing::BookFront(), "--splash", splash, "--start-page", startPage,
            "--format", format });
        EXPECT_EQ(packed.ExitStatus, 0) << packed.Output;
        return book;
    }

public:
    GObjectRef<GdkPixbuf> Screenshot(const WindowInfo& window)
    {
        std::string file = m_folder + "/shot.png";
        RunCommand({ "import", "-window", window.Id, file });
        // No picture when the shot failed.
        return GObjectRef<GdkPixbuf>::Adopt(gdk_pixbuf_new_from_file(file.c_str(), nullptr));
    }

    // The sample book's start page is on the screen: its cream page and green
    // heading fill the browser's panel, and the toolbar row keeps the window's colour.
    bool ShowsStartPage(const WindowInfo& window)
    {
        auto shot = Screenshot(window);
        if (!shot)
            return false;
        int panelWidth = window.Width - 11;
        int panelHeight = window.Height - 76;
        return CountColour(shot, PageCream, 7, 62, panelWidth, panelHeight) > panelWidth * panelHeight / 4
            && CountColour(shot, HeadingGreen, 7, 62, panelWidth, panelHeight) > 5000
            && CountColour(shot, WindowColour, 0, 0, window.Width, 60) > 5000;
    }

    std::string m_folder;
    std::string m_configFolder;
    std::string m_tempFolder;
};

// The main window as the book sets it: 900 x 680 less the caption's 28 pixels.
constexpr int MainWidth = 900;
constexpr int MainHeight = 652;

void QuitAndExpectACleanEnd(RunningBook& running, const WindowInfo& window, int port)
{
    // The middle of the Quit button, which sits at 530, 1 and is 66 x 60.
    RunCommand({ "xdotool", "mousemove", "--window", window.Id, "563", "31", "click", "1" });
    std::optional<int> status = running.WaitFor(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the book did not end after Quit";
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(AnyoneListensOn(port));
    EXPECT_EQ(HttpGet(port, "/index.html"), "");
}

// What runs a started book: a compact book's launcher runs the viewer from a
// memory file, a plain book is the viewer itself.
std::string ProgramOf(pid_t pid)
{
    char target[4096] = {};
    ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    return std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
}

TEST_F(ViewerEndToEndTest, ABookWithoutSplashOpensItsStartPageAtOnceAndQuitEndsIt)
{
    std::string book = PackSampleBook("Default");
    RunningBook running = Start(book);

    std::optional<WindowInfo> mainWindow;
    bool splashSeen = false;
    bool pageShown = false;
    for (int waited = 0; waited < 60000 && !pageShown; waited += 300) {
        splashSeen = splashSeen || VisibleWindowOfSize(running.Pid(), 406, 284).has_value();
        mainWindow = VisibleWindowOfSize(running.Pid(), MainWidth, MainHeight);
        pageShown = mainWindow && ShowsStartPage(*mainWindow);
        if (!pageShown)
            Pause(300);
    }
    ASSERT_TRUE(mainWindow) << "no 900 x 652 window appeared";
    ASSERT_TRUE(pageShown) << "the start page did not appear in the window";
    EXPECT_FALSE(splashSeen);
    EXPECT_EQ(mainWindow->Name, "Making a Quire");
    if (quire::testing::ViewerFrontsBooks()) {
        // Started through the launcher, which hands the viewer the book's own file.
        EXPECT_EQ(ProgramOf(running.Pid()).rfind("/memfd:quire-viewer", 0), 0u) << ProgramOf(running.Pid());
        EXPECT_TRUE(quire::testing::CommandToRun(book).Arguments.empty()) << "the book is run as a program";
        // The process keeps the book's name where the system lists it.
        std::ifstream comm("/proc/" + std::to_string(running.Pid()) + "/comm");
        std::string name;
        std::getline(comm, name);
        EXPECT_EQ(name, "making-a-quire");
    }

    std::vector<int> ports = ListeningPortsOf(running.Pid());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_GE(ports[0], 10000);
    EXPECT_LE(ports[0], 29999);
    std::string answer = HttpGet(ports[0], "/index.html");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("Making a Quire"), std::string::npos);

    QuitAndExpectACleanEnd(running, *mainWindow, ports[0]);
}

// A plain book begins with the viewer itself, which reads its own file as
// before; it shows the same window and page as the compact book above.
TEST_F(ViewerEndToEndTest, APlainBookIsTheViewerItselfAndShowsTheSameStartPage)
{
    std::string book = PackSampleBook("Default", "/index.html", "plain");
    RunningBook running = Start(book);
    std::optional<WindowInfo> mainWindow;
    bool pageShown = false;
    for (int waited = 0; waited < 60000 && !pageShown; waited += 300) {
        mainWindow = VisibleWindowOfSize(running.Pid(), MainWidth, MainHeight);
        pageShown = mainWindow && ShowsStartPage(*mainWindow);
        if (!pageShown)
            Pause(300);
    }
    ASSERT_TRUE(pageShown) << "the start page did not appear in a 900 x 652 window";
    EXPECT_EQ(mainWindow->Name, "Making a Quire");
    if (quire::testing::ViewerFrontsBooks()) {
        EXPECT_EQ(ProgramOf(running.Pid()), book);
    }
    std::vector<int> ports = ListeningPortsOf(running.Pid());
    ASSERT_EQ(ports.size(), 1u);
    QuitAndExpectACleanEnd(running, *mainWindow, ports[0]);
}

TEST_F(ViewerEndToEndTest, ASplashShowsFirstAndTheStartPageFollows)
{
    RunningBook running = Start(PackSampleBook("/images/splash.jpg"));

    std::optional<WindowInfo> splash;
    for (int waited = 0; waited < 60000 && !splash; waited += 100) {
        splash = VisibleWindowOfSize(running.Pid(), 406, 284);
        if (!splash)
            Pause(100);
    }
    ASSERT_TRUE(splash) << "no splash window appeared";
    std::optional<WindowInfo> mainWindow = VisibleWindowOfSize(running.Pid(), MainWidth, MainHeight);
    ASSERT_TRUE(mainWindow);
    // While the splash is up the browser still shows the blank page.
    auto early = Screenshot(*mainWindow);
    ASSERT_TRUE(early);
    EXPECT_EQ(CountColour(early, HeadingGreen, 7, 62, MainWidth - 11, MainHeight - 76), 0);
    // The splash shows the book's picture, not an empty panel.
    auto splashShot = Screenshot(*splash);
    ASSERT_TRUE(splashShot);
    EXPECT_LT(CountColour(splashShot, WindowColour, 0, 0, 406, 284), 406 * 284 / 2);

    bool pageShown = false;
    for (int waited = 0; waited < 60000 && !pageShown; waited += 300) {
        pageShown = !VisibleWindowOfSize(running.Pid(), 406, 284) && ShowsStartPage(*mainWindow);
        if (!pageShown)
            Pause(300);
    }
    ASSERT_TRUE(pageShown) << "the splash did not give way to the start page";

    std::vector<int> ports = ListeningPortsOf(running.Pid());
    ASSERT_EQ(ports.size(), 1u);
    QuitAndExpectACleanEnd(running, *mainWindow, ports[0]);
}

// What a window manager sends when the window's close box is clicked.
void SendCloseRequest(const std::string& windowId)
{
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(windowId);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
        if (condition())
            return true;
        Pause(100);
    }
    return false;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> FolderEntries(const std::string& path)
{
    std::vector<std::string> names;
    if (GDir* folder = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(folder))
            names.emplace_back(name);
        g_dir_close(folder);
    }
    return names;
}

constexpr Colour PageBlue { 0x33, 0x66, 0xcc };

// A book whose whole start page is a link to a sound entry.
std::string PackWaysOutBook()
{
    return quire::testing::PackTestBook(
        {
            { "/index.html",
                "<html><body style='margin:0;background:#3366cc'><a style='display:block;height:100vh' "
                "href='/media/chime.wav'>the chime</a></body></html>" },
            { "/media/chime.wav", "RIFF, or so it says" },
        },
        { "--title", "Ways Out", "--width", "900", "--height", "680", "--escape", "yes" });
}

// The main window once it shows the start page of PackWaysOutBook.
std::optional<WindowInfo> WaitForWaysOutPage(ViewerEndToEndTest& test, RunningBook& running);

void EndBy(const std::string& way, RunningBook& running, const WindowInfo& window)
{
    if (way == "quit")
        RunCommand({ "xdotool", "mousemove", "--window", window.Id, "563", "31", "click", "1" });
    else if (way == "close box")
        SendCloseRequest(window.Id);
    else if (way == "escape")
        RunCommand({ "xdotool", "key", "Escape" });
    else
        kill(running.Pid(), way == "SIGTERM" ? SIGTERM : way == "SIGINT" ? SIGINT : SIGHUP);
}

TEST_F(ViewerEndToEndTest, EveryWayOutSetsTheBrowserValuesBackAndRemovesTheMediaFolder)
{
    std::string book = PackWaysOutBook();
    quire::KeyFileRestrictionStore store(m_configFolder + "/quire/restrictions.ini");
    auto storedValues = [&store] {
        std::string values;
        for (const char* name : quire::ActivationOrder) {
            auto value = store.Read(name);
            values += value ? std::to_string(*value) : "-";
        }
        return values;
    };
    auto mediaFolderLeft = [this] {
        for (const auto& name : FolderEntries(m_tempFolder)) {
            if (name.rfind("quire-media-", 0) == 0)
                return true;
        }
        return false;
    };

    for (std::string way : { "quit", "close box", "escape", "SIGTERM", "SIGINT", "SIGHUP" }) {
        SCOPED_TRACE(way);
        RunningBook running = Start(book);
        std::optional<WindowInfo> window = WaitForWaysOutPage(*this, running);
        ASSERT_TRUE(window) << "the page did not appear";

        RunCommand({ "xdotool", "windowfocus", "--sync", window->Id });
        ASSERT_TRUE(WaitFor([&] { return storedValues() == "11111"; })) << storedValues();

        RunCommand({ "xdotool", "mousemove", "--window", window->Id, "450", "300", "click", "1" });
        // The media panel's black area lies over the page.
        ASSERT_TRUE(WaitFor([&] {
            auto shot = Screenshot(*window);
            return shot && CountColour(shot, Colour { 0, 0, 0 }, 7, 62, MainWidth - 11, MainHeight - 76) > 100000;
        })) << "the media link opened no panel";
        EXPECT_FALSE(mediaFolderLeft()) << "the media was written to disk";

        EndBy(way, running, *window);

        std::optional<int> status = running.WaitFor(std::chrono::seconds(20));
        ASSERT_TRUE(status.has_value()) << "the book did not end";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(storedValues(), "00000");
        EXPECT_FALSE(mediaFolderLeft());
    }
}

std::optional<WindowInfo> WaitForWaysOutPage(ViewerEndToEndTest& test, RunningBook& running)
{
    std::optional<WindowInfo> window;
    bool shown = WaitFor([&] {
        window = VisibleWindowOfSize(running.Pid(), MainWidth, MainHeight);
        auto shot = window ? test.Screenshot(*window) : GObjectRef<GdkPixbuf>();
        return shot && CountColour(shot, PageBlue, 7, 62, MainWidth - 11, MainHeight - 76) > 100000;
    }, 60000);
    return shown ? window : std::nullopt;
}

// A settings file that cannot be written: the book says so once when it
// becomes active, goes on, and still ends every way, an open box included.
TEST_F(ViewerEndToEndTest, AStoreThatCannotBeWrittenIsShownOnceAndEveryWayOutStillEndsTheBook)
{
    std::string book = PackWaysOutBook();
    // A folder where the file should be: nobody, not even root, can write it.
    g_mkdir_with_parents((m_configFolder + "/quire/restrictions.ini").c_str(), 0700);

    for (std::string way : { "quit", "close box", "SIGTERM with the box open" }) {
        SCOPED_TRACE(way);
        RunningBook running = Start(book);
        std::optional<WindowInfo> window = WaitForWaysOutPage(*this, running);
        ASSERT_TRUE(window) << "the page did not appear";
        RunCommand({ "xdotool", "windowfocus", "--sync", window->Id });
        ASSERT_TRUE(WaitFor([&] { return VisibleWindowsOf(running.Pid()).size() == 2; })) << "no message box";

        if (way == "SIGTERM with the box open") {
            EndBy("SIGTERM", running, *window);
        } else {
            RunCommand({ "xdotool", "key", "Return" });
            ASSERT_TRUE(WaitFor([&] { return VisibleWindowsOf(running.Pid()).size() == 1; })) << "the box stayed";
            // Once for this activation: closing the box brings no second one.
            Pause(1000);
            EXPECT_EQ(VisibleWindowsOf(running.Pid()).size(), 1u);
            EndBy(way, running, *window);
        }
        std::optional<int> status = running.WaitFor(std::chrono::seconds(20));
        ASSERT_TRUE(status.has_value()) << "the book did not end";
        EXPECT_EQ(*status, 0);
    }
}


// A viewer that cannot start says so with its exit status: without a display
// it ends at once; with a book file it cannot open it shows the error and,
// when it is ended, ends with status 1 instead of 0.
TEST_F(ViewerEndToEndTest, AViewerThatCannotStartEndsWithStatusOne)
{
    CommandResult noDisplay
        = RunCommand({ "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", Setting("QUIRE_VIEWER") });
    EXPECT_EQ(noDisplay.ExitStatus, 1);

    // A book of this name cannot be opened: the test's own folder holds no such file.
    RunningBook running({ Setting("QUIRE_VIEWER"), m_folder + "/no-such-book.exe" },
        BookSetup({}, m_configFolder, m_tempFolder, 0));
    EXPECT_TRUE(WaitFor([&] { return !VisibleWindowsOf(running.Pid()).empty(); })) << "no error box";
    kill(running.Pid(), SIGTERM);
    std::optional<int> status = running.WaitFor(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the viewer did not end";
    EXPECT_EQ(*status, 1);

    // The same viewer on a book it can open ends with 0 the same way.
    RunningBook book = Start(PackSampleBook("Default"));
    EXPECT_TRUE(WaitFor([&] { return VisibleWindowOfSize(book.Pid(), MainWidth, MainHeight).has_value(); }, 60000));
    kill(book.Pid(), SIGTERM);
    status = book.WaitFor(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the book did not end";
    EXPECT_EQ(*status, 0);
}

// Where the media panel's parts lie in the sample book's 900 x 652 window:
// the panel fills the browser's area less its margins, the black area and
// the controls row follow its edges, the group on the right its right edge.
constexpr int MediaPanelLeft = 7 + 1 + 8;
constexpr int MediaPanelTop = 62 + 1 + 6;
constexpr int MediaPanelGrownWidth = (MainWidth - 11 - 2 - 8 - 25) - 715;
constexpr int MediaPanelGrownHeight = (MainHeight - 76 - 2 - 6 - 4) - 437;
constexpr int VideoAreaLeft = MediaPanelLeft + 11;
constexpr int VideoAreaTop = MediaPanelTop + 9;
constexpr int VideoAreaWidth = 693 + MediaPanelGrownWidth;
constexpr int VideoAreaHeight = 380 + MediaPanelGrownHeight;
constexpr int ControlsTop = MediaPanelTop + 392 + MediaPanelGrownHeight;
constexpr int ControlsLeft = MediaPanelLeft + 5;

struct Point {
    int X, Y;
};
// The middle of each control.
constexpr Point PauseButtonMiddle { ControlsLeft + 43 + 22, ControlsTop + 2 + 19 };
constexpr Point PlayButtonMiddle { ControlsLeft + 4 + 22, ControlsTop + 2 + 19 };
constexpr Point HideButtonMiddle { ControlsLeft + 280 + 71, ControlsTop + 6 + 14 };
constexpr Point SizeToggleMiddle { ControlsLeft + 453 + MediaPanelGrownWidth + 33, ControlsTop + 10 + 10 };
constexpr Point HomeButtonMiddle { 2 + 34, 30 };

constexpr Colour VideoTilePurple { 0x7a, 0x3e, 0x9d };
constexpr Colour Black { 0, 0, 0 };

// Pixels of strong colour in the rectangle: the colour bars, never the black, white or grey of the panel.
int CountVivid(const GObjectRef<GdkPixbuf>& shot, int left, int top, int width, int height)
{
    int count = 0;
    for (int y = top; y < std::min(top + height, gdk_pixbuf_get_height(shot.Get())); ++y) {
        const guint8* row = gdk_pixbuf_read_pixels(shot.Get()) + y * gdk_pixbuf_get_rowstride(shot.Get());
        for (int x = left; x < std::min(left + width, gdk_pixbuf_get_width(shot.Get())); ++x) {
            const guint8* pixel = row + x * gdk_pixbuf_get_n_channels(shot.Get());
            int high = std::max({ pixel[0], pixel[1], pixel[2] });
            int low = std::min({ pixel[0], pixel[1], pixel[2] });
            if (high - low > 100)
                ++count;
        }
    }
    return count;
}

// The black area's pixels, to compare two moments of the picture.
std::string VideoAreaPixels(const GObjectRef<GdkPixbuf>& shot)
{
    std::string pixels;
    for (int y = VideoAreaTop; y < VideoAreaTop + VideoAreaHeight; ++y) {
        const guint8* row = gdk_pixbuf_read_pixels(shot.Get()) + y * gdk_pixbuf_get_rowstride(shot.Get());
        pixels.append(reinterpret_cast<const char*>(row + VideoAreaLeft * gdk_pixbuf_get_n_channels(shot.Get())),
            static_cast<size_t>(VideoAreaWidth * gdk_pixbuf_get_n_channels(shot.Get())));
    }
    return pixels;
}

class MediaEndToEndTest : public ViewerEndToEndTest {
protected:
    void SetUp() override
    {
        ViewerEndToEndTest::SetUp();
        m_book = PackSampleBook("Default", "/sound-and-video.html");
    }

    // Waits until the page of sound and video shows, the panel gone.
    std::optional<WindowInfo> WaitForTheMediaPage(RunningBook& running)
    {
        std::optional<WindowInfo> window;
        bool shown = WaitFor([&] {
            window = VisibleWindowOfSize(running.Pid(), MainWidth, MainHeight);
            auto shot = window ? Screenshot(*window) : GObjectRef<GdkPixbuf>();
            return shot && CountColour(shot, VideoTilePurple, 7, 62, MainWidth - 11, MainHeight - 76) > 20000;
        }, 60000);
        return shown ? window : std::nullopt;
    }

    void Click(const WindowInfo& window, Point point)
    {
        RunCommand({ "xdotool", "mousemove", "--window", window.Id, std::to_string(point.X), std::to_string(point.Y),
            "click", "1" });
    }

    // Clicks the first video tile of the page, found by its colour.
    bool ClickTheVideoTile(const WindowInfo& window)
    {
        auto shot = Screenshot(window);
        if (!shot)
            return false;
        for (int y = 62; y < MainHeight; ++y) {
            for (int x = 7; x < MainWidth; ++x) {
                if (CountColour(shot, VideoTilePurple, x, y, 1, 1) == 1) {
                    Click(window, { x + 40, y + 20 });
                    return true;
                }
            }
        }
        return false;
    }

    // The colour bars are on the screen, inside the black area.
    bool ShowsThePicture(const WindowInfo& window, int atLeast = 8000)
    {
        auto shot = Screenshot(window);
        return shot && CountVivid(shot, VideoAreaLeft, VideoAreaTop, VideoAreaWidth, VideoAreaHeight) > atLeast
            && CountColour(shot, Black, VideoAreaLeft, VideoAreaTop, VideoAreaWidth, VideoAreaHeight)
            > VideoAreaWidth * VideoAreaHeight / 2;
    }

    int VividInVideoArea(const WindowInfo& window)
    {
        auto shot = Screenshot(window);
        return shot ? CountVivid(shot, VideoAreaLeft, VideoAreaTop, VideoAreaWidth, VideoAreaHeight) : 0;
    }

    bool MediaFolderLeft()
    {
        for (const auto& name : FolderEntries(m_tempFolder)) {
            if (name.rfind("quire-media-", 0) == 0)
                return true;
        }
        return false;
    }

    std::string m_book;
};

TEST_F(MediaEndToEndTest, AVideoLinkPlaysInThePanelAndItsControlsAnswerRealClicks)
{
    RunningBook running = Start(m_book);
    std::optional<WindowInfo> window = WaitForTheMediaPage(running);
    ASSERT_TRUE(window) << "the page of sound and video did not appear";

    ASSERT_TRUE(ClickTheVideoTile(*window));
    ASSERT_TRUE(WaitFor([&] { return ShowsThePicture(*window); })) << "no picture in the black area";
    EXPECT_FALSE(MediaFolderLeft()) << "the video was written to disk";

    // Paused, the picture stands still; played again, it moves.
    Click(*window, PauseButtonMiddle);
    Pause(400);
    auto first = Screenshot(*window);
    Pause(600);
    auto second = Screenshot(*window);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(VideoAreaPixels(first), VideoAreaPixels(second)) << "the picture moved while paused";
    Click(*window, PlayButtonMiddle);
    Pause(400);
    first = Screenshot(*window);
    Pause(600);
    second = Screenshot(*window);
    ASSERT_TRUE(first && second);
    EXPECT_NE(VideoAreaPixels(first), VideoAreaPixels(second)) << "the picture stood still while playing";

    // The size button enlarges the 160 x 120 picture to fill the black area.
    const int before = VividInVideoArea(*window);
    Click(*window, SizeToggleMiddle);
    EXPECT_TRUE(WaitFor([&] { return VividInVideoArea(*window) > 5 * before; }, 5000)) << before;

    // The hide button closes the panel.
    Click(*window, HideButtonMiddle);
    EXPECT_TRUE(WaitForTheMediaPage(running).has_value()) << "the panel stayed";

    // The next navigation, here by the Home button, hides it too.
    ASSERT_TRUE(ClickTheVideoTile(*window));
    ASSERT_TRUE(WaitFor([&] { return ShowsThePicture(*window); })) << "no picture the second time";
    Pause(1000);
    Click(*window, HomeButtonMiddle);
    EXPECT_TRUE(WaitForTheMediaPage(running).has_value());

    EndBy("quit", running, *window);
    std::optional<int> status = running.WaitFor(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

TEST_F(MediaEndToEndTest, EveryWayOutWhileAVideoPlaysEndsCleanly)
{
    for (std::string way : { "quit", "close box", "SIGTERM" }) {
        SCOPED_TRACE(way);
        RunningBook running = Start(m_book);
        std::optional<WindowInfo> window = WaitForTheMediaPage(running);
        ASSERT_TRUE(window) << "the page of sound and video did not appear";
        ASSERT_TRUE(ClickTheVideoTile(*window));
        ASSERT_TRUE(WaitFor([&] { return ShowsThePicture(*window); })) << "no picture in the black area";

        EndBy(way, running, *window);

        std::optional<int> status = running.WaitFor(std::chrono::seconds(20));
        ASSERT_TRUE(status.has_value()) << "the book did not end";
        EXPECT_EQ(*status, 0);
        EXPECT_FALSE(MediaFolderLeft());
    }
}

// How sharp the steepest edge along a row of the shot is: the largest step
// between neighbouring pixels as a share of the row's whole range of
// brightness. A picture scaled up from a smaller one spreads each edge over
// more pixels and scores lower.
double EdgeSharpness(const GObjectRef<GdkPixbuf>& shot, int y, int left, int right)
{
    std::vector<int> brightness;
    const guint8* row = gdk_pixbuf_read_pixels(shot.Get()) + y * gdk_pixbuf_get_rowstride(shot.Get());
    for (int x = left; x <= right; ++x) {
        const guint8* pixel = row + x * gdk_pixbuf_get_n_channels(shot.Get());
        brightness.push_back(pixel[0] * 30 + pixel[1] * 59 + pixel[2] * 11);
    }
    auto [lowest, highest] = std::minmax_element(brightness.begin(), brightness.end());
    int steepest = 0;
    for (size_t i = 1; i < brightness.size(); ++i)
        steepest = std::max(steepest, std::abs(brightness[i] - brightness[i - 1]));
    return *highest == *lowest ? 0.0 : static_cast<double>(steepest) / (*highest - *lowest);
}

// The Back button's green disc meets the button's face on the row 33 pixels
// down, between 74 and 100 pixels from the window's left edge (the button
// sits at 68, 0). At scale 2 the same row is drawn in twice as many pixels.
TEST_F(ViewerEndToEndTest, AtScaleTwoTheToolbarIsAsSharpAsAtScaleOne)
{
    // Small enough to fit the test's screen at twice the size.
    std::string book = m_folder + "/sharp-book";
    CommandResult packed = RunCommand({ Setting("QUIRE_PACK"), "pack", Setting("QUIRE_SAMPLE_BOOK"), "-o", book,
        "--viewer", quire::testing::BookFront(), "--width", "600", "--height", "420", "--top", "0", "--left", "0" });
    ASSERT_EQ(packed.ExitStatus, 0) << packed.Output;
    std::array<double, 2> sharpness {};
    for (int scale : { 1, 2 }) {
        SCOPED_TRACE("GDK_SCALE=" + std::to_string(scale));
        RunningBook running = Start(book, scale);
        std::optional<WindowInfo> window;
        ASSERT_TRUE(WaitFor([&] {
            for (const auto& shown : VisibleWindowsOf(running.Pid())) {
                if (shown.Width >= 600 * scale - 40)
                    window = shown;
            }
            return window.has_value();
        })) << "no main window";
        // The buttons come back 3 seconds after the start page: they are then drawn at full strength.
        Pause(4500);
        auto shot = Screenshot(*window);
        ASSERT_TRUE(shot);
        ASSERT_GE(gdk_pixbuf_get_width(shot.Get()), 100 * scale);
        sharpness.at(static_cast<size_t>(scale - 1)) = EdgeSharpness(shot, 33 * scale, 74 * scale, 100 * scale);
        kill(running.Pid(), SIGTERM);
        running.WaitFor(std::chrono::seconds(20));
    }
    std::printf("edge sharpness: %.2f at scale 1, %.2f at scale 2\n", sharpness[0], sharpness[1]);
    EXPECT_GT(sharpness[0], 0.4);
    EXPECT_GE(sharpness[1], sharpness[0] * 0.85);
}

// What a screen reader is told of the toolbar: the accessibility tree of a
// running book, read through AT-SPI on a private session bus.
TEST_F(ViewerEndToEndTest, TheAccessibilityTreeNamesTheEightToolbarButtons)
{
    std::string book = m_folder + "/accessible-book";
    CommandResult packed = RunCommand({ Setting("QUIRE_PACK"), "pack", Setting("QUIRE_SAMPLE_BOOK"), "-o", book,
        "--viewer", quire::testing::BookFront(), "--width", "700", "--height", "500", "--print", "no" });
    ASSERT_EQ(packed.ExitStatus, 0) << packed.Output;
    quire::testing::BookCommand command = quire::testing::CommandToRun(book);
    std::string settings;
    for (const auto& [name, value] : command.Environment)
        settings += name + "='" + value + "' ";
    std::string arguments;
    for (const std::string& argument : command.Arguments)
        arguments += " '" + argument + "'";
    std::string script = settings + "XDG_CONFIG_HOME='" + m_configFolder + "' TMPDIR='" + m_tempFolder + "' '"
        + command.Program + "'" + arguments + " & book=$!; /usr/bin/python3 '" + Setting("QUIRE_ACCESSIBLE_BUTTONS") + "' $book; status=$?; "
          "kill $book; wait $book; exit $status";
    CommandResult dump = RunCommand({ "dbus-run-session", "--", "sh", "-c", script });
    ASSERT_EQ(dump.ExitStatus, 0) << dump.Output;
    for (const char* line : { "Home|Home (Alt+Home)", "Back|Back (Alt+Left)", "Forward|Forward (Alt+Right)",
             "Stop|Stop (Esc)", "Refresh|Refresh (F5)", "Print|Print (Ctrl+P)", "About|", "Quit|" })
        EXPECT_NE(dump.Output.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << dump.Output;
}

// A book killed outright cannot remove its private folder (where its help
// page went): the folder stays with its lock file, which nobody holds any
// more. The next start of any book removes the folder.
TEST_F(ViewerEndToEndTest, ThePrivateFolderOfAKilledBookIsRemovedByTheNextStart)
{
    std::string folder = m_tempFolder + "/quire-media-Kil1ed";
    ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(g_file_set_contents((folder + "/.lock").c_str(), "", 0, nullptr));
    ASSERT_TRUE(g_file_set_contents((folder + "/help.html").c_str(), "<p>help</p>", -1, nullptr));

    std::string other = quire::testing::PackTestBook({ { "/index.html", "<html><body>another book</body></html>" } },
        { "--title", "Another Book", "--width", "900", "--height", "680" });
    RunningBook next = Start(other);
    EXPECT_TRUE(WaitFor([&] { return !g_file_test(folder.c_str(), G_FILE_TEST_EXISTS); }, 30000))
        << folder << " is still there";
    kill(next.Pid(), SIGTERM);
    EXPECT_TRUE(next.WaitFor(std::chrono::seconds(20)).has_value());
}

}
