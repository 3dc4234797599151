/*
 * Builds one book file from a front, zero padding up to the archive, four sections framed by
 * markers, scrambled entry bytes and a trailer that carries the seed. The constructor fixes the
 * key, the setters gather viewer, launcher, options and entries, and Write then checks the
 * destination, measures the entries and goes down the plain or the compact path with those sizes.
 * Both paths finish the sections in memory before they open an OutputFile, because the sections
 * stand ahead of the entries and already state their sizes or the table's size. OutputFile
 * collects the bytes under a temporary name and gives them the book's name in CommitAs; a
 * PackError thrown before that unwinds through its destructor, which removes the partial file.
 */
#include "BookWriter.h"

#include "ArchiveFormat.h"
#include "CodePage.h"
#include "CompactPacking.h"
#include "CompactTable.h"
#include "FileSystem.h"
#include "ViewerFront.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quire {

namespace {

// The array ends with a zero that ComposeSections leaves out by stopping one short of the end, so
// the section holds 10 bytes.
constexpr char ThirdSectionText[] = "quire book";
// Bounds the memory CopyEntry needs for an entry of whatever size, and sets how often it reports
// progress within one.
constexpr size_t CopyChunk = 1 << 20;

// Looks at each byte offset, odd ones included, unlike CheckFront, which steps by two.
bool Contains(const std::vector<uint8_t>& haystack, const std::array<uint8_t, MarkerLength>& marker)
{
    return std::search(haystack.begin(), haystack.end(), marker.begin(), marker.end()) != haystack.end();
}

void Append(std::vector<uint8_t>& out, const std::array<uint8_t, MarkerLength>& marker)
{
    out.insert(out.end(), marker.begin(), marker.end());
}

// The same marker opens and closes a section, so content that held it would make the real end
// ambiguous. Empty content is refused as well, since the two markers would then touch.
void AppendSection(std::vector<uint8_t>& out, Section section, const std::vector<uint8_t>& content)
{
    auto marker = MarkerBytes(section);
    if (content.empty())
        throw PackError(std::string("the ") + SectionName(section) + " section would be empty");
    // The options are scrambled with the key, so another seed changes their bytes; the file list
    // is stored as it is, and there only another name helps.
    if (Contains(content, marker))
        throw PackError(std::string("the ") + SectionName(section)
            + " section would hold its own marker; choose another --seed or rename the file");
    Append(out, marker);
    out.insert(out.end(), content.begin(), content.end());
    Append(out, marker);
}

}

namespace {

// The partial book's name, for the signal handler: it removes the file and
// lets the signal end the program as it would have.
char g_partialPath[PATH_MAX];
// Raised once the whole path stands in the buffer and lowered when the cleanup ends, so the
// handler leaves the file system alone at other times.
volatile std::sig_atomic_t g_partialPathSet = 0;

// Runs inside a signal, so it keeps to unlink, signal and raise, which POSIX allows there; no
// strings, no allocation.
extern "C" void RemovePartialBook(int signal)
{
    if (g_partialPathSet)
        ::unlink(g_partialPath);
    // The default action must be back before the signal is raised again. The signal is blocked
    // while its handler runs, so it takes effect on return, and the parent process sees a program
    // ended by that signal.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Removes the partial file when the pack is interrupted, for as long as it
// lives. A signal the program was told to ignore stays ignored.
class InterruptCleanup {
public:
    // There is one global path buffer, so one instance at a time can be served.
    explicit InterruptCleanup(const std::string& path)
    {
        // A path that does not fit with its ending zero installs no handler. m_installed then
        // stays false throughout, and the destructor has nothing to restore.
        if (path.size() >= sizeof g_partialPath)
            return;
        std::memcpy(g_partialPath, path.c_str(), path.size() + 1);
        g_partialPathSet = 1;
        struct sigaction action { };
        action.sa_handler = RemovePartialBook;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(Signals); ++i) {
            // Asks for the present action without changing it. A signal that is ignored (as under
            // nohup) or already has a handler is left as it is.
            struct sigaction previous { };
            ::sigaction(Signals[i], nullptr, &previous);
            m_installed[i] = previous.sa_handler == SIG_DFL;
            if (m_installed[i])
                ::sigaction(Signals[i], &action, &m_previous[i]);
        }
    }
    ~InterruptCleanup()
    {
        // Puts back just the actions this object replaced, and lowers the flag after the handlers
        // are gone.
        for (size_t i = 0; i < std::size(Signals); ++i) {
            if (m_installed[i])
                ::sigaction(Signals[i], &m_previous[i], nullptr);
        }
        g_partialPathSet = 0;
    }
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

private:
    static constexpr int Signals[] = { SIGINT, SIGTERM, SIGHUP };
    struct sigaction m_previous[std::size(Signals)] { };
    bool m_installed[std::size(Signals)] { };
};

// "book" gives ".", "/book" gives "/", and "out/book" gives "out".
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path that ends in a slash, such as "out/", gives an empty name, which CheckBookDestination
// refuses.
std::string NameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}

// Needs a mode from lstat to tell a symbolic link, since stat reports the link's target. Ask only
// after ruling out a regular file, which would fall through to the last text.
std::string FileKindOf(unsigned mode)
{
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "neither a file nor a folder";
}

namespace {

// Refuses anything under the book's name that a book may not replace.
void CheckExistingBook(const std::string& path, bool replaceExisting)
{
    struct stat info { };
    // lstat looks at the name itself, so a link is refused as a link, even one that points to a
    // regular file or to nothing.
    if (::lstat(path.c_str(), &info) != 0) {
        // The one good outcome of a failed look: the name is free.
        if (errno == ENOENT)
            return;
        throw PackError("cannot reach " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode))
        throw PackError(path + " is " + FileKindOf(info.st_mode) + "; a book replaces only a regular file");
    if (!replaceExisting)
        throw PackError(path + " already exists; give --force to replace it");
}

// The partial book's name: ".NAME.xxxxxxxx.part" beside the book.
constexpr size_t PartStemLength = 200;
// With the stem cut to 200 bytes the name takes at most 1 + 200 + 1 + 8 + 5 = 215 bytes, within
// the usual limit of 255 for a file name. IsPartNameOf relies on this length too.
constexpr size_t PartSuffixLength = 8;

// The suffix only has to make a clash unlikely; O_EXCL in OutputFile detects one, and the loop
// there draws again.
std::string RandomSuffix()
{
    static std::random_device source;
    static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (size_t i = 0; i < PartSuffixLength; ++i)
        suffix += Digits[source() % 36];
    return suffix;
}

}

// Write calls this first, so a bad destination is reported before entries are read or compressed.
// The answer can be outdated by the time the book is finished, which is why CommitAs settles the
// name anew.
void CheckBookDestination(const std::string& path, bool replaceExisting)
{
    std::string folder = FolderOf(path);
    struct stat info { };
    // stat follows links, so an output folder reached through a link is accepted, in contrast to a
    // link under the book's own name.
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT)
            throw PackError("the output folder " + folder + " does not exist");
        throw PackError("cannot reach the output folder " + folder + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode))
        throw PackError("the output folder " + folder + " is not a folder");
    if (NameOf(path).empty())
        throw PackError(path + " names a folder; name the book file to write");
    // Making and renaming a file in a folder takes both the right to write to it and the right to
    // search it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw PackError("the output folder " + folder + " is not writable: " + std::strerror(errno));
    CheckExistingBook(path, replaceExisting);
}

namespace {

// For the stem "b" the prefix is ".b." and a match has 3 + 8 + 5 = 16 characters, such as
// ".b.a1b2c3d4.part". The length is compared first, which keeps the later offsets from the end
// within the name.
bool IsPartNameOf(const std::string& name, const std::string& stem)
{
    std::string prefix = "." + stem + ".";
    if (name.size() != prefix.size() + PartSuffixLength + 5 || name.compare(0, prefix.size(), prefix) != 0
        || name.compare(name.size() - 5, 5, ".part") != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end() - 5,
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// A partial book that no pack is writing: one killed before it could remove
// it (SIGKILL, a power cut). A pack holds a lock on its partial book for as
// long as the file exists under that name; the age is a second guard, for
// the moment between creating the file and locking it.
bool IsStalePart(int folderFd, const std::string& name)
{
    // Counted from the last write: a file last written at second 100 qualifies from second 106 on.
    constexpr time_t QuietSeconds = 5;
    RegularFile file = OpenRegularFileAt(folderFd, name);
    // The lock is tried last and without waiting, so it is taken only on a file that passed the
    // owner and age tests, and a busy one is skipped at once.
    bool stale = file && file.Info.st_uid == ::geteuid() && file.Info.st_mtime + QuietSeconds < ::time(nullptr)
        && ::flock(file.Fd.Get(), LOCK_EX | LOCK_NB) == 0;
    // Removed while locked, so no pack can take it up meanwhile.
    if (stale && ::unlinkat(folderFd, name.c_str(), 0) != 0)
        stale = false;
    // The lock goes when the descriptor in file closes on return, after the name has been removed.
    return stale;
}

// Removes the partial books of earlier packs to the same book; anything of
// another name, or in use, stays. Failing to look is no reason to stop the pack.
void RemoveStaleParts(const std::string& folder, const std::string& stem)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // The names are gathered first and removed afterwards, so the folder does not change through
    // this loop while readdir walks it.
    std::vector<std::string> parts;
    while (dirent* item = ::readdir(dir)) {
        if (IsPartNameOf(item->d_name, stem))
            parts.emplace_back(item->d_name);
    }
    // The removal is a side effect of IsStalePart, and its answer is not needed here. It works
    // through the folder's descriptor, so the folder must stay open until this loop ends.
    for (const auto& name : parts)
        IsStalePart(::dirfd(dir), name);
    ::closedir(dir);
}

}

// A fresh file beside the book, created exclusively: whatever lies under any
// other name is never opened, and a link in the way is never followed.
class OutputFile {
public:
    explicit OutputFile(const std::string& bookPath)
    {
        std::string folder = FolderOf(bookPath);
        // RemoveStaleParts must get the same cut stem that the new name is built from, or
        // leftovers of books with long names would not match.
        std::string stem = NameOf(bookPath).substr(0, PartStemLength);
        RemoveStaleParts(folder, stem);
        // A name already taken leads to another draw, up to 100 times; a different error, such as
        // a missing right, would come back each time and ends the pack at once.
        for (int attempt = 0; attempt < 100 && !m_fd; ++attempt) {
            m_path = folder + "/." + stem + "." + RandomSuffix() + ".part";
            // The file stays private to its owner while it is being written; CommitAs opens it to
            // others at the end.
            m_fd.Reset(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!m_fd && errno != EEXIST)
                throw PackError("cannot write in the output folder " + folder + ": " + std::strerror(errno));
        }
        if (!m_fd)
            throw PackError("cannot make a fresh temporary file in the output folder " + folder);
        // Set up only after the exclusive open succeeded, so a signal can remove nothing but the
        // file made here.
        m_cleanup.emplace(m_path);
        // Held until the file has its final name, past the close of m_fd: the
        // lock tells another pack that this partial book is in use.
        m_lockFd.Reset(::dup(m_fd.Get()));
        // A flock lock belongs to the open file, which both descriptors share, so closing m_fd
        // does not drop it. When the lock cannot be had the pack still goes on, and the age test
        // alone guards the file.
        if (m_lockFd)
            ::flock(m_lockFd.Get(), LOCK_EX | LOCK_NB);
    }
    ~OutputFile()
    {
        m_fd.Reset();
        // The name is removed while the lock is still held, so another pack cannot take the file
        // for a leftover in between. After a commit the temporary name no longer belongs to this
        // object.
        if (!m_committed)
            ::unlink(m_path.c_str());
        m_lockFd.Reset();
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // write may take fewer bytes than offered, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    void Write(const uint8_t* bytes, size_t count)
    {
        while (count > 0) {
            ssize_t n = ::write(m_fd.Get(), bytes, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw PackError("cannot write " + m_path + ": " + std::strerror(errno));
            bytes += n;
            count -= static_cast<size_t>(n);
        }
    }

    // The order matters: content to disk, close, check, and only then the final name. A throw at
    // one of these steps leaves m_committed false, and the destructor removes the partial file.
    void CommitAs(const std::string& finalPath, const WriteOptions& options)
    {
        // fsync comes before the rename, so that after a power cut the book's name does not stand
        // for content that never reached the disk.
        bool written = ::fchmod(m_fd.Get(), 0755) == 0 && ::fsync(m_fd.Get()) == 0;
        // Kept because Close may overwrite errno; the message names the first error, and the close
        // error counts only if the steps before it went well.
        int error = errno;
        if (m_fd.Close() != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written)
            throw PackError("cannot write " + m_path + ": " + std::strerror(error));
        if (options.CheckFinished)
            options.CheckFinished(m_path);
        if (options.ReplaceExisting) {
            // Looked at again because packing takes time and something else may have taken the
            // name. rename would silently replace a link or a FIFO.
            CheckExistingBook(finalPath, true);
            if (::rename(m_path.c_str(), finalPath.c_str()) != 0)
                throw PackError("cannot write " + finalPath + ": " + std::strerror(errno));
        } else {
            TakeNameIfFree(finalPath);
        }
        // From here the destructor leaves the file alone. A signal arriving before the handlers
        // are put back finds no file under the temporary name.
        m_committed = true;
        m_cleanup.reset();
    }

private:
    // Leaves the test for a free name to the kernel, in one step with taking it, so two packs
    // cannot both win the same name.
    void TakeNameIfFree(const std::string& finalPath)
    {
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE) == 0)
            return;
        int error = errno;
        // Some file systems cannot rename without replacing; a hard link is as exclusive.
        if (error == EINVAL || error == ENOSYS) {
            // link fails when the name exists. On success the file has two names for a moment, and
            // the temporary one is then dropped.
            if (::link(m_path.c_str(), finalPath.c_str()) == 0) {
                ::unlink(m_path.c_str());
                return;
            }
            error = errno;
        }
        // Gives the clearer message about what lies there. If the name has become free again
        // meanwhile, this returns and the general error below is thrown.
        if (error == EEXIST)
            CheckExistingBook(finalPath, false);
        throw PackError("cannot write " + finalPath + ": " + std::strerror(error));
    }

    std::string m_path;
    UniqueFd m_fd;
    UniqueFd m_lockFd;
    // Decides whether the destructor removes the file, so it may be set only once the final name
    // is taken.
    bool m_committed = false;
    std::optional<InterruptCleanup> m_cleanup;
};

namespace {

class SourceFile {
public:
    explicit SourceFile(const std::string& path)
        : m_path(path)
    {
        RegularFile file = OpenRegularFile(path);
        // Separates a file that could not be opened, which has a system error to show, from one
        // that opened as something other than a regular file.
        if (file.Failed == RegularFile::Failure::CannotOpen)
            throw PackError("cannot read " + path + ": " + std::strerror(file.Error));
        if (!file)
            throw PackError(path + " is not a regular file");
        m_fd = std::move(file.Fd);
    }

    // Exactly count bytes, or PackError: a file that shrinks while packed
    // would shift every later entry.
    void ReadExactly(uint8_t* into, size_t count)
    {
        // The quire:: prefix is needed, since this method hides the free function of the same
        // name.
        if (!quire::ReadExactly(m_fd.Get(), into, count))
            throw PackError("cannot read " + m_path + ": it changed while being packed");
    }

    // Takes a byte from the file if one is left, so it belongs after the last ReadExactly. A
    // failed read counts as not being at the end.
    bool AtEnd()
    {
        uint8_t probe;
        return ::read(m_fd.Get(), &probe, 1) == 0;
    }

private:
    std::string m_path;
    UniqueFd m_fd;
};

}

// Each option begins as an empty text, so a field that is never set is stored as scrambled zeros.
BookWriter::BookWriter(int seed)
    : m_seed(seed)
    , m_optionTexts(OptionsFieldCount)
{
    // WriteTrailer stores the seed as two digits, which sets this range.
    if (seed < 0 || seed > 99)
        throw PackError("--seed must be a number from 0 to 99, not " + std::to_string(seed));
    m_key = ScrambleKey::FromSeed(seed);
}

void BookWriter::SetViewer(std::vector<uint8_t> viewerBytes, std::string viewerName)
{
    m_viewer = std::move(viewerBytes);
    m_viewerName = std::move(viewerName);
}

void BookWriter::SetLauncher(std::vector<uint8_t> launcherBytes, std::string launcherName)
{
    m_launcher = std::move(launcherBytes);
    m_launcherName = std::move(launcherName);
}

// Builds the compressed front anew on each call, so WriteCompact calls it once and keeps the
// result.
std::vector<uint8_t> BookWriter::Front() const
{
    if (m_format == BookFormat::Plain || m_launcher.empty())
        return m_viewer;
    return BuildViewerFront(m_launcher, m_viewer, m_launcherName, m_viewerName);
}

// Checks the text against the key now, but keeps it unscrambled; StoredOptions scrambles it when
// the book is written. A second call for the same name replaces the first text.
void BookWriter::SetOption(const std::string& name, const std::string& text)
{
    int index = OptionFieldIndex(name);
    if (index < 0)
        throw PackError("there is no book option named " + name);
    const auto& field = OptionFields()[static_cast<size_t>(index)];
    // One byte of the field is kept for the ending zero: a field 20 bytes wide takes 19
    // characters.
    if (text.size() > field.Width - 1u)
        throw PackError("the option " + name + " holds " + std::to_string(text.size()) + " characters; it takes at most "
            + std::to_string(field.Width - 1));
    if (text.find('\0') != std::string::npos)
        throw PackError("the option " + name + " holds a zero byte");
    // A trial run on a copy, from the field's first byte just as StoredOptions does it, to see
    // which bytes would end up in the book.
    std::vector<uint8_t> scrambled(text.begin(), text.end());
    ScrambleBuffer(m_key, ScrambleMode::Options, scrambled.data(), scrambled.size());
    if (std::find(scrambled.begin(), scrambled.end(), uint8_t { 0 }) != scrambled.end())
        throw PackError("the option " + name + " holds a character that this book's key turns into a zero byte, which "
            "would cut the text short; choose another --seed");
    m_optionTexts[static_cast<size_t>(index)] = text;
}

// The order of the calls is the order of the entries in the book, in its lists as well as its
// data.
void BookWriter::AddEntry(PackEntry entry)
{
    m_entries.push_back(std::move(entry));
}

bool BookWriter::FrontCarriesViewer() const
{
    return m_format == BookFormat::Compact && !m_launcher.empty();
}

uint64_t BookWriter::ArchiveStart(uint64_t frontSize) const
{
    // Behind a launcher the readers find the window where the compressed
    // viewer ends, so no padding is needed; a plain book's window stays at
    // the fixed start, as every reader of plain books expects.
    uint64_t start = FrontCarriesViewer() ? frontSize : std::max<uint64_t>(ScanStart, frontSize);
    // Rounds up to an even offset: 1001 becomes 1002, and 1000 stays.
    return start + (start % 2);
}

// Needed where the viewer itself is the front: its bytes from ScanStart on lie inside the window
// that is searched for the archive.
void BookWriter::CheckFront(const std::vector<uint8_t>& front) const
{
    auto marker = MarkerBytes(Section::Options);
    // Looks at every second offset, counted from ScanStart. A front too short to hold a marker
    // there passes without a step.
    for (size_t at = ScanStart; at + MarkerLength <= front.size(); at += 2) {
        if (!std::equal(marker.begin(), marker.end(), front.begin() + static_cast<std::ptrdiff_t>(at)))
            continue;
        throw PackError("the viewer file " + m_viewerName + " holds the options marker at offset "
            + std::to_string(at) + ", where the viewer would take it for the book's archive");
    }
}

// stat follows links, so an entry may be named through a link to a regular file. The size found
// here is binding: reading later fails if the file has become shorter or longer.
uint64_t BookWriter::EntrySize(const PackEntry& entry) const
{
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&entry.Content))
        return bytes->size();
    const auto& file = std::get<std::string>(entry.Content);
    struct stat info { };
    if (::stat(file.c_str(), &info) != 0)
        throw PackError("cannot read " + file + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw PackError(file + " is not a regular file");
    return static_cast<uint64_t>(info.st_size);
}

// Relies on SetOption having limited each text to less than its field, since the copy itself
// checks no width.
std::vector<uint8_t> BookWriter::StoredOptions() const
{
    std::vector<uint8_t> stored(OptionsRecordSize, 0);
    auto fields = OptionFields();
    for (size_t i = 0; i < OptionsFieldCount; ++i) {
        const auto& text = m_optionTexts[i];
        uint8_t* field = stored.data() + fields[i].Position;
        std::copy(text.begin(), text.end(), field);
        // Scrambles the full width, the zeros behind the text included.
        ScrambleBuffer(m_key, ScrambleMode::Options, field, fields[i].Width);
    }
    return stored;
}

// The caller owns seen and passes the same set for all entries of one book, which is how a
// repeated path is noticed.
void BookWriter::CheckPath(const std::string& path, size_t maxLength, std::set<std::string>& seen) const
{
    // Paths are kept in the single-byte code page; messages need them as UTF-8.
    std::string shown = Windows1252ToUtf8(path);
    if (path.empty() || path[0] != '/')
        throw PackError("the path " + shown + " does not begin with /");
    if (path.size() > maxLength)
        throw PackError("the path " + shown + " is " + std::to_string(path.size())
            + " characters long; a book path holds at most " + std::to_string(maxLength));
    // The length 4 makes the zero byte part of the set; without it the string would end before it.
    // A line break must not occur, since ComposeSections ends each path in the list with one.
    if (path.find_first_of(std::string("\r\n\\\0", 4)) != std::string::npos)
        throw PackError("the path " + shown + " holds a line break, a backslash or a zero byte");
    if (LowerCaseSingleByte(path) != path)
        throw PackError("the path " + shown + " is not in lower case, so the page server could never find it");
    if (!seen.insert(path).second)
        throw PackError("the path " + shown + " stands twice in the book");
}

std::vector<uint8_t> BookWriter::ComposeWindowSections(const std::vector<uint8_t>& fileList,
    const std::vector<uint8_t>& third, const std::vector<uint8_t>& sizes) const
{
    std::vector<uint8_t> sections;
    AppendSection(sections, Section::Options, StoredOptions());
    AppendSection(sections, Section::FileList, fileList);
    AppendSection(sections, Section::Third, third);
    AppendSection(sections, Section::Sizes, sizes);
    return sections;
}

// The two lists run in step: path number i and size record number i describe the same entry, and
// WritePlain copies the entries in this order.
std::vector<uint8_t> BookWriter::ComposeSections(const std::vector<uint64_t>& entrySizes) const
{
    if (m_entries.size() > MaxEntries)
        throw PackError("the book has " + std::to_string(m_entries.size()) + " files; a plain book holds at most 50000");

    std::vector<uint8_t> fileList;
    std::vector<uint8_t> sizes;
    std::set<std::string> seen;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const auto& path = m_entries[i].Path;
        CheckPath(path, MaxPathLength, seen);
        fileList.insert(fileList.end(), path.begin(), path.end());
        fileList.push_back('\n');

        uint64_t size = entrySizes[i];
        if (size > static_cast<uint64_t>(MaxBookBytes))
            throw PackError(Windows1252ToUtf8(path) + " is " + std::to_string(size)
                + " bytes; an entry of a plain book is smaller than 2 GiB");
        std::string digits = std::to_string(size);
        // Filled with zeros to a fixed length, so record i begins at i * SizeRecordLength: size
        // 1234 is stored as four digits and then zeros.
        digits.resize(SizeRecordLength, '\0');
        sizes.insert(sizes.end(), digits.begin(), digits.end());
    }
    return ComposeWindowSections(
        fileList, std::vector<uint8_t>(std::begin(ThirdSectionText), std::end(ThirdSectionText) - 1), sizes);
}

void BookWriter::CheckSectionsFit(uint64_t frontSize, size_t sectionsSize) const
{
    uint64_t archiveStart = ArchiveStart(frontSize);
    // In a plain book the window is counted from ScanStart even if the viewer reaches past it, so
    // a longer viewer leaves less room for the sections.
    uint64_t windowStart = FrontCarriesViewer() ? archiveStart : uint64_t { ScanStart };
    if (archiveStart + sectionsSize > windowStart + WindowSize) {
        // Picks the message for a plain book by the likelier cause: a viewer that fills more than
        // half the window is named, otherwise the file list and sizes are.
        if (archiveStart > ScanStart + WindowSize / 2)
            throw PackError("the viewer file " + m_viewerName + " is " + std::to_string(m_viewer.size())
                + " bytes" + (frontSize != m_viewer.size() ? " (" + std::to_string(frontSize) + " with the launcher)" : "")
                + "; the book's sections must end before offset 1880000");
        throw PackError("the book's file list and sizes take " + std::to_string(sectionsSize)
            + " bytes and do not fit the archive window; use fewer or shorter paths, or the compact format");
    }
}

void BookWriter::Write(const std::string& path, const std::function<void(const PackProgress&)>& progress,
    const WriteOptions& options) const
{
    CheckBookDestination(path, options.ReplaceExisting);
    // The same condition under which Front returns the viewer unchanged.
    if (m_format == BookFormat::Plain || m_launcher.empty())
        CheckFront(m_viewer);
    // An empty file list could not be stored either, as AppendSection refuses empty content.
    if (m_entries.empty())
        throw PackError("the book has no files");
    // Measured once; the size records, the totals and the copying all use these numbers.
    std::vector<uint64_t> sizes;
    for (const auto& entry : m_entries)
        sizes.push_back(EntrySize(entry));
    if (m_format == BookFormat::Plain)
        WritePlain(path, sizes, progress, options);
    else
        WriteCompact(path, sizes, progress, options);
}

void BookWriter::WritePlain(const std::string& path, const std::vector<uint64_t>& sizes,
    const std::function<void(const PackProgress&)>& progress, const WriteOptions& options) const
{
    // The sections, their fit and the total size are settled before OutputFile is made, so a book
    // that breaks a limit leaves no temporary file behind.
    std::vector<uint8_t> sections = ComposeSections(sizes);
    CheckSectionsFit(m_viewer.size(), sections.size());
    uint64_t archiveStart = ArchiveStart(m_viewer.size());

    PackProgress state;
    state.EntriesTotal = m_entries.size();
    for (uint64_t size : sizes)
        state.BytesTotal += size;
    uint64_t total = archiveStart + sections.size() + state.BytesTotal + TrailerLength;
    if (total > static_cast<uint64_t>(MaxBookBytes))
        throw PackError("the book would be " + std::to_string(total) + " bytes; a plain book is smaller than 2 GiB");

    OutputFile out(path);
    WriteFront(out, m_viewer, sections);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        CopyEntry(m_entries[i], sizes[i], out, state, progress);
        // CopyEntry has reported the bytes, and this report adds the finished entry. For an empty
        // entry it is the only one.
        ++state.EntriesDone;
        if (progress)
            progress(state);
    }
    WriteTrailer(out);
    out.CommitAs(path, options);
}

void BookWriter::WriteCompact(const std::string& path, const std::vector<uint64_t>& sizes,
    const std::function<void(const PackProgress&)>& progress, const WriteOptions& options) const
{
    if (m_entries.size() > MaxCompactEntries)
        throw PackError("the book has " + std::to_string(m_entries.size()) + " files; a book holds at most "
            + std::to_string(MaxCompactEntries));
    // Behind a launcher the window starts after the front, so no byte of the
    // front can be taken for the archive.
    std::vector<uint8_t> front = Front();
    std::set<std::string> seen;
    // Keeps the order of m_entries, because packed.Entries is read back below by the same index.
    std::vector<EntryToPack> toPack;
    toPack.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        CheckPath(m_entries[i].Path, MaxCompactPathLength, seen);
        if (sizes[i] > MaxCompactEntryBytes)
            throw PackError(Windows1252ToUtf8(m_entries[i].Path) + " is " + std::to_string(sizes[i])
                + " bytes; a book entry is smaller than 1 TiB");
        toPack.push_back({ m_entries[i].Path, sizes[i] });
    }
    seen.clear();

    PackProgress state;
    state.EntriesTotal = m_entries.size();
    for (uint64_t size : sizes)
        state.BytesTotal += size;
    // Compressing takes the time; writing afterwards is a copy.
    CompressedEntries packed = CompressEntries(
        toPack, [&](size_t i) { return ReadEntryBytes(m_entries[i], sizes[i]); },
        [&](uint64_t size) {
            state.BytesDone += size;
            if (progress)
                progress(state);
        });

    CompactTable table;
    table.Layout = 3;
    for (size_t d = 0; d < packed.Dictionaries.size(); ++d)
        table.Dictionaries.push_back({ packed.StoredDictionaries[d].size(), packed.Dictionaries[d].size(), true });
    table.Entries.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const PackedEntry& entry = packed.Entries[i];
        // Records the original size and the size as stored: 1000 bytes compressed to a frame of
        // 300 give 1000 and 300, while a plain entry has the same number twice.
        CompactEntry record { m_entries[i].Path, entry.Storage, entry.Dictionary, sizes[i],
            entry.Storage == StoredAs::Plain ? sizes[i] : entry.Frame.size() };
        // SIZE_MAX means that no other entry has the same content. Otherwise the record points to
        // that entry, and the loop at the end writes no bytes for this one.
        if (entry.SameAs != SIZE_MAX)
            record.SameAs = entry.SameAs;
        table.Entries.push_back(std::move(record));
    }
    // Compressed before the sections are composed, since the size section states its length.
    // Scrambling later works in place and leaves that length as it is.
    std::vector<uint8_t> storedTable = EntryCompressor({}, CompressionSettings { 19 }).Compress(EncodeCompactTable(table), false);
    if (storedTable.size() > static_cast<size_t>(MaxBookBytes))
        throw PackError("the book's file table would take more than 2 GiB");

    std::string tablePath = CompactTablePath;
    std::string tableSize = std::to_string(storedTable.size());
    tableSize.resize(SizeRecordLength, '\0');
    // The window lists one file, the table itself, with a single size record; the entries' own
    // paths and sizes are in the table, so their number does not use up the window.
    std::vector<uint8_t> sections = ComposeWindowSections(std::vector<uint8_t>(tablePath.begin(), tablePath.end()),
        std::vector<uint8_t>(std::begin(CompactThirdSection), std::end(CompactThirdSection) - 1),
        std::vector<uint8_t>(tableSize.begin(), tableSize.end()));
    CheckSectionsFit(front.size(), sections.size());

    OutputFile out(path);
    WriteFront(out, front, sections);
    // The table, each dictionary and each frame are scrambled as pieces of their own, counted from
    // position 0. They must be written in the order of the table: dictionaries first, then the
    // entries that have bytes.
    ScrambleEntryPiece(m_key, storedTable.data(), storedTable.size(), 0);
    out.Write(storedTable.data(), storedTable.size());
    for (auto& dictionary : packed.StoredDictionaries) {
        ScrambleEntryPiece(m_key, dictionary.data(), dictionary.size(), 0);
        out.Write(dictionary.data(), dictionary.size());
    }
    // Reset because CopyEntry counts bytes again; these counts are not reported.
    state.BytesDone = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        PackedEntry& entry = packed.Entries[i];
        if (entry.SameAs != SIZE_MAX)
            continue;
        if (entry.Storage == StoredAs::Plain) {
            // Read from its source a second time, so a file whose length has changed since
            // compression is still noticed. The empty progress function keeps its bytes from being
            // reported twice.
            CopyEntry(m_entries[i], sizes[i], out, state, {});
        } else {
            ScrambleEntryPiece(m_key, entry.Frame.data(), entry.Frame.size(), 0);
            out.Write(entry.Frame.data(), entry.Frame.size());
            // Gives the frame's memory back as soon as it is written, rather than holding all
            // frames to the end.
            entry.Frame = {};
        }
    }
    WriteTrailer(out);
    out.CommitAs(path, options);
}

void BookWriter::WriteFront(OutputFile& out, const std::vector<uint8_t>& front, const std::vector<uint8_t>& sections) const
{
    out.Write(front.data(), front.size());
    // ArchiveStart is never less than the front's size, so the difference cannot wrap around. The
    // sections then begin exactly at the offset CheckSectionsFit tested.
    std::vector<uint8_t> padding(ArchiveStart(front.size()) - front.size(), 0);
    out.Write(padding.data(), padding.size());
    out.Write(sections.data(), sections.size());
}

void BookWriter::WriteTrailer(OutputFile& out) const
{
    // The extra byte takes the zero that snprintf adds, which is not written. Seed 7 gives
    // "00000007".
    char trailer[TrailerLength + 1];
    std::snprintf(trailer, sizeof trailer, "000000%02d", m_seed);
    out.Write(reinterpret_cast<const uint8_t*>(trailer), TrailerLength);
}

// Holds the whole entry in memory, as compressing needs it. A file that became shorter fails in
// ReadExactly, and one that grew fails at the AtEnd check.
std::vector<uint8_t> BookWriter::ReadEntryBytes(const PackEntry& entry, uint64_t size) const
{
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&entry.Content))
        return *bytes;
    const auto& name = std::get<std::string>(entry.Content);
    SourceFile file(name);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.ReadExactly(bytes.data(), bytes.size());
    if (!file.AtEnd())
        throw PackError("cannot read " + name + ": it changed while being packed");
    return bytes;
}

void BookWriter::CopyEntry(const PackEntry& entry, uint64_t size, OutputFile& out, PackProgress& state,
    const std::function<void(const PackProgress&)>& progress) const
{
    // Stays empty for an entry that carries its bytes itself; the loop picks its source by this.
    std::optional<SourceFile> file;
    if (const auto* name = std::get_if<std::string>(&entry.Content))
        file.emplace(*name);
    std::vector<uint8_t> chunk(CopyChunk);
    uint64_t done = 0;
    while (done < size) {
        // An entry of 2500000 bytes goes out as 1048576, 1048576 and 402848.
        size_t count = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - done));
        if (file) {
            file->ReadExactly(chunk.data(), count);
        } else {
            const auto& bytes = std::get<std::vector<uint8_t>>(entry.Content);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(done), count, chunk.begin());
        }
        // The last argument is the position within the entry, so the scrambling carries on across
        // chunks and the result does not depend on CopyChunk.
        ScrambleEntryPiece(m_key, chunk.data(), count, done);
        out.Write(chunk.data(), count);
        done += count;
        state.BytesDone += count;
        if (progress)
            progress(state);
    }
    // Catches a file that grew, even one measured as empty. The bytes are already in the temporary
    // file by then, but the throw keeps it from getting the book's name.
    if (file && !file->AtEnd())
        throw PackError("cannot read " + std::get<std::string>(entry.Content) + ": it changed while being packed");
}

}
