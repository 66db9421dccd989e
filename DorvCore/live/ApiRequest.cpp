/*
 * Parses and checks what arrives at the live API: an HTTP request head and its query, command
 * lines, the Host header and Basic authorization. parseHead cuts the head at its first blank line
 * and reports how many bytes it used. parseQuery decodes the query into lowercased keys.
 * LineSplitter buffers bytes across feeds into lines, which splitCommand breaks into verb,
 * argument and function parts, and looksLikeHttp tells an HTTP line from a command. hostAllowed
 * and basicPasswordMatches judge header values taken through Head::header, whose name match
 * ignores ASCII case.
 */
#include "DorvCore/live/ApiRequest.h"

#include "DorvCore/util/HexDigit.h"
#include "DorvCore/util/TextTrim.h"
#include "DorvCore/wire/Utf8Scan.h"

#include <algorithm>

namespace dorv::ApiRequest {

namespace {

char lowerAscii(char c) {
    // Only A to Z are folded; every other byte, UTF-8 bytes included, must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// Percent decoding; fails on a broken escape or on bytes that are not UTF-8.
std::optional<std::string> percentDecode(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // An escape needs two more characters, so a lone "%" or a "%4" at the end fails the whole
        // decode.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Example: "%41" gives 4 * 16 + 1 = 65, the byte 'A'.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // The check runs on the whole result, so a lone "%FF" fails even though its escape is well
    // formed.
    if (!Utf8Scan::isValid(out))
        return std::nullopt;
    return out;
}

std::string decodeComponent(std::string_view raw) {
    std::string spaced(raw);
    // Pluses become spaces before percent decoding, so "%2B" still yields a literal plus.
    for (char &c : spaced)
        if (c == '+')
            c = ' ';
    if (auto decoded = percentDecode(spaced))
        return std::move(*decoded);
    // When decoding fails, the text is kept with only its pluses turned to spaces: "50%" stays
    // "50%".
    return spaced;
}

// Length of the UTF-8 blank at the front (0 when none).
std::size_t blankAtFront(std::string_view text) {
    if (text.empty())
        return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text[0] == ' ' || text[0] == '\t')
        return 1;
    if (text.size() >= 2 && b(0) == 0xC2 && b(1) == 0xA0)
        return 2;
    if (text.size() >= 3) {
        if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) // U+1680
            return 3;
        if (b(0) == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xAF)) // U+2000..200A, 202F
            return 3;
        if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) // U+205F
            return 3;
        if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) // U+3000
            return 3;
    }
    return 0;
}

std::size_t blankAtBack(std::string_view text) {
    // Tries the last one, two and three bytes in turn and takes a length only when that whole
    // suffix is one blank, so the final byte of a multi-byte character is never taken on its own.
    for (std::size_t len : {1u, 2u, 3u})
        if (text.size() >= len && blankAtFront(text.substr(text.size() - len)) == len)
            return len;
    return 0;
}

} // namespace

std::optional<std::string> Head::header(std::string_view name) const {
    // A linear scan in arrival order, so with repeated headers the first one wins.
    for (const auto &[key, value] : headers)
        if (sameAscii(key, name))
            return value;
    return std::nullopt;
}

HeadResult parseHead(std::string_view bytes) {
    HeadResult result;
    const std::size_t end = bytes.find("\r\n\r\n");
    // With no blank line yet, the head is "incomplete" while the buffer is shorter than
    // kHeadLimit. A buffer that reaches the limit without one, or a head whose end lies past the
    // limit, is "tooLarge".
    if (end == std::string_view::npos || end + 4 > kHeadLimit) {
        result.status =
            bytes.size() >= kHeadLimit || end != std::string_view::npos ? HeadStatus::tooLarge : HeadStatus::incomplete;
        return result;
    }
    // consumed includes the closing CRLF CRLF, so a body, if any, starts at that offset.
    result.consumed = end + 4;
    std::string_view rest = bytes.substr(0, end);
    const std::size_t lineEnd = rest.find("\r\n");
    const std::string_view line = rest.substr(0, lineEnd);
    rest = lineEnd == std::string_view::npos ? std::string_view{} : rest.substr(lineEnd + 2);

    // method SP target SP version, each piece non-empty and free of controls.
    const std::size_t sp1 = line.find(' ');
    // sp2 stays npos when there is no first space, so one check below catches both missing spaces.
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    const auto clean = [](std::string_view piece) {
        if (piece.empty())
            return false;
        for (char c : piece)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
                return false;
        return true;
    };
    if (sp2 == std::string_view::npos) {
        result.status = HeadStatus::malformed;
        return result;
    }
    Head &head = result.head;
    head.method = std::string(line.substr(0, sp1));
    head.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    const std::string_view version = line.substr(sp2 + 1);
    // A third space leaves a space inside the version, which fails: "GET /a b HTTP/1.1" is
    // malformed.
    if (!clean(head.method) || !clean(head.target) || version.substr(0, 5) != "HTTP/" || !clean(version)) {
        result.status = HeadStatus::malformed;
        return result;
    }
    const std::size_t question = head.target.find('?');
    // The query leaves out the "?": "/run?x=1" gives path "/run" and query "x=1". Without a "?",
    // the path is the whole target.
    head.path = head.target.substr(0, question);
    head.query = question == std::string::npos ? std::string{} : head.target.substr(question + 1);

    while (!rest.empty()) {
        const std::size_t next = rest.find("\r\n");
        const std::string_view field = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 2);
        // Only the first colon splits, so a value such as "a:80" in "Host: a:80" keeps its own
        // colon.
        const std::size_t colon = field.find(':');
        // A name with a blank before its colon would be read as another header than the one meant.
        if (colon == std::string_view::npos || colon == 0 ||
            field.substr(0, colon).find_first_of(" \t") != std::string_view::npos) {
            result.status = HeadStatus::malformed;
            return result;
        }
        // Values are trimmed of ASCII blanks. Names keep their case as sent, and repeated headers
        // are all kept in order.
        head.headers.emplace_back(std::string(field.substr(0, colon)),
                                  std::string(TextTrim::ascii(field.substr(colon + 1), TextTrim::asciiBlanks)));
    }
    // Which host is meant must not depend on which of two Host headers a reader takes.
    if (std::count_if(head.headers.begin(), head.headers.end(),
                      [](const auto &header) { return sameAscii(header.first, "Host"); }) > 1) {
        result.status = HeadStatus::malformed;
        return result;
    }
    result.status = HeadStatus::complete;
    return result;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
    std::map<std::string, std::string> params;
    // Pieces are split at every "&", and empty pieces such as the one in "a=1&&b=2" are skipped.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (piece.empty())
            continue;
        const std::size_t eq = piece.find('=');
        // Keys are decoded before they are lowercased, so "Name", "NAME" and "%4Eame" all land on
        // "name".
        const std::string key = TextTrim::asciiLowercased(decodeComponent(piece.substr(0, eq)));
        // A piece with no "=" gives its key an empty value.
        const std::string value = eq == std::string_view::npos ? std::string{} : decodeComponent(piece.substr(eq + 1));
        if (key.empty())
            continue;
        auto found = params.find(key);
        if (found == params.end())
            params.emplace(key, value);
        else
            found->second += "," + value;
    }
    return params;
}

void LineSplitter::feed(std::string_view chunk, std::vector<std::string> &lines) {
    for (char c : chunk) {
        // A CR ends a line, and so does an LF unless it directly follows a CR. So CR, LF and CRLF
        // each end exactly one line, and "\r\n\r\n" gives two empty lines.
        if (c == '\r' || (c == '\n' && !lastWasCr_)) {
            // An overlong line ends here and gives nothing: no part of it is a command.
            if (!dropping_)
                lines.push_back(std::move(pending_));
            // Clearing after the move puts pending_ back in a known empty state.
            pending_.clear();
            dropping_ = false;
            // Kept across calls, so the LF of a CRLF that arrives in the next chunk is swallowed
            // instead of ending an extra empty line.
            lastWasCr_ = c == '\r';
            continue;
        }
        if (c == '\n') {
            lastWasCr_ = false;
            continue;
        }
        lastWasCr_ = false;
        if (dropping_)
            continue;
        // A line may hold exactly limit_ bytes. One more byte discards it, and everything up to
        // the next line end is dropped too. An unfinished line waits in pending_ for the next
        // feed.
        if (pending_.size() >= limit_) {
            pending_.clear();
            dropping_ = true;
            continue;
        }
        pending_.push_back(c);
    }
}

std::string trimBlanks(std::string_view text) {
    // Strips blanks from the front until none is left, then from the back; a text of only blanks
    // gives "".
    for (std::size_t n; (n = blankAtFront(text)) > 0;)
        text.remove_prefix(n);
    for (std::size_t n; (n = blankAtBack(text)) > 0;)
        text.remove_suffix(n);
    return std::string(text);
}

Command splitCommand(std::string_view line) {
    Command command;
    const std::string trimmed = trimBlanks(line);
    const std::size_t space = trimmed.find(' ');
    // The verb runs to the first ASCII space only, so a tab leaves verb and argument joined.
    command.verb = trimmed.substr(0, space);
    // ASCII letters only: "  run  foo a=1 " gives verb "RUN", argument "foo a=1", function name
    // "foo" and function query "a=1".
    for (char &c : command.verb)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (space != std::string::npos)
        command.argument = trimBlanks(std::string_view(trimmed).substr(space + 1));
    const std::size_t nameEnd = command.argument.find(' ');
    command.functionName = command.argument.substr(0, nameEnd);
    // Without a second word the function query is empty and the function name is the whole
    // argument.
    command.functionQuery = nameEnd == std::string::npos ? std::string{} : command.argument.substr(nameEnd + 1);
    return command;
}

} // namespace dorv::ApiRequest

namespace dorv::ApiRequest {

namespace {

// A dotted quad of decimal parts ("192.168.0.20"), host byte order.
std::optional<std::uint32_t> ipv4Literal(std::string_view text) {
    std::uint32_t address = 0;
    int parts = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        // Each part takes at most three digits, so "0256" fails on length and "256" on value; a
        // leading zero as in "010" reads as 10.
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + (text[digits] - '0');
            if (++digits > 3)
                return std::nullopt;
        }
        if (digits == 0 || value > 255)
            return std::nullopt;
        address = (address << 8) | std::uint32_t(value);
        ++parts;
        text.remove_prefix(digits);
        if (text.empty())
            return parts == 4 ? std::optional<std::uint32_t>(address) : std::nullopt;
        // A fifth part, or anything but a dot after a part, rejects the text. A trailing dot
        // leaves an empty part and fails too.
        if (text.front() != '.' || parts == 4)
            return std::nullopt;
        text.remove_prefix(1);
    }
}

// Splits "a:b:c" into 16-bit groups of one to four hex digits; none when a group is not one.
std::optional<std::vector<unsigned>> hexGroups(std::string_view text) {
    std::vector<unsigned> groups;
    // An empty side of "::" means no groups, not a failure.
    if (text.empty())
        return groups;
    while (true) {
        const std::size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        // An empty group, such as a second "::" or a lone leading or trailing colon produces,
        // rejects the whole text.
        if (group.empty() || group.size() > 4)
            return std::nullopt;
        unsigned value = 0;
        for (char c : group) {
            if (hexDigitValue(c) < 0)
                return std::nullopt;
            value = value * 16 + unsigned(hexDigitValue(c));
        }
        groups.push_back(value);
        if (colon == std::string_view::npos)
            return groups;
        text.remove_prefix(colon + 1);
    }
}

// "::1" in any of its spellings ("0:0::1", "::0001", "0:0:0:0:0:0:0:1").
bool isIpv6Loopback(std::string_view text) {
    const std::size_t gap = text.find("::");
    std::vector<unsigned> groups;
    if (gap == std::string_view::npos) {
        const auto all = hexGroups(text);
        if (!all || all->size() != 8)
            return false;
        groups = *all;
    } else {
        const auto left = hexGroups(text.substr(0, gap));
        const auto right = hexGroups(text.substr(gap + 2));
        // "::" stands for at least one zero group, so the written groups may number seven at most.
        if (!left || !right || left->size() + right->size() > 7)
            return false;
        groups = *left;
        // Zeros fill the gap: "::1" has no left groups and one right group, which gives seven
        // zeros and then 1.
        groups.resize(8 - right->size(), 0);
        groups.insert(groups.end(), right->begin(), right->end());
    }
    for (std::size_t i = 0; i < 7; ++i)
        if (groups[i] != 0)
            return false;
    return groups[7] == 1;
}

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Base64 with or without padding; none for any other character or a broken length.
std::optional<std::string> base64Decode(std::string_view text) {
    // Padding is stripped first, so any number of trailing "=" is accepted, and so is none.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // One leftover character cannot carry a whole byte. Two or three leftover characters give one
    // or two bytes, and each full four characters give three bytes.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            return std::nullopt;
        bits = (bits << 6) | std::uint32_t(value);
        if ((count += 6) >= 8) {
            count -= 8;
            // bits grows to the left and wraps in 32 bits, but only the byte just above the
            // `count` unread bits is taken, so the lost high bits never matter.
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

} // namespace

bool hostAllowed(const std::optional<std::string> &header, std::string_view machineName,
                 const std::vector<std::uint32_t> &ownAddresses) {
    // A request without a Host header is allowed.
    if (!header)
        return true;
    std::string_view host = *header;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        const std::string_view after = host.substr(close + 1);
        // After the bracket there may be nothing, or a colon and at least one digit: "[::1]:8080"
        // passes, while "[::1]x" and "[::1]:" fail.
        if (!after.empty() && (after.front() != ':' || after.size() == 1 ||
                               after.substr(1).find_first_not_of("0123456789") != std::string_view::npos))
            return false;
        // The server listens on IPv4: the only IPv6 name that reaches it is the loopback.
        return isIpv6Loopback(host.substr(1, close - 1));
    }
    // The last colon starts the port, so "pc:8080" checks the name "pc".
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        host = host.substr(0, colon);
    }
    if (host.empty())
        return false;
    if (const auto address = ipv4Literal(host))
        return (*address >> 24) == 127 ||
               std::find(ownAddresses.begin(), ownAddresses.end(), *address) != ownAddresses.end();
    if (sameAscii(host, "localhost"))
        return true;
    // With no machine name, only numeric hosts and localhost pass.
    if (machineName.empty())
        return false;
    if (sameAscii(host, machineName))
        return true;
    // The machine name may also be followed by ".local", in any ASCII case: "Studio.LOCAL" passes
    // for a machine named "studio".
    return host.size() == machineName.size() + 6 && sameAscii(host.substr(0, machineName.size()), machineName) &&
           sameAscii(host.substr(machineName.size()), ".local");
}

bool looksLikeHttp(std::string_view line) {
    // A header: a field name of token characters directly followed by its colon.
    std::size_t name = 0;
    // A name of token characters followed at once by a colon, as in "Content-Type:", counts as a
    // header line.
    while (name < line.size() && isTokenChar(line[name]))
        ++name;
    if (name > 0 && name < line.size() && line[name] == ':')
        return true;
    // A request line: exactly a method, a target and a version such as "HTTP/1.1".
    if (name == 0 || name >= line.size() || line[name] != ' ')
        return false;
    const std::size_t last = line.find(' ', name + 1);
    // Method and target must be non-empty, with exactly two spaces: "GET / HTTP/1.1" passes, and
    // "GET  / HTTP/1.1" fails.
    if (last == std::string_view::npos || last == name + 1 || line.find(' ', last + 1) != std::string_view::npos)
        return false;
    const std::string_view version = line.substr(last + 1);
    return version.size() >= 6 && version.substr(0, 5) == "HTTP/" && version[5] >= '0' && version[5] <= '9';
}

bool basicPasswordMatches(const std::optional<std::string> &authorization, std::string_view password) {
    if (!authorization)
        return false;
    std::string_view value = TextTrim::ascii(*authorization, TextTrim::asciiBlanks);
    // The scheme word is matched regardless of case, so "BASIC " and "basic " both pass.
    if (value.size() < 6 || !sameAscii(value.substr(0, 6), "basic "))
        return false;
    const auto decoded = base64Decode(TextTrim::ascii(value.substr(6), TextTrim::asciiBlanks));
    if (!decoded)
        return false;
    // The user name before the first colon is not checked, and only the text after it is compared,
    // so the password itself may contain colons.
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos)
        return false;
    const std::string_view given = std::string_view(*decoded).substr(colon + 1);
    // Every byte of the longer text is looked at, whatever differs first.
    const std::size_t length = std::max(given.size(), password.size());
    // A length difference counts as a mismatch from the start. Otherwise the zero padding below
    // would let "ab" match a password "ab\0".
    unsigned difference = given.size() == password.size() ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
        const unsigned b = i < password.size() ? static_cast<unsigned char>(password[i]) : 0u;
        difference |= a ^ b;
    }
    return difference == 0;
}

} // namespace dorv::ApiRequest
