/*
 * Builds an indented XML document in one string and reuses a per-thread buffer between writers.
 * Calls must nest: start leaves its tag open for attr, the next start or string closes it with
 * '>', and end either self-closes it or writes the end tag. A stack records whether each open
 * element has child elements or text, and this decides the line breaks. XmlEscape::append escapes
 * text and attribute values as they are written.
 */
#include "DorvCore/wire/XmlOut.h"

#include "DorvCore/wire/Utf8Scan.h"

#include <array>

namespace dorv {

namespace {

// Bytes written as they are in text and in attribute values: printable ASCII without markup characters.
constexpr std::array<bool, 256> plainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c <= 0x7E; ++c)
        plain[std::size_t(c)] = c != '&' && c != '<' && c != '>' && c != '"';
    return plain;
}();

// The storage of the last document written on this thread, waiting for the next writer. A writer that
// outlives it (one destroyed during the thread's exit) keeps its own storage.
constexpr std::size_t keptCapacity = std::size_t(8) << 20;
thread_local bool spareGone = false; // no destructor: readable until the thread ends
struct Spare {
    std::string text;
    ~Spare() { spareGone = true; }
};
thread_local Spare spare;

} // namespace

// Takes over the kept buffer's capacity; after the spare is destroyed at thread exit, the writer
// starts with its own empty string.
XmlOut::XmlOut() {
    if (!spareGone) {
        text_ = std::move(spare.text);
        text_.clear();
    }
}

XmlOut::~XmlOut() {
    // The buffer is kept only when it is larger than the current spare and at most 8 MiB, so one
    // huge document does not stay allocated for the thread's life.
    if (!spareGone && text_.capacity() > spare.text.capacity() && text_.capacity() <= keptCapacity)
        spare.text = std::move(text_);
}

void XmlOut::breakLine(std::size_t depth) {
    text_ += "\r\n";
    text_.append(2 * depth, ' ');
}

void XmlOut::start(std::string_view name) {
    if (tagOpen_)
        text_ += '>';
    bool enclosingHasText = false;
    if (!stack_.empty()) {
        enclosingHasText = stack_.back().content;
        stack_.back().children = true;
    }
    // Every element after the first starts a new line, indented two spaces per open ancestor,
    // unless its parent holds text. Example: start a, start b, end, end gives "<a>\r\n  <b
    // />\r\n</a>".
    if (!text_.empty() && !enclosingHasText)
        breakLine(stack_.size());
    text_ += '<';
    text_ += name;
    stack_.push_back(Open{std::string(name)});
    tagOpen_ = true;
}

// attr is meaningful only while start's tag is still open; after that it would write into the
// element's content.
void XmlOut::attr(std::string_view name, std::string_view value) {
    text_ += ' ';
    text_ += name;
    text_ += "=\"";
    XmlEscape::append(text_, value, true);
    text_ += '"';
}

void XmlOut::string(std::string_view value) {
    if (tagOpen_) {
        text_ += '>';
        tagOpen_ = false;
    }
    if (!stack_.empty())
        stack_.back().content = true;
    XmlEscape::append(text_, value, false);
}

void XmlOut::end() {
    if (stack_.empty())
        return;
    Open closing = std::move(stack_.back());
    stack_.pop_back();
    if (tagOpen_) {
        text_ += " />";
        tagOpen_ = false;
        return;
    }
    // An end tag gets its own line only after child elements without text, at the indentation of
    // its start tag.
    if (closing.children && !closing.content)
        breakLine(stack_.size());
    text_ += "</";
    text_ += closing.name;
    text_ += '>';
}

void XmlOut::element(std::string_view name, std::string_view value) {
    start(name);
    // An empty value never closes the tag, so the element comes out self-closed.
    if (!value.empty())
        string(value);
    end();
}

namespace XmlEscape {

void append(std::string &out, std::string_view value, bool attribute) {
    bool afterCr = false;
    std::size_t index = 0;
    while (index < value.size()) {
        // Printable ASCII without markup characters is copied as one run.
        std::size_t run = index;
        while (run < value.size() && plainBytes[static_cast<unsigned char>(value[run])])
            ++run;
        if (run > index) {
            out.append(value.data() + index, run - index);
            index = run;
            afterCr = false;
            continue;
        }
        const char32_t scalar = Utf8Scan::next(value, index);
        switch (scalar) {
        case U'&':
            out += "&amp;";
            break;
        case U'<':
            out += "&lt;";
            break;
        case U'>':
            out += "&gt;";
            break;
        case U'"':
            out += attribute ? "&quot;" : "\"";
            break;
        // In attributes, tab, CR and LF are written as references so that attribute-value
        // normalization keeps them; in text, CR becomes CRLF and sets afterCr so that a following
        // LF is not doubled.
        case U'\t':
            out += attribute ? "&#x9;" : "\t";
            break;
        case U'\r':
            out += attribute ? "&#xD;" : "\r\n";
            afterCr = true;
            // continue skips the reset at the bottom of the loop, so afterCr stays set for the
            // next scalar.
            continue;
        case U'\n':
            if (attribute)
                out += "&#xA;";
            else if (!afterCr)
                out += "\r\n";
            break;
        default:
            if (scalar < 0x20 || (scalar >= 0xD800 && scalar <= 0xDFFF) || scalar == 0xFFFE || scalar == 0xFFFF)
                continue; // dropped; the CR flag survives it
            Utf8Scan::append(out, scalar);
            break;
        }
        afterCr = false;
    }
}

} // namespace XmlEscape

} // namespace dorv
