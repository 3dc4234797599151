#include "ListCommand.h"

#include "Book.h"
#include "BookError.h"
#include "CodePage.h"
#include "CommandLine.h"

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace quire {

namespace {

constexpr const char* ListHelp = R"(Usage: quire list BOOK [--json]

Shows the book's options and its files (path, size, offset in the data area),
and where the data area starts in the book file.
  --json      one JSON object: {"seed", "dataOffset" (the data area's file
              offset), "dataStart" (the same, counted from the start of the
              archive window the viewer reads), "options", "entries"}
  -h, --help  this text
  --version   the version of quire
)";

std::string JsonString(const std::string& singleByteText)
{
    std::string utf8 = Windows1252ToUtf8(singleByteText);
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

int64_t DataFileOffset(const Book& book)
{
    return static_cast<int64_t>(book.Layout.ScanStart) + book.DataStart;
}

void PrintJson(const Book& book)
{
    std::ostringstream out;
    out << "{\"seed\": " << book.Seed << ", \"dataOffset\": " << DataFileOffset(book) << ", \"dataStart\": " << book.DataStart
        << ", \"options\": {";
    bool first = true;
    auto fields = OptionFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].Name.empty())
            continue;
        out << (first ? "" : ", ") << JsonString(std::string(fields[i].Name)) << ": "
            << JsonString(book.Options.FieldText(i));
        first = false;
    }
    out << "}, \"entries\": [";
    for (size_t i = 0; i < book.EntryCount(); ++i) {
        out << (i ? ", " : "") << "{\"path\": " << JsonString(book.Files.EntryPaths[i])
            << ", \"size\": " << book.Sizes[i] << ", \"offset\": " << book.Files.EntryOffsets[i] << "}";
    }
    out << "]}\n";
    std::cout << out.str();
}

void PrintForPerson(const Book& book)
{
    std::cout << "Book " << book.FilePath << ": " << CountOf(book.EntryCount(), "file", "files") << ", seed " << book.Seed
              << ", data area at file offset " << DataFileOffset(book) << " (" << book.DataStart
              << " into the archive window, which starts at " << book.Layout.ScanStart << ")\n\nOptions:\n";
    auto fields = OptionFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].Name.empty())
            std::cout << "  " << std::left << std::setw(14) << fields[i].Name << Windows1252ToUtf8(book.Options.FieldText(i)) << "\n";
    }
    std::cout << "\nFiles:\n  " << std::right << std::setw(11) << "size" << std::setw(12) << "offset" << "  path\n";
    for (size_t i = 0; i < book.EntryCount(); ++i) {
        std::cout << "  " << std::setw(11) << book.Sizes[i] << std::setw(12) << book.Files.EntryOffsets[i] << "  "
                  << Windows1252ToUtf8(book.Files.EntryPaths[i]) << "\n";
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
    Book book = OpenBook(path);
    if (!book.ArchiveFound)
        throw BookError(path + " is not a Quire book: it holds no book archive");
    if (parsed.Flag("--json"))
        PrintJson(book);
    else
        PrintForPerson(book);
    return 0;
}

}
