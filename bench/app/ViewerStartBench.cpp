// How long a book takes from its start to the start page's document-complete,
// next to how long the same web engine takes to show the same page from a
// plain local file. Both are measured in this one process, alternately, so
// the engine's own start-up costs fall on both alike.
//
//   viewer_start_bench BOOK START_PAGE_FILE [RUNS]
//
// RUNS defaults to 21: on a two-core machine single runs swing by a third,
// and the median of fewer moves by a tenth from one call to the next.
//
// BOOK is a book made by `quire pack` with --splash Default; START_PAGE_FILE
// is the same start page in the book's source folder.

#include "GlibOwners.h"
#include "MainWindow.h"
#include "Viewer.h"
#include "ViewerPlatform.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// From the creation of the viewer's windows (start-up reads the book and
// starts its server) to the document-complete of the start page.
double TimeBookStart(const std::string& bookPath)
{
    Clock::time_point start = Clock::now();
    Clock::time_point complete = start;
    quire::DesktopPlatform platform(bookPath);
    quire::RunViewer(platform, [&](quire::MainWindow& window) {
        quire::Web& web = window.Browser();
        auto handler = web.OnDocumentComplete;
        web.OnDocumentComplete = [&web, &platform, &complete, handler] {
            if (handler)
                handler();
            if (web.CurrentUri().find("/index.html") != std::string::npos) {
                complete = Clock::now();
                platform.App().Quit();
            }
        };
    });
    return Milliseconds(start, complete);
}

struct PlainLoad {
    Clock::time_point Finished;
};

void OnPlainLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    static_cast<PlainLoad*>(data)->Finished = Clock::now();
    gtk_main_quit();
}

// From the creation of a window with a web view to the load-finished of the page from its file.
double TimePlainFile(const std::string& pageUri)
{
    Clock::time_point start = Clock::now();
    PlainLoad load { start };
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 652);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(&OnPlainLoadChanged), &load);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), pageUri.c_str());
    gtk_main();
    g_signal_handlers_disconnect_by_data(view, &load);
    gtk_widget_destroy(window);
    return Milliseconds(start, load.Finished);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: viewer_start_bench BOOK START_PAGE_FILE [RUNS]\n", stderr);
        return 2;
    }
    int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 21;
    // The viewer writes the user's browser restriction values while active:
    // keep the benchmark's writes out of the real settings.
    char configFolder[] = "/tmp/quire-bench-config-XXXXXX";
    if (::mkdtemp(configFolder))
        ::setenv("XDG_CONFIG_HOME", configFolder, 1);
    int toolkitArgc = 1;
    char* toolkitArgs[] = { argv[0], nullptr };
    char** toolkitArgv = toolkitArgs;
    if (!gtk_init_check(&toolkitArgc, &toolkitArgv)) {
        std::fputs("viewer_start_bench: cannot open the display (run it under xvfb-run -a)\n", stderr);
        return 1;
    }
    std::string book = argv[1];
    // A relative path is taken from the current folder.
    quire::OwnedText pagePath(g_canonicalize_filename(argv[2], nullptr));
    quire::OwnedText uri(g_filename_to_uri(pagePath.Get(), nullptr, nullptr));
    if (!uri) {
        std::fprintf(stderr, "viewer_start_bench: %s is not a file path\n", argv[2]);
        return 2;
    }
    std::string pageUri = uri.Get();

    // One of each first, not counted: the engine's first start costs more.
    TimeBookStart(book);
    TimePlainFile(pageUri);
    std::vector<double> bookTimes;
    std::vector<double> plainTimes;
    for (int run = 0; run < runs; ++run) {
        bookTimes.push_back(TimeBookStart(book));
        plainTimes.push_back(TimePlainFile(pageUri));
    }
    double bookMedian = Median(bookTimes);
    double plainMedian = Median(plainTimes);
    std::printf("runs: %d (medians, after one uncounted run of each)\n", runs);
    std::printf("book start to start page complete:      %8.1f ms\n", bookMedian);
    std::printf("plain local file in the same engine:    %8.1f ms\n", plainMedian);
    std::printf("ratio (book / plain file):               %8.2f  (goal: at most 1.10)\n", bookMedian / plainMedian);
    return 0;
}
