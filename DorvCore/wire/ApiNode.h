#pragma once
// One element of the control API's state document, built as a tree and written through XmlOut.
// A node has a name, attributes in order (duplicates kept) and child nodes; it holds no text.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv {

class XmlOut;

struct ApiNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<ApiNode> children;

    ApiNode() = default;
    explicit ApiNode(std::string name, std::vector<std::pair<std::string, std::string>> attrs = {},
                     std::vector<ApiNode> children = {})
        : name(std::move(name)), attrs(std::move(attrs)), children(std::move(children)) {}

    void attr(std::string name, std::string value) { attrs.emplace_back(std::move(name), std::move(value)); }
    void add(ApiNode child) { children.push_back(std::move(child)); }

    // Writes the node and its subtree: a node without children is one self-closing tag.
    void write(XmlOut &out) const;

    // The text without the characters XML 1.0 does not allow (invalid UTF-8 becomes U+FFFD); the
    // text itself, moved back, when it has none.
    static std::string xmlChars(std::string text);
    // Tab, LF, CR, U+0020...U+D7FF, U+E000...U+FFFD and U+10000 and above.
    static bool isXmlChar(char32_t scalar);

    bool operator==(const ApiNode &) const = default;
};

} // namespace dorv
