#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quire {

// The nine kinds of sound and video the viewer's player takes, known by the
// extension in a link. Each has a number from 1 to 9, the order books were
// made for: .wav .mp3 .avi .mpe .mpg .mpeg .asf .wmv .wma; 3 to 8 have a picture.
class MediaKind {
public:
    // The kind a link plays as: the last extension of the last segment of
    // its path (query and fragment left aside), case counting; none for any
    // other link. "/tracks.wav.html" is a page, not a sound.
    static std::optional<MediaKind> OfLink(std::string_view url);
    // The kind of exactly this extension (".wav"), case counting.
    static std::optional<MediaKind> OfExtension(std::string_view extension);
    // Every kind.
    static std::span<const MediaKind> All();

    int Number() const { return m_number; }
    std::string_view Extension() const { return m_extension; }
    bool IsVideo() const { return m_number >= 3 && m_number <= 8; }

    bool operator==(const MediaKind& other) const { return m_number == other.m_number; }

private:
    constexpr MediaKind(int number, const char* extension)
        : m_number(number)
        , m_extension(extension)
    {
    }
    friend struct MediaKindTable;

    int m_number;
    const char* m_extension;
};

}
