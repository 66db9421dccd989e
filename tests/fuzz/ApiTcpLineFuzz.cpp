// Any bytes cut into any chunks give the same lines as the bytes in one chunk: those of a plain split
// that fit under the cap, nothing of a longer one. The command split of every line is total and
// consistent, as is the check for HTTP-shaped lines.
#include "DorvCore/live/ApiRequest.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte seeds the chunk lengths; a small cap makes the overflow path reachable.
    const std::size_t cap = 64;
    const std::uint8_t seed = data[0];
    const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);

    ApiRequest::LineSplitter whole(cap);
    std::vector<std::string> expected;
    whole.feed(bytes, expected);

    ApiRequest::LineSplitter chunked(cap);
    std::vector<std::string> lines;
    std::size_t offset = 0, step = 0;
    while (offset < bytes.size()) {
        const std::size_t length = 1 + ((seed >> (step % 8)) ^ step) % 7;
        ++step;
        chunked.feed(bytes.substr(offset, length), lines);
        offset += length;
    }
    if (lines != expected || chunked.pendingSize() != whole.pendingSize())
        std::abort();
    // The lines are those of a plain split less those over the cap: no part of an overlong line comes out.
    std::vector<std::string> plain;
    std::string current;
    bool afterCr = false;
    for (char c : bytes) {
        if (c == '\r' || (c == '\n' && !afterCr)) {
            if (current.size() <= cap)
                plain.push_back(current);
            current.clear();
        } else if (c != '\n') {
            current.push_back(c);
        }
        afterCr = c == '\r';
    }
    if (lines != plain || whole.pendingSize() != (current.size() <= cap ? current.size() : 0))
        std::abort();
    for (const auto &line : lines) {
        if (line.size() > cap || line.find_first_of("\r\n") != std::string::npos)
            std::abort();
        // A line without a colon and without "HTTP/" is never taken for a web page's request.
        if (ApiRequest::looksLikeHttp(line) && line.find(':') == std::string::npos &&
            line.find("HTTP/") == std::string::npos)
            std::abort();
        const auto command = ApiRequest::splitCommand(line);
        if (command.verb.find(' ') != std::string::npos || command.functionName.find(' ') != std::string::npos)
            std::abort();
        if (command.argument.empty() && !command.functionQuery.empty())
            std::abort();
    }
    return 0;
}
