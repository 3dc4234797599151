#pragma once

namespace quire {

// The three lines of the ebook-info window and the address its picture
// opens: settings of the viewer, not of the book. The addresses point at
// Quire's own README; QUIRE_README_URL is set by the build.
inline constexpr const char* AboutProductLine = "Quire ebook viewer " QUIRE_VERSION_TEXT;
inline constexpr const char* AboutWebUrl = QUIRE_README_URL;
inline constexpr const char* AboutSupportLine = "Help: see the Quire README";
inline constexpr const char* AboutPictureUrl = QUIRE_README_URL;

}
