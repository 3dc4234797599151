/*
 * Turns a book's textual position and size options into window coordinates for one desktop. Fields
 * count as unset or as numbers; small sizes are raised to a minimum, and a size that is unset or
 * too large makes the window fill the desktop.
 */
#include "WindowPlacement.h"

#include "BookError.h"

namespace quire {

namespace {

// Read as a number it exceeds ordinary desktop sizes, so an unset width or height passes the >=
// tests below and fills the desktop.
const std::string NotSet = "99999";

}

WindowPlacement PlaceWindow(const OptionsBlock& options, DesktopSize desktop)
{
    WindowPlacement window;

    auto positionText = [](const std::string& field) {
        return (field == "d" || field.empty()) ? NotSet : std::to_string(ParseDecimal(field));
    };
    std::string topText = positionText(options.WindowTop());
    if (topText != NotSet)
        window.Top = ParseDecimal(topText);
    std::string leftText = positionText(options.WindowLeft());
    if (leftText != NotSet)
        window.Left = ParseDecimal(leftText);

    auto sizeText = [](const std::string& field) { return (field.empty() || field == " ") ? NotSet : field; };
    std::string heightText = sizeText(options.WindowHeight());
    if (heightText != NotSet && ParseDecimal(heightText) < desktop.Height) {
        if (ParseDecimal(heightText) < 160)
            heightText = "160";
        window.Height = ParseDecimal(heightText);
    }
    std::string widthText = sizeText(options.WindowWidth());
    if (widthText != NotSet && ParseDecimal(widthText) < desktop.Width) {
        // The raised text is compared again below: on a desktop 640 wide, 600 becomes 700 and the
        // window fills the desktop.
        if (ParseDecimal(widthText) < 700)
            widthText = "700";
        window.Width = ParseDecimal(widthText);
    }

    auto fillDesktop = [&] {
        window.Width = desktop.Width;
        window.Height = desktop.Height;
        window.Left = 0;
        window.Top = 0;
    };
    if (ParseDecimal(widthText) >= desktop.Width)
        fillDesktop();
    if (ParseDecimal(heightText) >= desktop.Height)
        fillDesktop();

    if ((leftText == NotSet || topText == NotSet) && desktop.Height > window.Height && desktop.Width > window.Width)
        window.DesktopCentred = true;

    // Comes last because the tests above compare the full height with the desktop: 680 ends as
    // 652.
    window.Height -= 28;
    return window;
}

}
