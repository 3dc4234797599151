/*
 * Searches a book for words and prints the matching pages, as tab-separated lines or as one JSON
 * object. RunSearchCommand joins the words into one query, checks it before opening the book,
 * builds an index and asks it for the best hits up to the limit. The printers only format the
 * SearchResults they get, whose marks are byte ranges in the snippet. Results go to stdout and
 * remarks to stderr, so the output can be piped; the exit status tells whether a page matched.
 */
#include "SearchCommand.h"

#include "Book.h"
#include "BookIndex.h"
#include "CommandLine.h"
#include "GivenBook.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace quire {

namespace {

constexpr const char* SearchHelp = R"(Usage: quire search BOOK WORDS... [--limit N] [--json]

Prints the pages of BOOK that hold every one of the WORDS, best first, one
line each: the page's path, its title and a snippet, separated by tabs. Words
match whatever their case and accents; the last word also matches the words it
begins ("async" finds "asyncio"). Pages whose title or headings hold the words
come first, then those where the words occur most often and closest together.
The search reads the text a reader sees on the page: not its tags, scripts or
styles, nor the navigation (<nav>) that repeats from page to page.

  --limit N   show the N best pages at most (20 unless given; 0 shows all)
  --json      one JSON object: {"query", "matches", "results": [{"path",
              "title", "snippet", "marks"}]}; marks are [begin, end) pairs
              of character positions in the snippet
  -h, --help  this text
  --version   the version of quire

When more pages match than are shown, stderr says how many.
Exits 0 when a page matched, 1 when none did or the book cannot be read.
)";

// A screenful of the best pages; every page shown costs reading it again.
constexpr size_t DefaultLimit = 20;

// Reads digits only, so a sign, a space or an empty text is refused. At most nine digits are
// taken, which keeps the sum below from overflowing; "45" goes through 4 to 4 * 10 + 5.
size_t ParseLimit(const std::string& text)
{
    size_t value = 0;
    bool digits = !text.empty() && text.size() <= 9
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
        throw UsageError("--limit takes a number of pages (0 for all), not '" + text + "'");
    for (char c : text)
        value = value * 10 + static_cast<size_t>(c - '0');
    return value;
}

// Control characters would break the one-line-a-page output.
std::string OneLine(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        // The cast matters where char is signed: the bytes of a letter such as "é" would be
        // negative there, count as below 0x20 and be blanked. Each replacement is one byte for
        // one, so the length stays the same.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return out;
}

// Turns a byte offset into a count of characters, since readers of the JSON count characters. In
// "café au" the "a" of "au" is at byte 6 but is character 5, because "é" takes two bytes. The text
// has to be valid UTF-8.
size_t CharacterPosition(const std::string& utf8, size_t byteOffset)
{
    return static_cast<size_t>(g_utf8_pointer_to_offset(utf8.c_str(), utf8.c_str() + byteOffset));
}

void PrintJson(const std::string& query, const search::SearchResults& results)
{
    std::ostringstream out;
    // "matches" counts the pages that matched, which may be more than the results listed when the
    // limit cuts them off.
    out << "{\"query\": " << JsonString(query) << ", \"matches\": " << results.MatchCount << ", \"results\": [";
    for (size_t i = 0; i < results.Hits.size(); ++i) {
        const auto& hit = results.Hits[i];
        out << (i ? ", " : "") << "{\"path\": " << JsonString(hit.Path) << ", \"title\": " << JsonString(hit.Title)
            << ", \"snippet\": " << JsonString(hit.Excerpt.Text) << ", \"marks\": [";
        for (size_t m = 0; m < hit.Excerpt.Marks.size(); ++m) {
            const auto& mark = hit.Excerpt.Marks[m];
            out << (m ? ", " : "") << "[" << CharacterPosition(hit.Excerpt.Text, mark.Begin) << ", "
                << CharacterPosition(hit.Excerpt.Text, mark.End) << "]";
        }
        out << "]}";
    }
    out << "]}\n";
    std::cout << out.str();
}

// On a terminal the words stand out in bold, unless NO_COLOR asks for none.
bool MarksInBold()
{
    const char* noColor = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as not set. Output to a pipe or file gives false whatever the
    // variable says.
    return ::isatty(STDOUT_FILENO) && !(noColor && *noColor);
}

void PrintLines(const search::SearchResults& results)
{
    bool bold = MarksInBold();
    std::ostringstream out;
    for (const auto& hit : results.Hits) {
        const auto& snippet = hit.Excerpt;
        std::string shown;
        size_t at = 0;
        for (const auto& mark : snippet.Marks) {
            // Copies the text between the last mark and this one, then the marked word. For "a red
            // fox" with a mark from 2 to 5, the pieces are "a ", "red" and, after the loop, "
            // fox". Marks must come in ascending order without overlap: with Begin below at, the
            // unsigned length would wrap and the rest of the snippet would be copied.
            shown += snippet.Text.substr(at, mark.Begin - at);
            std::string word = snippet.Text.substr(mark.Begin, mark.End - mark.Begin);
            shown += bold ? "\x1b[1m" + word + "\x1b[0m" : word;
            at = mark.End;
        }
        shown += snippet.Text.substr(at);
        out << OneLine(hit.Path) << '\t' << OneLine(hit.Title) << '\t' << OneLine(shown) << '\n';
    }
    std::cout << out.str();
}

}

int RunSearchCommand(const std::vector<std::string>& args)
{
    OptionNames names;
    names.Flags = { "--json" };
    names.Valued = { "--limit" };
    auto parsed = ParseArguments(args, names);
    if (AnswerHelpOrVersion(parsed, SearchHelp))
        return 0;
    // One positional argument is a BOOK without WORDS, none is neither, and the message says which
    // is missing.
    if (parsed.Positional.size() < 2)
        throw UsageError(parsed.Positional.empty() ? "give a BOOK and the WORDS to look for" : "give the WORDS to look for");
    size_t limit = DefaultLimit;
    if (auto given = parsed.Option("--limit"))
        limit = ParseLimit(*given);
    const std::string& path = parsed.Positional[0];
    std::string query;
    // Words given as separate arguments and words in one quoted argument come to the same query,
    // as a single space joins them.
    for (size_t i = 1; i < parsed.Positional.size(); ++i)
        query += (i > 1 ? " " : "") + parsed.Positional[i];
    // Checked before the text is parsed, and long before it is printed as JSON, where the bytes
    // must be UTF-8.
    if (!g_utf8_validate(query.data(), static_cast<gssize>(query.size()), nullptr))
        throw UsageError("the WORDS are not UTF-8 text");
    // A query of punctuation alone, such as "--" or "?!", has no words; it is a mistake in the
    // command and not a search without matches.
    if (search::ParseQuery(query).Words.empty())
        throw UsageError("'" + query + "' holds no word to look for (letters or digits)");

    Book book = OpenGivenBook(path);
    auto warn = [](const std::string& text) { std::cerr << "quire search: warning: " << text << "\n"; };
    auto index = search::BookIndex::Build(book, {}, {}, warn);
    // Each page shown is read again for its snippet: only those shown are.
    auto results = index->Search(query, limit == 0 ? SIZE_MAX : limit);
    // JSON is printed even without hits, as an object with an empty results list, so a script has
    // something to parse. In the other mode stdout stays empty and the message goes to stderr.
    if (parsed.Flag("--json"))
        PrintJson(query, results);
    else if (!results.Hits.empty())
        PrintLines(results);
    else
        std::cerr << "quire search: no page of " << path << " holds " << (search::ParseQuery(query).Words.size() > 1 ? "all of " : "")
                  << "'" << query << "'\n";
    // With 25 matches and the limit at 20 this says that 5 more pages match. It is left out with
    // --json, where "matches" already tells.
    if (results.MatchCount > results.Hits.size() && !parsed.Flag("--json"))
        std::cerr << "quire search: " << results.MatchCount - results.Hits.size() << " more "
                  << (results.MatchCount - results.Hits.size() == 1 ? "page matches" : "pages match") << "; --limit 0 shows all\n";
    return results.Hits.empty() ? 1 : 0;
}

}
