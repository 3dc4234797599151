/*
 * Fetches a picture's bytes from the book and tells JPEG entries by their names, matching case and
 * finding the extension anywhere in the name.
 */
#include "BookPictures.h"

namespace quire {

namespace {

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

}

std::optional<EntryStream> ReadPictureEntry(const Book& book, const std::string& path, std::vector<uint8_t>& workBuffer)
{
    int index = FindEntry(book, path);
    if (index < 0)
        return std::nullopt;
    auto entry = static_cast<size_t>(index);
    if (static_cast<size_t>(book.Sizes.at(entry)) > workBuffer.size())
        return ReadEntryToStream(book, entry);
    // The buffer is shared and may be longer than the picture, so only the first size bytes are
    // copied out.
    size_t size = ReadEntryToBuffer(book, entry, workBuffer);
    return EntryStream(workBuffer.begin(), workBuffer.begin() + static_cast<std::ptrdiff_t>(size));
}

bool NamesJpeg(const std::string& entry)
{
    return Contains(entry, ".jpg") || Contains(entry, ".jpeg");
}

bool NamesJpegLogo(const std::string& entry)
{
    return Contains(entry, ".jpg");
}

}
