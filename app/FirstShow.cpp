#include "MainWindow.h"

#include "AboutTexts.h"
#include "IconPicture.h"
#include "JpegPicture.h"
#include "InfoWindow.h"
#include "SplashWindow.h"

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
void MainWindow::OnShow()
{
    // Once the program is ending nothing is dressed or opened any more: the
    // splash window may already be gone.
    if (!FirstShowPending || App().Terminated() || !Splash)
        return;
    FirstShowPending = false;
    const OptionsBlock& options = OpenedBook->Options;

    std::string logoEntry = options.LogoEntry();
    if (auto logo = ReadPictureEntry(*OpenedBook, logoEntry, WorkBuffer)) {
        if (Contains(logoEntry, ".jpg"))
            Logo.set(DecodeJpeg(*logo));
    }
    if (auto picture = Logo.get_pixbuf())
        Logo.set(picture->scale_simple(LogoWidth, LogoHeight, Gdk::INTERP_BILINEAR));
    Logo.set_size_request(LogoWidth, LogoHeight);

    if (auto icon = ReadPictureEntry(*OpenedBook, options.IconEntry(), WorkBuffer))
        App().SetIcon(LoadIconPicture(*icon));

    std::string splashEntry = options.SplashEntry();
    if (auto splash = ReadPictureEntry(*OpenedBook, splashEntry, WorkBuffer)) {
        if (Contains(splashEntry, ".jpg") || Contains(splashEntry, ".jpeg"))
            Splash->SetPicture(DecodeJpeg(*splash));
    }

    if (splashEntry == "Default") {
        OnHomeClicked();
        return;
    }
    Splash->DelayTimer.SetEnabled(true);
    Splash->show();
    SetEnabled(false);
}

void MainWindow::ShowInfoWindow()
{
    if (!Info)
        return;
    Info->ProductLine.set_text(AboutProductLine);
    Info->WebAddressLine.set_text(AboutWebUrl);
    Info->SupportLine.set_text(AboutSupportLine);
    Info->ShowBesideMainWindow();
}

}
