/*
 * Writes a compact book's file table as bytes and reads it back, in three layouts told apart by
 * their first four bytes. Encoding follows the layout the table asks for; decoding follows the
 * magic and moves one bounds-checked cursor over the input, throwing BookError on malformed data.
 * Fields carry no tags, so each decoder must read them in exactly the order the encoder writes
 * them. The first two layouts go entry by entry with fixed-width numbers, while the third goes
 * column by column with shared path beginnings and variable-length numbers.
 */
#include "CompactTable.h"

#include "ArchiveFormat.h"
#include "BookError.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quire {

namespace {

constexpr char FirstMagic[4] = { 'Q', 'T', 'B', '1' };
constexpr char SecondMagic[4] = { 'Q', 'T', 'B', '2' };
constexpr char ThirdMagic[4] = { 'Q', 'T', 'B', '3' };
constexpr size_t MagicLength = 4;
// Path length, storage, size and stored size, without the path.
constexpr size_t FirstRecordBytes = 2 + 1 + 8 + 8;
// The shortest record of the second layout without its path: an entry
// stored as it is, or one sharing an earlier entry's bytes.
constexpr size_t SecondRecordBytes = 2 + 1 + 8;
// The second layout's storage byte for an entry sharing an earlier one's bytes.
constexpr uint8_t SharedStorage = 3;
// The least an entry takes in the third layout: the length it shares with
// the path before, the end of the rest of its path, its storage byte and
// one number (its size, or the entry it shares).
constexpr size_t ThirdRecordBytes = 4;
// The third layout's paths end with a line break, which no path holds.
constexpr uint8_t PathEnd = '\n';

// Writes the low byte first, as TableReader::Number expects: 0x0102 in two bytes is 02 01. The
// value must fit in the given width, since higher bits are not written.
void PutNumber(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Seven bits to a byte, lowest group first, with the high bit set while more follow. 300 becomes
// AC 02, and zero still takes one byte.
void PutVarint(std::vector<uint8_t>& out, uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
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

// A cursor over the table's bytes. m_at never passes the end, because each read checks the room
// left before it advances, and so Left() cannot wrap round. The views it hands out point into
// those bytes and are valid only as long as they are.
class TableReader {
public:
    explicit TableReader(std::span<const uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    size_t Left() const { return m_bytes.size() - m_at; }

    // Takes at most 8 bytes; a wider number would shift past the 64 bits of the result.
    uint64_t Number(int bytes)
    {
        Need(static_cast<size_t>(bytes));
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint64_t { m_bytes[m_at++] } << (8 * i);
        return value;
    }

    uint64_t Varint()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            Need(1);
            uint8_t byte = m_bytes[m_at++];
            // Nine bytes fill 63 bits, so a tenth may add only the top bit. Any larger value,
            // which includes one with its continuation bit set, leaves the loop for the error
            // below, so no number runs past ten bytes.
            if (shift == 63 && byte > 1)
                break;
            value |= uint64_t { byte & 0x7Fu } << shift;
            if (!(byte & 0x80))
                return value;
        }
        throw BookError("the file table holds a number too large for 64 bits");
    }

    // The bytes up to (not including) `end`, which is skipped.
    std::string_view Until(uint8_t end)
    {
        const uint8_t* from = m_bytes.data() + m_at;
        // The search is limited to what is left, so a missing end mark is reported as a table cut
        // short.
        const void* found = std::memchr(from, end, Left());
        if (!found)
            throw BookError("the file table is cut short");
        size_t length = static_cast<size_t>(static_cast<const uint8_t*>(found) - from);
        // One more than the length, to step over the end mark.
        m_at += length + 1;
        return std::string_view(reinterpret_cast<const char*>(from), length);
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
        // Compared with what is left instead of adding count to m_at, a sum that could overflow
        // for a huge count.
        if (count > Left())
            throw BookError("the file table is cut short");
    }

    // Not owned: the caller keeps the bytes alive while the reader and its views are in use.
    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
};

}

namespace {

// The third layout's records, column by column.
void EncodeColumns(const std::vector<CompactEntry>& entries, std::vector<uint8_t>& out)
{
    // Each path as the length it shares with the one before, then the rest.
    std::vector<size_t> shared(entries.size(), 0);
    // Starts at 1 because the first path has none before it and shares nothing. After "a/b.html",
    // the path "a/c.html" shares 2 bytes and only "c.html" is written for it. Neighbouring paths
    // that begin alike make the table smaller.
    for (size_t i = 1; i < entries.size(); ++i) {
        const std::string& path = entries[i].Path;
        const std::string& previous = entries[i - 1].Path;
        while (shared[i] < previous.size() && shared[i] < path.size() && previous[shared[i]] == path[shared[i]])
            ++shared[i];
    }
    for (size_t length : shared)
        PutVarint(out, length);
    for (size_t i = 0; i < entries.size(); ++i) {
        out.insert(out.end(), entries[i].Path.begin() + static_cast<std::ptrdiff_t>(shared[i]), entries[i].Path.end());
        out.push_back(PathEnd);
    }
    // The storage bytes come before the columns below because they tell the decoder which entries
    // appear in each of those. The conditions here and in DecodeThirdLayout must select the same
    // entries, or every later value lands on the wrong one.
    for (const auto& entry : entries)
        out.push_back(entry.SameAs != NotShared ? SharedStorage : static_cast<uint8_t>(entry.Storage));
    for (const auto& entry : entries) {
        if (entry.SameAs == NotShared && entry.Storage == StoredAs::ZstdWithDictionary)
            out.push_back(entry.Dictionary);
    }
    for (const auto& entry : entries) {
        if (entry.SameAs == NotShared)
            PutVarint(out, entry.Size);
    }
    // An entry stored as it is has equal sizes, so its stored size is left out and the decoder
    // takes it from the size column.
    for (const auto& entry : entries) {
        if (entry.SameAs == NotShared && entry.Storage != StoredAs::Plain)
            PutVarint(out, entry.StoredSize);
    }
    // Last, because the decoder copies the other fields from the entry named here and needs them
    // complete.
    for (const auto& entry : entries) {
        if (entry.SameAs != NotShared)
            PutVarint(out, entry.SameAs);
    }
}

}

// Throws std::invalid_argument when the table holds something the chosen layout cannot express.
// Layout 1 and layout 3 are picked by number; any other value is written as the second layout.
std::vector<uint8_t> EncodeCompactTable(const CompactTable& table)
{
    std::vector<uint8_t> out;
    if (table.Layout == 1) {
        // Kept so that books of the first layout can still be made to test the readers.
        if (table.Dictionaries.size() > 1 || (!table.Dictionaries.empty() && table.Dictionaries[0].Compressed))
            throw std::invalid_argument("the first table layout holds one dictionary stored as it is");
        out.assign(std::begin(FirstMagic), std::end(FirstMagic));
        PutNumber(out, table.Entries.size(), 8);
        // A zero here means that there is no dictionary; the first layout has no separate count of
        // them.
        PutNumber(out, table.Dictionaries.empty() ? 0 : table.Dictionaries[0].StoredSize, 8);
        for (const auto& entry : table.Entries) {
            // This layout has no field for either value, so writing such an entry would lose it.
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
    if (table.Layout == 3)
        out.assign(std::begin(ThirdMagic), std::end(ThirdMagic));
    // The second and third layouts have the same header, which BeginRecords reads for both; they
    // differ only from the records on.
    PutNumber(out, table.Entries.size(), 8);
    PutNumber(out, table.Dictionaries.size(), 1);
    for (const auto& dictionary : table.Dictionaries) {
        PutNumber(out, dictionary.StoredSize, 8);
        PutNumber(out, dictionary.Compressed ? dictionary.Size : 0, 8);
    }
    if (table.Layout == 3) {
        EncodeColumns(table.Entries, out);
        return out;
    }
    for (const auto& entry : table.Entries) {
        PutNumber(out, entry.Path.size(), 2);
        out.insert(out.end(), entry.Path.begin(), entry.Path.end());
        // A shared entry writes only its source's index. Its sizes and storage are left out
        // because ShareBytesOf copies them from that source. With the path "a" the record takes 2
        // + 1 + 1 + 8 = 12 bytes.
        if (entry.SameAs != NotShared) {
            out.push_back(SharedStorage);
            PutNumber(out, entry.SameAs, 8);
            continue;
        }
        out.push_back(static_cast<uint8_t>(entry.Storage));
        if (entry.Storage == StoredAs::ZstdWithDictionary)
            out.push_back(entry.Dictionary);
        PutNumber(out, entry.Size, 8);
        // Left out for an entry stored as it is, whose stored size equals its size.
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
    // Taken before View moves the cursor past the path. The offset counts from the start of the
    // table's bytes, whereas the third layout's offsets count into SpelledPaths.
    record.PathStart = reader.At();
    record.PathLength = static_cast<uint16_t>(length);
    if (HoldsLineBreakOrZero(reader.View(length)))
        throw BookError("entry " + std::to_string(i) + " has a path holding a line break or a zero byte");
}

// Runs before the records are allocated, so a false count cannot ask for more of them than the
// input could hold. With 100 bytes left and 11 to a record, at most 9 entries pass. Paths may
// still make the table run short, which the reader catches later.
void CheckCount(uint64_t count, size_t left, size_t recordBytes)
{
    if (count > MaxCompactEntries)
        throw BookError("the file table lists " + std::to_string(count) + " entries, more than "
            + std::to_string(MaxCompactEntries));
    // Divided instead of multiplying count by recordBytes, which could overflow.
    if (count > left / recordBytes)
        throw BookError("the file table lists " + std::to_string(count) + " entries but holds fewer records");
}

void DecodeFirstLayout(TableReader& reader, CompactRecords& table)
{
    uint64_t count = reader.Number(8);
    table.Layout = 1;
    uint64_t dictionarySize = reader.Number(8);
    // This dictionary is stored as it is, so one number serves as both its sizes.
    if (dictionarySize > 0)
        table.Dictionaries.push_back({ dictionarySize, dictionarySize, false });
    // Checked only now, so that the bytes left no longer include the dictionary size field.
    CheckCount(count, reader.Left(), FirstRecordBytes);
    table.Records.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        CompactRecord& record = table.Records[i];
        ReadPath(reader, i, record);
        uint64_t storage = reader.Number(1);
        // Compared before the cast, so only values up to ZstdWithDictionary become a StoredAs. The
        // check relies on that being the enumeration's highest value.
        if (storage > static_cast<uint64_t>(StoredAs::ZstdWithDictionary))
            throw BookError("entry " + std::to_string(i) + " is stored in an unknown way (" + std::to_string(storage) + ")");
        record.Storage = static_cast<StoredAs>(storage);
        record.Size = reader.Number(8);
        // The first layout holds both sizes for every entry, even one stored as it is.
        record.StoredSize = reader.Number(8);
    }
}

void DecodeDictionaries(TableReader& reader, CompactRecords& table)
{
    uint64_t dictionaries = reader.Number(1);
    if (dictionaries > MaxDictionaries)
        throw BookError("the file table names " + std::to_string(dictionaries) + " dictionaries, more than "
            + std::to_string(MaxDictionaries));
    // Only the sizes lie here, not the dictionaries' own bytes. Their order matters: an entry
    // names its dictionary by its position in this list.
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
}

// Entry i stores nothing of its own: it reads the bytes of an earlier entry.
void ShareBytesOf(CompactRecords& table, uint64_t i, uint64_t earlier)
{
    // Requiring an earlier entry rules out cycles and self-reference. Entries are resolved in
    // rising order, so the source's own SameAs is already final and one step is enough: if entry 5
    // names 3, and 3 names 1, entry 5 ends up with 1.
    if (earlier >= i)
        throw BookError("entry " + std::to_string(i) + " shares the bytes of entry " + std::to_string(earlier)
            + ", which does not come before it");
    CompactRecord& record = table.Records[i];
    const CompactRecord& source = table.Records[earlier];
    // Always the entry that holds the bytes, never one sharing them.
    record.SameAs = source.SameAs != NotShared ? source.SameAs : earlier;
    // Copied so that the record alone tells how its bytes are unpacked. The path is not copied and
    // stays the entry's own.
    record.Storage = source.Storage;
    record.Dictionary = source.Dictionary;
    record.Size = source.Size;
    record.StoredSize = source.StoredSize;
}

// What every layout with dictionaries begins with: the entry count, the
// dictionaries, and room for the records, once the count is shown to fit.
uint64_t BeginRecords(TableReader& reader, CompactRecords& table, int layout, size_t leastRecordBytes)
{
    // The count comes first in the bytes but is checked only after the dictionaries are read, so
    // that their fields are not mistaken for room for records.
    uint64_t count = reader.Number(8);
    table.Layout = layout;
    DecodeDictionaries(reader, table);
    CheckCount(count, reader.Left(), leastRecordBytes);
    table.Records.resize(count);
    return count;
}

void DecodeSecondLayout(TableReader& reader, CompactRecords& table)
{
    uint64_t count = BeginRecords(reader, table, 2, SecondRecordBytes);
    for (uint64_t i = 0; i < count; ++i) {
        CompactRecord& record = table.Records[i];
        ReadPath(reader, i, record);
        uint64_t storage = reader.Number(1);
        // Handled before the range check and the cast below, since this byte marks a shared entry
        // and is not meant as a StoredAs value.
        if (storage == SharedStorage) {
            ShareBytesOf(table, i, reader.Number(8));
            continue;
        }
        if (storage > static_cast<uint64_t>(StoredAs::ZstdWithDictionary))
            throw BookError("entry " + std::to_string(i) + " is stored in an unknown way (" + std::to_string(storage) + ")");
        record.Storage = static_cast<StoredAs>(storage);
        if (record.Storage == StoredAs::ZstdWithDictionary) {
            record.Dictionary = static_cast<uint8_t>(reader.Number(1));
            // Readers index the dictionaries with this number. Where the book has none, even 0 is
            // refused.
            if (record.Dictionary >= table.Dictionaries.size())
                throw BookError("entry " + std::to_string(i) + " needs dictionary " + std::to_string(record.Dictionary)
                    + ", which the book does not have");
        }
        record.Size = reader.Number(8);
        record.StoredSize = record.Storage == StoredAs::Plain ? record.Size : reader.Number(8);
    }
}


// Spells each path out from the part it shares with the one before and its rest.
void DecodePathColumns(TableReader& reader, CompactRecords& table)
{
    size_t count = table.Records.size();
    std::vector<uint64_t> shared(count);
    // Room for every path at once: a million paths grown by doubling would
    // be copied over and over. Lengths past a path's limit are refused below.
    uint64_t sharedBytes = 0;
    for (uint64_t& length : shared) {
        length = reader.Varint();
        // Capped because a damaged table may hold a length near 2^64, and summing such values
        // would wrap or ask for absurd room.
        sharedBytes += std::min<uint64_t>(length, MaxCompactPathLength);
    }
    PathBytes& paths = table.SpelledPaths;
    // The rests come next in the input, so what is left is at least their total length. Together
    // with the capped shared lengths this covers every path accepted below, and the buffer does
    // not grow again in the loop.
    paths.reserve(paths.size() + static_cast<size_t>(sharedBytes) + reader.Left());
    size_t previousStart = 0;
    size_t previousLength = 0;
    for (size_t i = 0; i < count; ++i) {
        std::string_view rest = reader.Until(PathEnd);
        // The previous length starts at 0, so the first path must share nothing. This also bounds
        // the copy from the previous path and keeps the sum below from overflowing.
        if (shared[i] > previousLength)
            throw BookError("entry " + std::to_string(i) + " shares " + std::to_string(shared[i])
                + " bytes with a path of " + std::to_string(previousLength));
        size_t length = static_cast<size_t>(shared[i]) + rest.size();
        if (length == 0 || length > MaxCompactPathLength)
            throw BookError("entry " + std::to_string(i) + " has a path of " + std::to_string(length)
                + " bytes; a path holds 1 to " + std::to_string(MaxCompactPathLength));
        // Only the rest needs the check: the shared part comes from a path that has already passed
        // it.
        if (HoldsLineBreakOrZero(rest))
            throw BookError("entry " + std::to_string(i) + " has a path holding a line break or a zero byte");
        size_t start = paths.size();
        paths.resize(start + length);
        // The shared part is copied from within the same buffer, after the resize, so both
        // pointers are current. The new path starts where the previous one ended, so the two
        // ranges do not overlap. With "a/b.html" at 0, a shared length of 2 and the rest "c.html",
        // the new path starts at 8 and is 8 bytes long.
        std::memcpy(paths.data() + start, paths.data() + previousStart, static_cast<size_t>(shared[i]));
        std::memcpy(paths.data() + start + shared[i], rest.data(), rest.size());
        table.Records[i].PathStart = start;
        table.Records[i].PathLength = static_cast<uint16_t>(length);
        previousStart = start;
        previousLength = length;
    }
}

void DecodeThirdLayout(TableReader& reader, CompactRecords& table)
{
    uint64_t count = BeginRecords(reader, table, 3, ThirdRecordBytes);
    DecodePathColumns(reader, table);
    // Kept beside the records because a StoredAs field cannot say that an entry is shared, and
    // each later column depends on that.
    std::vector<uint8_t> storage(count);
    for (uint64_t i = 0; i < count; ++i) {
        storage[i] = static_cast<uint8_t>(reader.Number(1));
        if (storage[i] > SharedStorage)
            throw BookError("entry " + std::to_string(i) + " is stored in an unknown way (" + std::to_string(storage[i]) + ")");
        // A shared entry's storage is left alone here and filled in by ShareBytesOf at the end.
        if (storage[i] != SharedStorage)
            table.Records[i].Storage = static_cast<StoredAs>(storage[i]);
    }
    for (uint64_t i = 0; i < count; ++i) {
        CompactRecord& record = table.Records[i];
        if (storage[i] != static_cast<uint8_t>(StoredAs::ZstdWithDictionary))
            continue;
        record.Dictionary = static_cast<uint8_t>(reader.Number(1));
        if (record.Dictionary >= table.Dictionaries.size())
            throw BookError("entry " + std::to_string(i) + " needs dictionary " + std::to_string(record.Dictionary)
                + ", which the book does not have");
    }
    for (uint64_t i = 0; i < count; ++i) {
        // Both sizes are set at once, which completes the entries stored as they are; the next
        // column overwrites the stored size of compressed ones.
        if (storage[i] != SharedStorage)
            table.Records[i].Size = table.Records[i].StoredSize = reader.Varint();
    }
    for (uint64_t i = 0; i < count; ++i) {
        if (storage[i] != SharedStorage && storage[i] != static_cast<uint8_t>(StoredAs::Plain))
            table.Records[i].StoredSize = reader.Varint();
    }
    // Must follow the other columns: ShareBytesOf copies storage, dictionary and sizes, and would
    // otherwise copy values not yet read.
    for (uint64_t i = 0; i < count; ++i) {
        if (storage[i] != SharedStorage)
            continue;
        uint64_t earlier = reader.Varint();
        ShareBytesOf(table, i, earlier);
    }
}

}

// Returns complete records or throws BookError. In the first two layouts the records hold offsets
// into the given bytes, so the caller needs those same bytes to read the paths.
CompactRecords DecodeCompactRecords(std::span<const uint8_t> bytes)
{
    TableReader reader(bytes);
    std::string_view magic = reader.View(MagicLength);
    CompactRecords table;
    // The length is given explicitly because the magic arrays have no terminating zero.
    if (magic == std::string_view(FirstMagic, MagicLength))
        DecodeFirstLayout(reader, table);
    else if (magic == std::string_view(SecondMagic, MagicLength))
        DecodeSecondLayout(reader, table);
    else if (magic == std::string_view(ThirdMagic, MagicLength))
        DecodeThirdLayout(reader, table);
    else
        throw BookError("the file table does not begin as a file table");
    // A table must be used up exactly, so bytes left over after a full decode are an error too.
    if (reader.Left() != 0)
        throw BookError("the file table goes on after its last record");
    return table;
}

}
