/*
 * Writes a small set of files to a source folder, packs them with the command itself and hands out
 * the path of the finished book. The constructor does all the work and the destructor removes the
 * book, so the path is good only while the object lives. The tests compare exact snippets, marks
 * and rankings, so a change to a page's text changes their expected results.
 */
#pragma once

// The book the command's and the panel's tests search: pages that hold the
// words in chosen places, packed by the real packer.

#include "PackFixture.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quire::test {

class SearchTestBook {
public:
    SearchTestBook()
    {
        // "zebra" is put only where a search must not look: in this script, in a style element and
        // in the style sheet.
        m_source.Add("index.html", "<html><head><title>Kettles and Teapots</title></head><body><h1>Welcome</h1>"
                                   "<p>Boil water first.</p><script>var zebra = 'hidden';</script></body></html>");
        m_source.Add("chapters/cafe.html", "<meta charset=utf-8><title>Caf\xC3\xA9 society</title>"
                                           "<p>Order a CAF\xC3\x89 CR\xC3\x88ME at the counter &amp; the kettle sings, the water boils.</p>");
        m_source.Add("chapters/tea.html", "<title>Tea</title><h2>Brewing</h2><p>Warm the teapot, then boil the kettle."
                                          " A kettle of cold water.</p><style>.zebra { color: red }</style>");
        // Windows-1252 and no declaration of it.
        m_source.Add("chapters/latin.html", "<title>Cr\xE8me br\xFBl\xE9" "e</title><p>Cr\xE8me is French for cream.</p>");
        m_source.Add("notes.htm", "<p>A <blockquote>quiet</blockquote> note: kettle, kettle, kettle.");
        m_source.Add("styles/book.css", "/* zebra kettle */ p { margin: 0 }");
        m_source.Add("readme.txt", "kettle kettle kettle kettle");
        m_path = m_source.Root() + ".run";
        auto packed = RunCommand(Quire + " pack " + Quoted(m_source.Root()) + " -o " + Quoted(m_path) + " --viewer /bin/true --seed 5");
        if (packed.ExitCode != 0)
            throw std::runtime_error("quire pack failed: " + packed.Err);
    }
    // The book lies beside the source folder, not inside it, so it is removed separately.
    ~SearchTestBook() { std::filesystem::remove(m_path); }
    SearchTestBook(const SearchTestBook&) = delete;
    SearchTestBook& operator=(const SearchTestBook&) = delete;

    const std::string& Path() const { return m_path; }

private:
    SourceFolder m_source;
    std::string m_path;
};

}
