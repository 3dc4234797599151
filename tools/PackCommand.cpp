#include "PackCommand.h"

#include "Book.h"
#include "BookError.h"
#include "BookWriter.h"
#include "CodePage.h"
#include "CommandLine.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quire {

namespace {

constexpr const char* PackHelp = R"(Usage: quire pack SOURCE_DIR -o BOOK [options]

Makes a book: the viewer followed by every file below SOURCE_DIR, scrambled.
A file's path in the book is its path below SOURCE_DIR in lower case, with a
leading "/" (SOURCE_DIR/Chapters/One.html becomes /chapters/one.html).

Options:
  -o, --output BOOK     the book file to write (made executable)
  --viewer FILE         the viewer to put in front (default: quire-viewer
                        next to this program, else
                        )" QUIRE_VIEWER_FROM_BIN R"( from its folder)
  --title TEXT          window title (at most 99 characters)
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
  --seed N              the key's seed, 0 to 99 (default: random)
  -h, --help            this text

PATH values are book paths such as /images/logo.jpg.
)";

constexpr std::pair<const char*, const char*> FlagsAndFields[] = {
    { "--title", "WindowTitle" }, { "--start-page", "StartPage" }, { "--width", "WindowWidth" },
    { "--height", "WindowHeight" }, { "--top", "WindowTop" }, { "--left", "WindowLeft" }, { "--icon", "IconEntry" },
    { "--logo", "LogoEntry" }, { "--splash", "SplashEntry" }, { "--print", "PrintFlag" }, { "--escape", "EscapeFlag" },
};

std::string FlagForField(const std::string& field)
{
    for (auto [flag, name] : FlagsAndFields) {
        if (field == name)
            return flag;
    }
    return field;
}

struct PackOptions {
    std::string SourceDir;
    std::string Output;
    std::string Viewer;
    std::map<std::string, std::string> Texts;
    int Seed = 0;
};

// Beside quire in a build folder; in an installation, the viewer's own folder
// found from quire's, so a moved installation still finds it.
std::string DefaultViewerPath()
{
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return "quire-viewer";
    fs::path beside = self.parent_path() / "quire-viewer";
    fs::path installed = (self.parent_path() / QUIRE_VIEWER_FROM_BIN).lexically_normal();
    if (!fs::exists(beside, error) && fs::exists(installed, error))
        return installed.string();
    return beside.string();
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& what)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        throw PackError("cannot read the " + what + " " + path + ": " + (fs::exists(path, error) ? "it is not a file" : "no such file"));
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    in.seekg(0);
    if (size < 0 || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw PackError("cannot read the " + what + " " + path);
    return bytes;
}

// Characters a browser sends escaped in a path never reach the page server
// intact (it decodes "%20" only), so such names cannot be served.
bool IsServableCharacter(unsigned char c)
{
    if (c == ' ')
        return true;
    if (c < 0x21 || c > 0x7E)
        return false;
    return std::string_view("\"#%<>?`{}\\").find(static_cast<char>(c)) == std::string_view::npos;
}

std::string BookPathFor(const fs::path& relative)
{
    std::string generic = relative.generic_string();
    for (unsigned char c : generic) {
        if (!IsServableCharacter(c))
            throw PackError("the file " + generic + " has a character a browser would send escaped (a book file name uses "
                            "ASCII letters, digits, blanks and punctuation other than \" # % < > ? ` { } \\)");
    }
    std::string path(1, '/');
    path += LowerCaseSingleByte(generic);
    return path;
}

std::vector<PackEntry> CollectEntries(const std::string& sourceDir)
{
    std::error_code error;
    if (!fs::is_directory(sourceDir, error))
        throw PackError("the source folder " + sourceDir + " does not exist or is not a folder");
    std::vector<std::pair<std::string, std::string>> found;
    fs::recursive_directory_iterator it(sourceDir, fs::directory_options::follow_directory_symlink, error);
    if (error)
        throw PackError("cannot read the source folder " + sourceDir + ": " + error.message());
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            throw PackError("cannot read the source folder " + sourceDir + ": " + error.message());
        if (it.depth() > 32)
            throw PackError("the source folder " + sourceDir + " nests folders too deeply (a link loop?)");
        if (!it->is_regular_file(error))
            continue;
        fs::path relative = fs::relative(it->path(), sourceDir, error);
        found.emplace_back(BookPathFor(relative), it->path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<PackEntry> entries;
    for (auto& [path, file] : found)
        entries.push_back({ path, file });
    return entries;
}

std::string BookText(const std::string& option, const std::string& utf8)
{
    auto text = Utf8ToWindows1252(utf8);
    if (!text)
        throw PackError("the value of " + option + " has a character that a book cannot store (books hold Western "
                        "European text, Windows-1252)");
    return *text;
}

bool HasEntry(const std::vector<PackEntry>& entries, const std::string& path)
{
    return std::any_of(entries.begin(), entries.end(), [&](const PackEntry& e) { return EqualsIgnoringCase(e.Path, path); });
}

void CheckEntryOption(const std::vector<PackEntry>& entries, const std::string& option, const std::string& path)
{
    if (path.empty() || path[0] != '/')
        throw PackError(option + " " + path + " must be a book path beginning with /");
    if (!HasEntry(entries, path))
        throw PackError(option + " " + path + " names no file of the book");
}

void CheckNumber(const std::string& option, const std::string& text, bool allowCentred)
{
    if (allowCentred && text == "d")
        return;
    try {
        (void)StrToInt(text);
    } catch (const ConversionError&) {
        throw PackError(option + " must be a whole number" + std::string(allowCentred ? " or d" : "") + ", not '" + text + "'");
    }
}

PackOptions ParsePackOptions(const ParsedArguments& parsed)
{
    if (parsed.Positional.size() != 1)
        throw UsageError("give exactly one SOURCE_DIR (see quire pack --help)");
    PackOptions options;
    options.SourceDir = parsed.Positional[0];
    auto output = parsed.Option("--output");
    if (!output)
        output = parsed.Option("-o");
    if (!output || output->empty())
        throw UsageError("name the book to write with -o BOOK");
    options.Output = *output;
    options.Viewer = parsed.Option("--viewer").value_or(DefaultViewerPath());

    const std::map<std::string, std::string> defaults = {
        { "StartPage", "/index.html" }, { "WindowTop", "d" }, { "WindowLeft", "d" }, { "SplashEntry", "Default" },
        { "PrintFlag", "yes" }, { "EscapeFlag", "no" },
    };
    for (auto [flag, field] : FlagsAndFields) {
        auto fallback = defaults.find(field);
        options.Texts[field] = BookText(flag, parsed.Option(flag).value_or(fallback == defaults.end() ? "" : fallback->second));
    }

    if (auto seed = parsed.Option("--seed")) {
        CheckNumber("--seed", *seed, false);
        options.Seed = StrToInt(*seed);
    } else {
        options.Seed = static_cast<int>(std::random_device {}() % 100);
    }
    return options;
}

void CheckOptionsAgainstEntries(const PackOptions& options, const std::vector<PackEntry>& entries)
{
    const auto& texts = options.Texts;
    CheckEntryOption(entries, "--start-page", texts.at("StartPage"));
    if (!texts.at("WindowWidth").empty())
        CheckNumber("--width", texts.at("WindowWidth"), false);
    if (!texts.at("WindowHeight").empty())
        CheckNumber("--height", texts.at("WindowHeight"), false);
    // The viewer compares these exactly: "YES" or "No " would quietly do nothing.
    for (auto [flag, field] : { std::pair { "--print", "PrintFlag" }, std::pair { "--escape", "EscapeFlag" } }) {
        const std::string& value = texts.at(field);
        if (value != "yes" && value != "no")
            throw PackError(std::string(flag) + " must be yes or no, not '" + value + "'");
    }
    CheckNumber("--top", texts.at("WindowTop"), true);
    CheckNumber("--left", texts.at("WindowLeft"), true);
    if (!texts.at("IconEntry").empty())
        CheckEntryOption(entries, "--icon", texts.at("IconEntry"));
    const std::string& logo = texts.at("LogoEntry");
    if (!logo.empty()) {
        CheckEntryOption(entries, "--logo", logo);
        if (logo.find(".jpg") == std::string::npos)
            std::cerr << "quire pack: warning: the logo " << logo << " is shown only when its path contains .jpg\n";
    }
    const std::string& splash = texts.at("SplashEntry");
    if (splash != "Default") {
        CheckEntryOption(entries, "--splash", splash);
        if (splash.find(".jpg") == std::string::npos && splash.find(".jpeg") == std::string::npos)
            std::cerr << "quire pack: warning: the splash picture " << splash
                      << " is shown only when its path contains .jpg or .jpeg\n";
    }
}

class ProgressLine {
public:
    ProgressLine()
        : m_enabled(::isatty(STDERR_FILENO) != 0)
    {
    }
    void Show(const PackProgress& progress)
    {
        if (!m_enabled || progress.BytesTotal == 0)
            return;
        int percent = static_cast<int>(progress.BytesDone * 100 / progress.BytesTotal);
        if (percent == m_lastPercent && progress.EntriesDone != progress.EntriesTotal)
            return;
        m_lastPercent = percent;
        std::cerr << "\rpacking: " << percent << "% (" << progress.EntriesDone << " of " << progress.EntriesTotal
                  << " files)" << std::flush;
    }
    void End()
    {
        if (m_enabled && m_lastPercent >= 0)
            std::cerr << "\n";
    }

private:
    bool m_enabled;
    int m_lastPercent = -1;
};

}

int RunPackCommand(const std::vector<std::string>& args)
{
    std::set<std::string> valueOptions = { "-o", "--output", "--viewer", "--seed" };
    for (auto [flag, field] : FlagsAndFields)
        valueOptions.insert(flag);
    auto parsed = ParseArguments(args, valueOptions, { "-h", "--help" });
    if (parsed.Flag("-h") || parsed.Flag("--help")) {
        std::cout << PackHelp;
        return 0;
    }
    PackOptions options = ParsePackOptions(parsed);
    std::vector<PackEntry> entries = CollectEntries(options.SourceDir);
    CheckOptionsAgainstEntries(options, entries);

    BookWriter writer(options.Seed);
    writer.SetViewer(ReadWholeFile(options.Viewer, "viewer file"), options.Viewer);
    for (const auto& [field, text] : options.Texts) {
        try {
            writer.SetOption(field, text);
        } catch (const PackError& error) {
            throw PackError(FlagForField(field) + ": " + error.what());
        }
    }
    size_t count = entries.size();
    for (auto& entry : entries)
        writer.AddEntry(std::move(entry));

    ProgressLine progress;
    writer.Write(options.Output, [&](const PackProgress& state) { progress.Show(state); });
    progress.End();

    // Read the result back as the viewer will, so a book that would not open never leaves here.
    Book book = OpenBook(options.Output);
    if (!book.ArchiveFound || book.EntryCount() != count)
        throw PackError("the written book " + options.Output + " does not read back; it was left in place for inspection");
    std::cout << "wrote " << options.Output << ": " << count << " files, seed " << options.Seed << "\n";
    return 0;
}

}
