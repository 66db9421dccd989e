#pragma once
// A small forward-only XML text writer for the control API's state document.
//
// Output form: CR LF line breaks, two blanks of indentation per open element, empty elements as
// "<name />", text content kept on the line of its start tag, no XML declaration and no final line
// break. Characters that XML 1.0 does not allow are dropped from text and attribute values.
// Element and attribute names are written as given: callers pass fixed names, never user text.
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

class XmlOut {
public:
    // The writer takes over the storage its thread's previous writer left (emptied), so a document
    // written again and again (per request, per feedback tick) is written into one string that already
    // has room, instead of growing a new one through fresh memory each time.
    XmlOut();
    ~XmlOut();

    // The XML written so far.
    const std::string &text() const { return text_; }

    // Opens an element; its start tag stays open for attr() until content or a child follows.
    void start(std::string_view name);
    // Adds an attribute to the start tag just opened (call right after start()).
    void attr(std::string_view name, std::string_view value);
    // Writes text content into the innermost open element (an empty text still closes the start tag).
    void string(std::string_view value);
    // Closes the innermost open element; does nothing when none is open.
    void end();
    // start(name), string(value) when the value is not empty, end(): an empty value gives "<name />".
    void element(std::string_view name, std::string_view value);

private:
    struct Open {
        std::string name;
        bool children = false;
        bool content = false;
    };

    void breakLine(std::size_t depth);

    std::string text_;
    std::vector<Open> stack_;
    bool tagOpen_ = false;
};

namespace XmlEscape {
// Appends `value` escaped for text content (attribute = false) or for a quoted attribute value.
void append(std::string &out, std::string_view value, bool attribute);
} // namespace XmlEscape

} // namespace dorv
