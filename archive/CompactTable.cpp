#include "CompactTable.h"

#include "ArchiveFormat.h"
#include "BookError.h"

#include <cstring>
#include <stdexcept>

namespace quire {

namespace {

constexpr char FirstMagic[4] = { 'Q', 'T', 'B', '1' };
constexpr char SecondMagic[4] = { 'Q', 'T', 'B', '2' };
constexpr size_t MagicLength = 4;
// Path length, storage, size and stored size, without the path.
constexpr size_t FirstRecordBytes = 2 + 1 + 8 + 8;
// The shortest record of the second layout without its path: an entry
// stored as it is, or one sharing an earlier entry's bytes.
constexpr size_t SecondRecordBytes = 2 + 1 + 8;
// The second layout's storage byte for an entry sharing an earlier one's bytes.
constexpr uint8_t SharedStorage = 3;

void PutNumber(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A plain loop: find_first_of searches the three characters once per path byte.
bool HoldsLineBreakOrZero(std::string_view path)
{
    for (char c : path) {
        if (c == '\r' || c == '\n' || c == '\0')
            return true;
    }
    return false;
}

class TableReader {
public:
    explicit TableReader(std::span<const uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    size_t Left() const { return m_bytes.size() - m_at; }

    uint64_t Number(int bytes)
    {
        Need(static_cast<size_t>(bytes));
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint64_t { m_bytes[m_at++] } << (8 * i);
        return value;
    }

    std::string Text(size_t length)
    {
        Need(length);
        std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_at), length);
        m_at += length;
        return text;
    }

private:
    void Need(size_t count) const
    {
        if (count > Left())
            throw BookError("the file table is cut short");
    }

    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
};

}

std::vector<uint8_t> EncodeCompactTable(const CompactTable& table)
{
    std::vector<uint8_t> out;
    if (table.Layout == 1) {
        // Kept so that books of the first layout can still be made to test the readers.
        if (table.Dictionaries.size() > 1 || (!table.Dictionaries.empty() && table.Dictionaries[0].Compressed))
            throw std::invalid_argument("the first table layout holds one dictionary stored as it is");
        out.assign(std::begin(FirstMagic), std::end(FirstMagic));
        PutNumber(out, table.Entries.size(), 8);
        PutNumber(out, table.Dictionaries.empty() ? 0 : table.Dictionaries[0].StoredSize, 8);
        for (const auto& entry : table.Entries) {
            if (entry.SameAs != NotShared || entry.Dictionary != 0)
                throw std::invalid_argument("the first table layout has no shared entries and one dictionary");
            PutNumber(out, entry.Path.size(), 2);
            out.insert(out.end(), entry.Path.begin(), entry.Path.end());
            out.push_back(static_cast<uint8_t>(entry.Storage));
            PutNumber(out, entry.Size, 8);
            PutNumber(out, entry.StoredSize, 8);
        }
        return out;
    }
    if (table.Dictionaries.size() > MaxDictionaries)
        throw std::invalid_argument("a book holds at most " + std::to_string(MaxDictionaries) + " dictionaries");
    out.assign(std::begin(SecondMagic), std::end(SecondMagic));
    PutNumber(out, table.Entries.size(), 8);
    PutNumber(out, table.Dictionaries.size(), 1);
    for (const auto& dictionary : table.Dictionaries) {
        PutNumber(out, dictionary.StoredSize, 8);
        PutNumber(out, dictionary.Compressed ? dictionary.Size : 0, 8);
    }
    for (const auto& entry : table.Entries) {
        PutNumber(out, entry.Path.size(), 2);
        out.insert(out.end(), entry.Path.begin(), entry.Path.end());
        if (entry.SameAs != NotShared) {
            out.push_back(SharedStorage);
            PutNumber(out, entry.SameAs, 8);
            continue;
        }
        out.push_back(static_cast<uint8_t>(entry.Storage));
        if (entry.Storage == StoredAs::ZstdWithDictionary)
            out.push_back(entry.Dictionary);
        PutNumber(out, entry.Size, 8);
        if (entry.Storage != StoredAs::Plain)
            PutNumber(out, entry.StoredSize, 8);
    }
    return out;
}

namespace {

std::string ReadPath(TableReader& reader, uint64_t i)
{
    auto length = static_cast<size_t>(reader.Number(2));
    if (length == 0 || length > MaxCompactPathLength)
        throw BookError("entry " + std::to_string(i) + " has a path of " + std::to_string(length)
            + " bytes; a path holds 1 to " + std::to_string(MaxCompactPathLength));
    std::string path = reader.Text(length);
    if (HoldsLineBreakOrZero(path))
        throw BookError("entry " + std::to_string(i) + " has a path holding a line break or a zero byte");
    return path;
}

void CheckCount(uint64_t count, size_t left, size_t recordBytes)
{
    if (count > MaxCompactEntries)
        throw BookError("the file table lists " + std::to_string(count) + " entries, more than "
            + std::to_string(MaxCompactEntries));
    if (count > left / recordBytes)
        throw BookError("the file table lists " + std::to_string(count) + " entries but holds fewer records");
}

CompactTable DecodeFirstLayout(TableReader& reader)
{
    uint64_t count = reader.Number(8);
    CompactTable table;
    table.Layout = 1;
    uint64_t dictionarySize = reader.Number(8);
    if (dictionarySize > 0)
        table.Dictionaries.push_back({ dictionarySize, dictionarySize, false });
    CheckCount(count, reader.Left(), FirstRecordBytes);
    table.Entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        CompactEntry entry;
        entry.Path = ReadPath(reader, i);
        uint64_t storage = reader.Number(1);
        if (storage > static_cast<uint64_t>(StoredAs::ZstdWithDictionary))
            throw BookError("entry " + std::to_string(i) + " is stored in an unknown way (" + std::to_string(storage) + ")");
        entry.Storage = static_cast<StoredAs>(storage);
        entry.Size = reader.Number(8);
        entry.StoredSize = reader.Number(8);
        table.Entries.push_back(std::move(entry));
    }
    return table;
}

CompactTable DecodeSecondLayout(TableReader& reader)
{
    uint64_t count = reader.Number(8);
    CompactTable table;
    table.Layout = 2;
    uint64_t dictionaries = reader.Number(1);
    if (dictionaries > MaxDictionaries)
        throw BookError("the file table names " + std::to_string(dictionaries) + " dictionaries, more than "
            + std::to_string(MaxDictionaries));
    for (uint64_t d = 0; d < dictionaries; ++d) {
        StoredDictionary dictionary;
        dictionary.StoredSize = reader.Number(8);
        dictionary.Size = reader.Number(8);
        dictionary.Compressed = true;
        if (dictionary.StoredSize == 0 || dictionary.Size == 0 || dictionary.Size > MaxDictionaryBytes)
            throw BookError("dictionary " + std::to_string(d) + " declares " + std::to_string(dictionary.Size)
                + " bytes stored in " + std::to_string(dictionary.StoredSize) + "; a dictionary holds 1 to "
                + std::to_string(MaxDictionaryBytes));
        table.Dictionaries.push_back(dictionary);
    }
    CheckCount(count, reader.Left(), SecondRecordBytes);
    table.Entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        CompactEntry entry;
        entry.Path = ReadPath(reader, i);
        uint64_t storage = reader.Number(1);
        if (storage == SharedStorage) {
            uint64_t earlier = reader.Number(8);
            if (earlier >= i)
                throw BookError("entry " + std::to_string(i) + " shares the bytes of entry " + std::to_string(earlier)
                    + ", which does not come before it");
            const CompactEntry& source = table.Entries[earlier];
            // Always the entry that holds the bytes, never one sharing them.
            entry.SameAs = source.SameAs != NotShared ? source.SameAs : earlier;
            entry.Storage = source.Storage;
            entry.Dictionary = source.Dictionary;
            entry.Size = source.Size;
            entry.StoredSize = source.StoredSize;
            table.Entries.push_back(std::move(entry));
            continue;
        }
        if (storage > static_cast<uint64_t>(StoredAs::ZstdWithDictionary))
            throw BookError("entry " + std::to_string(i) + " is stored in an unknown way (" + std::to_string(storage) + ")");
        entry.Storage = static_cast<StoredAs>(storage);
        if (entry.Storage == StoredAs::ZstdWithDictionary) {
            entry.Dictionary = static_cast<uint8_t>(reader.Number(1));
            if (entry.Dictionary >= table.Dictionaries.size())
                throw BookError("entry " + std::to_string(i) + " needs dictionary " + std::to_string(entry.Dictionary)
                    + ", which the book does not have");
        }
        entry.Size = reader.Number(8);
        entry.StoredSize = entry.Storage == StoredAs::Plain ? entry.Size : reader.Number(8);
        table.Entries.push_back(std::move(entry));
    }
    return table;
}

}

CompactTable DecodeCompactTable(std::span<const uint8_t> bytes)
{
    TableReader reader(bytes);
    std::string magic = reader.Text(MagicLength);
    CompactTable table;
    if (magic == std::string(FirstMagic, MagicLength))
        table = DecodeFirstLayout(reader);
    else if (magic == std::string(SecondMagic, MagicLength))
        table = DecodeSecondLayout(reader);
    else
        throw BookError("the file table does not begin as a file table");
    if (reader.Left() != 0)
        throw BookError("the file table goes on after its last record");
    return table;
}

}
