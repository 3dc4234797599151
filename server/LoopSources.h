#pragma once

// The few ways the server's parts watch descriptors and time on their own
// GLib main context. Each part owns its sources; resetting one stops it.

#include "GlibOwners.h"

#include <glib-unix.h>
#include <glib.h>

namespace quire {

// A connection is a plain descriptor: GSocket's bookkeeping costs several
// system calls per connection, a fair share of answering a small page.
inline OwnedSource AttachDescriptorSource(int fd, GIOCondition condition, GUnixFDSourceFunc callback, gpointer data,
    GMainContext* context)
{
    return OwnedSource::Attach(g_unix_fd_source_new(fd, condition), G_SOURCE_FUNC(callback), data, context);
}

// Attaches a source made by the caller (idle, timeout) with its callback.
inline OwnedSource AttachSource(GSource* made, GSourceFunc callback, gpointer data, GMainContext* context)
{
    return OwnedSource::Attach(made, callback, data, context);
}

}
