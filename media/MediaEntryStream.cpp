#include "MediaEntryStream.h"

#include "BookError.h"

#include <algorithm>

namespace quire {

MediaEntryStream::MediaEntryStream(const Book& book, size_t entryIndex)
    : m_name(book.Files.EntryPaths.at(entryIndex))
    , m_reader(book, entryIndex)
{
}

size_t MediaEntryStream::ReadAt(uint64_t position, std::span<uint8_t> into)
{
    if (position >= Size())
        return 0;
    // Demuxers mostly read on from where they stopped: the reader is moved
    // only when they jump, or after a read that failed part way.
    if (position != m_position) {
        m_position = Unknown;
        m_reader.SkipTo(static_cast<size_t>(position));
        m_position = position;
    }
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(into.size(), Size() - position));
    size_t count = 0;
    m_position = Unknown;
    while (count < wanted) {
        size_t got = m_reader.ReadNext(into.subspan(count, wanted - count));
        if (got == 0)
            throw BookError("the book ends inside the media entry " + m_name);
        count += got;
    }
    m_position = position + count;
    return count;
}

}
