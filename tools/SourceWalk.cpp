/*
 * Walks a source folder depth first and returns the files a book would hold, with what was left
 * out and why. WalkFolder lists a folder and WalkChild judges each name in it, going back into
 * WalkFolder for folders and handing files to AddFile. A PackError about one entry is collected
 * instead of ending the walk, so that ThrowRefusals can report them together. Only a walk without
 * refusals is sorted and then checked for names that become equal in lower case. RulesForFolder
 * builds the ignore rules, which have to be in the options before the walk starts.
 */
#include "SourceWalk.h"

#include "BookWriter.h"
#include "CodePage.h"
#include "CommandLine.h"
#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quire {

namespace {

// Characters a browser sends escaped in a path never reach the page server
// intact (it decodes "%20" only), so such names cannot be served. The
// viewer's web engine escapes "^" too, though the URL standard leaves it.
bool IsServableCharacter(unsigned char c)
{
    if (c == ' ')
        return true;
    // Control characters, DEL and the bytes of non-ASCII letters in UTF-8 fall outside this range,
    // so "café.html" is not servable.
    if (c < 0x21 || c > 0x7E)
        return false;
    return std::string_view("\"#%<>?^`{}\\").find(static_cast<char>(c)) == std::string_view::npos;
}

// Given a null buffer, realpath allocates the result itself, and the unique_ptr frees it. An empty
// string means failure, with errno still telling why; FollowLink relies on that.
std::string RealPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// An empty folder stands for the top of the walk: "" and "a.html" give "a.html", while "docs" and
// "a.html" give "docs/a.html".
std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// Good for a single Run, which moves the result out at its end. The options are held by reference
// and must outlive the walker.
class Walker {
public:
    Walker(const std::string& root, const SourceWalkOptions& options)
        : m_root(root)
        , m_options(options)
    {
    }

    SourceWalk Run()
    {
        // Resolved before the walk starts, because FollowLink compares the target of each link
        // with it.
        m_realRoot = RealPath(m_root);
        struct stat info { };
        if (m_realRoot.empty() || ::stat(m_root.c_str(), &info) != 0)
            throw PackError("the source folder " + m_root + " does not exist or cannot be reached: " + SystemError());
        if (!S_ISDIR(info.st_mode))
            throw PackError("the source folder " + m_root + " is not a folder");
        // The chain of folders from the root down to the one being read. The root is on it from
        // the start, so a link back to the root is noticed too.
        std::vector<FileIdentity> ancestors { { info.st_dev, info.st_ino } };
        WalkFolder("", ancestors);
        ThrowRefusals();
        // RefuseCaseCollisions finds equal book paths only as neighbours, so the sort must come
        // first. Equal ones are ordered by their names on disk: A.html comes before a.html.
        std::sort(m_result.Entries.begin(), m_result.Entries.end(), [](const SourceEntry& a, const SourceEntry& b) {
            return a.BookPath != b.BookPath ? a.BookPath < b.BookPath : a.Relative < b.Relative;
        });
        RefuseCaseCollisions();
        return std::move(m_result);
    }

private:
    std::string OnDisk(const std::string& relative) const { return relative.empty() ? m_root : m_root + "/" + relative; }

    std::vector<std::string> FolderNames(const std::string& relative) const
    {
        std::string folder = OnDisk(relative);
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            throw PackError("cannot read the folder " + folder + ": " + SystemError());
        std::vector<std::string> names;
        // readdir returns null at the end of the folder and on an error alike. Only errno tells
        // the two apart, so it is cleared before each call.
        errno = 0;
        while (const dirent* item = ::readdir(dir)) {
            std::string name = item->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
            errno = 0;
        }
        // Saved first, since closedir may change errno.
        int error = errno;
        ::closedir(dir);
        if (error != 0)
            throw PackError("cannot read the folder " + folder + ": " + std::strerror(error));
        // readdir gives names in no fixed order; sorted, the refusals come out in the same order
        // each time.
        std::sort(names.begin(), names.end());
        return names;
    }

    // What a link leads to, refused unless it stays inside the source folder
    // or the author asked for links leading outside to be followed.
    struct stat FollowLink(const std::string& path)
    {
        std::string target = RealPath(path);
        if (target.empty()) {
            if (errno == ELOOP)
                throw PackError("the link " + path + " goes round in a loop");
            m_refusedLinkNowhere = true;
            throw PackError("the link " + path + " leads nowhere: " + SystemError());
        }
        // The added slash keeps out a sibling with a longer name: for the root /src/book, the
        // target /src/book2/a.html does not begin with /src/book/. A link to the root itself
        // passes here and is caught as a loop in WalkChild. When the root is "/", each target lies
        // inside, though none begins with "//".
        if (target != m_realRoot && target.rfind(m_realRoot + "/", 0) != 0 && m_realRoot != "/") {
            if (!m_options.FollowLinksOutside) {
                m_refusedLinkOutside = true;
                throw PackError("the link " + path + " leads outside the source folder, to " + target);
            }
        }
        struct stat info { };
        if (::stat(path.c_str(), &info) != 0)
            throw PackError("cannot read " + path + ": " + SystemError());
        return info;
    }

    // Refusals end here: an unreadable folder costs its own subtree and a bad child only itself,
    // while their siblings are still walked. As nested calls catch their own, each refusal is
    // recorded once.
    void WalkFolder(const std::string& relative, std::vector<FileIdentity>& ancestors)
    {
        std::vector<std::string> names;
        try {
            names = FolderNames(relative);
        } catch (const PackError& error) {
            m_refused.push_back(error.what());
            return;
        }
        for (const std::string& name : names) {
            try {
                WalkChild(relative, name, ancestors);
            } catch (const PackError& error) {
                m_refused.push_back(error.what());
            }
        }
    }

    // lstat shows a link as a link, so the rules can leave it out before FollowLink judges where
    // it leads. What remains is sorted by kind: folders are walked, files are added, and anything
    // else is refused.
    void WalkChild(const std::string& relative, const std::string& name, std::vector<FileIdentity>& ancestors)
    {
        std::string childRelative = Joined(relative, name);
        std::string path = OnDisk(childRelative);
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0)
            throw PackError("cannot read " + path + ": " + SystemError());
        bool isLink = S_ISLNK(info.st_mode);
        // Holds for plain files at the top only. A file of the same name deeper down, or a link
        // with that name, goes through the rules like any other entry.
        if (relative.empty() && !isLink && S_ISREG(info.st_mode) && (name == BookOptionsFileName || name == IgnoreFileName)) {
            m_result.LeftOut.push_back({ childRelative, "read by the packer, not packed" });
            return;
        }
        if (isLink) {
            // Left out by the rules before it is judged at all: an excluded link
            // may lead anywhere, or nowhere. One that leads nowhere is judged as a file.
            struct stat target { };
            bool leadsToFolder = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
            if (LeaveOut(childRelative, leadsToFolder))
                return;
            info = FollowLink(path);
        } else if (LeaveOut(childRelative, S_ISDIR(info.st_mode))) {
            return;
        }
        // After FollowLink, info describes the target, so the identity is that of the real file or
        // folder, whichever name led to it.
        FileIdentity identity { info.st_dev, info.st_ino };
        if (S_ISDIR(info.st_mode)) {
            // Only the folders above this one are compared. Two links side by side to one folder
            // are both walked, while a link docs/again to docs is refused, as docs is still on the
            // chain.
            if (std::find(ancestors.begin(), ancestors.end(), identity) != ancestors.end())
                throw PackError("the link " + path + " goes round in a loop: it leads back to a folder it lies in");
            // WalkFolder keeps PackErrors to itself, so the pop is reached after refusals as well
            // and the chain stays right for the next sibling.
            ancestors.push_back(identity);
            WalkFolder(childRelative, ancestors);
            ancestors.pop_back();
        } else if (S_ISREG(info.st_mode)) {
            AddFile(childRelative, path, identity);
        } else {
            throw PackError(path + " is " + FileKindOf(info.st_mode) + "; a book holds only files and folders");
        }
    }

    // Every refusal of the walk at once, and what the author can do about them.
    void ThrowRefusals() const
    {
        if (m_refused.empty())
            return;
        std::string text;
        if (m_refused.size() == 1)
            text = m_refused[0];
        else {
            text = CountOf(m_refused.size(), "entry", "entries") + " cannot go into the book:";
            for (const auto& refusal : m_refused)
                text += "\n  " + refusal;
        }
        std::vector<std::string> remedies { "leave them out (--exclude PATH, or a line in " + std::string(IgnoreFileName) + ")" };
        // A relative link copied with cp -r leads nowhere from the copy; cp -rL copies what it leads to.
        if (m_refusedLinkOutside || m_refusedLinkNowhere)
            remedies.push_back("copy the folder with cp -rL");
        if (m_refusedLinkOutside)
            remedies.push_back("give --follow-links to pack the files the links lead to");
        text += "\nnothing was written; ";
        // Two remedies read "a, or b" and three read "a, b, or c". A link that leads nowhere gives
        // two, one that leads outside gives three.
        for (size_t i = 0; i < remedies.size(); ++i)
            text += (i == 0 ? "" : i + 1 == remedies.size() ? ", or " : ", ") + remedies[i];
        throw PackError(text);
    }

    // Files whose names differ only in case: the book, whose paths are lower
    // case, holds one of them. Each is named, with the --exclude that keeps each.
    void RefuseCaseCollisions() const
    {
        const auto& entries = m_result.Entries;
        std::string text;
        // Each round takes one run of equal book paths, end not included. For /a.html, /b.html,
        // /b.html the runs are 0 to 1 and 1 to 3, and the second is a collision.
        for (size_t first = 0; first < entries.size();) {
            size_t end = first + 1;
            while (end < entries.size() && entries[end].BookPath == entries[first].BookPath)
                ++end;
            if (end - first > 1)
                text += (text.empty() ? "" : "\n") + CaseCollision(first, end);
            first = end;
        }
        if (!text.empty())
            throw PackError(text + "\nnothing was written");
    }

    // Expects a run of at least two entries. For A.html and a.html it offers --exclude '/a.html'
    // to keep A.html, and --exclude '/A.html' to keep a.html.
    std::string CaseCollision(size_t first, size_t end) const
    {
        const auto& entries = m_result.Entries;
        std::string names;
        for (size_t i = first; i < end; ++i)
            names += (i == first ? "" : i + 1 == end ? " and " : ", ") + entries[i].Relative;
        bool two = end - first == 2;
        std::string text = names + (two ? " would both be " : " would all be ") + entries[first].BookPath
            + " in the book, whose paths are lower case; leave " + (two ? "one" : "all but one") + " out:";
        for (size_t kept = first; kept < end; ++kept) {
            std::string excludes;
            for (size_t i = first; i < end; ++i) {
                if (i != kept)
                    excludes += " " + ExcludeOption(entries[i].Relative);
            }
            text += (kept == first ? "" : ";") + excludes + " keeps " + entries[kept].Relative;
        }
        return text + " (links to a file left out then open the one kept; quire check names them)";
    }

    // An --exclude that leaves out exactly this file, quoted for the shell.
    static std::string ExcludeOption(const std::string& relative)
    {
        std::string pattern = "/";
        // Wildcards are escaped to stand for themselves: a*b[1].html becomes /a\*b\[1].html.
        for (char c : relative) {
            if (c == '*' || c == '?' || c == '[' || c == '\\')
                pattern += '\\';
            pattern += c;
        }
        std::string quoted;
        // A shell string in single quotes cannot hold a single quote, so the string is closed, an
        // escaped quote added and the string opened again: it's.html gives '/it'\''s.html'.
        for (char c : pattern)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return "--exclude '" + quoted + "'";
    }

    // Records the entry as well as answering, so a second call for the same entry would list it
    // twice. A folder is listed once with a slash at its end, and nothing below it is visited.
    bool LeaveOut(const std::string& relative, bool isFolder)
    {
        auto reason = m_options.Rules.ReasonToLeaveOut(relative, isFolder);
        if (reason)
            m_result.LeftOut.push_back({ isFolder ? relative + "/" : relative, *reason });
        return reason.has_value();
    }

    void AddFile(const std::string& relative, const std::string& path, const FileIdentity& identity)
    {
        // Compared by device and inode, so the output is recognised under another name or through
        // a link.
        if (m_options.Output && *m_options.Output == identity) {
            m_result.LeftOut.push_back({ relative, "the book being written" });
            return;
        }
        RegularFile file = OpenRegularFile(path);
        if (file.Failed == RegularFile::Failure::CannotOpen || file.Failed == RegularFile::Failure::CannotStat)
            throw PackError("cannot read " + path + ": " + std::strerror(file.Error));
        // The file may have been replaced since WalkChild looked at it, so its kind is judged
        // again from what was opened.
        if (!file)
            throw PackError(path + " is " + FileKindOf(file.Info.st_mode) + "; a book holds only files and folders");
        // Without CollectUnservable such a name goes on to BookPathFor, which throws for it.
        if (m_options.CollectUnservable && !IsServableName(relative)) {
            m_result.Unservable.push_back(relative);
            return;
        }
        m_result.Entries.push_back({ BookPathFor(relative), path, relative });
    }

    std::string m_root;
    std::string m_realRoot;
    const SourceWalkOptions& m_options;
    SourceWalk m_result;
    std::vector<std::string> m_refused;
    // These two only choose which remedies ThrowRefusals offers.
    bool m_refusedLinkOutside = false;
    bool m_refusedLinkNowhere = false;
};

}

bool IsServableName(const std::string& relative)
{
    // Slashes pass, so a whole relative path can be checked at once. An empty one counts as
    // servable.
    return std::all_of(relative.begin(), relative.end(), [](char c) { return IsServableCharacter(static_cast<unsigned char>(c)); });
}

std::string BookPathFor(const std::string& relative)
{
    if (!IsServableName(relative))
        throw PackError("the file " + relative + " has a character a browser would send escaped (a book file name uses "
                        "ASCII letters, digits, blanks and punctuation other than \" # % < > ? ^ ` { } \\)");
    // Only ASCII gets this far, so lowering single bytes is enough: Docs/Index.html becomes
    // /docs/index.html.
    return "/" + LowerCaseSingleByte(relative);
}

SourceWalk WalkSourceFolder(const std::string& root, const SourceWalkOptions& options)
{
    return Walker(root, options).Run();
}

// Follows links, so the identity is the target's. A path that cannot be reached, such as an output
// not yet written, has none.
std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity { info.st_dev, info.st_ino };
}

IgnoreRules RulesForFolder(const std::string& root, bool includeHidden, const std::vector<std::string>& excludes)
{
    IgnoreRules rules;
    rules.IncludeHidden(includeHidden);
    std::string ignoreFile = root + "/" + IgnoreFileName;
    struct stat info { };
    // A folder without an ignore file simply adds no patterns. One that is there but cannot be
    // used is a PackError, while a bad --exclude further down is a UsageError.
    if (::stat(ignoreFile.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            throw PackError(ignoreFile + " is not a file");
        std::ifstream in(ignoreFile, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in)
            throw PackError("cannot read " + ignoreFile);
        rules.AddLines(text.str(), IgnoreFileName);
    }
    for (const auto& glob : excludes) {
        auto pattern = IgnorePattern::Parse(glob, "--exclude " + glob);
        if (!pattern)
            throw UsageError("--exclude needs a pattern, not '" + glob + "'");
        rules.Add(std::move(*pattern));
    }
    return rules;
}

}
