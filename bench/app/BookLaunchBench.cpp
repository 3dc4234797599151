// How long a book takes from its start as a program to its window on the
// screen, started three ways, alternately, in one run:
//
//   - the compact book itself: its launcher unpacks the viewer and runs it;
//   - the installed viewer on the same compact book (`quire-viewer BOOK`);
//   - the plain book of the same folder, whose front is the viewer itself.
//
//   book_launch_bench COMPACT_BOOK PLAIN_BOOK VIEWER [RUNS]
//
// Run under X (xvfb-run -a). The books should open their start page at once
// (--splash Default), so the first window mapped is the main window. From
// the window on, all three run the same viewer code on the same archive.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

long WindowPid(Display* display, Window window)
{
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data && count == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// Milliseconds from the spawn to the first window the process maps; a
// negative number when none came within a minute.
double TimeToWindow(Display* display, const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    XSync(display, True);
    Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "book_launch_bench: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    double shown = -1;
    while (shown < 0 && Clock::now() - start < std::chrono::seconds(60)) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && WindowPid(display, event.xmap.window) == pid)
                shown = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        if (shown < 0) {
            pollfd connection { ConnectionNumber(display), POLLIN, 0 };
            poll(&connection, 1, 50);
        }
    }
    // A viewer held by a message box (a port already taken, say) is ended the hard way.
    kill(pid, SIGTERM);
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 50) {
        if (waited == 10000)
            kill(pid, SIGKILL);
        usleep(50000);
    }
    return shown;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: book_launch_bench COMPACT_BOOK PLAIN_BOOK VIEWER [RUNS]\n", stderr);
        return 2;
    }
    int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 21;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("book_launch_bench: no X display; run under xvfb-run -a\n", stderr);
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    struct Way {
        const char* Name;
        std::vector<std::string> Command;
        std::vector<double> Times;
    } ways[] = {
        { "compact book, started itself (launcher)", { argv[1] }, {} },
        { "compact book, quire-viewer BOOK", { argv[3], "--", argv[1] }, {} },
        { "plain book, started itself", { argv[2] }, {} },
    };
    // One start of each first, for the file cache.
    for (auto& way : ways)
        TimeToWindow(display, way.Command);
    for (int run = 0; run < runs; ++run) {
        for (auto& way : ways) {
            double time = TimeToWindow(display, way.Command);
            if (time < 0) {
                std::fprintf(stderr, "book_launch_bench: %s showed no window\n", way.Name);
                return 1;
            }
            way.Times.push_back(time);
        }
    }
    std::printf("start to window mapped, medians of %d runs:\n", runs);
    for (const auto& way : ways)
        std::printf("  %-42s %8.1f ms\n", way.Name, Median(way.Times));
    double launched = Median(ways[0].Times);
    std::printf("ratio launcher / quire-viewer BOOK: %.3f\n", launched / Median(ways[1].Times));
    std::printf("ratio launcher / plain book:        %.3f\n", launched / Median(ways[2].Times));
    XCloseDisplay(display);
    return 0;
}
