/*
 * Decides which paths are left out, using patterns in gitignore style. AddLines splits text into
 * lines and IgnorePattern::Parse turns each into a glob with flags; ReasonToLeaveOut tries them in
 * the order they were added, so that order is part of the meaning. GlobMatches compiles the glob
 * into tokens and follows a set of states through the text, where a state is the index of the
 * token to be matched next.
 */
#include "IgnoreRules.h"

#include <algorithm>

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
    // A "]" in first place is a member, so "[]a]" holds "]" and "a" and has length 4.
    for (; i < glob.size() && (glob[i] != ']' || first); ++i, first = false) {
        char low = glob[i];
        if (low == '\\' && i + 1 < glob.size())
            low = glob[++i];
        char high = low;
        // A minus right before the closing "]" is a plain character, so "[a-]" holds "a" and "-".
        if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
            high = glob[i + 2];
            i += 2;
        }
        if (c >= low && c <= high)
            found = true;
    }
    if (i >= glob.size())
        return 0;
    // A slash is refused even by a negated set, so "[!a]" cannot cross folders. Tested against d,
    // "[!a-c]" finds nothing, and the negation makes that a match.
    matched = (found != negate) && c != '/';
    return i + 1;
}

std::string_view BaseName(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}

namespace {

// One step of a compiled glob.
struct GlobToken {
    enum class Kind { Literal, AnyOne, Set, Star, DoubleStar } Is;
    char Character = 0;
    // The "[...]" text, for a set.
    std::string_view SetText {};
};

std::vector<GlobToken> CompileGlob(std::string_view glob)
{
    std::vector<GlobToken> tokens;
    for (size_t i = 0; i < glob.size();) {
        char g = glob[i];
        if (g == '*') {
            bool doubled = i + 1 < glob.size() && glob[i + 1] == '*';
            tokens.push_back({ doubled ? GlobToken::Kind::DoubleStar : GlobToken::Kind::Star, 0, {} });
            i += doubled ? 2 : 1;
        } else if (g == '?') {
            tokens.push_back({ GlobToken::Kind::AnyOne, 0, {} });
            ++i;
        } else if (g == '[') {
            bool unused = false;
            // Only the length matters here; the character tested is arbitrary.
            size_t length = MatchSet(glob.substr(i), 'a', unused);
            if (length == 0) {
                tokens.push_back({ GlobToken::Kind::Literal, '[', {} });
                ++i;
            } else {
                // The token keeps a view into glob, so glob must outlive the tokens.
                tokens.push_back({ GlobToken::Kind::Set, 0, glob.substr(i, length) });
                i += length;
            }
        } else if (g == '\\' && i + 1 < glob.size()) {
            tokens.push_back({ GlobToken::Kind::Literal, glob[i + 1], {} });
            i += 2;
        } else {
            tokens.push_back({ GlobToken::Kind::Literal, g, {} });
            ++i;
        }
    }
    return tokens;
}

bool TokenTakes(const GlobToken& token, char c)
{
    switch (token.Is) {
    case GlobToken::Kind::Literal: return token.Character == c;
    case GlobToken::Kind::AnyOne: return c != '/';
    case GlobToken::Kind::Set: {
        bool matched = false;
        MatchSet(token.SetText, c, matched);
        return matched;
    }
    case GlobToken::Kind::Star: return c != '/';
    case GlobToken::Kind::DoubleStar: return true;
    }
    return false;
}

// Adds state and every state reachable from it without reading a character:
// a star may match nothing, and "**/" may match no folder at all.
void AddState(const std::vector<GlobToken>& tokens, size_t state, std::vector<char>& states)
{
    // A marked state needs no second visit, which bounds the work by the number of tokens.
    while (state <= tokens.size() && !states[state]) {
        states[state] = 1;
        if (state == tokens.size())
            return;
        const GlobToken& token = tokens[state];
        if (token.Is == GlobToken::Kind::DoubleStar && state + 1 < tokens.size()
            && tokens[state + 1].Is == GlobToken::Kind::Literal && tokens[state + 1].Character == '/')
            AddState(tokens, state + 2, states);
        if (token.Is != GlobToken::Kind::Star && token.Is != GlobToken::Kind::DoubleStar)
            return;
        ++state;
    }
}

}

// Every position of the glob the text so far can have reached is carried
// along at once, so each character costs at most one step per glob token:
// no pattern, however many stars it has, makes the match backtrack.
bool GlobMatches(std::string_view glob, std::string_view text)
{
    std::vector<GlobToken> tokens = CompileGlob(glob);
    std::vector<char> states(tokens.size() + 1, 0);
    std::vector<char> next(tokens.size() + 1, 0);
    // Take "*.c" against "a.c", where state 3 is the end. The start gives states 0 and 1, since
    // the star may match nothing; "a" keeps 0 and 1, "." adds 2, and "c" leaves 0, 1 and 3, so the
    // text matches.
    AddState(tokens, 0, states);
    for (char c : text) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (size_t state = 0; state < tokens.size(); ++state) {
            if (!states[state] || !TokenTakes(tokens[state], c))
                continue;
            bool repeats = tokens[state].Is == GlobToken::Kind::Star || tokens[state].Is == GlobToken::Kind::DoubleStar;
            // A star stays in place so that it can take more; another token moves on by one.
            AddState(tokens, repeats ? state : state + 1, next);
            any = true;
        }
        if (!any)
            return false;
        states.swap(next);
    }
    // The end state counts only once the whole text is read, so a glob that fits just the
    // beginning fails.
    return states[tokens.size()] != 0;
}

std::optional<IgnorePattern> IgnorePattern::Parse(std::string_view line, std::string origin)
{
    // A trailing blank stays when a backslash stands before it.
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
    // The trailing slash is already gone, so "drafts/" can still match at any depth. "/notes.txt"
    // is anchored here, before its leading slash is removed to fit relative paths, which start
    // without one.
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
    // "*.psd" is tested against only the x.psd of art/x.psd. "drafts/" does not match the file
    // drafts/a.txt, so the folder itself has to be tested as well.
    return GlobMatches(m_glob, m_anchored ? relative : BaseName(relative));
}

void IgnoreRules::AddLines(std::string_view text, const std::string& fileName)
{
    size_t lineNumber = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Blank lines and comments count too, so that the number agrees with the file.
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
    // This check and the next come before the patterns, so a "!" pattern cannot bring back a
    // hidden name or a backup.
    if (!m_includeHidden && !name.empty() && name[0] == '.')
        return std::string("hidden");
    if (!name.empty() && name.back() == '~')
        return std::string("an editor backup");
    // The last pattern that matches decides, as in gitignore.
    const IgnorePattern* decisive = nullptr;
    // There is no early exit: with "*.txt" followed by "!keep.txt", keep.txt matches both, the
    // second decides and the file goes in.
    for (const auto& pattern : m_patterns) {
        if (pattern.Matches(relative, isFolder))
            decisive = &pattern;
    }
    if (decisive && !decisive->Negated())
        return decisive->Origin();
    return std::nullopt;
}

}
