// The reader's first whole-book search in the viewer: from Ctrl+Shift+F,
// with a word typed as soon as the search field has the keyboard, to the
// pages found listed in the panel. Each book is opened in the real viewer
// (the real application object, web engine and page server) and run the
// same way, alternately, in this one process, so the machine's load falls
// on all alike; the first book is set against each of the others.
//
//   xvfb-run -a first_search_bench [--runs N] [--word WORD] BOOK PEER...
//
// e.g. a 30,000-page book against the same book packed with --no-index
// and against a 100-page book (bench/search/viewer-first-search.sh makes
// them). The keys go through the X server (XTest), as a reader's would.
// Prints figures; asserts nothing.

#include "BookSearchPanel.h"
#include "MainWindow.h"
#include "ViewerPlatform.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// Runs the main loop until done() or the deadline; false at the deadline.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        if (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        else
            g_usleep(200);
    }
    return true;
}

Display* XDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

void SendKeys(std::initializer_list<guint> keyValues)
{
    for (guint keyValue : keyValues)
        XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), keyValue), True, CurrentTime);
    for (auto keyValue = std::rbegin(keyValues); keyValue != std::rend(keyValues); ++keyValue)
        XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), *keyValue), False, CurrentTime);
    XFlush(XDisplay());
}

struct FirstSearch {
    // Ctrl+Shift+F to the panel shown with the keyboard in its field.
    double OpenMs = 0;
    // Ctrl+Shift+F to the pages listed.
    double ResultsMs = 0;
    // The word's last key to the pages listed.
    double AfterWordMs = 0;
    // Ctrl+Shift+F to the index read (or built) on the panel's worker.
    double ReadyMs = 0;
    size_t Listed = 0;
    bool Failed = false;
};

bool FieldHasFocus(quire::MainWindow& window)
{
    GtkWidget* focus = gtk_window_get_focus(window.Window());
    quire::BookSearchPanel* panel = window.BookSearch();
    return panel && focus && GTK_IS_SEARCH_ENTRY(focus) && gtk_widget_is_ancestor(focus, panel->Widget());
}

FirstSearch TimeFirstSearch(const std::string& bookPath, const std::string& word)
{
    FirstSearch measure;
    quire::DesktopPlatform platform(bookPath);
    platform.PrepareWeb();
    quire::MainWindow window(platform);
    if (window.StartUpFailed()) {
        std::fprintf(stderr, "first_search_bench: %s did not start\n", bookPath.c_str());
        measure.Failed = true;
        return measure;
    }
    window.Show();
    GtkWindow* top = window.Window();
    // The start page loaded and the window active, so the keys go to it.
    bool started = RunUntil([&] {
        return gtk_widget_get_mapped(GTK_WIDGET(top)) && window.Browser().CurrentUri().find("/index.html") != std::string::npos
            && !window.Browser().Busy();
    });
    gtk_window_present(top);
    started = started && RunUntil([&] { return gtk_window_is_active(top); }, 5000);
    // What the start leaves to do settles first.
    auto settle = Clock::now() + std::chrono::milliseconds(300);
    RunUntil([&] { return Clock::now() >= settle; });
    if (!started) {
        std::fprintf(stderr, "first_search_bench: %s: the start page never came\n", bookPath.c_str());
        measure.Failed = true;
        return measure;
    }

    Clock::time_point key = Clock::now();
    SendKeys({ GDK_KEY_Control_L, GDK_KEY_Shift_L, GDK_KEY_f });
    if (!RunUntil([&] { return FieldHasFocus(window); }, 10000)) {
        std::fprintf(stderr, "first_search_bench: Ctrl+Shift+F did not open the book search\n");
        measure.Failed = true;
        return measure;
    }
    Clock::time_point open = Clock::now();
    for (char c : word)
        SendKeys({ gdk_unicode_to_keyval(static_cast<guint32>(c)) });
    Clock::time_point typed = Clock::now();
    quire::BookSearchPanel& panel = *window.BookSearch();
    std::optional<Clock::time_point> ready;
    bool answered = RunUntil([&] {
        if (!ready && panel.IndexReady())
            ready = Clock::now();
        return panel.AnswersShown() > 0 && panel.ShownQuery() == word;
    });
    Clock::time_point shown = Clock::now();
    if (!answered) {
        std::fprintf(stderr, "first_search_bench: no answer for \"%s\" (the panel says: %s)\n", word.c_str(),
            panel.StatusText().c_str());
        measure.Failed = true;
    }
    measure.OpenMs = Milliseconds(key, open);
    measure.ResultsMs = Milliseconds(key, shown);
    measure.AfterWordMs = Milliseconds(typed, shown);
    measure.ReadyMs = Milliseconds(key, ready.value_or(shown));
    measure.Listed = panel.ListedTitles().size();
    // The window goes as the reader's Quit takes it, the panel with it.
    return measure;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct BookFigures {
    std::string Path;
    std::vector<double> Open, Ready, Results, AfterWord;
    size_t Listed = 0;
    size_t Failures = 0;
};

}

int main(int argc, char** argv)
{
    int runs = 7;
    std::string word = "asyncio";
    std::vector<BookFigures> books;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--word" && i + 1 < argc)
            word = argv[++i];
        else
            books.push_back({ arg, {}, {}, {}, {}, 0, 0 });
    }
    if (books.size() < 2) {
        std::fputs("usage: first_search_bench [--runs N] [--word WORD] BOOK PEER...\n", stderr);
        return 2;
    }
    // The viewer writes the user's browser restriction values while active:
    // keep the benchmark's writes out of the real settings.
    char configFolder[] = "/tmp/quire-bench-config-XXXXXX";
    if (::mkdtemp(configFolder)) {
        ::setenv("XDG_CONFIG_HOME", configFolder, 1);
        ::setenv("XDG_STATE_HOME", configFolder, 1);
    }
    int toolkitArgc = 1;
    char* toolkitArgs[] = { argv[0], nullptr };
    char** toolkitArgv = toolkitArgs;
    if (!gtk_init_check(&toolkitArgc, &toolkitArgv)) {
        std::fputs("first_search_bench: cannot open the display (run it under xvfb-run -a)\n", stderr);
        return 1;
    }

    // One of each first, not counted: the engine's first start costs more,
    // and the book files come into the page cache.
    for (auto& book : books)
        TimeFirstSearch(book.Path, word);
    for (int run = 0; run < runs; ++run) {
        for (auto& book : books) {
            FirstSearch measure = TimeFirstSearch(book.Path, word);
            if (measure.Failed) {
                ++book.Failures;
                continue;
            }
            book.Open.push_back(measure.OpenMs);
            book.Ready.push_back(measure.ReadyMs);
            book.Results.push_back(measure.ResultsMs);
            book.AfterWord.push_back(measure.AfterWordMs);
            book.Listed = measure.Listed;
        }
    }

    std::printf("word: \"%s\", runs: %d (medians, after one uncounted run of each)\n", word.c_str(), runs);
    std::printf("%-44s %9s %9s %12s %13s %7s\n", "book", "open ms", "ready ms", "results ms", "after word ms", "listed");
    for (const auto& book : books) {
        std::printf("%-44s %9.1f %9.1f %12.1f %13.1f %7zu%s\n", book.Path.c_str(), Median(book.Open), Median(book.Ready),
            Median(book.Results),
            Median(book.AfterWord), book.Listed,
            book.Failures ? (" (" + std::to_string(book.Failures) + " runs failed)").c_str() : "");
    }
    const BookFigures& first = books.front();
    for (size_t i = 1; i < books.size(); ++i) {
        std::printf("ratio %s / %s: results %.2f, after word %.2f\n", first.Path.c_str(), books[i].Path.c_str(),
            Median(first.Results) / std::max(Median(books[i].Results), 0.001),
            Median(first.AfterWord) / std::max(Median(books[i].AfterWord), 0.001));
        std::printf("ratio %s / %s: ready %.2f\n", first.Path.c_str(), books[i].Path.c_str(),
            Median(first.Ready) / std::max(Median(books[i].Ready), 0.001));
    }
    std::printf("(results: Ctrl+Shift+F to the pages listed, the word typed as soon as the field has the keyboard;\n"
                " open: to the field having it; ready: to the index read or built; after word: the word's last key\n"
                " to the pages listed, which the search field holds back 150 ms after the last change)\n");
    return 0;
}
