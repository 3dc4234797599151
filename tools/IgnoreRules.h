#pragma once

// Which files of a source folder stay out of the book: hidden names, editor
// backups, and gitignore-style patterns from .quireignore and --exclude.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

// One gitignore-style line: "*.psd", "drafts/", "/notes.txt", "docs/**/old",
// "!keep.txt". A pattern with a "/" before its end is anchored at the top of
// the folder; one without matches a name at any depth.
class IgnorePattern {
public:
    // Gives nothing for blank lines and comments.
    static std::optional<IgnorePattern> Parse(std::string_view line, std::string origin);

    // relative: the path below the source folder, "/" between names.
    bool Matches(std::string_view relative, bool isFolder) const;
    bool Negated() const { return m_negated; }
    // What to show when this pattern leaves a file out, e.g. ".quireignore: *.psd".
    const std::string& Origin() const { return m_origin; }

private:
    std::string m_glob;
    std::string m_origin;
    bool m_negated = false;
    bool m_foldersOnly = false;
    bool m_anchored = false;
};

// Matches text against a glob: "*" and "?" stop at "/", "**" crosses
// folders, "[abc]" / "[!a-z]" are sets, "\" escapes the next character.
bool GlobMatches(std::string_view glob, std::string_view text);

class IgnoreRules {
public:
    void IncludeHidden(bool include) { m_includeHidden = include; }
    void Add(IgnorePattern pattern) { m_patterns.push_back(std::move(pattern)); }
    // Reads .quireignore-style text, one pattern a line.
    void AddLines(std::string_view text, const std::string& fileName);

    // Why the entry stays out of the book, or nothing when it goes in.
    std::optional<std::string> ReasonToLeaveOut(std::string_view relative, bool isFolder) const;

private:
    bool m_includeHidden = false;
    std::vector<IgnorePattern> m_patterns;
};

}
