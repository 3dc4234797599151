#pragma once

#include <glib.h>

#include <concepts>
#include <string>
#include <utility>

namespace quire {

// The owner of one thing GLib hands over with "free with ...": a text, an
// error, a list, a key file, a block of bytes. Free runs once, when the owner
// goes or is reset; a list's cells are freed, not what they point to.
//
//     OwnedText path(g_build_filename(folder, name, nullptr));
//     OwnedError error;
//     if (!g_key_file_load_from_file(file.Get(), path.Get(), G_KEY_FILE_NONE, error.Out()))
//         Complain(error.Message());
template<typename T, auto Free>
class GOwned {
public:
    GOwned() = default;
    explicit GOwned(T* owned) : m_owned(owned) { }
    ~GOwned() { Reset(); }
    GOwned(const GOwned&) = delete;
    GOwned& operator=(const GOwned&) = delete;
    GOwned(GOwned&& other) noexcept : m_owned(other.Release()) { }
    GOwned& operator=(GOwned&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }

    T* Get() const { return m_owned; }
    T* operator->() const { return m_owned; }
    explicit operator bool() const { return m_owned != nullptr; }

    // Gives the thing up to the caller, who frees it.
    T* Release() { return std::exchange(m_owned, nullptr); }
    void Reset(T* owned = nullptr)
    {
        if (T* old = std::exchange(m_owned, owned))
            Free(old);
    }
    // For a function that hands its result back through a pointer argument
    // (GError**, gchar**): whatever was held before is freed first.
    T** Out()
    {
        Reset();
        return &m_owned;
    }

    // A text as a string; empty when there is none.
    std::string String() const
        requires std::same_as<T, gchar>
    {
        return m_owned ? std::string(m_owned) : std::string();
    }
    // An error's message; empty when there is no error.
    const char* Message() const
        requires std::same_as<T, GError>
    {
        return m_owned ? m_owned->message : "";
    }

private:
    T* m_owned = nullptr;
};

using OwnedText = GOwned<gchar, g_free>;
// A NULL-ended array of texts (g_strsplit, g_key_file_get_keys, g_get_environ).
using OwnedStrv = GOwned<gchar*, g_strfreev>;
using OwnedError = GOwned<GError, g_error_free>;
using OwnedList = GOwned<GList, g_list_free>;
using OwnedSList = GOwned<GSList, g_slist_free>;
using OwnedKeyFile = GOwned<GKeyFile, g_key_file_unref>;
using OwnedBytes = GOwned<GBytes, g_bytes_unref>;
using OwnedUri = GOwned<GUri, g_uri_unref>;
using OwnedMainLoop = GOwned<GMainLoop, g_main_loop_unref>;

// A main-loop source (a timeout, an idle call, a descriptor or signal watch)
// held by its pointer: destroyed, so its callback runs no more, and released
// when the owner goes. A source that ended itself (its callback returned
// G_SOURCE_REMOVE) needs no word from its callback: destroying it again does
// nothing, and no id that the main loop may since have given to another
// source is ever removed.
class OwnedSource {
public:
    OwnedSource() = default;
    ~OwnedSource() { Reset(); }
    OwnedSource(const OwnedSource&) = delete;
    OwnedSource& operator=(const OwnedSource&) = delete;
    OwnedSource(OwnedSource&& other) noexcept : m_source(std::exchange(other.m_source, nullptr)) { }
    OwnedSource& operator=(OwnedSource&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_source = std::exchange(other.m_source, nullptr);
        }
        return *this;
    }

    // Takes a source just made (the reference its *_source_new gave) and
    // attaches it to the default main context with the callback; a null
    // callback leaves the one the caller set.
    static OwnedSource Attach(GSource* made, GSourceFunc callback = nullptr, gpointer data = nullptr)
    {
        return Attach(made, callback, data, nullptr);
    }
    // The same on another thread's main context (the page server's own).
    static OwnedSource Attach(GSource* made, GSourceFunc callback, gpointer data, GMainContext* context)
    {
        OwnedSource owned;
        owned.m_source = made;
        if (callback)
            g_source_set_callback(made, callback, data, nullptr);
        g_source_attach(made, context);
        return owned;
    }
    // As g_timeout_add and g_idle_add, at their priorities.
    static OwnedSource Timeout(guint intervalMs, GSourceFunc callback, gpointer data)
    {
        return Attach(g_timeout_source_new(intervalMs), callback, data);
    }
    static OwnedSource Idle(GSourceFunc callback, gpointer data)
    {
        return Attach(g_idle_source_new(), callback, data);
    }

    GSource* Get() const { return m_source; }
    explicit operator bool() const { return m_source != nullptr; }
    // Attached and not yet ended.
    bool Active() const { return m_source && !g_source_is_destroyed(m_source); }
    void Reset()
    {
        if (GSource* source = std::exchange(m_source, nullptr)) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    }

private:
    GSource* m_source = nullptr;
};

}
