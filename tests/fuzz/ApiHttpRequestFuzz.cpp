// Any bytes as an HTTP request head: the parser stays in bounds, never accepts a head beyond its limit,
// and what it accepts splits the target into a path and a query that rejoin to it; its request line is one
// the TCP port recognises as HTTP (for an upper-case method and a numbered version), and the Host and
// Authorization checks take any header values.
#include "DorvCore/live/ApiRequest.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const auto result = ApiRequest::parseHead(bytes);
    if (result.status == ApiRequest::HeadStatus::complete) {
        const auto &head = result.head;
        if (result.consumed > ApiRequest::kHeadLimit || result.consumed > size)
            std::abort();
        if (bytes.substr(result.consumed - 4, 4) != "\r\n\r\n")
            std::abort();
        const std::string rejoined =
            head.target.find('?') == std::string::npos ? head.path : head.path + "?" + head.query;
        if (rejoined != head.target || head.method.empty() || head.target.empty())
            std::abort();
        for (const auto &[name, value] : head.headers)
            if (name.empty() || name.find("\r\n") != std::string::npos || value.find("\r\n") != std::string::npos)
                std::abort();
        for (const auto &[key, value] : ApiRequest::parseQuery(head.query))
            if (key.empty())
                std::abort();
        // A request line of a method made of letters is one the TCP port turns away.
        const std::string_view requestLine = bytes.substr(0, bytes.find("\r\n"));
        const bool letters = head.method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
        const bool numbered = head.target.size() + head.method.size() + 8 <= requestLine.size() &&
                              requestLine[head.method.size() + head.target.size() + 7] >= '0' &&
                              requestLine[head.method.size() + head.target.size() + 7] <= '9';
        if (letters && numbered && !ApiRequest::looksLikeHttp(requestLine))
            std::abort();
        if (ApiRequest::hostAllowed(head.header("Host"), "studio-pc", {0xC0A80014u}) && head.header("Host") &&
            head.header("Host")->empty())
            std::abort();
        if (ApiRequest::basicPasswordMatches(head.header("Authorization"), "") &&
            head.header("Authorization")->find_first_not_of(" \t") == std::string::npos)
            std::abort();
    } else if (result.status == ApiRequest::HeadStatus::incomplete && size >= ApiRequest::kHeadLimit) {
        std::abort(); // a head that cannot end within the limit must be refused, not waited for
    }
    return 0;
}
