#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quire {

// Book texts (paths, options) are single-byte Windows-1252 text. Lower-casing
// follows that code page, not only A to Z, so the packer, the entry lookup and
// the page server agree on what "the same path" means.
unsigned char LowerCaseByte(unsigned char byte);
std::string LowerCaseSingleByte(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Conversions at the edges: GTK and the terminal speak UTF-8.
std::string Windows1252ToUtf8(std::string_view text);
// Empty when the text holds a character Windows-1252 cannot represent.
std::optional<std::string> Utf8ToWindows1252(std::string_view text);

}
