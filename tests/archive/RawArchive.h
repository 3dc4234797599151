/*
 * Lays out a book in memory and puts it in a temporary file for a test to open.
 * RawArchive::Compose joins zeros, the marked sections, the data and the seed trailer, and
 * TempFile::Write stores the result. Compose scrambles nothing, so Options and Data must already
 * be in stored form, as StoredOptions and ScrambledEntry return them, made with the key of the
 * same Seed.
 */
#pragma once

// Builds book files byte by byte, so tests can make the archives the packer
// refuses to write: damaged, truncated or oddly laid out ones.

#include "ArchiveFormat.h"
#include "OptionsBlock.h"
#include "ScrambleKey.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace quire::test {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

inline Bytes Marker(Section section)
{
    auto marker = MarkerBytes(section);
    return Bytes(marker.begin(), marker.end());
}

inline Bytes SectionBytes(Section section, const Bytes& content)
{
    Bytes out = Marker(section);
    Append(out, content);
    Append(out, Marker(section));
    return out;
}

inline Bytes SizeRecords(const std::vector<std::string>& sizes)
{
    Bytes out;
    for (auto size : sizes) {
        // Shorter texts are padded with zeros and longer ones cut, so a record keeps its fixed
        // length. Sizes are texts so that a test can also store one that is no number.
        size.resize(SizeRecordLength, '\0');
        Append(out, ToBytes(size));
    }
    return out;
}

// Options in stored form: each named text scrambled from key position 0.
inline Bytes StoredOptions(const ScrambleKey& key, const std::vector<std::pair<std::string, std::string>>& texts)
{
    Bytes stored(OptionsRecordSize, 0);
    for (const auto& [name, text] : texts) {
        // The name must be a known field and the text must fit its width, as neither is checked
        // here. Scrambling the full width leaves the padding zero, because options mode stops at
        // the first zero byte.
        const auto& field = OptionFields()[static_cast<size_t>(OptionFieldIndex(name))];
        std::copy(text.begin(), text.end(), stored.begin() + field.Position);
        ScrambleBuffer(key, ScrambleMode::Options, stored.data() + field.Position, field.Width);
    }
    return stored;
}

inline Bytes ScrambledEntry(const ScrambleKey& key, Bytes plain)
{
    ScrambleBuffer(key, ScrambleMode::Data, plain.data(), plain.size());
    return plain;
}

struct RawArchive {
    int Seed = 42;
    // File offset of the options marker.
    size_t ArchiveAt = ScanStart;
    Bytes Options;
    std::string FileList;
    std::string Third = "x";
    std::vector<std::string> Sizes;
    Bytes Data;
    // Overrides the composed sections when not empty.
    Bytes SectionsOverride;

    Bytes Compose() const
    {
        Bytes file(ArchiveAt, 0);
        if (!SectionsOverride.empty()) {
            Append(file, SectionsOverride);
        } else {
            Append(file, SectionBytes(Section::Options, Options));
            Append(file, SectionBytes(Section::FileList, ToBytes(FileList)));
            Append(file, SectionBytes(Section::Third, ToBytes(Third)));
            Append(file, SectionBytes(Section::Sizes, SizeRecords(Sizes)));
        }
        Append(file, Data);
        char trailer[16];
        // Seed 42 gives "00000042" and seed 7 gives "00000007". Converting through a string drops
        // the terminating zero, so the file ends with the last digit.
        std::snprintf(trailer, sizeof trailer, "000000%02d", Seed);
        Append(file, ToBytes(trailer));
        return file;
    }
};

// A file in a private temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& name = "book")
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/quire-test-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        m_path = m_dir + "/" + name;
    }
    ~TempFile()
    {
        // rmdir removes only an empty folder, so both possible files go first.
        std::remove(m_path.c_str());
        std::remove((m_path + ".part").c_str());
        ::rmdir(m_dir.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return m_path; }
    const std::string& Dir() const { return m_dir; }

    void Write(const Bytes& bytes) const
    {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string m_dir;
    std::string m_path;
};

}
