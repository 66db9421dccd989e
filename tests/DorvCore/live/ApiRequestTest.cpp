/*
 * Checks the request-handling helpers of ApiRequest against tables of inputs, each helper on its
 * own with no shared state. parseHead splits an HTTP head and reports it as complete, incomplete,
 * malformed or tooLarge. parseQuery decodes a query string into a map with lower-cased keys.
 * LineSplitter cuts a byte stream into lines the same way however the stream is chunked.
 * splitCommand, hostAllowed, looksLikeHttp and basicPasswordMatches parse text commands, vet the
 * Host value, spot HTTP-shaped lines and check a Basic authorization header.
 */
#include "DorvCore/live/ApiRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace dorv;
using ApiRequest::HeadStatus;

TEST(ApiRequest, HeadSplitsRequestLineTargetAndHeaders) {
    const std::string bytes = "GET /API/?Function=Cut&Input=2 HTTP/1.1\r\nHost: 127.0.0.1:8088\r\n"
                              "sec-fetch-site:  none \r\n\r\nbody that is never read";
    // consumed ends just past the blank line that closes the head, so the body is left for the
    // caller.
    const auto result = ApiRequest::parseHead(bytes);
    ASSERT_EQ(result.status, HeadStatus::complete);
    EXPECT_EQ(result.consumed, bytes.find("body"));
    EXPECT_EQ(result.head.method, "GET");
    EXPECT_EQ(result.head.target, "/API/?Function=Cut&Input=2");
    EXPECT_EQ(result.head.path, "/API/");
    EXPECT_EQ(result.head.query, "Function=Cut&Input=2");
    // Header lookup ignores case, and the value comes back without the blanks around it, as the
    // doubled space and the trailing blank on sec-fetch-site show.
    EXPECT_EQ(result.head.header("HOST"), "127.0.0.1:8088");
    EXPECT_EQ(result.head.header("Sec-Fetch-Site"), "none");
    EXPECT_FALSE(result.head.header("Origin"));
}

TEST(ApiRequest, HeadStatusTable) {
    struct Case {
        std::string bytes;
        HeadStatus expected;
    };
    // A head that lacks its closing blank line is incomplete rather than malformed, so the caller
    // can wait for more bytes. The request line needs a method, a non-empty target without tabs,
    // and an HTTP/ version. Every header needs a colon straight after its name, and Host may
    // appear only once whatever its case.
    const std::vector<Case> cases = {
        {"GET /tally HTTP/1.1\r\n", HeadStatus::incomplete},
        {"", HeadStatus::incomplete},
        {"\r\n\r\n", HeadStatus::malformed},
        {"GET\r\n\r\n", HeadStatus::malformed},
        {"GET  HTTP/1.1\r\n\r\n", HeadStatus::malformed},
        {"GET /x\r\n\r\n", HeadStatus::malformed},
        {"GET /x FTP/1\r\n\r\n", HeadStatus::malformed},
        {"GET /x HTTP/1.1\r\nno colon here\r\n\r\n", HeadStatus::malformed},
        {"GET /a\tb HTTP/1.1\r\n\r\n", HeadStatus::malformed},
        {"OPTIONS * HTTP/1.1\r\n\r\n", HeadStatus::complete},
        // Two Host headers in either order, or a name with a blank before its colon: which host is meant
        // would depend on the reader.
        {"GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", HeadStatus::malformed},
        {"GET /x HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1\r\n\r\n", HeadStatus::malformed},
        {"GET /x HTTP/1.1\r\nhost: 127.0.0.1\r\nX: 1\r\nHOST: 127.0.0.1\r\n\r\n", HeadStatus::malformed},
        {"GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nHost : evil.example\r\n\r\n", HeadStatus::malformed},
        {"GET /x HTTP/1.1\r\nHost\t: evil.example\r\n\r\n", HeadStatus::malformed},
        {"GET /x HTTP/1.1\r\nX-Host: evil.example\r\nHost: 127.0.0.1\r\nX-Forwarded-Host: a\r\n\r\n",
         HeadStatus::complete},
        {"GET /x HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", HeadStatus::tooLarge},
        {"GET /x HTTP/1.1\r\nX: " + std::string(9000, 'a'), HeadStatus::tooLarge},
        // Exactly at the limit is still accepted; one byte more is not.
        {"GET /x HTTP/1.1\r\nX: " + std::string(8192 - 24, 'a') + "\r\n\r\n", HeadStatus::complete},
        {"GET /x HTTP/1.1\r\nX: " + std::string(8192 - 23, 'a') + "\r\n\r\n", HeadStatus::tooLarge},
    };
    // The fixed text around the filler is 24 bytes: the 17-byte request line, 3 for "X: " and the
    // final 4-byte CR LF CR LF. So 8192 - 24 filler bytes give a head of exactly 8192 bytes. A
    // head that grows past the limit is tooLarge even before it ends.
    for (const auto &c : cases)
        EXPECT_EQ(ApiRequest::parseHead(c.bytes).status, c.expected) << c.bytes.substr(0, 40);
}

TEST(ApiRequest, QueryDecodesJoinsAndSkips) {
    using Map = std::map<std::string, std::string>;
    // Keys are lower-cased, so Function and Input come back as function and input, while values
    // keep their case.
    EXPECT_EQ(ApiRequest::parseQuery("Function=Cut&Input=2"), (Map{{"function", "Cut"}, {"input", "2"}}));
    // The empty pair between && is skipped, %41 decodes to A and + becomes a space.
    EXPECT_EQ(ApiRequest::parseQuery("a=1&&b=%41+b"), (Map{{"a", "1"}, {"b", "A b"}}));
    // A pair with an empty key is dropped, and a key without = gets an empty value.
    EXPECT_EQ(ApiRequest::parseQuery("=x&k"), (Map{{"k", ""}}));
    // Repeated keys in any case are joined with a comma, in the order they appear.
    EXPECT_EQ(ApiRequest::parseQuery("Input=1&INPUT=2"), (Map{{"input", "1,2"}}));
    // A broken escape or bytes that are no UTF-8 keep the text, with "+" already a space.
    EXPECT_EQ(ApiRequest::parseQuery("v=50%+x&w=%FF&z=%4"), (Map{{"v", "50% x"}, {"w", "%FF"}, {"z", "%4"}}));
    // Escapes are decoded after the split at & and =, so encoded separators end up inside the
    // value.
    EXPECT_EQ(ApiRequest::parseQuery("Value=a%3Db%26c"), (Map{{"value", "a=b&c"}}));
    EXPECT_TRUE(ApiRequest::parseQuery("").empty());
}

TEST(ApiRequest, LinesSplitAtCrLfAndCrLfAcrossChunks) {
    // A lone CR, a lone LF and CR LF each end one line. The final X stays pending because no line
    // end follows it.
    const std::string stream = "TALLY\rXML\nQUIT\r\n\r\rX";
    std::vector<std::string> whole;
    ApiRequest::LineSplitter one;
    one.feed(stream, whole);
    // After QUIT the CR LF pair ends one line, and the two lone CRs that follow end two empty
    // lines, five lines in all.
    EXPECT_EQ(whole, (std::vector<std::string>{"TALLY", "XML", "QUIT", "", ""}));
    EXPECT_EQ(one.pendingSize(), 1u);

    // Every way of cutting the stream in two gives the same lines.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        // Some cuts put a CR at the end of the first chunk and its LF at the start of the second.
        // Those must still count as one line end, not as an extra empty line.
        ApiRequest::LineSplitter split;
        std::vector<std::string> lines;
        split.feed(stream.substr(0, cut), lines);
        split.feed(stream.substr(cut), lines);
        EXPECT_EQ(lines, whole) << "cut at " << cut;
    }
}

TEST(ApiRequest, OverlongLineIsDroppedUpToItsEnd) {
    struct Case {
        std::string stream;
        std::vector<std::string> lines;
    };
    // Lines of at most five bytes.
    const std::vector<Case> cases = {
        {"abcde\nhi\n", {"abcde", "hi"}},
        {"abcdef\nhi\n", {"hi"}},
        {"abcdefghijklmn FUNCTION Cut\r\nTALLY\r\n", {"TALLY"}},
        {"abcdefghi\r\n\nX\r", {"", "X"}},
        {"abcdefghi\rQUIT\n", {"QUIT"}},
        {"abcdefghi", {}},
        {"hi\nabcdefghi", {"hi"}},
    };
    for (const auto &c : cases) {
        // Every way of cutting the stream in two gives the same lines.
        for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
            // With a limit of 5 bytes, a longer line is dropped whole up to and including its line
            // end, CR LF counted as one. Lines after it are kept, and the pending buffer never
            // grows beyond the limit.
            ApiRequest::LineSplitter splitter(5);
            std::vector<std::string> lines;
            splitter.feed(std::string_view(c.stream).substr(0, cut), lines);
            splitter.feed(std::string_view(c.stream).substr(cut), lines);
            EXPECT_EQ(lines, c.lines) << c.stream << " cut at " << cut;
            EXPECT_LE(splitter.pendingSize(), 5u);
        }
    }
    // What follows a dropped line's end is collected again.
    ApiRequest::LineSplitter splitter(5);
    std::vector<std::string> lines;
    splitter.feed("abcdefghi", lines);
    splitter.feed(std::string(100, 'x'), lines);
    splitter.feed("\nTALLY", lines);
    // The 100 x's still belong to the dropped line. TALLY after the newline is the first text
    // kept, and it is emitted only once its own newline arrives.
    EXPECT_TRUE(lines.empty());
    splitter.feed("\n", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"TALLY"}));
}

TEST(ApiRequest, CommandSplitTable) {
    struct Case {
        std::string line, verb, argument, name, query;
    };
    // The verb is trimmed and upper-cased. Blanks around the line are trimmed, including the
    // non-ASCII ones in the subscribe row. The argument keeps its inner blanks. functionName is
    // its first word, and functionQuery is what follows the single blank after that word, so extra
    // blanks stay at its start.
    const std::vector<Case> cases = {
        {"  tally \t", "TALLY", "", "", ""},
        {"FUNCTION Cut Input=2", "FUNCTION", "Cut Input=2", "Cut", "Input=2"},
        {"function  SetVolume   Input=1&Value=50 ", "FUNCTION", "SetVolume   Input=1&Value=50", "SetVolume",
         "  Input=1&Value=50"},
        {"XMLTEXT vmix/inputs/input[1]/@title", "XMLTEXT", "vmix/inputs/input[1]/@title", "vmix/inputs/input[1]/@title",
         ""},
        {"\xC2\xA0subscribe tally\xE3\x80\x80", "SUBSCRIBE", "tally", "tally", ""},
        {"", "", "", "", ""},
        {"ACTS Input 3", "ACTS", "Input 3", "Input", "3"},
    };
    for (const auto &c : cases) {
        // Every verb, not only FUNCTION, gets functionName and functionQuery filled from its
        // argument, as the XMLTEXT and ACTS rows show.
        const auto command = ApiRequest::splitCommand(c.line);
        EXPECT_EQ(command.verb, c.verb) << c.line;
        EXPECT_EQ(command.argument, c.argument) << c.line;
        EXPECT_EQ(command.functionName, c.name) << c.line;
        EXPECT_EQ(command.functionQuery, c.query) << c.line;
    }
}

TEST(ApiRequest, HostMustNameThisComputer) {
    struct Case {
        std::optional<std::string> host;
        bool allowed;
    };
    // A missing Host is allowed. Otherwise the host must be localhost, any 127.x.x.x address, IPv6
    // loopback in any spelling, this computer's name with or without .local, or one of its own
    // addresses. Names are compared without regard to case, and an optional port must be digits
    // and not empty.
    const std::vector<Case> cases = {
        {std::nullopt, true},
        {"127.0.0.1", true},
        {"127.0.0.1:8088", true},
        {"127.8.9.10", true},
        {"192.168.0.20:80", true}, // this computer's own address
        {"LOCALHOST:8088", true},
        {"studio-pc", true},
        {"Studio-PC.local:8088", true},
        {"[::1]:8088", true},
        {"[::1]", true},
        {"[0:0:0:0:0:0:0:1]", true},
        {"[0::0001]:80", true},
        {"192.168.0.21", false}, // another computer of the same network
        {"10.0.0.1:8088", false},
        {"0.0.0.0:8088", false},
        {"[::]", false},
        {"[::2]", false},
        {"[fe80::1]", false},
        {"[::ffff:127.0.0.1]", false},
        {"other-pc.local", false},
        {"evil.example.org", false},
        {"studio-pc.example.org", false},
        {"127.0.0.1.nip.io", false},
        {"256.1.1.1", false},
        {"1.2.3", false},
        {"localhost:", false},
        {"localhost:80x", false},
        {"[::1", false},
        {"[evil]", false},
        {"", false},
    };
    const std::vector<std::uint32_t> own = {0xC0A80014u}; // 192.168.0.20
    for (const auto &c : cases)
        EXPECT_EQ(ApiRequest::hostAllowed(c.host, "studio-pc", own), c.allowed) << c.host.value_or("(none)");
    // With an empty computer name, the bare suffix .local must not pass as an empty name plus
    // .local.
    EXPECT_FALSE(ApiRequest::hostAllowed(std::string(".local"), "", own));
}

TEST(ApiRequest, HttpShapedLinesAreRecognised) {
    struct Case {
        std::string line;
        bool http;
    };
    // A line counts as HTTP when it is a request line with a non-empty target and a last token
    // starting with HTTP/, or when a header name begins the line and is followed directly by a
    // colon. Command lines that carry HTTP/ or colons inside their values do not match.
    const std::vector<Case> cases = {
        {"POST / HTTP/1.1", true},
        {"GET /api/?Function=Cut HTTP/1.0", true},
        {"OPTIONS * HTTP/2", true},
        {"Host: 127.0.0.1:8099", true},
        {"Origin: http://example.org", true},
        {"content-type:text/plain", true},
        {"Sec-Fetch-Mode: no-cors", true},
        {"X-Anything:", true},
        {"TALLY", false},
        {"SUBSCRIBE TALLY", false},
        {"FUNCTION Cut Input=2", false},
        {"FUNCTION SetText Input=1&SelectedName=a&Value=Hora: 10:00", false},
        {"FUNCTION SetText Value=HTTP/1.1", false},
        {"FUNCTION SetText Value=x HTTP/1.1 y", false},
        {"XMLTEXT vmix/inputs/input[@title='a:b']/@state", false},
        {"GET / HTTPS/1.1", false},
        {"GET  HTTP/1.1", false},
        {" Host: x", false},
        {":colon first", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApiRequest::looksLikeHttp(c.line), c.http) << c.line;
}

TEST(ApiRequest, BasicPasswordTable) {
    struct Case {
        std::optional<std::string> authorization;
        bool matches;
    };
    // "operador:s3nha:x" and "qualquer:s3nha:x" carry the password "s3nha:x".
    const std::vector<Case> cases = {
        {"Basic b3BlcmFkb3I6czNuaGE6eA==", true},
        {"basic   cXVhbHF1ZXI6czNuaGE6eA", true},  // padding left out
        {"Basic OnMzbmhhOng=", true},              // no user name
        {"Basic b3BlcmFkb3I6czNuaGE=", false},     // "operador:s3nha"
        {"Basic b3BlcmFkb3I6czNuaGE6eHg=", false}, // "operador:s3nha:xx"
        {"Basic czNuaGE6eA==", false},             // "s3nha:x": the password is after the first colon
        {"Basic b3BlcmFkb3I=", false},             // no colon at all
        {"Basic !!!!", false},
        {"Bearer b3BlcmFkb3I6czNuaGE6eA==", false},
        {"", false},
        {std::nullopt, false},
    };
    // Only the password is compared. The scheme word ignores case and may be followed by any run
    // of blanks, and missing Base64 padding is tolerated. The decoded text is split at its first
    // colon, so the password itself may hold colons, while text with no colon fails.
    for (const auto &c : cases)
        EXPECT_EQ(ApiRequest::basicPasswordMatches(c.authorization, "s3nha:x"), c.matches)
            << c.authorization.value_or("(none)");
}
