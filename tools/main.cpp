// quire: makes, inspects and serves books.

#include "BookError.h"
#include "BookWriter.h"
#include "CommandLine.h"
#include "ListCommand.h"
#include "PackCommand.h"
#include "ServeCommand.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* MainHelp = R"(Usage: quire COMMAND [arguments]

Commands:
  pack SOURCE_DIR -o BOOK [options]   make a book from a folder
  list BOOK [--json]                  show a book's options and files
  serve BOOK [--port N]               serve a book over HTTP on 127.0.0.1

"quire COMMAND --help" tells more about each command.
)";

int Dispatch(const std::string& command, const std::vector<std::string>& args)
{
    if (command == "pack")
        return quire::RunPackCommand(args);
    if (command == "list")
        return quire::RunListCommand(args);
    if (command == "serve")
        return quire::RunServeCommand(args);
    throw quire::UsageError("unknown command '" + command + "'");
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        std::cout << MainHelp;
        return words.empty() ? 2 : 0;
    }
    const std::string command = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    try {
        return Dispatch(command, args);
    } catch (const quire::UsageError& error) {
        std::cerr << "quire " << command << ": " << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "quire " << command << ": " << error.what() << "\n";
        return 1;
    }
}
