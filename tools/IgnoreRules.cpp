#include "IgnoreRules.h"

namespace quire {

namespace {

// Matches a "[...]" set at the start of glob against c; gives the length of
// the set, or 0 when the "[" opens no set and stands for itself.
size_t MatchSet(std::string_view glob, char c, bool& matched)
{
    size_t i = 1;
    bool negate = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
    if (negate)
        ++i;
    bool found = false;
    bool first = true;
    for (; i < glob.size() && (glob[i] != ']' || first); ++i, first = false) {
        char low = glob[i];
        if (low == '\\' && i + 1 < glob.size())
            low = glob[++i];
        char high = low;
        if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
            high = glob[i + 2];
            i += 2;
        }
        if (c >= low && c <= high)
            found = true;
    }
    if (i >= glob.size())
        return 0;
    matched = (found != negate) && c != '/';
    return i + 1;
}

std::string_view BaseName(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}

bool GlobMatches(std::string_view glob, std::string_view text)
{
    while (!glob.empty()) {
        char g = glob[0];
        if (g == '*') {
            bool crossesFolders = glob.size() > 1 && glob[1] == '*';
            std::string_view rest = glob.substr(crossesFolders ? 2 : 1);
            // "**/" also matches no folder at all.
            if (crossesFolders && !rest.empty() && rest[0] == '/' && GlobMatches(rest.substr(1), text))
                return true;
            for (size_t skip = 0; skip <= text.size(); ++skip) {
                if (GlobMatches(rest, text.substr(skip)))
                    return true;
                if (skip < text.size() && text[skip] == '/' && !crossesFolders)
                    return false;
            }
            return false;
        }
        if (text.empty())
            return false;
        if (g == '?') {
            if (text[0] == '/')
                return false;
            glob.remove_prefix(1);
        } else if (g == '[') {
            bool matched = false;
            size_t length = MatchSet(glob, text[0], matched);
            if (length == 0) {
                if (text[0] != '[')
                    return false;
                length = 1;
            } else if (!matched) {
                return false;
            }
            glob.remove_prefix(length);
        } else {
            if (g == '\\' && glob.size() > 1) {
                glob.remove_prefix(1);
                g = glob[0];
            }
            if (g != text[0])
                return false;
            glob.remove_prefix(1);
        }
        text.remove_prefix(1);
    }
    return text.empty();
}

std::optional<IgnorePattern> IgnorePattern::Parse(std::string_view line, std::string origin)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ') && !(line.size() > 1 && line[line.size() - 2] == '\\'))
        line.remove_suffix(1);
    if (line.empty() || line[0] == '#')
        return std::nullopt;
    IgnorePattern pattern;
    pattern.m_origin = std::move(origin);
    if (line[0] == '!') {
        pattern.m_negated = true;
        line.remove_prefix(1);
    } else if (line[0] == '\\' && line.size() > 1 && (line[1] == '#' || line[1] == '!')) {
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        pattern.m_foldersOnly = true;
        line.remove_suffix(1);
    }
    pattern.m_anchored = line.find('/') != std::string_view::npos;
    if (!line.empty() && line[0] == '/')
        line.remove_prefix(1);
    if (line.empty())
        return std::nullopt;
    pattern.m_glob = std::string(line);
    return pattern;
}

bool IgnorePattern::Matches(std::string_view relative, bool isFolder) const
{
    if (m_foldersOnly && !isFolder)
        return false;
    return GlobMatches(m_glob, m_anchored ? relative : BaseName(relative));
}

void IgnoreRules::AddLines(std::string_view text, const std::string& fileName)
{
    size_t lineNumber = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        ++lineNumber;
        if (auto pattern = IgnorePattern::Parse(line, fileName + ":" + std::to_string(lineNumber) + ": " + std::string(line)))
            Add(std::move(*pattern));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

std::optional<std::string> IgnoreRules::ReasonToLeaveOut(std::string_view relative, bool isFolder) const
{
    std::string_view name = BaseName(relative);
    if (!m_includeHidden && !name.empty() && name[0] == '.')
        return std::string("hidden");
    if (!name.empty() && name.back() == '~')
        return std::string("an editor backup");
    // The last pattern that matches decides, as in gitignore.
    const IgnorePattern* decisive = nullptr;
    for (const auto& pattern : m_patterns) {
        if (pattern.Matches(relative, isFolder))
            decisive = &pattern;
    }
    if (decisive && !decisive->Negated())
        return decisive->Origin();
    return std::nullopt;
}

}
