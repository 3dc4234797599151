#include "WindowPlacement.h"

#include "BookError.h"

namespace quire {

namespace {

const std::string NotSet = "99999";

}

WindowPlacement PlaceWindow(const OptionsBlock& options, DesktopSize desktop)
{
    WindowPlacement window;

    auto positionText = [](const std::string& field) {
        return (field == "d" || field.empty()) ? NotSet : std::to_string(StrToInt(field));
    };
    std::string topText = positionText(options.WindowTop());
    if (topText != NotSet)
        window.Top = StrToInt(topText);
    std::string leftText = positionText(options.WindowLeft());
    if (leftText != NotSet)
        window.Left = StrToInt(leftText);

    auto sizeText = [](const std::string& field) { return (field.empty() || field == " ") ? NotSet : field; };
    std::string heightText = sizeText(options.WindowHeight());
    if (heightText != NotSet && StrToInt(heightText) < desktop.Height) {
        if (StrToInt(heightText) < 160)
            heightText = "160";
        window.Height = StrToInt(heightText);
    }
    std::string widthText = sizeText(options.WindowWidth());
    if (widthText != NotSet && StrToInt(widthText) < desktop.Width) {
        if (StrToInt(widthText) < 700)
            widthText = "700";
        window.Width = StrToInt(widthText);
    }

    auto fillDesktop = [&] {
        window.Width = desktop.Width;
        window.Height = desktop.Height;
        window.Left = 0;
        window.Top = 0;
    };
    if (StrToInt(widthText) >= desktop.Width)
        fillDesktop();
    if (StrToInt(heightText) >= desktop.Height)
        fillDesktop();

    if ((leftText == NotSet || topText == NotSet) && desktop.Height > window.Height && desktop.Width > window.Width)
        window.DesktopCentred = true;

    window.Height -= 28;
    return window;
}

}
