/*
 * Tests XmlOut, a streaming XML writer driven by start, attr, string, element and end calls, and
 * ApiNode, a tree that writes itself into such a writer. Lines end in CRLF and each depth indents
 * two spaces, but once an element has received text its children stay on that text's line. An
 * element with no content closes itself as "<e />", and text and attribute values are escaped
 * differently, with characters outside XML 1.0 removed. The last test feeds the output to xmllint,
 * guarded by DORV_NEEDS_TOOL, to check that it is well-formed and that the values read back
 * unchanged.
 */
#include "DorvCore/wire/XmlOut.h"
#include "DorvCore/wire/ApiNode.h"

#include "core/ProcessRun.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <string>

using namespace dorv;

TEST(XmlOut, NestsWithCrLfAndTwoBlankIndentKeepingTextOnItsLine) {
    XmlOut out;
    out.start("a");
    out.element("b", "1");
    out.start("c");
    // attr comes right after start, while the start tag is still open, so k lands inside the "<c"
    // tag.
    out.attr("k", "v");
    // Text keeps "</c>" on the same line; closing "a", which holds only child elements, puts
    // "</a>" on a new unindented line.
    out.string("x");
    out.end();
    out.end();
    EXPECT_EQ(out.text(), "<a>\r\n  <b>1</b>\r\n  <c k=\"v\">x</c>\r\n</a>");
}

TEST(XmlOut, EmptyElementsAndMixedContent) {
    struct Case {
        const char *name;
        // A plain function pointer is enough here because the lambdas capture nothing.
        void (*calls)(XmlOut &);
        const char *expected;
    };
    const Case cases[] = {
        {"empty value self-closes", [](XmlOut &o) { o.element("e", ""); }, "<e />"},
        {"empty string keeps both tags",
         [](XmlOut &o) {
             o.start("e");
             o.string("");
             o.end();
         },
         "<e></e>"},
        {"child of a text element stays on the line",
         [](XmlOut &o) {
             o.start("p");
             o.string("t");
             // Since "p" already holds text, the child starts on that same line with no break or
             // indent.
             o.start("q");
             o.end();
             o.end();
         },
         "<p>t<q /></p>"},
        {"second top-level element starts a new unindented line",
         [](XmlOut &o) {
             o.element("a", "1");
             o.element("b", "");
         },
         "<a>1</a>\r\n<b />"},
        {"end with nothing open changes nothing",
         [](XmlOut &o) {
             o.element("a", "");
             // The extra end finds no open element and is expected to leave the output unchanged.
             o.end();
         },
         "<a />"},
        {"deep indentation",
         [](XmlOut &o) {
             o.start("a");
             o.start("b");
             o.element("c", "");
             o.end();
             o.end();
         },
         "<a>\r\n  <b>\r\n    <c />\r\n  </b>\r\n</a>"},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh writer, so no depth or open tag carries over from one case to the
        // next.
        XmlOut out;
        c.calls(out);
        EXPECT_EQ(out.text(), c.expected) << c.name;
    }
}

// Each value is written once as element text and once as an attribute. In text, CR, LF and CRLF
// each become one CRLF. In an attribute, CR, LF and tab become character references so that a
// parser's attribute normalisation cannot turn them into spaces. The double quote is escaped only
// in attributes, because attribute values are delimited with double quotes, and the apostrophe is
// never escaped.
TEST(XmlOut, EscapesTextAndAttributesDifferently) {
    struct Case {
        std::string value;
        std::string text;
        std::string attribute;
    };
    const Case cases[] = {
        {"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd", "a&#xD;b&#xA;c&#xD;&#xA;d"},
        {"\t\"'", "\t\"'", "&#x9;&quot;'"},
        {"<&>", "&lt;&amp;&gt;", "&lt;&amp;&gt;"},
        // Characters XML 1.0 forbids vanish; astral characters stay.
        {"a\x01"
         "b\xEF\xBF\xBE"
         "c\xEF\xBF\xBF"
         "d\xF0\x9F\x98\x80",
         "abcd\xF0\x9F\x98\x80", "abcd\xF0\x9F\x98\x80"},
        // A dropped control character between CR and LF still gives one line break in text.
        {"x\r\x02\ny", "x\r\ny", "x&#xD;&#xA;y"},
        // Invalid UTF-8 becomes U+FFFD; an encoded surrogate is dropped.
        {"a\xFF"
         "b\xED\xA0\x80"
         "c",
         "a\xEF\xBF\xBD"
         "bc",
         "a\xEF\xBF\xBD"
         "bc"},
    };
    for (const auto &c : cases) {
        XmlOut text;
        text.element("e", c.value);
        EXPECT_EQ(text.text(), "<e>" + c.text + "</e>");
        XmlOut attribute;
        attribute.start("e");
        attribute.attr("k", c.value);
        attribute.end();
        // With no content added, the element that carries the attribute closes itself.
        EXPECT_EQ(attribute.text(), "<e k=\"" + c.attribute + "\" />");
    }
}

// ApiNode writes its attributes in insertion order and keeps duplicates, so "a" appears twice. It
// writes at the writer's current depth, which is why "root" is indented two spaces inside the
// outer element the caller opened.
TEST(ApiNode, WritesAttributesInOrderAndChildrenIndented) {
    ApiNode lone("n", {{"a", "1"}, {"a", "2"}});
    XmlOut single;
    lone.write(single);
    EXPECT_EQ(single.text(), "<n a=\"1\" a=\"2\" />");

    ApiNode root("root");
    root.attr("title", "A \"b\"\t");
    ApiNode layer("layer", {{"number", "1"}});
    layer.add(ApiNode("cell"));
    root.add(layer);
    root.add(ApiNode("column"));
    XmlOut out;
    out.start("vmix");
    root.write(out);
    out.element("version", "1");
    out.end();
    EXPECT_EQ(out.text(), "<vmix>\r\n  <root title=\"A &quot;b&quot;&#x9;\">\r\n    <layer number=\"1\">\r\n"
                          "      <cell />\r\n    </layer>\r\n    <column />\r\n  </root>\r\n"
                          "  <version>1</version>\r\n</vmix>");
}

// xmlChars removes each scalar that isXmlChar rejects, such as controls other than tab,
// surrogates, and U+FFFE and U+FFFF. It keeps tab, accented letters, astral characters and U+FFFD.
TEST(ApiNode, XmlCharsRemovesOnlyForbiddenScalars) {
    EXPECT_EQ(ApiNode::xmlChars("Ca\x08mera"), "Camera");
    EXPECT_EQ(ApiNode::xmlChars("Câmera 1\t\xF0\x9F\x98\x80"), "Câmera 1\t\xF0\x9F\x98\x80");
    // The explicit length keeps the embedded NUL; the const char* constructor would stop at it.
    EXPECT_EQ(ApiNode::xmlChars(std::string("a\0b\xEF\xBF\xBF", 6)), "ab");
    EXPECT_TRUE(ApiNode::isXmlChar(0x9));
    EXPECT_TRUE(ApiNode::isXmlChar(0x10000));
    EXPECT_TRUE(ApiNode::isXmlChar(0xFFFD));
    EXPECT_FALSE(ApiNode::isXmlChar(0x1F));
    EXPECT_FALSE(ApiNode::isXmlChar(0xD800));
    EXPECT_FALSE(ApiNode::isXmlChar(0xFFFE));
}

// The written document must be well-formed for an independent parser, and every escaped value must
// parse back to the original characters (attribute line breaks survive attribute normalisation).
TEST(XmlOut, OutputParsesWithXmllintAndValuesRoundTrip) {
    DORV_NEEDS_TOOL(test::haveProgram("xmllint"), "xmllint");
    // Covers every escaping path in one value: both quotes, markup characters, ampersand, tab,
    // lone CR, lone LF, CRLF and a forbidden control character.
    const std::string tricky = "a\"b'c<d>e&f\tg\rh\ni\r\nj\x01k";
    XmlOut out;
    out.start("state");
    out.start("input");
    out.attr("title", tricky);
    out.string("texto <com> \"aspas\" & tab\t");
    out.end();
    out.element("empty", "");
    out.start("mixed");
    out.string("t");
    out.element("inner", "x");
    out.end();
    out.end();

    // "-" makes xmllint read the document that runProcess passes on standard input.
    auto wellFormed = test::runProcess({"xmllint", "--noout", "-"}, out.text());
    EXPECT_EQ(wellFormed.exitCode, 0) << wellFormed.err;

    // xmllint ends what it prints with one line feed of its own.
    const auto printed = [](std::string text) {
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    };
    auto title = test::runProcess({"xmllint", "--xpath", "string(/state/input/@title)", "-"}, out.text());
    ASSERT_EQ(title.exitCode, 0) << title.err;
    // The parser reads CR and LF back separately, because the character references survive
    // attribute normalisation. The forbidden \x01 is already gone, which is why "j" is directly
    // followed by "k".
    EXPECT_EQ(printed(title.out), "a\"b'c<d>e&f\tg\rh\ni\r\njk");

    auto body = test::runProcess({"xmllint", "--xpath", "string(/state/input)", "-"}, out.text());
    ASSERT_EQ(body.exitCode, 0) << body.err;
    // The body holds the element's text content, so escaped markup, quotes, ampersand and tab all
    // come back unchanged.
    EXPECT_EQ(printed(body.out), "texto <com> \"aspas\" & tab\t");
}
