/*
 * Reads the arguments of `quire serve`, opens what they name and answers requests from a GLib main
 * loop until SIGINT or SIGTERM. The arguments become a ServeOptions, from which Serve fills a
 * Served with either a folder source or an opened book, plus the start page. The listener is
 * started before the URL is printed, because the port may have been picked at random. Wrong usage
 * leaves as UsageError, while a book that cannot be opened or a port that cannot be listened on is
 * reported on stderr and gives status 1.
 */
#include "ServeCommand.h"

#include "Book.h"
#include "BookError.h"
#include "BookOptionsFile.h"
#include "BookUrl.h"
#include "CodePage.h"
#include "CommandLine.h"
#include "FileSystem.h"
#include "FolderEntrySource.h"
#include "GivenBook.h"
#include "GlibOwners.h"
#include "PageServer.h"
#include "ProcessResources.h"
#include "Random.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>

namespace quire {

namespace {

constexpr char ServeUsage[] = "Usage: quire serve BOOK|SOURCE_DIR [--port N] [--open]\n"
                              "\n"
                              "Serves the pages of BOOK over HTTP on 127.0.0.1, as the viewer does, with no\n"
                              "window, so the book can be read in any web browser. Prints the start page's\n"
                              "URL as its first line and serves until interrupted (Ctrl-C, SIGTERM).\n"
                              "\n"
                              "Given a SOURCE_DIR, serves the folder as `quire pack` would make it into a\n"
                              "book: the same files under the same paths, the same answers, read afresh\n"
                              "at each request so an edited page shows at the next reload.\n"
                              "\n"
                              "  --port N   listen on port N (1 to 65535) instead of a random port from\n"
                              "             10000 to 29999\n"
                              "  --open     open the start page in the desktop's web browser\n"
                              "  --include-hidden, --exclude GLOB, --follow-links\n"
                              "             for a SOURCE_DIR: what goes in, as for quire pack\n"
                              "  -h, --help this text\n"
                              "  --version  the version of quire\n";

struct ServeOptions {
    std::string BookPath;
    std::optional<int> Port;
    // This one goes for books and folders alike; the three settings below it are read by
    // OpenFolder only.
    bool Open = false;
    bool IncludeHidden = false;
    bool FollowLinks = false;
    std::vector<std::string> Excludes;
};

// Index of the first entry whose path equals `path` regardless of case, or -1.
int FindBookPath(const FileTable& files, const std::string& path)
{
    // The scan runs once per start, from OpenFolder, so its linear cost is paid before serving
    // begins.
    for (size_t i = 0; i < files.Count(); ++i) {
        if (EqualsIgnoringCase(files.EntryPaths[i], path))
            return static_cast<int>(i);
    }
    return -1;
}

// Text that is no number fails in ParseDecimal, while a number such as 70000 gets through it and
// is refused by the range check. 0 is refused too, which sockets would take as a wish for any free
// port.
int ParsePort(const std::string& text)
{
    int port = 0;
    try {
        port = ParseDecimal(text);
    } catch (const NumberParseError&) {
        throw UsageError("--port takes a number from 1 to 65535, not '" + text + "'");
    }
    if (port < 1 || port > 65535)
        throw UsageError("--port takes a number from 1 to 65535, not " + text);
    return port;
}

// Lets exactly one book through. A second one is named in the error; no name and an empty name
// both leave BookPath empty and so end in the same question.
ServeOptions ParseServeArguments(const ParsedArguments& parsed)
{
    ServeOptions options;
    options.Open = parsed.Flag("--open");
    options.IncludeHidden = parsed.Flag("--include-hidden");
    options.FollowLinks = parsed.Flag("--follow-links");
    options.Excludes = parsed.All("--exclude");
    if (auto port = parsed.Option("--port"))
        options.Port = ParsePort(*port);
    if (parsed.Positional.size() > 1)
        throw UsageError("only one book can be served at a time; '" + parsed.Positional[1] + "' is one too many");
    if (!parsed.Positional.empty())
        options.BookPath = parsed.Positional[0];
    if (options.BookPath.empty())
        throw UsageError("which book? Name the book file or the source folder to serve");
    return options;
}

void Complain(const std::string& text)
{
    std::cerr << "quire serve: " << text << std::endl;
}

// GLib calls this from the main loop and not inside the signal handler, so it may use GLib freely.
// G_SOURCE_CONTINUE keeps the source attached until Serve resets it.
gboolean QuitOnSignal(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

// Opens the listener; a message naming what went wrong when it cannot.
bool StartServer(PageServer& server, const ServeOptions& options)
{
    // The random port reports trouble through the callback, a given port through ServerError;
    // either way the user gets a line from Complain and the caller gets false.
    if (!options.Port) {
        PseudoRandom generator;
        return server.StartOnRandomPort(generator, [](const std::string& title, const std::string& text) {
            Complain(title + ": " + text);
        });
    }
    try {
        server.SetPort(*options.Port);
        server.SetActive(true);
        return true;
    } catch (const ServerError& error) {
        Complain(error.what());
        return false;
    }
}

// What is served: a book file, or a source folder as its book would be.
struct Served {
    Book OpenedBook;
    // Null for a book file: Serve chooses what the page server is built on by this pointer.
    std::unique_ptr<FolderEntrySource> Folder;
    std::string StartPage;
};

// A bad --exclude throws UsageError from RulesForFolder, before the folder is walked. The start
// page is /index.html unless the folder's options file has a start-page value.
void OpenFolder(const ServeOptions& options, Served& served)
{
    const std::string& root = options.BookPath;
    SourceWalkOptions walkOptions;
    walkOptions.Rules = RulesForFolder(root, options.IncludeHidden, options.Excludes);
    walkOptions.FollowLinksOutside = options.FollowLinks;
    served.Folder = std::make_unique<FolderEntrySource>(root, walkOptions);
    served.StartPage = "/index.html";
    if (auto bookFile = ReadBookOptionsFile(root)) {
        if (auto start = bookFile->Values.find("start-page"); start != bookFile->Values.end())
            served.StartPage = start->second;
    }
    // A start page without a file is only noted, and serving goes on. Case is ignored, so
    // /Index.html matches an entry /index.html.
    if (FindBookPath(served.Folder->Files(), served.StartPage) < 0)
        Complain("note: the start page " + served.StartPage + " names no file of " + root);
}

// The book's start page is taken as Windows-1252 and kept as UTF-8 from here on: the single byte
// E9 becomes the two bytes C3 A9.
void OpenBookFile(const std::string& path, Served& served)
{
    served.OpenedBook = OpenGivenBook(path);
    served.StartPage = Windows1252ToUtf8(served.OpenedBook.Options.StartPage());
}

// The browser the desktop chose, through GIO: no shell sees the address.
void OpenInBrowser(const std::string& url)
{
    OwnedError error;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.Out()))
        Complain("cannot open " + url + " in a web browser: " + (error ? error.Message() : "no browser is set up"));
}

int Serve(const ServeOptions& options)
{
    Served served;
    try {
        if (IsFolder(options.BookPath))
            OpenFolder(options, served);
        else
            OpenBookFile(options.BookPath, served);
    } catch (const UsageError&) {
        // Passed on untouched, so that the handler below cannot turn a usage mistake into an
        // ordinary failure with status 1.
        throw;
    } catch (const std::runtime_error& error) {
        Complain(error.what());
        return 1;
    }

    // This process serves from here on: every connection costs a
    // descriptor, and the answers' memory goes back to the system in bulk.
    RaiseDescriptorLimit();
    // Declared after served, so it is destroyed before the book or folder it was built on.
    std::unique_ptr<PageServer> owned = served.Folder ? std::make_unique<PageServer>(*served.Folder)
                                                      : std::make_unique<PageServer>(served.OpenedBook);
    PageServer& server = *owned;
    server.OnMemoryFreed = ReturnFreedMemory;
    if (!StartServer(server, options))
        return 1;

    OwnedMainLoop loop(g_main_loop_new(nullptr, FALSE));
    // Any browser may send a request in several pieces, and several requests
    // on one connection.
    server.SetRequestRule(PageServer::RequestRule::WholeRequest);
    server.SetPreviewAnswers({ served.StartPage });
    server.OnAnswerFailed = [](const std::string& text) { Complain("a request could not be answered: " + text); };
    // Both signals are hooked up before the URL is printed, so a program that reads the URL and
    // sends SIGTERM at once still gets an orderly stop.
    OwnedSource interrupt = OwnedSource::Attach(g_unix_signal_source_new(SIGINT), QuitOnSignal, loop.Get());
    OwnedSource terminate = OwnedSource::Attach(g_unix_signal_source_new(SIGTERM), QuitOnSignal, loop.Get());

    std::string url = BookUrl(server.Port(), served.StartPage);
    // std::endl flushes, so a program reading through a pipe gets the URL now and not when the
    // process ends.
    std::cout << url << std::endl;
    if (options.Open)
        OpenInBrowser(url);
    g_main_loop_run(loop.Get());

    // The sources carry a bare pointer to the loop, so they are detached while it still exists.
    interrupt.Reset();
    terminate.Reset();
    server.SetActive(false);
    return 0;
}

}

int RunServeCommand(const std::vector<std::string>& args)
{
    OptionNames names;
    names.Valued = { "--port" };
    names.Flags = { "--open", "--include-hidden", "--follow-links" };
    names.Repeatable = { "--exclude" };
    auto parsed = ParseArguments(args, names);
    // Answered before the arguments are judged, so `quire serve --help` needs no BOOK.
    if (AnswerHelpOrVersion(parsed, ServeUsage))
        return 0;
    return Serve(ParseServeArguments(parsed));
}

}
