// Whole-book search figures: generates a book of about 1,000 pages and 60 MB
// of documentation-like HTML, builds the index on one thread, and prints the
// build time, the memory the index takes next to the text's size, and the
// time of each of a set of queries, beside `grep -ril` over the same pages
// as plain files. Prints figures; asserts nothing.
//
//   search_bench [FOLDER]   FOLDER keeps the pages and the book (default: a
//                           new folder under /tmp, removed at the end)

#include "Book.h"
#include "BookIndex.h"
#include "BookWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t PageCount = 1000;
constexpr size_t PageSize = 60000;

// The processor time this thread has used: what a build costs a core,
// whatever else the machine is doing.
double ThreadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A vocabulary with the shape of a language's: a few words very often, most
// words rarely (Zipf), some with accents, plus identifiers for code.
class Vocabulary {
public:
    explicit Vocabulary(std::mt19937& random) : m_random(random)
    {
        const char* common[] = { "the", "of", "and", "to", "a", "in", "is", "that", "for", "it", "as", "with", "be",
            "on", "not", "this", "by", "are", "or", "from", "an", "which", "can", "if", "you", "value", "function",
            "return", "object", "module" };
        for (const char* word : common)
            m_words.push_back(word);
        const char* syllables[] = { "ka", "lo", "mi", "ne", "ta", "ri", "so", "vu", "pe", "da", "gri", "stro", "bel",
            "cor", "fen", "mar", "tis", "quo", "lin", "zar", "ex", "op", "ul", "ism", "at", "ion", "ment", "ing",
            "caf\xC3\xA9", "cr\xC3\xA8", "m\xC3\xBC", "\xC3\xB1" "a" };
        std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(syllables)) - 1), length(2, 4);
        while (m_words.size() < 40000) {
            std::string word;
            for (int i = length(m_random); i > 0; --i)
                word += syllables[pick(m_random)];
            m_words.push_back(word);
        }
        double total = 0;
        for (size_t rank = 1; rank <= m_words.size(); ++rank) {
            total += 1.0 / std::pow(static_cast<double>(rank), 1.05);
            m_cumulative.push_back(total);
        }
    }

    const std::string& Any()
    {
        double point = std::uniform_real_distribution<double>(0, m_cumulative.back())(m_random);
        auto at = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), point);
        return m_words[static_cast<size_t>(at - m_cumulative.begin())];
    }
    const std::string& AtRank(size_t rank) const { return m_words[rank]; }

private:
    std::mt19937& m_random;
    std::vector<std::string> m_words;
    std::vector<double> m_cumulative;
};

class PageMaker {
public:
    PageMaker() : m_random(20), m_words(m_random) { }

    const Vocabulary& Words() const { return m_words; }

    std::string Title(size_t page)
    {
        std::mt19937 titleRandom(static_cast<unsigned>(page));
        std::string title = "Chapter " + std::to_string(page) + ": ";
        for (int i = 0; i < 3; ++i)
            title += (i ? " " : "") + m_words.AtRank(50 + titleRandom() % 3000);
        return title;
    }

    std::string Page(size_t page)
    {
        std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + Title(page)
            + " &mdash; Bench Manual</title>\n<link rel=\"stylesheet\" href=\"/styles/book.css\">\n<script>\n";
        for (int i = 0; i < 30; ++i)
            html += "  document.querySelectorAll('.hl" + std::to_string(i) + "').forEach(e => e.classList.add('ready'));\n";
        html += "</script>\n<style>.note { border-left: 3px solid #888; padding: 0 1em } code { color: #036 }</style>\n"
                "</head><body><nav class=\"sidebar\"><ul>\n";
        for (size_t link = 0; link < 40; ++link) {
            size_t target = (page + link * 25) % PageCount;
            html += "<li><a href=\"/pages/p" + std::to_string(target) + ".html\" class=\"toc-link\">" + Title(target) + "</a></li>\n";
        }
        html += "</ul></nav>\n<main class=\"content\"><h1>" + Title(page) + "</h1>\n";
        // One page in fifty speaks of asyncio.
        if (page % 50 == 7)
            html += "<p class=\"note\">See <code>asyncio</code> for the event loop.</p>\n";
        for (int section = 1; html.size() < PageSize - 4000; ++section) {
            html += "<h2 id=\"s" + std::to_string(section) + "\">" + Sentence(4) + "</h2>\n";
            for (int paragraph = 0; paragraph < 3; ++paragraph)
                html += "<p>" + Paragraph() + "</p>\n";
            html += "<pre><code>";
            for (int line = 0; line < 6; ++line)
                html += "<span class=\"k\">def</span> " + m_words.Any() + "_" + m_words.Any() + "(<span class=\"n\">"
                    + m_words.Any() + "</span>): <span class=\"k\">return</span> " + m_words.Any() + " &lt; 42\n";
            html += "</code></pre>\n<table class=\"params\"><tr><th>Name</th><th>Meaning</th></tr>\n";
            for (int row = 0; row < 4; ++row)
                html += "<tr><td><code>" + m_words.Any() + "</code></td><td>" + Sentence(8) + "</td></tr>\n";
            html += "</table>\n";
        }
        html += "</main><footer>&copy; 2026 Bench Manual</footer></body></html>\n";
        return html;
    }

private:
    std::string Sentence(int words)
    {
        std::string text;
        for (int i = 0; i < words; ++i)
            text += (i ? " " : "") + m_words.Any();
        return text;
    }
    std::string Paragraph()
    {
        std::string text;
        for (int i = 0; i < 60; ++i) {
            const std::string& word = m_words.Any();
            if (i % 17 == 5)
                text += "<a href=\"#s1\">" + word + "</a>";
            else if (i % 13 == 3)
                text += "<em>" + word + "</em>";
            else
                text += word;
            text += i % 12 == 11 ? ". " : " ";
        }
        return text;
    }

    std::mt19937 m_random;
    Vocabulary m_words;
};

// Kilobytes of a line of /proc/self/status such as "VmRSS:" or "VmHWM:".
long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

// Starts the peak resident size afresh, so VmHWM tells the peak from now on.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Processor time, not the clock: the machine may be busy with other work,
// and a query runs on one thread.
double MedianMilliseconds(int rounds, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        double start = ThreadCpuSeconds();
        run();
        times.push_back((ThreadCpuSeconds() - start) * 1e3);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double ChildrenCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor time of a command line and the shell that runs it.
double CommandMilliseconds(int rounds, const std::string& command)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        double start = ChildrenCpuSeconds();
        // A command that failed was not timed doing the work: no figure then.
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("the timed command failed: " + command);
        times.push_back((ChildrenCpuSeconds() - start) * 1e3);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double Megabytes(double bytes)
{
    return bytes / 1e6;
}


// The first search of a reader: the book opened, its index read from the
// book or built, and one query answered, for the book with its index stored.
void MeasureFirstSearch(const fs::path& folder, double builtSeconds)
{
    fs::path storedPath = folder / "bench-stored.book";
    auto start = Clock::now();
    quire::Book book = quire::OpenBook(storedPath.string());
    auto index = quire::search::BookIndex::Build(book);
    auto results = index->Search("function", 50);
    double storedSeconds = SecondsSince(start);
    std::printf("first search, index stored in the book: %.3f s on the clock (%zu pages found); built in memory: %.2f s"
                " = %.1fx the stored one; stored index %.1f MB\n\n",
        storedSeconds, results.MatchCount, builtSeconds, builtSeconds / storedSeconds,
        Megabytes(static_cast<double>(fs::file_size(storedPath) - fs::file_size(folder / "bench.book"))));
}

// Builds the index and queries it in a process of its own, so the memory
// figures hold the index and nothing the page maker left behind.
int Measure(const fs::path& folder)
{
    fs::path bookPath = folder / "bench.book";
    PageMaker maker;
    quire::Book book = quire::OpenBook(bookPath.string());
    size_t htmlBytes = 0;
    for (size_t i = 0; i < book.EntryCount(); ++i)
        htmlBytes += static_cast<size_t>(book.Sizes[i]);
    long rssBefore = StatusKilobytes("VmRSS:");
    ResetPeakMemory();
    auto start = Clock::now();
    double cpuStart = ThreadCpuSeconds();
    auto built = quire::search::BookIndex::Build(book);
    double buildCpuSeconds = ThreadCpuSeconds() - cpuStart;
    double buildSeconds = SecondsSince(start);
    long rssAfter = StatusKilobytes("VmRSS:");
    long peak = StatusKilobytes("VmHWM:");
    const auto& index = *built;
    double text = static_cast<double>(index.TextBytes());
    double counted = static_cast<double>(index.MemoryBytes());
    double retained = static_cast<double>(rssAfter - rssBefore) * 1024;
    double peakGrowth = static_cast<double>(peak - rssBefore) * 1024;

    std::printf("index build, one thread: %.2f s of processor time (%.1f MB/s of HTML), %.2f s on the clock;"
                " %zu pages, %zu distinct words\n",
        buildCpuSeconds, Megabytes(static_cast<double>(htmlBytes)) / buildCpuSeconds, buildSeconds, index.PageCount(),
        index.WordCount());
    std::printf("visible text: %.1f MB (%.0f%% of the HTML)\n", Megabytes(text), 100.0 * text / static_cast<double>(htmlBytes));
    std::printf("index in memory, counted:      %6.1f MB = %.2fx the text (the text itself 1x, words and postings %.2fx)\n",
        Megabytes(counted), counted / text, (counted - text) / text);
    std::printf("resident memory kept by it:    %6.1f MB = %.2fx the text\n", Megabytes(retained), retained / text);
    std::printf("resident memory peak in build: %6.1f MB = %.2fx the text\n\n", Megabytes(peakGrowth), peakGrowth / text);
    MeasureFirstSearch(folder, buildSeconds);

    struct Query {
        std::string Words;
        const char* What;
    };
    const auto& words = maker.Words();
    // A blank at the end makes the last word whole; without it, a prefix.
    const Query queries[] = {
        { "asyncio ", "a word on 20 pages" },
        { words.AtRank(20000) + " ", "a rare word" },
        { words.AtRank(300) + " ", "a middling word" },
        { "function ", "a word on every page" },
        { "the value ", "two common words" },
        { words.AtRank(300) + " " + words.AtRank(900) + " " + words.AtRank(40) + " ", "three words" },
        { "the value fun", "three, the last typed" },
        { "a", "one letter, as typed first" },
        { "fu", "two letters" },
        { "CAF\xC3\x89", "an accented prefix in capitals" },
        { "zzzzqqq", "no such word" },
    };
    std::printf("%-24s %-30s %6s %10s %10s %13s\n", "query", "", "pages", "top 50 ms", "all ms", "grep -ril ms");
    for (const auto& query : queries) {
        size_t matches = 0;
        double top = MedianMilliseconds(15, [&] { matches = index.Search(query.Words, 50).MatchCount; });
        double all = MedianMilliseconds(5, [&] { index.Search(query.Words); });
        // The peer: the first word alone, any case, in the raw HTML (markup
        // and scripts included, accents not folded), run as a shell runs it.
        std::string first = query.Words.substr(0, query.Words.find(' '));
        std::string command = "grep -ril -- '" + first + "' '" + (folder / "pages").string() + "' > /dev/null";
        double grep = CommandMilliseconds(3, command);
        std::printf("%-24s %-30s %6zu %10.2f %10.2f %13.1f\n", ("'" + query.Words + "'").c_str(), query.What, matches,
            top, all, grep);
    }
    std::printf("\n(processor time, median; top 50: ranked, with snippets for the first 50, as the viewer's"
                " panel asks; all: snippets for every page, as quire search prints)\n"
                "targets: build < 2 s on one core, memory < 3x the text, a query < 20 ms\n");
    return 0;
}

void MakeBook(const fs::path& folder)
{
    fs::create_directories(folder / "pages");
    std::printf("making %zu pages of about %zu bytes...\n", PageCount, PageSize);
    PageMaker maker;
    size_t htmlBytes = 0;
    quire::BookWriter writer(11);
    writer.SetViewer(std::vector<uint8_t>(4096, 0), "benchmark viewer");
    writer.SetOption("StartPage", "/pages/p0.html");
    for (size_t page = 0; page < PageCount; ++page) {
        std::string html = maker.Page(page);
        htmlBytes += html.size();
        std::string name = "p" + std::to_string(page) + ".html";
        std::ofstream(folder / "pages" / name, std::ios::binary) << html;
        writer.AddEntry({ "/pages/" + name, std::vector<uint8_t>(html.begin(), html.end()) });
    }
    writer.AddEntry({ "/styles/book.css", std::vector<uint8_t>(100, ' ') });
    writer.Write((folder / "bench.book").string());
    // The same book as `quire pack` writes it, with its search index stored.
    quire::Book plain = quire::OpenBook((folder / "bench.book").string());
    quire::search::BookIndex index = *quire::search::BookIndex::Build(plain);
    std::string stored = index.Stored();
    writer.AddEntry({ std::string(quire::search::StoredIndexPath), std::vector<uint8_t>(stored.begin(), stored.end()) });
    writer.Write((folder / "bench-stored.book").string());
    std::printf("book: %zu pages, %.1f MB of HTML; the same pages as files for grep\n\n", PageCount,
        Megabytes(static_cast<double>(htmlBytes)));
}

}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--measure")
        return Measure(argv[2]);
    bool keep = argc > 1;
    fs::path folder = keep ? fs::path(argv[1]) : fs::temp_directory_path() / ("quire-search-bench-" + std::to_string(::getpid()));
    MakeBook(folder);
    std::fflush(stdout);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    int status = std::system(("'" + self + "' --measure '" + folder.string() + "'").c_str());
    if (!keep)
        fs::remove_all(folder);
    return status == 0 ? 0 : 1;
}
