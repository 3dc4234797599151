// quire: makes, inspects and serves books.

#include "CheckCommand.h"
#include "CommandLine.h"
#include "ExtractCommand.h"
#include "ListCommand.h"
#include "OpenCommand.h"
#include "PackCommand.h"
#include "SearchCommand.h"
#include "ServeCommand.h"
#include "ThumbnailCommand.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

// Kept by hand beside the Commands table and not built from it, so a new command needs an entry in
// both. The text is printed as it stands, with its own last newline.
constexpr const char* MainHelp = R"(Usage: quire COMMAND [arguments]

Commands:
  pack SOURCE_DIR -o BOOK [options]   make a book from a folder
  list BOOK [--json]                  show a book's options and files
  serve BOOK|SOURCE_DIR [--port N]    serve a book, or a folder as its book
                                      would be, over HTTP on 127.0.0.1
  check BOOK|SOURCE_DIR               report links, pictures and names the
                                      viewer would not find
  extract BOOK DIR [PATH...]          write a book's files (and its options,
                                      as quire.ini) back into a folder
  cat BOOK PATH                       write one file of a book to stdout
  search BOOK WORDS... [--json]       list the pages that hold the words
  open BOOK                           show a book in a window; the book is
                                      read as data, never run
  thumbnail BOOK OUT.png SIZE         write the book's icon or logo as a PNG

"quire COMMAND --help" tells more about each command; "quire --version"
gives the version.
)";

// One row of the dispatch table: main compares Name with the first word, hands Run the words after
// it, and prints Usage only when Run throws a UsageError.
struct Command {
    const char* Name;
    const char* Usage;
    // The value returned becomes the exit status of the process.
    int (*Run)(const std::vector<std::string>&);
};

constexpr Command Commands[] = {
    { "pack", "quire pack SOURCE_DIR -o BOOK [options]", quire::RunPackCommand },
    { "list", "quire list BOOK [--json]", quire::RunListCommand },
    { "serve", "quire serve BOOK|SOURCE_DIR [--port N] [--open]", quire::RunServeCommand },
    { "check", "quire check BOOK|SOURCE_DIR [--verbose]", quire::RunCheckCommand },
    { "extract", "quire extract BOOK DIR [PATH...] [--force]", quire::RunExtractCommand },
    { "cat", "quire cat BOOK PATH", quire::RunCatCommand },
    { "search", "quire search BOOK WORDS... [--json]", quire::RunSearchCommand },
    { "open", "quire open BOOK", quire::RunOpenCommand },
    { "thumbnail", "quire thumbnail BOOK OUT.png SIZE", quire::RunThumbnailCommand },
};

// Goes to stderr, so output piped from stdout never holds it. The place doubles as the command to
// type: "quire list" ends the message with "See 'quire list --help'."
void PrintUsageError(const std::string& where, const std::string& text, const std::string& usage)
{
    std::cerr << where << ": " << text << "\nUsage: " << usage << "\nSee '" << where << " --help'.\n";
}

}

int main(int argc, char** argv)
{
    // Drops the program's own name: "quire list a.book --json" gives "list", "a.book", "--json".
    std::vector<std::string> words(argv + 1, argv + argc);
    // Must come before the tests below, which read words[0].
    if (words.empty()) {
        PrintUsageError("quire", "name a command", "quire COMMAND [arguments]");
        return 2;
    }
    // Only the first word counts here; "quire list --help" passes by and reaches the list command
    // with "--help" as its argument.
    if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        std::cout << MainHelp;
        return 0;
    }
    if (words[0] == "--version") {
        std::cout << "quire " << quire::QuireVersion() << "\n";
        return 0;
    }
    for (const auto& command : Commands) {
        if (words[0] != command.Name)
            continue;
        std::string where = std::string("quire ") + command.Name;
        // Handlers are tried in order, so the one for UsageError stays ahead of the general one.
        // Wrong usage gives status 2 with the usage line, another standard exception status 1 with
        // its text alone.
        try {
            // The command's name is left out: for "list a.book --json" Run gets "a.book" and
            // "--json", and for a bare "list" an empty vector.
            return command.Run(std::vector<std::string>(words.begin() + 1, words.end()));
        } catch (const quire::UsageError& error) {
            PrintUsageError(where, error.what(), command.Usage);
            return 2;
        } catch (const std::exception& error) {
            std::cerr << where << ": " << error.what() << "\n";
            return 1;
        }
    }
    // Reached only when no row's name equals the first word; the match is exact and minds case.
    PrintUsageError("quire", "unknown command '" + words[0] + "'", "quire COMMAND [arguments]");
    return 2;
}
