// Any bytes as an HTTP request head: the parser stays in bounds, never accepts a head beyond its limit,
// and what it accepts splits the target into a path and a query that rejoin to it.
#include "DorvCore/live/ApiRequest.h"

#include <cstdint>
#include <cstdlib>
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
    } else if (result.status == ApiRequest::HeadStatus::incomplete && size >= ApiRequest::kHeadLimit) {
        std::abort(); // a head that cannot end within the limit must be refused, not waited for
    }
    return 0;
}
