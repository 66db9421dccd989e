#pragma once
// Pure parsers for the control API's wire forms: the HTTP request head, the query text, the TCP
// line protocol's line splitter and its command split. No sockets, no threads, no locale.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv::ApiRequest {

// Request line and headers together may not exceed this many bytes (the blank line included).
inline constexpr std::size_t kHeadLimit = 8192;
// A TCP line longer than this is thrown away, up to its end.
inline constexpr std::size_t kLineLimit = 1048576;

struct Head {
    std::string method;
    std::string target;
    std::string path;  // the target up to its first "?"
    std::string query; // the rest after the first "?", empty when there is none
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (ASCII letter case ignored), its value trimmed.
    std::optional<std::string> header(std::string_view name) const;
};

enum class HeadStatus {
    incomplete, // more bytes are needed
    complete,
    tooLarge,  // no blank line within kHeadLimit bytes
    malformed, // the request line is not "method SP target SP version", a header line is not
               // "name: value" (no blank in the name), or Host comes more than once
};

struct HeadResult {
    HeadStatus status = HeadStatus::incomplete;
    Head head;
    std::size_t consumed = 0; // bytes of the head, blank line included, when complete
};

// Parses the head out of the bytes received so far. Bytes after the blank line are not looked at.
HeadResult parseHead(std::string_view bytes);

// Query text to parameters: pieces split at "&", each at its first "=", "+" as space, then percent
// decoding (a piece that does not decode keeps its text); keys lower-cased (ASCII), empty keys
// skipped, a repeated key joins its values with ",".
std::map<std::string, std::string> parseQuery(std::string_view query);

// Splits a byte stream into lines at CR, LF or CR LF; a CR LF split across two feeds counts once.
// A line that grows beyond kLineLimit bytes is dropped whole: its bytes up to the next line end are
// thrown away, and collection starts again after that line end.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t limit = kLineLimit) : limit_(limit) {}
    // Appends the finished lines (raw bytes) of this chunk to `lines`.
    void feed(std::string_view chunk, std::vector<std::string> &lines);
    std::size_t pendingSize() const { return pending_.size(); }

private:
    std::size_t limit_;
    std::string pending_;
    bool lastWasCr_ = false;
    bool dropping_ = false; // within a line that went over the limit
};

// One TCP command line: trimmed of horizontal blanks; the verb up to the first space, upper-cased;
// the argument after it, trimmed. For FUNCTION the argument splits at its first space into the
// function name and the query text.
struct Command {
    std::string verb;
    std::string argument;
    std::string functionName;
    std::string functionQuery;
};
Command splitCommand(std::string_view line);

// Horizontal blanks at both ends removed: space, tab and the Unicode space separators (UTF-8).
std::string trimBlanks(std::string_view text);

} // namespace dorv::ApiRequest

namespace dorv::ApiRequest {

// Whether a request's Host header names this computer: no header, "localhost", a loopback literal
// (127.x.x.x, [::1]), one of `ownAddresses` (this computer's IPv4 addresses, host byte order) written
// as a dotted quad, or the computer's name (also with ".local"), each with an optional port; letter
// case ignored. Any other name may be a web page's rebound DNS name, and another address is not this
// computer (0.0.0.0 included): both are refused.
bool hostAllowed(const std::optional<std::string> &host, std::string_view machineName,
                 const std::vector<std::uint32_t> &ownAddresses);

// Whether a TCP line is part of an HTTP request that a web page made to the line protocol's port: a
// request line ("METHOD target HTTP/x") or a header line ("Name: value"). Real clients send neither.
bool looksLikeHttp(std::string_view line);

// Whether an Authorization header carries HTTP Basic credentials whose password is `password` (the
// user name is not looked at). Compared in time that does not depend on where the texts differ.
bool basicPasswordMatches(const std::optional<std::string> &authorization, std::string_view password);

} // namespace dorv::ApiRequest
