#include "CommandLine.h"

namespace quire {

std::optional<std::string> ParsedArguments::Option(const std::string& name) const
{
    auto it = Options.find(name);
    if (it == Options.end())
        return std::nullopt;
    return it->second;
}

ParsedArguments ParseArguments(const std::vector<std::string>& words, const std::set<std::string>& valueOptions,
    const std::set<std::string>& flagOptions)
{
    ParsedArguments parsed;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() < 2 || word[0] != '-') {
            parsed.Positional.push_back(word);
            continue;
        }
        std::string name = word;
        std::optional<std::string> inlineValue;
        if (auto equals = word.find('='); equals != std::string::npos) {
            name = word.substr(0, equals);
            inlineValue = word.substr(equals + 1);
        }
        if (flagOptions.count(name)) {
            if (inlineValue)
                throw UsageError(name + " takes no value");
            parsed.Flags.insert(name);
        } else if (valueOptions.count(name)) {
            if (parsed.Options.count(name))
                throw UsageError(name + " is given twice");
            if (inlineValue) {
                parsed.Options[name] = *inlineValue;
            } else {
                if (i + 1 >= words.size())
                    throw UsageError(name + " needs a value");
                parsed.Options[name] = words[++i];
            }
        } else {
            throw UsageError("unknown option " + name);
        }
    }
    return parsed;
}

}
