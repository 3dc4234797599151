#pragma once

#include "Book.h"
#include "MediaPlayer.h"

#include <cstdint>
#include <span>
#include <string>

namespace quire {

// A media entry's plain bytes, read straight from the book wherever the
// player asks: nothing of the entry is written anywhere. The player reads on
// its own streaming thread, so the stream has an entry reader of its own; the
// book file underneath is read with positioned reads only, which any number
// of readers share. The book must outlive the stream.
class MediaEntryStream final : public MediaStream {
public:
    // Throws BookError when the entry cannot be read.
    MediaEntryStream(const Book&, size_t entryIndex);

    const std::string& Name() const override { return m_name; }
    uint64_t Size() const override { return m_reader.Size(); }
    // Throws BookError when the book ends inside the entry.
    size_t ReadAt(uint64_t position, std::span<uint8_t> into) override;

private:
    static constexpr uint64_t Unknown = UINT64_MAX;

    std::string m_name;
    EntryReader m_reader;
    // Where the reader goes on from; Unknown after a read that failed.
    uint64_t m_position = 0;
};

}
