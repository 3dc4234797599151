#pragma once

// What the media back end's tests share: a private folder per test, copies of
// the generated media files read through a stream, and a main loop run for a
// while.

#include "MediaPlayer.h"
#include "RunUntil.h"
#include "TempFolder.h"

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace quire::testing {

using test::RunFor;
using test::RunUntil;

// The generated media files, one of each kind the player takes.
struct MediaKindCase {
    const char* File;
    PictureRect Natural; // all zeros: no picture
};

inline std::ostream& operator<<(std::ostream& out, const MediaKindCase& kind)
{
    return out << kind.File;
}

// Every file lasts two seconds. The .mpeg picture is stored 352x288 with
// pixels 16:11 wide, so it is shown 512x288.
inline const MediaKindCase EveryKind[] = {
    { "sound.wav", {} },
    { "sound.mp3", {} },
    { "sound.wma", {} },
    { "video.avi", { 0, 0, 320, 240 } },
    { "video.mpe", { 0, 0, 320, 240 } },
    { "video.mpg", { 0, 0, 320, 240 } },
    { "video.mpeg", { 0, 0, 512, 288 } },
    { "video.asf", { 0, 0, 320, 240 } },
    { "video.wmv", { 0, 0, 160, 120 } },
};
constexpr int32_t MediaLength = 2000;
// How far a position may lie from where a seek put it, in milliseconds: the
// clock runs on between the seek and the reading.
constexpr int32_t SeekTolerance = 150;

// A folder of the test's own, removed with everything in it at the end.
using TempFolder = quire::test::TempFolder;

// The path of a generated media file (sound.wav, video.mpg, ...).
std::string MediaFixture(const std::string& name);
// Copies a generated media file into the folder; gives back the copy's path.
std::string CopyFixture(const TempFolder&, const std::string& name, const std::string& as = "");
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// True when this process holds the file open.
bool ProcessHoldsOpen(const std::string& path);

// A file's bytes as the player gets a book's entry: through a stream, never
// by the file's name. The file is open while the stream lives.
class FileStream final : public MediaStream {
public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit FileStream(const std::string& path);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    const std::string& Name() const override { return m_path; }
    uint64_t Size() const override { return m_size; }
    size_t ReadAt(uint64_t position, std::span<uint8_t> into) override;

    // A read that reaches this byte throws, as one from a disk that went
    // away does; the test may move it while the player reads.
    std::atomic<uint64_t> FailFrom = UINT64_MAX;
    static constexpr const char* FailureText = "the disk went away";

private:
    std::string m_path;
    int m_fd = -1;
    uint64_t m_size = 0;
};

std::unique_ptr<FileStream> FileMedia(const std::string& path);

}
