#include "RestrictionStore.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstdio>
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

RestrictionWriteError::RestrictionWriteError(const std::string& key, const std::string& reason)
    : std::runtime_error("The browser setting \"" + key + "\" could not be saved: " + reason)
    , m_key(key)
{
}

bool RestrictionStore::IsRestricted(const char* key) const
{
    try {
        return Read(key).value_or(0) == 1;
    } catch (const RestrictionReadError&) {
        return true;
    }
}

void WriteRestrictions(RestrictionStore& store, uint32_t value, const RestrictionOrder& order)
{
    for (const char* key : order)
        store.Write(key, value);
}

KeyFileRestrictionStore::KeyFileRestrictionStore(std::string path)
    : m_path(std::move(path))
{
}

// What tells a changed file from the one read last: a write replaces the
// file under a new inode, and any other change moves its times.
KeyFileRestrictionStore::FileStamp KeyFileRestrictionStore::StampOfFile() const
{
    struct stat info { };
    if (::lstat(m_path.c_str(), &info) != 0)
        return { errno, 0, 0, 0, 0, 0, 0 };
    return { 0, info.st_dev, info.st_ino, info.st_size, info.st_mode, info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec,
        info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec };
}

std::string KeyFileRestrictionStore::DefaultPath()
{
    std::unique_ptr<char, decltype(&g_free)> path(
        g_build_filename(g_get_user_config_dir(), "quire", "restrictions.ini", nullptr), g_free);
    return path.get();
}

void KeyFileRestrictionStore::Write(const char* key, uint32_t value)
{
    std::unique_ptr<char, decltype(&g_free)> folder(g_path_get_dirname(m_path.c_str()), g_free);
    if (g_mkdir_with_parents(folder.get(), 0700) != 0)
        throw RestrictionWriteError(key, std::string("cannot create the folder ") + folder.get());

    KeyFile file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file.get(), m_path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
        // A missing file is created and a garbled one written afresh: it holds
        // nothing but these values. A file we may not read is not replaced.
        bool unreadable = error->domain == G_FILE_ERROR && error->code != G_FILE_ERROR_NOENT;
        std::string message = TakeMessage(error);
        if (unreadable)
            throw RestrictionWriteError(key, message);
        file.reset(g_key_file_new());
    }
    g_key_file_set_uint64(file.get(), Group, key, value);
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
        throw RestrictionWriteError(key, TakeMessage(error));
}

std::optional<uint32_t> KeyFileRestrictionStore::Read(const char* key) const
{
    const Contents& contents = Current();
    if (!contents.Failure.empty())
        throw RestrictionReadError(contents.Failure);
    auto found = contents.Values.find(std::string_view(key));
    if (found == contents.Values.end())
        return std::nullopt;
    return found->second;
}

const KeyFileRestrictionStore::Contents& KeyFileRestrictionStore::Current() const
{
    FileStamp stamp = StampOfFile();
    if (m_contents && stamp == m_contentsStamp)
        return *m_contents;
    m_contents = ReadFile();
    m_contentsStamp = stamp;
    const std::string& failure = m_contents->Failure;
    if (!failure.empty() && failure != m_failureSaid)
        std::fprintf(stderr, "quire-viewer: %s; every browser restriction stays on\n", failure.c_str());
    m_failureSaid = failure;
    return *m_contents;
}

KeyFileRestrictionStore::Contents KeyFileRestrictionStore::ReadFile() const
{
    ++m_fileReads;
    Contents contents;
    gchar* text = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_test(m_path.c_str(), G_FILE_TEST_EXISTS) && !g_file_test(m_path.c_str(), G_FILE_TEST_IS_SYMLINK))
        return contents; // Missing: nothing was ever written, as on the first run; no feature is switched off.
    if (!g_file_test(m_path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        contents.Failure = "the browser restrictions in " + m_path + " cannot be read: it is not a file";
        return contents;
    }
    if (!g_file_get_contents(m_path.c_str(), &text, &length, &error)) {
        contents.Failure = "the browser restrictions in " + m_path + " cannot be read: " + TakeMessage(error);
        return contents;
    }
    KeyFile file(g_key_file_new());
    bool loaded = g_key_file_load_from_data(file.get(), text, length, G_KEY_FILE_NONE, &error);
    g_free(text);
    if (!loaded) {
        contents.Failure = "the browser restrictions in " + m_path + " are garbled: " + TakeMessage(error);
        return contents;
    }
    if (!g_key_file_has_group(file.get(), Group))
        return contents;
    std::unique_ptr<gchar*, decltype(&g_strfreev)> keys(
        g_key_file_get_keys(file.get(), Group, nullptr, nullptr), g_strfreev);
    for (gchar** key = keys.get(); key && *key; ++key) {
        guint64 value = g_key_file_get_uint64(file.get(), Group, *key, &error);
        if (error || value > UINT32_MAX) {
            std::unique_ptr<gchar, decltype(&g_free)> written(g_key_file_get_value(file.get(), Group, *key, nullptr), g_free);
            g_clear_error(&error);
            contents.Values.clear();
            contents.Failure = "the browser restrictions in " + m_path + " are garbled: " + *key + " is \""
                + (written ? written.get() : "") + "\", not a number";
            return contents;
        }
        contents.Values.emplace(*key, static_cast<uint32_t>(value));
    }
    return contents;
}

}
