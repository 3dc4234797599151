#pragma once

namespace quire {

// The three lines of the ebook-info window and the address its picture
// opens: settings of the viewer, not of the book. Both links lead to help on
// using the viewer: the help page built into it, or a web page a build names
// in QUIRE_HELP_URL.
inline constexpr const char* AboutHelpUrl = QUIRE_HELP_URL;
inline constexpr const char* AboutProductLine = "Quire ebook viewer " QUIRE_VERSION_TEXT;
inline constexpr const char* AboutWebUrl = AboutHelpUrl[0] != '\0' ? AboutHelpUrl : "How to use this viewer";
inline constexpr const char* AboutSupportLine = "Keys, find and zoom: see the help";
inline constexpr const char* AboutPictureUrl = AboutHelpUrl;

}
