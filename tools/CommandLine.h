#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

// A mistake on the command line, bad option values included; main prints it
// with the command's usage line on stderr and exits 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The options a command takes. Every command also takes -h/--help and --version.
struct OptionNames {
    // Take a value, once.
    std::set<std::string> Valued;
    // Take a value, any number of times.
    std::set<std::string> Repeatable;
    // Take no value.
    std::set<std::string> Flags;
    // Other spellings: "-o" for "--output".
    std::map<std::string, std::string> Aliases;
};

// Splits "--name value" / "--name=value" options from positional words;
// "--" ends the options, so every word after it is positional.
struct ParsedArguments {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Options;
    std::map<std::string, std::vector<std::string>> Repeated;
    std::set<std::string> Flags;

    std::optional<std::string> Option(const std::string& name) const;
    std::vector<std::string> All(const std::string& name) const;
    bool Flag(const std::string& name) const { return Flags.count(name) > 0; }
};

ParsedArguments ParseArguments(const std::vector<std::string>& words, const OptionNames& names);

// Prints the help text or the version when asked for; true when it did, and
// the command has nothing more to do.
bool AnswerHelpOrVersion(const ParsedArguments&, const char* help);

// The UTF-8 text as a JSON string, quotes included; control characters escaped.
std::string JsonString(std::string_view utf8);

// "1 file", "2 files".
std::string CountOf(size_t count, const std::string& singular, const std::string& plural);

const char* QuireVersion();

}
