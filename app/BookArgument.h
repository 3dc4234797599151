#pragma once

#include <optional>
#include <string>

namespace quire {

// What the viewer was started on. A book started as a program reads its own
// file; the installed viewer is given the book to read as data
// (`quire-viewer BOOK`, which `quire open` and the desktop entry run), so a
// book opens without its execute bit, on a noexec mount, and without its own
// copy of the viewer ever running.
struct BookArgument {
    // Empty: the running program's own file.
    std::string NamedFile;
};

// The book named on the command line: none, or one file, which may follow
// "--". More words are a mistake: nothing, with problem saying why.
std::optional<BookArgument> ParseViewerArguments(int argc, char** argv, std::string& problem);

// Empty when the named file holds a book; else what is wrong with it, naming it.
std::string NotABookReason(const std::string& path);

// Says so in a message dialog (and on standard error) until the reader
// closes it, or a signal ends the program.
void ShowNotABook(const std::string& reason);

}
