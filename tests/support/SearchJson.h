#pragma once

// Reads what `quire search --json` prints, for the tests that compare a
// search elsewhere with the command's.

#include <string>
#include <vector>

namespace quire::test {

// The results' titles in the command's order; a page without a title by its
// path. Reads "key": "value" pairs in order: the books searched in the tests
// hold no quotes or backslashes in their paths and titles.
inline std::vector<std::string> TitlesInSearchJson(const std::string& json)
{
    auto valueAfter = [&](const std::string& key, size_t& at) {
        at = json.find(key, at);
        if (at == std::string::npos)
            return std::string();
        at += key.size();
        size_t end = json.find('"', at);
        std::string value = json.substr(at, end - at);
        at = end;
        return value;
    };
    std::vector<std::string> titles;
    for (size_t at = 0;;) {
        std::string path = valueAfter("\"path\": \"", at);
        if (at == std::string::npos)
            break;
        std::string title = valueAfter("\"title\": \"", at);
        titles.push_back(title.empty() ? path : title);
    }
    return titles;
}

}
