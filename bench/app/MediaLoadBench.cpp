// How long a 200 MB video entry takes from its link's navigation to its
// first frame on the screen, the player reading it straight from the book,
// next to the same player opening the same file from disk with GStreamer's
// own file source; and how much the viewer's peak memory grows while it
// loads. Both are measured in this one process, alternately.
//
//   xvfb-run -a build/bin/media_load_bench [RUNS]
//
// The video (Motion JPEG of noise in AVI, which hardly compresses) and the
// book holding it are made in a temporary folder, removed at the end.

#include "BookWriter.h"
#include "DesktopApplication.h"
#include "GStreamerMediaPlayer.h"
#include "MainWindow.h"
#include "RestrictionStore.h"
#include "StreamWaveVolume.h"
#include "ViewerPlatform.h"
#include "WebKitLibrary.h"
#include "WebKitWeb.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The GStreamer player, noting when Open returns: the first frame is shown
// by the first draw of its picture after that.
class TimedPlayer final : public quire::MediaPlayer {
public:
    explicit TimedPlayer(quire::StreamWaveVolume& volume)
        : m_player(volume)
    {
    }
    void SetVideoArea(GtkContainer* area) override { m_player.SetVideoArea(area); }
    void Open(std::unique_ptr<quire::MediaStream> stream) override
    {
        // The inner player opens first, because Opened then asks it for the picture widget to
        // watch.
        m_player.Open(std::move(stream));
        Opened();
    }
    void OpenFile(const std::string& fileName)
    {
        m_player.OpenFile(fileName);
        Opened();
    }
    bool IsOpen() const override { return m_player.IsOpen(); }
    void Close() override { m_player.Close(); }
    void Rewind() override { m_player.Rewind(); }
    void Play() override { m_player.Play(); }
    void Pause() override { m_player.Pause(); }
    void Stop() override { m_player.Stop(); }
    int32_t Position() const override { return m_player.Position(); }
    void SetPosition(int32_t milliseconds) override { m_player.SetPosition(milliseconds); }
    int32_t Length() const override { return m_player.Length(); }
    void SetOnLengthChanged(std::function<void()> handler) override { m_player.SetOnLengthChanged(std::move(handler)); }
    quire::PictureRect GetPictureRect() const override { return m_player.GetPictureRect(); }
    void SetPictureRect(const quire::PictureRect& rect) override { m_player.SetPictureRect(rect); }

    Clock::time_point OpenReturned;
    // Empty until a draw is seen after an open. A player used for several opens must have it reset
    // before each one, or the wait for the next frame ends at once.
    std::optional<Clock::time_point> FirstFrame;

private:
    // Watches the picture's draws from the moment an open has returned. The handler is connected
    // to run after the widget's own drawing, so the time it takes includes that drawing. It holds
    // a bare pointer to this player, which must therefore live as long as the picture can still be
    // drawn.
    void Opened()
    {
        OpenReturned = Clock::now();
        if (m_player.Picture())
            g_signal_connect_after(m_player.Picture(), "draw", G_CALLBACK(&TimedPlayer::OnDraw), this);
    }
    static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer self)
    {
        auto* player = static_cast<TimedPlayer*>(self);
        // Later draws, or a second connected handler, leave the first time as it is.
        if (!player->FirstFrame)
            player->FirstFrame = Clock::now();
        // FALSE lets GTK carry on with the rest of the draw.
        return FALSE;
    }

    quire::GStreamerMediaPlayer m_player;
};

// The desktop as the viewer has it, with a player that notes its times.
class BenchPlatform final : public quire::ViewerPlatform {
public:
    // The restriction, volume and state paths all lie under configFolder, so a run with a
    // temporary folder keeps its settings there.
    BenchPlatform(const std::string& book, const std::string& configFolder)
        : m_application(book)
        , m_store(configFolder + "/quire/restrictions.ini")
        , m_volume(configFolder + "/quire/volume.ini")
        , m_stateFolder(configFolder + "/state/quire")
    {
    }
    quire::Application& App() override { return m_application; }
    quire::Shell& DesktopOpen() override { return m_shell; }
    const quire::Screen& VirtualScreen() const override { return m_screen; }
    std::unique_ptr<quire::Web> CreateWeb() override { return std::make_unique<quire::WebKitWeb>(m_store); }
    quire::RestrictionStore& Restrictions() override { return m_store; }
    std::unique_ptr<quire::MediaPlayer> CreateMediaPlayer() override
    {
        auto player = std::make_unique<TimedPlayer>(m_volume);
        // Ownership goes to the caller; this bare pointer is kept so that TimeBookLink can reach
        // the player's times. It is valid only while the caller keeps the player, and a later call
        // replaces it.
        Player = player.get();
        return player;
    }
    quire::WaveVolume& OutputVolume() override { return m_volume; }
    std::string StateFolder() const override { return m_stateFolder; }

    quire::StreamWaveVolume& Volume() { return m_volume; }
    TimedPlayer* Player = nullptr;

private:
    quire::DesktopApplication m_application;
    quire::KeyFileRestrictionStore m_store;
    quire::StreamWaveVolume m_volume;
    std::string m_stateFolder;
    quire::DesktopShell m_shell;
    quire::DesktopScreen m_screen;
};

// Handles GTK events until done() holds or the deadline passes. It returns the same way in both
// cases, so a caller that needs to know must look at the state itself.
void RunUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && Clock::now() < deadline) {
        // One event at a time, without blocking, so done() is asked again after each. With nothing
        // pending it sleeps half a millisecond, which bounds how late an idle loop notices the
        // end.
        if (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        else
            g_usleep(500);
    }
}

// Reads one figure of this process from the kernel's status text, or -1 when no line begins with
// the field. The field includes its colon: for "VmRSS:" and a line "VmRSS:   51200 kB", atol skips
// the blanks, stops at the unit and gives 51200.
long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    }
    return -1;
}

// Starts a new peak: the kernel's high-water mark of resident memory goes back to the current size.
void ResetPeakMemory()
{
    // The unnamed stream is flushed and closed at the end of this statement, so the reset has
    // happened before the caller reads its starting size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Measure {
    // Stays 0 when no frame was drawn before the deadline, since the start time then stands for
    // the frame's.
    double FirstFrameMs = 0;
    // The peak since the reset less the resident size at the start: from 307200 kB to a peak of
    // 317440 kB is 10.0.
    double PeakGrowthMb = 0;
};

// From the media link's navigation in the viewer to the first frame drawn.
Measure TimeBookLink(BenchPlatform& platform, quire::MainWindow& window)
{
    std::string link = "http://127.0.0.1:" + std::to_string(window.ServerPort()) + "/media/big.avi";
    // The platform's player serves every run, so the frame time of the run before has to go first.
    // The pointer is used here already: the window must have asked the platform for its player by
    // now.
    platform.Player->FirstFrame.reset();
    ResetPeakMemory();
    long before = StatusKilobytes("VmRSS:");
    Clock::time_point start = Clock::now();
    quire::NavigationDecision decision(link);
    // The handler is called directly instead of clicking a link in a page, so the time covers the
    // viewer's handling of the link and not the engine's handling of a click.
    window.Browser().OnBeforeNavigate(decision);
    RunUntil([&] { return platform.Player->FirstFrame.has_value(); });
    Measure measure;
    measure.FirstFrameMs = Milliseconds(start, platform.Player->FirstFrame.value_or(start));
    measure.PeakGrowthMb = static_cast<double>(StatusKilobytes("VmHWM:") - before) / 1024.0;
    // Hidden only after both figures are taken, so this work counts in neither.
    window.MediaPanel().HidePanel();
    return measure;
}

// The same player on the same file, straight from its folder, in a window of the same size.
Measure TimeDirectOpen(quire::StreamWaveVolume& volume, const std::string& file)
{
    GtkWidget* host = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The size PlaceWindow gives the book's window on a larger desktop: 900 wide, and 680 less 28
    // high.
    gtk_window_set_default_size(GTK_WINDOW(host), 900, 652);
    GtkWidget* display = gtk_event_box_new();
    gtk_widget_set_size_request(display, 640, 480);
    gtk_container_add(GTK_CONTAINER(host), display);
    gtk_widget_show_all(host);
    // The window is on the screen before the clock starts, as the viewer's is, so making it is not
    // counted.
    RunUntil([&] { return gtk_widget_get_mapped(host); });
    TimedPlayer player(volume);
    player.SetVideoArea(GTK_CONTAINER(display));
    ResetPeakMemory();
    long before = StatusKilobytes("VmRSS:");
    Clock::time_point start = Clock::now();
    player.OpenFile(file);
    // Opening a file does not start it here: the rewind and the play belong to the measured time,
    // and the first draw may come only once the main loop runs in the wait below.
    player.Rewind();
    player.Play();
    RunUntil([&] { return player.FirstFrame.has_value(); });
    Measure measure;
    measure.FirstFrameMs = Milliseconds(start, player.FirstFrame.value_or(start));
    measure.PeakGrowthMb = static_cast<double>(StatusKilobytes("VmHWM:") - before) / 1024.0;
    // The player is closed while the widget holding its picture still exists, and the window goes
    // afterwards. The player itself lives until the function returns, so the draw handler's
    // pointer stays valid while the widgets are destroyed.
    player.Stop();
    player.Close();
    gtk_widget_destroy(host);
    return measure;
}

// Sorts its own copy. Needs at least one value; an even count gives the upper of the two middle
// ones, so four values give the third.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Makes a video of the given number of frames at 25 a second: 800 frames last 32 seconds. False
// when the tool cannot be started or ends with an error.
bool MakeVideo(const std::string& path, int frames)
{
    // GLib splits this line into words itself and runs no shell, so each "!" reaches the tool as
    // it stands. The path is not quoted and must hold no blanks or quote marks.
    std::string command = "gst-launch-1.0 -q videotestsrc pattern=snow num-buffers=" + std::to_string(frames)
        + " ! video/x-raw,width=640,height=480,framerate=25/1 ! jpegenc quality=92 ! avimux ! filesink location="
        + path;
    gint status = 0;
    return g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) && status == 0;
}

}

int main(int argc, char** argv)
{
    // A count that is not a number reads as 0 and is raised to 1, so the medians have a value to
    // work on.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // A writable array, because mkdtemp puts the folder's real name over the X characters.
    char folderPattern[] = "/tmp/quire-media-bench-XXXXXX";
    if (!::mkdtemp(folderPattern)) {
        std::perror("media_load_bench: temporary folder");
        return 1;
    }
    // The two variables below are set before GTK starts, because GLib looks up the user's folders
    // once and keeps the answer.
    const std::string folder = folderPattern;
    ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    ::setenv("TMPDIR", folder.c_str(), 1);
    int toolkitArgc = 1;
    // GTK gets an argument list with the program name alone, so it never sees RUNS.
    char* toolkitArgs[] = { argv[0], nullptr };
    char** toolkitArgv = toolkitArgs;
    if (!gtk_init_check(&toolkitArgc, &toolkitArgv)) {
        std::fputs("media_load_bench: cannot open the display (run it under xvfb-run -a)\n", stderr);
        return 1;
    }
    std::string missing;
    // Has to succeed before the window is made, since the platform's CreateWeb builds a WebKit
    // object.
    if (!quire::LoadWebEngine(missing)) {
        std::fprintf(stderr, "media_load_bench: the web engine cannot be loaded: %s\n", missing.c_str());
        return 1;
    }

    const std::string video = folder + "/big.avi";
    std::puts("making a video of about 200 MB ...");
    if (!MakeVideo(video, 800)) {
        std::fputs("media_load_bench: gst-launch-1.0 could not make the video\n", stderr);
        return 1;
    }
    const std::string book = folder + "/book";
    {
        quire::BookWriter writer(42);
        // Filler bytes take the viewer's place: this book is opened by the benchmark's own process
        // and is not started as a program.
        writer.SetViewer(std::vector<uint8_t>(4096, 0x90), "bench-viewer");
        writer.SetOption("WindowWidth", "900");
        writer.SetOption("WindowHeight", "680");
        writer.SetOption("StartPage", "/index.html");
        writer.SetOption("SplashEntry", "Default");
        writer.AddEntry({ "/index.html", std::vector<uint8_t> { '<', 'p', '>' } });
        // The video is given by its file name, the page above by its bytes. The entry's name is
        // the path TimeBookLink asks the page server for.
        writer.AddEntry({ "/media/big.avi", video });
        writer.Write(book);
    }
    // Zeroed first, so the report prints a size of 0 if the file cannot be examined.
    GStatBuf status {};
    g_stat(video.c_str(), &status);

    // Declared outside the block below so that it outlives the window, which keeps using its
    // services.
    BenchPlatform platform(book, folder + "/config");
    std::vector<double> bookTimes;
    std::vector<double> directTimes;
    double bookPeak = 0;
    double directPeak = 0;
    {
        quire::MainWindow window(platform);
        window.Show();
        RunUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.Window())); });
        // One of each first, not counted: the first open loads the decoders.
        TimeDirectOpen(platform.Volume(), video);
        TimeBookLink(platform, window);
        for (int run = 0; run < runs; ++run) {
            Measure direct = TimeDirectOpen(platform.Volume(), video);
            Measure fromBook = TimeBookLink(platform, window);
            directTimes.push_back(direct.FirstFrameMs);
            bookTimes.push_back(fromBook.FirstFrameMs);
            // Times are reported as medians but memory as the worst counted run. Both peaks begin
            // at 0, so a run that shrank does not lower them.
            directPeak = std::max(directPeak, direct.PeakGrowthMb);
            bookPeak = std::max(bookPeak, fromBook.PeakGrowthMb);
        }
        window.Toolbar().OnQuit();
    }
    double bookMedian = Median(bookTimes);
    double directMedian = Median(directTimes);
    // The size here is in millions of bytes, whereas the memory figures below divide kilobytes by
    // 1024.
    std::printf("video entry: %.1f MB, runs: %d (medians, after one uncounted run of each)\n",
        static_cast<double>(status.st_size) / 1e6, runs);
    std::printf("media link to first frame (entry read from the book):    %8.1f ms\n", bookMedian);
    std::printf("same player, same file by its name from disk:            %8.1f ms\n", directMedian);
    std::printf("ratio (link / direct):                                    %8.2f  (goal: at most 1.30)\n",
        bookMedian / directMedian);
    std::printf("viewer's peak memory growth while loading:               %8.1f MB  (goal: under 32)\n", bookPeak);
    std::printf("the direct open's own peak growth, for comparison:       %8.1f MB\n", directPeak);
    // Runs after the block above has destroyed the window, so the viewer is done with the book and
    // its settings.
    g_spawn_command_line_sync(("rm -rf " + folder).c_str(), nullptr, nullptr, nullptr, nullptr);
    return 0;
}
