#pragma once

// Two sites side by side, each page in its own site's frame around a body of
// its own: a large site and a smaller one, whose frame a dictionary of the
// usual share, trained mostly on the large site, leaves out. Shared by the
// archive's tests and the packer's.

#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quire {

// Every page of both sites: its path below the book's top, and its text.
inline std::vector<std::pair<std::string, std::string>> TwoSitePages()
{
    std::vector<std::pair<std::string, std::string>> pages;
    for (auto [folder, count, seed] : { std::tuple { "big", 120, 1u }, std::tuple { "small", 24, 2u } }) {
        std::mt19937 random(seed);
        std::vector<std::string> words;
        for (int w = 0; w < 300; ++w) {
            std::string word;
            for (unsigned letters = 3 + random() % 8; letters > 0; --letters)
                word.push_back(static_cast<char>('a' + random() % 26));
            words.push_back(word);
        }
        std::string frame;
        while (frame.size() < 12000)
            frame += words[random() % words.size()] + " ";
        for (int i = 0; i < count; ++i) {
            std::string body;
            while (body.size() < 4000)
                body += "<p>Returns the value " + std::to_string(random() % 1000) + " for the key.</p>\n";
            pages.emplace_back(std::string(folder) + "/page-" + std::to_string(i) + ".html",
                frame.substr(0, 6000) + body + frame.substr(6000));
        }
    }
    return pages;
}

}
