#include "RestrictionStore.h"

#include "GlibOwners.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstdio>

namespace quire {

namespace {

constexpr const char* Group = "Restrictions";

std::string MessageOf(const OwnedError& error)
{
    return error ? error.Message() : "unknown error";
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
    OwnedText path(g_build_filename(g_get_user_config_dir(), "quire", "restrictions.ini", nullptr));
    return path.Get();
}

void KeyFileRestrictionStore::Write(const char* key, uint32_t value)
{
    OwnedText folder(g_path_get_dirname(m_path.c_str()));
    if (g_mkdir_with_parents(folder.Get(), 0700) != 0)
        throw RestrictionWriteError(key, std::string("cannot create the folder ") + folder.Get());

    OwnedKeyFile file(g_key_file_new());
    OwnedError error;
    if (!g_key_file_load_from_file(file.Get(), m_path.c_str(), G_KEY_FILE_KEEP_COMMENTS, error.Out())) {
        // A missing file is created and a garbled one written afresh: it holds
        // nothing but these values. A file we may not read is not replaced.
        bool unreadable = error->domain == G_FILE_ERROR && error->code != G_FILE_ERROR_NOENT;
        if (unreadable)
            throw RestrictionWriteError(key, MessageOf(error));
        file.Reset(g_key_file_new());
    }
    g_key_file_set_uint64(file.Get(), Group, key, value);
    gsize length = 0;
    OwnedText text(g_key_file_to_data(file.Get(), &length, nullptr));
    // Replaced whole through a renamed temporary file, so another book
    // reading or writing the file at the same moment sees the old values or
    // the new, never half a file; but not flushed to the disk: the values are
    // written again at every activation, and waiting for the disk for each
    // of the five values kept the main loop, and the page server on it,
    // waiting for tens of milliseconds.
    if (!g_file_set_contents_full(m_path.c_str(), text.Get(), static_cast<gssize>(length),
            G_FILE_SET_CONTENTS_CONSISTENT, 0666, error.Out()))
        throw RestrictionWriteError(key, MessageOf(error));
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
    OwnedText text;
    gsize length = 0;
    OwnedError error;
    if (!g_file_test(m_path.c_str(), G_FILE_TEST_EXISTS) && !g_file_test(m_path.c_str(), G_FILE_TEST_IS_SYMLINK))
        return contents; // Missing: nothing was ever written, as on the first run; no feature is switched off.
    if (!g_file_test(m_path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        contents.Failure = "the browser restrictions in " + m_path + " cannot be read: it is not a file";
        return contents;
    }
    if (!g_file_get_contents(m_path.c_str(), text.Out(), &length, error.Out())) {
        contents.Failure = "the browser restrictions in " + m_path + " cannot be read: " + MessageOf(error);
        return contents;
    }
    OwnedKeyFile file(g_key_file_new());
    bool loaded = g_key_file_load_from_data(file.Get(), text.Get(), length, G_KEY_FILE_NONE, error.Out());
    text.Reset();
    if (!loaded) {
        contents.Failure = "the browser restrictions in " + m_path + " are garbled: " + MessageOf(error);
        return contents;
    }
    if (!g_key_file_has_group(file.Get(), Group))
        return contents;
    OwnedStrv keys(g_key_file_get_keys(file.Get(), Group, nullptr, nullptr));
    for (gchar** key = keys.Get(); key && *key; ++key) {
        guint64 value = g_key_file_get_uint64(file.Get(), Group, *key, error.Out());
        if (error || value > UINT32_MAX) {
            OwnedText written(g_key_file_get_value(file.Get(), Group, *key, nullptr));
            contents.Values.clear();
            contents.Failure = "the browser restrictions in " + m_path + " are garbled: " + *key + " is \""
                + written.String() + "\", not a number";
            return contents;
        }
        contents.Values.emplace(*key, static_cast<uint32_t>(value));
    }
    return contents;
}

}
