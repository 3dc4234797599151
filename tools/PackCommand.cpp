/*
 * Turns a source folder into a book file. Options from quire.ini and from the command line are
 * merged into PackOptions, each value keeping its origin for messages, and are checked as far as
 * they can be without the files. The folder is then walked, and the walk's entries serve to check
 * the options that name files, to fill in the title and, where asked for, to derive the seed.
 * Last, BookWriter gets the seed, format, viewer, launcher, options and entries, writes the book
 * and has it read back through a callback.
 */
#include "PackCommand.h"

#include "Book.h"
#include "BookError.h"
#include "BookOptionsFile.h"
#include "BookIndex.h"
#include "BookWriter.h"
#include "CodePage.h"
#include "CommandLine.h"
#include "ContentKinds.h"
#include "HtmlDocument.h"
#include "LauncherBytes.h"
#include "OpenCommand.h"
#include "SourceWalk.h"
#include "StoredSearchIndex.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quire {

namespace {

// The text is split in the middle to let the compiler join in QUIRE_VIEWER_FROM_BIN, which
// therefore has to be a string literal. InstalledViewerPath uses the same macro, so the help names
// the place really searched.
constexpr const char* PackHelp = R"(Usage: quire pack SOURCE_DIR -o BOOK [options]

Makes a book: the viewer followed by the files below SOURCE_DIR, scrambled.
A file's path in the book is its path below SOURCE_DIR in lower case, with a
leading "/" (SOURCE_DIR/Chapters/One.html becomes /chapters/one.html).

Left out: hidden files and folders (names starting with "."), editor backups
(names ending in "~"), the patterns of SOURCE_DIR/.quireignore (gitignore
style, one a line) and SOURCE_DIR/quire.ini, which holds the book's options
in a [book] group under the names of the options below without "--"
(title = ..., start-page = ..., width = ...). Options given here win.

Options:
  -o, --output BOOK     the book file to write (made executable)
  --force               replace BOOK if it exists
  --no-index            store no search index (readers then index the pages
                        at their first search)
  --viewer FILE         the viewer to put in front (default: quire-viewer
                        next to this program, else
                        )" QUIRE_VIEWER_FROM_BIN R"( from its folder)
  --title TEXT          window title, at most 99 characters (default: the
                        start page's <title>)
  --start-page PATH     the page Home opens (default: /index.html)
  --width N, --height N window size in pixels; leave out to fill the desktop
  --top N, --left N     window position; "d" (the default) centres it
  --icon PATH           the book entry holding the window icon (.ico)
  --logo PATH           the book entry holding the logo (a .jpg picture)
  --splash PATH         the book entry holding the splash picture (.jpg or
                        .jpeg), shown for four seconds; "Default" (the
                        default) opens the start page at once
  --print yes|no        whether the print button works (default: yes)
  --escape yes|no       whether the Escape key closes the book (default: no)
  --format compact|plain
                        compact (the default) stores pages, scripts, styles
                        and other text compressed, each file on its own, and
                        holds up to ten million files with paths of up to 255
                        bytes, behind a small launcher that carries the viewer
                        compressed; plain writes the uncompressed book older
                        readers expect (at most 50,000 files, paths of at most
                        99 characters, under 2 GiB)
  --seed N              the key's seed, 0 to 99 (default: random; with
                        SOURCE_DATE_EPOCH set, derived from the files, so
                        the same folder always makes the same book)
  --include-hidden      pack hidden files and folders too
  --exclude GLOB        leave out what GLOB matches (gitignore style; may be
                        given more than once)
  --follow-links        pack what links leading out of SOURCE_DIR lead to
                        (without it such links are refused)
  --verbose             list every file put in and every file left out
  -h, --help            this text
  --version             the version of quire

PATH values are book paths such as /images/logo.jpg; the leading "/" may be
left out.
)";

// The book's options: the flag, the quire.ini key, the options field.
struct OptionSpelling {
    // Written with its dashes, as it is both registered with ParseArguments and shown in messages.
    const char* Flag;
    const char* Key;
    // The name handed to BookWriter::SetOption, and the key of PackOptions::Values.
    const char* Field;
};
// One row here is enough to have an option accepted as a flag, read from quire.ini and passed to
// the writer. Checks and defaults go by the Field name and are kept apart, in CheckPlacement,
// GiveLeadingSlash and OptionTexts.
constexpr OptionSpelling BookOptions[] = {
    { "--title", "title", "WindowTitle" }, { "--start-page", "start-page", "StartPage" },
    { "--width", "width", "WindowWidth" }, { "--height", "height", "WindowHeight" }, { "--top", "top", "WindowTop" },
    { "--left", "left", "WindowLeft" }, { "--icon", "icon", "IconEntry" }, { "--logo", "logo", "LogoEntry" },
    { "--splash", "splash", "SplashEntry" }, { "--print", "print", "PrintFlag" }, { "--escape", "escape", "EscapeFlag" },
};

// These two serve only the note in CheckPlacement; a smaller size is still stored as given.
constexpr int ViewerMinimumWidth = 700;
constexpr int ViewerMinimumHeight = 160;

// A value and where it came from, so that a bad one is named where the author wrote it.
struct OptionValue {
    std::string Text;
    // "--width" or "SOURCE_DIR/quire.ini: width".
    std::string Origin;
    // Decides which exception RefuseValue throws: a UsageError for the command line, a PackError
    // for a value from a file.
    bool FromFlag = false;
};

// Declared noreturn because callers rely on it: BookText dereferences its optional right after the
// call, and ChosenFormat ends with it instead of a return.
[[noreturn]] void RefuseValue(const OptionValue& value, const std::string& complaint)
{
    std::string text = value.Origin + " " + complaint;
    if (value.FromFlag)
        throw UsageError(text);
    throw PackError(text);
}

struct PackOptions {
    std::string SourceDir;
    std::string Output;
    std::string Viewer;
    bool Force = false;
    bool Verbose = false;
    bool IncludeHidden = false;
    bool FollowLinks = false;
    bool StoreSearchIndex = true;
    std::vector<std::string> Excludes;
    // By options field; an option given neither way is absent.
    std::map<std::string, OptionValue> Values;
    // Seed and format stand outside Values because everything in Values ends up in the options
    // record through SetOption, while these two are given to the writer on their own.
    std::optional<OptionValue> Seed;
    std::optional<OptionValue> Format;
};

// Takes the size from stat and reads that many bytes in one go. A file that cannot be opened, or
// that has shrunk since the stat, makes the read fall short and throws instead of giving back a
// partly filled buffer.
std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& what)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        throw PackError("cannot read the " + what + " " + path + ": no such file");
    // Folders, pipes and devices have no size that tells how much to read.
    if (!S_ISREG(info.st_mode))
        throw PackError("cannot read the " + what + " " + path + ": it is not a file");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw PackError("cannot read the " + what + " " + path);
    return bytes;
}

// Gives an empty string when the file cannot be opened; unlike ReadWholeFile it does not throw.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only gathers values and remembers where they came from. What they say is judged later, by
// CheckPlacement, GivenSeed, ChosenFormat and OptionTexts.
PackOptions ParsePackOptions(const ParsedArguments& parsed)
{
    if (parsed.Positional.size() != 1)
        throw UsageError("give exactly one SOURCE_DIR");
    PackOptions options;
    options.SourceDir = parsed.Positional[0];
    auto output = parsed.Option("--output");
    // An empty name, as from -o "", is treated like a missing one.
    if (!output || output->empty())
        throw UsageError("name the book to write with -o BOOK");
    options.Output = *output;
    options.Viewer = parsed.Option("--viewer").value_or(InstalledViewerPath());
    options.Force = parsed.Flag("--force");
    options.StoreSearchIndex = !parsed.Flag("--no-index");
    options.Verbose = parsed.Flag("--verbose");
    options.IncludeHidden = parsed.Flag("--include-hidden");
    options.FollowLinks = parsed.Flag("--follow-links");
    options.Excludes = parsed.All("--exclude");

    // The book file first; flags given on the command line win over it.
    std::optional<BookOptionsFile> bookFile;
    struct stat info { };
    // Only a real folder is searched for quire.ini. A SOURCE_DIR that is missing or is a plain
    // file is not reported at this point.
    if (::stat(options.SourceDir.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        bookFile = ReadBookOptionsFile(options.SourceDir);
    if (bookFile) {
        for (const auto& option : BookOptions) {
            if (auto found = bookFile->Values.find(option.Key); found != bookFile->Values.end())
                options.Values[option.Field] = { found->second, bookFile->Path + ": " + option.Key, false };
        }
        if (auto seed = bookFile->Values.find("seed"); seed != bookFile->Values.end())
            options.Seed = OptionValue { seed->second, bookFile->Path + ": seed", false };
        if (auto format = bookFile->Values.find("format"); format != bookFile->Values.end())
            options.Format = OptionValue { format->second, bookFile->Path + ": format", false };
    }
    // Runs after the book file so that assignment overwrites both text and origin. With width =
    // 900 in quire.ini and --width 1000, the entry for WindowWidth becomes "1000" from "--width",
    // and a complaint would name the flag.
    for (const auto& option : BookOptions) {
        if (auto value = parsed.Option(option.Flag))
            options.Values[option.Field] = { *value, option.Flag, true };
    }
    if (auto seed = parsed.Option("--seed"))
        options.Seed = OptionValue { *seed, "--seed", true };
    if (auto format = parsed.Option("--format"))
        options.Format = OptionValue { *format, "--format", true };
    return options;
}

// Accepts one to nine digits, after a "-" if allowSign is set. Nine digits reach 999999999, which
// fits an int, so callers may use std::stoi afterwards without it throwing. An empty text and a
// lone "-" are refused, and so are "+5" and " 5".
bool IsWholeNumber(const std::string& text, bool allowSign)
{
    size_t start = allowSign && !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > start && text.size() - start <= 9
        && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives null for an option set neither way. The pointer leads into options.Values, so it must not
// outlive options.
const OptionValue* Find(const PackOptions& options, const std::string& field)
{
    auto found = options.Values.find(field);
    return found == options.Values.end() ? nullptr : &found->second;
}

// Sizes and positions as the viewer's placement reads them.
void CheckPlacement(const PackOptions& options)
{
    // The minimum and the word for the dimension travel with each field, so one loop checks both
    // sizes.
    for (auto [field, minimum, dimension] : { std::tuple { "WindowWidth", ViewerMinimumWidth, "wide" },
             std::tuple { "WindowHeight", ViewerMinimumHeight, "high" } }) {
        const OptionValue* value = Find(options, field);
        if (!value)
            continue;
        // The digit test has to come first, since std::stoi throws an exception of its own on text
        // such as "wide". Zero passes the digit test and is caught by the second half.
        if (!IsWholeNumber(value->Text, false) || std::stoi(value->Text) <= 0)
            RefuseValue(*value, "must be a positive whole number of pixels, not '" + value->Text + "'");
        // A note, not a refusal: --width 500 is stored as 500, and the author is told that the
        // window will be 700 wide.
        if (std::stoi(value->Text) < minimum)
            std::cerr << "quire pack: note: " << value->Origin << " " << value->Text << " will be raised to " << minimum
                      << ": the viewer's window is at least " << ViewerMinimumWidth << " x " << ViewerMinimumHeight
                      << " pixels, so it is at least " << minimum << " pixels " << dimension << "\n";
    }
    // Positions may be negative, unlike sizes, and "d" is accepted only in lower case.
    for (const char* field : { "WindowTop", "WindowLeft" }) {
        const OptionValue* value = Find(options, field);
        if (value && value->Text != "d" && !IsWholeNumber(value->Text, true))
            RefuseValue(*value, "must be a whole number of pixels or d (centred), not '" + value->Text + "'");
    }
    for (const char* field : { "PrintFlag", "EscapeFlag" }) {
        // The viewer compares these exactly: "YES" or "No " would quietly do nothing.
        const OptionValue* value = Find(options, field);
        if (value && value->Text != "yes" && value->Text != "no")
            RefuseValue(*value, "must be yes or no, not '" + value->Text + "'");
    }
}

// The seed the author gave, checked; nothing when none was given.
std::optional<int> GivenSeed(const PackOptions& options)
{
    if (!options.Seed)
        return std::nullopt;
    const OptionValue& seed = *options.Seed;
    // IsWholeNumber allows no sign, so only the upper bound is left to check. "07" gives 7, while
    // "100", "-1" and an empty text are refused.
    if (!IsWholeNumber(seed.Text, false) || std::stoi(seed.Text) > 99)
        RefuseValue(seed, "must be a number from 0 to 99, not '" + seed.Text + "'");
    return std::stoi(seed.Text);
}

// No format at all means compact. The names are compared exactly, so "Compact" is refused.
BookFormat ChosenFormat(const PackOptions& options)
{
    if (!options.Format || options.Format->Text == "compact")
        return BookFormat::Compact;
    if (options.Format->Text == "plain")
        return BookFormat::Plain;
    RefuseValue(*options.Format, "must be compact or plain, not '" + options.Format->Text + "'");
}

// FNV-1a over every entry's book path and bytes: the same files give the
// same seed on any machine, whatever the folder is called or where it lies.
int SeedFromContents(const SourceWalk& walk)
{
    uint64_t hash = 14695981039346656037ull;
    // Each byte is folded in before the multiplication, so the result depends on order, both
    // within a file and among the entries of the walk.
    auto mix = [&hash](const char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            hash ^= static_cast<unsigned char>(bytes[i]);
            hash *= 1099511628211ull;
        }
    };
    std::vector<char> chunk(1 << 16);
    for (const auto& entry : walk.Entries) {
        // The extra byte is the string's closing zero, which marks where the path ends. Without
        // it, path "/ab" with content "c" would feed the same bytes as path "/a" with content
        // "bc".
        mix(entry.BookPath.c_str(), entry.BookPath.size() + 1);
        std::ifstream in(entry.FilePath, std::ios::binary);
        // The last read of a file usually comes up short and fails, yet has delivered bytes, so
        // gcount is asked as well. A file of 70000 bytes gives one chunk of 65536 and one of 4464;
        // the read after that delivers nothing and ends the loop.
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
            mix(chunk.data(), static_cast<size_t>(in.gcount()));
        if (in.bad())
            throw PackError("cannot read " + entry.FilePath);
    }
    // Keeps the result within 0 to 99, the range GivenSeed allows.
    return static_cast<int>(hash % 100);
}

// Reproducible builds set SOURCE_DATE_EPOCH: then a book must not depend on chance.
int ChooseSeed(std::optional<int> given, const SourceWalk& walk)
{
    // A seed the author gave wins even when SOURCE_DATE_EPOCH is set.
    if (given)
        return *given;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    // An empty variable counts as not set. Its value is not used; being set is what matters.
    if (epoch && *epoch)
        return SeedFromContents(walk);
    return static_cast<int>(std::random_device {}() % 100);
}

// Converts one value to the book's code page and refuses it, naming its origin, when a character
// has no place there.
std::string BookText(const OptionValue& value)
{
    auto text = Utf8ToWindows1252(value.Text);
    if (!text)
        RefuseValue(value, "has a character that a book cannot store (books hold Western European text, Windows-1252)");
    return *text;
}

// Compares without regard to case, so "/Index.HTML" finds the entry "/index.html". The result
// points into walk.Entries, so it holds only while the walk lives unchanged; null means no such
// entry.
const SourceEntry* FindSourceEntry(const SourceWalk& walk, const std::string& path)
{
    for (const auto& entry : walk.Entries) {
        if (EqualsIgnoringCase(entry.BookPath, path))
            return &entry;
    }
    return nullptr;
}

// Up to five HTML files at the top of the folder, for a start page that is missing.
std::string TopLevelPages(const SourceWalk& walk)
{
    std::vector<std::string> pages;
    for (const auto& entry : walk.Entries) {
        // The search starts at 1 to pass over the leading slash. "/a.html" has no further slash
        // and is at the top; "/docs/a.html" has one at position 5 and is not.
        bool topLevel = entry.BookPath.find('/', 1) == std::string::npos;
        bool html = entry.BookPath.ends_with(".html") || entry.BookPath.ends_with(".htm");
        if (topLevel && html && pages.size() < 5)
            pages.push_back(entry.BookPath);
    }
    if (pages.empty())
        return "; the folder holds no HTML file at its top";
    std::string text = "; HTML files at the top of the folder: ";
    for (size_t i = 0; i < pages.size(); ++i)
        text += (i ? ", " : "") + pages[i];
    return text + " (give one with --start-page)";
}

// An empty value is refused through RefuseValue, as wrong in itself. A path that finds no entry is
// a PackError even when it came from a flag, because that depends on the folder and not on how the
// command was written.
void CheckEntryOption(const SourceWalk& walk, const OptionValue& value, bool isStartPage = false)
{
    if (value.Text.empty())
        RefuseValue(value, "must name a file of the book");
    if (!FindSourceEntry(walk, value.Text))
        throw PackError(value.Origin + " " + value.Text + " names no file of the book" + (isStartPage ? TopLevelPages(walk) : ""));
}

// "images/logo.jpg" means the book path "/images/logo.jpg".
void GiveLeadingSlash(std::map<std::string, OptionValue>& values)
{
    for (const char* field : { "StartPage", "IconEntry", "LogoEntry", "SplashEntry" }) {
        auto found = values.find(field);
        // An empty text is left alone, because "/" would look like a path, while emptiness has a
        // meaning to the checks in OptionTexts.
        if (found == values.end() || found->second.Text.empty() || found->second.Text[0] == '/')
            continue;
        // "Default" is a keyword here, not a path, and is matched exactly: "default" becomes
        // "/default" and is then looked up as a file.
        if (std::string(field) == "SplashEntry" && found->second.Text == "Default")
            continue;
        found->second.Text = "/" + found->second.Text;
    }
}

// Every text of the options record, defaults filled in and checked against the files.
std::map<std::string, std::string> OptionTexts(const PackOptions& options, const SourceWalk& walk)
{
    // A copy, so that defaults do not get into options.Values. OriginOf relies on finding only the
    // values the author gave there.
    std::map<std::string, OptionValue> values = options.Values;
    const std::map<std::string, std::string> defaults = {
        { "StartPage", "/index.html" }, { "WindowTop", "d" }, { "WindowLeft", "d" }, { "SplashEntry", "Default" },
        { "PrintFlag", "yes" }, { "EscapeFlag", "no" },
    };
    for (const auto& option : BookOptions) {
        // try_emplace leaves a value that is already there untouched. The origin of a default
        // reads like "--start-page (by default)", which tells the author which flag to give when
        // /index.html is missing.
        if (auto fallback = defaults.find(option.Field); fallback != defaults.end())
            values.try_emplace(option.Field, OptionValue { fallback->second, std::string(option.Flag) + " (by default)", true });
    }

    // Must come before the lookups, since the entries' book paths begin with a slash and
    // EqualsIgnoringCase does not make up for a missing one.
    GiveLeadingSlash(values);
    // StartPage has a default, so at() finds it here and below.
    CheckEntryOption(walk, values.at("StartPage"), true);
    if (!values.count("WindowTitle")) {
        // Not null: CheckEntryOption has just thrown if the start page names no entry.
        const SourceEntry* start = FindSourceEntry(walk, values.at("StartPage").Text);
        if (auto title = PageTitle(ReadText(start->FilePath))) {
            // Tried out here so that an unsuitable page title leads to a note and a book without a
            // title; left to BookText, it would stop the packing. The length is measured after
            // conversion, one byte a character: 99 letters "é" take 198 bytes in UTF-8 but 99 in
            // the book, and fit.
            auto stored = Utf8ToWindows1252(*title);
            if (stored && stored->size() < 100)
                values["WindowTitle"] = { *title, "the start page's <title>", false };
            else
                std::cerr << "quire pack: note: the start page's <title> does not fit a book's title (at most 99 Western "
                             "European characters); give --title\n";
        }
    }
    for (const char* field : { "IconEntry", "LogoEntry" }) {
        // An empty icon or logo is let through unchecked. An empty start page or splash is
        // refused, as those go to CheckEntryOption whatever their text.
        if (values.count(field) && !values.at(field).Text.empty())
            CheckEntryOption(walk, values.at(field));
    }
    const OptionValue& splash = values.at("SplashEntry");
    if (splash.Text != "Default")
        CheckEntryOption(walk, splash);
    // The search for ".jpg" minds case and only warns; the logo is stored all the same.
    if (values.count("LogoEntry") && !values.at("LogoEntry").Text.empty() && values.at("LogoEntry").Text.find(".jpg") == std::string::npos)
        std::cerr << "quire pack: warning: the logo " << values.at("LogoEntry").Text << " is shown only when its path contains .jpg\n";
    if (splash.Text != "Default" && splash.Text.find(".jpg") == std::string::npos && splash.Text.find(".jpeg") == std::string::npos)
        std::cerr << "quire pack: warning: the splash picture " << splash.Text
                  << " is shown only when its path contains .jpg or .jpeg\n";

    std::map<std::string, std::string> texts;
    for (const auto& [field, value] : values)
        texts[field] = BookText(value);
    return texts;
}

// Names the source of an option for an error from the writer. A default or a title taken from the
// start page is not in options, so it falls back to the flag that would set it: a WindowTitle
// error is then reported under "--title".
std::string OriginOf(const PackOptions& options, const std::string& field)
{
    const OptionValue* value = Find(options, field);
    if (value)
        return value->Origin;
    for (const auto& option : BookOptions) {
        if (field == option.Field)
            return option.Flag;
    }
    return field;
}

// Redraws one line on stderr by returning to its start with "\r". When stderr is not a terminal
// nothing is shown, so logs stay free of it.
class ProgressLine {
public:
    ProgressLine()
        : m_enabled(::isatty(STDERR_FILENO) != 0)
    {
    }
    void Show(const PackProgress& progress)
    {
        // Without bytes to count there is no percentage, and the division below would be by zero.
        if (!m_enabled || progress.BytesTotal == 0)
            return;
        int percent = static_cast<int>(progress.BytesDone * 100 / progress.BytesTotal);
        // Redraws only when the whole percentage changes, however often the writer reports. The
        // last entry is let through so that the final count of files appears even if the
        // percentage has not moved.
        if (percent == m_lastPercent && progress.EntriesDone != progress.EntriesTotal)
            return;
        m_lastPercent = percent;
        std::cerr << "\rpacking: " << percent << "% (" << progress.EntriesDone << " of "
                  << CountOf(progress.EntriesTotal, "file", "files") << ")" << std::flush;
    }
    void End()
    {
        // Moves off the progress line, but only if one was drawn; m_lastPercent is still -1
        // otherwise.
        if (m_enabled && m_lastPercent >= 0)
            std::cerr << "\n";
    }

private:
    bool m_enabled;
    // A value no percentage can have, so that the first report, at 0%, is drawn.
    int m_lastPercent = -1;
};

// The viewer sends an entry as it is stored: a compressed page reaches the
// browser as compressed bytes with a page's type, and shows as noise.
void WarnAboutCompressedFiles(const SourceWalk& walk)
{
    std::vector<std::string> compressed;
    for (const auto& entry : walk.Entries) {
        // Looks at the name without its last three characters: "/page.html.gz" is judged as
        // "/page.html" and warned about if that kind is known. An archive whose remaining name has
        // no known kind raises no warning.
        if (entry.BookPath.ends_with(".gz")
            && ContentKindOf(entry.BookPath.substr(0, entry.BookPath.size() - 3)) != UnknownContentKind)
            compressed.push_back(entry.BookPath);
    }
    if (compressed.empty())
        return;
    std::cerr << "quire pack: warning: " << CountOf(compressed.size(), "compressed file goes", "compressed files go")
              << " in as stored (" << compressed[0] << (compressed.size() > 1 ? ", ..." : "")
              << "); the viewer sends the compressed bytes, which the browser shows as noise: unpack them with gunzip "
                 "before packing\n";
}

void ListWhatWentIn(const SourceWalk& walk)
{
    for (const auto& entry : walk.Entries)
        std::cout << "packed    " << entry.BookPath << "\n";
    for (const auto& left : walk.LeftOut)
        std::cout << "left out  " << left.Relative << " (" << left.Reason << ")\n";
}

// Reads the finished file as the viewer will, so a book that would not open never takes the book's name.
void CheckReadsBack(const std::string& finished, size_t count)
{
    Book book = OpenBook(finished);
    // The count must include the stored search index if one was added, since EntryCount() counts
    // it too.
    if (!book.ArchiveFound || book.EntryCount() != count)
        throw PackError("the written book does not read back as written; nothing was kept");
}

}

// The order matters: whatever can be judged without the files is checked before the folder is
// walked, and the options that name files are checked before the writer is set up.
int RunPackCommand(const std::vector<std::string>& args)
{
    OptionNames names;
    names.Valued = { "--output", "--viewer", "--seed", "--format" };
    // Taken from the table, so that a new row there is accepted on the command line without a
    // change here.
    for (const auto& option : BookOptions)
        names.Valued.insert(option.Flag);
    names.Repeatable = { "--exclude" };
    names.Flags = { "--force", "--verbose", "--include-hidden", "--follow-links", "--no-index" };
    names.Aliases = { { "-o", "--output" } };
    auto parsed = ParseArguments(args, names);
    if (AnswerHelpOrVersion(parsed, PackHelp))
        return 0;
    PackOptions options = ParsePackOptions(parsed);
    CheckPlacement(options);
    // Checked now although the seed is first used after the walk, so a bad one is reported at
    // once.
    std::optional<int> givenSeed = GivenSeed(options);
    BookFormat format = ChosenFormat(options);
    CheckBookDestination(options.Output, options.Force);

    SourceWalkOptions walkOptions;
    walkOptions.Rules = RulesForFolder(options.SourceDir, options.IncludeHidden, options.Excludes);
    walkOptions.Output = IdentityOf(options.Output);
    walkOptions.FollowLinksOutside = options.FollowLinks;
    SourceWalk walk = WalkSourceFolder(options.SourceDir, walkOptions);
    if (options.Verbose)
        ListWhatWentIn(walk);
    // Throws if the start page or a named picture is not among the entries, so this too happens
    // before anything is written.
    auto texts = OptionTexts(options, walk);
    WarnAboutCompressedFiles(walk);
    int seed = ChooseSeed(givenSeed, walk);

    BookWriter writer(seed);
    writer.SetFormat(format);
    writer.SetViewer(ReadWholeFile(options.Viewer, "viewer file"), options.Viewer);
    // A compact book begins with the launcher built with this program, the viewer compressed behind it.
    writer.SetLauncher(std::vector<uint8_t>(quire_launcher_bytes, quire_launcher_bytes + quire_launcher_size),
        "built into quire");
    for (const auto& [field, text] : texts) {
        try {
            writer.SetOption(field, text);
        } catch (const PackError& error) {
            // The writer knows only field names; the prefix turns its complaint into one about the
            // flag or quire.ini key the author used.
            throw PackError(OriginOf(options, field) + ": " + error.what());
        }
    }
    size_t count = walk.Entries.size();
    for (const auto& entry : walk.Entries)
        writer.AddEntry({ entry.BookPath, entry.FilePath });
    // A folder packed with its hidden files may hold a file at the index's
    // own path: the author's file is kept, and readers index the pages.
    bool indexPathTaken = std::any_of(walk.Entries.begin(), walk.Entries.end(),
        [](const SourceEntry& entry) { return entry.BookPath == search::StoredIndexPath; });
    // Kept apart from count: entryCount, with the index, is what the finished book must hold,
    // while count is the number of the author's files and appears in the closing message. Three
    // files with an index give 4 and 3.
    size_t entryCount = count;
    if (options.StoreSearchIndex && !indexPathTaken) {
        writer.AddEntry({ std::string(search::StoredIndexPath), StoredSearchIndex(walk.Entries) });
        ++entryCount;
    }

    ProgressLine progress;
    WriteOptions writeOptions;
    writeOptions.ReplaceExisting = options.Force;
    // The number is captured by value; the callback receives the path of the finished file from
    // the writer, and an exception from CheckReadsBack is its way of rejecting that file.
    writeOptions.CheckFinished = [entryCount](const std::string& finished) { CheckReadsBack(finished, entryCount); };
    writer.Write(options.Output, [&](const PackProgress& state) { progress.Show(state); }, writeOptions);
    progress.End();

    std::cout << "wrote " << options.Output << ": " << CountOf(count, "file", "files") << ", seed " << seed;
    if (!walk.LeftOut.empty())
        std::cout << " (" << CountOf(walk.LeftOut.size(), "entry", "entries") << " left out" << (options.Verbose ? "" : "; --verbose lists them") << ")";
    std::cout << "\n";
    return 0;
}

}
