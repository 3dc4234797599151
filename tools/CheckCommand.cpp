#include "CheckCommand.h"

#include "Book.h"
#include "BookError.h"
#include "BookOptionsFile.h"
#include "CodePage.h"
#include "CommandLine.h"
#include "ContentKinds.h"
#include "EntryIndex.h"
#include "EntrySource.h"
#include "FileSystem.h"
#include "FolderEntrySource.h"
#include "GivenBook.h"
#include "HtmlDocument.h"
#include "MediaKind.h"
#include "RequestParsing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sys/stat.h>

namespace quire {

namespace {

constexpr const char* CheckHelp = R"(Usage: quire check BOOK|SOURCE_DIR [--verbose]

Looks for what the viewer would not find: every link, picture, style sheet,
script, frame, form and media reference in the book's HTML and CSS that
points inside the book must name a file of the book as the viewer's page
server looks it up (lower case, only %20 decoded; with the query string,
then without it), and the start page, logo, icon and splash picture must
exist. Names the server cannot decode, compressed pages (.gz, which the
browser would show as noise) and media links the player cannot take are
reported too.

Prints one line per problem (the page, the reference, what is wrong) and
exits 1 if there is any; prints nothing and exits 0 for a sound book. A
problem that repeats takes one line: how often, and three examples.

  --verbose   one line for every occurrence
  --include-hidden, --exclude GLOB, --follow-links
              for a SOURCE_DIR: what goes in, as for quire pack
  -h, --help  this text
  --version   the version of quire
)";

// Sound and video the player does not take: a link to them opens as a page.
constexpr std::array<const char*, 12> OtherMediaKinds = { ".mp4", ".m4a", ".m4v", ".ogg", ".oga", ".ogv", ".webm", ".flac",
    ".mov", ".mkv", ".opus", ".aac" };

// What the viewer's player takes, in the order it matches them: ".wav .mp3 ...".
std::string PlayerExtensions()
{
    std::string text;
    for (const MediaKind& kind : MediaKind::All())
        text += (text.empty() ? "" : " ") + std::string(kind.Extension());
    return text;
}

constexpr const char* UnservableName = "a file name the viewer's server cannot decode (it decodes %20 only; use ASCII "
                                      "letters, digits, blanks and plain punctuation)";

// The book being checked: its entries and the options that name entries.
struct CheckedBook {
    Book OpenedBook;
    std::unique_ptr<FolderEntrySource> Folder;
    std::string FolderRoot;
    std::unique_ptr<BookEntrySource> BookEntries;
    const EntrySource* Entries = nullptr;
    // Option name ("start page") → entry path; empty when not set.
    std::vector<std::pair<std::string, std::string>> NamedEntries;
    std::vector<std::string> Unservable;
    // A book's paths are Windows-1252; a folder's are the file system's own.
    bool SingleBytePaths = false;
};

struct Problem {
    std::string Page;
    std::string Reference;
    // What kind of problem it is ("broken link"): repeats of a kind are told together.
    std::string Kind;
    // What is wrong, after the kind; may be empty.
    std::string Detail;

    std::string Complaint() const { return Detail.empty() ? Kind : Kind + ": " + Detail; }
};

constexpr size_t ExamplesPerKind = 3;

// Lowered, as the server sees it.
std::string Extension(std::string_view path)
{
    return LowerCaseSingleByte(std::string(LastExtension(path)));
}

// What the browser sends for a path: the bytes a URL may not hold raw escaped, "%" left as written.
std::string AsBrowserSendsIt(const std::string& path)
{
    std::string sent;
    for (unsigned char c : path) {
        if (c <= 0x20 || c >= 0x7F || std::string_view("\"<>`{}").find(static_cast<char>(c)) != std::string_view::npos) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            sent += escaped;
        } else {
            sent += static_cast<char>(c);
        }
    }
    return sent;
}

// "." and ".." segments resolved as a browser does: ".." at the top stays at the top.
std::string Resolved(const std::string& pagePath, std::string reference)
{
    // Browsers read "\" in an http address as "/".
    std::replace(reference.begin(), reference.end(), '\\', '/');
    std::string joined = reference[0] == '/' ? reference : pagePath.substr(0, pagePath.rfind('/') + 1) + reference;
    std::vector<std::string> segments;
    size_t at = 1;
    while (at <= joined.size()) {
        size_t end = joined.find('/', at);
        if (end == std::string::npos)
            end = joined.size();
        std::string segment = joined.substr(at, end - at);
        bool last = end == joined.size();
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.push_back("");
        } else if (segment == ".") {
            if (last)
                segments.push_back("");
        } else {
            segments.push_back(segment);
        }
        at = end + 1;
    }
    std::string path;
    for (const auto& segment : segments)
        path += "/" + segment;
    return path.empty() ? "/" : path;
}

// A page, style sheet, script or text stored compressed; an archive such as .tar.gz is not one.
bool IsCompressedPage(const std::string& path)
{
    return path.size() > 3 && LowerCaseSingleByte(path.substr(path.size() - 3)) == ".gz"
        && ContentKindOf(LowerCaseSingleByte(path.substr(0, path.size() - 3))) != UnknownContentKind;
}

// Markup of a template system that was never run over the page: "{{ pathto(...) }}", "{% url %}", "<%= link %>".
bool IsUnrenderedTemplate(const std::string& reference)
{
    return reference.find("{{") != std::string::npos || reference.find("{%") != std::string::npos
        || reference.find("<%") != std::string::npos;
}

bool IsOutsideTheBook(const std::string& reference)
{
    if (reference.rfind("//", 0) == 0)
        return true;
    size_t colon = reference.find(':');
    size_t slash = reference.find('/');
    return colon != std::string::npos && (slash == std::string::npos || colon < slash);
}

std::string WhatIsMissing(const PageReference& reference)
{
    const std::string& where = reference.Where;
    if (where.rfind("link", 0) == 0) {
        // Only a style sheet link is loaded as one; "prev", "next", "search" are pages.
        if (reference.Rel.find("stylesheet") != std::string::npos)
            return "missing style sheet";
        if (reference.Rel.find("icon") != std::string::npos)
            return "missing picture";
        return "broken link";
    }
    if (where.find(" src") != std::string::npos && (where.rfind("img", 0) == 0 || where.rfind("input", 0) == 0))
        return "missing picture";
    if (where.find("background") != std::string::npos || where.find("poster") != std::string::npos || where.find("url()") != std::string::npos)
        return "missing picture";
    if (where.rfind("script", 0) == 0)
        return "missing script";
    if (where.find("@import") != std::string::npos)
        return "missing style sheet";
    if (where.rfind("audio", 0) == 0 || where.rfind("video", 0) == 0 || where.rfind("source", 0) == 0
        || where.rfind("embed", 0) == 0 || where.rfind("object", 0) == 0 || where.rfind("track", 0) == 0)
        return "missing media file";
    return "broken link";
}

class Checker {
public:
    explicit Checker(const CheckedBook& book)
        : m_book(book)
        , m_index(book.Entries->Files())
    {
    }

    std::vector<Problem> Run()
    {
        for (const auto& name : m_book.Unservable)
            m_problems.push_back({ "/" + name, "", UnservableName, "" });
        CheckStoredNames();
        size_t compressedAt = m_problems.size();
        CheckNamedEntries();
        const FileTable& files = m_book.Entries->Files();
        for (size_t i = 0; i < files.Count(); ++i) {
            std::string extension = Extension(files.EntryPaths[i]);
            m_pageIndex = i;
            if (extension == ".html" || extension == ".htm")
                CheckReferences(std::string(files.EntryPaths[i]), PageReferences(Content(i)), true);
            else if (extension == ".css")
                CheckReferences(std::string(files.EntryPaths[i]), StyleReferences(Content(i)), false);
        }
        // Told before the rest, but known only once every link was seen.
        std::vector<Problem> compressed = CompressedPages();
        m_problems.insert(m_problems.begin() + static_cast<std::ptrdiff_t>(compressedAt), compressed.begin(), compressed.end());
        return m_problems;
    }

private:
    std::string Content(size_t index) const
    {
        int64_t size = m_book.Entries->Size(index);
        std::vector<uint8_t> bytes;
        auto body = m_book.Entries->OpenBody(index, size, 0, static_cast<size_t>(size));
        while (body->Remaining() > 0)
            body->ReadInto(bytes, 1 << 20);
        return std::string(bytes.begin(), bytes.end());
    }

    // The viewer finds these through its entry reader, regardless of case.
    bool HasEntryIgnoringCase(const std::string& path) const
    {
        const auto& paths = m_book.Entries->Files().EntryPaths;
        return std::any_of(paths.begin(), paths.end(), [&](std::string_view p) { return EqualsIgnoringCase(p, path); });
    }

    // A book made elsewhere may store names the server never matches.
    void CheckStoredNames()
    {
        for (std::string_view stored : m_book.Entries->Files().EntryPaths) {
            std::string path(stored);
            if (!IsServableName(path.substr(path.empty() ? 0 : 1)))
                m_problems.push_back({ path, "", UnservableName, "" });
            else if (LowerCaseSingleByte(path) != path)
                m_problems.push_back({ path, "", "stored with capitals", "the viewer's server lower-cases every request, so "
                                                                          "it never serves this file" });
        }
    }

    // A page stored compressed reaches the browser as compressed bytes under
    // a page's type. One that a page links to under its own .gz name is a
    // download offered to the reader: it stays as it is.
    std::vector<Problem> CompressedPages() const
    {
        std::vector<Problem> found;
        const auto& paths = m_book.Entries->Files().EntryPaths;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (IsCompressedPage(std::string(paths[i])) && !m_linkedEntries.contains(i))
                found.push_back({ std::string(paths[i]), "", "compressed page",
                    "the viewer sends its compressed bytes, which the browser shows as noise; unpack it with gunzip before "
                    "packing" });
        }
        return found;
    }

    void CheckNamedEntries()
    {
        for (const auto& [what, path] : m_book.NamedEntries) {
            if (path.empty() || (what == "splash picture" && path == "Default"))
                continue;
            if (!HasEntryIgnoringCase(path))
                m_problems.push_back({ path, "", what, "no such file in the book" });
            else if (what == "logo" && path.find(".jpg") == std::string::npos)
                m_problems.push_back({ path, "", "logo", "shown only when its path contains .jpg" });
            else if (what == "splash picture" && path.find(".jpg") == std::string::npos && path.find(".jpeg") == std::string::npos)
                m_problems.push_back({ path, "", "splash picture", "shown only when its path contains .jpg or .jpeg" });
        }
    }

    void CheckReferences(const std::string& page, const std::vector<PageReference>& references, bool isPage)
    {
        for (const auto& reference : references)
            CheckReference(page, reference, isPage);
    }

    void Report(const std::string& page, const PageReference& reference, const std::string& kind, const std::string& detail)
    {
        m_problems.push_back({ page, reference.Where + "=\"" + reference.Value + "\"", kind, detail });
    }

    // The server's lookup: the path with its query string first, then without it.
    // The page server's own lookup: with the query string, then without it.
    bool ServerFinds(const std::string& lookedUp) const { return m_index.Lookup(lookedUp).First != EntryIndex::None; }

    void CheckReference(const std::string& page, const PageReference& reference, bool isPage)
    {
        std::string value = reference.Value;
        value.erase(0, value.find_first_not_of(" \t\r\n"));
        value.erase(value.find_last_not_of(" \t\r\n") + 1);
        if (value.empty() || value[0] == '#' || IsOutsideTheBook(value))
            return;
        if (IsUnrenderedTemplate(value)) {
            Report(page, reference, "unrendered template text",
                "the page was not put through its template system, so this names no file");
            return;
        }
        value = value.substr(0, value.find('#'));
        std::string query;
        if (size_t mark = value.find('?'); mark != std::string::npos) {
            query = value.substr(mark);
            value.erase(mark);
        }
        // A form's empty action submits to its own page.
        std::string resolved = value.empty() ? page : Resolved(page, value);
        std::string sent = AsBrowserSendsIt(resolved + query);
        std::string lookedUp = LowerCaseSingleByte(UnescapePath(sent));
        if (!ServerFinds(lookedUp)) {
            std::string wanted = lookedUp.substr(0, lookedUp.find('?'));
            if (wanted != LowerCaseSingleByte(resolved))
                Report(page, reference, "the viewer's server decodes only %20",
                    "it looks for " + wanted + " and finds nothing");
            else if (m_index.First(wanted + ".gz") != EntryIndex::None)
                Report(page, reference, WhatIsMissing(reference),
                    wanted + " is not in the book, only " + wanted + ".gz: unpack it with gunzip before packing");
            else
                Report(page, reference, WhatIsMissing(reference), wanted + " is not in the book");
            return;
        }
        size_t entry = m_index.Lookup(lookedUp).First;
        m_linkedEntries.insert(entry);
        if (m_book.Folder)
            CheckCaseOfTarget(page, reference, value, entry);
        if (isPage && (reference.Where == "a href" || reference.Where == "area href"))
            CheckMediaLink(page, reference, resolved);
    }

    // The book lower-cases every name: in a source folder with two files whose
    // names differ only in case, one is left out, and a link to it opens the other.
    void CheckCaseOfTarget(const std::string& page, const PageReference& reference, const std::string& value, size_t entry)
    {
        const auto& walked = m_book.Folder->Walk().Entries;
        if (value.empty() || entry >= walked.size())
            return;
        std::string named = UnescapePath(AsBrowserSendsIt(Resolved("/" + walked[m_pageIndex].Relative, value))).substr(1);
        const std::string& kept = walked[entry].Relative;
        if (named == kept || !IsRegularFile(m_book.FolderRoot + "/" + named))
            return;
        Report(page, reference, "link opens another file",
            "it names " + named + ", but the book's " + walked[entry].BookPath + " is " + kept
                + " (book paths are lower case); rename one of the two files");
    }

    // The viewer plays a link whose text holds a player's extension, case counting; other sound and video opens as a page.
    void CheckMediaLink(const std::string& page, const PageReference& reference, const std::string& resolved)
    {
        std::string extension = Extension(resolved);
        bool playerKind = MediaKind::OfExtension(extension).has_value();
        if (playerKind && resolved.find(extension) == std::string::npos)
            Report(page, reference, "the player takes only links whose extension is written in lower case (" + extension + ")", "");
        if (std::find(OtherMediaKinds.begin(), OtherMediaKinds.end(), extension) != OtherMediaKinds.end())
            Report(page, reference, "the player does not take " + extension + " files (it plays " + PlayerExtensions()
                                    + "); the link would open as a page", "");
    }

    static bool IsRegularFile(const std::string& path)
    {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    const CheckedBook& m_book;
    EntryIndex m_index;
    std::vector<Problem> m_problems;
    // The entry whose references are being checked.
    size_t m_pageIndex = 0;
    // Entries some reference reaches.
    std::set<size_t> m_linkedEntries;
};

// Three occurrences to show for a kind: different things wrong where there
// are, rather than the same missing file on three pages.
std::vector<const Problem*> ExamplesOf(const std::vector<const Problem*>& seen)
{
    std::vector<const Problem*> examples;
    std::set<std::string> details;
    for (const Problem* problem : seen) {
        if (examples.size() < ExamplesPerKind && details.insert(problem->Detail).second)
            examples.push_back(problem);
    }
    for (const Problem* problem : seen) {
        if (examples.size() < ExamplesPerKind && std::find(examples.begin(), examples.end(), problem) == examples.end())
            examples.push_back(problem);
    }
    return examples;
}

// The lines for the problems found, in the order found: a kind met once is one
// line; a kind met more often is one line with the count and three examples.
std::vector<std::string> ReportLines(const std::vector<Problem>& problems, bool verbose, bool singleBytePaths)
{
    auto line = [singleBytePaths](const Problem& problem, bool withKind) {
        std::string text = singleBytePaths ? Windows1252ToUtf8(problem.Page) : problem.Page;
        if (!problem.Reference.empty())
            text += ": " + problem.Reference;
        return text + ": " + (withKind ? problem.Complaint() : problem.Detail);
    };
    std::vector<std::string> lines;
    std::map<std::string, std::vector<const Problem*>> byKind;
    std::vector<std::string> kindsInOrder;
    for (const auto& problem : problems) {
        auto& seen = byKind[problem.Kind];
        if (seen.empty())
            kindsInOrder.push_back(problem.Kind);
        seen.push_back(&problem);
    }
    for (const auto& kind : kindsInOrder) {
        const auto& seen = byKind[kind];
        if (verbose || seen.size() == 1) {
            for (const Problem* problem : seen)
                lines.push_back(line(*problem, true));
            continue;
        }
        std::string text = kind + ": " + std::to_string(seen.size()) + " times, for example ";
        size_t shown = 0;
        for (const Problem* example : ExamplesOf(seen)) {
            std::string told = line(*example, false);
            if (example->Detail.empty())
                told.resize(told.size() - 2);
            text += (shown++ ? "; " : "") + told;
        }
        lines.push_back(text + " (--verbose lists them all)");
    }
    return lines;
}

void OpenForCheck(const std::string& path, const ParsedArguments& parsed, CheckedBook& book)
{
    if (IsFolder(path)) {
        SourceWalkOptions options;
        options.Rules = RulesForFolder(path, parsed.Flag("--include-hidden"), parsed.All("--exclude"));
        options.FollowLinksOutside = parsed.Flag("--follow-links");
        options.CollectUnservable = true;
        book.Folder = std::make_unique<FolderEntrySource>(path, options);
        book.FolderRoot = path;
        book.Entries = book.Folder.get();
        book.Unservable = book.Folder->Walk().Unservable;
        std::map<std::string, std::string> values = { { "start-page", "/index.html" } };
        if (auto bookFile = ReadBookOptionsFile(path)) {
            for (const auto& [key, value] : bookFile->Values)
                values[key] = value;
        }
        for (auto [key, what] : { std::pair { "start-page", "start page" }, std::pair { "logo", "logo" },
                 std::pair { "icon", "icon" }, std::pair { "splash", "splash picture" } }) {
            // quire pack reads "images/logo.jpg" as "/images/logo.jpg".
            std::string& value = values[key];
            if (!value.empty() && value[0] != '/' && value != "Default")
                value = "/" + value;
            book.NamedEntries.emplace_back(what, value);
        }
        return;
    }
    book.OpenedBook = OpenGivenBook(path);
    book.SingleBytePaths = true;
    book.BookEntries = std::make_unique<BookEntrySource>(book.OpenedBook);
    book.Entries = book.BookEntries.get();
    const auto& options = book.OpenedBook.Options;
    book.NamedEntries = { { "start page", Windows1252ToUtf8(options.StartPage()) },
        { "logo", Windows1252ToUtf8(options.Text("LogoEntry")) }, { "icon", Windows1252ToUtf8(options.Text("IconEntry")) },
        { "splash picture", Windows1252ToUtf8(options.Text("SplashEntry")) } };
    if (book.NamedEntries[0].second.empty())
        book.NamedEntries[0].second = "(none)";
}

}

int RunCheckCommand(const std::vector<std::string>& args)
{
    OptionNames names;
    names.Flags = { "--include-hidden", "--follow-links", "--verbose" };
    names.Repeatable = { "--exclude" };
    auto parsed = ParseArguments(args, names);
    if (AnswerHelpOrVersion(parsed, CheckHelp))
        return 0;
    if (parsed.Positional.size() != 1)
        throw UsageError("give exactly one BOOK or SOURCE_DIR");
    CheckedBook book;
    OpenForCheck(parsed.Positional[0], parsed, book);
    auto problems = Checker(book).Run();
    for (const auto& line : ReportLines(problems, parsed.Flag("--verbose"), book.SingleBytePaths))
        std::cout << line << "\n";
    return problems.empty() ? 0 : 1;
}

}
