// A forgiving HTML scanner that keeps only the text a reader sees. It
// follows what a browser's tokenizer does where pages go wrong: a comment
// or a script that never ends takes the rest of the page, an unclosed tag
// at the end is dropped, a '<' that starts no tag is text.

#include "PageText.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quire::search {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithIgnoringCase(std::string_view text, size_t at, std::string_view lowerPrefix)
{
    if (text.size() - at < lowerPrefix.size())
        return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (LowerAscii(text[at + i]) != lowerPrefix[i])
            return false;
    }
    return true;
}

// Elements whose content is never shown as text.
constexpr std::array<std::string_view, 8> HiddenContentElements = {
    "script", "style", "noscript", "template", "iframe", "noembed", "noframes", "xmp",
};

// Elements that run on in the line: no break in the text where they open or close.
constexpr std::array<std::string_view, 32> InlineElements = {
    "a", "abbr", "acronym", "b", "bdi", "bdo", "big", "cite", "code", "data", "del", "dfn", "em", "font", "i",
    "ins", "kbd", "label", "mark", "nobr", "q", "s", "samp", "small", "span", "strike", "strong", "sub", "sup",
    "time", "tt", "u",
};

template <size_t Count>
bool IsOneOf(std::string_view name, const std::array<std::string_view, Count>& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// h1 to h6, and a definition list's term, which is where reference pages
// name what they define ("asyncio.gather(*aws)").
bool IsHeading(std::string_view name)
{
    return (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') || name == "dt";
}

// Collects text, running blanks together.
class TextCollector {
public:
    explicit TextCollector(std::string& out) : m_out(out) { }

    void Append(std::string_view text)
    {
        for (size_t at = 0; at < text.size();) {
            char c = text[at];
            if (IsBlank(c)) {
                m_blankPending = true;
                ++at;
            } else if (c == '\xC2' && at + 1 < text.size() && text[at + 1] == '\xA0') {
                // A no-break space is a blank like any other to a reader looking for words.
                m_blankPending = true;
                at += 2;
            } else {
                if (m_blankPending && !m_out.empty())
                    m_out += ' ';
                m_blankPending = false;
                size_t runEnd = at + 1;
                while (runEnd < text.size() && !IsBlank(text[runEnd]) && text[runEnd] != '\xC2')
                    ++runEnd;
                m_out.append(text.substr(at, runEnd - at));
                at = runEnd;
            }
        }
    }
    void Break() { m_blankPending = true; }
    size_t Size() const { return m_out.size(); }

private:
    std::string& m_out;
    bool m_blankPending = false;
};

class PageScanner {
public:
    explicit PageScanner(std::string_view html) : m_html(html), m_body(m_page.Body) { }

    PageText Run()
    {
        while (m_at < m_html.size()) {
            size_t tag = m_html.find('<', m_at);
            size_t textEnd = tag == std::string_view::npos ? m_html.size() : tag;
            AppendDecoded(m_body, m_html.substr(m_at, textEnd - m_at));
            m_at = textEnd;
            if (m_at < m_html.size())
                ScanMarkup();
        }
        CloseHeading();
        return std::move(m_page);
    }

private:
    void AppendDecoded(TextCollector& collector, std::string_view text)
    {
        size_t amp = text.find('&');
        if (amp == std::string_view::npos) {
            collector.Append(text);
            return;
        }
        m_decoded.clear();
        size_t at = 0;
        while (amp != std::string_view::npos) {
            m_decoded.append(text.substr(at, amp - at));
            size_t taken = DecodeCharacterReference(text.substr(amp), m_decoded);
            if (taken == 0) {
                m_decoded += '&';
                taken = 1;
            }
            at = amp + taken;
            amp = text.find('&', at);
        }
        m_decoded.append(text.substr(at));
        collector.Append(m_decoded);
    }

    void ScanMarkup()
    {
        std::string_view rest = m_html.substr(m_at);
        if (rest.size() >= 2 && (IsAsciiLetter(rest[1]) || (rest[1] == '/' && rest.size() >= 3 && IsAsciiLetter(rest[2])))) {
            ScanTag();
        } else if (rest.substr(0, 4) == "<!--") {
            size_t end = m_html.find("-->", m_at + 4);
            // "<!-->" and "<!--->" are whole, empty comments.
            if (rest.substr(0, 5) == "<!-->")
                end = m_at + 2;
            else if (rest.substr(0, 6) == "<!--->")
                end = m_at + 3;
            m_at = end == std::string_view::npos ? m_html.size() : end + 3;
        } else if (rest.size() >= 2 && (rest[1] == '!' || rest[1] == '?' || rest[1] == '/')) {
            // A declaration, a processing instruction or a stray "</": skipped to its '>'.
            size_t end = m_html.find('>', m_at + 2);
            m_at = end == std::string_view::npos ? m_html.size() : end + 1;
        } else {
            m_body.Append("<");
            ++m_at;
        }
    }

    void ScanTag()
    {
        bool closing = m_html[m_at + 1] == '/';
        size_t nameStart = m_at + (closing ? 2 : 1);
        size_t nameEnd = nameStart;
        while (nameEnd < m_html.size() && !IsBlank(m_html[nameEnd]) && m_html[nameEnd] != '/' && m_html[nameEnd] != '>')
            ++nameEnd;
        std::string name = LowerName(m_html.substr(nameStart, nameEnd - nameStart));
        size_t tagEnd = SkipAttributes(nameEnd);
        if (tagEnd == std::string_view::npos) {
            // A tag the page never closes: browsers drop it and what follows.
            m_at = m_html.size();
            return;
        }
        m_at = tagEnd;
        if (closing)
            CloseElement(name);
        else
            OpenElement(name);
    }

    // Names longer than any we look for need not be copied whole.
    static std::string LowerName(std::string_view name)
    {
        std::string lowered(name.substr(0, 12));
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), LowerAscii);
        return lowered;
    }

    // The position after the tag's '>', or npos when the page ends inside the tag.
    size_t SkipAttributes(size_t at) const
    {
        while (true) {
            while (at < m_html.size() && (IsBlank(m_html[at]) || m_html[at] == '/'))
                ++at;
            if (at >= m_html.size())
                return std::string_view::npos;
            if (m_html[at] == '>')
                return at + 1;
            // The name, at least one character so the scan always moves on.
            ++at;
            while (at < m_html.size() && !IsBlank(m_html[at]) && m_html[at] != '/' && m_html[at] != '>' && m_html[at] != '=')
                ++at;
            while (at < m_html.size() && IsBlank(m_html[at]))
                ++at;
            if (at >= m_html.size() || m_html[at] != '=')
                continue;
            ++at;
            while (at < m_html.size() && IsBlank(m_html[at]))
                ++at;
            if (at < m_html.size() && (m_html[at] == '"' || m_html[at] == '\'')) {
                size_t close = m_html.find(m_html[at], at + 1);
                if (close == std::string_view::npos)
                    return std::string_view::npos;
                at = close + 1;
            } else {
                while (at < m_html.size() && !IsBlank(m_html[at]) && m_html[at] != '>')
                    ++at;
            }
        }
    }

    // Where the first "</name" (any case) at or after `from` starts, or the page's end.
    size_t FindClosingTag(std::string_view name, size_t from) const
    {
        for (size_t at = m_html.find("</", from); at != std::string_view::npos; at = m_html.find("</", at + 2)) {
            size_t after = at + 2 + name.size();
            if (StartsWithIgnoringCase(m_html, at + 2, name)
                && (after >= m_html.size() || IsBlank(m_html[after]) || m_html[after] == '/' || m_html[after] == '>'))
                return at;
        }
        return m_html.size();
    }

    void OpenElement(const std::string& name)
    {
        if (name == "title") {
            size_t end = FindClosingTag("title", m_at);
            if (!m_titleSeen) {
                m_titleSeen = true;
                TextCollector title(m_page.Title);
                AppendDecoded(title, m_html.substr(m_at, end - m_at));
            }
            m_at = end;
            return;
        }
        if (IsOneOf(name, HiddenContentElements)) {
            m_at = FindClosingTag(name, m_at);
            return;
        }
        if (name == "textarea") {
            // Its content is shown as it stands: no tags inside.
            size_t end = FindClosingTag(name, m_at);
            m_body.Break();
            AppendDecoded(m_body, m_html.substr(m_at, end - m_at));
            m_at = end;
            return;
        }
        if (name == "wbr")
            return;
        if (name == "nav" && m_navDepth++ == 0)
            m_navStart = m_page.Body.size();
        if (!IsOneOf(name, InlineElements))
            m_body.Break();
        if (IsHeading(name)) {
            CloseHeading();
            m_headingStart = m_page.Body.size();
            m_inHeading = true;
        }
    }

    void CloseElement(const std::string& name)
    {
        if (!IsOneOf(name, InlineElements))
            m_body.Break();
        if (IsHeading(name))
            CloseHeading();
        if (name == "nav" && m_navDepth > 0 && --m_navDepth == 0)
            DropNavigation();
    }

    // A page's navigation (its contents list, the links to the other pages)
    // is much the same on every page: searched, it would make every page hold
    // the words of every title. Its text goes once its <nav> closes; a <nav>
    // left open keeps its text, rather than lose the rest of the page.
    void DropNavigation()
    {
        CloseHeading();
        std::string& body = m_page.Body;
        size_t keep = m_navStart;
        while (keep > 0 && body[keep - 1] == ' ')
            --keep;
        body.resize(keep);
        auto& headings = m_page.Headings;
        while (!headings.empty() && headings.back().End > keep) {
            if (headings.back().Begin >= keep)
                headings.pop_back();
            else
                headings.back().End = static_cast<uint32_t>(keep);
        }
        m_body.Break();
    }

    void CloseHeading()
    {
        if (!m_inHeading)
            return;
        m_inHeading = false;
        size_t begin = m_headingStart;
        const std::string& body = m_page.Body;
        if (begin < body.size() && body[begin] == ' ')
            ++begin;
        if (begin < body.size())
            m_page.Headings.push_back({ static_cast<uint32_t>(begin), static_cast<uint32_t>(body.size()) });
    }

    std::string_view m_html;
    size_t m_at = 0;
    PageText m_page;
    TextCollector m_body;
    std::string m_decoded;
    bool m_titleSeen = false;
    bool m_inHeading = false;
    size_t m_headingStart = 0;
    size_t m_navDepth = 0;
    size_t m_navStart = 0;
};

}

PageText ExtractPageTextFromUtf8(std::string_view html)
{
    return PageScanner(html).Run();
}

bool IsTextPage(std::string_view pageBytes, std::string_view utf8)
{
    std::string charset = PageCharset(pageBytes);
    if (!charset.starts_with("utf-16") && pageBytes.find('\0') != std::string_view::npos)
        return false;
    constexpr std::string_view Replacement = "\xEF\xBF\xBD";
    size_t characters = 0, undecoded = 0;
    for (size_t at = 0; at < utf8.size(); ++at) {
        if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80)
            ++characters;
        if (utf8[at] == Replacement[0] && utf8.substr(at, 3) == Replacement)
            ++undecoded;
    }
    return undecoded * 2 <= characters;
}

PageText ExtractPageText(std::string_view pageBytes)
{
    return ExtractPageTextFromUtf8(PageBytesAsUtf8(pageBytes));
}

}
