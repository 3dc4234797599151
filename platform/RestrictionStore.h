#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace quire {

// The five browser features the viewer switches off while it is active, by
// their keys in the store: 1 switches a feature off, 0 leaves it on. The keys
// keep the names every book has written, since books of every version share the file.
inline constexpr const char* ContextMenuKey = "NoBrowserContextMenu";
inline constexpr const char* NewWindowKey = "NoFileNew";
inline constexpr const char* DownloadKey = "NoBrowserSaveAs";
inline constexpr const char* DownloadFolderKey = "NoSelectDownloadDir";
inline constexpr const char* FullScreenKey = "NoTheaterMode";

using RestrictionOrder = std::array<const char*, 5>;
// The order of activation and of every way out.
inline constexpr RestrictionOrder ActivationOrder = { ContextMenuKey, NewWindowKey, DownloadKey,
    DownloadFolderKey, FullScreenKey };
// Deactivation writes the save value before the new-window value.
inline constexpr RestrictionOrder DeactivationOrder = { ContextMenuKey, DownloadKey, NewWindowKey,
    DownloadFolderKey, FullScreenKey };

// A value that could not be written; the message names it.
class RestrictionWriteError : public std::runtime_error {
public:
    RestrictionWriteError(const std::string& key, const std::string& reason);
    const std::string& Key() const { return m_key; }

private:
    std::string m_key;
};

// A store that exists but cannot be read, or holds something other than the
// values; the message says what is wrong.
class RestrictionReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the restriction values live. Shared by every book the same user runs.
class RestrictionStore {
public:
    virtual ~RestrictionStore() = default;
    // Creates the store when it is missing. Throws RestrictionWriteError.
    virtual void Write(const char* key, uint32_t value) = 0;
    // Empty when the store or the value does not exist (nothing was written
    // yet: the feature is on). Throws RestrictionReadError.
    virtual std::optional<uint32_t> Read(const char* key) const = 0;

    // True when the value is 1: the feature is switched off. A store that
    // cannot be read switches every feature off: what it would have said is
    // unknown, and it may well be 1.
    bool IsRestricted(const char* key) const;
};

// Writes value to the five names in the given order; the first failure stops
// the write and is thrown, naming the value.
void WriteRestrictions(RestrictionStore&, uint32_t value, const RestrictionOrder&);

// The per-user key file $XDG_CONFIG_HOME/quire/restrictions.ini, group
// [Restrictions]. Each value is written through to the file at once, so a
// failure names the value it happened at and what came before it is kept.
// Reads come from the copy read last: the file is read again only after it
// changed (its inode, size or times moved: one stat, for another book's
// writes too), not at every click and key. A file that cannot be read or is
// garbled is said once on standard error, until it changes.
class KeyFileRestrictionStore : public RestrictionStore {
public:
    explicit KeyFileRestrictionStore(std::string path = DefaultPath());
    static std::string DefaultPath();

    void Write(const char* key, uint32_t value) override;
    std::optional<uint32_t> Read(const char* key) const override;
    const std::string& Path() const { return m_path; }
    // How many times the file was read: for tests.
    size_t FileReads() const { return m_fileReads; }

private:
    struct Contents {
        std::map<std::string, uint32_t, std::less<>> Values;
        // Empty when the file was read (or is missing); what is wrong otherwise.
        std::string Failure;
    };
    struct FileStamp {
        int Missing = 0; // the error of looking, 0 when the file is there
        uint64_t Device = 0;
        uint64_t Inode = 0;
        int64_t Size = 0;
        uint32_t Mode = 0;
        int64_t Modified = 0;
        int64_t Changed = 0;
        bool operator==(const FileStamp&) const = default;
    };
    const Contents& Current() const;
    Contents ReadFile() const;
    FileStamp StampOfFile() const;

    std::string m_path;
    mutable std::optional<Contents> m_contents;
    mutable FileStamp m_contentsStamp;
    mutable std::string m_failureSaid;
    mutable size_t m_fileReads = 0;
};

}
