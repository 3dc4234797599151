// libFuzzer target for the whole-book search: any bytes may be a page of a
// book. The bytes are indexed as a page (text extraction in its character
// set, word folding, postings) and the page is then searched for words of
// its own text. Besides not crashing or hanging, every word of the page's
// text must find the page (unless its bytes are not text, and it is left
// out), and every snippet's marks must lie inside it. The index's stored
// form must read back to the same answers, and the bytes read as a stored
// index must be refused or searched safely.

#include "BookIndex.h"
#include "PageText.h"
#include "SearchWords.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace quire::search;

namespace {

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "page search fuzzer: %s\n", what);
        std::abort();
    }
}

void CheckSnippet(const Snippet& snippet)
{
    size_t previousEnd = 0;
    for (const auto& mark : snippet.Marks) {
        Require(mark.Begin < mark.End && mark.End <= snippet.Text.size(), "a mark lies outside its snippet");
        Require(mark.Begin >= previousEnd, "marks overlap or go backwards");
        previousEnd = mark.End;
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view page(reinterpret_cast<const char*>(data), size);
    PageText text = ExtractPageText(page);
    for (const auto& heading : text.Headings)
        Require(heading.Begin < heading.End && heading.End <= text.Body.size(), "a heading lies outside the text");

    IndexBuilder builder;
    builder.AddPage(0, "/page.html", page);
    builder.AddPage(1, "/empty.html", "");
    BookIndex built = builder.Finish();
    bool indexed = IsTextPage(page, PageBytesAsUtf8(page));
    Require(built.PageCount() == (indexed ? 2u : 1u), "a page is indexed or left out against its bytes");

    std::string whyNot;
    BookIndex::StoredBook book;
    book.EntryCount = 2;
    book.IsPage = [](size_t) { return true; };
    book.PathOf = [](size_t entry) { return std::string(entry == 0 ? "/page.html" : "/empty.html"); };
    book.PageBytes = [&](size_t entry) { return entry == 0 ? std::string(page) : std::string(); };
    std::optional<BookIndex> readBack = BookIndex::FromStored(built.Stored(), book, whyNot);
    Require(readBack.has_value(), "the stored form of an index does not read back");
    const BookIndex& index = *readBack;

    // The bytes as a stored index: refused, or searched without trouble.
    if (auto stored = BookIndex::FromStored(page, book, whyNot)) {
        for (const auto& hit : stored->Search(page.substr(0, 16)).Hits)
            CheckSnippet(hit.Excerpt);
    }

    // The first few words of the text, each alone and all together.
    std::string all;
    int asked = 0;
    ForEachWord(text.Body, [&](TextWord word) {
        if (asked >= 4)
            return;
        std::string_view spelled = std::string_view(text.Body).substr(word.Begin, word.End - word.Begin);
        if (FoldWord(spelled).empty())
            return;
        ++asked;
        all += std::string(spelled) + " ";
        auto results = index.Search(std::string(spelled) + " ");
        Require(built.Search(std::string(spelled) + " ").MatchCount == results.MatchCount, "the stored index answers otherwise");
        if (!indexed) {
            Require(results.MatchCount == 0, "a page left out is found");
            return;
        }
        Require(results.MatchCount == 1 && results.Hits.size() == 1 && results.Hits[0].Entry == 0,
            "a word of the page does not find it");
        CheckSnippet(results.Hits[0].Excerpt);
        // Words too long to show whole are cut, and then not marked.
        Require(spelled.size() > 200 || !results.Hits[0].Excerpt.Marks.empty(), "a word found is not marked in the snippet");
    });
    if (!all.empty() && indexed) {
        auto results = index.Search(all);
        Require(results.MatchCount == 1, "the page's words together do not find it");
        CheckSnippet(results.Hits[0].Excerpt);
    }
    // Any query over the bytes themselves must answer without trouble.
    auto anything = index.Search(page.substr(0, 64));
    for (const auto& hit : anything.Hits)
        CheckSnippet(hit.Excerpt);
    return 0;
}
