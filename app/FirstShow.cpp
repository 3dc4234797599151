#include "TForm1.h"

#include "AboutTexts.h"
#include "IconPicture.h"
#include "JpegPicture.h"
#include "TForm2.h"
#include "TForm5.h"

#include <optional>

namespace quire {

namespace {

constexpr int LogoWidth = 64;
constexpr int LogoHeight = 60;

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The plain bytes of a picture entry, or nothing when the book has no such
// entry. Pictures up to the work buffer's size go through it; a larger one is
// read into a stream of its own, so a large splash still shows.
std::optional<EntryStream> ReadPictureEntry(const Book& book, const std::string& path, std::vector<uint8_t>& workBuffer)
{
    int index = FindEntry(book, path);
    if (index < 0)
        return std::nullopt;
    auto entry = static_cast<size_t>(index);
    if (static_cast<size_t>(book.Sizes.at(entry)) > workBuffer.size())
        return ReadEntryToStream(book, entry);
    size_t size = ReadEntryToBuffer(book, entry, workBuffer);
    return EntryStream(workBuffer.begin(), workBuffer.begin() + static_cast<std::ptrdiff_t>(size));
}

}

// The first showing dresses the window with the book's logo and icon, loads
// the splash picture and opens the book: at once, or when the splash closes.
void TForm1::FormShow()
{
    // Once the program is ending nothing is dressed or opened any more: the
    // splash window may already be gone.
    if (!FirstShowPending || App().Terminated() || !Form5)
        return;
    FirstShowPending = false;
    const OptionsBlock& options = OpenedBook->Options;

    std::string logoEntry = options.LogoEntry();
    if (auto logo = ReadPictureEntry(*OpenedBook, logoEntry, WorkBuffer)) {
        if (Contains(logoEntry, ".jpg"))
            TheLogo.set(DecodeJpeg(*logo));
    }
    if (auto picture = TheLogo.get_pixbuf())
        TheLogo.set(picture->scale_simple(LogoWidth, LogoHeight, Gdk::INTERP_BILINEAR));
    TheLogo.set_size_request(LogoWidth, LogoHeight);

    if (auto icon = ReadPictureEntry(*OpenedBook, options.IconEntry(), WorkBuffer))
        App().SetIcon(LoadIconPicture(*icon));

    std::string splashEntry = options.SplashEntry();
    if (auto splash = ReadPictureEntry(*OpenedBook, splashEntry, WorkBuffer)) {
        if (Contains(splashEntry, ".jpg") || Contains(splashEntry, ".jpeg"))
            Form5->SetPicture(DecodeJpeg(*splash));
    }

    if (splashEntry == "Default") {
        home1Click();
        return;
    }
    Form5->Timer1.SetEnabled(true);
    Form5->show();
    SetEnabled(false);
}

void TForm1::ShowInfoWindow()
{
    if (!Form2)
        return;
    Form2->AboutBoxMemo1.set_text(AboutProductLine);
    Form2->AboutBoxMemo2.set_text(AboutWebUrl);
    Form2->AboutBoxMemo3.set_text(AboutSupportLine);
    Form2->ShowBesideMainWindow();
}

}
