/*
 * Works out which book the viewer was started on and tells the reader when a named file is not
 * one. ParseViewerArguments takes the name from the command line, NotABookReason tries to open
 * that file, and ShowNotABook puts the reason in a dialog. An empty string means "no fault" from
 * NotABookReason, but "the program's own file" in BookArgument.
 */
#include "BookArgument.h"

#include "Book.h"
#include "GlibOwners.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <exception>

namespace quire {

std::optional<BookArgument> ParseViewerArguments(int argc, char** argv, std::string& problem)
{
    int first = 1;
    if (first < argc && std::string(argv[first]) == "--")
        ++first;
    // Counted after the optional "--": with "-- a b" argc is 4 and first is 2, so the message says
    // 2 files.
    if (argc - first > 1) {
        problem = "give one book to open, not " + std::to_string(argc - first) + " files";
        return std::nullopt;
    }
    BookArgument argument;
    if (first < argc)
        argument.NamedFile = argv[first];
    // An empty NamedFile stands for the program itself, so an empty name given on purpose must be
    // refused here.
    if (first < argc && argument.NamedFile.empty()) {
        problem = "the book's file name is empty";
        return std::nullopt;
    }
    return argument;
}

std::string NotABookReason(const std::string& path)
{
    try {
        // The same reading start-up does; a book without an archive shows as
        // an empty window when it is the program itself, but a named file
        // without one is simply not a book.
        Book book = OpenBook(path);
        if (!book.ArchiveFound)
            return path + " is not a Quire book: it holds no book archive";
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

namespace {

constexpr const char* NotABookTitle = "Not a Quire book";
constexpr const char* NotABookHeadline = "This file cannot be opened as a Quire book.";

gboolean CloseOnSignal(gpointer dialog)
{
    // Answering the dialog ends gtk_dialog_run, and control returns to ShowNotABook.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
    return G_SOURCE_CONTINUE;
}

}

void ShowNotABook(const std::string& reason)
{
    std::fprintf(stderr, "quire-viewer: %s\n", reason.c_str());
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
        NotABookHeadline);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), NotABookTitle);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // Ended from outside, the program still leaves with its failure status.
    {
        // The watches hold the bare dialog pointer, so their block closes before the dialog is
        // destroyed.
        OwnedSource watches[] = {
            OwnedSource::Attach(g_unix_signal_source_new(SIGTERM), &CloseOnSignal, dialog),
            OwnedSource::Attach(g_unix_signal_source_new(SIGINT), &CloseOnSignal, dialog),
            OwnedSource::Attach(g_unix_signal_source_new(SIGHUP), &CloseOnSignal, dialog),
        };
        gtk_dialog_run(GTK_DIALOG(dialog));
    }
    gtk_widget_destroy(dialog);
}

}
