/*
 * Prints a book's options and file table, as one JSON object or as aligned columns for a person.
 * RunListCommand answers help and version first, then insists on exactly one BOOK, opens it and
 * hands the same Book to one of two printers. Both printers pass over option fields without a name
 * and the stored search index, and both turn the book's single-byte text into UTF-8 on its way
 * out.
 */
#include "ListCommand.h"
#include "StoredSearchIndex.h"

#include "Book.h"
#include "CodePage.h"
#include "CommandLine.h"
#include "GivenBook.h"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace quire {

namespace {

constexpr const char* ListHelp = R"(Usage: quire list BOOK [--json]

Shows the book's options and its files (path, size, offset in the data area,
and in a compact book the bytes each takes there), and where the data area
starts in the book file.
  --json      one JSON object: {"seed", "format" ("compact" or "plain"),
              "dataOffset" (the data area's file offset), "dataStart" (the
              same, counted from the start of the archive window the viewer
              reads), "options", "entries"}; each entry gives its "size" (its
              own bytes) and "offset"; in a compact book also "stored", what
              it takes in the book, and "compressed"
  -h, --help  this text
  --version   the version of quire
)";

// The book keeps its text in the single-byte code page.
std::string BookTextJson(const std::string& singleByteText)
{
    return JsonString(Windows1252ToUtf8(singleByteText));
}

int64_t DataFileOffset(const Book& book)
{
    // Widened before the addition, so the sum is made in 64 bits. With ScanStart 1000 and
    // DataStart 24 the data area begins at byte 1024 of the file.
    return static_cast<int64_t>(book.Layout.ScanStart) + book.DataStart;
}

const char* FormatName(const Book& book)
{
    return book.Format == BookFormat::Compact ? "compact" : "plain";
}

void PrintJson(const Book& book)
{
    // The object is built in memory and printed at the end, so an exception on the way leaves no
    // half-written JSON on stdout.
    std::ostringstream out;
    out << "{\"seed\": " << book.Seed << ", \"format\": \"" << FormatName(book) << "\", \"dataOffset\": " << DataFileOffset(book) << ", \"dataStart\": " << book.DataStart
        << ", \"options\": {";
    bool first = true;
    auto fields = OptionFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        // FieldText goes by position, so a nameless field is skipped but still counted by i. The
        // comma hangs on first rather than on i, because the skipped field may be the first one.
        if (fields[i].Name.empty())
            continue;
        out << (first ? "" : ", ") << BookTextJson(std::string(fields[i].Name)) << ": "
            << BookTextJson(book.Options.FieldText(i));
        first = false;
    }
    out << "}, \"entries\": [";
    bool firstEntry = true;
    for (size_t i = 0; i < book.EntryCount(); ++i) {
        // The index is a book entry like the others, but pack put it there and not the author, so
        // it is not listed.
        if (IsStoredSearchIndex(book.Files.EntryPaths[i]))
            continue;
        out << (firstEntry ? "" : ", ") << "{\"path\": " << BookTextJson(std::string(book.Files.EntryPaths[i]))
            << ", \"size\": " << book.Sizes[i] << ", \"offset\": " << book.Files.EntryOffsets[i];
        if (book.Format == BookFormat::Compact)
            out << ", \"stored\": " << book.EntryStoredSize(i) << ", \"compressed\": " << (book.IsCompressed(i) ? "true" : "false");
        out << "}";
        firstEntry = false;
    }
    out << "]}\n";
    std::cout << out.str();
}

void PrintForPerson(const Book& book)
{
    // Counted by hand because EntryCount() would include the stored search index, and the total
    // must agree with the rows below.
    size_t files = 0;
    for (const auto& path : book.Files.EntryPaths)
        files += IsStoredSearchIndex(path) ? 0 : 1;
    std::cout << "Book " << book.FilePath << ": " << CountOf(files, "file", "files") << ", " << FormatName(book) << " format, seed " << book.Seed
              << ", data area at file offset " << DataFileOffset(book) << " (" << book.DataStart
              << " into the archive window, which starts at " << book.Layout.ScanStart << ")\n\nOptions:\n";
    auto fields = OptionFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].Name.empty())
            std::cout << "  " << std::left << std::setw(14) << fields[i].Name << Windows1252ToUtf8(book.Options.FieldText(i)) << "\n";
    }
    bool compact = book.Format == BookFormat::Compact;
    // std::left from the options above stays in force on the stream, so it is undone here. The
    // words "size", "offset" and "stored" end columns of 11, 12 and 12 characters, the widths the
    // rows use.
    std::cout << "\nFiles:\n  " << std::right << std::setw(11) << "size" << std::setw(12) << "offset"
              << (compact ? "      stored" : "") << "  path\n";
    for (size_t i = 0; i < book.EntryCount(); ++i) {
        if (IsStoredSearchIndex(book.Files.EntryPaths[i]))
            continue;
        std::cout << "  " << std::setw(11) << book.Sizes[i] << std::setw(12) << book.Files.EntryOffsets[i];
        if (compact)
            std::cout << std::setw(12) << book.EntryStoredSize(i);
        std::cout << "  " << Windows1252ToUtf8(book.Files.EntryPaths[i]) << "\n";
    }
}

}

int RunListCommand(const std::vector<std::string>& args)
{
    OptionNames names;
    names.Flags = { "--json" };
    auto parsed = ParseArguments(args, names);
    if (AnswerHelpOrVersion(parsed, ListHelp))
        return 0;
    if (parsed.Positional.size() != 1)
        throw UsageError("give exactly one BOOK");
    const std::string& path = parsed.Positional[0];
    Book book = OpenGivenBook(path);
    if (parsed.Flag("--json"))
        PrintJson(book);
    else
        PrintForPerson(book);
    return 0;
}

}
