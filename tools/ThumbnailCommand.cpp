/*
 * Turns a book's icon or logo into a PNG of the size asked for. The picture passes through a
 * chain: PictureEntry finds its entry, ReadPictureEntry loads the bytes, DecodePicture makes
 * pixels of them and ScaledToSize fits those to the size before they are saved. The limits on
 * bytes and sides are checked before the step whose cost they bound, so their order matters.
 */
#include "ThumbnailCommand.h"

#include "Book.h"
#include "BookError.h"
#include "CommandLine.h"
#include "GivenBook.h"
#include "GlibOwners.h"
#include "GObjectRef.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quire {

namespace {

constexpr const char* ThumbnailHelp = R"(Usage: quire thumbnail BOOK OUT.png SIZE

Writes the book's icon, or its logo when it has no icon, to OUT.png, scaled
so that its longer side is SIZE pixels (1 to 1024). File managers run it
through quire.thumbnailer to show each book's own face. A picture entry
larger than 4 MB, or wider or taller than 2048 pixels, is refused unread.
  -h, --help  this text
  --version   the version of quire
)";

// Marks trouble with the picture itself. RunThumbnailCommand rethrows it as a BookError with the
// book's path in front, while other errors, such as a failed save, pass through unchanged.
class ThumbnailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// stoi stops at the first character that is no digit: "64px" gives 64 with used at 2, which
// differs from the length 4 and is refused. Where stoi throws, as for an empty text, size stays 0
// and fails the range check.
int ParseSize(const std::string& text)
{
    size_t used = 0;
    int size = 0;
    try {
        size = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || size < 1 || size > ThumbnailLargestSize)
        throw UsageError("SIZE must be a whole number of pixels from 1 to 1024, not '" + text + "'");
    return size;
}

// The icon entry, else the logo entry; -1 when the book names neither or lacks both.
int PictureEntry(const Book& book, std::string& path)
{
    // An icon that is named but not in the book does not end the search; the logo is still tried.
    // The path is set only together with a found index.
    for (const std::string& named : { book.Options.IconEntry(), book.Options.LogoEntry() }) {
        if (named.empty())
            continue;
        int index = FindEntry(book, named);
        if (index >= 0) {
            path = named;
            return index;
        }
    }
    return -1;
}

std::vector<uint8_t> ReadPictureEntry(const Book& book, size_t index, const std::string& path)
{
    auto size = static_cast<size_t>(book.Sizes.at(index));
    // Checked before the buffer is made, so the size stated in the book cannot ask for more memory
    // than the limit.
    if (size > ThumbnailEntryLimit)
        throw ThumbnailError("the picture " + path + " is " + std::to_string(size)
            + " bytes, more than the 4 MB a thumbnail reads");
    EntryReader reader(book, index);
    std::vector<uint8_t> bytes(size);
    size_t done = 0;
    // ReadNext may give less than was asked for, so each round goes on from done. A count of 0
    // before the end has to throw, or the loop would never finish.
    while (done < size) {
        size_t count = reader.ReadNext(std::span<uint8_t>(bytes).subspan(done));
        if (count == 0)
            throw ThumbnailError("the book ends inside the picture " + path);
        done += count;
    }
    return bytes;
}

// Carries what OnSizePrepared learned back to DecodePicture, which needs the sides for its
// message.
struct Decoding {
    bool TooLarge = false;
    int Width = 0;
    int Height = 0;
};

// Told the picture's size before a pixel is decoded: a picture too large is
// given no size at all, which ends its decoding at once.
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data)
{
    auto* decoding = static_cast<Decoding*>(data);
    decoding->Width = width;
    decoding->Height = height;
    // One side over the limit is enough to refuse the picture; a side exactly at the limit passes.
    if (width > ThumbnailSideLimit || height > ThumbnailSideLimit) {
        decoding->TooLarge = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

GObjectRef<GdkPixbuf> DecodePicture(const std::vector<uint8_t>& bytes, const std::string& path)
{
    // The type comes from the first bytes and not from the entry's name, and the loader is made
    // for that type alone.
    std::string type = PictureTypeOf(bytes);
    if (type.empty())
        throw ThumbnailError("the picture " + path + " is no PNG, JPEG, GIF, BMP or ICO picture");
    OwnedError error;
    auto loader = GObjectRef<GdkPixbufLoader>::Adopt(gdk_pixbuf_loader_new_with_type(type.c_str(), error.Out()));
    if (!loader)
        throw ThumbnailError("cannot read " + type + " pictures here: " + (error ? error.Message() : "unknown"));
    Decoding decoding;
    g_signal_connect(loader.Get(), "size-prepared", G_CALLBACK(OnSizePrepared), &decoding);
    OwnedError writeError;
    bool written = gdk_pixbuf_loader_write(loader.Get(), bytes.data(), bytes.size(), writeError.Out());
    OwnedError closeError;
    // Closed even after a failed write, since a GdkPixbufLoader expects to be closed before its
    // last reference goes.
    bool closed = gdk_pixbuf_loader_close(loader.Get(), closeError.Out());
    // Judged first, because a refused size can make the write or the close fail too, and this
    // message names the real cause.
    if (decoding.TooLarge)
        throw ThumbnailError("the picture " + path + " is " + std::to_string(decoding.Width) + " x "
            + std::to_string(decoding.Height) + " pixels, more than the 2048 x 2048 a thumbnail decodes");
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader.Get());
    if (!written || !closed || !picture) {
        const OwnedError& said = writeError ? writeError : closeError;
        throw ThumbnailError("the picture " + path + " cannot be read: " + (said ? said.Message() : "it is damaged"));
    }
    // The pixbuf belongs to the loader, which goes at the end of this function; a reference of its
    // own keeps the picture alive.
    return GObjectRef<GdkPixbuf>::Retain(picture);
}

// For size 128, a picture of 400 x 100 becomes 128 x 32 and one of 16 x 16 grows to 128 x 128. At
// 1000 x 2 the shorter side would round down to 0 and is raised to 1. The result is null when
// memory runs out.
GObjectRef<GdkPixbuf> ScaledToSize(GdkPixbuf* picture, int size)
{
    int width = gdk_pixbuf_get_width(picture);
    int height = gdk_pixbuf_get_height(picture);
    int longer = std::max(width, height);
    int scaledWidth = std::max(1, static_cast<int>(static_cast<int64_t>(width) * size / longer));
    int scaledHeight = std::max(1, static_cast<int>(static_cast<int64_t>(height) * size / longer));
    return GObjectRef<GdkPixbuf>::Adopt(gdk_pixbuf_scale_simple(picture, scaledWidth, scaledHeight, GDK_INTERP_BILINEAR));
}

}

std::string PictureTypeOf(std::span<const uint8_t> bytes)
{
    struct Signature {
        const char* Type;
        std::string_view Start;
    };
    // The lengths are written out because a string_view made from a bare literal ends at its first
    // zero byte.
    static constexpr Signature signatures[] = {
        { "png", { "\x89PNG\r\n\x1a\n", 8 } },
        { "jpeg", { "\xff\xd8\xff", 3 } },
        { "gif", { "GIF8", 4 } },
        { "bmp", { "BM", 2 } },
        { "ico", { "\0\0\1\0", 4 } },
    };
    for (const auto& signature : signatures) {
        // The length is compared first, so input shorter than a signature is never read past its
        // end.
        if (bytes.size() >= signature.Start.size()
            && std::memcmp(bytes.data(), signature.Start.data(), signature.Start.size()) == 0)
            return signature.Type;
    }
    return {};
}

int RunThumbnailCommand(const std::vector<std::string>& args)
{
    auto parsed = ParseArguments(args, OptionNames {});
    if (AnswerHelpOrVersion(parsed, ThumbnailHelp))
        return 0;
    if (parsed.Positional.size() != 3)
        throw UsageError("give BOOK, OUT.png and SIZE");
    const std::string& bookPath = parsed.Positional[0];
    const std::string& outPath = parsed.Positional[1];
    // Read before the book is opened, so a bad SIZE is reported first.
    int size = ParseSize(parsed.Positional[2]);

    Book book = OpenGivenBook(bookPath);
    std::string entryPath;
    int index = PictureEntry(book, entryPath);
    if (index < 0)
        throw BookError(bookPath + " has neither an icon nor a logo to show");
    try {
        std::vector<uint8_t> bytes = ReadPictureEntry(book, static_cast<size_t>(index), entryPath);
        GObjectRef<GdkPixbuf> picture = DecodePicture(bytes, entryPath);
        GObjectRef<GdkPixbuf> thumbnail = ScaledToSize(picture.Get(), size);
        OwnedError error;
        // A missing thumbnail skips the save and leaves the error unset, which is when the text
        // falls back to "out of memory".
        if (!thumbnail || !gdk_pixbuf_save(thumbnail.Get(), outPath.c_str(), "png", error.Out(), nullptr))
            throw std::runtime_error("cannot write " + outPath + ": " + (error ? error.Message() : "out of memory"));
    } catch (const ThumbnailError& error) {
        throw BookError(bookPath + ": " + error.what());
    }
    return 0;
}

}
