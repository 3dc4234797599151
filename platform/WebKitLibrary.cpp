/*
 * Opens the web engine with dlopen, fills a table with its functions and shows a dialog for the
 * case that this fails. The first call of LoadWebEngine or WebKit does the loading, and both
 * answer from the same stored result. After a failed load WebKit throws, while LoadWebEngine
 * returns false with the text that ShowWebEngineMissing takes.
 */
#include "WebKitLibrary.h"

#include "GlibOwners.h"
#include "SignalConnection.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <dlfcn.h>

namespace quire {

namespace {

// Table may be only partly filled while Loaded is false, so Loaded has to be checked before an
// entry is called.
struct LoadResult {
    WebKitLibrary Table;
    bool Loaded = false;
    std::string WhatIsMissing;
};

template<typename Function>
bool LookUp(void* library, const char* symbolName, Function& entry, std::string& whatIsMissing)
{
    void* symbol = dlsym(library, symbolName);
    if (!symbol) {
        whatIsMissing = std::string(symbolName) + " in " + WebEngineLibraryName();
        return false;
    }
    entry = reinterpret_cast<Function>(symbol);
    return true;
}

LoadResult Load()
{
    LoadResult result;
    std::string libraryName = WebEngineLibraryName();
    // Kept open for the life of the program: the engine's objects live until its end.
    void* library = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror can return null, and then the library name stands in as the reason.
        const char* reason = dlerror();
        result.WhatIsMissing = reason ? reason : libraryName;
        return result;
    }
    bool complete = true;
// For web_view_new this looks up webkit_web_view_new and stores it in Table.web_view_new. After
// the first failure && skips the remaining lookups, so WhatIsMissing names the first missing
// function in list order.
#define QUIRE_WEBKIT_LOOK_UP(name)                                                                                     \
    complete = complete && LookUp(library, "webkit_" #name, result.Table.name, result.WhatIsMissing);
    QUIRE_WEBKIT_FUNCTIONS(QUIRE_WEBKIT_LOOK_UP)
#undef QUIRE_WEBKIT_LOOK_UP
    result.Loaded = complete;
    return result;
}

const LoadResult& Loaded()
{
    // A function-local static is initialised once, even with several threads calling; a failure is
    // kept too and not retried.
    static const LoadResult result = Load();
    return result;
}

}

std::string WebEngineLibraryName()
{
    const char* chosen = std::getenv("QUIRE_WEB_ENGINE_LIBRARY");
    // An empty variable counts as unset.
    return chosen && *chosen ? chosen : "libwebkit2gtk-4.1.so.0";
}

bool LoadWebEngine(std::string& whatIsMissing)
{
    const LoadResult& result = Loaded();
    whatIsMissing = result.WhatIsMissing;
    return result.Loaded;
}

const WebKitLibrary& WebKit()
{
    const LoadResult& result = Loaded();
    if (!result.Loaded)
        throw std::runtime_error("the web engine WebKitGTK 4.1 cannot be loaded: " + result.WhatIsMissing);
    return result.Table;
}

namespace {
constexpr const char* MissingTitle = "WebKitGTK 4.1 is missing";
constexpr const char* MissingHeadline = "This book shows its pages with WebKitGTK 4.1, which could not be loaded.";
}

std::string WebEngineMissingMessage(const std::string& whatIsMissing)
{
    return "Install or update the package libwebkit2gtk-4.1-0 (Debian, Ubuntu) or webkit2gtk4.1 (Fedora), "
           "then open the book again.\n\nNot found: "
        + whatIsMissing;
}

namespace {

// An end signal (the session ending, kill) answers the message as its Close
// button does, so the viewer ends the same way, with its failure status.
gboolean CloseOnEndSignal(gpointer dialog)
{
    // The response ends gtk_dialog_run, which then returns to ShowWebEngineMissing for the
    // cleanup.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    return G_SOURCE_CONTINUE;
}

}

void ShowWebEngineMissing(const std::string& whatIsMissing)
{
    std::string details = WebEngineMissingMessage(whatIsMissing);
    std::fprintf(stderr, "quire-viewer: %s\n%s\n", MissingHeadline, details.c_str());
    // The text goes in through "%s", so a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
        MissingHeadline);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", details.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), MissingTitle);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    std::vector<OwnedSource> endSignals;
    // These sources are dispatched from the main loop that gtk_dialog_run runs, not inside a
    // signal handler, so the callback may call GTK.
    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP })
        endSignals.push_back(
            OwnedSource::Attach(g_unix_signal_source_new(signalNumber), GuardedCallback<&CloseOnEndSignal>, dialog));
    gtk_dialog_run(GTK_DIALOG(dialog));
    // The sources carry the bare dialog pointer, so they go before the dialog is destroyed.
    endSignals.clear();
    gtk_widget_destroy(dialog);
}

}
