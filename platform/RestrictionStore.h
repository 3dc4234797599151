#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace quire {

// The five browser features the viewer switches off while it is active.
// 1 switches a feature off, 0 leaves it on.
inline constexpr const char* NoBrowserContextMenu = "NoBrowserContextMenu";
inline constexpr const char* NoFileNew = "NoFileNew";
inline constexpr const char* NoBrowserSaveAs = "NoBrowserSaveAs";
inline constexpr const char* NoSelectDownloadDir = "NoSelectDownloadDir";
inline constexpr const char* NoTheaterMode = "NoTheaterMode";

using RestrictionOrder = std::array<const char*, 5>;
// The order of activation and of every way out.
inline constexpr RestrictionOrder ActivationOrder = { NoBrowserContextMenu, NoFileNew, NoBrowserSaveAs,
    NoSelectDownloadDir, NoTheaterMode };
// Deactivation writes the save value before the new-window value.
inline constexpr RestrictionOrder DeactivationOrder = { NoBrowserContextMenu, NoBrowserSaveAs, NoFileNew,
    NoSelectDownloadDir, NoTheaterMode };

// A value that could not be written; the message names it.
class RestrictionWriteError : public std::runtime_error {
public:
    RestrictionWriteError(const std::string& valueName, const std::string& reason);
    const std::string& ValueName() const { return m_valueName; }

private:
    std::string m_valueName;
};

// Where the restriction values live. Shared by every book the same user runs.
class RestrictionStore {
public:
    virtual ~RestrictionStore() = default;
    // Creates the store when it is missing. Throws RestrictionWriteError.
    virtual void WriteValue(const char* name, uint32_t value) = 0;
    // Empty when the store or the value does not exist or cannot be read.
    virtual std::optional<uint32_t> ReadValue(const char* name) const = 0;

    // True when the value is 1: the feature is switched off.
    bool IsRestricted(const char* name) const { return ReadValue(name).value_or(0) == 1; }
};

// Writes value to the five names in the given order; the first failure stops
// the write and is thrown, naming the value.
void WriteRestrictions(RestrictionStore&, uint32_t value, const RestrictionOrder&);

// The per-user key file $XDG_CONFIG_HOME/quire/restrictions.ini, group
// [Restrictions]. Each value is written through to the file at once, so a
// failure names the value it happened at and what came before it is kept.
class KeyFileRestrictionStore : public RestrictionStore {
public:
    explicit KeyFileRestrictionStore(std::string path = DefaultPath());
    static std::string DefaultPath();

    void WriteValue(const char* name, uint32_t value) override;
    std::optional<uint32_t> ReadValue(const char* name) const override;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}
