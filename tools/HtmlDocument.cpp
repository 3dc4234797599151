/*
 * Pulls the title and the outgoing references out of HTML, and references out of CSS. PageTitle
 * and PageReferences each parse the page into a libxml2 tree that lives only for that call; the
 * strings they return are copies. CollectReferences walks the tree and hands style attributes and
 * style elements to StyleReferences, which scans plain text and needs no tree. A page that yields
 * no tree gives no title and an empty list.
 */
#include "HtmlDocument.h"

#include <algorithm>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cctype>
#include <memory>

namespace quire {

namespace {

struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

Document Parse(std::string_view html)
{
    // Recovery lets broken markup still yield a tree, and NONET keeps the parser from fetching
    // anything over the network.
    int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    return Document(htmlReadMemory(html.data(), static_cast<int>(html.size()), "page.html", nullptr, options));
}

std::string Name(const xmlNode* node)
{
    // The HTML parser gives element names in lower case, so a comparison with "title" works for a
    // page that writes TITLE too.
    return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

std::string TextOf(xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

std::optional<std::string> Attribute(xmlNode* node, const char* name)
{
    // xmlGetProp returns a copy that must be freed here. An attribute that is present but empty
    // gives an empty string, not nothing.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return std::nullopt;
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
}

std::string Collapsed(const std::string& text)
{
    std::string out;
    bool blank = false;
    for (unsigned char c : text) {
        if (std::isspace(c)) {
            // A blank is only noted here and written before the next visible character, so leading
            // and trailing ones vanish: " A", a newline and "B " become "A B".
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += static_cast<char>(c);
    }
    return out;
}

xmlNode* FindElement(xmlNode* node, const std::string& name)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && Name(node) == name)
            return node;
        // Children are searched before the next sibling, so the first match in document order
        // wins.
        if (xmlNode* found = FindElement(node->children, name))
            return found;
    }
    return nullptr;
}

// Attributes that name another file, by element.
struct ReferenceAttribute {
    const char* Element;
    const char* Attribute;
};
constexpr ReferenceAttribute ReferenceAttributes[] = {
    { "a", "href" }, { "area", "href" }, { "link", "href" }, { "img", "src" }, { "script", "src" },
    { "iframe", "src" }, { "frame", "src" }, { "embed", "src" }, { "object", "data" }, { "source", "src" },
    { "video", "src" }, { "video", "poster" }, { "audio", "src" }, { "track", "src" }, { "input", "src" },
    { "body", "background" }, { "table", "background" }, { "td", "background" }, { "th", "background" },
    { "form", "action" },
};

// The rel of a <link>, lower case: it says whether the link is a style sheet, an icon or a page.
std::string RelOf(xmlNode* node, const std::string& element)
{
    if (element != "link")
        return "";
    std::string rel = Attribute(node, "rel").value_or("");
    for (char& c : rel)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return rel;
}

// Relations of a <link> that no browser fetches and that name no page of
// the book: who made it, its licence, a help or mail address. A rev names
// the current page's relation to the other, which browsers ignore.
bool IsNeverFetchedLink(xmlNode* node, const std::string& rel)
{
    static constexpr std::string_view NeverFetched[] = { "made", "author", "help", "license", "copyright", "me",
        "pingback", "webmention", "dns-prefetch", "preconnect", "edituri", "wlwmanifest", "openid.server",
        "openid.delegate", "openid2.provider", "openid2.local_id", "nofollow", "noopener", "noreferrer", "external" };
    // Without a rel, the link is dropped only if it carries a rev.
    if (rel.find_first_not_of(" \t\r\n\f") == std::string::npos)
        return Attribute(node, "rev").has_value();
    size_t at = 0;
    while ((at = rel.find_first_not_of(" \t\r\n\f", at)) != std::string::npos) {
        size_t end = std::min(rel.find_first_of(" \t\r\n\f", at), rel.size());
        std::string_view token = std::string_view(rel).substr(at, end - at);
        // One token outside the list is enough to keep the link: "author stylesheet" is kept,
        // "nofollow external" is dropped.
        if (std::find(std::begin(NeverFetched), std::end(NeverFetched), token) == std::end(NeverFetched))
            return false;
        at = end;
    }
    return true;
}

void CollectReferences(xmlNode* node, std::vector<PageReference>& out)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            std::string element = Name(node);
            // The loop runs through the whole table since an element can have several rows: a
            // video gives its src and then its poster.
            for (const auto& [name, attribute] : ReferenceAttributes) {
                if (element != name)
                    continue;
                if (element == "link" && IsNeverFetchedLink(node, RelOf(node, element)))
                    continue;
                if (auto value = Attribute(node, attribute))
                    out.push_back({ element + " " + attribute, *value, RelOf(node, element) });
            }
            if (auto style = Attribute(node, "style")) {
                for (auto& reference : StyleReferences(*style))
                    out.push_back({ element + " style " + reference.Where, reference.Value });
            }
            if (element == "style") {
                for (auto& reference : StyleReferences(TextOf(node)))
                    out.push_back({ "style " + reference.Where, reference.Value });
            }
        }
        // Children come after the element's own references, which keeps the list in document
        // order.
        CollectReferences(node->children, out);
    }
}

std::string Trimmed(std::string_view text, std::string_view strip)
{
    size_t begin = text.find_first_not_of(strip);
    if (begin == std::string_view::npos)
        return "";
    size_t end = text.find_last_not_of(strip);
    return std::string(text.substr(begin, end - begin + 1));
}

// The text of a CSS string or url() argument starting at `at`; moves `at` past it.
std::string CssValue(std::string_view css, size_t& at, char close)
{
    size_t end = css.find(close, at);
    if (end == std::string_view::npos)
        end = css.size();
    // Blanks go first, then quotes, so url( "a.png" ) gives a.png.
    std::string value = Trimmed(css.substr(at, end - at), " \t\r\n");
    // The position is left on the closing character, which StyleReferences then steps over as
    // ordinary text. Without a closing character it is the end of the text, and the scan stops.
    at = end;
    return Trimmed(value, "\"'");
}

}

std::optional<std::string> PageTitle(std::string_view html)
{
    Document document = Parse(html);
    if (!document)
        return std::nullopt;
    xmlNode* title = FindElement(xmlDocGetRootElement(document.get()), "title");
    if (!title)
        return std::nullopt;
    // A title of nothing but blanks counts as no title.
    std::string text = Collapsed(TextOf(title));
    if (text.empty())
        return std::nullopt;
    return text;
}

std::vector<PageReference> PageReferences(std::string_view html)
{
    std::vector<PageReference> references;
    Document document = Parse(html);
    if (document)
        CollectReferences(xmlDocGetRootElement(document.get()), references);
    return references;
}

std::vector<PageReference> StyleReferences(std::string_view css)
{
    std::vector<PageReference> references;
    size_t at = 0;
    while (at < css.size()) {
        if (css.compare(at, 2, "/*") == 0) {
            // The search starts behind the opening mark, so that its star is not taken for part of
            // the closing one. An unclosed comment swallows the rest.
            size_t end = css.find("*/", at + 2);
            at = end == std::string_view::npos ? css.size() : end + 2;
        } else if (css.compare(at, 4, "url(") == 0) {
            at += 4;
            std::string value = CssValue(css, at, ')');
            // An empty url() names no file and is left out.
            if (!value.empty())
                references.push_back({ "url()", value });
        } else if (css.compare(at, 7, "@import") == 0) {
            at += 7;
            while (at < css.size() && std::isspace(static_cast<unsigned char>(css[at])))
                ++at;
            // Only the quoted form is taken here. For @import url(a.css) the scan goes on at url(
            // and records the reference there as "url()".
            if (at < css.size() && (css[at] == '"' || css[at] == '\'')) {
                char quote = css[at++];
                std::string value = CssValue(css, at, quote);
                references.push_back({ "@import", value });
            }
        } else {
            ++at;
        }
    }
    return references;
}

}
