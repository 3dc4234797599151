#pragma once

#include "Book.h"
#include "MediaKind.h"
#include "PrivateTempFolder.h"

#include <cstdint>
#include <span>
#include <string>

namespace quire {

// The file a media entry is played from: the player opens files by name, so
// the entry is written to the private temporary folder, under the name of
// its kind, and deleted when the panel is done with it.
class MediaTempFile {
public:
    explicit MediaTempFile(PrivateTempFolder& folder)
        : m_folder(folder)
    {
    }

    // Writes the entry to the file of its kind a piece at a time through the
    // work buffer, so even a very large one never lies in memory whole.
    // Throws std::runtime_error naming the file or the entry that failed.
    void Write(const Book&, size_t entryIndex, std::span<uint8_t> workBuffer, MediaKind);
    // Full path of the current file; replaced at every write, kept when the
    // file is deleted.
    const std::string& Path() const { return m_path; }
    // Deletes the file Path names; any failure is ignored.
    void Delete();

private:
    PrivateTempFolder& m_folder;
    std::string m_path;
};

}
