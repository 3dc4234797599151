#include "ServeCommand.h"

#include "Book.h"
#include "BookError.h"
#include "CodePage.h"
#include "CommandLine.h"
#include "PageServer.h"
#include "Random.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>

namespace quire {

namespace {

constexpr char ServeUsage[] = "usage: quire serve BOOK [--port N]\n"
                              "\n"
                              "Serves the pages of BOOK over HTTP on 127.0.0.1, as the viewer does, with no\n"
                              "window, so the book can be read in any web browser. Prints the start page's\n"
                              "URL as its first line and serves until interrupted (Ctrl-C, SIGTERM).\n"
                              "\n"
                              "  --port N   listen on port N (1 to 65535) instead of a random port from\n"
                              "             10000 to 29999\n"
                              "  --help     show this text\n";

struct ServeOptions {
    std::string BookPath;
    std::optional<int> Port;
    bool Help = false;
};

int ParsePort(const std::string& text)
{
    int port = 0;
    try {
        port = StrToInt(text);
    } catch (const ConversionError&) {
        throw UsageError("--port takes a number from 1 to 65535, not '" + text + "'");
    }
    if (port < 1 || port > 65535)
        throw UsageError("--port takes a number from 1 to 65535, not " + text);
    return port;
}

ServeOptions ParseServeArguments(const std::vector<std::string>& args)
{
    auto parsed = ParseArguments(args, { "--port" }, { "-h", "--help" });
    ServeOptions options;
    options.Help = parsed.Flag("-h") || parsed.Flag("--help");
    if (auto port = parsed.Option("--port"))
        options.Port = ParsePort(*port);
    if (parsed.Positional.size() > 1)
        throw UsageError("only one book can be served at a time; '" + parsed.Positional[1] + "' is one too many");
    if (!parsed.Positional.empty())
        options.BookPath = parsed.Positional[0];
    if (!options.Help && options.BookPath.empty())
        throw UsageError("which book? Name the book file to serve");
    return options;
}

void Complain(const std::string& text)
{
    std::cerr << "quire serve: " << text << std::endl;
}

gboolean QuitOnSignal(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

// Opens the listener; a message naming what went wrong when it cannot.
bool StartServer(PageServer& server, const ServeOptions& options)
{
    if (!options.Port) {
        PseudoRandom generator;
        return server.StartOnRandomPort(generator, [](const std::string& text, const std::string& caption) {
            Complain(caption + ": " + text);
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

int Serve(const ServeOptions& options)
{
    Book book;
    try {
        book = OpenBook(options.BookPath);
    } catch (const BookError& error) {
        Complain(error.what());
        return 1;
    }
    if (!book.ArchiveFound) {
        Complain(options.BookPath + " is not a book: it holds no book archive");
        return 1;
    }

    PageServer server(book);
    if (!StartServer(server, options))
        return 1;

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // No window could switch the server on again, so a peer sending a byte or
    // three loses its own connection only; every other answer goes on.
    server.SetShortReadRule(PageServer::ShortReadRule::CloseConnection);
    server.OnAnswerFailed = [](const std::string& text) { Complain("a request could not be answered: " + text); };
    guint interrupt = g_unix_signal_add(SIGINT, QuitOnSignal, loop);
    guint terminate = g_unix_signal_add(SIGTERM, QuitOnSignal, loop);

    std::cout << "http://127.0.0.1:" << server.Port() << Windows1252ToUtf8(book.Options.StartPage()) << std::endl;
    g_main_loop_run(loop);

    g_source_remove(interrupt);
    g_source_remove(terminate);
    server.SetActive(false);
    g_main_loop_unref(loop);
    return 0;
}

}

int RunServeCommand(const std::vector<std::string>& args)
{
    ServeOptions options;
    try {
        options = ParseServeArguments(args);
    } catch (const UsageError& error) {
        Complain(error.what());
        std::cerr << ServeUsage;
        return 2;
    }
    if (options.Help) {
        std::cout << ServeUsage;
        return 0;
    }
    return Serve(options);
}

}
