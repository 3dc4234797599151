#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quire {

// A mistake on the command line; main prints it with the command's name and exits 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Splits "--name value" / "--name=value" options from positional words.
// Names listed as flags take no value.
struct ParsedArguments {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Options;
    std::set<std::string> Flags;

    std::optional<std::string> Option(const std::string& name) const;
    bool Flag(const std::string& name) const { return Flags.count(name) > 0; }
};

ParsedArguments ParseArguments(const std::vector<std::string>& words, const std::set<std::string>& valueOptions,
    const std::set<std::string>& flagOptions);

}
