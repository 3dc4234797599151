/*
 * Turns a command's words into options, flags and positional arguments, and formats small texts
 * the commands print. A command describes its options in OptionNames, calls ParseArguments, then
 * lets AnswerHelpOrVersion reply before it checks its positional words, so help works even when
 * those are missing. Mistakes in the words leave as UsageError.
 */
#include "CommandLine.h"

#include <cstdio>
#include <iostream>

namespace quire {

std::optional<std::string> ParsedArguments::Option(const std::string& name) const
{
    auto it = Options.find(name);
    if (it == Options.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> ParsedArguments::All(const std::string& name) const
{
    auto it = Repeated.find(name);
    return it == Repeated.end() ? std::vector<std::string> {} : it->second;
}

ParsedArguments ParseArguments(const std::vector<std::string>& words, const OptionNames& names)
{
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" is shorter than two characters and so is positional, as is every word once
        // "--" has been seen.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            parsed.Positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word;
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so "--name=a=b" has the value "a=b", and "--name=" gives an
        // empty value that counts as given.
        if (auto equals = word.find('='); equals != std::string::npos) {
            name = word.substr(0, equals);
            inlineValue = word.substr(equals + 1);
        }
        // Aliases are resolved before the lookups below, so with "-o" for "--output", "-o a
        // --output b" is caught as one option given twice.
        if (auto alias = names.Aliases.find(name); alias != names.Aliases.end())
            name = alias->second;
        bool valued = names.Valued.count(name) > 0;
        bool repeatable = names.Repeatable.count(name) > 0;
        if (!valued && !repeatable) {
            if (!names.Flags.count(name) && name != "-h" && name != "--help" && name != "--version")
                throw UsageError("unknown option " + name);
            if (inlineValue)
                throw UsageError(name + " takes no value");
            parsed.Flags.insert(name == "-h" ? "--help" : name);
            continue;
        }
        if (valued && parsed.Options.count(name))
            throw UsageError(name + " is given twice");
        if (!inlineValue) {
            if (i + 1 >= words.size())
                throw UsageError(name + " needs a value");
            // The next word is taken whatever it looks like, even one starting with "-"; the ++i
            // keeps the loop from reading it again.
            inlineValue = words[++i];
        }
        if (valued)
            parsed.Options[name] = *inlineValue;
        else
            parsed.Repeated[name].push_back(*inlineValue);
    }
    return parsed;
}

bool AnswerHelpOrVersion(const ParsedArguments& parsed, const char* help)
{
    if (parsed.Flag("--help")) {
        std::cout << help;
        return true;
    }
    if (parsed.Flag("--version")) {
        std::cout << "quire " << QuireVersion() << "\n";
        return true;
    }
    return false;
}

std::string CountOf(size_t count, const std::string& singular, const std::string& plural)
{
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

const char* QuireVersion()
{
    return QUIRE_VERSION_TEXT;
}

std::string JsonString(std::string_view utf8)
{
    std::string out = "\"";
    // Read as unsigned, because a UTF-8 byte from 0x80 up would be negative in a signed char and
    // pass the test for c < 0x20. Such bytes go out unchanged.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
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

}
