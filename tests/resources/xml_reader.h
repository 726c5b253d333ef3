// A small, strict XML reader for the manifest: elements with their namespace
// (resolved from the xmlns declarations in scope), local name, attributes and
// text, children in document order. Enough for a manifest (no DTD, no CDATA,
// the five predefined entities and numeric character references); anything
// else, or a document that is not well-formed, is an error.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace resource_check {

struct XmlElement {
    std::string ns;    // namespace name (URI); empty for none
    std::string name;  // local name
    // Attributes by their name as written (xmlns declarations left out).
    std::map<std::string, std::string> attributes;
    std::string text;  // character data directly inside, blanks at both ends trimmed
    std::vector<XmlElement> children;

    // The children named `name` in namespace `ns`.
    std::vector<const XmlElement*> Children(const std::string& ns, const std::string& name) const;
    // The attribute's value; empty when it is absent.
    std::string Attribute(const std::string& name) const;
};

// The document element; throws std::runtime_error naming the offset of the
// first fault.
XmlElement ParseXml(const std::string& text);

}  // namespace resource_check
