/*
 * Writes books with BookWriter or composes them by hand, opens them with OpenBook and compares
 * what the readers return with the original bytes. Entries are read through two routes,
 * ReadEntryToStream for the whole and EntryReader for pieces, and both must agree. The packer's
 * books cover the plain and compact formats, shared copies, dictionaries and very long tables.
 * HandMadeBook supplies tables and frames that contradict each other, where the reader must throw
 * a BookError with a telling message. The inputs come from seeded generators, so each run sees the
 * same bytes.
 */
#include "Book.h"
#include "BookError.h"
#include "BookWriter.h"
#include "CompactTable.h"
#include "EntryCompression.h"
#include "RawArchive.h"
#include "TwoSites.h"

#include <gtest/gtest.h>

#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <tuple>

namespace quire {
namespace {

using test::Bytes;
using test::TempFile;

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The byte is mixed in before the multiplication, as FNV-1a demands; the other order gives a
// different hash. The product is meant to overflow: unsigned arithmetic wraps modulo 2 to the
// 64th.
uint64_t Fnv1a(const Bytes& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        hash ^= b;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Text that repeats the way generated pages do, with a little variety.
Bytes PageText(size_t size, unsigned seed)
{
    static const char* Words[] = { "<div class=\"section\">", "<p>", "function", "return", "the", "book", "</p>", "\n",
        "<a href=\"page.html\">", "</a>", "value", "index" };
    // The standard fixes the sequence of mt19937 for a given seed, but not the results of its
    // distributions. Taking the remainder directly keeps the text the same with each standard
    // library, which the fixed checksum below depends on.
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        std::string word = Words[random() % std::size(Words)];
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(' ');
    }
    // The last word usually runs past the wanted size and is cut here, so the text may end inside
    // a tag.
    out.resize(size);
    return out;
}

// Random bytes leave a compressor almost nothing to gain, so they play the part of pictures and
// other data that is already dense.
Bytes NoiseBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<uint8_t>(random());
    return out;
}

// Order and content matter: the plain book's checksum covers them, and GeneratedSite picks entries
// from this list by index. The empty file covers an entry without any bytes to store.
std::vector<std::pair<std::string, Bytes>> SampleEntries()
{
    return {
        { "/index.html", PageText(3000, 1) },
        { "/empty.txt", {} },
        { "/style.css", PageText(700, 2) },
        { "/images/photo.jpg", NoiseBytes(5000, 3) },
        { "/data.bin", NoiseBytes(3001, 4) },
    };
}

using Entries = std::vector<std::pair<std::string, Bytes>>;

// The constructor argument, viewer bytes and options are the same for each call, so two books
// differ only through the format and the entries given.
void WriteSampleBook(const std::string& bookPath, BookFormat format, const Entries& entries)
{
    BookWriter writer(17);
    writer.SetViewer(Bytes(1000, 0x90), "viewer");
    writer.SetOption("WindowTitle", "Formats");
    writer.SetOption("StartPage", "/index.html");
    writer.SetFormat(format);
    for (const auto& [path, bytes] : entries)
        writer.AddEntry({ path, bytes });
    writer.Write(bookPath);
}

// The expected size and hash also depend on PageText, NoiseBytes, SampleEntries and
// WriteSampleBook. A change to one of those moves them without the plain format having changed.
TEST(BookFormat, PlainBooksStayByteForByteAsBefore)
{
    // The checksum of this book as the packer wrote it before books could be
    // compressed: readers that expect those books must keep getting them.
    TempFile file;
    WriteSampleBook(file.Path(), BookFormat::Plain, SampleEntries());
    Bytes bytes = ReadFile(file.Path());
    EXPECT_EQ(bytes.size(), 394672u);
    EXPECT_EQ(Fnv1a(bytes), 11954835334500042176ull);
}

// Pages enough for a dictionary: twenty generated pages sharing their frame.
Entries GeneratedSite()
{
    // The five sample entries come first, so page i lands at index 5 + i. That makes entries[8]
    // page 3 and entries[3] the photo in the copies below; a new sample entry would shift the
    // pages.
    Entries entries = SampleEntries();
    for (unsigned i = 0; i < 40; ++i)
        entries.push_back({ "/pages/page-" + std::to_string(i) + ".html", PageText(12000 + 37 * i, 100 + i) });
    // This entry is 3,145,739 bytes long, enough for the test that steps back and forth through
    // it.
    entries.push_back({ "/large.txt", PageText(3 * 1024 * 1024 + 11, 7) });
    // Copies, as generators leave them: the same page and picture under other names.
    entries.push_back({ "/copy/page-3.html", entries[8].second });
    entries.push_back({ "/copy/photo.jpg", entries[3].second });
    entries.push_back({ "/copy/photo-again.jpg", entries[3].second });
    return entries;
}

// Reads through one EntryReader from start to end. The length asked for is capped at what is left:
// 12,000 bytes in pieces of 4093 take two full reads and one of 3814. An empty entry has nothing
// remaining, so the loop does not run and the result is empty. The loop relies on ReadNext making
// progress or throwing.
Bytes ReadInPieces(const Book& book, size_t index, size_t piece)
{
    EntryReader reader(book, index);
    Bytes out(reader.Size());
    size_t done = 0;
    while (reader.Remaining() > 0)
        done += reader.ReadNext(std::span(out).subspan(done, std::min(piece, out.size() - done)));
    return out;
}

// Each entry is read whole and in pieces of 4093 bytes, a size that does not divide the entries
// evenly, so piece boundaries fall at odd places in the data.
TEST(BookFormat, CompactBooksReadBackTheOriginalBytesEveryWay)
{
    TempFile file;
    Entries entries = GeneratedSite();
    WriteSampleBook(file.Path(), BookFormat::Compact, entries);
    Book book = OpenBook(file.Path());
    ASSERT_EQ(book.Format, BookFormat::Compact);
    EXPECT_EQ(book.Options.WindowTitle(), "Formats");
    ASSERT_EQ(book.EntryCount(), entries.size());
    EXPECT_GT(book.DictionarySize, 0) << "forty pages of one frame earn a dictionary";

    int64_t original = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& [path, bytes] = entries[i];
        original += static_cast<int64_t>(bytes.size());
        EXPECT_EQ(book.Files.EntryPaths[i], path);
        EXPECT_EQ(book.Sizes[i], static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(ReadEntryToStream(book, i), bytes) << path;
        EXPECT_EQ(ReadInPieces(book, i, 4093), bytes) << path;
        bool media = path.ends_with(".jpg");
        bool noise = path.ends_with(".bin");
        // Noise may still shrink against a dictionary trained on it.
        if (!noise) {
            // An empty entry is expected to be uncompressed too, as it has no bytes to shrink.
            EXPECT_EQ(book.IsCompressed(i), !media && !bytes.empty()) << path << ": media stays as it is";
        }
    }
    // The sum counts the copies at full size, so sharing helps to meet the bound as well as
    // compression. The 1000 allows for the viewer bytes put in front.
    EXPECT_LT(static_cast<int64_t>(book.FileSize), 1000 + original / 3);
    // Each copy reads the bytes its first instance holds, adding none of its own.
    size_t copies = 0;
    // Each entry is compared with the ones before it, and the break stops at the first match. The
    // second photo copy equals two earlier entries but is counted once, which gives 3 and not 4.
    // Empty entries are left out, since they would be equal without sharing anything.
    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (entries[j].second == entries[i].second && !entries[i].second.empty()) {
                EXPECT_EQ(book.EntryFileOffset(i), book.EntryFileOffset(j)) << entries[i].first;
                EXPECT_EQ(book.EntryStoredSize(i), book.EntryStoredSize(j)) << entries[i].first;
                ++copies;
                break;
            }
        }
    }
    EXPECT_EQ(copies, 3u);

    TempFile small;
    WriteSampleBook(small.Path(), BookFormat::Compact, SampleEntries());
    Book smallBook = OpenBook(small.Path());
    EXPECT_EQ(smallBook.DictionarySize, 0) << "five files do not earn a dictionary";
    for (size_t i = 0; i < smallBook.EntryCount(); ++i) {
        const auto& path = smallBook.Files.EntryPaths[i];
        // Without a dictionary the noise in /data.bin gains nothing from compression, so here,
        // unlike above, its storage can be checked as well.
        EXPECT_EQ(smallBook.IsCompressed(i), path.ends_with(".html") || path.ends_with(".css")) << path;
        EXPECT_EQ(ReadEntryToStream(smallBook, i), SampleEntries()[i].second) << path;
    }
}

// The page paths come without a leading slash, which is added here. The first entry is the page
// that WriteSampleBook names as StartPage.
Entries TwoSites()
{
    Entries entries { { "/index.html", PageText(3000, 1) } };
    for (const auto& [path, text] : TwoSitePages())
        entries.push_back({ "/" + path, Bytes(text.begin(), text.end()) });
    return entries;
}

TEST(BookFormat, TheBooksDictionaryGrowsToHoldTheFrameOfASmallerSite)
{
    TempFile file;
    Entries entries = TwoSites();
    WriteSampleBook(file.Path(), BookFormat::Compact, entries);
    Book book = OpenBook(file.Path());
    ASSERT_EQ(book.EntryCount(), entries.size());
    ASSERT_EQ(book.Dictionaries.size(), 1u);
    // These collect the dictionary indexes in use by the pages of each site. Comparing with { 0 }
    // below shows that the pages share one dictionary, and also that both sites had pages at all,
    // as an empty set would not match.
    std::set<uint8_t> big;
    std::set<uint8_t> small;
    uint64_t smallStored = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& [path, bytes] = entries[i];
        if (path.starts_with("/small/"))
            smallStored += book.EntryStoredSize(i);
        EXPECT_EQ(ReadEntryToStream(book, i), bytes) << path;
        EXPECT_EQ(ReadInPieces(book, i, 1000), bytes) << path;
        if (path.starts_with("/big/") || path.starts_with("/small/")) {
            ASSERT_TRUE(book.IsCompressed(i)) << path;
            ASSERT_NE(book.DictionaryFor(i), nullptr) << path;
            (path.starts_with("/big/") ? big : small).insert(book.EntryDictionaries[i]);
        }
    }
    EXPECT_EQ(big, std::set<uint8_t> { 0 });
    EXPECT_EQ(small, std::set<uint8_t> { 0 });
    // A small site's page takes about 300 bytes: its 12,000-byte frame
    // comes from the dictionary, which holds all of it only once grown
    // (about 600 bytes a page with a dictionary of the usual share).
    EXPECT_LT(smallStored, 24u * 450) << smallStored;
}

TEST(BookFormat, ALargeCompressedEntryStepsBackAndForthOnItsOwnBytes)
{
    TempFile file;
    Entries entries = GeneratedSite();
    WriteSampleBook(file.Path(), BookFormat::Compact, entries);
    Book book = OpenBook(file.Path());
    auto index = static_cast<size_t>(FindEntry(book, "/large.txt"));
    const Bytes& expected = entries[static_cast<size_t>(index)].second;
    ASSERT_TRUE(book.IsCompressed(index));

    EntryReader reader(book, index);
    // Each read moves the position on by 300,000. After the one at 2,500,000 the reader stands at
    // 2,800,000, so going to 2,400,000 is a step back. The fourth offset is 2,845,739, from where
    // the piece ends exactly at the end of the entry.
    Bytes piece(300000);
    // Forward past several windows, back a little (as after a short send),
    // back to the start, and to the last byte.
    for (size_t at : { size_t { 2500000 }, size_t { 2400000 }, size_t { 10 }, expected.size() - 300000, size_t { 0 } }) {
        reader.SkipTo(at);
        ASSERT_EQ(reader.ReadNext(piece), piece.size());
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), expected.begin() + static_cast<std::ptrdiff_t>(at))) << at;
    }
    // One byte before the end is the last position with something to read; after that read
    // Remaining must be zero.
    reader.SkipTo(expected.size() - 1);
    uint8_t last = 0;
    ASSERT_EQ(reader.ReadNext(std::span(&last, 1)), 1u);
    EXPECT_EQ(last, expected.back());
    EXPECT_EQ(reader.Remaining(), 0u);
}

// The site is generated anew for each book and written by a writer of its own, so nothing carried
// over from the first run can make the files equal. For the compact format this takes in
// dictionary training and compression.
TEST(BookFormat, BothFormatsAreReproducible)
{
    for (BookFormat format : { BookFormat::Plain, BookFormat::Compact }) {
        TempFile first;
        TempFile second;
        WriteSampleBook(first.Path(), format, GeneratedSite());
        WriteSampleBook(second.Path(), format, GeneratedSite());
        EXPECT_EQ(ReadFile(first.Path()), ReadFile(second.Path())) << static_cast<int>(format);
    }
}

TEST(BookFormat, ManyEntriesWithLongPathsGoBeyondWhatTheWindowHolds)
{
    // 60,000 paths of 200 bytes: twelve megabytes of table, eight times the window.
    constexpr size_t Count = 60000;
    TempFile file;
    BookWriter writer(3);
    writer.SetViewer(Bytes(1000, 0x90), "viewer");
    writer.SetFormat(BookFormat::Compact);
    // The folder has 1 + 180 + 1 = 182 characters and the name is padded with zeros to 18, which
    // makes 200. The number 12345 gets 13 zeros; its entry holds just the five digits.
    std::string folder = "/" + std::string(180, 'd') + "/";
    for (size_t i = 0; i < Count; ++i) {
        std::string name = std::to_string(i);
        writer.AddEntry({ folder + std::string(18 - name.size(), '0') + name, test::ToBytes(name) });
    }
    writer.Write(file.Path());
    Book book = OpenBook(file.Path());
    ASSERT_EQ(book.EntryCount(), Count);
    for (size_t i : { size_t { 0 }, size_t { 12345 }, Count - 1 }) {
        EXPECT_EQ(book.Files.EntryPaths[i].size(), 200u);
        EXPECT_EQ(ReadEntryToStream(book, i), test::ToBytes(std::to_string(i)));
    }

    // The same writer is used again, so it still holds the 60,000 entries when it is asked for a
    // plain book. That is over the limit of 50,000 named in the message, and Write has to throw a
    // PackError.
    writer.SetFormat(BookFormat::Plain);
    try {
        writer.Write(file.Path());
        ADD_FAILURE() << "a plain book cannot hold these paths";
    } catch (const PackError& error) {
        EXPECT_NE(std::string(error.what()).find("a plain book holds at most 50000"), std::string::npos) << error.what();
    }
}

// Compact books built by hand, to give readers what the packer never writes.
struct HandMadeBook {
    // The records describe the bytes in StoredDictionaries and Data, but nothing here checks that
    // they agree. Tests change one side alone to get a contradiction.
    CompactTable Table;
    // Kept unscrambled until Compose, so a test can still alter the stored bytes; Data, in
    // contrast, is scrambled piece by piece in Add.
    std::vector<Bytes> StoredDictionaries;
    Bytes Data;
    ScrambleKey Key = ScrambleKey::FromSeed(42);

    // Puts the table first, then the dictionaries in order, then the entries. Bytes given as
    // tableBytes take the place of the compressed table as they are, so they have to be compressed
    // already if they should pass for a frame. The members are left unchanged.
    Bytes Compose(const Bytes* tableBytes = nullptr) const
    {
        Bytes table = tableBytes ? *tableBytes : EntryCompressor({}, {}).Compress(EncodeCompactTable(Table), false);
        Bytes data = table;
        // Only the table is in data at this point. The table, each dictionary and each entry are
        // scrambled separately, starting from position 0, so each can be read without the bytes
        // before it.
        ScrambleEntryPiece(Key, data.data(), data.size(), 0);
        // The loop works on a copy, because scrambling happens in place and the stored dictionary
        // must stay as it is.
        for (Bytes dictionary : StoredDictionaries) {
            ScrambleEntryPiece(Key, dictionary.data(), dictionary.size(), 0);
            test::Append(data, dictionary);
        }
        test::Append(data, Data);
        test::RawArchive raw;
        raw.Options = test::StoredOptions(Key, {});
        raw.FileList = std::string(CompactTablePath) + "\n";
        raw.Third = CompactThirdSection;
        // The outer archive lists a single file, the table, so there is one size. It is taken from
        // table, because data has by now grown by the dictionaries and entries.
        raw.Sizes = { std::to_string(table.size()) };
        raw.Data = data;
        return raw.Compose();
    }

    // Books of the first layout hold their one dictionary as it is.
    void AddDictionary(const Bytes& dictionary)
    {
        // Table.Layout must be set before this call, as it decides whether the dictionary is
        // compressed. Changing it afterwards leaves the stored form behind.
        bool compressed = Table.Layout != 1;
        Bytes stored = compressed ? EntryCompressor({}, {}).Compress(dictionary, false) : dictionary;
        Table.Dictionaries.push_back({ stored.size(), dictionary.size(), compressed });
        StoredDictionaries.push_back(stored);
    }

    // The size is recorded as claimed and not compared with the stored bytes, so a caller can
    // declare a wrong one. The bytes are taken by value because they are scrambled in place before
    // being appended.
    void Add(const std::string& path, StoredAs storage, uint64_t size, Bytes stored, uint8_t dictionary = 0)
    {
        Table.Entries.push_back({ path, storage, dictionary, size, stored.size() });
        ScrambleEntryPiece(Key, stored.data(), stored.size(), 0);
        test::Append(Data, stored);
    }

    // Takes the index of the entry whose bytes are shared and adds nothing to Data. The index is
    // not checked, which lets tests point an entry forward or at itself.
    void Share(const std::string& path, uint64_t earlier)
    {
        CompactEntry entry;
        entry.Path = path;
        entry.SameAs = earlier;
        Table.Entries.push_back(entry);
    }
};

Bytes Dictionary(unsigned seed)
{
    std::vector<Bytes> samples;
    // Seed 1 draws on 1000 to 1059 and seed 2 on 2000 to 2059, so different seeds never share a
    // sample. The 60 samples make 480,000 bytes for a dictionary of at most 16 KiB.
    for (unsigned i = 0; i < 60; ++i)
        samples.push_back(PageText(8000, seed * 1000 + i));
    // The spans only point into samples, which therefore has to stay unchanged until training is
    // done.
    std::vector<std::span<const uint8_t>> spans(samples.begin(), samples.end());
    Bytes dictionary = TrainDictionary(spans, 16 * 1024);
    // An ASSERT returns without a value and would not compile in a function that returns one,
    // hence the EXPECT.
    EXPECT_FALSE(dictionary.empty());
    return dictionary;
}

TEST(BookFormat, ADamagedEntryFailsAloneNamingItself)
{
    Bytes page = PageText(20000, 5);
    Bytes large = PageText(1500000, 6);
    Bytes dictionaryA = Dictionary(1);
    Bytes dictionaryB = Dictionary(2);
    // The first table layout, as books packed before shared entries were,
    // with standard frames; the third, as books are packed now, with bare ones.
    for (auto [layout, kind] : { std::pair { 1, FrameKind::Standard }, std::pair { 3, FrameKind::Bare } }) {
        SCOPED_TRACE("table layout " + std::to_string(layout));
        CompressionSettings settings { 19, kind };
        Bytes frame = EntryCompressor({}, settings).Compress(page, false);
        Bytes largeFrame = EntryCompressor({}, settings).Compress(large, false);
        // The book below holds only dictionary A, so this frame does not fit there, whether its
        // entry names a dictionary or claims to need none.
        Bytes frameWithB = EntryCompressor(dictionaryB, settings).Compress(page, true);
        Bytes damaged = frame;
        damaged[damaged.size() / 2] ^= 0x55;
        Bytes largeDamaged = largeFrame;
        // The damage is ten bytes from the end of the frame, so a reader that works in pieces may
        // deliver much of the text before it meets the error.
        largeDamaged[largeDamaged.size() - 10] ^= 0x55;

        HandMadeBook made;
        made.Table.Layout = layout;
        made.AddDictionary(dictionaryA);
        made.Add("/good.html", StoredAs::Zstd, page.size(), frame);
        struct Case {
            const char* Path;
            StoredAs Storage;
            uint64_t Size;
            Bytes Stored;
            const char* Expected;
        };
        // An empty Expected is found in any message, so the first three cases check only that the
        // path is named. The others also require the reason.
        std::vector<Case> cases = {
            { "/damaged.html", StoredAs::Zstd, page.size(), damaged, "" },
            { "/large-damaged.txt", StoredAs::Zstd, large.size(), largeDamaged, "" },
            { "/cut.html", StoredAs::Zstd, page.size(), Bytes(frame.begin(), frame.end() - 100), "" },
            { "/claims-less.html", StoredAs::Zstd, page.size() - 1, frame, "declare" },
            { "/claims-more.html", StoredAs::Zstd, page.size() + 1, frame, "declare" },
            { "/large-claims-less.txt", StoredAs::Zstd, large.size() - 1000, largeFrame, "declare" },
            { "/other-dictionary.html", StoredAs::ZstdWithDictionary, page.size(), frameWithB, "another dictionary" },
            { "/needs-a-dictionary.html", StoredAs::Zstd, page.size(), frameWithB, "another dictionary" },
        };
        for (const auto& item : cases)
            made.Add(item.Path, item.Storage, item.Size, item.Stored);
        made.Add("/after.html", StoredAs::Zstd, page.size(), frame);
        TempFile file;
        file.Write(made.Compose());

        Book book = OpenBook(file.Path());
        // The two extra entries are /good.html in front and /after.html behind, which is why case
        // i is read as entry i + 1.
        ASSERT_EQ(book.EntryCount(), cases.size() + 2);
        EXPECT_EQ(ReadEntryToStream(book, 0), page);
        EXPECT_EQ(ReadEntryToStream(book, book.EntryCount() - 1), page) << "the entries after the damaged ones read";
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& item = cases[i];
            // A piece of 70,000 covers a whole page of 20,000 in one read, while the large text of
            // 1,500,000 bytes takes 22 reads. The errors are thus met both in a single read and on
            // the way through an entry.
            for (bool pieces : { false, true }) {
                try {
                    if (pieces)
                        ReadInPieces(book, i + 1, 70000);
                    else
                        ReadEntryToStream(book, i + 1);
                    ADD_FAILURE() << item.Path << " read without an error";
                } catch (const BookError& error) {
                    std::string message = error.what();
                    EXPECT_NE(message.find(item.Path), std::string::npos) << message;
                    EXPECT_NE(message.find(item.Expected), std::string::npos) << message;
                }
            }
        }
    }
}

TEST(BookFormat, SharedEntriesAndSeveralCompressedDictionariesRead)
{
    Bytes page = PageText(20000, 5);
    Bytes dictionaryA = Dictionary(1);
    Bytes dictionaryB = Dictionary(2);
    for (auto [layout, kind] : { std::pair { 2, FrameKind::Standard }, std::pair { 3, FrameKind::Bare } }) {
        SCOPED_TRACE("table layout " + std::to_string(layout));
        CompressionSettings settings { 19, kind };
        HandMadeBook made;
        made.Table.Layout = layout;
        made.AddDictionary(dictionaryA);
        made.AddDictionary(dictionaryB);
        // The last argument is the index of the dictionary in the order of the AddDictionary
        // calls. Swapping the two indexes would pair each frame with the wrong dictionary.
        made.Add("/a.html", StoredAs::ZstdWithDictionary, page.size(), EntryCompressor(dictionaryA, settings).Compress(page, true), 0);
        made.Add("/b.html", StoredAs::ZstdWithDictionary, page.size(), EntryCompressor(dictionaryB, settings).Compress(page, true), 1);
        made.Add("/plain.txt", StoredAs::Plain, 4, test::ToBytes("abcd"));
        made.Share("/copy-of-b.html", 1);
        // Entry 4 points at entry 3, which itself points at entry 1. The chain has to lead to the
        // bytes of /b.html and to dictionary 1 with them.
        made.Share("/copy-of-copy.html", 3);
        made.Share("/copy-of-plain.txt", 2);
        made.Add("/last.txt", StoredAs::Plain, 3, test::ToBytes("xyz"));
        TempFile file;
        file.Write(made.Compose());

        Book book = OpenBook(file.Path());
        ASSERT_EQ(book.EntryCount(), 7u);
        EXPECT_EQ(book.Dictionaries.size(), 2u);
        EXPECT_LT(book.DictionarySize, static_cast<int64_t>(dictionaryA.size() + dictionaryB.size()))
            << "the dictionaries are stored compressed";
        Bytes plain = test::ToBytes("abcd");
        std::vector<Bytes> expected = { page, page, plain, page, page, plain, test::ToBytes("xyz") };
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(ReadEntryToStream(book, i), expected[i]) << book.Files.EntryPaths[i];
            EXPECT_EQ(ReadInPieces(book, i, 1000), expected[i]) << book.Files.EntryPaths[i];
        }
        EXPECT_EQ(book.EntryFileOffset(4), book.EntryFileOffset(1));
        EXPECT_EQ(book.EntryFileOffset(5), book.EntryFileOffset(2));
        EXPECT_EQ(book.EntryFileOffset(6), book.EntryFileOffset(2) + 4) << "shared entries add no bytes";
    }
}

TEST(BookFormat, ATableThatContradictsItselfRefusesTheBook)
{
    Bytes page = PageText(3000, 5);
    Bytes frame = EntryCompressor({}, {}).Compress(page, false);
    struct Case {
        const char* Name;
        std::function<void(HandMadeBook&)> Damage;
        const char* Expected;
    };
    // Each Damage gets a book with two entries, 0 stored plain and 1 as a frame, and no
    // dictionary. An entry added by Share becomes number 2, so a target of 5 lies ahead and a
    // target of 2 is the entry itself.
    std::vector<Case> cases = {
        { "an entry past the end", [](HandMadeBook& b) { b.Table.Entries[1].StoredSize += 1000; }, "reaches past the end" },
        // Only the first layout records both sizes of an entry stored as it is.
        { "stored sizes that differ",
            [](HandMadeBook& b) {
                // Replaces the layout chosen by the loop. That can be done this late because no
                // dictionary has been added and Add does not look at the layout.
                b.Table.Layout = 1;
                b.Table.Entries[0].Size += 1;
            },
            "sizes differ" },
        { "a size no frame can hold", [](HandMadeBook& b) { b.Table.Entries[1].Size = uint64_t { 1 } << 40; }, "1 TiB" },
        { "an implausible expansion",
            [](HandMadeBook& b) { b.Table.Entries[1].Size = b.Table.Entries[1].StoredSize * 40000; }, "can hold" },
        { "a dictionary the book lacks",
            [](HandMadeBook& b) { b.Table.Entries[1].Storage = StoredAs::ZstdWithDictionary; }, "does not have" },
        { "a path too long", [](HandMadeBook& b) { b.Table.Entries[0].Path = "/" + std::string(300, 'a'); }, "a path holds" },
        { "a dictionary past the end", [](HandMadeBook& b) { b.Table.Dictionaries.push_back({ 1 << 20, 1 << 20, true }); },
            "dictionary reaches" },
        { "a dictionary index the book lacks",
            [](HandMadeBook& b) {
                b.Table.Entries[1].Storage = StoredAs::ZstdWithDictionary;
                b.Table.Entries[1].Dictionary = 3;
            },
            "needs dictionary 3" },
        { "a shared entry pointing forward", [](HandMadeBook& b) { b.Share("/ahead.html", 5); }, "does not come before it" },
        { "a shared entry pointing at itself", [](HandMadeBook& b) { b.Share("/self.html", 2); }, "does not come before it" },
        { "a dictionary that decompresses to another size",
            [](HandMadeBook& b) {
                // The entries do not use this dictionary, and still the book must be refused, so
                // dictionaries are checked on opening and not on first use.
                b.AddDictionary(Dictionary(3));
                b.Table.Dictionaries.back().Size -= 1;
            },
            "compression dictionary 0" },
        { "a damaged dictionary",
            [](HandMadeBook& b) {
                b.AddDictionary(Dictionary(3));
                // Flips bits in the middle of the stored form without changing its length, so the
                // recorded sizes still match and only the content is wrong.
                b.StoredDictionaries.back()[b.StoredDictionaries.back().size() / 2] ^= 0x5A;
            },
            "compression dictionary" },
    };
    for (const auto& item : cases) {
        for (int layout : { 2, 3 }) {
            HandMadeBook made;
            made.Table.Layout = layout;
            made.Add("/plain.txt", StoredAs::Plain, 4, test::ToBytes("abcd"));
            made.Add("/page.html", StoredAs::Zstd, page.size(), frame);
            // The damage comes after both entries are in place and before Compose, which encodes
            // the table as it then stands.
            item.Damage(made);
            TempFile file;
            file.Write(made.Compose());
            try {
                // A contradiction in the table has to surface here, before an entry is read,
                // unlike a damaged frame, which fails only its own entry.
                OpenBook(file.Path());
                ADD_FAILURE() << item.Name << ", table layout " << layout << ": opened";
            } catch (const BookError& error) {
                EXPECT_NE(std::string(error.what()).find(item.Expected), std::string::npos)
                    << item.Name << ", table layout " << layout << ": " << error.what();
            }
        }
    }

    // Counts that disagree with the records, and a table that is no frame.
    HandMadeBook made;
    made.Add("/page.html", StoredAs::Zstd, page.size(), frame);
    Bytes table = EncodeCompactTable(made.Table);
    // The table holds one record and now claims more. It is compressed properly afterwards, so
    // decompression succeeds and the check on the records has to find the mismatch.
    table[4] = 7;
    Bytes moreThanHeld = EntryCompressor({}, {}).Compress(table, false);
    // This one is passed on without compression and already fails as a frame. In both cases the
    // message must name the file table, so the reader knows which part is damaged.
    Bytes noFrame = test::ToBytes("not a compressed table at all");
    for (const auto& [tableBytes, expected] : { std::pair { moreThanHeld, "fewer records" }, std::pair { noFrame, "damaged" } }) {
        TempFile file;
        file.Write(made.Compose(&tableBytes));
        try {
            OpenBook(file.Path());
            ADD_FAILURE() << expected << ": opened";
        } catch (const BookError& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("file table"), std::string::npos) << error.what();
        }
    }
}

}
}
