#include "CompactTable.h"

#include "ArchiveFormat.h"
#include "BookError.h"

#include <cstring>

namespace quire {

namespace {

constexpr char Magic[4] = { 'Q', 'T', 'B', '1' };
// Path length, storage, size and stored size, without the path.
constexpr size_t FixedRecordBytes = 2 + 1 + 8 + 8;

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
        std::string_view view = View(length);
        return std::string(view);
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
    std::vector<uint8_t> out(std::begin(Magic), std::end(Magic));
    PutNumber(out, table.Entries.size(), 8);
    PutNumber(out, table.DictionarySize, 8);
    for (const auto& entry : table.Entries) {
        PutNumber(out, entry.Path.size(), 2);
        out.insert(out.end(), entry.Path.begin(), entry.Path.end());
        out.push_back(static_cast<uint8_t>(entry.Storage));
        PutNumber(out, entry.Size, 8);
        PutNumber(out, entry.StoredSize, 8);
    }
    return out;
}

CompactRecords DecodeCompactRecords(std::span<const uint8_t> bytes)
{
    TableReader reader(bytes);
    if (reader.View(sizeof Magic) != std::string_view(Magic, sizeof Magic))
        throw BookError("the file table does not begin as a file table");
    uint64_t count = reader.Number(8);
    CompactRecords table;
    table.DictionarySize = reader.Number(8);
    if (count > MaxCompactEntries)
        throw BookError("the file table lists " + std::to_string(count) + " entries, more than "
            + std::to_string(MaxCompactEntries));
    if (count > reader.Left() / FixedRecordBytes)
        throw BookError("the file table lists " + std::to_string(count) + " entries but holds fewer records");
    table.Records.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        CompactRecord& record = table.Records[i];
        auto length = static_cast<size_t>(reader.Number(2));
        if (length == 0 || length > MaxCompactPathLength)
            throw BookError("entry " + std::to_string(i) + " has a path of " + std::to_string(length)
                + " bytes; a path holds 1 to " + std::to_string(MaxCompactPathLength));
        record.PathStart = reader.At();
        record.PathLength = static_cast<uint16_t>(length);
        if (HoldsLineBreakOrZero(reader.View(length)))
            throw BookError("entry " + std::to_string(i) + " has a path holding a line break or a zero byte");
        uint64_t storage = reader.Number(1);
        if (storage > static_cast<uint64_t>(StoredAs::ZstdWithDictionary))
            throw BookError("entry " + std::to_string(i) + " is stored in an unknown way (" + std::to_string(storage) + ")");
        record.Storage = static_cast<StoredAs>(storage);
        record.Size = reader.Number(8);
        record.StoredSize = reader.Number(8);
    }
    if (reader.Left() != 0)
        throw BookError("the file table goes on after its last record");
    return table;
}

CompactTable DecodeCompactTable(std::span<const uint8_t> bytes)
{
    CompactRecords records = DecodeCompactRecords(bytes);
    CompactTable table;
    table.DictionarySize = records.DictionarySize;
    table.Entries.reserve(records.Records.size());
    for (const CompactRecord& record : records.Records) {
        table.Entries.push_back({ std::string(reinterpret_cast<const char*>(bytes.data() + record.PathStart), record.PathLength),
            record.Storage, record.Size, record.StoredSize });
    }
    return table;
}

}
