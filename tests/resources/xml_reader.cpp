/*
 * Parses manifest text into a tree of XmlElement values with a recursive-descent Parser that walks
 * one string using a single byte offset. Document skips a leading UTF-8 byte-order mark and any
 * comments or declarations around the root. Element then reads a start tag, applies its xmlns
 * declarations to a copy of the enclosing scope, resolves the tag's prefix, and recurses into each
 * child with that scope. Faults the parser detects go through Fail, which throws with the current
 * offset, so the first one ends the parse; Children and Attribute query the finished tree.
 */
#include "xml_reader.h"

#include <cstddef>
#include <stdexcept>

namespace resource_check {

// Matches on namespace and local name, never on the prefix as written. The pointers point into
// `children`, so they stay valid only while that vector is not changed.
std::vector<const XmlElement*> XmlElement::Children(const std::string& wantNs,
                                                    const std::string& wantName) const
{
    std::vector<const XmlElement*> found;
    for (const XmlElement& child : children) {
        if (child.ns == wantNs && child.name == wantName)
            found.push_back(&child);
    }
    return found;
}

std::string XmlElement::Attribute(const std::string& attribute) const
{
    const auto it = attributes.find(attribute);
    // An absent attribute and one written as an empty value both give an empty string.
    return it == attributes.end() ? std::string() : it->second;
}

namespace {

using Namespaces = std::map<std::string, std::string>;  // prefix ("" default) -> name

class Parser {
public:
    // Only a reference to the text is kept, so the string must outlive the Parser; ParseXml's
    // temporary satisfies this.
    explicit Parser(const std::string& text) : m_text(text) {}

    XmlElement Document()
    {
        if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            m_at = 3;
        SkipMisc();
        if (!Peek("<"))
            Fail("no document element");
        XmlElement root = Element(Namespaces{});
        SkipMisc();
        if (m_at != m_text.size())
            Fail("text after the document element");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error("manifest XML at byte " + std::to_string(m_at) + ": " + what);
    }

    // At the end of the text the compared range is empty, so any non-empty literal gives false.
    bool Peek(const char* literal) const { return m_text.compare(m_at, std::char_traits<char>::length(literal), literal) == 0; }

    void Expect(const char* literal)
    {
        if (!Peek(literal))
            Fail(std::string("expected \"") + literal + "\"");
        m_at += std::char_traits<char>::length(literal);
    }

    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    void SkipBlanks()
    {
        while (m_at < m_text.size() && IsBlank(m_text[m_at]))
            ++m_at;
    }

    // Up to and past `end`; fails when it never comes.
    void SkipPast(const char* end)
    {
        const std::size_t found = m_text.find(end, m_at);
        if (found == std::string::npos)
            Fail(std::string("no closing \"") + end + "\"");
        m_at = found + std::char_traits<char>::length(end);
    }

    // Blanks, comments and processing instructions (the XML declaration).
    void SkipMisc()
    {
        for (;;) {
            SkipBlanks();
            if (Peek("<!--"))
                SkipPast("-->");
            else if (Peek("<?"))
                SkipPast("?>");
            else if (Peek("<!"))
                Fail("DTD or CDATA, which a manifest does not use");
            else
                return;
        }
    }

    std::string Name()
    {
        const std::size_t start = m_at;
        // Takes every byte up to a delimiter without checking which characters a name may contain.
        while (m_at < m_text.size() && !IsBlank(m_text[m_at]) && m_text[m_at] != '=' &&
               m_text[m_at] != '>' && m_text[m_at] != '/' && m_text[m_at] != '<' &&
               m_text[m_at] != '"' && m_text[m_at] != '\'')
            ++m_at;
        if (m_at == start)
            Fail("expected a name");
        return m_text.substr(start, m_at - start);
    }

    std::string Decode(const std::string& raw)
    {
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '<')
                Fail("\"<\" in text or a value");
            if (raw[i] != '&') {
                out.push_back(raw[i]);
                continue;
            }
            // For "a&amp;b", i is 1 and end is 5, so entity is "amp" and '&' is appended. Setting
            // i to end then lets the loop resume at 'b'.
            const std::size_t end = raw.find(';', i);
            if (end == std::string::npos)
                Fail("unterminated entity");
            const std::string entity = raw.substr(i + 1, end - i - 1);
            if (entity == "lt") out.push_back('<');
            else if (entity == "gt") out.push_back('>');
            else if (entity == "amp") out.push_back('&');
            else if (entity == "quot") out.push_back('"');
            else if (entity == "apos") out.push_back('\'');
            else if (entity.size() > 1 && entity[0] == '#') {
                // For "&#x41;", entity is "#x41", which is read as base 16 from "41" and gives 65,
                // the letter 'A'.
                const bool hex = entity[1] == 'x';
                const unsigned long code = std::stoul(entity.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10);
                // Only codes 1 to 127 are accepted because each reference becomes a single byte of
                // out.
                if (code == 0 || code > 0x7F)
                    Fail("character reference outside ASCII");
                out.push_back(static_cast<char>(code));
            } else
                Fail("unknown entity &" + entity + ";");
            i = end;
        }
        return out;
    }

    static std::string Trim(const std::string& text)
    {
        std::size_t begin = 0, end = text.size();
        while (begin < end && IsBlank(text[begin])) ++begin;
        while (end > begin && IsBlank(text[end - 1])) --end;
        return text.substr(begin, end - begin);
    }

    std::string Resolve(const Namespaces& scope, const std::string& prefix)
    {
        const auto it = scope.find(prefix);
        if (it != scope.end())
            return it->second;
        if (!prefix.empty())
            Fail("undeclared namespace prefix \"" + prefix + "\"");
        return {};
    }

    XmlElement Element(const Namespaces& outer)
    {
        Expect("<");
        const std::string qualified = Name();
        std::map<std::string, std::string> raw;
        for (;;) {
            // Remembering the offset before the blanks makes `a="1"b="2"` fail, because no blank
            // separates the two attributes.
            const std::size_t before = m_at;
            SkipBlanks();
            if (Peek("/>") || Peek(">"))
                break;
            if (m_at == before)
                Fail("no blank before an attribute");
            const std::string attribute = Name();
            SkipBlanks();
            Expect("=");
            SkipBlanks();
            if (m_at >= m_text.size() || (m_text[m_at] != '"' && m_text[m_at] != '\''))
                Fail("attribute value without quotes");
            const char quote = m_text[m_at++];
            const std::size_t close = m_text.find(quote, m_at);
            if (close == std::string::npos)
                Fail("unterminated attribute value");
            // Attributes are collected first so that xmlns declarations anywhere in the tag apply
            // before the tag's own prefix is resolved.
            if (!raw.emplace(attribute, Decode(m_text.substr(m_at, close - m_at))).second)
                Fail("attribute " + attribute + " given twice");
            m_at = close + 1;
        }

        // The copy keeps declarations local to this element and its descendants, so siblings and
        // the parent never see them.
        Namespaces scope = outer;
        XmlElement element;
        for (const auto& [attribute, value] : raw) {
            if (attribute == "xmlns")
                scope[""] = value;
            else if (attribute.compare(0, 6, "xmlns:") == 0)
                scope[attribute.substr(6)] = value;
            else
                element.attributes[attribute] = value;
        }
        const std::size_t colon = qualified.find(':');
        element.name = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
        // An unprefixed tag with no default declaration in scope gets an empty namespace; an
        // undeclared prefix fails.
        element.ns = Resolve(scope, colon == std::string::npos ? "" : qualified.substr(0, colon));

        if (Peek("/>")) {
            m_at += 2;
            return element;
        }
        Expect(">");
        std::string text;
        // Text pieces between children are joined, so "<a>x<b/>y</a>" gives "xy" as the text of a.
        for (;;) {
            const std::size_t next = m_text.find('<', m_at);
            if (next == std::string::npos)
                Fail("element <" + qualified + "> is not closed");
            text += Decode(m_text.substr(m_at, next - m_at));
            m_at = next;
            if (Peek("</")) {
                m_at += 2;
                // The end tag must repeat the prefix exactly as written, even if another prefix
                // maps to the same namespace.
                if (Name() != qualified)
                    Fail("element <" + qualified + "> closed by another name");
                SkipBlanks();
                Expect(">");
                break;
            }
            if (Peek("<!--"))
                SkipPast("-->");
            else if (Peek("<?"))
                SkipPast("?>");
            else if (Peek("<!"))
                Fail("CDATA, which a manifest does not use");
            else
                element.children.push_back(Element(scope));
        }
        // Only the two ends are trimmed, so blanks between the joined pieces stay.
        element.text = Trim(text);
        return element;
    }

    const std::string& m_text;
    // Offset of the next unread byte; every step advances it, and Fail reports it.
    std::size_t m_at = 0;
};

}  // namespace

XmlElement ParseXml(const std::string& text)
{
    return Parser(text).Document();
}

}  // namespace resource_check
