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

    // The next length bytes, left where they lie.
    std::string_view View(size_t length)
    {
        Need(length);
        std::string_view view(reinterpret_cast<const char*>(m_bytes.data() + m_at), length);
        m_at += length;
        return view;
    }

    size_t At() const { return m_at; }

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

// Reads a path in place: the record names where it lies in the table's bytes.
void ReadPath(TableReader& reader, uint64_t i, CompactRecord& record)
{
    auto length = static_cast<size_t>(reader.Number(2));
    if (length == 0 || length > MaxCompactPathLength)
        throw BookError("entry " + std::to_string(i) + " has a path of " + std::to_string(length)
            + " bytes; a path holds 1 to " + std::to_string(MaxCompactPathLength));
    record.PathStart = reader.At();
    record.PathLength = static_cast<uint16_t>(length);
    if (HoldsLineBreakOrZero(reader.View(length)))
        throw BookError("entry " + std::to_string(i) + " has a path holding a line break or a zero byte");
}

void CheckCount(uint64_t count, size_t left, size_t recordBytes)
{
    if (count > MaxCompactEntries)
        throw BookError("the file table lists " + std::to_string(count) + " entries, more than "
            + std::to_string(MaxCompactEntries));
    if (count > left / recordBytes)
        throw BookError("the file table lists " + std::to_string(count) + " entries but holds fewer records");
}

void DecodeFirstLayout(TableReader& reader, CompactRecords& table)
{
    uint64_t count = reader.Number(8);
    table.Layout = 1;
    uint64_t dictionarySize = reader.Number(8);
    if (dictionarySize > 0)
        table.Dictionaries.push_back({ dictionarySize, dictionarySize, false });
    CheckCount(count, reader.Left(), FirstRecordBytes);
    table.Records.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        CompactRecord& record = table.Records[i];
        ReadPath(reader, i, record);
        uint64_t storage = reader.Number(1);
        if (storage > static_cast<uint64_t>(StoredAs::ZstdWithDictionary))
            throw BookError("entry " + std::to_string(i) + " is stored in an unknown way (" + std::to_string(storage) + ")");
        record.Storage = static_cast<StoredAs>(storage);
        record.Size = reader.Number(8);
        record.StoredSize = reader.Number(8);
    }
}

void DecodeSecondLayout(TableReader& reader, CompactRecords& table)
{
    uint64_t count = reader.Number(8);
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
    table.Records.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        CompactRecord& record = table.Records[i];
        ReadPath(reader, i, record);
        uint64_t storage = reader.Number(1);
        if (storage == SharedStorage) {
            uint64_t earlier = reader.Number(8);
            if (earlier >= i)
                throw BookError("entry " + std::to_string(i) + " shares the bytes of entry " + std::to_string(earlier)
                    + ", which does not come before it");
            const CompactRecord& source = table.Records[earlier];
            // Always the entry that holds the bytes, never one sharing them.
            record.SameAs = source.SameAs != NotShared ? source.SameAs : earlier;
            record.Storage = source.Storage;
            record.Dictionary = source.Dictionary;
            record.Size = source.Size;
            record.StoredSize = source.StoredSize;
            continue;
        }
        if (storage > static_cast<uint64_t>(StoredAs::ZstdWithDictionary))
            throw BookError("entry " + std::to_string(i) + " is stored in an unknown way (" + std::to_string(storage) + ")");
        record.Storage = static_cast<StoredAs>(storage);
        if (record.Storage == StoredAs::ZstdWithDictionary) {
            record.Dictionary = static_cast<uint8_t>(reader.Number(1));
            if (record.Dictionary >= table.Dictionaries.size())
                throw BookError("entry " + std::to_string(i) + " needs dictionary " + std::to_string(record.Dictionary)
                    + ", which the book does not have");
        }
        record.Size = reader.Number(8);
        record.StoredSize = record.Storage == StoredAs::Plain ? record.Size : reader.Number(8);
    }
}

}

CompactRecords DecodeCompactRecords(std::span<const uint8_t> bytes)
{
    TableReader reader(bytes);
    std::string_view magic = reader.View(MagicLength);
    CompactRecords table;
    if (magic == std::string_view(FirstMagic, MagicLength))
        DecodeFirstLayout(reader, table);
    else if (magic == std::string_view(SecondMagic, MagicLength))
        DecodeSecondLayout(reader, table);
    else
        throw BookError("the file table does not begin as a file table");
    if (reader.Left() != 0)
        throw BookError("the file table goes on after its last record");
    return table;
}

}
