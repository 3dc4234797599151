#pragma once

// The few ways the server's parts watch descriptors and time on the GLib
// main loop. Each part holds its own sources and drops them itself.

#include <glib-unix.h>
#include <glib.h>

namespace quire {

// A connection is a plain descriptor: GSocket's bookkeeping costs several
// system calls per connection, a fair share of answering a small page.
inline GSource* AttachDescriptorSource(int fd, GIOCondition condition, GUnixFDSourceFunc callback, gpointer data,
    GMainContext* context)
{
    GSource* source = g_unix_fd_source_new(fd, condition);
    g_source_set_callback(source, G_SOURCE_FUNC(callback), data, nullptr);
    g_source_attach(source, context);
    return source;
}

// Attaches a source made by the caller (idle, timeout) with its callback.
inline GSource* AttachSource(GSource* source, GSourceFunc callback, gpointer data, GMainContext* context)
{
    g_source_set_callback(source, callback, data, nullptr);
    g_source_attach(source, context);
    return source;
}

inline void DropSource(GSource*& source)
{
    if (!source)
        return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

}
