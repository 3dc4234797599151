/*
 * Writes a book's entries out as files below a folder, or one entry to standard output.
 * RunExtractCommand works in stages: it picks the entries, lets ExtractionPlan turn stored names
 * into paths and collect refusals, asks TargetFolder for obstacles in the folder, and only then
 * writes, so what can be refused beforehand is refused before the first file. TargetFolder::Write
 * opens a temporary file, calls back for its contents through CopyEntry or WriteAll, and renames
 * it. That file's folder and name are also held in globals for the signal handler, which allow one
 * write at a time.
 */
#include "ExtractCommand.h"
#include "StoredSearchIndex.h"

#include "Book.h"
#include "BookError.h"
#include "BookOptionsFile.h"
#include "CodePage.h"
#include "CommandLine.h"
#include "FileSystem.h"
#include "GlibOwners.h"
#include "GivenBook.h"
#include "IgnoreRules.h"
#include "SourceWalk.h"

#include <glib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quire {

namespace {

constexpr const char* ExtractHelp = R"(Usage: quire extract BOOK DIR [PATH...] [--force]

Writes the book's files back under DIR, byte for byte, each under its path in
the book (/chapters/one.html becomes DIR/chapters/one.html), and the book's
options as DIR/quire.ini, so that "quire pack DIR" makes the same book again.
With PATHs, writes only those entries (the leading "/" may be left out) and
no quire.ini. DIR is made if it does not exist.

A book is outside input: a stored path with "..", an empty or absolute part
or a NUL byte, or one that would pass through a link already in DIR, is
refused by name, and nothing is written. Each file is written under a
temporary name and takes its own only when complete.

  --force     replace files that exist already (never a folder)
  -h, --help  this text
  --version   the version of quire
)";

constexpr const char* CatHelp = R"(Usage: quire cat BOOK PATH

Writes one entry of the book to standard output, byte for byte. PATH is its
path in the book (/chapters/one.html; the leading "/" may be left out);
capitals are matched as the viewer's entry reader matches them, regardless
of case.

  -h, --help  this text
  --version   the version of quire
)";

// The options a book file holds, by quire.ini key.
struct IniOption {
    const char* Key;
    const char* Field;
    // What quire pack stores when the key is absent; nullptr when it stores an empty text.
    const char* PackDefault;
};
constexpr IniOption IniOptions[] = {
    { "title", "WindowTitle", nullptr }, { "start-page", "StartPage", "/index.html" },
    { "width", "WindowWidth", nullptr }, { "height", "WindowHeight", nullptr }, { "top", "WindowTop", "d" },
    { "left", "WindowLeft", "d" }, { "icon", "IconEntry", nullptr }, { "logo", "LogoEntry", nullptr },
    { "splash", "SplashEntry", "Default" }, { "print", "PrintFlag", "yes" }, { "escape", "EscapeFlag", "no" },
};

// One file to write: where below DIR, and what goes in it.
struct PlannedFile {
    // UTF-8 names from DIR down, the file's own name last; TargetFolder relies on there being at
    // least one.
    std::vector<std::string> Parts;
    // The entry it comes from; none for quire.ini.
    std::optional<size_t> Entry;
    std::string Text;
};

std::string JoinedParts(const std::vector<std::string>& parts, size_t count)
{
    std::string joined;
    for (size_t i = 0; i < count && i < parts.size(); ++i)
        joined += (i ? "/" : "") + parts[i];
    return joined;
}

// The stored path's names below DIR, or why it may not be written there.
std::optional<std::string> SplitStoredPath(const std::string& stored, std::vector<std::string>& parts)
{
    // Checked first, because the system calls take C strings and would cut the name at the NUL,
    // reaching another path than the one judged.
    if (stored.find('\0') != std::string::npos)
        return "it holds a NUL byte";
    // One leading "/" is dropped and no more: "//etc/x" leaves "/etc/x", whose first part is empty
    // and is refused below.
    std::string path = stored.size() > 0 && stored[0] == '/' ? stored.substr(1) : stored;
    size_t at = 0;
    while (true) {
        // For "chapters/one.html" the first round finds the slash at 8 and takes "chapters"; the
        // next starts at 9, finds none and takes "one.html" as the last part. A trailing slash
        // leaves an empty last part, which is refused.
        size_t end = path.find('/', at);
        std::string part = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (part.empty())
            return "it has an empty or absolute part";
        if (part == "." || part == "..")
            return "it has a \"" + part + "\" part";
        parts.push_back(Windows1252ToUtf8(part));
        if (end == std::string::npos)
            return std::nullopt;
        at = end + 1;
    }
}

// The temporary file being written, for the signal handler: it removes the
// file and lets the signal end the program as it would have.
volatile std::sig_atomic_t g_tempFolder = -1;
// A fixed array, since a signal handler must not allocate. Write fills it while g_tempFolder is
// still -1, which keeps the handler off a half-made name.
char g_tempName[64];

extern "C" void RemoveTemporaryFile(int signal)
{
    if (g_tempFolder >= 0)
        ::unlinkat(g_tempFolder, g_tempName, 0);
    // The default action is put back and the signal raised again, so the parent process sees a
    // death by that signal. The signal is blocked while the handler runs, so the raise takes
    // effect when it returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The folder the files go to, reached once; every name below it is opened
// from its parent without following links, so nothing is written through one.
class TargetFolder {
public:
    // An existing DIR is opened here, so that Obstacle can look inside it; a missing one is left
    // unmade, and an error other than absence ends the command.
    TargetFolder(const std::string& shown, bool replace)
        : m_shown(shown)
        , m_replace(replace)
    {
        struct stat info { };
        if (::stat(shown.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                throw BookError(shown + " is not a folder");
            Open();
        } else if (errno != ENOENT) {
            throw BookError("cannot reach the folder " + shown + ": " + SystemError());
        }
        struct sigaction action { };
        action.sa_handler = RemoveTemporaryFile;
        sigemptyset(&action.sa_mask);
        for (int signal : { SIGINT, SIGTERM, SIGHUP }) {
            struct sigaction previous { };
            ::sigaction(signal, nullptr, &previous);
            // A signal the program was started with ignored, as SIGHUP is under nohup, stays
            // ignored.
            if (previous.sa_handler == SIG_DFL)
                ::sigaction(signal, &action, nullptr);
        }
    }

    std::string Shown(const std::vector<std::string>& parts, size_t count) const
    {
        return m_shown + "/" + JoinedParts(parts, count);
    }

    // What already lies in DIR that stops the file from being written, or nothing.
    std::optional<std::string> Obstacle(const std::vector<std::string>& parts) const
    {
        if (m_root.Get() < 0)
            return std::nullopt;
        // A duplicate, because the walk replaces its folder at each step while m_root must stay
        // open for the next file.
        UniqueFd folder(::dup(m_root.Get()));
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            struct stat info { };
            // The link itself is examined, not what it points to. A missing folder ends the walk
            // with no obstacle, as nothing can lie below it.
            if (::fstatat(folder.Get(), parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT ? std::nullopt : std::optional(Shown(parts, i + 1) + ": " + SystemError());
            if (S_ISLNK(info.st_mode))
                return "it would be written through the link " + Shown(parts, i + 1);
            if (!S_ISDIR(info.st_mode))
                return Shown(parts, i + 1) + " is a file, not a folder";
            folder = UniqueFd(::openat(folder.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder.Get() < 0)
                return "cannot open " + Shown(parts, i + 1) + ": " + SystemError();
        }
        struct stat info { };
        // A link in the last place counts as an existing file: without --force it is refused, with
        // it the rename replaces the link and leaves its target alone.
        if (::fstatat(folder.Get(), parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? std::nullopt : std::optional(Shown(parts, parts.size()) + ": " + SystemError());
        if (S_ISDIR(info.st_mode))
            return Shown(parts, parts.size()) + " is a folder";
        if (!m_replace)
            return Shown(parts, parts.size()) + " already exists; give --force to replace it";
        return std::nullopt;
    }

    // Writes the file under a temporary name beside it, which takes the file's
    // name only once complete; nothing half-written is left behind.
    void Write(const std::vector<std::string>& parts, const std::function<void(int fd)>& produce)
    {
        UniqueFd folder = OpenFolders(parts);
        // The process id and a running count give each file its own name. It fits the 64 bytes: 15
        // characters of text, two numbers of at most ten digits, a dash and the NUL make 37.
        std::snprintf(g_tempName, sizeof g_tempName, ".quire-extract-%d-%u", static_cast<int>(::getpid()), m_written++);
        // O_EXCL makes the call fail if the name exists, so a file or link already there is not
        // written into.
        UniqueFd out(::openat(folder.Get(), g_tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.Get() < 0)
            throw BookError("cannot write in " + Shown(parts, parts.size() - 1) + ": " + SystemError());
        // From here until it is -1 again, a signal removes the temporary file. The descriptor
        // stays valid because folder lives to the end of Write.
        g_tempFolder = folder.Get();
        try {
            produce(out.Get());
            // Closed by hand before the rename, since some write errors are reported only by
            // close; Release keeps UniqueFd from closing the descriptor a second time.
            if (::close(out.Release()) != 0)
                throw BookError("cannot write " + Shown(parts, parts.size()) + ": " + SystemError());
            // Obstacle looked earlier, and a file may have appeared since; RENAME_NOREPLACE makes
            // the kernel refuse it in the same step as the rename. With --force the flags are 0
            // and an existing file is replaced in one step.
            unsigned flags = m_replace ? 0 : RENAME_NOREPLACE;
            if (::renameat2(folder.Get(), g_tempName, folder.Get(), parts.back().c_str(), flags) != 0)
                throw BookError("cannot write " + Shown(parts, parts.size()) + ": " + SystemError());
        } catch (...) {
            ::unlinkat(folder.Get(), g_tempName, 0);
            g_tempFolder = -1;
            throw;
        }
        g_tempFolder = -1;
    }

private:
    // DIR itself, made only when the first file is written.
    void Open()
    {
        if (m_root.Get() >= 0)
            return;
        // EEXIST is no failure: the folder may have been there from the start, or have been made
        // since the constructor looked. The open below fails if the name is not a folder.
        if (::mkdir(m_shown.c_str(), 0755) != 0 && errno != EEXIST)
            throw BookError("cannot make the folder " + m_shown + ": " + SystemError());
        m_root = UniqueFd(::open(m_shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (m_root.Get() < 0)
            throw BookError("cannot open the folder " + m_shown + ": " + SystemError());
    }

    // Makes the missing folders above the file and returns the last one, so Write can name the
    // file relative to it. Each step goes through the parent's descriptor, so a folder swapped for
    // a link after Obstacle looked is still refused.
    UniqueFd OpenFolders(const std::vector<std::string>& parts)
    {
        Open();
        UniqueFd folder(::dup(m_root.Get()));
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const char* name = parts[i].c_str();
            if (::mkdirat(folder.Get(), name, 0755) != 0 && errno != EEXIST)
                throw BookError("cannot make the folder " + Shown(parts, i + 1) + ": " + SystemError());
            UniqueFd next(::openat(folder.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.Get() < 0) {
                // With O_NOFOLLOW and O_DIRECTORY together, a link may be reported as ELOOP or as
                // ENOTDIR, and a plain file as ENOTDIR, so one message covers both.
                if (errno == ELOOP || errno == ENOTDIR)
                    throw BookError("refused: " + Shown(parts, parts.size()) + " would be written through the link or file "
                        + Shown(parts, i + 1));
                throw BookError("cannot open the folder " + Shown(parts, i + 1) + ": " + SystemError());
            }
            folder = std::move(next);
        }
        return folder;
    }

    std::string m_shown;
    bool m_replace;
    UniqueFd m_root;
    unsigned m_written = 0;
};

void WriteAll(int fd, const uint8_t* bytes, size_t count, const std::string& shown)
{
    // One write may take fewer bytes than asked: of 100 it may take 60, and the next round offers
    // the other 40. A call interrupted before it wrote anything is repeated.
    while (count > 0) {
        ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could go round for ever without progress.
        if (written <= 0)
            throw BookError("cannot write " + shown + ": " + SystemError());
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

// The entry's plain bytes, piece by piece, so a large entry is never in memory at once.
void CopyEntry(const Book& book, size_t index, int fd, const std::string& shown)
{
    EntryReader reader(book, index);
    // At most 1 MiB, and no more than the entry holds: a 300-byte entry gets a 300-byte buffer,
    // and an empty one skips the loop, leaving an empty file.
    std::vector<uint8_t> chunk(std::min<size_t>(reader.Size(), 1 << 20));
    while (reader.Remaining() > 0) {
        size_t count = reader.ReadNext(chunk);
        // Bytes are still due but none came. Throwing makes Write drop the temporary file instead
        // of giving a short one the entry's name.
        if (count == 0)
            throw BookError(book.FilePath + " ends inside the entry " + std::string(book.Files.EntryPaths[index]));
        WriteAll(fd, chunk.data(), count, shown);
    }
}

// The entry a PATH argument names: exactly as stored, else regardless of case.
size_t EntryNamed(const Book& book, const std::string& name)
{
    // Stored paths are compared in Windows-1252. A name that cannot be converted is used as typed.
    auto stored = Utf8ToWindows1252(name);
    std::string path = stored.value_or(name);
    if (path.empty() || path[0] != '/')
        path = "/" + path;
    // The exact match goes first, because two entries may differ only in capitals and a search
    // regardless of case could return the other one.
    const auto& paths = book.Files.EntryPaths;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i] == path)
            return i;
    }
    int found = FindEntry(book, path);
    if (found < 0)
        throw BookError(book.FilePath + " has no entry " + Windows1252ToUtf8(path));
    return static_cast<size_t>(found);
}

// quire.ini for the book's options, with what quire pack cannot give back said on stderr.
std::string BookOptionsText(const Book& book, const std::string& bookName)
{
    OwnedKeyFile file(g_key_file_new());
    // GLib puts "#" directly before the text, hence the leading space.
    g_key_file_set_comment(file.Get(), nullptr, nullptr,
        (" The options of " + bookName + ", written by quire extract: quire pack on this folder makes the same book.").c_str(),
        nullptr);
    for (const auto& option : IniOptions) {
        std::string text = Windows1252ToUtf8(book.Options.Text(option.Field));
        // An absent key stores the default; only the title needs saying empty, or it comes from the start page.
        if (text.empty() && option.PackDefault) {
            std::cerr << "quire extract: note: the book's " << option.Key << " is empty; quire pack will store "
                      << option.PackDefault << "\n";
            continue;
        }
        if (text.empty() && std::string(option.Key) != "title")
            continue;
        g_key_file_set_string(file.Get(), "book", option.Key, text.c_str());
    }
    g_key_file_set_integer(file.Get(), "book", "seed", book.Seed);
    g_key_file_set_string(file.Get(), "book", "format", book.Format == BookFormat::Plain ? "plain" : "compact");
    gsize length = 0;
    OwnedText data(g_key_file_to_data(file.Get(), &length, nullptr));
    return std::string(data.Get(), length);
}

// Entries that quire pack would leave out or store otherwise when the folder is packed again.
void NoteWhatPackChanges(const Book& book)
{
    IgnoreRules defaults;
    std::vector<std::string> notes;
    for (std::string_view storedView : book.Files.EntryPaths) {
        std::string stored(storedView);
        if (IsStoredSearchIndex(stored))
            continue;
        std::string relative = stored.substr(stored.empty() || stored[0] != '/' ? 0 : 1);
        std::string shown = Windows1252ToUtf8(stored);
        // One note per entry: the first reason that applies hides the later ones, so a left-out
        // name with capitals is listed only as left out.
        if (auto reason = defaults.ReasonToLeaveOut(relative, false))
            notes.push_back(shown + " (" + *reason + ")");
        else if (!IsServableName(relative))
            notes.push_back(shown + " (a name quire pack refuses)");
        else if (LowerCaseSingleByte(stored) != stored)
            notes.push_back(shown + " (capitals, which quire pack stores in lower case)");
        else if (relative == BookOptionsFileName || relative == IgnoreFileName)
            notes.push_back(shown + " (read by quire pack, not packed)");
    }
    for (const auto& note : notes)
        std::cerr << "quire extract: note: quire pack will not give back " << note << "\n";
}

// The files to write, every stored name judged before anything is written.
class ExtractionPlan {
public:
    ExtractionPlan(const Book& book, const std::vector<size_t>& chosen)
    {
        for (size_t index : chosen)
            AddEntry(book, index);
        // Checked after all entries are in, because a file may be stored before or after the ones
        // below it: "/a" and "/a/b" clash in either order.
        for (const auto& file : m_files) {
            std::string joined = JoinedParts(file.Parts, file.Parts.size());
            if (m_folders.count(joined))
                m_refusals.push_back("the book holds both a file /" + joined + " and files below it");
        }
    }

    // quire.ini with the book's options, unless the book holds a quire.ini of its own.
    bool AddOptionsFile(const Book& book, const std::string& bookName)
    {
        if (m_paths.count(BookOptionsFileName)) {
            std::cerr << "quire extract: note: the book holds a file quire.ini of its own; the options are not written\n";
            return false;
        }
        m_files.push_back({ { BookOptionsFileName }, std::nullopt, BookOptionsText(book, bookName) });
        return true;
    }

    const std::vector<PlannedFile>& Files() const { return m_files; }
    std::vector<std::string>& Refusals() { return m_refusals; }

private:
    void AddEntry(const Book& book, size_t index)
    {
        const std::string stored(book.Files.EntryPaths[index]);
        // The packer's own search index is no file of the author's.
        if (IsStoredSearchIndex(stored))
            return;
        PlannedFile file { {}, index, {} };
        if (auto why = SplitStoredPath(stored, file.Parts)) {
            m_refusals.push_back("the stored path " + Windows1252ToUtf8(stored) + ": " + *why);
            return;
        }
        // Compared without the leading slash and in UTF-8, as written on disk, so "/a" and "a"
        // count as the same file.
        if (!m_paths.insert(JoinedParts(file.Parts, file.Parts.size())).second) {
            std::cerr << "quire extract: note: " << Windows1252ToUtf8(stored)
                      << " is stored more than once; the first is written, as the viewer serves it\n";
            return;
        }
        // Each folder above the file is noted: a/b/c.html adds "a" and "a/b", for the
        // constructor's check against file paths.
        for (size_t i = 1; i < file.Parts.size(); ++i)
            m_folders.insert(JoinedParts(file.Parts, i));
        m_files.push_back(std::move(file));
    }

    std::vector<PlannedFile> m_files;
    std::vector<std::string> m_refusals;
    std::set<std::string> m_paths;
    std::set<std::string> m_folders;
};

void ThrowIfRefused(const std::vector<std::string>& refusals)
{
    if (refusals.empty())
        return;
    std::string text = "refused, nothing was written:";
    for (const auto& refusal : refusals)
        text += "\n  " + refusal;
    throw BookError(text);
}

}

int RunExtractCommand(const std::vector<std::string>& args)
{
    OptionNames names;
    names.Flags = { "--force" };
    auto parsed = ParseArguments(args, names);
    if (AnswerHelpOrVersion(parsed, ExtractHelp))
        return 0;
    if (parsed.Positional.size() < 2)
        throw UsageError("give a BOOK and the folder DIR to write its files to");
    const std::string& bookPath = parsed.Positional[0];
    const std::string& dir = parsed.Positional[1];
    Book book = OpenGivenBook(bookPath);

    bool whole = parsed.Positional.size() == 2;
    std::vector<size_t> chosen;
    for (size_t i = 2; i < parsed.Positional.size(); ++i)
        chosen.push_back(EntryNamed(book, parsed.Positional[i]));
    for (size_t i = 0; whole && i < book.EntryCount(); ++i)
        chosen.push_back(i);
    ExtractionPlan plan(book, chosen);
    bool withOptions = whole && plan.AddOptionsFile(book, bookPath);
    ThrowIfRefused(plan.Refusals());

    TargetFolder target(dir, parsed.Flag("--force"));
    for (const auto& file : plan.Files()) {
        if (auto obstacle = target.Obstacle(file.Parts))
            plan.Refusals().push_back(*obstacle);
    }
    // The list was empty after the first check, so what it holds now are the obstacles in DIR,
    // reported together before a folder or file is made.
    ThrowIfRefused(plan.Refusals());
    if (whole)
        NoteWhatPackChanges(book);

    for (const auto& file : plan.Files()) {
        std::string shown = target.Shown(file.Parts, file.Parts.size());
        target.Write(file.Parts, [&](int fd) {
            if (file.Entry)
                CopyEntry(book, *file.Entry, fd, shown);
            else
                WriteAll(fd, reinterpret_cast<const uint8_t*>(file.Text.data()), file.Text.size(), shown);
        });
    }
    // The options file is counted apart: 12 entries with it make 13 planned files and "wrote 12
    // files".
    size_t entries = plan.Files().size() - (withOptions ? 1 : 0);
    std::cout << "wrote " << CountOf(entries, "file", "files") << " to " << dir
              << (withOptions ? ", and the options to " + dir + "/" + BookOptionsFileName : "") << "\n";
    return 0;
}

int RunCatCommand(const std::vector<std::string>& args)
{
    auto parsed = ParseArguments(args, OptionNames {});
    if (AnswerHelpOrVersion(parsed, CatHelp))
        return 0;
    if (parsed.Positional.size() != 2)
        throw UsageError("give a BOOK and the PATH of one of its entries");
    Book book = OpenGivenBook(parsed.Positional[0]);
    size_t index = EntryNamed(book, parsed.Positional[1]);
    // The last argument follows "cannot write " in an error message. There is no temporary file
    // here, so a failure midway leaves the bytes already sent in the output.
    CopyEntry(book, index, STDOUT_FILENO, "to standard output");
    return 0;
}

}
