// Books made by the real `quire pack` with the real viewer, run as programs
// of their own on the X display: the window, the page server inside the
// book's process, the start page on the screen, the splash, and every way
// out with the browser restriction values and the temporary media folder.

#include "RestrictionStore.h"
#include "TestBooks.h"

#include <gdkmm/pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
// After the toolkit's C++ headers, whose names the X headers' macros would clash with.
#include <gdk/gdkx.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    CommandResult result;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status,
            &error)) {
        result.Output = error->message;
        g_error_free(error);
        return result;
    }
    result.Output = out ? out : "";
    g_free(out);
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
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
int CountColour(const Glib::RefPtr<Gdk::Pixbuf>& shot, Colour colour, int left, int top, int width, int height)
{
    int count = 0;
    for (int y = top; y < std::min(top + height, shot->get_height()); ++y) {
        const guint8* row = shot->get_pixels() + y * shot->get_rowstride();
        for (int x = left; x < std::min(left + width, shot->get_width()); ++x) {
            const guint8* pixel = row + x * shot->get_n_channels();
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
class RunningBook {
public:
    RunningBook(const std::string& path, const std::string& configFolder, const std::string& tempFolder)
    {
        char* argv[] = { const_cast<char*>(path.c_str()), nullptr };
        gchar** environment = g_get_environ();
        environment = g_environ_setenv(environment, "XDG_CONFIG_HOME", configFolder.c_str(), TRUE);
        environment = g_environ_setenv(environment, "TMPDIR", tempFolder.c_str(), TRUE);
        GError* error = nullptr;
        GPid pid = 0;
        bool started
            = g_spawn_async(nullptr, argv, environment, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error);
        g_strfreev(environment);
        if (!started)
            throw std::runtime_error(error->message);
        m_pid = pid;
    }
    ~RunningBook()
    {
        if (!m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    RunningBook(const RunningBook&) = delete;
    RunningBook& operator=(const RunningBook&) = delete;

    pid_t Pid() const { return m_pid; }

    // The exit status once the process ended within the time, else nothing.
    std::optional<int> WaitForExit(int timeoutMs)
    {
        for (int waited = 0; waited <= timeoutMs; waited += 50) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            Pause(50);
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = 0;
    bool m_ended = false;
};

class ViewerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GError* error = nullptr;
        char* folder = g_dir_make_tmp("quire-viewer-e2e-XXXXXX", &error);
        ASSERT_NE(folder, nullptr);
        m_folder = folder;
        g_free(folder);
        m_configFolder = m_folder + "/config";
        m_tempFolder = m_folder + "/tmp";
        g_mkdir_with_parents(m_tempFolder.c_str(), 0700);
    }

    RunningBook Start(const std::string& book) { return RunningBook(book, m_configFolder, m_tempFolder); }
    void TearDown() override { RunCommand({ "rm", "-rf", m_folder }); }

    std::string PackSampleBook(const std::string& splash)
    {
        std::string book = m_folder + "/making-a-quire";
        CommandResult packed = RunCommand({ Setting("QUIRE_PACK"), "pack", Setting("QUIRE_SAMPLE_BOOK"), "-o", book,
            "--viewer", Setting("QUIRE_VIEWER"), "--title", "Making a Quire", "--start-page", "/index.html",
            "--width", "900", "--height", "680", "--logo", "/images/logo.jpg", "--icon", "/book.ico", "--splash",
            splash, "--print", "yes", "--escape", "yes", "--seed", "42" });
        EXPECT_EQ(packed.ExitStatus, 0) << packed.Output;
        return book;
    }

public:
    Glib::RefPtr<Gdk::Pixbuf> Screenshot(const WindowInfo& window)
    {
        std::string file = m_folder + "/shot.png";
        RunCommand({ "import", "-window", window.Id, file });
        try {
            return Gdk::Pixbuf::create_from_file(file);
        } catch (const Glib::Error&) {
            return {};
        }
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
    std::optional<int> status = running.WaitForExit(20000);
    ASSERT_TRUE(status.has_value()) << "the book did not end after Quit";
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(AnyoneListensOn(port));
    EXPECT_EQ(HttpGet(port, "/index.html"), "");
}

TEST_F(ViewerEndToEndTest, ABookWithoutSplashOpensItsStartPageAtOnceAndQuitEndsIt)
{
    RunningBook running = Start(PackSampleBook("Default"));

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

    std::vector<int> ports = ListeningPortsOf(running.Pid());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_GE(ports[0], 10000);
    EXPECT_LE(ports[0], 29999);
    std::string answer = HttpGet(ports[0], "/index.html");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("Making a Quire"), std::string::npos);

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
            auto value = store.ReadValue(name);
            values += value ? std::to_string(*value) : "-";
        }
        return values;
    };
    auto mediaFiles = [this] {
        std::vector<std::string> files;
        for (const auto& folder : FolderEntries(m_tempFolder)) {
            if (folder.rfind("quire-media-", 0) == 0) {
                for (const auto& file : FolderEntries(m_tempFolder + "/" + folder)) {
                    if (file != ".lock")
                        files.push_back(folder + "/" + file);
                }
            }
        }
        return files;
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
        ASSERT_TRUE(WaitFor([&] { return !mediaFiles().empty(); })) << "the media link left no file";
        EXPECT_EQ(mediaFiles()[0].substr(mediaFiles()[0].find('/')), "/smedia.wav");

        EndBy(way, running, *window);

        std::optional<int> status = running.WaitForExit(20000);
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
        auto shot = window ? test.Screenshot(*window) : Glib::RefPtr<Gdk::Pixbuf>();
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
        std::optional<int> status = running.WaitForExit(20000);
        ASSERT_TRUE(status.has_value()) << "the book did not end";
        EXPECT_EQ(*status, 0);
    }
}

// A book killed outright cannot remove its media folder, nor set the
// browser values back; the next start of any book removes the folder.
TEST_F(ViewerEndToEndTest, TheMediaFolderOfAKilledBookIsRemovedByTheNextStart)
{
    std::string book = PackWaysOutBook();
    std::string folder;
    {
        RunningBook running = Start(book);
        std::optional<WindowInfo> window = WaitForWaysOutPage(*this, running);
        ASSERT_TRUE(window) << "the page did not appear";
        RunCommand({ "xdotool", "windowfocus", "--sync", window->Id });
        RunCommand({ "xdotool", "mousemove", "--window", window->Id, "450", "300", "click", "1" });
        ASSERT_TRUE(WaitFor([&] {
            for (const auto& name : FolderEntries(m_tempFolder)) {
                if (name.rfind("quire-media-", 0) == 0 && g_file_test((m_tempFolder + "/" + name + "/smedia.wav").c_str(),
                                                              G_FILE_TEST_EXISTS))
                    folder = m_tempFolder + "/" + name;
            }
            return !folder.empty();
        })) << "the media link left no file";
        kill(running.Pid(), SIGKILL);
        ASSERT_TRUE(running.WaitForExit(20000).has_value()) << "the book did not end";
    }
    ASSERT_TRUE(g_file_test((folder + "/smedia.wav").c_str(), G_FILE_TEST_EXISTS)) << "the kill left nothing to clean";

    std::string other = quire::testing::PackTestBook({ { "/index.html", "<html><body>another book</body></html>" } },
        { "--title", "Another Book", "--width", "900", "--height", "680" });
    RunningBook next = Start(other);
    EXPECT_TRUE(WaitFor([&] { return !g_file_test(folder.c_str(), G_FILE_TEST_EXISTS); }, 30000))
        << folder << " is still there";
    kill(next.Pid(), SIGTERM);
    EXPECT_TRUE(next.WaitForExit(20000).has_value());
}

}
