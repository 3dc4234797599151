#include "RestrictionStore.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <memory>

namespace quire {

namespace {

constexpr const char* Group = "Restrictions";

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

std::string TakeMessage(GError* error)
{
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

}

RestrictionWriteError::RestrictionWriteError(const std::string& valueName, const std::string& reason)
    : std::runtime_error("The browser setting \"" + valueName + "\" could not be saved: " + reason)
    , m_valueName(valueName)
{
}

void WriteRestrictions(RestrictionStore& store, uint32_t value, const RestrictionOrder& order)
{
    for (const char* name : order)
        store.WriteValue(name, value);
}

KeyFileRestrictionStore::KeyFileRestrictionStore(std::string path)
    : m_path(std::move(path))
{
}

std::string KeyFileRestrictionStore::DefaultPath()
{
    std::unique_ptr<char, decltype(&g_free)> path(
        g_build_filename(g_get_user_config_dir(), "quire", "restrictions.ini", nullptr), g_free);
    return path.get();
}

void KeyFileRestrictionStore::WriteValue(const char* name, uint32_t value)
{
    std::unique_ptr<char, decltype(&g_free)> folder(g_path_get_dirname(m_path.c_str()), g_free);
    if (g_mkdir_with_parents(folder.get(), 0700) != 0)
        throw RestrictionWriteError(name, std::string("cannot create the folder ") + folder.get());

    KeyFile file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file.get(), m_path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
        // A missing file is created and a garbled one written afresh: it holds
        // nothing but these values. A file we may not read is not replaced.
        bool unreadable = error->domain == G_FILE_ERROR && error->code != G_FILE_ERROR_NOENT;
        std::string message = TakeMessage(error);
        if (unreadable)
            throw RestrictionWriteError(name, message);
        file.reset(g_key_file_new());
    }
    g_key_file_set_uint64(file.get(), Group, name, value);
    gsize length = 0;
    std::unique_ptr<char, decltype(&g_free)> text(g_key_file_to_data(file.get(), &length, nullptr), g_free);
    // Replaced whole through a renamed temporary file, so another book
    // reading or writing the file at the same moment sees the old values or
    // the new, never half a file; but not flushed to the disk: the values are
    // written again at every activation, and waiting for the disk for each
    // of the five values kept the main loop, and the page server on it,
    // waiting for tens of milliseconds.
    error = nullptr;
    if (!g_file_set_contents_full(m_path.c_str(), text.get(), static_cast<gssize>(length),
            G_FILE_SET_CONTENTS_CONSISTENT, 0666, &error))
        throw RestrictionWriteError(name, TakeMessage(error));
}

std::optional<uint32_t> KeyFileRestrictionStore::ReadValue(const char* name) const
{
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), m_path.c_str(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    GError* error = nullptr;
    guint64 value = g_key_file_get_uint64(file.get(), Group, name, &error);
    if (error) {
        g_clear_error(&error);
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}
