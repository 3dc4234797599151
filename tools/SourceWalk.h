#pragma once

// The walk over an author's folder that decides what goes into a book.
// Everything is checked before a byte is written: an entry that cannot be
// read, a link leading out of the folder or round in a loop, and anything
// that is not a file or a folder stop the walk, which names them all at once.
// What the ignore rules leave out is never judged.

#include "IgnoreRules.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quire {

struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct SourceEntry {
    // The path as the book stores it: "/", lower case, "/" between folders.
    std::string BookPath;
    // Where the bytes are read from: the file below the source folder, under
    // its own name (a link is read through, never resolved into its target's name).
    std::string FilePath;
    // The path below the source folder as written on disk.
    std::string Relative;
};

struct LeftOutEntry {
    std::string Relative;
    std::string Reason;
};

struct SourceWalkOptions {
    IgnoreRules Rules;
    // The book being written, when it exists already: never packed into itself.
    std::optional<FileIdentity> Output;
    // Files whose names the page server could never be asked for go to
    // SourceWalk::Unservable instead of stopping the walk.
    bool CollectUnservable = false;
    // Links leading out of the folder are packed as the bytes they lead to;
    // without it they are refused. Loops and links leading nowhere are refused either way.
    bool FollowLinksOutside = false;
};

struct SourceWalk {
    std::vector<SourceEntry> Entries;
    std::vector<LeftOutEntry> LeftOut;
    std::vector<std::string> Unservable;
};

// Names the top of a source folder holds for the packer, never packed.
inline constexpr const char* BookOptionsFileName = "quire.ini";
inline constexpr const char* IgnoreFileName = ".quireignore";

// Entries sorted by book path. Throws PackError naming every entry at fault.
SourceWalk WalkSourceFolder(const std::string& root, const SourceWalkOptions&);

// The rules a folder asks for: hidden files and backups out, plus the
// patterns of its .quireignore, if it has one.
IgnoreRules RulesForFolder(const std::string& root, bool includeHidden, const std::vector<std::string>& excludes);

// A book path for a path below the source folder; PackError for a name the
// page server could never be asked for.
std::string BookPathFor(const std::string& relative);

// False for a name with a character a browser sends escaped: the page server
// decodes "%20" only, so such a name is never found.
bool IsServableName(const std::string& relative);

std::optional<FileIdentity> IdentityOf(const std::string& path);

}
